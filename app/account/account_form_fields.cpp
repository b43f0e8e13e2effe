/*
 * Builds the input widgets that the sign-in, registration and password pages are assembled from,
 * and joins them into one form. Typed text flows outward through callbacks, while remembered
 * values flow inward through coroutines started in the constructors, which signal loaded when they
 * finish. Those coroutines can outlive their widget, so they hold a QPointer to it and check it
 * after each wait. finishForm closes a form: it adds the button and the agreement row, then
 * registers the keyboard stops, so the form's other controls must already be in place when it
 * runs.
 */
#include "account_form_fields.h"

#include "account_layout_page.h"

#include "account/country_picker.h"
#include "core/base/log.h"
#include "core/base/message_sink.h"
#include "core/base/spawn.h"
#include "core/kit/app_style.h"
#include "core/kit/kit_icons.h"
#include "core/kit/kit_toast.h"
#include "core/kit/markdown_viewer.h"
#include "core/kit/modal_overlay.h"
#include "core/kit/overlay_host.h"
#include "core/kit/page_keys.h"
#include "core/kit/popup_keys.h"
#include "core/kit/tap_area.h"
#include "core/kit/view_extensions.h"
#include "core/session/prefs_manager.h"
#include "core/shell/router.h"
#include "server/user_manager_api.h"
#include "server/user_service.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace orvan {

namespace {
// The same blue is written out again in the style rules and in the QColor(0x00, 0x82, 0xF9) calls
// below, so a change of colour has to reach those places too.
const QString kLinkBlue = QStringLiteral("#0082F9");

// The sign-in form's rules, in the application's sheet. The password character only shows in
// a field that hides its text.
[[maybe_unused]] const bool accountFormFieldsStyled = AppStyle::addRules(
    QStringLiteral("accountFormFields"),
    QStringLiteral(
        "QLineEdit[darkField=\"true\"] { background:#1E1E1E; color:#FFFFFF; border:1px solid #2C2C2C;"
        " border-radius:6px; padding:0 12px; font-size:14px; lineedit-password-character: 8226; }"
        "QLineEdit[darkField=\"true\"]:focus { border-color:#0082F9; }"
        "#phoneCountryBox { background:#1E1E1E; border:1px solid #2C2C2C; border-radius:6px; }"
        "#accountSeparator { background:#555555; }"));

// The darkField property is what the sheet's selector matches. It is set before the field is first
// shown because Qt does not re-evaluate property selectors by itself once a widget is polished.
// The native frame is off since the border comes from the sheet.
QLineEdit* darkLineEdit(int maxLength) {
    auto* edit = new QLineEdit;
    edit->setMaxLength(maxLength);
    edit->setFrame(false);
    edit->setMinimumHeight(44);
    edit->setProperty("darkField", true);
    return edit;
}

// A text link through the tap guard.
QWidget* textLink(const QString& text, std::function<void()> onTap, const QString& color = kLinkBlue) {
    auto* label = makeLabel(text, color, 13);
    return WidgetExtension::addGestureDetector(label, std::move(onTap));
}

QWidget* separatorBar() {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("accountSeparator"));
    bar->setFixedSize(1, 14);
    return bar;
}

// One slot shared by OvDialog::show, which writes it through the returned reference, and
// OvDialog::current, which reads it. Being a QPointer, it turns null when the overlay is
// destroyed, so a dialog that is gone cannot be returned.
QPointer<ModalOverlay>& openDialog() {
    static QPointer<ModalOverlay> dialog;
    return dialog;
}
} // namespace

