// A backend message as a banner in the home panel: a gradient card with an
// icon, the title, a second line (the body, or a countdown to the message's
// end) and a call-to-action pill; a click anywhere runs `onTap`.
#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "ui/foundation/icons.h"
#include "ui/foundation/time_source.h"
#include "ui/messages/message_center.h"

namespace ostrel::ui {

// The icon of a message's "icon": a flame for "fire", a stopwatch for
// "timer", a medal for anything else.
Icon messageIcon(const QString& icon);

// The countdown to `expiresAt` (seconds since the epoch) at `now`, after
// `prefix`: days and hours, else minutes and seconds under an hour, else
// hours and minutes. "" once fewer than one second is left. These texts are
// the same in every language.
QString messageCountdown(qint64 expiresAt, qint64 now, const QString& prefix);
inline const QString kBannerCountdownPrefix = QStringLiteral("через ");
inline const QString kDialogCountdownPrefix = QStringLiteral("осталось ");

// `text` cut to at most `maxChars` characters, with "…" where it was cut
// (never inside a surrogate pair): a backend text can be megabytes, more than
// any view lays out in a frame.
QString boundedText(const QString& text, qsizetype maxChars);

// A label drawn on a rounded fill (the banner's and the dialog's pills); the
// radius is kept within half the height. Narrower than its text, it shows the
// text cut with "…".
class PillLabel : public QLabel {
 public:
  PillLabel(QColor fill, int radius, QWidget* parent = nullptr);
  QColor fill() const { return _fill; }
  int radius() const { return _radius; }
  // The text as drawn at the pill's width.
  QString shownText() const;

  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor _fill;
  int _radius;
};

class PromoBanner : public QWidget {
  Q_OBJECT

 public:
  static constexpr QRgb kDefaultFrom = 0xFF7B61FF;
  static constexpr QRgb kDefaultTo = 0xFF22D08A;
  static constexpr QRgb kCtaColor = 0xFF1A1A2E;
  static constexpr int kRadius = 16;
  static constexpr int kPadding = 16;
  // A banner shows a few lines: what is longer is cut.
  static constexpr qsizetype kTitleMaxChars = 90;
  static constexpr qsizetype kSecondLineMaxChars = 140;
  // The pill is one line, at most half of what the icon leaves: its label is
  // cut to what such a line can show.
  static constexpr qsizetype kCtaMaxChars = 60;
  static constexpr int kCtaMaxWidth = 130;

  struct Content {
    Icon icon = Icon::medal;
    QColor from{QColor::fromRgba(kDefaultFrom)};
    QColor to{QColor::fromRgba(kDefaultTo)};
    QString title;
    QString subtitle;
    QString ctaLabel;
    QColor ctaColor{QColor::fromRgba(kCtaColor)};
    std::function<void()> onTap;
    qint64 expiresAt = 0;  // seconds since the epoch; 0 or less: no countdown
  };

  PromoBanner(Content content, TimeSource& time, QWidget* parent = nullptr);
  ~PromoBanner() override;

  // The banner of a backend message, its click running `onTap`.
  static PromoBanner* forMessage(const AppMessage& message, std::function<void()> onTap, TimeSource& time,
                                 QWidget* parent = nullptr);
  // Reads "RRGGBB" or "AARRGGBB" (one "#" allowed, white space trimmed);
  // anything else answers `fallback`.
  static QColor colorFromHex(const QString& hex, QColor fallback);

  const Content& content() const { return _content; }
  // The countdown while time is left, else the subtitle.
  QString secondLine() const;
  // Whether the 1 s redraw timer runs.
  bool ticking() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void redraw();

  Content _content;
  TimeSource& _time;
  std::unique_ptr<Timer> _timer;
  QLabel* _subtitle = nullptr;
  bool _pressed = false;
};

}  // namespace ostrel::ui
