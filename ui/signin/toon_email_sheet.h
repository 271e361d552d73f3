// The e-mail code sheet in the cartoon style, for the sign-in screen when the
// cartoon onboarding hosts it as its panel: the same state and rules as the
// plain sheet, its messages shown as a notice inside the sheet, Enter in a
// field sending or verifying.
#pragma once

#include <QWidget>

#include "ui/signin/email_code_sheet.h"
#include "ui/theme/toon_style.h"

class QLabel;
class QVBoxLayout;

namespace ostrel::ui {

class ToonEmailSheet : public EmailCodeSheet {
  Q_OBJECT

 public:
  static constexpr int kTopRadius = 30;
  static constexpr QRgb kFieldFill = 0xFFD8F6F2;
  static constexpr QRgb kFieldText = 0xFF1C2237;
  static constexpr QRgb kFieldHint = 0xFF55707A;
  static constexpr QRgb kFieldCursor = 0xFF0F6E67;

  ToonEmailSheet(const AppLocalizations& texts, EmailSheetHost host, ToonPalette palette, ToonMetrics metrics,
                 QWidget* parent = nullptr);

  // The sheet's surface in the palette, its top corners rounded by 30.
  static BottomSheetOptions sheetOptions(ToonPalette palette);

  // The last message and whether it is an error; none before the first.
  const std::optional<QString>& notice() const { return _notice; }
  bool noticeIsError() const { return _noticeIsError; }

 protected:
  void redraw() override;
  void say(const QString& text, bool isError) override;

 private:
  void styleField(QLineEdit* field);

  ToonPalette _palette;
  ToonMetrics _metrics;
  std::optional<QString> _notice;
  bool _noticeIsError = false;
  QLabel* _noticeLabel;
  QVBoxLayout* _buttons;
};

}  // namespace ostrel::ui