namespace account {
// Registers the form's controls as keyboard stops by testing each child widget for the known
// kinds. Composite widgets register their inner parts themselves here, so a new kind of control
// needs its own branch or it stays out of the keyboard walk. Every text field gets its own copy of
// submit.
void addPageStops(QWidget* form, std::function<void()> submit) {
    const auto tapStop = [](TapArea* tap, int radius) {
        // The rectangle is handed over as a function, so it is computed from the tap area's
        // geometry when asked for and not frozen at registration.
        PageKeys::addButton(
            tap, [tap] { tap->tap(); }, radius, [tap] { return tap->frameRect(); });
    };
    for (QWidget* w : form->findChildren<QWidget*>()) { // in the order they sit in the form
        // Parts registered through their parent come up again later in this loop; a password's
        // eye, for instance, is added with its field and would otherwise be added a second time by
        // the TapArea branch.
        if (PageKeys::isStop(w)) continue;
        if (auto* phone = qobject_cast<PhoneInputField*>(w)) {
            CountryPicker* picker = phone->picker();
            PageKeys::addButton(
                picker, [picker] { picker->showCountryPicker(); }, 6);
            PageKeys::addField(phone->lineEdit(), nullptr, 8, submit);
        } else if (auto* password = qobject_cast<Password*>(w)) {
            PageKeys::addField(password->lineEdit(), nullptr, 8, submit);
            if (auto* eye = qobject_cast<TapArea*>(password->eye())) tapStop(eye, 4);
        } else if (auto* code = qobject_cast<ValidCode*>(w)) {
            PageKeys::addField(code->lineEdit(), nullptr, 8, submit);
            PageKeys::addButton(
                code->button(), [code] { code->tapButton(); }, 6);
        } else if (auto* check = qobject_cast<GuideCheck*>(w)) {
            PageKeys::addButton(
                check, [check] { check->toggle(); }, 4);
        } else if (auto* agreement = qobject_cast<Agreement*>(w)) {
            PageKeys::addButton(
                agreement->box(), [agreement] { agreement->toggleChecked(); }, 4);
        } else if (auto* button = qobject_cast<Button*>(w)) {
            PageKeys::addButton(
                button, [button] { button->press(); }, 8);
        } else if (auto* tap = qobject_cast<TapArea*>(w)) {
            // The guide row's and the agreement's links (the country sheet walks its own).
            bool inPicker = false;
            // Climbs from the tap area towards the form and stops early once a CountryPicker is
            // found. A link in the guide row reaches the form without meeting one and becomes a
            // stop.
            for (QWidget* up = tap->parentWidget(); up && up != form && !inPicker; up = up->parentWidget())
                inPicker = qobject_cast<CountryPicker*>(up) != nullptr;
            if (!inPicker) tapStop(tap, 4);
        }
    }
}

// Keeps the address of agreed, not a copy: both the disabled-tap message and the agreement
// callback use it later, so the variable must live as long as these widgets. agreedChanged is
// called without a null check and must not be empty. The button starts active whatever agreed
// holds; the caller changes that through the returned FormEnd.
FormEnd finishForm(QWidget* page, QWidget* form, QVBoxLayout* column, const QString& title,
                   const QString& buttonText, std::function<void()> submit, bool& agreed,
                   std::function<void()> agreedChanged, QLineEdit* firstField) {
    column->addSpacing(10);
    bool* flag = &agreed;
    auto* button = new Button(buttonText, std::move(submit), true, [flag] {
        // Reached when the button is inactive. If the agreement is already ticked and the button
        // is inactive for another reason, the tap stays silent instead of giving a misleading
        // message.
        if (!*flag) MessageSink::instance().error(QString::fromUtf8("请先同意协议"));
    });
    column->addWidget(button);
    auto* agreement = new Agreement(agreed, [flag, agreedChanged = std::move(agreedChanged)](bool value) {
        *flag = value;
        // Runs after the flag is written, so the page's callback already reads the new value.
        agreedChanged();
    });
    column->addWidget(agreement);
    column->addStretch(1);

    // The layout takes the page for itself, so page must come here without a layout of its own; Qt
    // refuses a second one.
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AccountLayoutPage(title, form));

    // Tab walks every control in reading order; Enter in a field submits as the button does.
    addPageStops(form, [button] { button->press(); });
    // The keyboard starts in the first field.
    focusWhenShown(page, firstField);
    return {button, agreement};
}

// Attaches a watcher that acts on each Show of the page, not just the first. The field is kept as
// a plain pointer between shows, so it has to live as long as the page, as a child of it does.
void focusWhenShown(QWidget* page, QLineEdit* field) {
    class Watch : public QObject {
    public:
        // Parented to the page, so it is deleted with the page and nobody has to keep a handle to
        // it.
        Watch(QWidget* page, QLineEdit* field) : QObject(page), page_(page), field_(field) {
            page->installEventFilter(this);
        }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (watched != page_ || event->type() != QEvent::Show) return false;
            QPointer<QWidget> page = page_;
            QPointer<QLineEdit> field = field_;
            // The Show event arrives before the page has finished appearing. A zero timer puts the
            // focus change after the events in progress, and by then the page or field may be
            // gone, hidden or covered, hence the checks inside.
            QTimer::singleShot(0, this, [page, field] {
                if (!page || !field || !field->isVisible() || OverlayHost::coversPage()) return;
                // A field the learner is already typing in keeps it; the first button that took
                // the window's activation does not.
                auto* typing = qobject_cast<QLineEdit*>(page->window()->focusWidget());
                // A line edit outside this page does not count as typing here: if the window's
                // focus still sits in such a field, the first field takes it over.
                if (!typing || !page->isAncestorOf(typing)) field->setFocus(Qt::OtherFocusReason);
            });
            // The event is only observed; returning true would keep the page from handling its own
            // Show.
            return false;
        }

    private:
        QWidget* page_;
        QLineEdit* field_;
    };
    new Watch(page, field);
}

