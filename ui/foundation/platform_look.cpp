/*
 * Keeps three process-wide observable readings of the platform look, and keeps the brightness
 * current. Each public accessor first makes sure one Follower exists once a QGuiApplication does.
 * Creating the follower runs refresh(), so the readings start from the platform. After that, the
 * follower filters the application's events and reads the brightness again on palette or theme
 * changes. Every write goes through setValue, so a reading that has not changed stays silent.
 */
#include "ui/foundation/platform_look.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>

#if defined(Q_OS_WIN)
#include <QSettings>
#include <windows.h>
#endif

namespace ostrel::ui {
namespace {

ObservableValue<PlatformBrightness>& brightnessValue() {
  // Light until a refresh reads the platform, which needs a QGuiApplication.
  static ObservableValue<PlatformBrightness> value(PlatformBrightness::light);
  return value;
}

ObservableValue<bool>& reducedMotionValue() {
  static ObservableValue<bool> value(false);
  return value;
}

ObservableValue<double>& textScaleValue() {
  static ObservableValue<double> value(1.0);
  return value;
}

PlatformBrightness readBrightness() {
#if defined(Q_OS_WIN)
  const QSettings personalize(
      QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
      QSettings::NativeFormat);
  const QVariant light = personalize.value(QStringLiteral("AppsUseLightTheme"));
  // A value of 0 means dark and any other value means light; a missing key falls through to the
  // palette.
  if (light.isValid()) return light.toInt() == 0 ? PlatformBrightness::dark : PlatformBrightness::light;
#endif
  return brightnessOf(QGuiApplication::palette());
}

bool readReducedMotion() {
#if defined(Q_OS_WIN)
  BOOL animate = TRUE;
  // Client-area animation turned off counts as reduced motion; if the call fails, the reading
  // falls through to false.
  if (SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animate, 0)) return animate == FALSE;
#endif
  return false;
}

// Re-reads the brightness when the palette or the platform theme changes.
class Follower : public QObject {
 public:
  // Parented to the application, so the follower dies with it.
  Follower() : QObject(qGuiApp) { qGuiApp->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool change = event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange;
    // The filter sees events sent to every object; only those sent to the application itself
    // count.
    if (change && watched == qGuiApp) brightnessValue().setValue(readBrightness());
    return false;
  }
};

void ensureFollower() {
  // The QPointer turns null when the follower dies with its application, so a later application
  // gets a new follower.
  static QPointer<Follower> follower;
  if (follower.isNull() && qGuiApp != nullptr) {
    follower = new Follower;
    PlatformLook::refresh();
  }
}

}  // namespace

PlatformBrightness brightnessOf(const QPalette& palette) {
  // The threshold is a lightness of 128: 0x7F7F7F (127) is dark, 0x808080 (128) is light.
  return palette.color(QPalette::Window).lightness() < 128 ? PlatformBrightness::dark : PlatformBrightness::light;
}

ObservableValue<PlatformBrightness>& PlatformLook::brightness() {
  ensureFollower();
  return brightnessValue();
}

ObservableValue<bool>& PlatformLook::reducedMotion() {
  ensureFollower();
  return reducedMotionValue();
}

ObservableValue<double>& PlatformLook::textScale() {
  ensureFollower();
  return textScaleValue();
}

void PlatformLook::refresh() {
  if (qGuiApp != nullptr) brightnessValue().setValue(readBrightness());
  reducedMotionValue().setValue(readReducedMotion());
  // Nothing is read for the scale: it returns to 1.
  textScaleValue().setValue(1.0);
}

}  // namespace ostrel::ui
