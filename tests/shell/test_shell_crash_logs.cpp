#include "core/base/crash_handler.h"
#include "core/base/message_sink.h"
#include "core/kit/window_buttons.h"
#include "core/session/prefs_manager.h"
#include "core/shell/crash_log_view.h"
#include "core/shell/router.h"
#include "core/shell/shell_module.h"
#include "popup_keys_walk.h"
#include "shell_fixture.h"
#include "test_platform.h"
#include <QToolButton>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <qcoro/qcorotask.h>

using namespace orvan;
using namespace orvan::test;

namespace {
// A save dialog stand-in: answers with the path it was given (none for "cancelled") and
// remembers what it was asked.
struct Chooser {
    std::optional<QString> answer;
    // Suggested names in the order they came, so the size also tells how many times the dialog was
    // asked for.
    QStringList asked;
    // The returned function keeps a pointer to this Chooser, so the Chooser has to outlive each
    // call of it. In return, a test can change the answer after the view is built and the next
    // export sees the new path.
    CrashLogView::SaveChooser fn() {
        return [this](QString suggested) -> QCoro::Task<std::optional<QString>> {
            asked << suggested;
            co_return answer;
        };
    }
};

// WriteOnly truncates, so nothing of a longer earlier file remains. The QFile destructor closes
// and flushes the file before the test goes on to read it.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

class TestShellCrashLogs : public QObject {
    Q_OBJECT
    std::unique_ptr<TestPlatform> platform;
    QString dir;

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row, so no row sees
    // the files list or platform calls of the one before. The directory is read last, once the
    // folder is prepared.
    void init() {
        CrashHandler::resetForTest();
        platform = std::make_unique<TestPlatform>();
        QCoro::waitFor(CrashHandler::getCrashLogFiles()); // prepares the folder
        dir = CrashHandler::logDirectory();
        QVERIFY(!dir.isEmpty());
    }
    void cleanup() {
        platform.reset();
        CrashHandler::resetForTest();
    }

    void emptyFolderShowsNoLogsAndZero() {
        OverlayWindow w;
        Chooser chooser;
        CrashLogView view(chooser.fn());
        // waitFor runs an event loop until the coroutine has ended, so the checks below see the
        // finished list.
        QCoro::waitFor(view.loadCrashLogs());
        QVERIFY(view.files().isEmpty());
        QCOMPARE(view.listPlaceholderText(), QString::fromUtf8("暂无崩溃日志"));
        QCOMPARE(view.statText(QString::fromUtf8("总崩溃次数")), QStringLiteral("0"));
        // Nothing to export: a message, no dialog.
        QCoro::waitFor(view.exportAllLogs());
        QVERIFY(chooser.asked.isEmpty());
        QCOMPARE(view.messages().last(),
                 qMakePair(QString::fromUtf8("提示"), QString::fromUtf8("没有崩溃日志可导出")));
    }

    void testCrashIsRecordedAndListedNewestFirst() {
        OverlayWindow w;
        Chooser chooser;
        CrashLogView view(chooser.fn());
        writeFile(dir + QStringLiteral("/crash_1.json"), R"({"type":"old"})");
        QFile::setPermissions(dir + QStringLiteral("/crash_1.json"), QFile::ReadOwner | QFile::WriteOwner);
        QFile old(dir + QStringLiteral("/crash_1.json"));
        QVERIFY(old.open(QIODevice::ReadWrite));
        // setFileTime works only on an open file, hence the reopening above. Yesterday's date
        // makes the order certain: two files written within the same moment could carry equal
        // times.
        old.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime);
        old.close();
        QCoro::waitFor(view.triggerTestCrash());
        QCOMPARE(view.messages().first(),
                 qMakePair(QString::fromUtf8("测试"), QString::fromUtf8("测试崩溃已记录，请刷新查看")));
        // Polled, so the record may reach the disk a little after the message. The two files are
        // crash_1.json and the new one, and the view is loaded only when both are there.
        QTRY_COMPARE(QDir(dir).entryList(QDir::Files).size(), 2);
        QCoro::waitFor(view.loadCrashLogs());
        QCOMPARE(view.files().size(), 2);
        QCOMPARE(view.files().last().fileName(), QStringLiteral("crash_1.json")); // the older one last
        QFile f(view.files().first().absoluteFilePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject entry = QJsonDocument::fromJson(f.readAll()).object();
        QCOMPARE(entry.value(QStringLiteral("type")).toString(), QStringLiteral("ManualError"));
        QCOMPARE(entry.value(QStringLiteral("message")).toString(), QString::fromUtf8("测试崩溃"));
        // The whole document is searched as text, so the test does not fix which field names the
        // place of the crash.
        QVERIFY(QJsonDocument(entry).toJson().contains("CrashLogView._triggerTestCrash"));
        QCOMPARE(view.statText(QString::fromUtf8("总崩溃次数")), QStringLiteral("2"));
        QCOMPARE(view.findChildren<QLabel*>(QStringLiteral("crashFileName")).size(), 2);
    }

