/*
 * Shows a full-screen invitation to subscribe to product e-mails. Its texts are picked by
 * interface language from two built-in tables that fall back to English. The constructor puts a
 * centred, width-capped column into a scroll page: picture, headline, three benefit lines, an
 * address field only when the account has no stored address, a consent panel with a privacy link,
 * the claim button and a decline button. _claim sends the address, marks the invitation as asked,
 * turns on marketing, stores a new address and closes the route. _later only marks the invitation
 * as asked and closes. maybeShow opens the screen only while the account has not been asked yet.
 * The _state flags keep repeated taps from starting a second run.
 */
#include "ui/signin/email_optin_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/account/account.h"
#include "ui/account/email_code_rules.h"
#include "ui/api/api_client.h"
#include "ui/foundation/icons.h"
#include "ui/foundation/navigator.h"
#include "ui/foundation/safe_url_launcher.h"
#include "ui/l10n/app_localizations.h"
#include "ui/settings/app_config.h"
#include "ui/signin/signin_looks.h"
#include "ui/telemetry/analytics.h"
#include "ui/theme/asset_picture.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {
namespace {

using Table = QHash<QString, QHash<QString, QString>>;

// The screen's texts, one entry per language of the interface.
const Table& screenTexts() {
  // The table is built once, on the first call, and returned by reference afterwards.
  static const Table table{
      {"ar",
       {{"headline", "ابقَ على اطلاع"},
        {"line1", "الدول والميزات الجديدة تصلك أولاً."},
        {"line2", "عروض للمشتركين فقط."},
        {"line3", "بلا رسائل مزعجة، بضع رسائل في الشهر فقط."},
        {"button", "أبقني على اطلاع"},
        {"hint", "بريدك الإلكتروني"},
        {"later", "ليس الآن"},
        {"bad", "أدخل بريدًا إلكترونيًا صالحًا"}}},
      {"de",
       {{"headline", "Bleib auf dem Laufenden"},
        {"line1", "Neue Länder und Funktionen zuerst."},
        {"line2", "Angebote nur für Abonnenten."},
        {"line3", "Kein Spam, nur wenige E-Mails im Monat."},
        {"button", "Auf dem Laufenden bleiben"},
        {"hint", "Deine E-Mail"},
        {"later", "Nicht jetzt"},
        {"bad", "Gib eine gültige E-Mail-Adresse ein"}}},
      {"en",
       {{"headline", "Stay in the loop"},
        {"line1", "New countries and features first."},
        {"line2", "Offers for subscribers only."},
        {"line3", "No spam, just a few emails a month."},
        {"button", "Keep me posted"},
        {"hint", "Your email"},
        {"later", "Not now"},
        {"bad", "Enter a valid email"}}},
      {"es",
       {{"headline", "Mantente al día"},
        {"line1", "Nuevos países y funciones antes que nadie."},
        {"line2", "Ofertas solo para suscriptores."},
        {"line3", "Sin spam, solo unos pocos correos al mes."},
        {"button", "Quiero estar al día"},
        {"hint", "Tu correo electrónico"},
        {"later", "Ahora no"},
        {"bad", "Introduce un correo electrónico válido"}}},
      {"fa",
       {{"headline", "در جریان بمانید"},
        {"line1", "کشورها و امکانات تازه را زودتر ببینید."},
        {"line2", "پیشنهادهای ویژهٔ مشترکان."},
        {"line3", "بدون هرزنامه، فقط چند ایمیل در ماه."},
        {"button", "مرا در جریان بگذارید"},
        {"hint", "ایمیل شما"},
        {"later", "الان نه"},
        {"bad", "یک ایمیل معتبر وارد کنید"}}},
      {"fr",
       {{"headline", "Restez informé"},
        {"line1", "Les nouveaux pays et fonctions en avant-première."},
        {"line2", "Des offres réservées aux abonnés."},
        {"line3", "Pas de spam, juste quelques e-mails par mois."},
        {"button", "Me tenir informé"},
        {"hint", "Votre e-mail"},
        {"later", "Pas maintenant"},
        {"bad", "Saisissez une adresse e-mail valide"}}},
      {"id",
       {{"headline", "Tetap dapat kabar terbaru"},
        {"line1", "Negara dan fitur baru lebih dulu."},
        {"line2", "Penawaran khusus pelanggan."},
        {"line3", "Tanpa spam, hanya beberapa email sebulan."},
        {"button", "Kabari saya"},
        {"hint", "Email Anda"},
        {"later", "Nanti saja"},
        {"bad", "Masukkan email yang valid"}}},
      {"pt",
       {{"headline", "Fique por dentro"},
        {"line1", "Novos países e recursos em primeira mão."},
        {"line2", "Ofertas só para assinantes."},
        {"line3", "Sem spam, só alguns e-mails por mês."},
        {"button", "Quero receber novidades"},
        {"hint", "Seu e-mail"},
        {"later", "Agora não"},
        {"bad", "Digite um e-mail válido"}}},
      {"ru",
       {{"headline", "Будьте в курсе"},
        {"line1", "Новые страны и функции — первыми."},
        {"line2", "Предложения только для подписчиков."},
        {"line3", "Без спама, лишь несколько писем в месяц."},
        {"button", "Хочу быть в курсе"},
        {"hint", "Ваш email"},
        {"later", "Не сейчас"},
        {"bad", "Введите корректный email"}}},
      {"tr",
       {{"headline", "Haberdar olun"},
        {"line1", "Yeni ülkeler ve özellikler önce size."},
        {"line2", "Yalnızca abonelere özel teklifler."},
        {"line3", "Spam yok, ayda yalnızca birkaç e-posta."},
        {"button", "Beni haberdar et"},
        {"hint", "E-posta adresiniz"},
        {"later", "Şimdi değil"},
        {"bad", "Geçerli bir e-posta adresi girin"}}},
      {"vi",
       {{"headline", "Luôn cập nhật"},
        {"line1", "Quốc gia và tính năng mới đến với bạn trước."},
        {"line2", "Ưu đãi chỉ dành cho người đăng ký."},
        {"line3", "Không spam, chỉ vài email mỗi tháng."},
        {"button", "Gửi tin cho tôi"},
        {"hint", "Email của bạn"},
        {"later", "Để sau"},
        {"bad", "Hãy nhập email hợp lệ"}}},
  };
  return table;
}

// The consent notice and its link, one entry per language of the interface.
const Table& consentTexts() {
  // Kept apart from the screen texts but looked up the same way, by language with an English
  // fallback.
  static const Table table{
      {"ar",
       {{"consent", "بالضغط على الزر، توافق على تلقي أخبار المنتج والعروض الخاصة عبر البريد الإلكتروني. "
                    "يمكنك إلغاء الاشتراك في أي وقت."},
        {"privacy", "سياسة الخصوصية"}}},
      {"de",
       {{"consent", "Mit dem Tippen auf die Schaltfläche stimmst du zu, Produktneuigkeiten und Sonderangebote per "
                    "E-Mail zu erhalten. Du kannst dich jederzeit abmelden."},
        {"privacy", "Datenschutzerklärung"}}},
      {"en",
       {{"consent", "By tapping the button you agree to receive product news and special offers by email. You can "
                    "unsubscribe anytime."},
        {"privacy", "Privacy Policy"}}},
      {"es",
       {{"consent", "Al pulsar el botón aceptas recibir novedades del producto y ofertas especiales por correo "
                    "electrónico. Puedes darte de baja en cualquier momento."},
        {"privacy", "Política de privacidad"}}},
      {"fa",
       {{"consent", "با زدن این دکمه می‌پذیرید که اخبار محصول و پیشنهادهای ویژه را از طریق ایمیل دریافت کنید. "
                    "هر زمان بخواهید می‌توانید اشتراک را لغو کنید."},
        {"privacy", "سیاست حریم خصوصی"}}},
      {"fr",
       {{"consent", "En appuyant sur le bouton, vous acceptez de recevoir par e-mail des nouveautés sur le produit "
                    "et des offres spéciales. Vous pouvez vous désabonner à tout moment."},
        {"privacy", "Politique de confidentialité"}}},
      {"id",
       {{"consent", "Dengan mengetuk tombol ini, Anda setuju menerima kabar produk dan penawaran khusus lewat "
                    "email. Anda bisa berhenti berlangganan kapan saja."},
        {"privacy", "Kebijakan Privasi"}}},
      {"pt",
       {{"consent", "Ao tocar no botão, você concorda em receber novidades do produto e ofertas especiais por "
                    "e-mail. Você pode cancelar a inscrição a qualquer momento."},
        {"privacy", "Política de Privacidade"}}},
      {"ru",
       {{"consent", "Нажимая кнопку, вы соглашаетесь получать новости продукта и специальные предложения по "
                    "электронной почте. Отписаться можно в любой момент."},
        {"privacy", "Политика конфиденциальности"}}},
      {"tr",
       {{"consent", "Düğmeye dokunarak ürün haberlerini ve özel teklifleri e-postayla almayı kabul edersiniz. "
                    "Aboneliğinizi istediğiniz zaman iptal edebilirsiniz."},
        {"privacy", "Gizlilik Politikası"}}},
      {"vi",
       {{"consent", "Khi nhấn nút, bạn đồng ý nhận tin tức sản phẩm và ưu đãi đặc biệt qua email. Bạn có thể hủy "
                    "đăng ký bất cứ lúc nào."},
        {"privacy", "Chính sách quyền riêng tư"}}},
  };
  return table;
}

// An unknown code, such as "ja", gets the "en" entry. The dereference requires "en" to exist, and
// both tables contain it.
const QHash<QString, QString>& entryFor(const Table& table, const QString& languageCode) {
  auto found = table.constFind(languageCode);
  return found != table.constEnd() ? *found : *table.constFind(QStringLiteral("en"));
}

}  // namespace

