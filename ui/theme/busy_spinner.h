// The busy mark of a button, a row or a page that waits for an answer: the
// theme's spinner at a size, its stroke growing a little with the size so a
// page's large spinner still reads.
#pragma once

#include <algorithm>

#include "ui/theme/spinner.h"

namespace ostrel::ui {

class BusySpinner : public Spinner {
 public:
  explicit BusySpinner(QColor color, QWidget* parent = nullptr, int size = 22)
      : Spinner(color, size, std::max(2.5, size / 10.0), parent) {}
};

}  // namespace ostrel::ui
