// The typing page with the real web engine, offscreen, against the stand-in typing site: the
// site gets its data through the bridge; pages and frames of another origin get nothing; an
// off-origin navigation goes to the system browser; a site with a certificate the system does
// not trust is refused before it sees the token; Esc through the view leaves full screen.
#include "../shell/shell_fixture.h"
#include "stand_in_server.h"
#include "stand_in_typing.h"
#include "test_media.h"
#include "test_platform.h"

#include "catalogue/quillow_typing.h"
#include "core/base/event_bus.h"
#include "core/kit/form_keys.h"
#include "core/kit/overlay_host.h"
#include "core/kit/page_keys.h"
#include "popup_keys_walk.h"
#include "webview/web_view_api.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace orvan;
using namespace orvan::test;

namespace {
const QString kToken = QStringLiteral("tok+en/1");

// One page in a window over the stand-in site (or any base address), with the system browser
// replaced by a list of what it was asked to open.
struct TypingHarness {
    TestPlatform platform;
    StandInServer site;
    QStringList launched;
    std::unique_ptr<OverlayWindow> window;
    QPointer<QuillowTypingPage> page;
    std::vector<bool> fullScreenEvents;
    std::vector<bool> sidebarEvents;
    EventSubscription fullScreenListener;
    EventSubscription sidebarListener;

    explicit TypingHarness(const QString& base = {}) {
        installTypingRoutes(site);
        platform.secure[QStringLiteral("Halvorn.OrvanEnglish.V2.UserToken")] = kToken;
        platform.registry().registerChannel(
            QStringLiteral("url_launcher"),
            [this](const QString& method, const QVariantList& args) -> QCoro::Task<QVariant> {
                if (method == QLatin1String("launch")) launched << args.value(0).toString();
                co_return true;
            });
        fullScreenListener =
            eventBus().listen(events::fullScreen, [this](const bool& on) { fullScreenEvents.push_back(on); });
        sidebarListener =
            eventBus().listen(events::appSidebar, [this](const bool& on) { sidebarEvents.push_back(on); });
        const QString siteBase =
            base.isEmpty() ? QString::fromStdString(site.baseUrl()) + QLatin1String(kTypingSitePath) : base;
        qputenv("ORVAN_TYPING_SITE_URL", siteBase.toUtf8());
        window = std::make_unique<OverlayWindow>();
        page = new QuillowTypingPage(&window->window);
        page->setGeometry(window->window.rect());
        page->show();
    }
    ~TypingHarness() {
        delete page;
        window.reset();
        qunsetenv("ORVAN_TYPING_SITE_URL");
    }

    QString pageAddress() const {
        return QString::fromStdString(site.baseUrl()) + QStringLiteral("/typing/spell?token=") +
               QString::fromLatin1(QUrl::toPercentEncoding(kToken)) +
               QStringLiteral("&isDarkMode=true&isShowHeader=true");
    }
    bool loaded() const {
        return page && page->webView() && page->state().loadingProgress() == 1.0 &&
               page->state().currentUrl() == pageAddress();
    }
    // A script's value in the site's page.
    QVariant eval(const QString& script) {
        QVariant result;
        bool done = false;
        page->webView()->runScript(script, [&](const QVariant& v) {
            result = v;
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done; }, 30000))
            qWarning("script gave no answer: %s", qPrintable(script));
        return result;
    }
    // What the site has logged of its exchanges, as JSON text.
    QString siteLog() { return eval(QStringLiteral("JSON.stringify(window.typingLog)")).toString(); }
    QVariantList siteEntries(const QString& kind) {
        QVariantList out;
        for (const QVariant& e : QJsonDocument::fromJson(siteLog().toUtf8()).toVariant().toList())
            if (e.toMap().value(QStringLiteral("kind")).toString() == kind)
                out << e.toMap().value(QStringLiteral("data"));
        return out;
    }
};

bool anyRequestCarries(const StandInServer& server, const QString& token) {
    const std::string encoded = QUrl::toPercentEncoding(token).toStdString();
    for (const RecordedRequest& r : server.requests())
        if (r.target.find(encoded) != std::string::npos ||
            r.target.find(token.toStdString()) != std::string::npos ||
            r.body.find(token.toStdString()) != std::string::npos)
            return true;
    return false;
}
} // namespace

