#include "quillow_typing.h"

#include "core/base/build_settings.h"
#include "core/base/clock.h"
#include "core/base/event_bus.h"
#include "core/base/host_channels.h"
#include "core/base/log.h"
#include "core/base/spawn.h"
#include "core/base/window_manager.h"
#include "core/kit/app_style.h"
#include "core/kit/form_keys.h"
#include "core/kit/kit_toast.h"
#include "core/kit/shared_gl_context.h"
#include "core/session/prefs_manager.h"
#include "quillow_typing_rules.h"
#include "webview/web_view_api.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLibrary>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <dlfcn.h>
#include <unistd.h>

namespace orvan {
namespace {
const bool styled = AppStyle::addRules(QStringLiteral("quillowTyping"), QStringLiteral(R"(
#quillowTypingBox { border-radius:10px; background:qlineargradient(x1:0, y1:0, x2:0, y2:1,
  stop:0 #232325, stop:1 #161617); }
#quillowTypingEmpty { background:#2A2A2C; border-radius:8px; color:#8E8E93; font-size:16px; }
)"));

webview::CreateFunction& createFunction() {
    static webview::CreateFunction create = nullptr;
    return create;
}

// The engine's library lies beside libapp.so (this code's own file).
QString libraryPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&createFunction), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname))
            .absoluteDir()
            .filePath(QString::fromLatin1(webview::kLibraryName));
    return QString::fromLatin1(webview::kLibraryName);
}

void notOpened(const QVariant& opened) {
    if (!opened.toBool()) Log::warn(QString::fromUtf8("无法在浏览器中打开网页"));
}

QCoro::Task<void> openOutside(QUrl url) {
    const QString method = QStringLiteral("launch");
    const QVariantList args{url.toString()};
    const QVariant opened = co_await HostChannels::invoke(channel::urlLauncher, method, args);
    notOpened(opened);
}
} // namespace

QString QuillowTypingPage::loadEngine() {
    if (createFunction()) return {};
    // Chromium ends the whole program when it starts as root with its sandbox on.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return QString::fromUtf8("以管理员（root）身份运行时无法显示网页：请以普通用户运行，"
                                 "或设置环境变量 QTWEBENGINE_DISABLE_SANDBOX=1");
    // Mapped for the rest of the process: the engine cannot be unloaded once started.
    static QLibrary library;
    library.setFileName(libraryPath());
    if (!library.load()) {
        Log::error(QString::fromUtf8("网页组件加载失败: ") + library.errorString());
        return QString::fromUtf8("网页组件加载失败");
    }
    auto create = reinterpret_cast<webview::CreateFunction>(library.resolve(webview::kCreateSymbol));
    if (!create) return QString::fromUtf8("网页组件加载失败");
    createFunction() = create;
    return {};
}

QuillowTypingPage::QuillowTypingPage(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("quillowTypingBox"));
    box->setAttribute(Qt::WA_StyledBackground, true);
    outer->addWidget(box);
    stack_ = new QStackedLayout(box);
    stack_->setContentsMargins(10, 10, 10, 10);
    message_ = new QLabel(QString::fromUtf8("暂无网页内容"), box);
    message_->setObjectName(QStringLiteral("quillowTypingEmpty"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    stack_->addWidget(message_);
}

QuillowTypingPage::~QuillowTypingPage() {
    // The view goes first, while this page can still hear what it says as it ends.
    if (viewWidget_) {
        QWidget* widget = viewWidget_;
        view_ = nullptr;
        delete widget;
    }
    // Closing by any road gives the window back and shows the learning menu again.
    if (state_.isFullScreen()) AppEventBus::emitToggleFullScreen(eventBus(), false);
    AppEventBus::emitToggleAppSidebar(eventBus(), true);
}

QString QuillowTypingPage::message() const {
    return stack_->currentWidget() == message_ ? message_->text() : QString();
}

void QuillowTypingPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!initStarted_) {
        initStarted_ = true;
        spawn(init(), QStringLiteral("QuillowTypingPage::init"));
    }
    if (!focusProxy_) setFocus(Qt::OtherFocusReason);
}

QCoro::Task<void> QuillowTypingPage::init() {
    QPointer<QuillowTypingPage> self(this);
    const std::optional<QString> token = co_await PrefsManager::getUserToken();
    if (!self) co_return;
    const std::optional<QString> address = AppConfig::QuillowDaZiUrl(token);
    started_ = true;
    if (!address) {
        state_.setPageAddress(std::nullopt);
        showMessage(QString::fromUtf8("暂无网页内容"));
        co_return;
    }
    state_.setPageAddress(QUrl(*address, QUrl::StrictMode));
    const QString failure = loadEngine();
    if (!failure.isEmpty()) {
        showMessage(failure);
        co_return;
    }
    createView(*state_.pageAddress());
}

void QuillowTypingPage::showMessage(const QString& text) {
    message_->setText(text);
    stack_->setCurrentWidget(message_);
}

void QuillowTypingPage::createView(const QUrl& address) {
    const webview::Hooks h = hooks();
    // The engine draws through the shared GL context, which must be made before it starts.
    ensureSharedGlContext();
    view_ = createFunction()(webview::kApiVersion, nullptr, &h);
    if (!view_) {
        showMessage(QString::fromUtf8("网页组件加载失败"));
        return;
    }
    viewWidget_ = view_->widget();
    stack_->addWidget(viewWidget_);
    stack_->setCurrentWidget(viewWidget_);
    view_->load(address);
}

