#include "embedded_web_view.h"

#include <QEvent>
#include <QFile>
#include <QLoggingCategory>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace orvan::webview {
namespace {

QLoggingCategory::CategoryFilter previousFilter = nullptr;

// The engine's own information lines (its start-up, its paths) stay out of the console; its
// warnings still pass.
void engineCategoryFilter(QLoggingCategory* category) {
    if (previousFilter) previousFilter(category);
    if (qstrcmp(category->categoryName(), "qt.webenginecontext") == 0) {
        category->setEnabled(QtInfoMsg, false);
        category->setEnabled(QtDebugMsg, false);
    }
}

void addFlag(QByteArray& flags, const QByteArray& name, const QByteArray& value) {
    if (flags.contains(name)) return;
    if (!flags.isEmpty()) flags += ' ';
    flags += name + '=' + value;
}

// Before the first profile starts the engine: its log lines below fatal stay out of the console,
// and its own texts (form hints and the like) are Chinese whatever the system's language.
void prepareEngine() {
    static bool done = false;
    if (done) return;
    done = true;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    addFlag(flags, "--log-level", "3");
    addFlag(flags, "--lang", "zh-CN");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    previousFilter = QLoggingCategory::installFilter(engineCategoryFilter);
}

// window.hostHandler in the page's own scripts, main frame only. It cannot reach the channel,
// which lives in a separate script world: a call travels as a text in a window event to that
// world and the answer comes back the same way. A frame of another origin can neither see this
// function nor send the events to this window.
const char* kPageSide = R"JS(
(function () {
  'use strict';
  if (typeof window.hostHandler === 'function') return;
  var waiting = new Map();
  var next = 0;
  window.addEventListener('orvan-host-answer', function (event) {
    var message;
    try { message = JSON.parse(event.detail); } catch (e) { return; }
    var resolve = waiting.get(message && message.id);
    if (!resolve) return;
    waiting.delete(message.id);
    resolve(message.answer);
  });
  Object.defineProperty(window, 'hostHandler', {
    value: function () {
      var args = Array.prototype.slice.call(arguments);
      var id = ++next;
      return new Promise(function (resolve) {
        waiting.set(id, resolve);
        window.dispatchEvent(new CustomEvent('orvan-host-call',
          { detail: JSON.stringify({ id: id, args: args }) }));
      });
    },
    writable: false,
    configurable: false
  });
})();
)JS";

// The channel's side, in the application's script world of the main frame: calls made before
// the channel is ready wait in a queue.
const char* kChannelSide = R"JS(
(function () {
  'use strict';
  var bridge = null;
  var queue = [];
  function send(message) {
    bridge.call(message.args, function (answer) {
      window.dispatchEvent(new CustomEvent('orvan-host-answer', {
        detail: JSON.stringify({ id: message.id, answer: answer === undefined ? null : answer })
      }));
    });
  }
  window.addEventListener('orvan-host-call', function (event) {
    var message;
    try { message = JSON.parse(event.detail); } catch (e) { return; }
    if (!message || typeof message.id !== 'number' || !Array.isArray(message.args)) return;
    if (bridge) send(message); else queue.push(message);
  });
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.orvanHost;
    var waiting = queue;
    queue = [];
    waiting.forEach(send);
  });
})();
)JS";

QString channelLibrary() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

QWebEngineScript script(const QString& name, const QString& source, quint32 world) {
    QWebEngineScript s;
    s.setName(name);
    s.setSourceCode(source);
    s.setInjectionPoint(QWebEngineScript::DocumentCreation);
    s.setWorldId(world);
    s.setRunsOnSubFrames(false);
    return s;
}

LoadError errorKind(const QWebEngineLoadingInfo& info) {
    switch (info.errorDomain()) {
    case QWebEngineLoadingInfo::CertificateErrorDomain:
        return LoadError::certificate;
    case QWebEngineLoadingInfo::ConnectionErrorDomain:
        return LoadError::connection;
    case QWebEngineLoadingInfo::DnsErrorDomain:
        return LoadError::dns;
    case QWebEngineLoadingInfo::HttpErrorDomain:
    case QWebEngineLoadingInfo::HttpStatusCodeDomain:
        return LoadError::http;
    case QWebEngineLoadingInfo::InternalErrorDomain:
        // net::ERR_ABORTED: a navigation this view refused, or one the page stopped itself.
        return info.errorCode() == -3 ? LoadError::aborted : LoadError::other;
    default:
        return LoadError::other;
    }
}
} // namespace

HostBridge::HostBridge(std::function<QVariant(const QVariantList&)> call, QObject* parent)
    : QObject(parent), call_(std::move(call)) {}

QVariant HostBridge::call(const QVariantList& args) {
    return call_ ? call_(args) : QVariant();
}

EnginePage::EnginePage(QWebEngineProfile* profile, const Hooks& hooks, QObject* parent)
    : QWebEnginePage(profile, parent), hooks_(hooks) {}

bool EnginePage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    return hooks_.acceptNavigation ? hooks_.acceptNavigation(url, isMainFrame) : false;
}

QWebEnginePage* EnginePage::createWindow(WebWindowType) {
    return nullptr; // new windows were handed to the hooks by newWindowRequested
}

QStringList EnginePage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) {
    return {}; // the engine's file dialog would be a window of its own
}

void EnginePage::javaScriptAlert(const QUrl&, const QString& msg) {
    if (hooks_.dialog) hooks_.dialog(msg);
}

bool EnginePage::javaScriptConfirm(const QUrl&, const QString& msg) {
    if (hooks_.dialog) hooks_.dialog(msg);
    return false;
}

