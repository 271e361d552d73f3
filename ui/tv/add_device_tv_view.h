// The add-device screen's TV face, which the application binds as the
// screen's TV layout: the code (or the phase's picture) on the left, the
// words, notes and remote-control buttons on the right. Made anew by the
// screen whenever what it shows changes.
#pragma once

class QWidget;

namespace ostrel::ui {

class AddDeviceScreen;

QWidget* addDeviceTvView(AddDeviceScreen& screen);

}  // namespace ostrel::ui
