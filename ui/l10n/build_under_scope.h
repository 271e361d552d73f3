// A screen's texts come from the localisation scope above it, which it lacks
// while it is made: it builds once it lies under one.
#pragma once

#include <functional>

class QWidget;

namespace ostrel::ui {

class LocalizationScope;

// Calls `build` once, with the scope over `widget`, as soon as it lies under
// one: when it is placed (a new parent, its polish), at the latest when it is
// shown. The build comes before the widget itself sees that event.
void buildOnceUnderScope(QWidget* widget, std::function<void(LocalizationScope&)> build);

}  // namespace ostrel::ui