// Draws in logical units on a pixmap of twice the resolution, so it stays sharp on dense screens.
// With size 18 the pixmap is 36 by 36 pixels, the box covers 1 to 17, and the tick runs from
// (4.68, 9.36) through (7.74, 12.24) to (13.32, 6.12).
QPixmap checkBoxPixmap(bool checked, int size) {
    const qreal dpr = 2.0;
    QPixmap pm(int(size * dpr), int(size * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(1, 1, size - 2, size - 2);
    if (checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x00, 0x82, 0xF9));
        p.drawRoundedRect(r, 3, 3);
        p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        tick.moveTo(size * 0.26, size * 0.52);
        tick.lineTo(size * 0.43, size * 0.68);
        tick.lineTo(size * 0.74, size * 0.34);
        p.drawPath(tick);
    } else {
        p.setPen(QPen(QColor(0x8A, 0x8A, 0x8A), 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, 3, 3);
    }
    return pm;
}

// Stops at the first empty value, so the order of the pairs decides which warning the user sees,
// and a single call shows at most one. Blanks count as filled, because the text is not trimmed. An
// empty list passes.
bool allFilled(std::initializer_list<std::pair<QString, const char*>> valuesAndWarnings) {
    for (const auto& [value, warning] : valuesAndWarnings) {
        if (value.isEmpty()) {
            warningToast(QString::fromUtf8(warning));
            return false;
        }
    }
    return true;
}

void warningToast(const QString& text) {
    KitToast::showWarning(text, 3000);
}

QLabel* boxedLabel(const QString& text, const QString& boxCss, QSize size, int pixelSize) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedSize(size);
    // boxCss comes last in the rule, so it can override the defaults before it, such as the corner
    // radius. It is also substituted last, so a percent sign in it is not taken for a placeholder.
    label->setStyleSheet(QStringLiteral("QLabel { color:#FFFFFF; font-size:%1px; border-radius:6px; %2 }")
                             .arg(pixelSize)
                             .arg(boxCss));
    return label;
}

Button::Button(QString text, std::function<void()> action, bool enabled, std::function<void()> onDisabledTap,
               QWidget* parent)
    : QWidget(parent), text_(std::move(text)), action_(std::move(action)), enabled_(enabled),
      onDisabledTap_(std::move(onDisabledTap)) {
    setFixedHeight(46);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Button::setText(const QString& text) {
    text_ = text;
    update();
}

// This is the button's own flag, not QWidget::setEnabled. The widget keeps receiving mouse events
// while inactive, which is what lets a tap reach onDisabledTap_.
void Button::setActive(bool enabled) {
    enabled_ = enabled;
    update();
}

void Button::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x00, 0x82, 0xF9));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    QFont f = font();
    f.setPixelSize(16);
    f.setWeight(QFont::Medium);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, text_);
    // The inactive look is a translucent white veil painted last, so it pales the label together
    // with the background.
    if (!enabled_) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 110));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
}

void Button::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the button cancels the tap, since the widget still gets the release after
    // the pointer has been dragged off it.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    press();
}

// The single place where the active flag decides between action and explanation. The mouse, the
// button's keyboard stop and Enter in a field all come through here and so behave alike.
void Button::press() {
    if (enabled_) {
        if (action_) action_();
    } else if (onDisabledTap_) {
        onDisabledTap_();
    }
}
} // namespace account

// ---- Phone field

