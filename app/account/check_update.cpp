#include "check_update.h"

#include "account_form_fields.h"
#include "account_layout_page.h"

#include "core/base/app_shutdown.h"
#include "core/base/build_settings.h"
#include "core/base/log.h"
#include "core/base/message_sink.h"
#include "core/base/spawn.h"
#include "core/kit/kit_icons.h"
#include "core/kit/modal_overlay.h"
#include "core/kit/overlay_host.h"
#include "core/kit/popup_keys.h"
#include "core/kit/tap_area.h"
#include "core/kit/view_extensions.h"
#include "core/session/prefs_manager.h"
#include "core/shell/app_controller.h"
#include "server/common_api.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace orvan {

namespace {
QPointer<ModalOverlay>& openUpdatePopup() {
    static QPointer<ModalOverlay> popup;
    return popup;
}
bool popupOpen() {
    return openUpdatePopup() && !openUpdatePopup()->isClosed();
}

// A button of the popup: a click or, once Tab reached it, Enter or Space runs onTap.
TapArea* filledButton(const QString& text, const QString& background, std::function<void()> onTap) {
    auto* label =
        account::boxedLabel(text, QStringLiteral("background:%1;").arg(background), QSize(10, 54), 16);
    label->setMinimumWidth(0);
    label->setMaximumWidth(QWIDGETSIZE_MAX);
    auto* button = new TapArea(label, std::move(onTap));
    button->setKeyboardReachable(6);
    return button;
}

// Fires once, on the module's first paint.
class FirstFrameWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            deleteLater();
            QTimer::singleShot(
                0, [] { spawn(CheckUpdate::show(false, false, true), QStringLiteral("静默版本检查")); });
        }
        return false;
    }
};
} // namespace

CheckUpdate::CheckUpdate(bool forceUpdate, std::function<void()> close, QWidget* parent)
    : QWidget(parent), forceUpdate_(forceUpdate), close_(std::move(close)) {
    setObjectName(QStringLiteral("checkUpdatePopup"));
    setFixedSize(616, 281);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(40, 32, 40, 32);
    outer->setSpacing(16);

    auto* body = new QWidget;
    stack_ = new QStackedLayout(body);
    checkingView_ = new QWidget;
    auto* checkingCol = new QVBoxLayout(checkingView_);
    checkingCol->addStretch(1);
    auto* spinner = new QProgressBar;
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(160, 4);
    spinner->setStyleSheet(QStringLiteral("QProgressBar { background:rgba(255,255,255,51); border:none; }"
                                          "QProgressBar::chunk { background:#FFFFFF; }"));
    checkingCol->addWidget(spinner, 0, Qt::AlignCenter);
    checkingCol->addSpacing(12);
    checkingCol->addWidget(makeLabel(QString::fromUtf8("正在检查更新..."), QStringLiteral("#FFFFFF"), 14), 0,
                           Qt::AlignCenter);
    checkingCol->addStretch(1);
    stack_->addWidget(checkingView_);

    resultView_ = new QWidget;
    auto* resultCol = new QVBoxLayout(resultView_);
    resultCol->setContentsMargins(0, 0, 0, 0);
    resultCol->setSpacing(8);
    headline_ = makeLabel(QString(), QStringLiteral("#FFFFFF"), 20, 700);
    headline_->setObjectName(QStringLiteral("updateHeadline"));
    headline_->setTextFormat(Qt::PlainText);
    resultCol->addWidget(headline_);
    changes_ = new QWidget;
    auto* changesCol = new QVBoxLayout(changes_);
    changesCol->setContentsMargins(0, 0, 0, 0);
    changesCol->setSpacing(4);
    changesCol->addWidget(
        makeLabel(QString::fromUtf8("更新内容："), QStringLiteral("rgba(255,255,255,204)"), 14));
    changeList_ = makeLabel(QString(), QStringLiteral("#9E9E9E"), 13);
    changeList_->setObjectName(QStringLiteral("updateLines"));
    changeList_->setTextFormat(Qt::PlainText); // server text is never read as markup
    changeList_->setWordWrap(true);
    changeList_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* scroll = new QScrollArea;
    scroll->setFocusPolicy(Qt::NoFocus); // the keyboard goes to the popup and, with Tab, its buttons
    scroll->setWidget(changeList_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background:transparent; }"));
    changesCol->addWidget(scroll, 1);
    resultCol->addWidget(changes_, 1);
    stack_->addWidget(resultView_);
    outer->addWidget(body, 1);

    buttons_ = new QWidget;
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    if (!forceUpdate_) {
        laterButton_ =
            filledButton(QString::fromUtf8("下次再说"), QStringLiteral("#2E2E2E"), [this] { later(); });
        row->addWidget(laterButton_, 1);
    }
    updateButton_ =
        filledButton(QString::fromUtf8("立即更新"), QStringLiteral("#0082F9"), [this] { updateNow(); });
    row->addWidget(updateButton_, 2);
    outer->addWidget(buttons_);

    if (!forceUpdate_) {
        auto* mark = new QLabel;
        mark->setPixmap(KitIcons::pixmap(KitIcon::close, 13, QColor(0xCC, 0xCC, 0xCC)));
        closeMark_ = WidgetExtension::addGestureDetector(mark, [this] { later(); });
        closeMark_->setParent(this);
        closeMark_->setFixedSize(13, 13);
        closeMark_->move(width() - 29 - 13, 29);
        closeMark_->raise();
    }
    rebuild();
    spawn(checkVersion(), QStringLiteral("更新弹窗"));
}