const QHash<QString, QString>& EmailOptinScreen::_t(const QString& languageCode) {
  return entryFor(screenTexts(), languageCode);
}

const QHash<QString, QString>& EmailOptinScreen::_consent(const QString& languageCode) {
  return entryFor(consentTexts(), languageCode);
}

// The language code is stored for later lookups of the failure snack text and the privacy page
// address.
EmailOptinScreen::EmailOptinScreen(const AppLocalizations& texts, QWidget* parent)
    : QWidget(parent), _language(texts.localeName()) {
  setObjectName(QStringLiteral("emailOptin"));
  const auto& t = _t(_language);
  const auto& consent = _consent(_language);

  _scroll = new PageScroll(this);
  // Created without a parent; setPage hands it to the scroll page at the end.
  auto* body = new QWidget;
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(0, 0, 0, 0);
  auto* columnWidget = new QWidget(body);
  columnWidget->setObjectName(QStringLiteral("email-optin-column"));
  columnWidget->setMaximumWidth(kMaxColumnWidth);
  // The 1:100:1 stretches with the width cap centre the column. A wide window stops the column at
  // kMaxColumnWidth and the side stretches share the rest; a narrow window gives almost everything
  // to the column.
  row->addStretch(1);
  row->addWidget(columnWidget, 100);
  row->addStretch(1);

  auto* column = new QVBoxLayout(columnWidget);
  column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  column->setSpacing(0);
  // Together with the stretch at the bottom, this centres the content vertically when it is
  // shorter than the page.
  column->addStretch(1);
  // The asset picture is given a mail icon, size and accent colour, presumably for when the image
  // is unavailable.
  auto* picture = new AssetPicture(QString::fromLatin1(kPicture), kPictureHeight, Icon::mail, kFallbackIconSize,
                                   QColor::fromRgba(petColors::accent), columnWidget);
  picture->setObjectName(QStringLiteral("email-optin-picture"));
  column->addWidget(picture, 0, Qt::AlignHCenter);
  column->addSpacing(14);
  column->addWidget(signInText(QStringLiteral("email-optin-headline"), t.value("headline"), 26, 900, petColors::ink,
                               1.2, Qt::AlignHCenter, columnWidget));
  column->addSpacing(22);
  // All three lines go into one centred label, separated by newlines.
  const QString lines = QStringList{t.value("line1"), t.value("line2"), t.value("line3")}.join(QLatin1Char('\n'));
  column->addWidget(signInText(QStringLiteral("email-optin-lines"), lines, 15, 500, petColors::secondaryInk, 1.4,
                               Qt::AlignHCenter, columnWidget));
  column->addSpacing(22);

  // The field exists only without a stored address. Otherwise _field stays null, and every later
  // use checks for that.
  if (!Account::hasEmail()) {
    _field = new QLineEdit(columnWidget);
    _field->setObjectName(QStringLiteral("email-optin-field"));
    _field->setPlaceholderText(t.value("hint"));
    _field->setAccessibleName(t.value("hint"));
    _field->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    _field->setFont(sizedFont(_field, 16, 500));
    _field->setMinimumHeight(52);
    // A mail icon sits at the start of the field.
    _field->addAction(QIcon(iconPixmap(Icon::mail, 20, QColor::fromRgba(petColors::muted), devicePixelRatioF())),
                      QLineEdit::LeadingPosition);
    // The arg calls fill the placeholders in order: ink and lines colours for %1 and %2, the
    // radius for %3, then the accent and muted colours for %4 and %5.
    _field->setStyleSheet(QStringLiteral("QLineEdit { background: white; color: %1; border: 1px solid %2; "
                                         "border-radius: %3px; padding: 0 12px; }"
                                         "QLineEdit:focus { border: 2px solid %4; }"
                                         "QLineEdit:disabled { color: %5; }")
                              .arg(QColor::fromRgba(petColors::ink).name(), QColor::fromRgba(petColors::lines).name())
                              .arg(kRadius)
                              .arg(QColor::fromRgba(petColors::accent).name(),
                                   QColor::fromRgba(petColors::muted).name()));
    column->addWidget(_field);
    column->addSpacing(16);
    // Enter in the field claims, just as the button does.
    connect(_field, &QLineEdit::returnPressed, this, [this] { _claim(); });
  }

  auto* panel = new QFrame(columnWidget);
  panel->setObjectName(QStringLiteral("email-optin-consent-panel"));
  // The selector names the frame, so its border and background apply to it alone; the labels
  // inside also set border none.
  panel->setStyleSheet(QStringLiteral("QFrame#email-optin-consent-panel { background: white; border: 1px solid %1; "
                                      "border-radius: %2px; }")
                           .arg(QColor::fromRgba(petColors::lines).name())
                           .arg(kRadius));
  auto* panelRow = new QHBoxLayout(panel);
  panelRow->setContentsMargins(14, 12, 14, 12);
  panelRow->setSpacing(10);
  auto* mail = new QLabel(panel);
  mail->setPixmap(iconPixmap(Icon::mail, 20, QColor::fromRgba(petColors::accent), devicePixelRatioF()));
  mail->setFixedSize(20, 20);
  mail->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
  panelRow->addWidget(mail, 0, Qt::AlignTop);
  _consentNotice = new QLabel(panel);
  _consentNotice->setObjectName(QStringLiteral("email-optin-consent"));
  _consentNotice->setWordWrap(true);
  _consentNotice->setTextFormat(Qt::RichText);
  _consentNotice->setFont(sizedFont(_consentNotice, 13, 400));
  _consentNotice->setStyleSheet(QStringLiteral("border: none; background: transparent; color: %1;")
                                    .arg(QColor::fromRgba(petColors::secondaryInk).name()));
  // The texts are HTML-escaped because the label renders rich text. The href is only a marker: any
  // activated link opens the privacy page.
  _consentNotice->setText(
      QStringLiteral("<span style=\"line-height:130%;\">%1 <a href=\"privacy\" style=\"color:%2; "
                     "text-decoration:underline;\">%3</a></span>")
          .arg(consent.value("consent").toHtmlEscaped(), QColor::fromRgba(petColors::darkAccent).name(),
               consent.value("privacy").toHtmlEscaped()));
  // The accessible name carries the same words without the markup.
  _consentNotice->setAccessibleName(consent.value("consent") + QLatin1Char(' ') + consent.value("privacy"));
  // The link can be reached by mouse or keyboard; the rest of the text cannot be selected.
  _consentNotice->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  connect(_consentNotice, &QLabel::linkActivated, this, [this] { _openPrivacy(); });
  panelRow->addWidget(_consentNotice, 1);
  column->addWidget(panel);
  column->addSpacing(14);

  // The claim button shows a spinner through setBusy while sending.
  _primary = new AccentGradientButton(t.value("button"), columnWidget);
  _primary->setObjectName(QStringLiteral("email-optin-claim"));
  column->addWidget(_primary);
  column->addSpacing(4);
  _laterButton = new QPushButton(t.value("later"), columnWidget);
  _laterButton->setObjectName(QStringLiteral("email-optin-later"));
  setPetRole(_laterButton, PetRole::textButton);
  _laterButton->setCursor(Qt::PointingHandCursor);
  _laterButton->setStyleSheet(QStringLiteral("color: %1; font-weight: 600; min-height: 44px;")
                                  .arg(QColor::fromRgba(petColors::muted).name()));
  column->addWidget(_laterButton);
  column->addStretch(1);
  _scroll->setPage(body);

  connect(_primary, &QPushButton::clicked, this, [this] { _claim(); });
  connect(_laterButton, &QPushButton::clicked, this, [this] { _later(); });
}

