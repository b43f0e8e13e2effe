// The typing page's rules without a web engine: the site's origin, where navigations go, the
// bridge's answers and the script that hands data to the site.
#include "catalogue/quillow_typing_rules.h"
#include "catalogue/quillow_typing_state.h"

#include <QRegularExpression>
#include <QTest>

using namespace orvan;
using Navigation = QuillowTypingRules::Navigation;
// Lets the enum travel in a QVariant, which is how Qt Test stores the cells of a data table;
// navigation_data() and QFETCH depend on it. It has to stand at global scope, outside any
// namespace.
Q_DECLARE_METATYPE(QuillowTypingRules::Navigation)

namespace {
// Already in the form origin() returns: lower case, no trailing slash, no default port. The rules
// receive it as plain text, so another spelling could fail to match.
const QString kSite = QStringLiteral("https://typing.example");
// Shares its origin with kSite, and its query lets getDataAfterLoad() check that the whole address
// comes back, not just scheme and host.
const QUrl kPage(QStringLiteral("https://typing.example/spell?token=t0k&isDarkMode=true&isShowHeader=true"));
} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Tests that need a QuillowTypingState build their own, so no full-screen or progress
// value carries over between rows.
class TestTypingRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void origin_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("origin");
        // The host comes back in lower case, and path and query are dropped.
        QTest::newRow("https") << "https://Typing.Example/spell?token=x"
                               << "https://typing.example";
        // 443 is the default for https and must vanish, or the same site would have two origins;
        // 8443 in the next row has to stay.
        QTest::newRow("default port") << "https://typing.example:443/a"
                                      << "https://typing.example";
        QTest::newRow("other port") << "https://typing.example:8443/a"
                                    << "https://typing.example:8443";
        QTest::newRow("http loopback") << "http://127.0.0.1:5000/typing/spell"
                                       << "http://127.0.0.1:5000";
        // The brackets must survive, since without them the address's colons could not be told
        // from the one before the port.
        QTest::newRow("ipv6") << "http://[::1]:5000/"
                              << "http://[::1]:5000";
        // From here on the addresses have no web origin, and the result is an empty string, not a
        // partial one such as a bare scheme.
        QTest::newRow("file") << "file:///etc/passwd"
                              << "";
        QTest::newRow("about") << "about:blank"
                               << "";
        QTest::newRow("data") << "data:text/html,hi"
                              << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void origin() {
        QFETCH(QString, url);
        QFETCH(QString, origin);
        QCOMPARE(QuillowTypingRules::origin(QUrl(url)), origin);
    }

    // The main frame stays on exactly the site's origin; sub-frames may show the web.
    void navigation_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<Navigation>("expected");
        QTest::newRow("site page") << "https://typing.example/spell?token=x" << true << Navigation::load;
        QTest::newRow("site other path") << "https://typing.example/rank" << true << Navigation::load;
        // Same host, different scheme: already another origin, so it leaves the page.
        QTest::newRow("http of the site") << "http://typing.example/spell" << true << Navigation::openOutside;
        QTest::newRow("other port") << "https://typing.example:8443/" << true << Navigation::openOutside;
        // This host ends with the site's host, and the address in the next row begins with the
        // whole of kSite. A suffix or prefix comparison would let one of them in; only comparing
        // complete origins turns both away.
        QTest::newRow("subdomain") << "https://evil.typing.example/" << true << Navigation::openOutside;
        QTest::newRow("lookalike") << "https://typing.example.evil/" << true << Navigation::openOutside;
        QTest::newRow("other site") << "https://news.example/a" << true << Navigation::openOutside;
        // Addresses that are neither http nor https are refused in the main frame, not handed
        // outside.
        QTest::newRow("file") << "file:///etc/passwd" << true << Navigation::refuse;
        QTest::newRow("data") << "data:text/html,<b>x</b>" << true << Navigation::refuse;
        QTest::newRow("about") << "about:blank" << true << Navigation::refuse;
        QTest::newRow("javascript") << "javascript:alert(1)" << true << Navigation::refuse;
        QTest::newRow("mailto") << "mailto:a@b.example" << true << Navigation::refuse;
        // With mainFrame false, a foreign https page and about:blank load, while file and qrc
        // addresses are still refused.
        QTest::newRow("frame of another site") << "https://ads.example/f" << false << Navigation::load;
        QTest::newRow("empty frame") << "about:blank" << false << Navigation::load;
        QTest::newRow("local frame") << "file:///etc/passwd" << false << Navigation::refuse;
        QTest::newRow("qrc frame") << "qrc:/x.html" << false << Navigation::refuse;
    }
    void navigation() {
        QFETCH(QString, target);
        QFETCH(bool, mainFrame);
        QFETCH(Navigation, expected);
        QCOMPARE(QuillowTypingRules::navigation(QUrl(target), mainFrame, kSite), expected);
        // newWindow() takes no frame flag and must agree with the main-frame answer. Sub-frame
        // rows are skipped because their expected values follow the looser frame rule.
        if (mainFrame) QCOMPARE(QuillowTypingRules::newWindow(QUrl(target), kSite), expected);
    }

    // Without a site every main-frame address is off the origin.
    void navigationWithoutSite() {
        QCOMPARE(QuillowTypingRules::navigation(QUrl(kSite), true, QString()), Navigation::openOutside);
        // Both sides have an empty origin here, so a bare string comparison would call them equal;
        // two empty origins must not match.
        QVERIFY(!QuillowTypingRules::sameOrigin(QUrl(QStringLiteral("about:blank")), QString()));
    }

    void loadErrors() {
        using E = QuillowTypingRules::LoadError;
        // An aborted load gives an empty text, unlike the kinds in the loop below.
        QVERIFY(QuillowTypingRules::loadErrorText(E::aborted, -3).isEmpty());
        for (E kind : {E::connection, E::certificate, E::dns, E::http, E::other}) {
            const QString text = QuillowTypingRules::loadErrorText(kind, -202);
            QVERIFY(!text.isEmpty());
            // Chinese words, never the engine's English.
            QVERIFY2(!text.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(text));
        }
        QVERIFY(QuillowTypingRules::loadErrorText(E::certificate, -202).contains(QString::fromUtf8("证书")));
    }

    // The bridge's answers, and nothing for a main frame off the site's origin.
    void hostHandler_data() {
        QTest::addColumn<QString>("mainFrame");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("toggles");
        const QString page = kPage.toString();
        const QString ack = QString::fromUtf8("宿主应用已收到数据: ");
        QTest::newRow("fullScreen") << page << QVariantList{QStringLiteral("fullScreen")}
                                    << QVariant(ack + QStringLiteral("fullScreen")) << true;
        // The acknowledgement repeats the first argument only; the 3 leaves no trace in it.
        QTest::newRow("other") << page << QVariantList{QStringLiteral("hello"), 3}
                               << QVariant(ack + QStringLiteral("hello")) << false;
        // An empty list must give an invalid QVariant, so the handler may not assume a first
        // argument.
        QTest::newRow("no arguments") << page << QVariantList{} << QVariant() << false;
        QTest::newRow("off origin getData")
            << "https://evil.example/" << QVariantList{QStringLiteral("getData")} << QVariant() << false;
        // Same host as the site but http, so even a known command gets no answer and asks for no
        // toggle.
        QTest::newRow("off origin fullScreen")
            << "http://typing.example/" << QVariantList{QStringLiteral("fullScreen")} << QVariant() << false;
        QTest::newRow("blank frame") << "about:blank" << QVariantList{QStringLiteral("getData")} << QVariant()
                                     << false;
    }
    void hostHandler() {
        QFETCH(QString, mainFrame);
        QFETCH(QVariantList, args);
        QFETCH(QVariant, answer);
        QFETCH(bool, toggles);
        QuillowTypingState state;
        // Gives the state the origin that hostHandler() holds the main frame's address against, so
        // it has to come first.
        state.setPageAddress(kPage);
        const QuillowTypingState::Answer got = state.hostHandler(QUrl(mainFrame), args, 1000);
        QCOMPARE(got.value, answer);
        QCOMPARE(got.toggleFullScreen, toggles);
        QVERIFY(!state.isFullScreen()); // the answer alone changes nothing
    }

    // getData after a load: the loaded address (with its token, to the site only), progress 1.
    void getDataAfterLoad() {
        QuillowTypingState state;
        state.setPageAddress(kPage);
        state.loadStarted(kPage);
        state.progress(40);
        // The engine's percentage becomes a fraction: 40 / 100 = 0.4.
        QCOMPARE(state.loadingProgress(), 0.4);
        state.progress(100);
        state.loadStopped(kPage);
        const QVariantMap data =
            state.hostHandler(kPage, {QStringLiteral("getData")}, 1'700'000'000'123).value.toMap();
        QCOMPARE(data.value(QStringLiteral("isFullScreen")).toBool(), false);
        QCOMPARE(data.value(QStringLiteral("currentUrl")).toString(), kPage.toString());
        QCOMPARE(data.value(QStringLiteral("loadingProgress")).toDouble(), 1.0);
        // The caller's time comes back unchanged. It is far beyond the 32-bit limit of
        // 2,147,483,647, hence toLongLong().
        QCOMPARE(data.value(QStringLiteral("timestamp")).toLongLong(), 1'700'000'000'123);
        // Returns the state after the switch: true here, false on the second call below. getData
        // in between reads the new value.
        QVERIFY(state.toggleFullScreen());
        QCOMPARE(state.hostHandler(kPage, {QStringLiteral("getData")}, 0)
                     .value.toMap()
                     .value(QStringLiteral("isFullScreen"))
                     .toBool(),
                 true);
        QVERIFY(!state.toggleFullScreen());
    }

    // Without a configured site nothing speaks with the page.
    void noSite() {
        QuillowTypingState state;
        state.setPageAddress(std::nullopt);
        QVERIFY(state.origin().isEmpty());
        // The same call is answered in getDataAfterLoad(); only the missing page address differs.
        QVERIFY(!state.hostHandler(kPage, {QStringLiteral("getData")}, 0).value.isValid());
    }

    // The data goes into the script as JSON: quotes and script-like text stay data.
    void hostDataScript() {
        // Pasted in raw, this value would close its string and the call, and run alert(1).
        const QString script = QuillowTypingState::hostDataScript(
            {{QStringLiteral("type"), QStringLiteral("x\"); alert(1); (\"")}, {QStringLiteral("n"), 2}});
        // QVariantMap sorts its keys, so n precedes type although it was given second. Each quote
        // inside the value carries a backslash in the JSON.
        QVERIFY(script.contains(QStringLiteral("{\"n\":2,\"type\":\"x\\\"); alert(1); (\\\"\"}")));
        QVERIFY(script.contains(QStringLiteral("receiveHostData")));
        QVERIFY(script.contains(QStringLiteral("'hostData'")));
        const QVariantMap change = QuillowTypingState::fullScreenChange(true, 5);
        QCOMPARE(change.value(QStringLiteral("type")).toString(), QStringLiteral("fullScreenChange"));
        QCOMPARE(change.value(QStringLiteral("isFullScreen")).toBool(), true);
        QCOMPARE(change.value(QStringLiteral("timestamp")).toLongLong(), 5);
    }
};

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestTypingRules)
#include "test_catalogue_typing_rules.moc"
