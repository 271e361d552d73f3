// The application's illustrated dialog: a picture of the pet on a soft glow,
// a title, a text, a confirm button and an optional cancel button.
//
//   QPointer<QWidget> self(this);
//   auto ask = showPetDialog(this, "assets/pet/e_shield.png", body, t.ok, title, t.cancel);
//   bool confirmed = co_await ask;
//   if (!isMounted(self)) co_return;
#pragma once

#include <QFrame>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QPushButton;

namespace ostrel::ui {

// The dialog's frame, in its layout numbers.
class PetDialog : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kRadius = 24;
  static constexpr int kWindowInset = 32;  // to the window's left and right edges
  static constexpr int kPictureCircle = 128;
  static constexpr int kPictureWidth = 104;

  PetDialog(const QString& picture, const QString& title, const QString& body, const QString& confirmLabel,
            const std::optional<QString>& cancelLabel, QWidget* parent = nullptr);

  QPushButton* confirmButton() const { return _confirm; }
  QPushButton* cancelButton() const { return _cancel; }  // null without cancelLabel
  QWidget* picture() const { return _picture; }

 signals:
  void answered(bool confirmed);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* _picture;
  QPushButton* _confirm;
  QPushButton* _cancel = nullptr;
};

// Shows the dialog on the navigator of `context` and answers true only when
// the confirm button closed it; false for the cancel button, a click outside,
// Escape, or when `context` has no navigator.
QCoro::Task<bool> showPetDialog(QWidget* context, QString picture, QString body, QString confirmLabel, QString title,
                                std::optional<QString> cancelLabel = std::nullopt);

// The alternative skin's wrapper that the dialog is handed to. The skin's
// library sits above this one, so the entry installs it; until then the
// dialog goes as it is.
extern std::function<QWidget*(QWidget* dialog)> petDialogSkin;

}  // namespace ostrel::ui
