/*
 * Runs the UI's start-up through the operations held in PetStartupSteps. petMain prepares the
 * window, installs the process-wide onboarding route and recovery hook, and adds a PetBootstrapApp
 * to the view. That root waits for the end of the first frame, then runs _initializeLocalState
 * behind a loading frame and swaps in the retry view or the application root. One frame after the
 * root is built, _initializeAfterAppFrame starts the tray, the updater, the refresh and the
 * external services, once per process because of a file-level flag. The helpers run steps awaited,
 * detached or guarded, so only a failed local load reaches the user.
 */
#include "ui/app/startup_sequence.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <vector>

#include "ui/foundation/app_routing.h"
#include "ui/foundation/debug_log.h"
#include "ui/foundation/icons.h"
#include "ui/foundation/navigator_interfaces.h"
#include "ui/foundation/when_all.h"
#include "ui/links/deep_link_service.h"
#include "ui/links/recovery_handler.h"
#include "ui/theme/bootstrap_frame.h"

namespace ostrel::ui {

namespace {

constexpr QRgb kRetryFill = PetBootstrapFrame::kIndicatorColor;

// Process-wide. The first _initializeAfterAppFrame sets it and only the test reset clears it, so a
// second root never restarts the after-frame work.
bool afterAppFrameStarted = false;
// Built lazily by _recoveryHandler from the first steps it sees, then shared by every later
// recovery link.
std::unique_ptr<RecoveryHandler> recoveryHandler;

QCoro::Task<void> handleRecovery(std::shared_ptr<const PetStartupSteps> steps, RecoveryPayload payload) {
  // The handler is made at the first link; later links reuse it even if they carry different
  // `steps`.
  auto handling = _recoveryHandler(*steps).handle(std::move(payload));
  co_await handling;
}

// Runs `step` (an empty one fails like a failing step).
QCoro::Task<void> run(PetStartupSteps::Step step) {
  if (!step) throw std::bad_function_call();
  co_await step();
}

// Runs `task` on without anyone awaiting it; its failure is its own business.
void runDetached(QCoro::Task<void> task) {
  // The wrapper coroutine takes ownership of `task` and starts at once, because QCoro tasks run
  // eagerly. Its catch-all drops a failure that nobody awaits.
  [](QCoro::Task<void> running) -> QCoro::Task<void> {
    try {
      co_await running;
    } catch (...) {
    }
  }(std::move(task));
}

// Awaits `step`, swallowing its failure: the next step runs in any case.
QCoro::Task<void> guarded(PetStartupSteps::Step step) {
  try {
    co_await run(std::move(step));
  } catch (...) {
  }
}

void guardedCall(const std::function<void()>& call) {
  try {
    if (call) call();
  } catch (...) {
  }
}

// The prefetch starts only after the form-factor step has ended without failure. A failing
// tvPlatformInit skips the prefetch and fails this slot of the ten.
QCoro::Task<void> formFactorThenPrefetch(PetStartupSteps::Step tv, PetStartupSteps::Step prefetch) {
  co_await run(std::move(tv));
  co_await run(std::move(prefetch));
}

// Unlike the form-factor chain, syncBackend still runs when logExposure failed.
QCoro::Task<void> exposureThenSync(PetStartupSteps::Step exposure, PetStartupSteps::Step sync) {
  co_await guarded(std::move(exposure));
  co_await guarded(std::move(sync));
}

// The referrer as it was captured (a failed capture counts as none).
QCoro::Task<std::optional<Json>> referrerResult(std::shared_ptr<const PetStartupSteps> steps) {
  // A missing operation and a thrown capture both end as none, so logReferrer then logs nothing.
  try {
    if (steps->captureReferrer) co_return co_await steps->captureReferrer();
  } catch (...) {
  }
  co_return std::nullopt;
}

// Awaits the capture that was started first. When properties are present, it logs them as the
// install-referrer event and drops a failing log.
QCoro::Task<void> logReferrer(QCoro::Task<std::optional<Json>> capture,
                              std::shared_ptr<const PetStartupSteps> steps) {
  auto properties = co_await capture;
  if (!properties) co_return;
  try {
    co_await steps->logEvent(QStringLiteral("referral_install_referrer"), std::move(*properties));
  } catch (...) {
  }
}

void replaceContent(QWidget* root, QWidget*& current, QWidget* next) {
  // The root's layout must exist already; PetBootstrapApp's constructor creates it.
  root->layout()->addWidget(next);
  // Shown now, not on the layout's queued call: the next frame draws it.
  if (root->isVisible()) next->show();
  if (current) {
    // Deleted later: the retry button that asked for this is still in its click.
    current->hide();
    current->deleteLater();
  }
  current = next;
}

}  // namespace

QCoro::Task<void> completesAtOnce() { co_return; }

RecoveryHandler& _recoveryHandler(const PetStartupSteps& steps) {
  if (!recoveryHandler) recoveryHandler = steps.makeRecoveryHandler();
  return *recoveryHandler;
}

void _resetRecoveryHandlerForTests() { recoveryHandler.reset(); }

QCoro::Task<void> _initializeLocalState(std::shared_ptr<const PetStartupSteps> steps) {
  std::vector<QCoro::Task<void>> started;
  // All ten tasks start before any is awaited, since each call starts running at once. whenAll
  // then waits until every one has ended.
  started.reserve(10);
  started.push_back(run(steps->initVersion));
  started.push_back(run(steps->accountInit));
  started.push_back(run(steps->settingsInit));
  started.push_back(run(steps->ruAppPresetInit));
  started.push_back(run(steps->petStreakInit));
  started.push_back(run(steps->consentInit));
  // Fills the tenth slot with a task that ends at once.
  started.push_back(completesAtOnce());
  started.push_back(formFactorThenPrefetch(steps->tvPlatformInit, steps->uiRolloutPrefetch));
  started.push_back(run(steps->toonOnboardingInit));
  started.push_back(run(steps->clientFlagsInit));
  co_await whenAll(std::move(started));

  // Read only after all ten have ended. On a TV, the onboarding route becomes the TV login screen
  // and replaces the sign-in route that petMain installed.
  if (steps->isTv && steps->isTv()) AppRouting::onboarding = steps->tvLoginScreen;
  // These three run one after another. A failure stops those that follow and fails the whole load.
  co_await run(steps->initDeviceId);
  co_await run(steps->finishInterrupted);
  co_await run(steps->uiRolloutBootstrap);
}

void _initializeAfterAppFrame(std::shared_ptr<const PetStartupSteps> steps) {
  // Makes a second call a no-op, whether it comes from the same root or from another root in the
  // process.
  if (afterAppFrameStarted) return;
  afterAppFrameStarted = true;
  runDetached(run(steps->initTray));
  // The exit hook is set before the updater starts. If hooking throws, the updater is not started,
  // but the refresh and services below still start.
  guardedCall([&] {
    steps->hookUpdaterExit();
    steps->startUpdater();
  });
  runDetached(run(steps->recoveryRefresh));
  guardedCall(steps->dropUnusedWarmUp);
  runDetached(_initializeExternalServices(steps));
}

void _resetAfterAppFrameForTests() { afterAppFrameStarted = false; }

QCoro::Task<void> _initializeExternalServices(std::shared_ptr<const PetStartupSteps> steps) {
  // Started first, so the referrer capture runs alongside the services; only logReferrer awaits it
  // at the end.
  auto referrer = referrerResult(steps);
  try {
    // Pending links are consumed only after the deep link init succeeded. A throw from either one
    // skips straight to the share sniff.
    co_await run(steps->deepLinkInit);
    steps->consumePendingLinks();
  } catch (...) {
  }
  guardedCall(steps->startShareSniff);
  co_await guarded(steps->firebaseInit);
  // The detached steps do not hold up the returned task. Its end therefore comes after appOpen,
  // the last awaited step.
  runDetached(run(steps->reportPendingExits));
  co_await guarded(steps->analyticsInit);
  runDetached(run(steps->sendPendingComplete));
  runDetached(exposureThenSync(steps->logExposure, steps->syncBackend));
  runDetached(logReferrer(std::move(referrer), steps));
  co_await guarded(steps->tenjinInitAtLaunch);
  co_await guarded(steps->appOpen);
}

PetBootstrapFailure::PetBootstrapFailure(std::function<void()> retry, QWidget* parent) : QWidget(parent) {
  auto* button = new QPushButton(QStringLiteral("Retry"), this);
  button->setObjectName(QStringLiteral("pet-bootstrap-retry"));
  button->setIcon(QIcon(iconPixmap(Icon::refresh, 18, Qt::white, devicePixelRatioF())));
  button->setCursor(Qt::PointingHandCursor);
  const auto look = [button](int radius) {
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                         " border-radius: %2px; padding: 10px 24px; font-weight: 600; }")
                              .arg(QColor(kRetryFill).name())
                              .arg(radius));
  };
  // Qt draws a radius over half the height as square corners: a pill at most.
  look(0);
  // Polishing applies the radius-0 sheet, so the size hint counts its padding and weight. For
  // example, a 38-pixel hint gives a radius of 19, and a 60-pixel hint the cap of 20.
  button->ensurePolished();
  const int height = button->sizeHint().height();
  look(std::min(20, height / 2));
  // A fixed height stops the layout from shrinking the button below twice the radius.
  button->setFixedHeight(height);
  // The connection is made with `this` as its context, so it goes away together with the view that
  // owns `retry`.
  connect(button, &QPushButton::clicked, this, [retry = std::move(retry)] { retry(); });
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(button);
  row->addStretch();
  auto* column = new QVBoxLayout(this);
  column->addStretch();
  column->addLayout(row);
  column->addStretch();
}

