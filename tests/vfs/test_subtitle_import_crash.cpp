// A subtitle import killed in the middle of a media file: the next start removes that file's
// partial lines with their full-text and word rows, and keeps the files completed before it.
// A re-import killed before its new lines were swapped in: the next start removes the lines
// stored under the staging id, and the video keeps its old lines.
// The child is this program started again with "--import-child" or "--reimport-child".
#include "../store/store_fixture.h"

#include "store/resource_database_helper.h"
#include "store/sql_connection.h"
#include "store/subtitle_api.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>

using namespace orvan;
using orvan::test::StoreFixture;
using orvan::test::sync;

namespace {
const QString kUser = QStringLiteral("u1");
constexpr int kSmallLines = 10;
constexpr int kBigLines = 300000; // hundreds of runs: the kill lands long before the end

void writeSrt(const QString& path, int count) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write fixture");
    for (int i = 0; i < count; ++i)
        f.write(QStringLiteral("%1\n00:00:01,000 --> 00:00:02,000\nline %1 go go now\n第%1行\n\n")
                    .arg(i + 1)
                    .toUtf8());
}

// Imports a small file for v0 and then a large one for v1, and waits to be killed.
int runChild(const QString& dbPath, const QString& folder) {
    StoreFixture f(dbPath);
    StoreFixture::signIn(kUser);
    for (const char* id : {"v0", "v1"})
        StoreFixture::exec("INSERT INTO resource_file (id, user_id, is_deleted, subtitle_status, name) "
                           "VALUES (?, ?, 0, 0, ?)"_sql,
                           {QString::fromLatin1(id), kUser, QString::fromLatin1(id)});
    const QList<SubtitleDto> files{{QStringLiteral("v0"), folder + QStringLiteral("/small.srt")},
                                   {QStringLiteral("v1"), folder + QStringLiteral("/big.srt")}};
    const SubtitleImportResult result = sync(SubtitleApi::batchInsertSubtitleBySrtFilePath(files));
    std::printf("finished %d\n", result.count);
    return 0;
}

// The re-import of v1, whose old lines are stored and marked: the new lines go in under a
// staging id, as the library's import stores a replacement. Prints the staging id, then waits
// to be killed.
int runReimportChild(const QString& dbPath, const QString& folder) {
    StoreFixture f(dbPath);
    StoreFixture::signIn(kUser);
    const QString staging = ResourceDatabaseHelper::newStagingId();
    std::printf("staging %s\n", qPrintable(staging));
    std::fflush(stdout);
    sync(SubtitleApi::batchInsertSubtitleBySrtFilePath({{staging, folder + QStringLiteral("/big.srt")}}));
    return 0;
}

// Starts this program again in a child mode and kills it once `partial` finds committed lines.
// Returns the child's first output line.
QString runAndKill(const QStringList& arguments, const QString& dbPath,
                   const std::function<qint64(SqlConnection&, const QString&)>& partial) {
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments(arguments);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    if (!child.waitForStarted()) return {};
    QString firstLine;
    qint64 found = 0;
    QDeadlineTimer deadline(120000);
    while (found == 0 && !deadline.hasExpired() && child.state() == QProcess::Running) {
        QThread::msleep(20);
        if (firstLine.isEmpty() && (child.canReadLine() || child.waitForReadyRead(0)) && child.canReadLine())
            firstLine = QString::fromLatin1(child.readLine()).trimmed();
        try {
            SqlConnection db;
            db.open(dbPath);
            found = partial(db, firstLine);
        } catch (const DatabaseError&) {
            // The child has not created the tables yet.
        }
    }
    child.kill(); // SIGKILL
    child.waitForFinished();
    if (child.exitStatus() != QProcess::CrashExit || found == 0) return {};
    return firstLine.isEmpty() ? QStringLiteral("killed") : firstLine;
}

qint64 countIn(SqlConnection& db, Sql sql) {
    const Rows rows = db.query(sql);
    return rows.isEmpty() ? 0 : rows.first().first().toLongLong();
}
} // namespace

