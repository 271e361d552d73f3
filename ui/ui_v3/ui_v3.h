// The switch of the alternative skin and its page wrapper. The skin is never
// entered in this build: pages wrapped in it look as they would without it.
#pragma once

#include <QPointer>
#include <QWidget>

namespace ostrel::ui {

class UiV3 {
 public:
  // Consults the stored override and the rollout; false in this build.
  static bool enabled();
};

// Shows its content unchanged.
class UiV3Themed : public QWidget {
  Q_OBJECT

 public:
  explicit UiV3Themed(QWidget* content, QWidget* parent = nullptr);
  QWidget* content() const { return _content; }

 private:
  QPointer<QWidget> _content;
};

}  // namespace ostrel::ui
