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
#include "core/kit/kit_icons.h"
#include "core/kit/kit_toast.h"
#include "core/kit/page_keys.h"
#include "core/kit/shared_gl_context.h"
#include "core/session/prefs_manager.h"
#include "quillow_typing_rules.h"
#include "webview/web_view_api.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLibrary>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <dlfcn.h>
#include <unistd.h>

#include <utility>

namespace orvan {
namespace {
const bool quillowTypingStyled = AppStyle::addRules(QStringLiteral("quillowTyping"), QStringLiteral(R"(
#quillowTypingBox { border-radius:10px; background:qlineargradient(x1:0, y1:0, x2:0, y2:1,
  stop:0 #232325, stop:1 #161617); }
#quillowTypingEmpty { background:#2A2A2C; border-radius:8px; color:#8E8E93; font-size:16px; }
#quillowTypingLoading, #quillowTypingFailure { background:#1C1C1E; border-radius:8px; }
#quillowTypingLoadingText, #quillowTypingFailureText { color:#C7C7CC; font-size:15px; }
#quillowTypingReload { color:#FFFFFF; background:#0082F9; border:none; border-radius:8px; font-size:14px;
  padding:8px 28px; }
#quillowTypingReload:hover { background:#2894FA; }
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

namespace {
// What loading the engine's library gave: its entry function, or why there is none.
struct EngineLoad {
    webview::CreateFunction create = nullptr;
    QString failure;   // for the page, in Chinese
    QString errorText; // the loader's own words, for the log
};

// Runs on a worker: mapping the engine's libraries and running their set-up takes a second or
// more, which the window must not wait for. Mapped for the rest of the process: the engine cannot
// be unloaded once started.
EngineLoad loadLibrary(const QString& path) {
    static QLibrary library;
    library.setFileName(path);
    if (!library.load()) return {nullptr, QString::fromUtf8("网页组件加载失败"), library.errorString()};
    auto create = reinterpret_cast<webview::CreateFunction>(library.resolve(webview::kCreateSymbol));
    if (!create) return {nullptr, QString::fromUtf8("网页组件加载失败"), library.errorString()};
    return {create, {}, {}};
}

QFuture<EngineLoad>& engineLoad() {
    static QFuture<EngineLoad> future;
    return future;
}

// Chromium ends the whole program when it starts as root with its sandbox on.
QString rootRefusal() {
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return QString::fromUtf8("以管理员（root）身份运行时无法显示网页：请以普通用户运行，"
                                 "或设置环境变量 QTWEBENGINE_DISABLE_SANDBOX=1");
    return {};
}

// A panel of the box with its parts one above the other, each after its gap, centred across;
// down the panel they stand at the middle, or lower with more room above than below.
QWidget* centredPanel(QWidget* parent, const QString& name, const QList<std::pair<QWidget*, int>>& parts,
                      int roomAbove = 1, int roomBelow = 1) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    panel->setAttribute(Qt::WA_StyledBackground, true);
    auto* column = new QVBoxLayout(panel);
    column->addStretch(roomAbove);
    for (const auto& [part, gap] : parts) {
        column->addSpacing(gap);
        column->addWidget(part, 0, Qt::AlignHCenter);
    }
    column->addStretch(roomBelow);
    return panel;
}

QLabel* centredText(const QString& name) {
    auto* label = new QLabel;
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}
} // namespace

void QuillowTypingPage::preloadEngine() {
    static bool started = false;
    if (started || createFunction() || !rootRefusal().isEmpty()) return;
    started = true;
    engineLoad() = QtConcurrent::run(&loadLibrary, libraryPath());
}

bool QuillowTypingPage::engineLoaded() {
    return createFunction() != nullptr;
}

QCoro::Task<QString> QuillowTypingPage::loadEngine() {
    if (createFunction()) co_return QString();
    if (const QString refused = rootRefusal(); !refused.isEmpty()) co_return refused;
    preloadEngine();
    const EngineLoad result = co_await engineLoad();
    if (result.create) {
        createFunction() = result.create;
        co_return QString();
    }
    Log::error(QString::fromUtf8("网页组件加载失败: ") + result.errorText);
    co_return result.failure;
}

QuillowTypingPage::QuillowTypingPage(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    auto* box = new QWidget(this);
    box_ = box;
    box->setObjectName(QStringLiteral("quillowTypingBox"));
    box->setAttribute(Qt::WA_StyledBackground, true);
    box->installEventFilter(this);
    outer->addWidget(box);
    stack_ = new QStackedLayout(box);
    stack_->setContentsMargins(10, 10, 10, 10);
    message_ = new QLabel(QString::fromUtf8("暂无网页内容"), box);
    message_->setObjectName(QStringLiteral("quillowTypingEmpty"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    stack_->addWidget(message_);

    // The failure in the view's place, until "重新加载" loads the address again.
    failureText_ = centredText(QStringLiteral("quillowTypingFailureText"));
    auto* reloadButton = reloadButton_ = new QPushButton(QString::fromUtf8("重新加载"));
    reloadButton->setObjectName(QStringLiteral("quillowTypingReload"));
    reloadButton->setCursor(Qt::PointingHandCursor);
    reloadButton->setFocusPolicy(Qt::NoFocus);
    connect(reloadButton, &QPushButton::clicked, this, &QuillowTypingPage::reload);
    PageKeys::addButton(reloadButton, {}, 8);
    // Below the middle: the failure's toast, in the window's middle, covers none of it.
    failure_ = centredPanel(box, QStringLiteral("quillowTypingFailure"),
                            {{failureText_, 0}, {reloadButton, 18}}, 3, 2);
    stack_->addWidget(failure_);

    // The loading sign over the box from the first frame until the site has loaded: the view
    // under it renders meanwhile.
    QLabel* loadingText = centredText(QStringLiteral("quillowTypingLoadingText"));
    loadingText->setText(QString::fromUtf8("正在加载 Quillow打字…"));
    loading_ = centredPanel(box, QStringLiteral("quillowTypingLoading"),
                            {{new ArcSpinner(40, 3, QColor(0x00, 0x82, 0xF9), 3), 0}, {loadingText, 14}});
    loading_->installEventFilter(this);
    setLoading(true);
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
    // The window goes on while the library loads; the page shows its loading sign.
    const QString failure = co_await loadEngine();
    if (!self) co_return;
    if (!failure.isEmpty()) {
        showMessage(failure);
        co_return;
    }
    // The engine's first start takes the window for a moment: the loading sign is on the screen
    // before it (the click is seen at once), and the start comes on a turn of its own.
    if (!loadingPainted_)
        co_await qCoro(this, &QuillowTypingPage::loadingPainted, std::chrono::milliseconds(500));
    if (!self) co_return;
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self) co_return;
    createView(*state_.pageAddress());
}

void QuillowTypingPage::showMessage(const QString& text) {
    message_->setText(text);
    stack_->setCurrentWidget(message_);
    setLoading(false);
}

bool QuillowTypingPage::loadingShown() const {
    // Shown, and over the whole of the box's inside.
    return loading_->isVisibleTo(this) && loading_->geometry() == box_->rect().adjusted(10, 10, -10, -10);
}

void QuillowTypingPage::setLoading(bool shown) {
    if (shown) {
        loading_->setGeometry(box_->rect().adjusted(10, 10, -10, -10));
        loading_->raise();
    }
    loading_->setVisible(shown);
}

void QuillowTypingPage::showFailure(const QString& text) {
    failureText_->setText(text);
    stack_->setCurrentWidget(failure_);
    setLoading(false);
    if (std::exchange(reloadHadKeys_, false)) PageKeys::arrive(reloadButton_);
}

void QuillowTypingPage::reload() {
    if (!view_) return;
    reloadHadKeys_ = reloadButton_->hasFocus();
    loadError_.clear();
    const QUrl address = failedUrl_.isValid() ? failedUrl_ : state_.pageAddress().value_or(QUrl());
    stack_->setCurrentWidget(viewWidget_);
    setLoading(true);
    view_->load(address);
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
    // A stop of the window's keyboard walk: Tab goes into the site and, past its last control,
    // on to the window's next one (focusLeaves).
    PageKeys::addEmbedded(viewWidget_);
    stack_->addWidget(viewWidget_);
    stack_->setCurrentWidget(viewWidget_);
    setLoading(true);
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
        self->failedUrl_ = QUrl();
        if (self->stack_->currentWidget() == self->viewWidget_) self->setLoading(false);
        if (self->focusProxy_)
            self->focusProxy_->setFocus(Qt::OtherFocusReason);
        else if (self->viewWidget_)
            self->viewWidget_->setFocus(Qt::OtherFocusReason);
        spawn(WindowManager::focus(), QStringLiteral("QuillowTypingPage::focus"));
    };
    h.loadProgress = [self](int percent) {
        if (self) self->state_.progress(percent);
    };
    h.loadFailed = [self](const QUrl& url, webview::LoadError kind, int code) {
        if (!self) return;
        self->failedUrl_ = url;
        self->loadFailed(int(kind), code);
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
    h.focusLeaves = [self](bool forward) {
        if (self && self->viewWidget_) PageKeys::leave(self->viewWidget_, forward);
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
    // The engine shows no page of its own for a failure: the failure stays in the view's place
    // with "重新加载", after the toast has gone.
    showFailure(shown);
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
    if (watched == loading_ && event->type() == QEvent::Paint && !loadingPainted_) {
        loadingPainted_ = true;
        Q_EMIT loadingPainted();
    }
    if (watched == focusProxy_ && takeEscape(event)) return true;
    // The sign follows the box's size, from the page's first layout on (before it is on screen).
    if (watched == box_ && event->type() == QEvent::Resize && !loading_->isHidden()) setLoading(true);
    return QWidget::eventFilter(watched, event);
}

} // namespace orvan