    void exportAllWritesTheChosenFileAndCancelWritesNothing() {
        OverlayWindow w;
        Chooser chooser;
        CrashLogView view(chooser.fn());
        writeFile(dir + QStringLiteral("/crash_5.json"), R"({"type":"ManualError","message":"m"})");
        QCoro::waitFor(view.loadCrashLogs());
        // Loading may already have left messages, so the cancelled export is measured against this
        // count: no message may be added.
        const int before = int(view.messages().size());
        QCoro::waitFor(view.exportAllLogs()); // cancelled
        QCOMPARE(chooser.asked.size(), 1);
        QVERIFY(chooser.asked.first().startsWith(QStringLiteral("crash_logs_export_")));
        QVERIFY(chooser.asked.first().endsWith(QStringLiteral(".json")));
        QCOMPARE(int(view.messages().size()), before);
        const QString target = platform->documentsDir() + QStringLiteral("/all.json");
        // The view still holds the function made from this chooser, so setting the answer here
        // turns the next export from cancelled into confirmed.
        chooser.answer = target;
        QCoro::waitFor(view.exportAllLogs());
        QVERIFY(QFile::exists(target));
        QCOMPARE(view.messages().last(),
                 qMakePair(QString::fromUtf8("成功"), QString::fromUtf8("所有崩溃日志已导出到: ") + target));
        // One file exported as it is, under its own name.
        const QString one = platform->documentsDir() + QStringLiteral("/one.json");
        chooser.answer = one;
        QCoro::waitFor(view.exportLog(view.files().first()));
        QCOMPARE(chooser.asked.last(), QStringLiteral("crash_5.json"));
        QFile f(one);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Compared byte for byte: a single log is copied and not parsed and written again, which
        // could change spacing or key order.
        QCOMPARE(f.readAll(), QByteArray(R"({"type":"ManualError","message":"m"})"));
    }

    void viewingShowsPrettyJsonOrAnError() {
        OverlayWindow w;
        CrashLogView view(Chooser().fn());
        writeFile(dir + QStringLiteral("/crash_7.json"), R"({"b":1,"a":[1,2]})");
        writeFile(dir + QStringLiteral("/crash_8.json"), "not json");
        QCoro::waitFor(view.loadCrashLogs());
        QFileInfo good(dir + QStringLiteral("/crash_7.json")), bad(dir + QStringLiteral("/crash_8.json"));
        // The unreadable log goes first. After a good one, detailDialog() could still return that
        // earlier dialog and the check for none would mean nothing.
        QCoro::waitFor(view.viewLog(bad));
        QVERIFY(!view.detailDialog());
        QCOMPARE(view.messages().last().first, QString::fromUtf8("错误"));
        QVERIFY(view.messages().last().second.startsWith(QString::fromUtf8("查看崩溃日志失败: ")));
        QCoro::waitFor(view.viewLog(good));
        QVERIFY(view.detailDialog());
        auto* text = view.detailDialog()->findChild<QPlainTextEdit*>(QStringLiteral("crashDetailText"));
        // The keys stay in file order, b before a, with an indent of two. QJsonDocument would sort
        // them and indent by four, so output taken straight from its toJson() fails here.
        QCOMPARE(text->toPlainText(), QStringLiteral("{\n  \"b\": 1,\n  \"a\": [\n    1,\n    2\n  ]\n}"));
    }

