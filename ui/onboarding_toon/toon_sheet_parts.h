// Pieces the cartoon sheets and panels share: the sheet's options, its top
// row (a "Cancel" text button, a centred title and a balancing space), an
// underlined link of at least 44 high, and the web host's fixed pages.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QUrl>
#include <functional>

#include "ui/foundation/navigator.h"
#include "ui/theme/toon_style.h"

namespace ostrel::ui {

// A cartoon sheet: the page colour, top corners 30, no drag handle, the
// default barrier, `heightFactor` of the navigator's height at most.
BottomSheetOptions toonSheetOptions(ToonPalette palette, double heightFactor);

// "https://" + the provider's web host + `path` ("/terms/", "/privacy/").
QUrl toonWebPage(const QString& path);

// Opens `page` outside the application; a page that cannot be opened is
// ignored.
void openToonWebPage(const QString& path);

// The sheets' top row: `cancel` (key `cancelKey`) closing it, the title
// (17, weight 800, strong, centred) and a 64 wide space.
QWidget* toonSheetTopRow(QWidget* parent, ToonPalette palette, const QString& cancel, const QString& title,
                         const char* cancelKey, std::function<void()> onCancel);

// An underlined text that acts as a link: weight 700, at least 44 high.
class ToonLinkButton final : public QAbstractButton {
  Q_OBJECT

 public:
  ToonLinkButton(const QString& label, QColor colour, double fontSize, std::function<void()> action,
                 QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont labelFont() const;
  QColor _colour;
  double _fontSize;
};

}  // namespace ostrel::ui
