/*
 * Builds a backend message into a modal card and shows it. showOfferModal chooses a plain or
 * full-screen dialog from the message type, wrapping the OfferDialog card in a FullScreenSurface
 * inside a scroll area for the full-screen case, and turns the navigator's close value into an
 * OfferResult. OfferDialog builds everything in its constructor. The header starts either as the
 * icon or as a picture with a progress ring while a fetch capped in size and time runs. Below it
 * come the bounded title and body and a countdown pill redrawn each second. Its buttons remove its
 * route with "cta" or "dismiss".
 */
#include "ui/pet/offer_dialog.h"

#include <QCoreApplication>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/foundation/icons.h"
#include "ui/foundation/navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/pet/promo_banner.h"
#include "ui/theme/bootstrap_frame.h"
#include "ui/theme/widget_looks.h"
#include "ui/theme/wrapped_label.h"

namespace ostrel::ui {
namespace {

using Look = OfferDialogLook;

// A message's picture comes from wherever the backend points: more than a
// picture needs, or slower than a dialog can wait, and the icon shows instead.
constexpr qint64 kPictureMaxBytes = 4 * 1024 * 1024;
// The fetch is aborted once this time has passed, and the header then falls back on the icon.
constexpr std::chrono::seconds kPictureTimeLimit{15};

// These are the close values handed to the navigator; only kCta maps to OfferResult::cta in
// showOfferModal.
const QString kCta = QStringLiteral("cta");
const QString kDismiss = QStringLiteral("dismiss");

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(float(alpha));
  return color;
}

// Centred lines that break inside a word wider than the card.
QLabel* centredText(const char* name, const QString& text, const QString& style, QWidget* parent) {
  auto* label = new WrappedLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setStyleSheet(style + QStringLiteral("background:transparent;"));
  label->setText(text);
  label->setAlignment(Qt::AlignHCenter);
  return label;
}

// The call to action: one line as wide as the card, its label cut with "…"
// to what that line shows. The label is kept short before any measuring: the
// style measures a button's whole text on every layout and paint.
class CtaButton : public QPushButton {
 public:
  // The label is bounded once here. The shown text has its "&" doubled so it reads literally, and
  // resizeEvent elides again from _label rather than from the shown text.
  CtaButton(const QString& label, QWidget* parent) : QPushButton(parent), _label(boundedText(label, Look::kCtaMaxChars)) {
    setText(shortcutSafe(_label));
  }
  const QString& label() const { return _label; }
  // A zero minimum width lets the layout narrow the button below its text, and resizeEvent then
  // elides the text to fit.
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QPushButton::resizeEvent(event);
    // The room is what lies inside the side padding, clamped at zero for a button narrower than
    // that padding; e.g. a 200 px button leaves 200 − 32 = 168 px.
    const int room = std::max(0, width() - 2 * Look::kCtaPadding);
    // Elided before "&" is doubled, so the width measured is that of the text the user sees; the
    // text is set only when it changed.
    const QString shown = shortcutSafe(fontMetrics().elidedText(_label, Qt::ElideRight, room));
    if (shown != text()) setText(shown);
  }

 private:
  // A button reads "&" as its shortcut marker: the backend's label keeps its "&".
  static QString shortcutSafe(QString text) { return text.replace(QLatin1Char('&'), QLatin1String("&&")); }

  QString _label;
};

// The circle of radius 30 in the accent at 18 % with the icon at 32 px.
class IconHeader : public QWidget {
 public:
  IconHeader(Icon icon, QColor accent, QWidget* parent) : QWidget(parent), _icon(icon), _accent(accent) {
    setObjectName(QStringLiteral("offer-icon-header"));
    setFixedSize(60, 60);
  }

 protected:
  // Fills the whole 60 px box with the accent at 18 % and draws the icon in a 32 px square 14 px
  // in from each edge (14 + 32 + 14 = 60).
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(_accent, 0.18));
    p.drawEllipse(rect());
    paintIcon(p, QRectF(14, 14, 32, 32), _icon, _accent);
  }

 private:
  Icon _icon;
  QColor _accent;
};