class TestTypingWebView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The first page of the process (the engine not loaded yet): the loading sign shows from its
    // first frame, and the window goes on turning while the engine's library loads, on a worker:
    // there are turns of the event loop after the site's address is known and before the library
    // is ready. The sign stays until the site has loaded. (First of these tests: later pages find
    // the engine loaded.)
    void loadingSignWhileTheEngineLoads() {
        TypingHarness h;
        QVERIFY(h.page->loadingShown());
        bool sawLoadingTurn = false;
        // The longest the window went without a turn of its event loop, said for the record.
        QElapsedTimer sinceTurn;
        sinceTurn.start();
        qint64 longestStall = 0;
        QTimer turns;
        turns.setInterval(0);
        connect(&turns, &QTimer::timeout, this, [&] {
            longestStall = std::max(longestStall, sinceTurn.restart());
            if (h.page && h.page->state().pageAddress() && !QuillowTypingPage::engineLoaded())
                sawLoadingTurn = true;
        });
        turns.start();
        QTRY_VERIFY_WITH_TIMEOUT(h.page->webView(), 60000);
        QVERIFY(sawLoadingTurn);
        QVERIFY(h.page->loadingShown());
        QTRY_VERIFY_WITH_TIMEOUT(h.loaded(), 60000);
        turns.stop();
        qInfo("longest stall of the event loop while the page opened: %lld ms", longestStall);
        QTRY_VERIFY(!h.page->loadingShown());
        QVERIFY(!h.page->failureView()->isVisible());
    }

    // Tab walks the site's own controls and, past the last one, leaves the view for the
    // window's next stop; Tab from there comes back into the site at its first control, and
    // Shift+Tab before it leaves the view the other way.
    void tabLeavesTheSiteAndComesBack() {
        TypingHarness h;
        KeyHandlerInstalled handler;
        auto* after = new QPushButton(QStringLiteral("after"), &h.window->window);
        after->setObjectName(QStringLiteral("after"));
        after->setGeometry(0, 0, 60, 30);
        after->show();
        PageKeys::addButton(after);
        PageKeys::install(&h.window->window, [&h, after]() -> QList<QWidget*> {
            return {h.page.data(), after};
        });
        QApplication::setActiveWindow(&h.window->window);
        QVERIFY(QTest::qWaitForWindowActive(&h.window->window));
        QTRY_VERIFY_WITH_TIMEOUT(h.loaded(), 60000);
        const auto active = [&h] {
            return h.eval(QStringLiteral("document.activeElement ? document.activeElement.id : ''"))
                .toString();
        };
        const auto keyWidget = [&h] {
            QWidget* w = h.page->webView()->widget();
            while (w->focusProxy())
                w = w->focusProxy();
            return w;
        };
        QTRY_VERIFY_WITH_TIMEOUT(keyWidget()->hasFocus(), 30000);
        h.eval(QStringLiteral("document.getElementById('answer').focus(), 0"));
        QTRY_COMPARE_WITH_TIMEOUT(active(), QStringLiteral("answer"), 30000);
        QTest::keyClick(keyWidget(), Qt::Key_Tab);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(after), 30000);
        QVERIFY(showsFocusFrame(after));
        QTest::keyClick(after, Qt::Key_Tab);
        QTRY_VERIFY_WITH_TIMEOUT(keyWidget()->hasFocus(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(active(), QStringLiteral("full"), 30000);
        QTest::keyClick(keyWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(after), 30000);
    }

    // A site that cannot be reached: the failure stays in the view's place with "重新加载" after
    // the toast has gone, and the button loads the address again (with the loading sign until
    // that load ends). Reached by Tab and pressed with Enter, it has the keyboard again, framed,
    // when that load fails too.
    void aFailedLoadStaysWithAReload() {
        TypingHarness h(QStringLiteral("http://127.0.0.1:%1").arg(StandInServer::unusedPort()) +
                        QLatin1String(kTypingSitePath));
        KeyHandlerInstalled handler;
        PageKeys::install(&h.window->window, [&h]() -> QList<QWidget*> { return {h.page.data()}; });
        QApplication::setActiveWindow(&h.window->window);
        QVERIFY(QTest::qWaitForWindowActive(&h.window->window));
        QTRY_VERIFY_WITH_TIMEOUT(!h.page->loadError().isEmpty(), 60000);
        QCOMPARE(h.page->loadError(), QString::fromUtf8("网页加载失败: 无法连接到网站"));
        QTRY_VERIFY(h.page->failureView()->isVisible());
        QVERIFY(!h.page->loadingShown());
        auto toastShown = [] {
            for (QWidget* w : OverlayHost::overlays())
                for (QLabel* label : w->findChildren<QLabel*>())
                    if (label->text().startsWith(QString::fromUtf8("网页加载失败"))) return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!toastShown(), 10000);
        QVERIFY(h.page->failureView()->isVisible());
        auto* reload = h.page->failureView()->findChild<QPushButton*>(QStringLiteral("quillowTypingReload"));
        QVERIFY(reload && reload->isVisible());
        QCOMPARE(reload->text(), QString::fromUtf8("重新加载"));
        reload->click();
        QVERIFY(h.page->loadingShown());
        QVERIFY(!h.page->failureView()->isVisible());
        QVERIFY(h.page->loadError().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!h.page->loadError().isEmpty(), 60000);
        QTRY_VERIFY(h.page->failureView()->isVisible());
        QVERIFY(!reload->hasFocus()); // clicked: the pointer's press gives no keyboard
        // By keyboard.
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from ? from : &h.window->window, Qt::Key_Tab);
        QTRY_VERIFY(reload->hasFocus());
        QVERIFY(showsFocusFrame(reload));
        QTest::keyClick(reload, Qt::Key_Return);
        QTRY_VERIFY(h.page->loadingShown() || !h.page->loadError().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!h.page->loadError().isEmpty(), 60000);
        QTRY_VERIFY(h.page->failureView()->isVisible());
        QTRY_VERIFY(reload->hasFocus());
        QVERIFY(showsFocusFrame(reload));
    }

    // The site's own call at once (before the channel was ready) and the host's data after the
    // load; "fullScreen" twice returns the window, and the site hears both changes, through
    // receiveHostData and the "hostData" event.
    void siteGetsItsData() {
        TypingHarness h;
        QTRY_VERIFY_WITH_TIMEOUT(h.loaded(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!h.siteEntries(QStringLiteral("getData")).isEmpty(), 30000);
        const QVariantMap early = h.siteEntries(QStringLiteral("getData")).first().toMap();
        QCOMPARE(early.value(QStringLiteral("currentUrl")).toString(), h.pageAddress());
        QCOMPARE(early.value(QStringLiteral("isFullScreen")).toBool(), false);

        // Asked again once the load is over: the promise's value goes into the site's log.
        h.eval(QStringLiteral(
            "window.hostHandler('getData').then(d => window.typingLog.push({kind: 'late', data: d})), 0"));
        QTRY_VERIFY_WITH_TIMEOUT(!h.siteEntries(QStringLiteral("late")).isEmpty(), 30000);
        const QVariantMap late = h.siteEntries(QStringLiteral("late")).first().toMap();
        QCOMPARE(late.value(QStringLiteral("isFullScreen")).toBool(), false);
        QCOMPARE(late.value(QStringLiteral("currentUrl")).toString(), h.pageAddress());
        QCOMPARE(late.value(QStringLiteral("loadingProgress")).toDouble(), 1.0);
        QVERIFY(late.value(QStringLiteral("timestamp")).toLongLong() > 0);

        h.eval(QStringLiteral("document.getElementById('full').click(), 0"));
        QTRY_VERIFY_WITH_TIMEOUT(h.page->state().isFullScreen(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(h.fullScreenEvents, std::vector<bool>{true}, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(h.sidebarEvents, std::vector<bool>{false}, 30000);
        h.eval(QStringLiteral("window.hostHandler('fullScreen'), 0"));
        QTRY_VERIFY_WITH_TIMEOUT(!h.page->state().isFullScreen(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(h.fullScreenEvents, (std::vector<bool>{true, false}), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(h.siteEntries(QStringLiteral("hostData")).size(), qsizetype(2), 30000);
        const QVariantList received = h.siteEntries(QStringLiteral("receiveHostData"));
        QCOMPARE(received.size(), qsizetype(2));
        QCOMPARE(received[0].toMap().value(QStringLiteral("type")).toString(),
                 QStringLiteral("fullScreenChange"));
        QCOMPARE(received[0].toMap().value(QStringLiteral("isFullScreen")).toBool(), true);
        QCOMPARE(received[1].toMap().value(QStringLiteral("isFullScreen")).toBool(), false);
        const QVariantList acks = h.siteEntries(QStringLiteral("fullScreen"));
        QCOMPARE(acks.size(), qsizetype(1));
        QCOMPARE(acks[0].toString(), QString::fromUtf8("宿主应用已收到数据: fullScreen"));

        // A site without receiveHostData still gets the window event.
        h.eval(QStringLiteral("delete window.receiveHostData, window.hostHandler('fullScreen'), 0"));
        QTRY_COMPARE_WITH_TIMEOUT(h.siteEntries(QStringLiteral("hostData")).size(), qsizetype(3), 30000);
        QCOMPARE(h.siteEntries(QStringLiteral("hostData"))
                     .last()
                     .toMap()
                     .value(QStringLiteral("isFullScreen"))
                     .toBool(),
                 true);
        QCOMPARE(h.siteEntries(QStringLiteral("receiveHostData")).size(), qsizetype(2));
    }

    // A frame of another origin inside the site sees neither the function nor the channel and
    // cannot reach the site's window; the other origin never receives the token.
    void otherOriginFrameGetsNothing() {
        TypingHarness h;
        StandInServer other;
        // The frame's call carries an id of its own, far from those of the site's own calls (1,
        // 2, ...): the site's start-up answer, which may arrive at any time, is not taken for an
        // answer to the frame.
        const int frameCall = 7919;
        ScriptedResponse probe;
        probe.contentType = "text/html; charset=utf-8";
        probe.body = R"(<!doctype html><script>
          var got = [];
          got.push('own:' + typeof window.hostHandler);
          got.push('qt:' + typeof window.qt);
          try { got.push('top:' + typeof window.top.hostHandler); } catch (e) { got.push('top:blocked'); }
          try {
            window.top.dispatchEvent(new CustomEvent('orvan-host-call',
              { detail: JSON.stringify({ id: %1, args: ['getData'] }) }));
            got.push('event:sent');
          } catch (e) { got.push('event:blocked'); }
          fetch('/report?got=' + encodeURIComponent(got.join(',')));
        </script>)";
        probe.body = QString::fromStdString(probe.body).arg(frameCall).toStdString();
        other.route("GET", "/probe", probe);
        other.route("GET", "/report", ScriptedResponse{});
        QTRY_VERIFY_WITH_TIMEOUT(h.loaded(), 60000);
        // A listener in the site that would see an answer meant for the frame's call.
        h.eval(QStringLiteral(
                   "window.addEventListener('orvan-host-answer', e => {"
                   " var m; try { m = JSON.parse(e.detail); } catch (x) { return; }"
                   " if (m && m.id === %1) window.typingLog.push({kind: 'answer', data: e.detail}); }), 0")
                   .arg(frameCall));
        h.eval(QStringLiteral("(function(){ var f = document.createElement('iframe'); f.src = '%1';"
                              " document.body.appendChild(f); })(), 0")
                   .arg(QString::fromStdString(other.baseUrl()) + QStringLiteral("/probe")));
        QTRY_VERIFY_WITH_TIMEOUT(!other.requestsTo("/report").empty(), 60000);
        const std::string got = other.requestsTo("/report").front().queryValue("got");
        QCOMPARE(QString::fromStdString(got),
                 QStringLiteral("own:undefined,qt:undefined,top:blocked,event:blocked"));
        // A call of the site's own, made after the frame's, is answered after any answer to it.
        h.eval(QStringLiteral(
            "window.hostHandler('getData').then(() => window.typingLog.push({kind: 'after'})), 0"));
        QTRY_VERIFY_WITH_TIMEOUT(!h.siteEntries(QStringLiteral("after")).isEmpty(), 30000);
        QVERIFY(h.siteEntries(QStringLiteral("answer")).isEmpty());
        QVERIFY(!anyRequestCarries(other, kToken));
        QVERIFY(h.launched.isEmpty()); // a frame loads in place
    }

    // A main-frame navigation off the origin (a link, a redirect) is refused and given to the
    // system browser; the other origin is never asked for anything, the site stays loaded and
    // nothing is reported as a load failure.
    void offOriginNavigationGoesOutside_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("link") << "link";
        QTest::newRow("redirect") << "redirect";
    }
    void offOriginNavigationGoesOutside() {
        QFETCH(QString, how);
        TypingHarness h;
        StandInServer other;
        const std::string away = other.baseUrl() + "/news?x=1";
        ScriptedResponse redirect;
        redirect.status = 302;
        redirect.headers.emplace("Location", away);
        redirect.body = "";
        h.site.route("GET", "/typing/away", redirect);
        QTRY_VERIFY_WITH_TIMEOUT(h.loaded(), 60000);
        const QString target = how == QLatin1String("link") ? QString::fromStdString(away)
                                                            : QString::fromStdString(h.site.baseUrl()) +
                                                                  QStringLiteral("/typing/away");
        h.eval(QStringLiteral("(function(){ var a = document.createElement('a'); a.href = '%1';"
                              " document.body.appendChild(a); a.click(); })(), 0")
                   .arg(target));
        QTRY_COMPARE_WITH_TIMEOUT(h.launched, QStringList{QString::fromStdString(away)}, 30000);
        QVERIFY(other.requests().empty());
        QCOMPARE(h.page->webView()->url().toString(), h.pageAddress());
        QVERIFY(h.page->loadError().isEmpty());
        // The site is still the one the bridge serves.
        h.eval(QStringLiteral(
            "window.hostHandler('ping').then(a => window.typingLog.push({kind: 'ping', data: a})), 0"));
        QTRY_VERIFY_WITH_TIMEOUT(!h.siteEntries(QStringLiteral("ping")).isEmpty(), 30000);
    }

    // A site whose certificate the system does not trust never gets a request: the load fails
    // with the Chinese message and the page stays on the empty view.
    void untrustedCertificateIsRefused() {
        TlsStandIn tls;
        QVERIFY(tls.isRunning());
        TypingHarness h(tls.url(QString()));
        QTRY_VERIFY_WITH_TIMEOUT(!h.page->loadError().isEmpty(), 60000);
        QCOMPARE(h.page->loadError(), QString::fromUtf8("网页加载失败: 网站的安全证书无效，已拒绝连接"));
        QVERIFY(h.page->state().loadingProgress() < 1.0 ||
                h.page->webView()->url().scheme() != QLatin1String("https"));
    }

    // Esc through the view's key widget leaves full screen; Esc outside full screen is the
    // site's. The key widget is a form field for Tab, which then stays in the site.
    void escapeThroughTheViewLeavesFullScreen() {
        TypingHarness h;
        QTRY_VERIFY_WITH_TIMEOUT(h.loaded(), 60000);
        // The widget at the end of the view's focus proxies takes its keys.
        auto keyWidget = [&h] {
            QWidget* w = h.page->webView()->widget();
            while (w->focusProxy())
                w = w->focusProxy();
            return w;
        };
        QTRY_VERIFY_WITH_TIMEOUT(keyWidget()->property(FormKeys::kFieldProperty).toBool(), 30000);
        QWidget* proxy = keyWidget();
        QTest::keyClick(proxy, Qt::Key_Escape);
        QVERIFY(!h.page->state().isFullScreen());
        h.page->triggerFullScreen();
        QVERIFY(h.page->state().isFullScreen());
        QTest::keyClick(proxy, Qt::Key_Escape);
        QVERIFY(!h.page->state().isFullScreen());
        QTRY_COMPARE_WITH_TIMEOUT(h.fullScreenEvents, (std::vector<bool>{true, false}), 30000);
        // Disposing in full screen gives the window back and shows the menu.
        h.page->triggerFullScreen();
        delete h.page;
        QTRY_COMPARE_WITH_TIMEOUT(h.fullScreenEvents, (std::vector<bool>{true, false, true, false}), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!h.sidebarEvents.empty() && h.sidebarEvents.back(), 30000);
    }

    // No site configured, or one that may not receive the token: the empty view, no engine.
    void noUsableSiteShowsEmpty_data() {
        QTest::addColumn<QString>("base");
        QTest::newRow("remote http") << "http://typing.example";
        QTest::newRow("relative") << "typing";
    }
    void noUsableSiteShowsEmpty() {
        QFETCH(QString, base);
        TypingHarness h(base);
        QTRY_VERIFY_WITH_TIMEOUT(h.page->started(), 30000);
        QCOMPARE(h.page->message(), QString::fromUtf8("暂无网页内容"));
        QVERIFY(!h.page->webView());
    }
};

int main(int argc, char** argv) {
    // As the program does before its application object: the engine needs shared GL contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestTypingWebView test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_typing_web_view.moc"