PhoneInputField::PhoneInputField(std::function<void(const QString&)> onPhone,
                                 std::function<void(const Country&)> onCountry, bool load, QWidget* parent)
    : QWidget(parent), onPhone_(std::move(onPhone)), onCountry_(std::move(onCountry)), load_(load),
      selected_(countryForCode(std::nullopt)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    auto* pickerBox = new QWidget;
    pickerBox->setObjectName(QStringLiteral("phoneCountryBox"));
    pickerBox->setAttribute(Qt::WA_StyledBackground, true);
    pickerBox->setFixedSize(96, 44);
    auto* boxLayout = new QHBoxLayout(pickerBox);
    boxLayout->setContentsMargins(4, 0, 4, 0);
    // The picker starts with the fallback country, so it has a valid selection before initInfo has
    // read the stored code.
    picker_ = new CountryPicker(
        Country::countries(), [this](const Country& c) { selectCountry(c); }, selected_);
    picker_->setObjectName(QStringLiteral("countryPicker"));
    boxLayout->addWidget(picker_, 0, Qt::AlignCenter);
    row->addWidget(pickerBox);
    edit_ = darkLineEdit(kMaxLength);
    edit_->setObjectName(QStringLiteral("loginPhone"));
    edit_->setPlaceholderText(QString::fromUtf8("请输入手机号"));
    edit_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (onPhone_) onPhone_(text);
    });
    row->addWidget(edit_, 1);
    spawn(initInfo(), QStringLiteral("手机号输入框"));
}

PhoneInputField::~PhoneInputField() = default;

// Falls back in steps: the given code, or 86 when there is none; if that code is unknown, the
// entry whose code is CN; if that is absent too, the first entry. The last step needs a country
// list that is not empty.
Country PhoneInputField::countryForCode(const std::optional<QString>& code) {
    const QString wanted = code.value_or(QStringLiteral("86"));
    if (const Country* c = Country::byPhone(wanted)) return *c;
    for (const Country& c : Country::countries())
        if (c.code == QStringLiteral("CN")) return c;
    return Country::countries().front();
}

void PhoneInputField::selectCountry(const Country& country) {
    selected_ = country;
    if (onCountry_) onCountry_(country);
}

// Runs from the constructor and restores the stored country, then, when load_ is set, the stored
// number. The loaded signal comes after both, so a listener finds the field complete.
QCoro::Task<void> PhoneInputField::initInfo() {
    QPointer self(this);
    const std::optional<QString> code = co_await PrefsManager::getGlobeCode();
    if (!self) co_return;
    // A stored but empty code is treated like a missing one, which leads countryForCode to 86
    // instead of a search for an empty code.
    const Country country = countryForCode(code && !code->isEmpty() ? code : std::nullopt);
    picker_->setSelected(country);
    // Reports the restored country to the page as well, even if the user never touches the picker;
    // without it the page would not learn the code in use.
    selectCountry(country);
    if (load_) {
        const std::optional<QString> phone = co_await PrefsManager::getPhone();
        if (!self) co_return;
        edit_->setText(phone.value_or(QString()));
        // setText emits textChanged only when the text differs, so an empty stored number would go
        // unreported. This call makes sure the page hears the result, at the price of a second
        // report when a number was filled in. It passes the field's text, which setMaxLength may
        // have shortened.
        if (onPhone_) onPhone_(edit_->text());
    }
    loaded_ = true;
    Q_EMIT loaded();
}

// ---- Password field

Password::Password(std::function<void(const QString&)> onChanged, bool load, QWidget* placeholder,
                   bool showEye, QWidget* parent)
    : QWidget(parent), onChanged_(std::move(onChanged)), load_(load), placeholder_(placeholder) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    edit_ = darkLineEdit(kMaxLength);
    edit_->setObjectName(QStringLiteral("loginPassword"));
    edit_->setEchoMode(QLineEdit::Password);
    edit_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText);
    row->addWidget(edit_, 1);
    if (placeholder_) {
        // Drawn over the empty field; it lets the pointer through to the field.
        placeholder_->setParent(edit_);
        placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        // 13 is the field's 1 pixel border plus its 12 pixel padding from the style rules, so the
        // hint starts where typed text would. A change of that padding has to be repeated here.
        placeholder_->move(13, 0);
        placeholder_->resize(placeholder_->sizeHint().width(), 44);
        // The hint is not in a layout, so the filter on the field is what keeps its height in step
        // with the field's and its text vertically in place.
        edit_->installEventFilter(this);
    }
    if (showEye) {
        eye_ = new QLabel;
        eye_->setObjectName(QStringLiteral("passwordEye"));
        eye_->setFixedSize(16, 16);
        eyeTap_ = WidgetExtension::addGestureDetector(eye_, [this] { togglePasswordVisibility(); });
        row->addWidget(eyeTap_);
    }
    connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        refresh();
        if (onChanged_) onChanged_(text);
    });
    refresh();
    spawn(initData(), QStringLiteral("密码输入框"));
}

