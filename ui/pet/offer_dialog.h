// A backend message as a dialog that the home screen pops up: a white card
// with a picture or an icon, the title, the text, an optional countdown, the
// call to action, "Not now" and a close cross. A "fullscreen" message covers
// the page; an "update_store" message can be left only through its buttons.
#pragma once

#include <QColor>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "ui/foundation/time_source.h"
#include "ui/messages/message_center.h"

class QNetworkAccessManager;

namespace ostrel::ui {

// How the dialog closed: through its call to action, or any other way.
enum class OfferResult { cta, dismiss };

struct OfferDialogLook {
  static constexpr QRgb kDefaultAccent = 0xFF7B61FF;
  static constexpr QRgb kPageColor = 0xFFF4F9FC;  // behind a full-screen message
  static constexpr QRgb kBorder = 0xFFE4EDF3;
  static constexpr QRgb kTitle = 0xFF22364A;
  static constexpr QRgb kBody = 0xFF3E5A72;
  static constexpr QRgb kNotNow = 0xFF7B8FA3;
  static constexpr int kMaxWidth = 360;
  static constexpr int kRadius = 20;
  static constexpr int kMargin = 24;  // around a plain dialog
  static constexpr int kPictureHeight = 160;
  static constexpr int kFullScreenPictureHeight = 220;
  static constexpr int kPictureRadius = 14;
  // A backend text can be megabytes: the title is cut, the body is cut
  // further out and scrolls inside the card beyond kBodyMaxHeight.
  static constexpr qsizetype kTitleMaxChars = 200;
  static constexpr qsizetype kBodyMaxChars = 4000;
  static constexpr int kBodyMaxHeight = 240;
  // The button shows one line: its label is cut to about what one line holds
  // before anything measures it, then with "…" at the button's width.
  static constexpr qsizetype kCtaMaxChars = 120;
  static constexpr int kCtaPadding = 16;  // left and right inside the button
};

// The dialog's accent: the first "gradient" entry, the default without one.
QColor offerAccent(const AppMessage& message);

// Whether the dialog's picture may be fetched from `address`: http and https
// only, since the network access manager also reads local files and resources.
bool isFetchablePictureUrl(const QUrl& address);

// Shows the dialog of `message` on the navigator of `context` and answers how
// it closed (`dismiss` without a navigator). `time` drives the countdown;
// `network` (none: a manager of the dialog's own) fetches the picture.
QCoro::Task<OfferResult> showOfferModal(QWidget* context, AppMessage message, TimeSource& time = TimeSource::system(),
                                        QNetworkAccessManager* network = nullptr);

}  // namespace ostrel::ui
