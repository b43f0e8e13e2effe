// The update check: the three callers, the popup's normal and forced forms, the skipped
// version and the one-popup rule.
#include "account_fixture.h"
#include "test_async.h"
#include "test_clock.h"

#include "account/check_update.h"
#include "core/base/spawn.h"
#include "core/kit/modal_overlay.h"

#include <QDir>
#include <QTest>

using namespace orvan;
using namespace orvan::test;

namespace {
// Builds the server's reply that offers a new version: status 400, with the offer in the message
// and the notes in upgradeContent. The default notes have stray spaces and an empty line on
// purpose, so the tests can see them cleaned up.
ScriptedResponse updateAnswer(const std::string& message,
                              const std::string& content = " 修复播放问题 \n\n  新增单词本\n 优化启动速度") {
    ScriptedResponse r;
    r.status = 400;
    r.body = R"({"message":")" + message + R"(","upgradeContent":")" + [&] {
        std::string escaped;
        // A raw newline is not allowed inside a JSON string, so it is written as backslash and n.
        // Nothing else is escaped: message and content must hold no quotes or backslashes.
        for (char c : content)
            escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
        return escaped;
    }() + R"("})";
    return r;
}
// The version follows an ASCII colon here. The silent check's rows use the same text with a
// full-width colon, from which no version is read.
const std::string kOffer = "请更新到最新版本:3.2.1";

void tap(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Lets a test run the check in the background and tap the popup meanwhile. The flag turns true
// only once show() returns, so it also tells whether the caller is still waiting; if show()
// throws, it stays false. The flag must outlive the task.
QCoro::Task<void> runShow(bool force, bool tip, bool validate, bool* done) {
    co_await CheckUpdate::show(force, tip, validate);
    *done = true;
}
} // namespace