bool EnginePage::javaScriptPrompt(const QUrl&, const QString& msg, const QString&, QString*) {
    if (hooks_.dialog) hooks_.dialog(msg);
    return false;
}

void EnginePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                          const QString&) {
    if (hooks_.consoleMessage) hooks_.consoleMessage(message);
}

EngineView::EngineView(const Hooks& hooks, QWidget* parent) : QWebEngineView(parent), hooks_(hooks) {}

bool EngineView::focusNextPrevChild(bool next) {
    // The engine hands the keyboard on here when the page's own Tab walk runs out.
    if (!hooks_.focusLeaves) return QWebEngineView::focusNextPrevChild(next);
    hooks_.focusLeaves(next);
    return true;
}

EmbeddedWebView::EmbeddedWebView(const Hooks& hooks, QWidget* parent) : QWidget(parent), hooks_(hooks) {
    prepareEngine();
    // A profile of its own, off the record: nothing of the site stays on disk, and it is
    // deleted only after its page (see the destructor).
    profile_ = new QWebEngineProfile;
    profile_->setHttpAcceptLanguage(QStringLiteral("zh-CN,zh;q=0.9,en;q=0.5"));
    connect(profile_, &QWebEngineProfile::downloadRequested, this,
            [](QWebEngineDownloadRequest* download) { download->cancel(); });
    page_ = new EnginePage(profile_, hooks_, nullptr);
    page_->setBackgroundColor(QColor(0x12, 0x12, 0x12));
    QWebEngineSettings* settings = page_->settings();
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false); // its pages are English
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);

    bridge_ = new HostBridge(
        [this](const QVariantList& args) {
            return hooks_.bridgeCall ? hooks_.bridgeCall(page_->url(), args) : QVariant();
        },
        nullptr);
    channel_ = new QWebChannel(nullptr);
    channel_->registerObject(QStringLiteral("orvanHost"), bridge_);
    page_->setWebChannel(channel_, QWebEngineScript::ApplicationWorld);
    page_->scripts().insert(
        script(QStringLiteral("orvan-host-page"), QString::fromUtf8(kPageSide), QWebEngineScript::MainWorld));
    page_->scripts().insert(script(QStringLiteral("orvan-host-channel"),
                                   channelLibrary() + QString::fromUtf8(kChannelSide),
                                   QWebEngineScript::ApplicationWorld));

    connect(page_, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError& error) {
        QWebEngineCertificateError refused = error;
        refused.rejectCertificate();
    });
    connect(page_, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                page_->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    connect(page_, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(page_, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(page_, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        if (hooks_.newWindow) hooks_.newWindow(request.requestedUrl());
    });
    connect(page_, &QWebEnginePage::fullScreenRequested, this, [this](QWebEngineFullScreenRequest request) {
        request.accept();
        elementFullScreen_ = request.toggleOn();
        if (hooks_.fullScreenRequested) hooks_.fullScreenRequested(request.toggleOn());
    });
    connect(page_, &QWebEnginePage::loadProgress, this, [this](int percent) {
        if (hooks_.loadProgress) hooks_.loadProgress(percent);
    });
    connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            if (hooks_.loadStarted) hooks_.loadStarted(info.url());
            break;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            if (hooks_.loadFinished) hooks_.loadFinished(info.url());
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            if (hooks_.loadFailed) hooks_.loadFailed(info.url(), errorKind(info), info.errorCode());
            break;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            break;
        }
    });

    view_ = new EngineView(hooks_, this);
    view_->setPage(page_);
    view_->setContextMenuPolicy(Qt::NoContextMenu); // the engine's menu is English and offers page source
    view_->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    setFocusProxy(view_);
}

EmbeddedWebView::~EmbeddedWebView() {
    // The page goes before its profile: the engine ends a profile only once no page uses it.
    view_->removeEventFilter(this);
    delete view_;
    view_ = nullptr;
    delete page_;
    page_ = nullptr;
    delete channel_;
    delete bridge_;
    delete profile_;
}

void EmbeddedWebView::load(const QUrl& url) {
    page_->load(url);
}

QUrl EmbeddedWebView::url() const {
    return page_->url();
}

void EmbeddedWebView::runScript(const QString& source, std::function<void(const QVariant&)> done) {
    if (done)
        page_->runJavaScript(source, QWebEngineScript::MainWorld, std::move(done));
    else
        page_->runJavaScript(source, QWebEngineScript::MainWorld);
}

void EmbeddedWebView::exitElementFullScreen() {
    if (!elementFullScreen_) return;
    elementFullScreen_ = false;
    page_->triggerAction(QWebEnginePage::ExitFullScreen);
}

bool EmbeddedWebView::eventFilter(QObject* watched, QEvent* event) {
    // The engine makes the widget that takes the keys when the page first renders, and anew
    // after its renderer ends; the hooks hear of each one.
    if (watched == view_ && (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished))
        QMetaObject::invokeMethod(this, &EmbeddedWebView::checkFocusProxy, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void EmbeddedWebView::checkFocusProxy() {
    if (!view_) return;
    QWidget* proxy = view_->focusProxy();
    if (!proxy || proxy == proxy_) return;
    proxy_ = proxy;
    if (hooks_.focusProxyChanged) hooks_.focusProxyChanged(proxy);
}

} // namespace orvan::webview

extern "C" Q_DECL_EXPORT orvan::webview::WebView* orvan_webview_create(int apiVersion, QWidget* parent,
                                                                       const orvan::webview::Hooks* hooks) {
    if (apiVersion != orvan::webview::kApiVersion || !hooks) return nullptr;
    return new orvan::webview::EmbeddedWebView(*hooks, parent);
}