bool Password::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::Resize && placeholder_)
        placeholder_->resize(placeholder_->width(), edit_->height());
    return QWidget::eventFilter(watched, event);
}

void Password::togglePasswordVisibility() {
    hidden_ = !hidden_;
    refresh();
}

// Brings echo mode, hint and eye in line with hidden_ and the text. It runs on every edit, so the
// hint disappears with the first character and returns when the field is emptied. The eye is grey
// while the text is hidden and blue while it is readable.
void Password::refresh() {
    edit_->setEchoMode(hidden_ ? QLineEdit::Password : QLineEdit::Normal);
    if (placeholder_) placeholder_->setVisible(edit_->text().isEmpty());
    if (eye_)
        eye_->setPixmap(KitIcons::pixmap(KitIcon::view, 16,
                                         hidden_ ? QColor(0x8A, 0x8A, 0x8A) : QColor(0x00, 0x82, 0xF9)));
}

QCoro::Task<void> Password::initData() {
    QPointer self(this);
    hidden_ = true;
    refresh();
    // The credential store is reached only for a password that is filled in: on a start where
    // none is remembered it is never opened, and its library and the session bus connection
    // it brings along stay out of the process until a sign-in stores something.
    const bool remember = load_ && (co_await PrefsManager::getRememberPassWord()).value_or(false);
    if (!self) co_return;
    if (remember) {
        const std::optional<QString> stored = co_await PrefsManager::getPassWord();
        if (!self) co_return;
        // Cut to the field's own limit before it is set. The change goes through textChanged, so
        // the page receives the filled-in password just like a typed one.
        edit_->setText(stored.value_or(QString()).left(kMaxLength));
    }
    loaded_ = true;
    Q_EMIT loaded();
}

// ---- SMS code

ValidCode::ValidCode(QString phone, QString countryCode, std::function<void(const QString&)> onChanged,
                     int mode, int tickMs, QWidget* parent)
    : QWidget(parent), phone_(std::move(phone)), countryCode_(std::move(countryCode)),
      onChanged_(std::move(onChanged)), mode_(mode), tickMs_(tickMs) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    edit_ = darkLineEdit(kMaxLength);
    edit_->setPlaceholderText(QString::fromUtf8("请输入验证码"));
    edit_->setInputMethodHints(Qt::ImhDigitsOnly);
    connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (onChanged_) onChanged_(text);
    });
    row->addWidget(edit_, 1);
    button_ = new QLabel;
    button_->setFixedSize(120, 44);
    button_->setAlignment(Qt::AlignCenter);
    button_->setTextFormat(Qt::RichText);
    // button_ is a plain label with no click signal; its mouse releases are caught in eventFilter.
    button_->installEventFilter(this);
    row->addWidget(button_);
    refresh();
}

ValidCode::~ValidCode() {
    // The timer is a child object and is deleted by QObject after this class's members are gone.
    // Stopping it here means it cannot tick in between.
    if (timer_) timer_->stop();
}

// Needed on each change of number or country, because sendCode works from these copies and does
// not see the phone field. A request already running keeps the pair it started with.
void ValidCode::setPhone(const QString& phone, const QString& countryCode) {
    phone_ = phone;
    countryCode_ = countryCode;
}

QString ValidCode::buttonText() const {
    if (secondsLeft_ == 0) return QString::fromUtf8("获取验证码");
    return countdownText(secondsLeft_);
}

// Pads to two digits so the text keeps its width: 60 gives 60S后过期 and 7 gives 07S后过期.
QString ValidCode::countdownText(int seconds) {
    return QStringLiteral("%1").arg(seconds, 2, 10, QLatin1Char('0')) + QString::fromUtf8("S后过期");
}

void ValidCode::refresh() {
    if (secondsLeft_ == 0) {
        button_->setText(QString::fromUtf8("获取验证码"));
        button_->setStyleSheet(QStringLiteral(
            "QLabel { background:#0082F9; color:#FFFFFF; border-radius:6px; font-size:14px; }"));
        button_->setCursor(Qt::PointingHandCursor);
    } else {
        // The number and the word have different colours, which takes markup; this is why the
        // label is set to rich text in the constructor.
        button_->setText(
            QStringLiteral(
                "<span style=\"color:#0082F9\">%1S后</span><span style=\"color:#FFFFFF\">%2</span>")
                .arg(secondsLeft_, 2, 10, QLatin1Char('0'))
                .arg(QString::fromUtf8("过期")));
        button_->setStyleSheet(
            QStringLiteral("QLabel { background:#2A2A2A; border-radius:6px; font-size:14px; }"));
        button_->setCursor(Qt::ArrowCursor);
    }
}