class TestSubtitleImportCrash : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void killedImportIsClearedAtTheNextStart() {
        QTemporaryDir dir;
        const QString dbPath = dir.filePath(QStringLiteral("app.db"));
        writeSrt(dir.filePath(QStringLiteral("small.srt")), kSmallLines);
        writeSrt(dir.filePath(QStringLiteral("big.srt")), kBigLines);

        // Kill the child once the large file has some of its runs committed.
        auto partial = [](SqlConnection& db, const QString&) {
            return countIn(db, "SELECT COUNT(1) FROM subtitle WHERE video_file_id = 'v1'"_sql);
        };
        QVERIFY2(
            !runAndKill({QStringLiteral("--import-child"), dbPath, dir.path()}, dbPath, partial).isEmpty(),
            "the import never reached the large file");

        {
            // What the killed import left: part of v1's lines, with their rows, and no mark.
            SqlConnection db;
            db.open(dbPath);
            const qint64 lines = countIn(db, "SELECT COUNT(1) FROM subtitle WHERE video_file_id = 'v1'"_sql);
            QVERIFY(lines > 0 && lines < kBigLines);
            QCOMPARE(countIn(db, "SELECT COUNT(1) FROM subtitle_fts5 WHERE video_file_id = 'v1'"_sql), lines);
            QCOMPARE(countIn(db, "SELECT COUNT(1) FROM subtitle_word WHERE video_file_id = 'v1'"_sql),
                     lines * 3);
            QCOMPARE(countIn(db, "SELECT subtitle_status FROM resource_file WHERE id = 'v1'"_sql), 0);
        }