    // The detail with the keyboard alone: it starts on the log's text, Esc closes it, Tab goes
    // round the text, "关闭" and "导出" (the button it is on framed), Enter presses the button.
    void detailWithTheKeyboard_data() {
        QTest::addColumn<QStringList>("stops");
        QTest::addColumn<bool>("exported"); // by Enter on the last stop
        // This row makes a full round of three stops and goes one further, which proves that Tab
        // wraps. It ends on the close button, so Enter must not ask for a path.
        QTest::newRow("关闭") << QStringList{"crashDetailText", "关闭", "导出", "crashDetailText", "关闭"}
                              << false;
        QTest::newRow("导出") << QStringList{"crashDetailText", "关闭", "导出"} << true;
    }
    void detailWithTheKeyboard() {
        QFETCH(QStringList, stops);
        QFETCH(bool, exported);
        OverlayWindow w;
        KeyHandlerInstalled handler;
        Chooser chooser;
        CrashLogView view(chooser.fn());
        writeFile(dir + QStringLiteral("/crash_7.json"), R"({"b":1})");
        QCoro::waitFor(view.loadCrashLogs());
        // Key events are sent to QApplication::focusWidget(), which is null while no window of the
        // application is active.
        w.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        const QFileInfo log(dir + QStringLiteral("/crash_7.json"));
        QCoro::waitFor(view.viewLog(log));
        // A QPointer turns null when its widget is destroyed, so the waits below check that the
        // dialog is deleted and not merely hidden.
        QPointer<QWidget> detail = view.detailDialog();
        QVERIFY(detail);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!detail);
        // Esc has closed the first dialog, so the Tab walk needs a fresh one, which starts again
        // on the text.
        QCoro::waitFor(view.viewLog(log));
        detail = view.detailDialog();
        walkTabStops(detail, stops);
        // A failed check inside a helper returns from the helper alone, so the test has to stop
        // itself before it presses Enter on the wrong stop.
        if (QTest::currentTestFailed()) return;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!detail);
        // The chooser has no answer here, so an export ends as cancelled after asking once and
        // writes no file.
        QTRY_COMPARE(chooser.asked.size(), exported ? 1 : 0);
    }

    void cleanAndDeleteEmptyTheList() {
        OverlayWindow w;
        CrashLogView view(Chooser().fn());
        for (int i = 0; i < 3; ++i)
            writeFile(dir + QStringLiteral("/crash_%1.json").arg(i), "{}");
        QCoro::waitFor(view.loadCrashLogs());
        QCOMPARE(view.files().size(), 3);
        // No reload follows, so deleteLog itself has to bring files() up to date: three entries
        // become two.
        QCoro::waitFor(view.deleteLog(view.files().first()));
        QCOMPARE(view.files().size(), 2);
        QCOMPARE(view.messages().last(),
                 qMakePair(QString::fromUtf8("成功"), QString::fromUtf8("崩溃日志已删除")));
        // The two files left were written moments ago and still go, so this action empties the
        // list whatever the age of the logs.
        QCoro::waitFor(view.cleanOldLogs());
        QVERIFY(view.files().isEmpty());
        QCOMPARE(view.listPlaceholderText(), QString::fromUtf8("暂无崩溃日志"));
    }

    void errorPageSignsOutAndShowsItsMessage() {
        QWidget window;
        auto* router = new Router(&window);
        ShellModule::install();
        // A token is stored first, so that its absence further down shows that the error page
        // removed it.
        QCoro::waitFor(PrefsManager::setUserToken(QStringLiteral("t0k3n")));
        router->replaceAll(routes::error);
        auto* page = qobject_cast<AppError*>(router->currentPage());
        QVERIFY(page);
        QCOMPARE(page->message(), QString::fromUtf8("未知错误"));
        // The page may finish signing out after it is shown, so the token is read again on each
        // try until it is gone.
        QTRY_VERIFY(!QCoro::waitFor(PrefsManager::getUserToken()).has_value());
        router->replaceAll(routes::error, {{QStringLiteral("message"), QString::fromUtf8("服务暂不可用")}});
        // Fetched again, because the pointer from the first visit need not be the page that the
        // router shows now.
        page = qobject_cast<AppError*>(router->currentPage());
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("errorMessage"))->text(),
                 QString::fromUtf8("服务暂不可用"));
        // The message comes in as a route parameter, and plain text keeps any markup in it from
        // being rendered.
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("errorMessage"))->textFormat(), Qt::PlainText);
        MessageSink::setInstance(nullptr);
    }

    // Both pages fill the frameless window: each has the window's buttons in the top-right
    // corner and a way back to the sign-in page.
    void pagesHaveWindowControlsAndAWayBack_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("backButton");
        QTest::newRow("crash logs") << routes::crashLogs << "crashLogsBack";
        QTest::newRow("error page") << routes::error << "errorOk";
    }
    void pagesHaveWindowControlsAndAWayBack() {
        QFETCH(QString, route);
        QFETCH(QString, backButton);
        QWidget window;
        window.resize(1280, 720);
        auto* router = new Router(&window);
        router->setGeometry(window.rect());
        window.show();
        ShellModule::install();
        router->replaceAll(route);
        QWidget* page = router->currentPage();
        auto* buttons = page->findChild<WindowButtons*>();
        QVERIFY(buttons);
        QTRY_VERIFY(buttons->isVisible());
        // The point (width, 0) is the top-right corner of the buttons. Mapped to the window it
        // must be (1280, 0), which leaves no gap at the right or the top.
        QCOMPARE(buttons->mapTo(&window, QPoint(buttons->width(), 0)), QPoint(window.width(), 0));
        QTest::mouseClick(buttons->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(platform->windowCalls.contains(QStringLiteral("close")));
        auto* back = page->findChild<QAbstractButton*>(backButton);
        QVERIFY(back);
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(router->currentRoute(), routes::login);
        MessageSink::setInstance(nullptr);
    }
};

QTEST_MAIN(TestShellCrashLogs)
#include "test_shell_crash_logs.moc"