bool ValidCode::eventFilter(QObject* watched, QEvent* event) {
    if (watched == button_ && event->type() == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) tapButton();
        // Releases of the other mouse buttons are swallowed too, without sending anything.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ValidCode::tapButton() {
    // Two guards cover different phases: sending_ from the first request to its answer, and
    // secondsLeft_ from the answer to the end of the countdown. Together they keep a second tap
    // from requesting another code.
    if (secondsLeft_ == 0 && !sending_) spawn(sendCode(), QStringLiteral("获取验证码"));
}

// Checks the inputs, asks whether the number is registered, requests the code, and starts the
// countdown on status 200. After sending_ is set, each way out that still has a live widget must
// clear it, or tapButton would ignore further taps.
QCoro::Task<void> ValidCode::sendCode() {
    if (phone_.isEmpty()) {
        account::warningToast(QString::fromUtf8("请输入手机号码"));
        co_return;
    }
    if (countryCode_.isEmpty()) {
        account::warningToast(QString::fromUtf8("请选择国际代码"));
        co_return;
    }
    QPointer self(this);
    sending_ = true;
    // Copied because setPhone may change the members during the waits; the lookup and the SMS
    // request must concern the same number.
    const QString phone = phone_;
    const QString code = countryCode_;
    std::optional<SmscodeDto> answer;
    bool failed = false;
    try {
        const auto probe = co_await UserService::fetchAlbum(code, phone);
        if (!self) co_return;
        const bool exists = probe.first == 1;
        // Mode 1 refuses a number that already has a user, and mode 2 one that has none. With
        // other modes the lookup still runs, but its result does not stop the code.
        if (mode_ == 1 && exists) {
            sending_ = false;
            account::warningToast(QString::fromUtf8("该用户已存在"));
            co_return;
        }
        if (mode_ == 2 && !exists) {
            sending_ = false;
            account::warningToast(QString::fromUtf8("该用户不存在"));
            co_return;
        }
        try {
            answer = co_await UserManagerApi::Smscode(phone, code);
        } catch (...) {
            answer.reset(); // the client has shown its message
        }
    } catch (const std::exception& e) {
        // Something failed before the code was asked for: the button works again and says so,
        // instead of staying dead.
        Log::warn(QString::fromUtf8("发送验证码前出错: ") + QString::fromUtf8(e.what()));
        // Only a local is touched here, because the exception may arrive after the widget is gone.
        // The members follow after the self check below.
        failed = true;
    } catch (...) {
        Log::warn(QString::fromUtf8("发送验证码前出错"));
        failed = true;
    }
    if (!self) co_return;
    sending_ = false;
    if (failed) {
        account::warningToast(QString::fromUtf8("验证码发送失败，请稍后重试"));
        co_return;
    }
    // No answer means the request itself failed and has been reported, so a second message is
    // avoided. The button is usable again, as no countdown starts.
    if (!answer) co_return;
    if (answer->status != 200) {
        account::warningToast(answer->message.isEmpty() ? QString::fromUtf8("发送失败") : answer->message);
        co_return;
    }
    MessageSink::instance().success(QString::fromUtf8("短信已发送"));
    startCountdown();
}

// Counts 60 steps of tickMs_ each, which is one minute at 1000. The sixtieth tick brings the count
// to 0 and makes the button tappable again; the following tick finds 0 and stops the timer.
void ValidCode::startCountdown() {
    secondsLeft_ = 60;
    refresh();
    // deleteLater puts off the deletion until control is back in the event loop, so an earlier
    // timer is not destroyed beneath code that may still be using it.
    if (timer_) timer_->deleteLater();
    timer_ = new QTimer(this);
    timer_->setInterval(tickMs_);
    connect(timer_, &QTimer::timeout, this, [this] {
        if (secondsLeft_ < 1) {
            timer_->stop();
            return;
        }
        --secondsLeft_;
        refresh();
    });
    timer_->start();
}

// ---- Agreement

