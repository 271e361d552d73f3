// Approves, from this signed-in device, the sign-in of a TV or a computer that
// shows its sign-in code: asks the backend what waits behind the code, names
// the waiting device (and for a computer shows the six-digit check code that
// its screen shows too), approves on one explicit tap and tells each outcome.
#pragma once

#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/records/pairing_results.h"

class QVBoxLayout;

namespace ostrel::ui {

class AppLocalizations;

class TvApproveScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPictureHeight = 150;
  static constexpr int kButtonHeight = 52;

  TvApproveScreen(const AppLocalizations& texts, QString nonce, QWidget* parent = nullptr);

  // The screen in its page wrapper, as routes show it.
  static QWidget* wrapped(const AppLocalizations& texts, QString nonce);

  const QString& nonce() const { return _nonce; }
  const std::optional<TvPairResult>& lastResult() const { return _state.result; }
  bool busy() const { return _state.busy; }
  // The waiting device's name as set into a sentence (see nameInSentence).
  QString shownName() const;

 private:
  // The waiting device's name, or what stands for a device without one.
  QString deviceName() const;

  struct TvApproveScreenState {
    std::optional<TvPairResult> result;
    bool busy = true;
    QString deviceName;
    bool isDesktop = false;  // once set by an answer, kept
  };

  QCoro::Task<void> _loadInfo();
  QCoro::Task<void> _approve();
  void _take(const TvPairResult& result);
  void _close();
  void _rebuild();

  const AppLocalizations& _texts;
  const QString _nonce;
  TvApproveScreenState _state;
  QVBoxLayout* _column;
};

}  // namespace ostrel::ui