void PetBootstrapFailure::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgba(PetBootstrapFrame::kPageColor));
}

PetBootstrapApp::PetBootstrapApp(std::shared_ptr<const PetStartupSteps> steps, QWidget* parent)
    : QWidget(parent), _steps(std::move(steps)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  rebuild();
  // Deferred to the end of the first frame, so the loading frame is drawn before any step runs.
  // The QPointer drops the call if the root is gone by then.
  _steps->frames->addPostFrameCallback([self = QPointer(this)] {
    if (self) self->_bootstrap();
  });
}

void PetBootstrapApp::_bootstrap() {
  // This also turns repeated retry presses into one run: the second press finds _loading already
  // set.
  if (_loading || _ready) return;
  _loading = true;
  // The error is cleared before rebuild, so the retry view is replaced by a fresh loading frame.
  _loadError = nullptr;
  rebuild();
  // The returned task is not kept. The coroutine holds only a QPointer, so it can outlive the
  // root.
  runBootstrap(this, _steps);
}

QCoro::Task<void> PetBootstrapApp::runBootstrap(QPointer<PetBootstrapApp> self,
                                                std::shared_ptr<const PetStartupSteps> steps) {
  std::exception_ptr failure;
  try {
    co_await _initializeLocalState(steps);
  } catch (...) {
    failure = std::current_exception();
  }
  // The failure is logged even when the root is gone; after that, nothing of the root is touched.
  if (failure) {
    debugLog(QStringLiteral("while loading local application state"), errorText(failure));
    if (!self) co_return;
    self->_loading = false;
    self->_loadError = failure;
    self->rebuild();
    co_return;
  }
  if (!self) co_return;
  self->_loading = false;
  self->_ready = true;
  self->rebuild();
  // Waits one more frame, so the after-frame work follows the first drawing of the application
  // root. _afterFrameStarted stops a second callback from this root, and the file flag stops a
  // second root.
  steps->frames->addPostFrameCallback([self, steps] {
    if (!self || self->_afterFrameStarted) return;
    self->_afterFrameStarted = true;
    _initializeAfterAppFrame(steps);
  });
}