Agreement::Agreement(bool checked, std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent), checked_(checked), onChanged_(std::move(onChanged)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addStretch(1);
    box_ = new QLabel;
    box_->setObjectName(QStringLiteral("agreementBox"));
    box_->setFixedSize(19, 19);
    box_->setCursor(Qt::PointingHandCursor);
    box_->installEventFilter(this);
    row->addWidget(box_);
    row->addWidget(
        makeLabel(QString::fromUtf8("我已阅读并同意"), QStringLiteral("rgba(255,255,255,179)"), 13));
    privacy_ = textLink(QString::fromUtf8("《隐私政策》"), [] {
        spawn(OvDialog::show(PrivacyView::create(), QString::fromUtf8("“OrvanEng”隐私协议")),
              QStringLiteral("隐私政策"));
    });
    row->addWidget(privacy_);
    row->addWidget(makeLabel(QString::fromUtf8("和"), kLinkBlue, 13));
    agreement_ = textLink(QString::fromUtf8("《用户协议》"), [] {
        spawn(OvDialog::show(UserAgreementView::create(), QString::fromUtf8("“OrvanEng”用户协议")),
              QStringLiteral("用户协议"));
    });
    row->addWidget(agreement_);
    row->addStretch(1);
    refresh();
}

// Sets the box from outside without calling onChanged_, so a page can align it with its own state
// and not be called back. A user's tap goes through toggleChecked, which does report.
void Agreement::setChecked(bool checked) {
    if (checked == checked_) return;
    checked_ = checked;
    refresh();
}

void Agreement::toggleChecked() {
    checked_ = !checked_;
    refresh();
    if (onChanged_) onChanged_(checked_);
}

void Agreement::refresh() {
    box_->setPixmap(account::checkBoxPixmap(checked_, 18));
}