// The gradient is painted on the screen itself; the scroll page is laid over it.
void EmailOptinScreen::paintEvent(QPaintEvent*) { paintSignInGradient(this); }

// The screen has no layout, so the scroll page is made to fill it on every resize.
void EmailOptinScreen::resizeEvent(QResizeEvent*) { _scroll->setGeometry(rect()); }

// While sending, every input is disabled and the claim button shows its spinner.
void EmailOptinScreen::_redraw() {
  _primary->setBusy(_state.sending);
  _primary->setEnabled(!_state.sending);
  _laterButton->setEnabled(!_state.sending);
  if (_field != nullptr) _field->setEnabled(!_state.sending);
}

QCoro::Task<void> EmailOptinScreen::_claim() {
  // Ignores a tap once the screen is gone or while a send runs.
  if (!isMounted(this) || _state.sending) co_return;
  // A stored address takes precedence over the field. The field exists only if there was no stored
  // address when the screen was built.
  const QString stored = Account::email();
  // Only a plain shape check: the backend judges the rest.
  const QString address =
      !stored.isEmpty() ? stored : (_field != nullptr ? sendableEmailAddress(_field->text()) : QString());
  // No usable address: a snack says so and nothing is sent.
  if (address.isEmpty()) {
    snack(_t(_language).value("bad"));
    co_return;
  }
  _state.sending = true;
  _redraw();
  QPointer<EmailOptinScreen> self(this);
  auto send = ApiClient::emailPrefs(address);
  const EmailPrefsResult result = co_await send;
  if (!isMounted(self)) co_return;
  // On failure the inputs come back and a persistent snack offers a retry under the button's text.
  // The retry holds a QPointer, so a tap after the screen is gone does nothing.
  if (!result.ok) {
    _state.sending = false;
    _redraw();
    SnackOptions options;
    options.persistent = true;
    options.action = SnackAction{_t(_language).value("button"), [self] {
                                   if (self) self->_claim();
                                 }};
    snack(AppLocalizations::of(this).connectFailedNetwork(), std::move(options));
    co_return;
  }
  // On success three steps are awaited in order: the invitation is marked asked, marketing is
  // turned on, and the address is stored only if none was.
  auto asked = Account::markEmailOptinAsked();
  co_await asked;
  auto marketing = Account::setEmailMarketing();
  co_await marketing;
  if (stored.isEmpty()) {
    auto keep = Account::setEmail(address);
    co_await keep;
  }
  // Logged before the mounted check, so the acceptance is recorded even if the screen closed
  // during the awaits.
  Analytics::log(QStringLiteral("email_optin"), Json{{"action", "accept"}});
  if (!isMounted(self)) co_return;
  // Hides a failure snack left over from an earlier attempt before the screen closes.
  if (Navigator* navigator = Navigator::of(this); navigator != nullptr) navigator->snackHost()->hideSnack();
  completeOwnRoute(this);
}