// Each test builds its own fixture, so preferences, opened links and request counts start afresh.
// Qt Test runs a slot once for each row of the function with the same name plus "_data".
class TestAccountUpdate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lines_data() {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("none") << std::optional<QString>() << QStringList();
        // Split at the newlines, the text gives "  a ", "", " \t", "b" and " c  ". Trimming leaves
        // a, b and c, and the two blank pieces are dropped.
        QTest::newRow("blank lines and spaces")
            << std::optional<QString>(QStringLiteral("  a \n\n \t\nb\n c  "))
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    }
    void lines() {
        QFETCH(std::optional<QString>, text);
        QFETCH(QStringList, lines);
        QCOMPARE(CheckUpdate::updateLines(text), lines);
    }

    // With nothing to offer, the forced caller gets the same result as the settings entry: a
    // message and no popup. The silent check shows neither.
    void noUpdate_data() {
        QTest::addColumn<bool>("tip");
        QTest::addColumn<bool>("force");
        QTest::newRow("settings entry") << true << false;
        QTest::newRow("forced caller") << true << true;
        QTest::newRow("silent") << false << false;
    }
    void noUpdate() {
        QFETCH(bool, tip);
        QFETCH(bool, force);
        AccountFixture f;
        // No offer is scripted, so show() returns without a popup and can be awaited directly. The
        // third argument is the reverse of tip, so only the silent row runs with validate on.
        await(CheckUpdate::show(force, tip, !tip));
        QCOMPARE(f.sink.successes, tip ? QStringList{QString::fromUtf8("当前是最新版本")} : QStringList());
        QVERIFY(!CheckUpdate::current());
        QVERIFY(!AppController::app()->version().isEmpty()); // the check fills the version text
    }

    void normalPopup() {
        TestClock clock; // the tap guard's time
        AccountFixture f;
        f.server.route("GET", "/apic/sys/checkversion2", updateAnswer(kOffer));
        bool done = false;
        spawn(runShow(false, true, false, &done), QStringLiteral("test"));
        QTRY_VERIFY(CheckUpdate::current());
        CheckUpdate* popup = CheckUpdate::current();
        // The popup becomes current before its own query has ended. Headline, lines and buttons
        // are checked only after that query, once the version is known.
        QTRY_VERIFY(!popup->checking() && !popup->newVersion().isEmpty());
        QCOMPARE(popup->headline(), QString::fromUtf8("发现新版本(3.2.1)"));
        QCOMPARE(popup->lines(),
                 (QStringList{QString::fromUtf8("修复播放问题"), QString::fromUtf8("新增单词本"),
                              QString::fromUtf8("优化启动速度")}));
        auto* list = popup->findChild<QLabel*>(QStringLiteral("updateLines"));
        // The numbers are added for display; popup->lines() holds the bare texts. The empty line
        // in the notes takes no number.
        QCOMPARE(list->text(), QString::fromUtf8("1. 修复播放问题\n2. 新增单词本\n3. 优化启动速度"));
        // The notes come from the server, so they must be shown as they are, with no markup
        // interpreted.
        QCOMPARE(list->textFormat(), Qt::PlainText);
        QVERIFY(popup->laterButton() && popup->closeMark());
        // The first request is made by show() to decide whether to open, the second by the popup
        // itself.
        QCOMPARE(f.requests("/apic/sys/checkversion2"), 2); // the popup asks once more
#ifdef ORVAN_SCREENSHOT_DIR
        QDir().mkpath(QStringLiteral(ORVAN_SCREENSHOT_DIR));
        f.window.grab().save(QStringLiteral(ORVAN_SCREENSHOT_DIR "/account_update_popup.png"));
#endif

        // A tap outside does not close it; a second request while it is open does nothing.
        auto* overlay = qobject_cast<ModalOverlay*>(OverlayHost::overlays().last());
        // The point (5, 5) lies in the overlay's corner, away from the popup's content.
        QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(CheckUpdate::current());
        await(CheckUpdate::show());
        // The count is still 2, so the second call returned before asking the server.
        QCOMPARE(f.requests("/apic/sys/checkversion2"), 2);

        // "立即更新" stores the skipped version, opens the website and stays.
        tap(popup->updateButton());
        QTRY_COMPARE(f.pref(QStringLiteral("UpgradeSkipVersion")).toString(), QStringLiteral("3.2.1"));
        QCOMPARE(f.opened.size(), 1);
        QVERIFY(CheckUpdate::current());
        // The test clock stands still unless moved. Without this step the tap on the later button
        // would fall within the guard time of the tap before it and be ignored.
        clock.advanceMs(250); // past the tap guard
        tap(popup->laterButton());
        QTRY_VERIFY(done);
        QVERIFY(!CheckUpdate::current());
    }

    // The close mark and "下次再说" close the popup and skip the offered version.
    void laterSkips_data() {
        QTest::addColumn<bool>("useCloseMark");
        QTest::newRow("下次再说") << false;
        QTest::newRow("close mark") << true;
    }
    void laterSkips() {
        QFETCH(bool, useCloseMark);
        AccountFixture f;
        f.server.route("GET", "/apic/sys/checkversion2", updateAnswer(kOffer));
        bool done = false;
        spawn(runShow(false, true, false, &done), QStringLiteral("test"));
        // The null check comes first because the popup does not exist until the first query is
        // answered. The version must be known too, as it is what gets stored on closing.
        QTRY_VERIFY(CheckUpdate::current() && !CheckUpdate::current()->checking() &&
                    !CheckUpdate::current()->newVersion().isEmpty());
        CheckUpdate* popup = CheckUpdate::current();
        tap(useCloseMark ? popup->closeMark() : popup->laterButton());
        QTRY_VERIFY(done);
        QTRY_COMPARE(f.pref(QStringLiteral("UpgradeSkipVersion")).toString(), QStringLiteral("3.2.1"));
    }

    // A forced popup offers no way out: no later button, no close mark, and neither a tap outside
    // nor the update button closes it.
    void forcedPopup() {
        TestClock clock; // the tap guard's time
        AccountFixture f;
        f.server.route("GET", "/apic/sys/checkversion2", updateAnswer(kOffer));
        bool done = false;
        spawn(runShow(true, true, false, &done), QStringLiteral("test"));
        QTRY_VERIFY(CheckUpdate::current() && !CheckUpdate::current()->checking());
        CheckUpdate* popup = CheckUpdate::current();
        QVERIFY(popup->forceUpdate());
        QVERIFY(!popup->laterButton());
        QVERIFY(!popup->closeMark());
        QVERIFY(!AccountFixture::overlayTexts().contains(QString::fromUtf8("下次再说")));
#ifdef ORVAN_SCREENSHOT_DIR
        f.window.grab().save(QStringLiteral(ORVAN_SCREENSHOT_DIR "/account_update_forced.png"));
#endif
        auto* overlay = qobject_cast<ModalOverlay*>(OverlayHost::overlays().last());
        QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
        tap(popup->updateButton());
        clock.advanceMs(250); // past the tap guard
        tap(popup->updateButton());
        // Both taps opened the website, so the button keeps working after its first use and the
        // learner can try again.
        QCOMPARE(f.opened.size(), 2);
        QVERIFY(CheckUpdate::current());
        QVERIFY(!done);
        // Taken away with the page below it (the root route replaced), it still ends its
        // caller's wait.
        OverlayHost::remove(overlay);
        QTRY_VERIFY(done);
        QVERIFY(!CheckUpdate::current());
    }

    // HTTP 426 from any request of the shared client opens the forced popup.
    void http426OpensForcedPopup() {
        // The popup makes its own version query, so that route needs an offer as well as the one
        // answering 426.
        AccountFixture f;
        f.server.route("GET", "/apic/sys/checkversion2", updateAnswer(kOffer));
        ScriptedResponse upgrade;
        upgrade.status = 426;
        f.server.route("GET", "/apic/collect/list", upgrade);
        bool failed = false;
        try {
            await(ApiClient::instance().get(QStringLiteral("/apic/collect/list")));
        } catch (...) {
            failed = true;
        }
        // Opening the popup does not swallow the error: the request that met the 426 still fails
        // for its caller.
        QVERIFY(failed);
        QTRY_VERIFY(CheckUpdate::current());
        QVERIFY(CheckUpdate::current()->forceUpdate());
    }

    // A 426 while the plain popup is open replaces it by the forced one: one popup, forced; the
    // plain one's caller completes. A plain check while the forced one is open does nothing.
    void http426ReplacesAnOpenPlainPopup() {
        AccountFixture f;
        f.server.route("GET", "/apic/sys/checkversion2", updateAnswer(kOffer));
        bool plainDone = false;
        spawn(runShow(false, true, false, &plainDone), QStringLiteral("test"));
        QTRY_VERIFY(CheckUpdate::current() && !CheckUpdate::current()->checking());
        // A QPointer turns null when its object is deleted, which lets the test see that the plain
        // popup is really gone and not just hidden.
        QPointer<CheckUpdate> plain = CheckUpdate::current();
        QVERIFY(!plain->forceUpdate());
        ScriptedResponse upgrade;
        upgrade.status = 426;
        f.server.route("GET", "/apic/collect/list", upgrade);
        try {
            await(ApiClient::instance().get(QStringLiteral("/apic/collect/list")));
        } catch (...) {
        }
        QTRY_VERIFY(CheckUpdate::current() && CheckUpdate::current()->forceUpdate());
        // The replaced popup must end its caller's wait, or the task that opened it would hang for
        // good.
        QTRY_VERIFY(plainDone);
        QTRY_VERIFY(!plain);
        QCOMPARE(f.window.findChildren<CheckUpdate*>().size(), 1);
        QPointer<CheckUpdate> forced = CheckUpdate::current();
        // The plain popup's close did not store a skipped version.
        QVERIFY(!f.pref(QStringLiteral("UpgradeSkipVersion")).isValid());
        await(CheckUpdate::show());
        // Comparing the pointers shows that the same forced popup is still open, not a new one in
        // its place.
        QCOMPARE(CheckUpdate::current(), forced.data());
        QCOMPARE(f.window.findChildren<CheckUpdate*>().size(), 1);
    }

    // The silent check: quiet for the skipped version, the popup for another.
    void silentCheck_data() {
        QTest::addColumn<QVariant>("skipped");
        QTest::addColumn<std::string>("message");
        QTest::addColumn<bool>("popup");
        QTest::newRow("skipped version") << QVariant(QStringLiteral("3.2.1")) << kOffer << false;
        QTest::newRow("other version skipped") << QVariant(QStringLiteral("3.1.0")) << kOffer << true;
        QTest::newRow("full-width colon, nothing skipped")
            << QVariant() << std::string("请更新到最新版本：3.2.1") << false;
        QTest::newRow("full-width colon, a version skipped")
            << QVariant(QStringLiteral("3.1.0")) << std::string("请更新到最新版本：3.2.1") << true;
    }
    void silentCheck() {
        QFETCH(QVariant, skipped);
        QFETCH(std::string, message);
        QFETCH(bool, popup);
        AccountFixture f;
        if (skipped.isValid()) f.setPref(QStringLiteral("UpgradeSkipVersion"), skipped);
        f.server.route("GET", "/apic/sys/checkversion2", updateAnswer(message));
        bool done = false;
        spawn(runShow(false, false, true, &done), QStringLiteral("test"));
        if (!popup) {
            QTRY_VERIFY(done);
            QVERIFY(!CheckUpdate::current());
            QVERIFY(f.sink.successes.isEmpty());
            return;
        }
        QTRY_VERIFY(CheckUpdate::current() && !CheckUpdate::current()->checking());
        const bool versionKnown = message.find("：") == std::string::npos;
        // No recognisable version: the current version's text, and nothing is skipped.
        if (!versionKnown)
            QVERIFY(CheckUpdate::current()->headline().startsWith(QString::fromUtf8("当前已是最新版本(")));
        tap(CheckUpdate::current()->laterButton());
        QTRY_VERIFY(done);
        // A known version replaces the stored one, so 3.1.0 becomes 3.2.1. With an unknown version
        // the stored 3.1.0 must stay.
        QCOMPARE(f.pref(QStringLiteral("UpgradeSkipVersion")),
                 versionKnown ? QVariant(QStringLiteral("3.2.1")) : skipped);
    }

    void runsAfterFirstFrame() {
        AccountFixture f;
        // Declared after the fixture, so it is destroyed before the window that is its parent.
        QWidget module(&f.window);
        CheckUpdate::runSilentCheckAfterFirstFrame(&module);
        // The call only arms the check. Nothing is asked until the widget has been shown.
        QCOMPARE(f.requests("/apic/sys/checkversion2"), 0);
        module.resize(100, 100);
        module.show();
        QTRY_COMPARE(f.requests("/apic/sys/checkversion2"), 1);
        // Later frames within a while ask nothing more.
        QTest::qWait(50);
        // Requests another repaint; the wait after it lets the event loop deliver it before the
        // count is read again.
        module.update();
        QTest::qWait(50);
        QCOMPARE(f.requests("/apic/sys/checkversion2"), 1);
    }

    void noAnswerFails() {
        AccountFixture f;
        // Points the client at a local port where nothing listens, so the connection itself fails
        // and no answer of any status arrives.
        qputenv("ORVAN_API_URL",
                QByteArray("http://127.0.0.1:") + QByteArray::number(StandInServer::unusedPort()));
        // The failure reaches the caller as an exception. It must not pass for "no update", so no
        // success message is shown either.
        QVERIFY_THROWS_EXCEPTION(std::exception, await(CheckUpdate::show()));
        QVERIFY(!CheckUpdate::current());
        QVERIFY(f.sink.successes.isEmpty());
    }

    // The popup's own query fails: it shows the current version and keeps its buttons.
    void popupQueryFails() {
        AccountFixture f;
        int calls = 0;
        f.server.route("GET", "/apic/sys/checkversion2", [&calls](const RecordedRequest&) {
            ScriptedResponse r = updateAnswer(kOffer);
            // The first call, from show(), gets the offer and opens the popup. The second, the
            // popup's own, loses its connection.
            if (++calls > 1) r.dropConnection = true;
            return r;
        });
        bool done = false;
        spawn(runShow(false, true, false, &done), QStringLiteral("test"));
        // Waiting for the second call as well makes sure that the popup is seen after its failed
        // query, not before it.
        QTRY_VERIFY(CheckUpdate::current() && calls == 2 && !CheckUpdate::current()->checking());
        QVERIFY(CheckUpdate::current()->headline().startsWith(QString::fromUtf8("当前已是最新版本(")));
        QVERIFY(CheckUpdate::current()->laterButton()->isVisibleTo(CheckUpdate::current()));
        tap(CheckUpdate::current()->laterButton());
        QTRY_VERIFY(done);
        // The popup never learned a version from its own query, so closing it has nothing to
        // store, although the first answer named 3.2.1.
        QVERIFY(!f.pref(QStringLiteral("UpgradeSkipVersion")).isValid());
    }
};

// Supplies main() with a Qt application, which the widgets need. The moc include below it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestAccountUpdate)
#include "test_account_update.moc"