void PetBootstrapApp::rebuild() {
  QWidget* next = nullptr;
  if (_ready) {
    const bool tv = _steps->isTv && _steps->isTv();
    next = (tv ? _steps->buildTvApp : _steps->buildApp)(this);
  } else if (!_loadError) {
    // While loading, an existing loading frame is kept, so a rebuild during a run replaces
    // nothing.
    if (dynamic_cast<PetBootstrapFrame*>(_content) == nullptr) {
      next = new PetBootstrapFrame(this);
    }
  } else {
    // The retry calls _bootstrap through a QPointer, so a press after the root is gone does
    // nothing.
    next = new PetBootstrapFailure([self = QPointer(this)] {
      if (self) self->_bootstrap();
    }, this);
  }
  if (next) replaceContent(this, _content, next);
}

QCoro::Task<void> petMain(QPointer<QWidget> view, QStringList arguments, std::shared_ptr<const PetStartupSteps> steps) {
  try {
    co_await steps->initWindow(std::move(arguments));
  } catch (...) {
    debugLog(QStringLiteral("desktop window init failed"), errorText(std::current_exception()));
  }
  // Raising the system UI mode and styling the system bars matter on phones
  // only; nothing to register for a page of software notices in Qt Widgets.
  AppRouting::onboarding = steps->signInScreen;
  // Recovery links arriving from this point on build the shared handler from these steps when
  // first needed.
  DeepLinkService::onRecovery = [steps](RecoveryPayload payload) {
    return handleRecovery(steps, std::move(payload));
  };
  // The window step was awaited, so the view may be gone by now. The hooks installed above stay in
  // place either way.
  if (!view) co_return;
  // The root is added through the view's layout, so one is created, without margins, when the view
  // has none.
  if (view->layout() == nullptr) {
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  auto* root = new PetBootstrapApp(steps, view);
  view->layout()->addWidget(root);
  root->show();
}

}  // namespace ostrel::ui
