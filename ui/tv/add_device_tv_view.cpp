/*
 * Builds the add-device screen's TV layout from the screen's state at the moment of the call. A
 * fixed-width left column shows a spinner, the QR code with its countdown, or the phase's picture.
 * A stretching right column holds the title, the body, the notes for declined, error and limit,
 * and the buttons. Values are copied into widgets, so the view shows a change only when it is
 * built again. The first button gets a zero-size handle named kPrimaryFocus that forwards focus to
 * it.
 */
#include "ui/tv/add_device_tv_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "ui/devices/add_device_screen.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/asset_picture.h"
#include "ui/theme/spinner.h"
#include "ui/tv/tv_button.h"
#include "ui/tv/tv_focus.h"
#include "ui/tv/tv_look.h"
#include "ui/tv/tv_scaffold.h"
#include "ui/tv/tv_text.h"

namespace ostrel::ui {
namespace {

// All sizes are in pixels; the fixed column width lets the words column take all the remaining
// width.
constexpr int kColumnWidth = 300;
constexpr int kQrSize = 230;
constexpr int kPictureHeight = 180;

// The left column: a spinner while the code is made, the code with its
// countdown, else the phase's picture.
QWidget* codeColumn(AddDeviceScreen& screen) {
  auto* column = new QWidget;
  column->setObjectName(QStringLiteral("add-device-tv-code"));
  column->setFixedWidth(kColumnWidth);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  // Equal stretches above and below centre the column's content vertically.
  layout->addStretch(1);
  const AppLocalizations& t = screen.texts();
  const AddDevicePhase phase = screen.controller().phase();
  // The creating phase is checked first, so it shows the spinner even if a QR code would otherwise
  // show.
  if (phase == AddDevicePhase::creating) {
    auto* spinner = new Spinner(QColor::fromRgba(tvColors::accent), 48, 4, column);
    spinner->setObjectName(QStringLiteral("add-device-creating"));
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
  } else if (screen.showsQr()) {
    layout->addWidget(new TvQr(screen.controller().url(), kQrSize, QString(), column), 0, Qt::AlignHCenter);
    // The countdown text comes from secondsLeft through addDeviceClock; with 600 seconds left it
    // reads "Code expires in 10:00".
    auto* countdown = tvText(column, QStringLiteral("add-device-countdown"),
                             t.addDeviceExpiresIn(addDeviceClock(screen.controller().secondsLeft())), 18,
                             QFont::DemiBold, tvColors::secondaryText);
    countdown->setAlignment(Qt::AlignHCenter);
    layout->addWidget(countdown);
  } else {
    const QString name = AddDeviceScreen::pictureFor(phase);
    auto* picture = new AssetPicture(name, kPictureHeight, Icon::devices, 120, QColor::fromRgba(tvColors::accent),
                                     column);
    picture->setObjectName(QStringLiteral("add-device-picture"));
    // The asset name is also kept as a widget property, so the chosen picture can be read back
    // from the widget.
    picture->setProperty("asset", name);
    layout->addWidget(picture, 0, Qt::AlignHCenter);
  }
  layout->addStretch(1);
  return column;
}

// The right column: the words, the notes and the buttons.
QWidget* wordsColumn(AddDeviceScreen& screen) {
  const AppLocalizations& t = screen.texts();
  const AddDevicePhase phase = screen.controller().phase();
  auto* column = new QWidget;
  column->setObjectName(QStringLiteral("add-device-tv-words"));
  markTvFocusGroup(column);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(14);
  layout->addStretch(1);
  layout->addWidget(tvText(column, QStringLiteral("add-device-title"),
                           screen.showsQr() ? t.addDeviceScanTitleTv() : screen.titleText(), 30, QFont::ExtraBold,
                           0xFFFFFFFF));
  if (const QString body = screen.bodyText(); !body.isEmpty()) {
    layout->addWidget(tvText(column, QStringLiteral("add-device-body"), body, 20, QFont::Normal,
                             tvColors::secondaryText));
  }
  if (screen.showsQr() && screen.controller().declined()) {
    layout->addWidget(tvText(column, QStringLiteral("add-device-declined"), t.addDeviceDeclined(), 18, QFont::DemiBold,
                             tvColors::lightAccent));
  }
  if (phase == AddDevicePhase::claimed && screen.controller().error()) {
    layout->addWidget(tvText(column, QStringLiteral("add-device-error-note"),
                             addDeviceErrorText(*screen.controller().error(), t), 18, QFont::DemiBold,
                             tvColors::danger));
  }
  const bool limitReached = screen.limitReached();
  if (limitReached) {
    layout->addWidget(tvText(column, QStringLiteral("add-device-limit"),
                             t.addDeviceLimitFull(static_cast<int>(screen.state().limit.value_or(0))), 18,
                             QFont::DemiBold, tvColors::danger));
  }

  // The buttons, wrapping to a second row when they run out of room.
  auto* buttons = new QWidget(column);
  buttons->setObjectName(QStringLiteral("add-device-actions"));
  auto* rows = new QVBoxLayout(buttons);
  rows->setContentsMargins(0, 8, 0, 0);
  rows->setSpacing(4);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  rows->addLayout(row);
  const std::vector<AddDeviceAction> actions = screen.actions();
  const bool answering = phase == AddDevicePhase::answering;
  int used = 0;
  constexpr int kRowRoom = 760;
  // Opens a new row only when a button would push the row past 760 px, and never for the first
  // button of a row, so a button wider than the room still gets a row of its own. used adds each
  // width plus the 8 px spacing. For example, widths 300, 300 and 200 give used values of 308 and
  // then 616; 616 + 200 = 816 is over 760, so the third button starts a new row.
  auto add = [&](TvButton* button) {
    const int width = button->sizeHint().width();
    if (used > 0 && used + width > kRowRoom) {
      // The trailing stretch packs a full row's buttons to the start.
      row->addStretch(1);
      row = new QHBoxLayout;
      row->setSpacing(8);
      rows->addLayout(row);
      used = 0;
    }
    row->addWidget(button);
    used += width + 8;
  };
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const AddDeviceAction& a = actions[i];
    auto* button = new TvButton(a.label, a.action,
                                {.style = i == 0 ? TvButtonStyle::primary : TvButtonStyle::secondary,
                                 .busy = i == 0 && answering, .height = 60, .key = a.key});
    add(button);
    if (i == 0) {
      // The focus handle the screen moves the focus to after each change of phase.
      auto* handle = new QWidget(buttons);
      handle->setObjectName(QString::fromLatin1(AddDeviceScreen::kPrimaryFocus));
      // The handle has zero size, so it is never seen; focus given to it goes to the first button
      // through the focus proxy.
      handle->setFixedSize(0, 0);
      handle->setFocusProxy(button);
    }
  }
  if (limitReached) {
    // The QPointer makes a press after the screen is destroyed do nothing.
    QPointer<AddDeviceScreen> owner(&screen);
    add(new TvButton(t.addDeviceManageDevices(), [owner] {
      if (owner) (void)owner->_manageDevices();
    }, {.style = TvButtonStyle::secondary, .height = 60, .key = QStringLiteral("add-device-limit-devices")}));
  }
  // Closes the last row the same way the wrap closes earlier ones.
  row->addStretch(1);
  layout->addWidget(buttons);
  layout->addStretch(1);
  return column;
}

}  // namespace

QWidget* addDeviceTvView(AddDeviceScreen& screen) {
  auto* body = new QWidget;
  auto* columns = new QHBoxLayout(body);
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(56);
  columns->addWidget(codeColumn(screen));
  // Stretch factor 1 gives the words column all the width beyond the fixed code column.
  columns->addWidget(wordsColumn(screen), 1);
  auto* view = new TvScaffold(screen.texts().addDeviceTitle(), body);
  view->setObjectName(QStringLiteral("add-device-tv"));
  return view;
}

}  // namespace ostrel::ui