bool Agreement::eventFilter(QObject* watched, QEvent* event) {
    if (watched == box_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        toggleChecked();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// loadMarkdown is not called here; OvDialog::show does that when it is given a MarkdownViewer.
QWidget* PrivacyView::create() {
    return new MarkdownViewer(QStringLiteral("assets/html/ysbhzc.md"),
                              QString::fromUtf8("# 隐私政策\n\n加载失败，请检查网络连接"));
}

QWidget* UserAgreementView::create() {
    return new MarkdownViewer(QStringLiteral("assets/html/yhxy.md"),
                              QString::fromUtf8("# 用户协议\n\n加载失败，请检查网络连接"));
}

// ---- Dialog

QCoro::Task<void> OvDialog::show(QWidget* content, QString title) {
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("ovDialog"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    panel->setStyleSheet(QStringLiteral("#ovDialog { background:#1C1C1C; border-radius:12px; }"));
    panel->setFixedSize(785, 673);
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(24, 32, 24, 0);
    col->setSpacing(32);
    auto* titleLabel = makeLabel(title, QStringLiteral("#FFFFFF"), 16, 500);
    titleLabel->setAlignment(Qt::AlignCenter);
    col->addWidget(titleLabel);
    auto* frame = new QWidget;
    frame->setObjectName(QStringLiteral("ovDialogContent"));
    frame->setAttribute(Qt::WA_StyledBackground, true);
    frame->setStyleSheet(QStringLiteral("#ovDialogContent { border:1px solid #333333; }"));
    auto* frameLayout = new QVBoxLayout(frame);
    // Leaves one pixel free on each side so the content does not cover the frame's border. Of the
    // panel's 785 pixels, 737 remain inside the side margins of 24, and 735 for the content.
    frameLayout->setContentsMargins(1, 1, 1, 1);
    frameLayout->addWidget(content);
    col->addWidget(frame, 1);
    auto* buttons = new QWidget;
    buttons->setFixedHeight(88);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(13);
    row->addStretch(1);
    auto* overlay = new ModalOverlay(panel, QColor(0, 0, 0, 150), true);
    QPointer<ModalOverlay> guard(overlay);
    // Holds a guarded pointer, since a button's callback could still run after the overlay has
    // been destroyed.
    auto closeIt = [guard] {
        if (guard) guard->close();
    };
    auto* cancel = account::boxedLabel(QString::fromUtf8("取消"), QStringLiteral("border:1px solid #555555;"),
                                       QSize(96, 38));
    auto* cancelButton = new TapArea(cancel, closeIt);
    auto* ok = account::boxedLabel(QString::fromUtf8("我已知晓"), QStringLiteral("background:#0082F9;"),
                                   QSize(96, 38));
    auto* okButton = new TapArea(ok, closeIt);
    for (TapArea* button : {cancelButton, okButton}) {
        button->setKeyboardReachable(6);
        row->addWidget(button);
    }
    col->addWidget(buttons);
    // Loading is started but not awaited, so the dialog can open while the text is still on its
    // way.
    if (auto* viewer = qobject_cast<MarkdownViewer*>(content))
        spawn(viewer->loadMarkdown(), QStringLiteral("协议文本"));
    // When the overlay does not open, neither the key handling nor the shared slot is touched, and
    // current keeps reporting whatever it did before.
    if (!overlay->open()) co_return;
    PopupKeys::install(overlay);
    openDialog() = overlay;
    co_await overlay->untilClosed();
}

// Returns the panel of the dialog opened last, or null once it is closed, even if the overlay
// object still exists at that point.
QWidget* OvDialog::current() {
    return openDialog() && !openDialog()->isClosed() ? openDialog()->panel() : nullptr;
}

// ---- Guide rows

GuideCheck::GuideCheck(const QString& text, bool checked, std::function<void(bool)> onTap, QWidget* parent)
    : QWidget(parent), checked_(checked), onTap_(std::move(onTap)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    box_ = new QLabel;
    box_->setFixedSize(19, 19);
    row->addWidget(box_);
    row->addWidget(makeLabel(text, QStringLiteral("rgba(255,255,255,204)"), 13));
    setCursor(Qt::PointingHandCursor);
    // Called for its drawing: checked_ is already set, but the box has no picture until setChecked
    // runs.
    setChecked(checked);
}

void GuideCheck::setChecked(bool checked) {
    checked_ = checked;
    box_->setPixmap(account::checkBoxPixmap(checked_, 18));
}

void GuideCheck::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    toggle();
}

// Reports the wanted value and leaves the box as it is: an unticked box passes true and stays
// unticked until the owner calls setChecked. This differs from Agreement, which flips itself first
// and then reports.
void GuideCheck::toggle() {
    if (onTap_) onTap_(!checked_);
}

void GuideAction::goTo(const QString& route) {
    // Focus is dropped before the route changes, so no field of the page being left still holds it
    // during the switch. Without a router the tap has no further effect.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    if (Router* router = Router::instance()) router->replaceAll(route);
}

namespace {
// The stretch pushes the right-hand widgets to the far edge whether or not there is a left one;
// left may be null. The widgets become children of the row through its layout.
QWidget* guideRow(QWidget* left, QList<QWidget*> right) {
    auto* rowWidget = new QWidget;
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    if (left) row->addWidget(left);
    row->addStretch(1);
    for (QWidget* w : right)
        row->addWidget(w);
    return rowWidget;
}
} // namespace

QWidget* GuideAction::withRememberAndForgetPasswordRegister(bool autoLogin, bool remember,
                                                            std::function<void(bool)> onAutoLogin,
                                                            std::function<void(bool)> onRemember) {
    auto* left = new QWidget;
    auto* checks = new QHBoxLayout(left);
    checks->setContentsMargins(0, 0, 0, 0);
    checks->setSpacing(20);
    auto* rememberBox = new GuideCheck(QString::fromUtf8("记住密码"), remember, std::move(onRemember));
    rememberBox->setObjectName(QStringLiteral("rememberCheck"));
    checks->addWidget(rememberBox);
    auto* autoBox = new GuideCheck(QString::fromUtf8("自动登录"), autoLogin, std::move(onAutoLogin));
    autoBox->setObjectName(QStringLiteral("autoLoginCheck"));
    checks->addWidget(autoBox);
    return guideRow(left, {textLink(QString::fromUtf8("忘记密码"), [] { goTo(routes::forgetPassword); }),
                           separatorBar(),
                           textLink(QString::fromUtf8("用户注册"), [] { goTo(routes::registerPage); })});
}

QWidget* GuideAction::withRegisterLogin() {
    return guideRow(nullptr,
                    {textLink(QString::fromUtf8("用户注册"), [] { goTo(routes::registerPage); }),
                     separatorBar(), textLink(QString::fromUtf8("密码登录"), [] { goTo(routes::login); })});
}

QWidget* GuideAction::goToLogin() {
    return guideRow(nullptr, {makeLabel(QString::fromUtf8("已有账户，"), QStringLiteral("#8A8A8A"), 13),
                              textLink(QString::fromUtf8("去登录"), [] { goTo(routes::login); })});
}

} // namespace orvan