// The loaded picture, filling its box with corners of 14.
class OfferPicture : public QWidget {
 public:
  OfferPicture(int height, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("offer-picture"));
    setFixedHeight(height);
  }
  void setImage(QImage image) {
    _image = std::move(image);
    update();
  }
  const QImage& image() const { return _image; }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Nothing is painted until an image arrives, so only the child progress ring shows on the
    // empty box.
    if (_image.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), Look::kPictureRadius, Look::kPictureRadius);
    p.setClipPath(clip);
    // The image is scaled to cover the box and centred, so the clip cuts the overflow evenly; e.g.
    // a 200×200 image in a 320×160 box becomes 320×320, drawn from y = (160 − 320) / 2 = −80.
    const QSize covered = _image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    const QRect target(QPoint((width() - covered.width()) / 2, (height() - covered.height()) / 2), covered);
    p.drawImage(target, _image);
  }

 private:
  QImage _image;
};

// The card and its state: the countdown's redraw timer and the picture's fetch.
class OfferDialog : public QFrame {
 public:
  OfferDialog(AppMessage message, bool fullscreen, TimeSource& time, QNetworkAccessManager* network)
      : _message(std::move(message)),
        _accent(offerAccent(_message)),
        _fullscreen(fullscreen),
        _update(_message.ctaAction.value_or(QString()) == QLatin1String("update_store")),
        _time(time) {
    setObjectName(QStringLiteral("offer-card"));
    setAttribute(Qt::WA_TranslucentBackground);
    setMaximumWidth(Look::kMaxWidth);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 8);
    shadow->setColor(QColor(0x22, 0x36, 0x4A, 0x24));
    setGraphicsEffect(shadow);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(24, 28, 24, 20);
    v->setSpacing(0);
    _header = new QWidget(this);
    _header->setObjectName(QStringLiteral("offer-header"));
    auto* headerBox = new QVBoxLayout(_header);
    headerBox->setContentsMargins(0, 0, 0, 0);
    v->addWidget(_header);
    // Called only after _header and its layout exist, because buildHeader and showIconHeader fill
    // that layout.
    buildHeader(network);

    v->addSpacing(16);
    v->addWidget(centredText("offer-title", boundedText(_message.title, Look::kTitleMaxChars),
                             QStringLiteral("color:%1;font-size:20px;font-weight:700;").arg(cssColor(QColor::fromRgba(Look::kTitle))),
                             this));
    v->addSpacing(8);
    v->addWidget(bodyView());

    if (!_update) {
      _pillBox = new QWidget(this);
      auto* pillRow = new QVBoxLayout(_pillBox);
      pillRow->setContentsMargins(0, 12, 0, 0);
      _pill = new PillLabel(withAlpha(_accent, 0.15), 20, _pillBox);
      _pill->setObjectName(QStringLiteral("offer-countdown"));
      _pill->setTextFormat(Qt::PlainText);
      _pill->setContentsMargins(12, 6, 12, 6);
      _pill->setStyleSheet(QStringLiteral("background:transparent;color:%1;font-size:13px;font-weight:600;").arg(cssColor(_accent)));
      pillRow->addWidget(_pill, 0, Qt::AlignHCenter);
      v->addWidget(_pillBox);
    }