        // The next start.
        StoreFixture f(dbPath);
        QCOMPARE(StoreFixture::scalar("PRAGMA integrity_check"_sql).toString(), QStringLiteral("ok"));
        for (const Sql& sql : {"SELECT COUNT(1) FROM subtitle WHERE video_file_id = 'v1'"_sql,
                               "SELECT COUNT(1) FROM subtitle_fts5 WHERE video_file_id = 'v1'"_sql,
                               "SELECT COUNT(1) FROM subtitle_word WHERE video_file_id = 'v1'"_sql})
            QCOMPARE(StoreFixture::scalar(sql).toLongLong(), 0);
        // The file completed before the kill is kept whole and marked.
        QCOMPARE(StoreFixture::scalar("SELECT COUNT(1) FROM subtitle WHERE video_file_id = 'v0'"_sql).toInt(),
                 kSmallLines);
        QCOMPARE(
            StoreFixture::scalar("SELECT COUNT(1) FROM subtitle_fts5 WHERE video_file_id = 'v0'"_sql).toInt(),
            kSmallLines);
        QCOMPARE(
            StoreFixture::scalar("SELECT COUNT(1) FROM subtitle_word WHERE video_file_id = 'v0'"_sql).toInt(),
            kSmallLines * 3);
        QCOMPARE(
            StoreFixture::scalar("SELECT subtitle_status FROM resource_file WHERE id = 'v0'"_sql).toInt(), 1);
    }

    void killedReimportLeavesNoStagedLines() {
        QTemporaryDir dir;
        const QString dbPath = dir.filePath(QStringLiteral("app.db"));
        writeSrt(dir.filePath(QStringLiteral("old.srt")), kSmallLines);
        writeSrt(dir.filePath(QStringLiteral("big.srt")), kBigLines);
        {
            // v1 with its old lines, stored and marked.
            StoreFixture f(dbPath);
            StoreFixture::signIn(kUser);
            StoreFixture::exec("INSERT INTO resource_file (id, user_id, is_deleted, subtitle_status, name) "
                               "VALUES ('v1', ?, 0, 0, 'v1')"_sql,
                               {kUser});
            const SubtitleImportResult old = sync(SubtitleApi::batchInsertSubtitleBySrtFilePath(
                {{QStringLiteral("v1"), dir.filePath(QStringLiteral("old.srt"))}}));
            QVERIFY(old.success);
        }
        auto stagedLines = [](SqlConnection& db, const QString& line) -> qint64 {
            if (!line.startsWith(QLatin1String("staging "))) return 0;
            return db.query("SELECT COUNT(1) AS n FROM subtitle WHERE video_file_id = ?"_sql, {line.mid(8)})
                .first()
                .value(QStringLiteral("n"))
                .toLongLong();
        };
        const QString line =
            runAndKill({QStringLiteral("--reimport-child"), dbPath, dir.path()}, dbPath, stagedLines);
        QVERIFY2(line.startsWith(QLatin1String("staging staging_")), qPrintable(line));
        const QString staging = line.mid(8);
        {
            // What the killed re-import left: lines under the staging id with their rows, and the
            // analysis may already have reached some of them.
            SqlConnection db;
            db.open(dbPath);
            const QVariantList id{staging};
            const qint64 lines =
                db.query("SELECT COUNT(1) AS n FROM subtitle WHERE video_file_id = ?"_sql, id)
                    .first()
                    .value("n")
                    .toLongLong();
            QVERIFY(lines > 0 && lines < kBigLines);
            db.execute(
                "INSERT INTO subtitle_nlp_analysis (id, user_id, subtitle_id, word) "
                "SELECT 'a' || id, user_id, id, 'go' FROM subtitle WHERE video_file_id = ? LIMIT 5"_sql,
                id);
        }

        StoreFixture f(dbPath); // the next start
        QCOMPARE(StoreFixture::scalar("PRAGMA integrity_check"_sql).toString(), QStringLiteral("ok"));
        for (const Sql& sql : {"SELECT COUNT(1) FROM subtitle WHERE video_file_id = ?"_sql,
                               "SELECT COUNT(1) FROM subtitle_fts5 WHERE video_file_id = ?"_sql,
                               "SELECT COUNT(1) FROM subtitle_word WHERE video_file_id = ?"_sql})
            QCOMPARE(StoreFixture::scalar(sql, {staging}).toLongLong(), 0);
        QCOMPARE(StoreFixture::scalar("SELECT COUNT(1) FROM subtitle_nlp_analysis"_sql).toLongLong(), 0);
        // The video keeps its old lines, whole and marked.
        QCOMPARE(StoreFixture::scalar("SELECT COUNT(1) FROM subtitle WHERE video_file_id = 'v1'"_sql).toInt(),
                 kSmallLines);
        QCOMPARE(
            StoreFixture::scalar("SELECT COUNT(1) FROM subtitle_word WHERE video_file_id = 'v1'"_sql).toInt(),
            kSmallLines * 3);
        QCOMPARE(
            StoreFixture::scalar("SELECT subtitle_status FROM resource_file WHERE id = 'v1'"_sql).toInt(), 1);
    }

    void packLinesAreNeverCleared() {
        // The built-in pack's lines (owner "3000") are stored in one transaction and never marked.
        QTemporaryDir dir;
        const QString dbPath = dir.filePath(QStringLiteral("app.db"));
        {
            StoreFixture f(dbPath);
            StoreFixture::exec("INSERT INTO resource_file (id, user_id, is_deleted, subtitle_status) "
                               "VALUES ('p1', '3000', 0, NULL)"_sql);
            StoreFixture::exec(
                "INSERT INTO subtitle (id, user_id, video_file_id) VALUES ('s1', '3000', 'p1')"_sql);
        }
        StoreFixture f(dbPath);
        QCOMPARE(StoreFixture::scalar("SELECT COUNT(1) FROM subtitle"_sql).toInt(), 1);
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc >= 4 && qstrcmp(argv[1], "--import-child") == 0)
        return runChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc >= 4 && qstrcmp(argv[1], "--reimport-child") == 0)
        return runReimportChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    TestSubtitleImportCrash test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_subtitle_import_crash.moc"
