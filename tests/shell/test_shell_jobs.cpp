/*
 * Runs the background-job list, the ticker that shows it, the spinner and the start-up schedule as
 * Qt tests against short real delays. A job change travels from the job or the event bus into a
 * BackstageJobCollection, whose list the BackstageTicker shows one row at a time. Several parts
 * are process-wide, such as the overlay window, the server reachability object, the running map
 * and the installed start-up tasks, so the tests that touch them clear or restore them. Checks
 * that depend on the event loop use the QTRY macros, while plain compares pin down what must
 * already hold when a call returns.
 */
#include "core/base/server_reachability.h"
#include "core/base/spawn.h"
#include "core/base/start_service.h"
#include "core/base/startup_tasks.h"
#include "core/kit/backstage_ticker.h"
#include "core/kit/kit_icons.h"
#include "core/kit/overlay_host.h"

#include <QAbstractAnimation>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <stdexcept>

using namespace orvan;

namespace {
// The status is set on the shared object after addJob, so listeners of jobsChanged run while the
// job is still pending, and the status assignment itself sends no change event. The returned
// pointer is the same job the collection lists.
BackstageJobPtr addJob(BackstageJobCollection& c, const QString& message, BackstageJobStatus status) {
    auto job = std::make_shared<BackstageJob>(message);
    c.addJob(job);
    job->status = status;
    return job;
}
} // namespace

