/*
 * Exercises the core services one by one through their public calls, from scheduling hints and
 * run-time library loading to ids, paths, window sizes and error reporting. The services keep
 * process-wide state, so tests put it back with resetForTest, either in init or in their own body.
 * Where time or the host matters, a TestClock or TestPlatform object made at the top of a test
 * stands in for the real one during that test. Coroutines are run to their result with await, and
 * what they did is then compared through recorded lists, files on disk or returned values.
 */
#include "core/base/app_exception.h"
#include "core/base/app_shutdown.h"
#include "core/base/build_settings.h"
#include "core/base/click_utils.h"
#include "core/base/crash_handler.h"
#include "core/base/file_picker.h"
#include "core/base/lazy_library.h"
#include "core/base/path_converter.h"
#include "core/base/qt_translations.h"
#include "core/base/snowflake_id_generator.h"
#include "core/base/spawn.h"
#include "core/base/thread_scheduling.h"
#include "core/base/time_utils.h"
#include "core/base/window_size_manager.h"
#include "core/session/prefs_manager.h"
#include "recorded_messages.h"
#include "test_async.h"
#include "test_clock.h"
#include "test_platform.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QMutex>
#include <QSysInfo>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/resource.h>

using namespace orvan;
using orvan::test::TestClock;
using orvan::test::TestPlatform;

namespace {
using RecordingSink = orvan::test::InstalledMessages;

// Leaving the function destroys f, which flushes and closes it, so the bytes are on disk when the
// caller goes on to load them. The folder must exist already, because opening a QFile creates the
// file but not its parent.
void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}
// A folder that does not exist lists as empty and counts 0, so this can be polled before the first
// file has been written.
int countFiles(const QString& dir) {
    return QDir(dir).entryList(QDir::Files).size();
}

// Function tables for the run-time loading: zlib is on every machine that runs Qt.
struct ZlibApi {
    // An untyped function pointer is enough here: the tests check it against null and do not call
    // through it.
    void (*function)() = nullptr;
};
// The counter goes up before anything that can throw, so a failed load counts as an attempt too.
// requireAll stands before the return so that a table with an unresolved entry is not handed out.
ZlibApi loadZlibFunction(const char* symbol, std::atomic<int>& loads) {
    ++loads;
    LibraryLoader lib(QStringLiteral("z"), 1, QStringLiteral("无法加载: "));
    ZlibApi api;
    lib.resolve(api.function, symbol);
    lib.requireAll();
    return api;
}
// One counter per loader, so that the failing load does not disturb the count of the working one.
// They are atomic because the loaders are reached from several threads, and they are compared as
// absolute values, so a second test using the same loader would have to allow for the earlier
// count.
std::atomic<int> versionLoads{0}, missingLoads{0};
// lazyApi takes the loader's address as a template argument, so the symbol and the counter cannot
// be passed in at the call; each combination needs a function of its own without parameters.
ZlibApi loadVersion() {
    return loadZlibFunction("zlibVersion", versionLoads);
}
ZlibApi loadMissing() {
    return loadZlibFunction("orvan_no_such_function", missingLoads);
}
} // namespace