QCoro::Task<void> EmailOptinScreen::_later() {
  Route* route = Route::of(this);
  // Declining works only from the current route. The closing flag blocks a second tap while the
  // first is awaited.
  if (!isMounted(this) || route == nullptr || !route->isCurrent() || _state.closing) co_return;
  _state.closing = true;
  QPointer<EmailOptinScreen> self(this);
  // Marked asked before closing, so maybeShow will not open the screen again.
  auto asked = Account::markEmailOptinAsked();
  co_await asked;
  if (!self) co_return;
  // The route is read again after the await, because the screen's route may have changed
  // meanwhile.
  route = Route::of(this);
  // An inactive route clears the flag and leaves the screen as it is.
  if (route == nullptr || !route->isActive()) {
    _state.closing = false;
    co_return;
  }
  if (!route->isCurrent()) {
    _state.closing = false;  // another route lies on top: a later tap may decline again
    co_return;
  }
  Analytics::log(QStringLiteral("email_optin"), Json{{"action", "dismiss"}});
  completeOwnRoute(this);
}

QCoro::Task<void> EmailOptinScreen::_openPrivacy() {
  // The page address is chosen by the screen's language.
  auto open = safeLaunchUrl(QUrl(AppConfig::privacyUrlFor(_language)));
  co_await open;  // a page that cannot be opened shows nothing
}

QCoro::Task<void> EmailOptinScreen::maybeShow(QWidget* context) {
  // Once the invitation has been asked, accepted or declined, the screen is never shown again.
  if (Account::emailOptinAsked()) co_return;
  Navigator* navigator = Navigator::of(context);
  if (navigator == nullptr) co_return;
  // Created without a parent and handed to the navigator's full-screen dialog.
  auto* page = new EmailOptinScreen(AppLocalizations::of(context));
  FullScreenDialogOptions options;
  options.color = QColor::fromRgba(petColors::page);
  auto shown = navigator->showFullScreenDialog(page, options);
  auto closed = shown.result();
  // Completes only when the screen closes, so a caller that awaits it resumes after the invitation
  // is gone.
  co_await closed;
}

}  // namespace ostrel::ui