    v->addSpacing(22);
    auto* cta = new CtaButton(_message.ctaLabel.isEmpty() ? QStringLiteral("OK") : _message.ctaLabel, this);
    cta->setObjectName(QStringLiteral("offer-cta"));
    cta->setCursor(Qt::PointingHandCursor);
    cta->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;font-size:15px;font-weight:700;border:none;"
                                      "border-radius:14px;padding:14px %2px;}")
                           .arg(cssColor(_accent))
                           .arg(Look::kCtaPadding));
    connect(cta, &QPushButton::clicked, this, [this] { close(kCta); });
    v->addWidget(cta);

    if (!_update) {
      v->addSpacing(6);
      auto* notNow = new QPushButton(texts().notNow(), this);
      notNow->setObjectName(QStringLiteral("offer-not-now"));
      notNow->setFlat(true);
      notNow->setCursor(Qt::PointingHandCursor);
      notNow->setStyleSheet(QStringLiteral("QPushButton{background:transparent;border:none;color:%1;font-size:13px;padding:6px;}")
                                .arg(cssColor(QColor::fromRgba(Look::kNotNow))));
      connect(notNow, &QPushButton::clicked, this, [this] { close(kDismiss); });
      v->addWidget(notNow, 0, Qt::AlignHCenter);
    }

    // _close stays outside the layout: resizeEvent pins it 8 px from the top-right corner and
    // raises it above the header.
    _close = new QToolButton(this);
    _close->setObjectName(QStringLiteral("offer-close"));
    _close->setAutoRaise(true);
    _close->setCursor(Qt::PointingHandCursor);
    _close->setFixedSize(32, 32);
    _close->setIconSize(QSize(20, 20));
    _close->setIcon(QIcon(iconPixmap(Icon::close, 20, QColor::fromRgba(Look::kNotNow), 2.0)));
    _close->setToolTip(QCoreApplication::translate("QPlatformTheme", "Close"));
    _close->setStyleSheet(QStringLiteral("QToolButton{background:transparent;border:none;}"));
    connect(_close, &QToolButton::clicked, this, [this] { close(kDismiss); });

    // The per-second timer runs only for a message with an expiry; redrawCountdown still runs
    // once, so a pill with nothing to show is hidden from the start.
    if (_message.expiresAt() > 0) {
      _timer = _time.createTimer();
      connect(_timer.get(), &Timer::timeout, this, [this] { redrawCountdown(); });
      _timer->start(std::chrono::seconds(1));
    }
    redrawCountdown();
  }

  // Both timers are stopped so no timeout reaches a card being destroyed. The reply's receiver
  // goes before the abort, which disconnects the finished slot that abort would otherwise run.
  ~OfferDialog() override {
    if (_timer) _timer->stop();
    if (_pictureLimit) _pictureLimit->stop();
    _replyWatch.reset();
    if (_reply) {
      _reply->abort();
      _reply->deleteLater();
    }
  }

  // The card prefers its full width, with the height its content needs at that width.
  QSize sizeHint() const override {
    const int w = Look::kMaxWidth;
    return {w, heightForWidth(w)};
  }
  // A layout may ask for a wider card than it can be: the text wraps at the
  // width it will have.
  int heightForWidth(int width) const override { return QFrame::heightForWidth(std::min(width, Look::kMaxWidth)); }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QFrame::resizeEvent(event);
    _close->move(width() - 8 - _close->width(), 8);
    _close->raise();
  }

  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgba(Look::kBorder), 1));
    p.setBrush(Qt::white);
    // The rect is inset by half a pixel so the 1 px border falls on whole pixels inside the
    // widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Look::kRadius, Look::kRadius);
  }

 private:
  const AppLocalizations& texts() const {
    // Uses the catalogue of the nearest localization scope, and English when the card has none.
    if (auto* scope = LocalizationScope::nearest(this)) return scope->catalogue();
    return lookupAppLocalizations(LocaleCode::fromName(u"en"));
  }

  // The body as it is when it is short; a long one in a plain dialog in a box
  // of kBodyMaxHeight that scrolls by the wheel (a full-screen card scrolls
  // on its surface).
  QWidget* bodyView() {
    auto* body = centredText("offer-body", boundedText(_message.body, Look::kBodyMaxChars),
                             QStringLiteral("color:%1;font-size:14px;").arg(cssColor(QColor::fromRgba(Look::kBody))), this);
    if (_fullscreen) return body;
    // This is the body's width inside the card: the maximum width less the layout's 24 px margin
    // on each side, 360 − 48 = 312 px.
    const int widest = Look::kMaxWidth - 48;
    // Polished first so the stylesheet's font size applies before the height is measured.
    body->ensurePolished();
    // A body that fits within kBodyMaxHeight at that width stays a plain label; a taller one goes
    // into a scroll area of exactly that height.
    if (body->heightForWidth(widest) <= Look::kBodyMaxHeight) return body;
    auto* scroll = plainScrollArea(this);
    scroll->setObjectName(QStringLiteral("offer-body-scroll"));
    scroll->setFixedHeight(Look::kBodyMaxHeight);
    scroll->setWidget(body);
    return scroll;
  }

  void showIconHeader() {
    QLayout* box = _header->layout();
    // Empties the header, which holds the picture and its ring after a failed fetch, before the
    // icon goes in; widgets are deleted later rather than at once.
    while (QLayoutItem* item = box->takeAt(0)) {
      if (QWidget* w = item->widget()) w->deleteLater();
      delete item;
    }
    static_cast<QVBoxLayout*>(box)->addWidget(new IconHeader(messageIcon(_message.icon), _accent, _header), 0,
                                               Qt::AlignHCenter);
  }

  void buildHeader(QNetworkAccessManager* network) {
    const QUrl address(_message.imageUrl);
    // An empty address, or one that is not http or https, shows the icon without any network
    // request.
    if (_message.imageUrl.isEmpty() || !isFetchablePictureUrl(address)) {
      showIconHeader();
      return;
    }
    const int height = _fullscreen ? Look::kFullScreenPictureHeight : Look::kPictureHeight;
    auto* picture = new OfferPicture(height, _header);
    auto* ringBox = new QVBoxLayout(picture);
    ringBox->setContentsMargins(0, 0, 0, 0);
    auto* ring = new CircularProgressRing(_accent, 2, picture);
    ring->setObjectName(QStringLiteral("offer-ring"));
    ring->setFixedSize(36, 36);
    ringBox->addWidget(ring, 0, Qt::AlignCenter);
    _header->layout()->addWidget(picture);

    // Without a shared manager, the card makes one parented to itself, so the manager goes with
    // the card.
    if (network == nullptr) network = new QNetworkAccessManager(this);
    QNetworkRequest request(address);
    // Redirects are followed only when they are no less safe than the request (https to http is
    // refused); the finished slot checks the final address again.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    _reply = network->get(request);
    // The slots on the reply's signals have a receiver of their own, which
    // goes on this thread before the reply does: freed from the reply's side,
    // they could be swept up on Qt's network thread.
    _replyWatch = std::make_unique<QObject>();
    connect(_reply, &QNetworkReply::downloadProgress, _replyWatch.get(), [this](qint64 received, qint64 declared) {
      // Aborts as soon as either the bytes received or the declared total passes 4 MiB; the
      // isFinished check keeps a late progress signal from aborting a finished reply.
      if ((received > kPictureMaxBytes || declared > kPictureMaxBytes) && _reply && !_reply->isFinished()) {
        _reply->abort();
      }
    });
    _pictureLimit = _time.createTimer();
    connect(_pictureLimit.get(), &Timer::timeout, this, [this] {
      if (_reply && !_reply->isFinished()) _reply->abort();
    });
    _pictureLimit->start(kPictureTimeLimit, true);
    connect(_reply, &QNetworkReply::finished, _replyWatch.get(), [this, picture, ring] {
      // The reply is taken out of _reply first, so neither the destructor nor the time limit
      // touches it again.
      QNetworkReply* reply = _reply;
      _reply = nullptr;
      _replyWatch.reset();  // this slot's captures stay until it returns
      _pictureLimit->stop();
      // The size again: a body that arrived whole in one read finishes before
      // its progress could stop it.
      const bool fetched = reply->error() == QNetworkReply::NoError &&
                           isFetchablePictureUrl(reply->url()) &&  // where a redirect ended
                           reply->bytesAvailable() <= kPictureMaxBytes;
      // A failed reply, one that was redirected off http and https, an oversized one, or data that
      // does not decode all leave a null image.
      QImage image = fetched ? QImage::fromData(reply->readAll()) : QImage();
      reply->deleteLater();
      if (image.isNull()) {
        showIconHeader();
        return;
      }
      // The ring is deleted at once so the picture paints without it.
      delete ring;
      picture->setImage(std::move(image));
    });
  }

  void redrawCountdown() {
    // An update message has no pill, so timer ticks do nothing for it.
    if (!_pill) return;
    const QString text = messageCountdown(_message.expiresAt(), _time.nowSeconds(), kDialogCountdownPrefix);
    // The pill is hidden when the message has no expiry or messageCountdown answers an empty text,
    // and it is shown again once there is text.
    if (_message.expiresAt() <= 0 || text.isEmpty()) {
      _pillBox->hide();
      return;
    }
    _pill->setText(text);
    _pillBox->show();
  }

  void close(const QString& result) {
    // The route is removed only while it is active, so a second click after the route has gone
    // does nothing.
    if (Route* route = Route::of(this); route != nullptr && route->isActive()) {
      route->navigator()->removeRoute(route, result);
    }
  }

  AppMessage _message;
  QColor _accent;
  bool _fullscreen;
  bool _update;
  TimeSource& _time;
  std::unique_ptr<Timer> _timer;
  std::unique_ptr<Timer> _pictureLimit;
  QWidget* _header = nullptr;
  QWidget* _pillBox = nullptr;
  PillLabel* _pill = nullptr;
  QToolButton* _close = nullptr;
  QPointer<QNetworkReply> _reply;
  std::unique_ptr<QObject> _replyWatch;  // the receiver of the reply's slots
};