// Qt Test runs the private slots as test functions in the order they are declared. A slot ending
// in _data fills the table for the test of the same name, which then runs once for each row.
class TestCoreServices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The scheduling hints: the short slice reaches the kernel as asked (the hand-made call
    // structure has the kernel's layout), the batch scope gives the thread its class back, and
    // neither resets a thread's raised nice value, which would need a privilege to undo.
    void schedulingHintsKeepTheThreadsNiceValue() {
        // The worker thread only fills this in, and the checks follow after join, because a
        // failing QVERIFY or QCOMPARE merely returns from the function it stands in, and inside
        // the thread's lambda that would not end the test. The start values of policyInBatch and
        // policyAfterBatch are -1, which is no scheduling class, so a value that was never set
        // cannot pass.
        struct Seen {
            bool sliceAsked = false;
            std::optional<qint64> slice; // as the kernel reports it, where it does
            int niceAfterSlice = 0, policyInBatch = -1, niceInBatch = 0, policyAfterBatch = -1,
                niceAfterBatch = 0;
            bool batchActive = false, niceRaised = false;
        } seen;
        // thread-self means whichever thread opens the file, so this has to be called on the
        // thread being examined. No value comes back if the file cannot be opened or has no such
        // line, and the comparison further down is then left out.
        auto sliceOfThisThread = []() -> std::optional<qint64> {
            QFile sched(QStringLiteral("/proc/thread-self/sched"));
            if (!sched.open(QIODevice::ReadOnly)) return std::nullopt;
            for (const QByteArray& line : sched.readAll().split('\n'))
                if (line.startsWith("se.slice")) return line.split(':').last().trimmed().toLongLong();
            return std::nullopt;
        };
        // A thread of its own takes the raised nice value with it when it ends. On the main thread
        // the value would stay for all the later tests, since lowering it again needs a privilege.
        std::thread([&] {
            seen.niceRaised = ::setpriority(PRIO_PROCESS, 0, 3) == 0; // 0: this thread
            seen.sliceAsked = askShortTimeSlice();
            seen.slice = sliceOfThisThread();
            seen.niceAfterSlice = ::getpriority(PRIO_PROCESS, 0);
            {
                // The scope object needs a name: an unnamed temporary would be destroyed at the
                // end of its own line, before the readings below. The inner braces end it before
                // the policy is read again.
                const BatchWorkScope batch;
                seen.batchActive = batch.active();
                seen.policyInBatch = ::sched_getscheduler(0);
                seen.niceInBatch = ::getpriority(PRIO_PROCESS, 0);
            }
            seen.policyAfterBatch = ::sched_getscheduler(0);
            seen.niceAfterBatch = ::getpriority(PRIO_PROCESS, 0);
        }).join();
        QVERIFY(seen.niceRaised);
        QCOMPARE(seen.niceAfterSlice, 3);
        // Kernels before 6.12 keep their own slice for the normal class.
        const QList<QString> kernel = QSysInfo::kernelVersion().split(QLatin1Char('.'));
        // A version such as 6.8.0 gives 6 and 8 and skips the slice check, 6.12.3 gives 6 and 12
        // and runs it, and 7.0 passes on the major number alone. A missing part reads as 0.
        const int major = kernel.value(0).toInt(), minor = kernel.value(1).toInt();
        if (major > 6 || (major == 6 && minor >= 12)) {
            QVERIFY(seen.sliceAsked);
            if (seen.slice) QCOMPARE(*seen.slice, qint64(100000)); // where the kernel lists it
        }
        QVERIFY(seen.batchActive);
        QCOMPARE(seen.policyInBatch, int(SCHED_BATCH));
        QCOMPARE(seen.niceInBatch, 3);
        QCOMPARE(seen.policyAfterBatch, int(SCHED_OTHER));
        QCOMPARE(seen.niceAfterBatch, 3);
    }

    // A library loaded at its first use: loaded once however many threads ask at the same time,
    // and a library or function that is missing is named in the error every caller gets, without
    // a second attempt.
    void libraryLoadedAtFirstUse() {
        try {
            // The constructor itself has to throw. If it does not, QFAIL records the failure and
            // returns from the test.
            LibraryLoader(QStringLiteral("orvan-no-such-library"), 1, QStringLiteral("无法加载: "));
            QFAIL("a missing library was not reported");
        } catch (const std::runtime_error& e) {
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(QStringLiteral("无法加载: ")), e.what());
        }

        std::vector<std::thread> callers;
        std::atomic<int> answered{0};
        for (int i = 0; i < 8; ++i)
            callers.emplace_back([&answered] {
                // The pointer is looked at inside each thread, so all eight have to get a filled
                // table, including those that arrive while the first is still loading.
                if (lazyApi<ZlibApi, &loadVersion>().function) ++answered;
            });
        for (std::thread& t : callers)
            t.join();
        QCOMPARE(answered.load(), 8);
        QCOMPARE(versionLoads.load(), 1);

        // The second round is the point: it must meet the same error text while missingLoads stays
        // at 1, so the failure of the first attempt has to be remembered and thrown again.
        for (int i = 0; i < 2; ++i) {
            try {
                lazyApi<ZlibApi, &loadMissing>();
                QFAIL("a missing function was not reported");
            } catch (const std::runtime_error& e) {
                QCOMPARE(QString::fromUtf8(e.what()),
                         QStringLiteral("无法加载: 缺少函数 orvan_no_such_function"));
            }
        }
        QCOMPARE(missingLoads.load(), 1);
    }

    // Qt's own texts (a text field's context menu, the standard buttons) come in Chinese once
    // the zh_CN translation of Qt's base module is loaded; without it they stay English.
    void qtOwnTextsAreChinese() {
        // The failing install and the English text are checked first, since translate consults the
        // translators installed in the application and the Chinese one would already answer after
        // the successful install below. This half also runs on machines where the test is skipped
        // afterwards.
        QVERIFY(!QtTranslations::install(QStringLiteral("/nonexistent")));
        QCOMPARE(QCoreApplication::translate("QLineEdit", "&Undo"), QStringLiteral("&Undo"));
        if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_zh_CN.qm"))
            QSKIP("qt6-translations-l10n is not installed");
        QVERIFY(QtTranslations::install());
        QCOMPARE(QCoreApplication::translate("QLineEdit", "&Undo"), QString::fromUtf8("撤消(&U)"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("取消"));
    }

    void shutdownRunsEachStepOnceInOrderPastAFailure() {
        AppShutdown::resetForTest();
        QStringList ran;
        // The steps capture ran by reference, so they may be run only while this test function is
        // still active.
        AppShutdown::add(QStringLiteral("一"), [&]() -> QCoro::Task<void> {
            ran << QStringLiteral("一");
            co_return;
        });
        AppShutdown::add(QStringLiteral("二"), [&]() -> QCoro::Task<void> {
            ran << QStringLiteral("二");
            throw std::runtime_error("step failed");
            // This line is never reached, yet it makes the lambda a coroutine. Without it the
            // exception would leave the plain call itself instead of travelling through the
            // returned task.
            co_return;
        });
        AppShutdown::add(QStringLiteral("三"), [&]() -> QCoro::Task<void> {
            ran << QStringLiteral("三");
            co_return;
        });
        orvan::test::await(AppShutdown::run());
        orvan::test::await(AppShutdown::run()); // a second close does nothing more
        QCOMPARE(ran, (QStringList{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")}));
        QVERIFY(AppShutdown::hasRun());
        AppShutdown::resetForTest();
    }

    void pendingWritesFinishWithinTheBound() {
        // The lambda captures nothing and takes its arguments by value, so the suspended coroutine
        // does not depend on the lambda object. The timer lives in the coroutine's own frame and
        // therefore lasts across the co_await.
        auto slowWrite = [](int ms, bool* done) -> QCoro::Task<void> {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(ms);
            co_await timer;
            *done = true;
        };
        bool written = false;
        spawnWrite(slowWrite(50, &written), QStringLiteral("保存"));
        // No event loop has run since spawnWrite, so the write is still waiting for its 50 ms
        // timer and must be counted as open.
        QCOMPARE(PendingWrites::count(), 1);
        QVERIFY(orvan::test::await(PendingWrites::drain(5000)));
        QVERIFY(written);
        QCOMPARE(PendingWrites::count(), 0);

        // A write that outlasts the bound: the drain gives up and says so.
        bool late = false;
        spawnWrite(slowWrite(2000, &late), QStringLiteral("保存"));
        QVERIFY(!orvan::test::await(PendingWrites::drain(30)));
        QVERIFY(!late);
        // The 2000 ms write was not cancelled when the 30 ms drain gave up, and a later drain can
        // still wait for it. The test must not return before it ends, because the coroutine writes
        // through a pointer to the local variable late.
        QVERIFY(orvan::test::await(PendingWrites::drain(10000)));
        QVERIFY(late);

        // A failing write still counts as finished (and is reported, not lost).
        QStringList reported;
        GuardedScope::setHandler([&](std::exception_ptr, const QString& where) { reported << where; });
        auto failing = []() -> QCoro::Task<void> {
            throw std::runtime_error("disk full");
            co_return;
        };
        spawnWrite(failing(), QStringLiteral("保存失败"));
        QVERIFY(orvan::test::await(PendingWrites::drain(1000)));
        QCOMPARE(reported, QStringList{QStringLiteral("保存失败")});
        // The handler refers to the local list reported, so it is taken out before that list goes
        // away.
        GuardedScope::setHandler(nullptr);
    }

    // Qt Test calls init before each test function and each data row. The tests set their clocks
    // to unrelated moments: without the reset, the last stamp or click of one could lie ahead of
    // the next one's clock and look like a rollback or a repeated click.
    void init() {
        SnowflakeIdGenerator::resetForTest();
        ClickUtils::resetForTest();
    }

    void snowflakeLayout() {
        TestClock clock(1704067200001LL); // 2024-01-01 00:00:00.001 UTC
        // The clock stands 1 ms after the generator's epoch. The stamp sits from bit 17 up, giving
        // 1 * 131072, a fixed part adds 4096 at bit 12, and the sequence in the low twelve bits
        // starts at 0: 131072 + 4096 = 135168. The next id in the same millisecond adds 1.
        QCOMPARE(SnowflakeIdGenerator::generateId(), 135168);
        QCOMPARE(SnowflakeIdGenerator::generateId(), 135169);
        clock.advanceMs(1);
        const qint64 a = SnowflakeIdGenerator::generateId();
        clock.advanceMs(1);
        const qint64 b = SnowflakeIdGenerator::generateId();
        // One millisecond later with both sequences at 0, two ids differ by exactly 1 << 17. This
        // holds only because the sequence starts again at 0 with a new stamp, which the next line
        // checks.
        QCOMPARE(b - a, 131072);
        QCOMPARE(a & 0xFFF, 0);
        const QString text = SnowflakeIdGenerator::generateIdString();
        QVERIFY(!text.startsWith(QLatin1Char('0')) && !text.startsWith(QLatin1Char('-')));
    }

    void snowflakeClockBack() {
        TestClock clock(1704067300000LL);
        SnowflakeIdGenerator::generateId();
        clock.advanceMs(-1000);
        try {
            SnowflakeIdGenerator::generateId();
            QFAIL("expected an error");
        } catch (const std::exception& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("时钟回拨，无法生成ID"));
        }
        // From 1000 ms behind, 1001 ms forward lands 1 ms past the last stamp used. The refused
        // call must leave the generator usable, so this one has to succeed.
        clock.advanceMs(1001);
        SnowflakeIdGenerator::generateId(); // caught up again
    }

    void snowflakeUnderAFrozenClockNeverSpins() {
        // A clock that stands still: more ids than one millisecond holds still come at once,
        // unique and increasing.
        TestClock clock(1704067400000LL);
        qint64 previous = SnowflakeIdGenerator::generateId();
        // One millisecond has room for 4096 sequence numbers, so with the id above these 12289 ids
        // overrun it three times, and the stamps have to run ahead of the standing clock.
        for (int i = 0; i < 3 * 4096; ++i) {
            const qint64 id = SnowflakeIdGenerator::generateId();
            QVERIFY(id > previous);
            previous = id;
        }
        // The clock catching up (or staying behind the borrowed stamps) is no rollback.
        clock.advanceMs(1);
        // The clock is now only 1 ms past its start and still behind the stamps already given out,
        // yet the next id must be larger rather than an error.
        QVERIFY(SnowflakeIdGenerator::generateId() > previous);
        clock.advanceMs(10);
        const qint64 later = SnowflakeIdGenerator::generateId();
        // Shifting out the low 17 bits and adding the epoch gives the stamp back as a time. At 11
        // ms past the start the clock has overtaken the stamps that ran ahead, so the id must
        // carry the clock's own time again: 1704067400000 + 11.
        QCOMPARE((later >> 17) + SnowflakeIdGenerator::kEpochMs, 1704067400011LL);
    }

    void snowflakeAcrossThreadsNeverRepeats() {
        QSet<qint64> ids;
        QMutex m;
        QList<QThread*> threads;
        for (int t = 0; t < 4; ++t) {
            threads << QThread::create([&] {
                // Each thread collects its ids in a list of its own and takes the mutex only to
                // merge them. Locking around every call would line the threads up and hide a race
                // in the generator.
                QList<qint64> mine;
                for (int i = 0; i < 20000; ++i)
                    mine << SnowflakeIdGenerator::generateId();
                QMutexLocker l(&m);
                for (qint64 id : mine)
                    ids.insert(id);
            });
            threads.last()->start();
        }
        for (auto* t : threads) {
            t->wait();
            delete t;
        }
        // 4 threads times 20000 ids; a repeated id would collapse in the set and make it smaller.
        QCOMPARE(ids.size(), 80000);
    }

    void timeTexts() {
        const QDateTime t(QDate(2024, 3, 5), QTime(7, 8, 9, 250));
        QCOMPARE(DatetimeExtension::formatDateTimeStr(t), QStringLiteral("2024-03-05 07:08:09"));
        // The date is built in local time and formatted back to local time, so the expected texts
        // do not depend on the machine's time zone.
        const qint64 us = t.toMSecsSinceEpoch() * 1000;
        QCOMPARE(TimeUtils::isoLocal(us), QStringLiteral("2024-03-05T07:08:09.250"));
        // The fraction has three digits for whole milliseconds and grows to six once there is a
        // remainder: 250 ms and 75 µs give .250075.
        QCOMPARE(TimeUtils::isoLocal(us + 75), QStringLiteral("2024-03-05T07:08:09.250075"));
    }

    void clickGuards_data() {
        QTest::addColumn<QList<int>>("times");
        QTest::addColumn<QList<bool>>("global");
        QTest::addColumn<QList<bool>>("byKey");
        // Here the two guards part. At 800 the global one measures from the refused click at 400,
        // finds 400 ms and refuses again, while the keyed one measures from the accepted click at
        // 0 and lets it through.
        QTest::newRow("0,400,800") << QList<int>{0, 400, 800} << QList<bool>{false, true, true}
                                   << QList<bool>{false, true, false};
        // A gap of exactly 500 ms is no longer a duplicate for either guard.
        QTest::newRow("0,500") << QList<int>{0, 500} << QList<bool>{false, false}
                               << QList<bool>{false, false};
        // Steady clicking keeps the global guard closed, as every click restarts its interval. The
        // keyed guard accepts 600, being 600 ms after 0, and then refuses 900, being 300 ms after
        // 600.
        QTest::newRow("every 300") << QList<int>{0, 300, 600, 900} << QList<bool>{false, true, true, true}
                                   << QList<bool>{false, true, false, true};
    }
    void clickGuards() {
        QFETCH(QList<int>, times);
        QFETCH(QList<bool>, global);
        QFETCH(QList<bool>, byKey);
        TestClock clock(1'700'000'000'000LL);
        for (int i = 0; i < times.size(); ++i) {
            // The times are offsets from the start and not gaps, so the clock is set rather than
            // advanced.
            clock.setMs(1'700'000'000'000LL + times[i]);
            QCOMPARE(ClickUtils::isDuplicatedClick(), global[i]);
            QCOMPARE(ClickUtils::isDuplicatedClickByKey(QStringLiteral("k")), byKey[i]);
        }
        // Asked at the moment of the last click on k, which shows that keys do not share their
        // intervals.
        QCOMPARE(ClickUtils::isDuplicatedClickByKey(QStringLiteral("other")), false);
    }

    void tapThrottle() {
        TestClock clock(1'700'000'000'000LL);
        TapThrottle tap;
        QVERIFY(tap.accept());
        clock.advanceMs(200);
        // Exactly 200 ms is still too early and 201 is enough. The refused tap must not restart
        // the interval, or the tap 1 ms later would be refused as well.
        QVERIFY(!tap.accept());
        clock.advanceMs(1);
        QVERIFY(tap.accept());
    }

    void typingAddressEncodesToken() {
        TestPlatform platform;
        qputenv("ORVAN_TYPING_SITE_URL", "https://typing.example/");
        // With no token stored the address is still built, with an empty token parameter, and the
        // base's trailing slash is not doubled before spell.
        QCOMPARE(
            AppConfig::QuillowDaZiUrl(orvan::test::await(PrefsManager::getUserToken())).value_or(QString()),
            QStringLiteral("https://typing.example/spell?token=&isDarkMode=true&isShowHeader=true"));
        // These characters have a meaning inside a query: an unescaped & would end the token after
        // d and start another parameter. They must therefore arrive as %2B, %2F, %3D and %26.
        platform.secure[QStringLiteral("Halvorn.OrvanEnglish.V2.UserToken")] = QStringLiteral("a+b/c=d&e");
        QCOMPARE(
            AppConfig::QuillowDaZiUrl(orvan::test::await(PrefsManager::getUserToken())).value_or(QString()),
            QStringLiteral(
                "https://typing.example/spell?token=a%2Bb%2Fc%3Dd%26e&isDarkMode=true&isShowHeader=true"));
        // An address that may not carry the token builds none, whatever the token.
        qputenv("ORVAN_TYPING_SITE_URL", "http://typing.example");
        QVERIFY(!AppConfig::QuillowDaZiUrl(QStringLiteral("secret")).has_value());
        qunsetenv("ORVAN_TYPING_SITE_URL");
    }

    // Only an https site, or http on this machine, may receive the token.
    void typingSiteBase_data() {
        QTest::addColumn<QString>("configured");
        // An empty base means that no address is expected at all; the test turns it into a check
        // that the optional holds nothing.
        QTest::addColumn<QString>("base");
        QTest::newRow("https") << "https://typing.example"
                               << "https://typing.example";
        QTest::newRow("https path") << "https://typing.example/app/"
                                    << "https://typing.example/app/";
        QTest::newRow("loopback v4") << "http://127.0.0.1:8080/typing"
                                     << "http://127.0.0.1:8080/typing";
        // The whole 127.x.x.x range is loopback, not just 127.0.0.1.
        QTest::newRow("loopback other") << "http://127.3.4.5"
                                        << "http://127.3.4.5";
        QTest::newRow("loopback v6") << "http://[::1]:9000"
                                     << "http://[::1]:9000";
        QTest::newRow("localhost") << "http://localhost:9000"
                                   << "http://localhost:9000";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("relative") << "/spell"
                                  << "";
        QTest::newRow("no scheme") << "typing.example"
                                   << "";
        QTest::newRow("http remote") << "http://typing.example"
                                     << "";
        // This host merely begins like a loopback address and is an ordinary name, so a comparison
        // of the first characters would wrongly let it pass.
        QTest::newRow("http lookalike") << "http://127.0.0.1.example"
                                        << "";
        QTest::newRow("file") << "file:///tmp/spell.html"
                              << "";
        QTest::newRow("javascript") << "javascript:alert(1)"
                                    << "";
        // This row and the two after it use https and are refused all the same: the base may have
        // a path, but no user part, query or fragment.
        QTest::newRow("user part") << "https://me:pw@typing.example"
                                   << "";
        QTest::newRow("query") << "https://typing.example/?a=1"
                               << "";
        QTest::newRow("fragment") << "https://typing.example/#x"
                                  << "";
    }
    void typingSiteBase() {
        QFETCH(QString, configured);
        QFETCH(QString, base);
        const std::optional<QUrl> got = AppConfig::typingSiteBase(configured);
        QCOMPARE(got.has_value(), !base.isEmpty());
        if (got) QCOMPARE(got->toString(), base);
    }

    void pathConverter() {
        TestPlatform platform;
        const QString data =
            orvan::test::await(PathConverter::buildAbsolutePathAndCreate(QStringLiteral("data")));
        QCOMPARE(data, platform.dataDir() + QStringLiteral("/data"));
        QVERIFY(QFileInfo(data).isDir());
        const QString nested =
            orvan::test::await(PathConverter::buildAbsolutePath(QStringLiteral("download/translate_audio")));
        // buildAbsolutePath creates the folder too, including the download level above it.
        QVERIFY(QFileInfo(nested).isDir());
        QCOMPARE(orvan::test::await(PathConverter::buildAbsolutePath()), platform.dataDir());
    }

    void pathConverterFallsBackToTemp() {
        TestPlatform platform;
        // With the override cleared, the documents folder is asked for over the path_provider
        // channel registered below. That channel fails for this one method and answers the
        // temporary folder for others.
        PathConverter::setDocumentsOverride({});
        platform.registry().registerChannel(
            QStringLiteral("path_provider"),
            [](const QString& m, const QVariantList&) -> QCoro::Task<QVariant> {
                if (m == QLatin1String("getApplicationDocumentsDirectory"))
                    throw ChannelError(QStringLiteral("x"), QStringLiteral("无"));
                co_return QDir::tempPath();
            });
        QCOMPARE(orvan::test::await(PathConverter::buildAbsolutePath()),
                 QDir::tempPath() + QStringLiteral("/orvan_english_desktop"));
    }

    // The picker asks the host for several files or for one, with the caller's start folder, and a
    // one-file pick answers a single path (or nothing when cancelled).
    void filePickerAsksTheHostForOneOrSeveral() {
        TestPlatform platform;
        // With no override set, the picker's calls go to the file_selector channel, where the
        // handler below records them.
        FilePicker::setOverride(nullptr);
        QList<std::pair<QString, QVariantList>> calls;
        QStringList answer{QStringLiteral("/a/b.png"), QStringLiteral("/a/c.png")};
        platform.registry().registerChannel(
            QStringLiteral("file_selector"),
            [&calls, &answer](const QString& m, const QVariantList& args) -> QCoro::Task<QVariant> {
                calls.push_back({m, args});
                QStringList out = answer;
                // The fake host answers one path for openFile and the whole list for openFiles,
                // and an emptied list plays the cancelled dialog.
                if (m == QLatin1String("openFile") && !out.isEmpty()) out = QStringList(answer.first());
                co_return out;
            });
        const QStringList exts{QStringLiteral("png")};
        QCOMPARE(orvan::test::await(FilePicker::openFiles(QStringLiteral("Images"), exts)), answer);
        QCOMPARE(
            orvan::test::await(FilePicker::openFile(QStringLiteral("Images"), exts, QStringLiteral("/a"))),
            QStringLiteral("/a/b.png"));
        answer.clear();
        QCOMPARE(orvan::test::await(FilePicker::openFile(QStringLiteral("Images"), exts)), QString());
        QCOMPARE(calls.size(), 3);
        QCOMPARE(calls[0].first, QStringLiteral("openFiles"));
        // The arguments are read by position: 1 holds the extensions and 2 the start folder. value
        // gives an empty QVariant for a missing position, so this passes whether the folder was
        // sent empty or left out.
        QCOMPARE(calls[0].second.value(2).toString(), QString());
        QCOMPARE(calls[1].first, QStringLiteral("openFile"));
        QCOMPARE(calls[1].second.value(1).toStringList(), exts);
        QCOMPARE(calls[1].second.value(2).toString(), QStringLiteral("/a"));
    }

    void windowSizeFile_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<bool>("fileKept");
        QTest::newRow("integers") << QByteArray(R"({"width":1600,"height":900})") << true << QSizeF(1600, 900)
                                  << true;
        QTest::newRow("reals") << QByteArray(R"({"width":1440.0,"height":900.0,"timestamp":1})") << true
                               << QSizeF(1440, 900) << true;
        // The limits belong to the valid range: 800 to 3840 wide and 600 to 2160 high.
        QTest::newRow("lower bounds")
            << QByteArray(R"({"width":800,"height":600})") << true << QSizeF(800, 600) << true;
        QTest::newRow("upper bounds")
            << QByteArray(R"({"width":3840,"height":2160})") << true << QSizeF(3840, 2160) << true;
        QTest::newRow("too wide") << QByteArray(R"({"width":4000,"height":900})") << false << QSizeF()
                                  << true;
        QTest::newRow("too low") << QByteArray(R"({"width":1280,"height":500})") << false << QSizeF() << true;
        QTest::newRow("zero") << QByteArray(R"({"width":0,"height":900})") << false << QSizeF() << true;
        QTest::newRow("negative") << QByteArray(R"({"width":-5,"height":900})") << false << QSizeF() << true;
        // Content that is not a JSON object makes the load delete the file. An object with a
        // missing, mistyped or out-of-range value is refused too, but its file stays.
        QTest::newRow("text") << QByteArray("abc") << false << QSizeF() << false;
        QTest::newRow("list") << QByteArray("[1280,720]") << false << QSizeF() << false;
        QTest::newRow("missing height") << QByteArray(R"({"width":1280})") << false << QSizeF() << true;
        QTest::newRow("string width")
            << QByteArray(R"({"width":"1280","height":720})") << false << QSizeF() << true;
    }
    void windowSizeFile() {
        QFETCH(QByteArray, content);
        QFETCH(bool, valid);
        QFETCH(QSizeF, size);
        QFETCH(bool, fileKept);
        TestPlatform platform;
        // writeFile does not create folders, so the data folder has to be there first.
        QDir().mkpath(platform.dataDir());
        const QString path = platform.dataDir() + QStringLiteral("/window_size.json");
        writeFile(path, content);
        const auto loaded = orvan::test::await(WindowSizeManager::loadWindowSize());
        QCOMPARE(WindowSizeManager::isValidSize(loaded), valid);
        if (valid) QCOMPARE(*loaded, size);
        QCOMPARE(QFile::exists(path), fileKept);
        if (fileKept) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), content); // never rewritten by a read
        }
    }

    void windowSizeSaveRoundTrip() {
        TestPlatform platform;
        TestClock clock(1'718'000'000'000LL);
        WindowSizeManager::resetForTest();
        WindowSizeManager::saveWindowSizeSync(QSizeF(1440, 900)); // no folder yet: skipped
        QVERIFY(!QFile::exists(platform.dataDir() + QStringLiteral("/window_size.json")));
        // Nothing is loaded, but this call is needed for the next step: after it the same save
        // that was skipped above finds its folder and writes.
        QVERIFY(!orvan::test::await(WindowSizeManager::loadWindowSize()));
        WindowSizeManager::saveWindowSizeSync(QSizeF(1440, 900));
        QFile f(platform.dataDir() + QStringLiteral("/window_size.json"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Compared byte by byte, so the order of the keys, the .0 on whole sizes and the time
        // taken from the test clock are all part of the file format.
        QCOMPARE(f.readAll(), QByteArray(R"({"width":1440.0,"height":900.0,"timestamp":1718000000000})"));
        QCOMPARE(*orvan::test::await(WindowSizeManager::loadWindowSize()), QSizeF(1440, 900));
    }

    void appExceptionHandle_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("withDefault");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("returned");
        // kind: 0 AppException, 1 bad conversion, 2 file-system failure, 3 thrown plain value
        QTest::newRow("app") << 0 << false << QStringLiteral("创建文件夹失败(31005)")
                             << QStringLiteral("创建文件夹失败");
        QTest::newRow("app ignores default")
            << 0 << true << QStringLiteral("创建文件夹失败(31005)") << QStringLiteral("创建文件夹失败");
        // The supplied default is ignored for a bad conversion, whereas the runtime_error row
        // further down has its message replaced by it.
        QTest::newRow("conversion") << 1 << true << QStringLiteral("未知错误(-10002)")
                                    << QStringLiteral("未知错误(-10002)");
        QTest::newRow("io without default")
            << 2 << false << QStringLiteral("系统错误：磁盘已满") << QStringLiteral("磁盘已满");
        QTest::newRow("io with default")
            << 2 << true << QStringLiteral("保存文件失败(30007)") << QStringLiteral("保存文件失败");
        QTest::newRow("plain value") << 3 << false << QStringLiteral("未知错误(-10002)")
                                     << QStringLiteral("未知错误(-10002)");
    }
    void appExceptionHandle() {
        QFETCH(int, kind);
        QFETCH(bool, withDefault);
        QFETCH(QString, toast);
        QFETCH(QString, returned);
        TestPlatform platform;
        RecordingSink sink;
        CrashHandler::resetForTest();
        // Holding the exception as a pointer keeps it alive after the catch block, so the same
        // error can be handled twice below.
        std::exception_ptr error;
        try {
            if (kind == 0)
                throw AppException::businessException(QStringLiteral("31005"),
                                                      QStringLiteral("创建文件夹失败"));
            if (kind == 1) throw std::bad_cast();
            if (kind == 2) throw std::runtime_error("磁盘已满");
            throw 42;
        } catch (...) {
            error = std::current_exception();
        }
        std::optional<AppException> def;
        if (withDefault)
            def = AppException::businessException(QStringLiteral("30007"), QStringLiteral("保存文件失败"));
        QCOMPARE(AppException::handle(error, def), returned);
        // The message shown carries the code in brackets or a prefix, while the returned text of
        // an AppException is the bare message.
        QCOMPARE(sink.errors, QStringList{toast});
        const QString crashDir = platform.dataDir() + QStringLiteral("/crash_logs");
        // The macro keeps processing events and checking until the count fits or its time runs
        // out, so the log entry may be written after handle has returned.
        QTRY_COMPARE(countFiles(crashDir), 1);
        // Without the tip nothing is shown, but the entry is still written.
        QCOMPARE(AppException::handle(error, def, false), returned);
        QCOMPARE(sink.errors.size(), 1);
        QTRY_COMPARE(countFiles(crashDir), 2);
    }

    void appExceptionText() {
        const auto e = AppException::businessException(QStringLiteral("1"), QStringLiteral("m"));
        // Fields that were not given are printed as null instead of being left out.
        QCOMPARE(e.toString(),
                 QStringLiteral(
                     "AppException(message: m, code: 1, details: null, stackTrace: null, context: null)"));
    }
};

// Supplies main with an application object, which the timers and coroutines above need for their
// event loop. The .moc include has to follow because a Q_OBJECT class defined in a .cpp file gets
// its meta-object code, and so its list of test slots, from there.
QTEST_MAIN(TestCoreServices)
#include "test_core_services.moc"
