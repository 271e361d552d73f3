// The panel layer of the cartoon onboarding: on every step that is not a
// slide, a frosted card at the bottom that grows upwards with its content.
// A new panel (a new id) cross-fades in while the old one fades out; the
// card's height follows its content.
#pragma once

#include <QMarginsF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "ui/onboarding_toon/onboarding_toon_step.h"
#include "ui/theme/toon_style.h"

class QScrollArea;
class QVariantAnimation;

namespace ostrel::ui {

// The id that keys a step's panel: "consent", "from", "signIn", "connect"
// (also for connecting), "email", and "protected" for every other step.
QString toonPanelId(OnboardingToonStep step);

// The room around the card: 12 at the sides; at the bottom 12, or with a
// keyboard up its inset − the safe bottom + 8 (at least 12); at the top the
// view padding's top + 12 with a keyboard, the top + 60 above t = 1.35,
// else 0.45 × `clipHeight`.
QMarginsF toonPanelPadding(const ToonMetrics& metrics, double keyboardInset);
// The bottom inner padding of the card: the safe bottom (the view padding's
// bottom, at least 14) + 4.
double toonPanelSafeBottom(const ToonMetrics& metrics);

class ToonPanelLayer final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSwitchMs = 320;
  static constexpr int kSwitchReducedMs = 300;
  static constexpr int kHeightMs = 320;
  static constexpr double kRadius = 30;
  static constexpr double kInner = 20;

  struct Spec {
    ToonPalette palette{};
    ToonMetrics metrics{QSizeF(420, 720)};
    double keyboardInset = 0;
  };

  // `content` is keyed "toon-panel-" + `id`; the layer takes it.
  ToonPanelLayer(Spec spec, const QString& id, QWidget* content, QWidget* parent = nullptr);

  // The same id only replaces the content; a new one cross-fades to it.
  void setContent(const QString& id, QWidget* content);
  void setSpec(Spec spec);
  // The picture the card blurs behind it (the clip above the page); none
  // gives a plain card.
  void setBackdrop(QWidget* backdrop);

  QString id() const { return _id; }
  // The frosted card (key "toon-panel-card"), which the screen measures.
  QWidget* card() const;
  QWidget* content() const { return _content; }
  // The content fading out, while it fades.
  QWidget* leaving() const { return _leaving; }
  QMarginsF padding() const { return toonPanelPadding(_spec.metrics, _spec.keyboardInset); }
  QVariantAnimation* switchAnimation() const { return _switch; }
  QVariantAnimation* heightAnimation() const { return _height; }
  // Opacities and vertical offsets of the new and the old content now.
  double incomingOpacity() const;
  double outgoingOpacity() const;
  double incomingShift() const;
  double outgoingShift() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  class Card;

  QScrollArea* wrap(const QString& id, QWidget* content);
  // The height the card wants for its content at the layer's width.
  double wantedHeight() const;
  void followHeight(bool animate);
  void place();

  Spec _spec;
  QString _id;
  Card* _card;
  QWidget* _content = nullptr;
  QPointer<QWidget> _leaving;
  QVariantAnimation* _switch;
  QVariantAnimation* _height;
  double _cardHeight = 0;
  double _t = 1.0;
};

}  // namespace ostrel::ui
