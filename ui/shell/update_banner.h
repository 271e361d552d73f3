// The card that offers a desktop update and follows its installation. It keeps
// no state of its own: it shows the updater's offer and progress, and its
// buttons call the updater's install and dismiss. With no offer it is an empty
// box of no size. The gap above the card is the home panel's: its place for the
// banner keeps 10 px above it while the card shows.
#pragma once

#include <QWidget>

namespace ostrel::ui {

class AppLocalizations;
class WindowsUpdater;

class UpdateBanner : public QWidget {
  Q_OBJECT

 public:
  explicit UpdateBanner(WindowsUpdater& updater, QWidget* parent = nullptr);

  // Children by object name, for tests: "card", "title", "status", "notes",
  // "progressBar", "spinner", "installButton", "laterButton".

 protected:
  bool event(QEvent* event) override;

 private:
  void rebuild();
  const AppLocalizations& texts() const;

  WindowsUpdater& _updater;
  QWidget* _card = nullptr;
};

}  // namespace ostrel::ui