// QtTest calls each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name, which then runs once per row.
class TestShellJobs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void newJobIsPendingWithAUuidAndAddStartsNothing() {
        BackstageJobCollection c(100000);
        auto job = std::make_shared<BackstageJob>(QStringLiteral("导入中"));
        bool ran = false;
        job->task = [&ran]() -> QCoro::Task<void> {
            ran = true;
            co_return;
        };
        int told = 0;
        connect(&c, &BackstageJobCollection::jobsChanged, this, [&] { ++told; });
        c.addJob(job);
        QCOMPARE(told, 1);
        QCOMPARE(job->status, BackstageJobStatus::pending);
        // 36 characters are 32 hex digits and four hyphens, so the id has no braces. The version
        // digit follows 8 digits, a hyphen, 4 digits and a hyphen, which puts it at index 14.
        QCOMPARE(job->id.size(), 36);
        QCOMPARE(job->id[14], QLatin1Char('4')); // version 4
        // Gives a start that was only queued the chance to run, so the next check also catches a
        // deferred start.
        QCoreApplication::processEvents();
        QVERIFY(!ran);
        QCOMPARE(backstageJobStatusText(BackstageJobStatus::running),
                 QStringLiteral("BackstageJobStatus.running"));
    }

    void endedJobsLeaveAfterTheDelayFailedOnesStay_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("removed");
        QTest::newRow("success") << int(BackstageJobStatus::success) << true;
        QTest::newRow("canceled") << int(BackstageJobStatus::canceled) << true;
        QTest::newRow("failed") << int(BackstageJobStatus::failed) << false;
        QTest::newRow("running") << int(BackstageJobStatus::running) << false;
    }
    void endedJobsLeaveAfterTheDelayFailedOnesStay() {
        QFETCH(int, status);
        QFETCH(bool, removed);
        // 150 ms leaves time to see the ended job still listed before it is removed. With a far
        // shorter delay it could be gone at the first look, and index 0 would then be the other
        // job.
        BackstageJobCollection c(150);
        auto job = addJob(c, QStringLiteral("下载"), BackstageJobStatus::running);
        // This second job never ends, so it shows that a removal takes out the ended job alone and
        // not the whole list.
        auto other = addJob(c, QStringLiteral("分析"), BackstageJobStatus::running);
        job->emitJobChange(BackstageJobStatus(status), QStringLiteral("结束"));
        QTRY_COMPARE(c.jobs()[0]->message, QStringLiteral("结束")); // applied in place, still listed
        QCOMPARE(c.jobs().size(), 2);
        if (removed) {
            QTRY_COMPARE(c.jobs().size(), 1);
            QCOMPARE(c.jobs()[0], other);
        } else {
            QTest::qWait(400); // well past the removal delay
            QCOMPARE(c.jobs().size(), 2);
        }
    }

    void eventForAnUnknownIdChangesNothing() {
        BackstageJobCollection c(10);
        auto job = addJob(c, QStringLiteral("任务"), BackstageJobStatus::running);
        // Goes straight to the bus, since a job's own emitJobChange would not carry a foreign id.
        // If the event were wrongly applied, the message would become "x", and the 10 ms delay
        // would let a removal show within the wait.
        eventBus().emit(events::backstageJobChange,
                        BackstageJobEvent{QStringLiteral("no-such-id"), BackstageJobStatus::success,
                                          QStringLiteral("x")});
        QTest::qWait(100); // nothing changes within a while
        QCOMPARE(c.jobs().size(), 1);
        QCOMPARE(job->message, QStringLiteral("任务"));
    }

    void tickerShowsOneJobAtATimeInTurn() {
        BackstageJobCollection c(100000);
        // The tests turn the rows themselves through tick(), so the interval is set far beyond
        // their length. The last argument is the slide time, and 0 lets a new row stand at once.
        BackstageTicker ticker(&c, 1000000, 0);
        QCOMPARE(ticker.rowIdentity(), QString());
        QCOMPARE(ticker.width(), 0); // empty: takes no width
        auto first = addJob(c, QStringLiteral("第一"), BackstageJobStatus::running);
        QCOMPARE(ticker.shownMessage(), QStringLiteral("第一"));
        auto second = addJob(c, QStringLiteral("第二"), BackstageJobStatus::running);
        QCOMPARE(ticker.shownMessage(), QStringLiteral("第一"));
        // With two jobs the counter goes 0, 1, 2 and the shown index 0, 1, 0. The counter itself
        // is not set back on the wrap, hence the 2 at the end.
        ticker.tick();
        QCOMPARE(ticker.shownMessage(), QStringLiteral("第二"));
        // The identity joins the index, the message and the status name, so a change in one of
        // them makes it a different row.
        QCOMPARE(ticker.rowIdentity(), QStringLiteral("job_1_第二_BackstageJobStatus.running"));
        ticker.tick();
        QCOMPARE(ticker.shownMessage(), QStringLiteral("第一"));
        QCOMPARE(ticker.counter(), 2);
    }

    void tickerKeepsTheRowWhileNothingChangesAndFollowsNewText() {
        BackstageJobCollection c(100000);
        BackstageTicker ticker(&c, 1000000, 0);
        auto job = addJob(c, QStringLiteral("解析"), BackstageJobStatus::running);
        // The row is the label's parent. A QPointer turns null when the row is destroyed, which
        // the last check waits for. With a single job each tick lands on index 0 again, so the
        // identity stays equal and the same widget must remain.
        QPointer<QWidget> row = ticker.findChild<QWidget*>(QStringLiteral("tickerText"))->parentWidget();
        ticker.tick();
        ticker.tick();
        QCOMPARE(ticker.findChild<QWidget*>(QStringLiteral("tickerText"))->parentWidget(),
                 row.data()); // no new row
        job->emitJobChange(BackstageJobStatus::running, QStringLiteral("解析 50%"));
        ticker.tick();
        QCOMPARE(ticker.shownMessage(), QStringLiteral("解析 50%"));
        QTRY_VERIFY(!row);
    }

    // A failed entry tells why when clicked; other entries do nothing on a click.
    void aClickOnAFailedEntryShowsItsReason() {
        QWidget window;
        window.resize(800, 500);
        OverlayHost::setWindow(&window);
        // A failing check returns from the test early, and the guard still clears the global
        // window then. It is declared after the window, so it runs before the window is destroyed.
        const auto forget = qScopeGuard([] { OverlayHost::setWindow(nullptr); });
        window.show();
        BackstageJobCollection c(100000);
        auto* ticker = new BackstageTicker(&c, 1000000, 0, &window);
        ticker->show();
        auto running = addJob(c, QStringLiteral("解析中"), BackstageJobStatus::running);
        QTest::mouseClick(ticker, Qt::LeftButton, {}, QPoint(5, 15));
        QVERIFY(!OverlayHost::hasOpen());
        // The first text becomes the row's message and the notice's title, the second the reason
        // in the notice's body.
        running->fail(QStringLiteral("短语句库更新失败"),
                      QStringLiteral("无法连接服务器。服务器恢复后会自动重试。"));
        ticker->tick();
        QTRY_COMPARE(ticker->shownMessage(), QStringLiteral("短语句库更新失败"));
        QTest::mouseClick(ticker, Qt::LeftButton, {}, QPoint(5, 15));
        QTRY_VERIFY(OverlayHost::hasOpen());
        // No overlay was open before the click, so the last one is the notice just opened.
        QWidget* notice = OverlayHost::overlays().last();
        auto* text = notice->findChild<QLabel*>(QStringLiteral("noticeText"));
        QVERIFY(text);
        QCOMPARE(text->text(), QStringLiteral("无法连接服务器。服务器恢复后会自动重试。"));
        QCOMPARE(notice->findChild<QLabel*>(QStringLiteral("noticeTitle"))->text(),
                 QStringLiteral("短语句库更新失败"));
        QPushButton* ok = nullptr;
        for (QPushButton* b : notice->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("知道了")) ok = b;
        QVERIFY(ok);
        ok->click();
        QTRY_VERIFY(!OverlayHost::hasOpen());
    }

    // A failed job that can start again does so, as a new job, when the servers answer again;
    // one without a way to start again stays.
    void failedJobsStartAgainWhenTheServersAnswerAgain() {
        BackstageJobCollection c(100000);
        auto retried = addJob(c, QStringLiteral("甲失败"), BackstageJobStatus::running);
        auto stays = addJob(c, QStringLiteral("乙失败"), BackstageJobStatus::running);
        int starts = 0;
        // The retry only adds a new job; taking the failed one off the list is left to the
        // collection, as the remaining messages below show.
        retried->retry = [&] {
            ++starts;
            c.addJob(std::make_shared<BackstageJob>(QStringLiteral("甲重新开始")));
        };
        retried->fail(QStringLiteral("甲失败"), QStringLiteral("原因"));
        stays->fail(QStringLiteral("乙失败"), QStringLiteral("原因"));
        QTRY_VERIFY(ServerReachability::instance().waiting());
        // Emits the signal by hand in place of a real server answer. The retry has to run within
        // the emit, because the count is compared straight after it.
        Q_EMIT ServerReachability::instance().answeredAgain();
        QCOMPARE(starts, 1);
        QStringList left;
        for (const BackstageJobPtr& j : c.jobs())
            left << j->message;
        QCOMPARE(left, (QStringList{QStringLiteral("乙失败"), QStringLiteral("甲重新开始")}));
        // The job without a retry is still listed as failed but does not keep the wait alive. A
        // second answer therefore finds nothing to start, and the count stays at 1.
        QVERIFY(!ServerReachability::instance().waiting());
        Q_EMIT ServerReachability::instance().answeredAgain();
        QCOMPARE(starts, 1);
    }

    void tickerBecomesEmptyWhenTheLastJobLeaves() {
        BackstageJobCollection c(50);
        BackstageTicker ticker(&c, 1000000, 0);
        auto job = addJob(c, QStringLiteral("完成了"), BackstageJobStatus::running);
        QVERIFY(ticker.width() > 0);
        job->emitJobChange(BackstageJobStatus::success, QStringLiteral("完成了"));
        QTRY_VERIFY(c.jobs().isEmpty());
        QCOMPARE(ticker.rowIdentity(), QString());
        QCOMPARE(ticker.width(), 0);
        ticker.tick(); // an empty list does not count
        QCOMPARE(ticker.counter(), 0);
    }

    // A change while a row is still sliding in ends that slide first: no animation is left
    // holding a row that is gone (Qt warns of each), and one row stays, in place.
    void changeDuringASlideEndsItFirst_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("last job leaves") << QStringLiteral("empty");
        QTest::newRow("width changes") << QStringLiteral("width");
        QTest::newRow("next row") << QStringLiteral("tick");
    }
    void changeDuringASlideEndsItFirst() {
        QFETCH(QString, change);
        // Turns a matching Qt warning into a test failure; without it the warning would only be
        // logged.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("animation")));
        BackstageJobCollection c(10);
        // A slide of 60 seconds cannot finish by itself during the test, so one that is no longer
        // running was ended by the change.
        BackstageTicker ticker(&c, 1000000, 60000);
        auto first = addJob(c, QStringLiteral("第一"), BackstageJobStatus::running);
        auto second = addJob(c, QStringLiteral("第二"), BackstageJobStatus::running);
        // Counts only running animations that belong directly to the ticker; a stopped one that
        // still awaits deletion does not count.
        auto slides = [&ticker] {
            int n = 0;
            for (auto* a : ticker.findChildren<QAbstractAnimation*>(QString(), Qt::FindDirectChildrenOnly))
                n += a->state() == QAbstractAnimation::Running ? 1 : 0;
            return n;
        };
        ticker.tick(); // the second row slides in
        QCOMPARE(slides(), 1);
        if (change == QLatin1String("empty")) {
            // Both jobs must end, since the list has to become empty; the 10 ms delay then removes
            // them quickly.
            first->emitJobChange(BackstageJobStatus::success, QStringLiteral("第一"));
            second->emitJobChange(BackstageJobStatus::success, QStringLiteral("第二"));
            QTRY_VERIFY(c.jobs().isEmpty());
        } else if (change == QLatin1String("width")) {
            ticker.setAvailableWidth(200);
        } else {
            ticker.tick();
        }
        const int running = change == QLatin1String("tick") ? 1 : 0; // the next row's own slide
        QCOMPARE(slides(), running);
        // Rows left: none, the one in place, or the leaving and the entering one of the new slide.
        const int rows = change == QLatin1String("empty") ? 0 : change == QLatin1String("width") ? 1 : 2;
        // Old rows may be deleted only once the event loop runs, so the count is awaited, unlike
        // the slides, which must be right at once.
        QTRY_COMPARE(ticker.findChildren<QLabel*>(QStringLiteral("tickerText")).size(), rows);
        if (running == 0 && change != QLatin1String("empty")) {
            auto* row = ticker.findChild<QLabel*>(QStringLiteral("tickerText"))->parentWidget();
            // The ended slide must leave its row at the final position, not at the point it had
            // reached.
            QCOMPARE(row->pos(), QPoint(0, 0));
        }
    }

    // A spinner wakes the process only while it can be seen: not in a page never shown, not in
    // the background page of a stack, not after its window or itself is hidden.
    void spinnerTurnsOnlyWhileShown() {
        QStackedWidget stack;
        auto* front = new QWidget;
        auto* back = new QWidget;
        stack.addWidget(front);
        stack.addWidget(back);
        auto* spinner = new ArcSpinner(16, 2, Qt::white, 2, back);
        // The spinner's own child timer is what wakes the process, so its active state is checked
        // rather than any painting.
        auto* turn = spinner->findChild<QTimer*>();
        QVERIFY(turn);
        QVERIFY(!turn->isActive());
        stack.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stack));
        QVERIFY(!turn->isActive()); // its page is behind the front one
        // A QStackedWidget hides the pages that are not current, so switching pages shows and
        // hides the spinner through its parent. The timer must follow within the call, as no event
        // loop runs before the check.
        stack.setCurrentWidget(back);
        QVERIFY(turn->isActive());
        QCOMPARE(turn->interval(), 80);
        stack.setCurrentWidget(front);
        QVERIFY(!turn->isActive());
        stack.setCurrentWidget(back);
        stack.hide();
        QVERIFY(!turn->isActive());
        stack.show();
        QVERIFY(turn->isActive());
        spinner->hide();
        QVERIFY(!turn->isActive());
        spinner->show();
        QVERIFY(turn->isActive());
    }

    // ---- Start-up schedule ----

    void delayedRunWithANegativeDelayRunsAtOnce() {
        int ran = 0;
        // The captures of a coroutine lambda live in the lambda object, not in the coroutine, so
        // the function is kept in a variable that outlives the run.
        std::function<QCoro::Task<int>()> task = [&ran]() -> QCoro::Task<int> {
            ++ran;
            co_return 7;
        };
        QCOMPARE(QCoro::waitFor(DelayExecutor::run<int>(-5, task)), 7);
        QCOMPARE(ran, 1);
    }

    void periodicRunsNeverOverlapAndAFailureEndsThem() {
        // The map is shared by the whole process, so entries left under the same name are dropped
        // first.
        DelayExecutor::running().clear();
        int started = 0;
        bool release = false;
        bool failNext = false;
        std::function<QCoro::Task<void>()> task = [&]() -> QCoro::Task<void> {
            ++started;
            // Holds the first run open until release is set. At a 20 ms interval about five ticks
            // pass during the 100 ms wait below, and none may start a second run.
            while (!release)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            if (failNext) throw std::runtime_error("分析失败");
        };
        QStringList uncaught;
        GuardedScope::setHandler(
            [&](std::exception_ptr e, const QString&) { uncaught << GuardedScope::describe(e); });
        QPointer<QTimer> timer = DelayExecutor::scheduleEvery(task, QStringLiteral("nlp_service"), 20);
        // Uses count because operator[] would insert the missing name and so spoil the check for
        // absence.
        QVERIFY(
            !DelayExecutor::running().count(QStringLiteral("nlp_service"))); // absent before the first run
        QTRY_COMPARE(started, 1);
        QTest::qWait(100); // several ticks while the run is in progress
        QCOMPARE(started, 1);
        QCOMPARE(DelayExecutor::running()[QStringLiteral("nlp_service")], true);
        release = true;
        QTRY_VERIFY(started >= 2);
        // The flag is read at the end of a run, so the next run to get there throws. The exception
        // reaches the handler, the name leaves the map and the timer is deleted, after which the
        // start count must stand still.
        failNext = true;
        QTRY_VERIFY(!uncaught.isEmpty());
        QVERIFY(uncaught.first().contains(QString::fromUtf8("分析失败")));
        QVERIFY(!DelayExecutor::running().count(QStringLiteral("nlp_service")));
        QTRY_VERIFY(!timer);
        const int after = started;
        QTest::qWait(100);
        QCOMPARE(started, after);
        GuardedScope::setHandler(nullptr);
    }

    void scheduleStartsOnlyTheFilledSeamsAfterTheirDelays() {
        DelayExecutor::running().clear();
        QStringList order;
        StartService::Services services;
        // The name is copied into the inner lambda because mark's parameter is gone when the task
        // runs; the list is shared by reference so that both tasks write to one order.
        auto mark = [&order](QString name) {
            return [&order, name]() -> QCoro::Task<void> {
                order << name;
                co_return;
            };
        };
        services.wordsCoupletInitialize = mark(QStringLiteral("couplet"));
        services.shortSentenceInitialize = mark(QStringLiteral("sentence"));
        // No phrase pack or analysis service in this build: those seams stay empty.
        StartService schedule(StartService::Delays{10, 30, 60, 120}, services);
        // Waits only for start() itself, which returns before the first delay is over; the tasks
        // follow later from the event loop.
        QCoro::waitFor(schedule.start());
        QVERIFY(order.isEmpty()); // nothing runs before its delay
        QVERIFY(!schedule.nlpTimer());
        QTRY_COMPARE(order, (QStringList{QStringLiteral("couplet"), QStringLiteral("sentence")}));
    }

    void scheduleTakesTheInstalledTasks() {
        // Each override notes its own label, so the final list shows which task each service
        // function reaches.
        struct Recording : StartupTasks {
            QStringList calls;
            QCoro::Task<void> initializeWordsCouplet() override {
                calls << QStringLiteral("couplet");
                co_return;
            }
            QCoro::Task<void> analysisTick() override {
                calls << QStringLiteral("analysis");
                co_return;
            }
            QCoro::Task<void> initializeShortSentences() override {
                calls << QStringLiteral("sentence");
                co_return;
            }
            QCoro::Task<void> initializeAll3000() override {
                calls << QStringLiteral("all3000");
                co_return;
            }
        } tasks;
        StartupTasks::install(nullptr);
        // With nothing installed all four functions are empty, which is how the schedule knows a
        // seam to skip.
        const StartService::Services none = StartService::installedServices();
        QVERIFY(!none.wordsCoupletInitialize && !none.nlpStart && !none.shortSentenceInitialize &&
                !none.all3000Initialize);
        StartupTasks::install(&tasks);
        const StartService::Services services = StartService::installedServices();
        QCoro::waitFor(services.wordsCoupletInitialize());
        // This service leads to analysisTick, though the two names differ.
        QCoro::waitFor(services.nlpStart());
        QCoro::waitFor(services.shortSentenceInitialize());
        QCoro::waitFor(services.all3000Initialize());
        // Takes out the pointer to the local object before the compare, which may return early and
        // end that object's life.
        StartupTasks::install(nullptr);
        QCOMPARE(tasks.calls, (QStringList{QStringLiteral("couplet"), QStringLiteral("analysis"),
                                           QStringLiteral("sentence"), QStringLiteral("all3000")}));
    }
};

QTEST_MAIN(TestShellJobs)
#include "test_shell_jobs.moc"