// A full-screen message: the card centred on the page colour, scrolling when
// it does not fit.
class FullScreenSurface : public QWidget {
 public:
  // Takes the card as its child and watches its layout requests, so the card is placed again
  // whenever its content changes size.
  explicit FullScreenSurface(OfferDialog* card) : _card(card) {
    setObjectName(QStringLiteral("offer-surface-inner"));
    card->setParent(this);
    card->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == _card && event->type() == QEvent::LayoutRequest) place();
    return QWidget::eventFilter(watched, event);
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    place();
  }

 private:
  void place() {
    // The card width is the surface less kMargin on each side, at most kMaxWidth and at least
    // zero; e.g. a 320 px surface gives 272 px and a 600 px one gives 360 px.
    const int w = std::min(Look::kMaxWidth, std::max(0, width() - 2 * Look::kMargin));
    const int h = _card->heightForWidth(w);
    // A minimum height of the card plus both margins makes the resizable scroll area scroll when
    // the card is taller than the page.
    setMinimumHeight(h + 2 * Look::kMargin);
    // Centred vertically but never closer than kMargin to the top; e.g. a 500 px card on a 400 px
    // page sits at y = 24, and the page scrolls.
    _card->setGeometry((width() - w) / 2, std::max(Look::kMargin, (height() - h) / 2), w, h);
  }

  OfferDialog* _card;
};

