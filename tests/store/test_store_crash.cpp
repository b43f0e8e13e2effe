// A process killed in the middle of a large batch leaves a sound database with the batch whole
// or absent. The child is this program started again with "--batch-child".
#include "store_fixture.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>

using namespace orvan;
using orvan::test::StoreFixture;
using orvan::test::sync;

namespace {
constexpr int kBatchRows = 20000;

// Inserts batches of kBatchRows subtitle lines, each batch one job and one transaction.
// mode "pause": says "mid" halfway through the first batch and waits for input that never comes.
// mode "run": says "done <n>" after each committed batch, forever.
// mode "once": one batch, then exits.
int runChild(const QString& path, const QString& mode) {
    DatabaseHelper::resetForTest(path);
    sync(DatabaseHelper::instance().database());
    for (int batch = 0;; ++batch) {
        auto job = [batch, mode](SqlConnection& db) {
            // A small page cache makes the transaction spill into the log file before it commits.
            db.exec("PRAGMA cache_size = 20"_sql);
            db.transaction([&] {
                const QString payload(300, QLatin1Char('x'));
                for (int i = 0; i < kBatchRows; ++i) {
                    db.execute("INSERT INTO subtitle (id, video_file_id, english) VALUES (?, ?, ?)"_sql,
                               {QStringLiteral("%1-%2").arg(batch).arg(i), QString::number(batch), payload});
                    if (mode == QLatin1String("pause") && i == kBatchRows / 2) {
                        std::fputs("mid\n", stdout);
                        std::fflush(stdout);
                        std::getchar(); // blocks until killed
                    }
                }
            });
        };
        sync(DatabaseHelper::instance().run(job));
        std::printf("done %d\n", batch);
        std::fflush(stdout);
        if (mode == QLatin1String("once")) return 0;
    }
}

QString startChild(QProcess& child, const QString& path, const QString& mode) {
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QStringLiteral("--batch-child"), path, mode});
    child.start();
    if (!child.waitForStarted()) return QStringLiteral("not started");
    QByteArray line;
    // A bound, not a pause: the sanitizer build of the child has taken over a minute to reach its
    // first line on a loaded machine.
    while (!line.endsWith('\n')) {
        if (!child.waitForReadyRead(300000)) return QStringLiteral("no output");
        line += child.readLine();
    }
    return QString::fromLatin1(line.trimmed());
}

void expectSoundAndWholeBatches(const QString& path, int atLeastBatches) {
    DatabaseHelper::resetForTest(path);
    QCOMPARE(StoreFixture::scalar("PRAGMA integrity_check"_sql).toString(), QStringLiteral("ok"));
    const Rows batches = StoreFixture::rows(
        "SELECT video_file_id, COUNT(1) AS n FROM subtitle GROUP BY video_file_id ORDER BY video_file_id"_sql);
    QVERIFY(batches.size() >= atLeastBatches);
    for (const Row& b : batches)
        QCOMPARE(b.value(QStringLiteral("n")).toInt(), kBatchRows);
}
} // namespace

class TestStoreCrash : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void killedInTheMiddleOfABatchLeavesNoPartOfIt() {
        StoreFixture f;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("app.db"));
        QProcess child;
        QCOMPARE(startChild(child, path, QStringLiteral("pause")), QStringLiteral("mid"));
        // Half a batch is in the log file, uncommitted.
        QVERIFY(QFileInfo(path + QStringLiteral("-wal")).size() > 0);
        child.kill(); // SIGKILL
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        expectSoundAndWholeBatches(path, 0);
        QCOMPARE(StoreFixture::scalar("SELECT COUNT(1) FROM subtitle"_sql).toInt(), 0);
    }

    void killedWhileBatchesRunLeavesOnlyWholeOnes() {
        StoreFixture f;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("app.db"));
        QProcess child;
        QCOMPARE(startChild(child, path, QStringLiteral("run")), QStringLiteral("done 0"));
        child.kill(); // somewhere in a later batch or its commit
        QVERIFY(child.waitForFinished());
        expectSoundAndWholeBatches(path, 1);
    }

    void aBatchThatRunsToTheEndIsThereWhole() {
        StoreFixture f;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("app.db"));
        QProcess child;
        QCOMPARE(startChild(child, path, QStringLiteral("once")), QStringLiteral("done 0"));
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitCode(), 0);
        expectSoundAndWholeBatches(path, 1);
        QCOMPARE(StoreFixture::scalar("SELECT COUNT(1) FROM subtitle"_sql).toInt(), kBatchRows);
    }
};

int main(int argc, char** argv) {
    if (argc >= 4 && qstrcmp(argv[1], "--batch-child") == 0) {
        QCoreApplication app(argc, argv);
        return runChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    TestStoreCrash test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_store_crash.moc"