webview::Hooks QuillowTypingPage::hooks() {
    QPointer<QuillowTypingPage> self(this);
    webview::Hooks h;
    h.acceptNavigation = [self](const QUrl& url, bool mainFrame) {
        if (!self) return false;
        const auto decision = QuillowTypingRules::navigation(url, mainFrame, self->state_.origin());
        if (decision == QuillowTypingRules::Navigation::openOutside)
            spawn(openOutside(url), QStringLiteral("QuillowTypingPage::openOutside"));
        return decision == QuillowTypingRules::Navigation::load;
    };
    h.newWindow = [self](const QUrl& url) {
        if (!self || !self->view_) return;
        const auto decision = QuillowTypingRules::newWindow(url, self->state_.origin());
        if (decision == QuillowTypingRules::Navigation::load) self->view_->load(url);
        if (decision == QuillowTypingRules::Navigation::openOutside)
            spawn(openOutside(url), QStringLiteral("QuillowTypingPage::openOutside"));
    };
    h.bridgeCall = [self](const QUrl& mainFrameUrl, const QVariantList& args) -> QVariant {
        if (!self) return {};
        const QuillowTypingState::Answer answer =
            self->state_.hostHandler(mainFrameUrl, args, Clock::instance().nowMs());
        if (answer.toggleFullScreen)
            QMetaObject::invokeMethod(self.data(), &QuillowTypingPage::triggerFullScreen,
                                      Qt::QueuedConnection);
        return answer.value;
    };
    h.loadStarted = [self](const QUrl& url) {
        if (self) self->state_.loadStarted(url);
    };
    h.loadFinished = [self](const QUrl& url) {
        if (!self) return;
        self->state_.loadStopped(url);
        if (self->focusProxy_)
            self->focusProxy_->setFocus(Qt::OtherFocusReason);
        else if (self->viewWidget_)
            self->viewWidget_->setFocus(Qt::OtherFocusReason);
        spawn(WindowManager::focus(), QStringLiteral("QuillowTypingPage::focus"));
    };
    h.loadProgress = [self](int percent) {
        if (self) self->state_.progress(percent);
    };
    h.loadFailed = [self](const QUrl&, webview::LoadError kind, int code) {
        if (self) self->loadFailed(int(kind), code);
    };
    h.consoleMessage = [](const QString& message) {
        Log::info(QString::fromUtf8("控制台: ") + Log::redact(message));
    };
    h.fullScreenRequested = [self](bool on) {
        if (self && on != self->state_.isFullScreen()) self->triggerFullScreen();
    };
    h.dialog = [self](const QString& message) {
        if (self && self->isVisible()) KitToast::showText(message, 3000);
    };
    h.focusProxyChanged = [self](QWidget* proxy) {
        if (!self) return;
        if (self->focusProxy_) self->focusProxy_->removeEventFilter(self);
        self->focusProxy_ = proxy;
        // Tab belongs to the site's fields, as in a form; Esc is heard here first.
        proxy->setProperty(FormKeys::kFieldProperty, true);
        proxy->installEventFilter(self);
    };
    return h;
}

void QuillowTypingPage::loadFailed(int kind, int code) {
    const QString text = QuillowTypingRules::loadErrorText(QuillowTypingRules::LoadError(kind), code);
    if (text.isEmpty()) return;
    Log::warn(QString::fromUtf8("加载错误: %1 (代码: %2)").arg(text).arg(code));
    const QString shown = QString::fromUtf8("网页加载失败: ") + text;
    loadError_ = shown;
    if (!isVisible()) return;
    if (text.size() < 10)
        KitToast::showWarning(shown, 2000);
    else
        KitToast::showText(shown, 2000, 350, 5);
}

void QuillowTypingPage::triggerFullScreen() {
    try {
        const bool on = state_.toggleFullScreen();
        AppEventBus::emitToggleFullScreen(eventBus(), on);
        AppEventBus::emitToggleAppSidebar(eventBus(), !on);
        if (!on && view_) view_->exitElementFullScreen();
        sendDataToWebPage(QuillowTypingState::fullScreenChange(on, Clock::instance().nowMs()));
        // The next Esc reaches this page again.
        if (focusProxy_)
            focusProxy_->setFocus(Qt::OtherFocusReason);
        else
            setFocus(Qt::OtherFocusReason);
    } catch (const std::exception& e) {
        Log::error(QString::fromUtf8("全屏操作错误: ") + QString::fromUtf8(e.what()));
    }
}

void QuillowTypingPage::sendDataToWebPage(const QVariantMap& data) {
    if (!view_ || !state_.maySpeakWith(view_->url())) return;
    view_->runScript(QuillowTypingState::hostDataScript(data));
}

bool QuillowTypingPage::takeEscape(QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape || !state_.isFullScreen()) return false;
    if (!key->isAutoRepeat()) triggerFullScreen();
    return true;
}

void QuillowTypingPage::keyPressEvent(QKeyEvent* event) {
    if (takeEscape(event)) return;
    QWidget::keyPressEvent(event);
}

bool QuillowTypingPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == focusProxy_ && takeEscape(event)) return true;
    return QWidget::eventFilter(watched, event);
}

} // namespace orvan