QStringList CheckUpdate::updateLines(const std::optional<QString>& upgradeText) {
    QStringList lines;
    if (!upgradeText) return lines;
    for (const QString& line : upgradeText->split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) lines << trimmed;
    }
    return lines;
}

QString CheckUpdate::headline() const {
    return headline_->text();
}

void CheckUpdate::rebuild() {
    stack_->setCurrentWidget(checking_ ? checkingView_ : resultView_);
    buttons_->setVisible(!checking_);
    if (newVersion_.isEmpty()) {
        headline_->setText(QString::fromUtf8("当前已是最新版本(") + currentVersion_ + QStringLiteral(")"));
        headline_->setAlignment(Qt::AlignCenter);
        changes_->setVisible(false);
    } else {
        headline_->setText(QString::fromUtf8("发现新版本(") + newVersion_ + QStringLiteral(")"));
        headline_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        QStringList numbered;
        for (int i = 0; i < lines_.size(); ++i)
            numbered << QStringLiteral("%1. %2").arg(i + 1).arg(lines_[i]);
        changeList_->setText(numbered.join(QLatin1Char('\n')));
        changes_->setVisible(true);
    }
}

QCoro::Task<void> CheckUpdate::checkVersion() {
    QPointer self(this);
    if (AppController* app = AppController::app()) {
        co_await app->getVersion();
        if (!self) co_return;
        if (AppController* again = AppController::app()) currentVersion_ = again->version();
    } else {
        currentVersion_ = AppConfig::appVersion();
    }
    checking_ = true;
    rebuild();
    std::optional<VersionCheckResult> result;
    try {
        result = co_await CommonApi::checkversion2();
    } catch (...) {
        result.reset(); // the popup keeps the current version's text
    }
    if (!self) co_return;
    if (result && result->updateNeeded) {
        newVersion_ = result->version.value_or(QString());
        lines_ = updateLines(result->upgradeContent);
    }
    checking_ = false;
    rebuild();
}

void CheckUpdate::handleUpgradeCancel() {
    if (newVersion_.isEmpty()) return;
    spawnWrite(PrefsManager::setUpgradeSkipVersion(newVersion_), QStringLiteral("跳过版本"));
}

void CheckUpdate::later() {
    if (forceUpdate_) return;
    handleUpgradeCancel();
    if (close_) close_(); // may delete this popup
}

void CheckUpdate::updateNow() {
    handleUpgradeCancel();
    AccountLayoutPage::openWebsite();
}

void CheckUpdate::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0x0B, 0x3A, 0x6B));
    g.setColorAt(0.45, QColor(0x1C, 0x1C, 0x1C));
    g.setColorAt(1, QColor(0x1C, 0x1C, 0x1C));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(rect()), 14, 14);
}

CheckUpdate* CheckUpdate::current() {
    return popupOpen() ? qobject_cast<CheckUpdate*>(openUpdatePopup()->panel()) : nullptr;
}

namespace {
// One popup at a time, but a forced update is never swallowed by a plain popup that is open:
// it replaces it.
bool keepsOpenPopup(bool forceUpdate) {
    if (!popupOpen()) return false;
    return !forceUpdate || CheckUpdate::current()->forceUpdate();
}
} // namespace

QCoro::Task<void> CheckUpdate::show(bool forceUpdate, bool ifNewVersionTip, bool isValidateSkipVersion) {
    if (keepsOpenPopup(forceUpdate)) co_return;
    const VersionCheckResult result = co_await CommonApi::checkversion2();
    if (result.updateNeeded) {
        if (isValidateSkipVersion) {
            const std::optional<QString> skipped = co_await PrefsManager::getUpgradeSkipVersion();
            if (skipped == result.version) {
                Log::info(QString::fromUtf8("已忽略该版本更新: ") + result.version.value_or(QString()));
                co_return;
            }
        }
        if (keepsOpenPopup(forceUpdate)) co_return;  // another caller opened it meanwhile
        if (popupOpen()) openUpdatePopup()->close(); // the plain popup gives way to the forced one
        auto* popup = new CheckUpdate(forceUpdate, {});
        auto* modal = new ModalOverlay(popup, QColor(0, 0, 0, 150), false);
        QPointer<ModalOverlay> modalGuard(modal);
        popup->close_ = [modalGuard] {
            if (modalGuard) modalGuard->close();
        };
        if (!modal->open()) co_return;
        openUpdatePopup() = modal;
        // Esc does what the close mark does; the forced popup has no way to close.
        QPointer<CheckUpdate> popupGuard(popup);
        if (!forceUpdate)
            OverlayHost::setEscapeAction(modal, [popupGuard] {
                if (popupGuard) popupGuard->later();
            });
        PopupKeys::install(modal);
        co_await modal->untilClosed();
        co_return;
    }
    if (ifNewVersionTip) MessageSink::instance().success(QString::fromUtf8("当前是最新版本"));
}

void CheckUpdate::runSilentCheckAfterFirstFrame(QWidget* module) {
    if (module) module->installEventFilter(new FirstFrameWatcher(module));
}

} // namespace orvan