QWidget* fullScreenSurface(OfferDialog* card) {
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("offer-surface"));
  scroll->setFrameShape(QFrame::NoFrame);
  // The inner widget takes the viewport's size, so place runs again on each resize of the page.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The page colour under the card, whatever the style paints a scroll area with.
  scroll->setStyleSheet(QStringLiteral("QScrollArea#offer-surface, QWidget#offer-surface-inner{background:%1;}")
                            .arg(QColor::fromRgba(Look::kPageColor).name()));
  auto* inner = new FullScreenSurface(card);
  scroll->setWidget(inner);
  scroll->viewport()->setAutoFillBackground(false);
  return scroll;
}

}  // namespace

QColor offerAccent(const AppMessage& message) {
  const QColor fallback = QColor::fromRgba(Look::kDefaultAccent);
  return message.gradient.isEmpty() ? fallback : PromoBanner::colorFromHex(message.gradient.first(), fallback);
}

bool isFetchablePictureUrl(const QUrl& address) {
  // Requires a valid absolute URL with a host, so relative addresses and host-less ones are
  // refused before the scheme is compared.
  if (!address.isValid() || address.isRelative() || address.host().isEmpty()) return false;
  const QString scheme = address.scheme().toLower();
  return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

QCoro::Task<OfferResult> showOfferModal(QWidget* context, AppMessage message, TimeSource& time,
                                        QNetworkAccessManager* network) {
  Navigator* navigator = Navigator::of(context);
  // Without a navigator nothing is shown, and the answer is dismiss at once.
  if (navigator == nullptr) co_return OfferResult::dismiss;
  const bool fullscreen = message.type == QLatin1String("fullscreen");
  // Read before the message is moved into the card.
  const bool update = message.ctaAction.value_or(QString()) == QLatin1String("update_store");
  auto* card = new OfferDialog(std::move(message), fullscreen, time, network);
  PendingResult<QVariant> closed;
  if (fullscreen) {
    FullScreenDialogOptions options;
    options.color = QColor::fromRgba(Look::kPageColor);
    // A full-screen card can be left only through its buttons, whatever the message's action.
    options.barrierDismissible = false;
    options.backDismissible = false;
    closed = navigator->showFullScreenDialog(fullScreenSurface(card), options);
  } else {
    DialogOptions options;
    options.horizontalInset = Look::kMargin;
    options.verticalInset = Look::kMargin;
    options.barrierDismissible = !update;
    options.backDismissible = !update;
    closed = navigator->showDialog(card, options);
  }
  auto wait = closed.result();
  const QVariant answer = co_await wait;
  // Any close value other than "cta" counts as dismiss.
  co_return answer.toString() == kCta ? OfferResult::cta : OfferResult::dismiss;
}

}  // namespace ostrel::ui
