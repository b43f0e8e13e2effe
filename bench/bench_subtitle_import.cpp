// The subtitle import end to end against raw SQLite writing the same rows, and the import's peak
// memory growth at two batch sizes.
//
// Each measurement runs in a child process (this program started again with "--child"), so the
// peak memory of one run is not hidden by an earlier one. The import of 150,000 synthetic
// bilingual lines (300 files) is timed against a minimal C loop that writes the rows the import
// stored into a fresh database of the same schema: prepared statements, every value already
// encoded before its timer starts, one transaction. The peak growth of the process during the
// import is measured at 150,000 and at 600,000 lines (1,200 files), and the peak resident size
// of a process importing one 200 MB file: a file is read, decoded and parsed a piece at a time.
#include "test_async.h"
#include "test_platform.h"

#include "core/session/prefs_manager.h"
#include "store/database_helper.h"
#include "store/subtitle_api.h"

#include "bench_session.h"
#include "bench_srt.h"
#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace orvan;

namespace {

constexpr int kLinesPerFile = 500;
constexpr int kSmallFiles = 300;  // 150,000 lines
constexpr int kLargeFiles = 1200; // 600,000 lines
// 209,715,200 bytes, in the same binary megabytes that runInChild() uses for its memory figures.
constexpr qint64 kBigFileBytes = 200LL << 20;

QString srtFile(QRandomGenerator& random) {
    return bench::bilingualSrt(kLinesPerFile, random);
}

// Accepts the success codes of prepare and exec (OK) and of step (ROW, DONE). Anything else ends
// the process; in a child that means no RESULT line, which runInChild() takes as a failed run.
void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// The rows of one table, every value encoded before any timer runs.
struct EncodedRows {
    // Text is kept as an offset into the shared buffer, not as a pointer, because the buffer may
    // move while readRows() still appends to it.
    struct Value {
        bool isNull = false, isInt = false;
        qint64 integer = 0;
        size_t offset = 0, length = 0;
    };
    int columns = 0;
    std::string text;
    // Row after row without separators: the value of row r and column c is at r * columns + c.
    std::vector<Value> values;
};

EncodedRows readRows(sqlite3* db, const char* select) {
    EncodedRows out;
    sqlite3_stmt* s = nullptr;
    check(sqlite3_prepare_v2(db, select, -1, &s, nullptr), db, "prepare select");
    out.columns = sqlite3_column_count(s);
    while (sqlite3_step(s) == SQLITE_ROW) {
        for (int c = 0; c < out.columns; ++c) {
            EncodedRows::Value v;
            switch (sqlite3_column_type(s, c)) {
            case SQLITE_NULL:
                v.isNull = true;
                break;
            case SQLITE_INTEGER:
                v.isInt = true;
                v.integer = sqlite3_column_int64(s, c);
                break;
            // Whatever is neither null nor an integer is copied as text. The text is fetched
            // before its byte count, so that the count belongs to the UTF-8 form that is copied.
            default: {
                const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
                v.offset = out.text.size();
                v.length = size_t(sqlite3_column_bytes(s, c));
                out.text.append(t, v.length);
            }
            }
            out.values.push_back(v);
        }
    }
    sqlite3_finalize(s);
    return out;
}

// The statement needs one placeholder per column of `rows`, in the same order. The caller owns the
// transaction; without one, each insert would commit on its own.
void writeRows(sqlite3* db, sqlite3_stmt* insert, const EncodedRows& rows) {
    for (size_t first = 0; first < rows.values.size(); first += size_t(rows.columns)) {
        for (int c = 0; c < rows.columns; ++c) {
            const EncodedRows::Value& v = rows.values[first + size_t(c)];
            // Columns count from 0 here and parameters from 1 in SQLite. SQLITE_STATIC makes
            // SQLite use the text in place without a copy, so `rows` must stay alive and unchanged
            // while the statement uses it.
            if (v.isNull)
                sqlite3_bind_null(insert, c + 1);
            else if (v.isInt)
                sqlite3_bind_int64(insert, c + 1, v.integer);
            else
                sqlite3_bind_text(insert, c + 1, rows.text.data() + v.offset, int(v.length), SQLITE_STATIC);
        }
        check(sqlite3_step(insert), db, "insert");
        // A stepped statement must be reset before it can be bound again. The old bindings survive
        // the reset, but the next row overwrites every one of them.
        sqlite3_reset(insert);
    }
}

// Seconds the minimal C loop takes to write the rows the import stored.
double baselineSeconds(const QString& importedPath, const QString& path) {
    // Each column list serves both the SELECT and the INSERT, so values meet their columns by
    // position. The VALUES lists below must be kept in step by hand: 11 placeholders for lines, 8
    // for words.
    const char* lineColumns =
        "id, user_id, create_time, is_deleted, start_time, end_time, start_millisecond, "
        "end_millisecond, chinese, english, video_file_id";
    const char* wordColumns = "id, user_id, create_time, is_deleted, subtitle_id, word, num, video_file_id";
    sqlite3* source = nullptr;
    check(sqlite3_open(QFile::encodeName(importedPath).constData(), &source), source, "open");
    // All rows are read into memory here, long before the timer starts, in rowid order so that the
    // loop inserts them in the order of the source table.
    const EncodedRows lines =
        readRows(source, (std::string("SELECT ") + lineColumns + " FROM subtitle ORDER BY rowid").c_str());
    const EncodedRows words = readRows(
        source, (std::string("SELECT ") + wordColumns + " FROM subtitle_word ORDER BY rowid").c_str());
    // The same tables and indexes as the application's file.
    std::vector<std::string> schema;
    sqlite3_stmt* s = nullptr;
    // Entries without SQL are indexes SQLite makes itself, and the subtitle_fts5_ names are tables
    // that FTS5 creates along with its virtual table, so neither may be created by hand.
    // Descending type order puts "table" before "index", as an index needs its table.
    check(sqlite3_prepare_v2(source,
                             "SELECT sql FROM sqlite_master WHERE tbl_name IN ('subtitle', 'subtitle_fts5', "
                             "'subtitle_word') AND sql IS NOT NULL AND name NOT LIKE 'subtitle_fts5_%' "
                             "ORDER BY type DESC",
                             -1, &s, nullptr),
          source, "schema");
    while (sqlite3_step(s) == SQLITE_ROW)
        schema.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    sqlite3_close(source);

    sqlite3* db = nullptr;
    check(sqlite3_open(QFile::encodeName(path).constData(), &db), db, "open");
    // Journal mode and schema are set up before the timer starts. The indexes already exist when
    // the rows arrive, so their upkeep is part of the measured time.
    check(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), db, "wal");
    for (const std::string& sql : schema)
        check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, "schema");
    sqlite3_stmt *sub = nullptr, *fts = nullptr, *word = nullptr;
    const std::string subSql =
        std::string("INSERT INTO subtitle (") + lineColumns + ") VALUES (?,?,?,?,?,?,?,?,?,?,?)";
    const std::string ftsSql =
        std::string("INSERT INTO subtitle_fts5 (") + lineColumns + ") VALUES (?,?,?,?,?,?,?,?,?,?,?)";
    const std::string wordSql =
        std::string("INSERT INTO subtitle_word (") + wordColumns + ") VALUES (?,?,?,?,?,?,?,?)";
    QElapsedTimer timer;
    // The timed part runs from preparing the three statements to the end of the commit.
    timer.start();
    check(sqlite3_prepare_v2(db, subSql.c_str(), -1, &sub, nullptr), db, "prepare");
    check(sqlite3_prepare_v2(db, ftsSql.c_str(), -1, &fts, nullptr), db, "prepare");
    check(sqlite3_prepare_v2(db, wordSql.c_str(), -1, &word, nullptr), db, "prepare");
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    writeRows(db, sub, lines);
    // The same line rows go in a second time, into the search table, so each subtitle line costs
    // two inserts here.
    writeRows(db, fts, lines);
    writeRows(db, word, words);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    // Taken before the database is closed, because closing the last connection to a WAL database
    // runs a checkpoint that would otherwise be counted.
    const double seconds = timer.nsecsElapsed() / 1e9;
    sqlite3_finalize(sub);
    sqlite3_finalize(fts);
    sqlite3_finalize(word);
    sqlite3_close(db);
    return seconds;
}

// One import of the first `fileCount` files of the folder in a fresh database (a fileCount of
// 0: the one file "big.srt"). Prints "RESULT <lines> <import seconds> <peak growth KB>
// <baseline seconds or 0> <peak KB>".
int runChild(const QString& folder, int fileCount, bool withBaseline) {
    test::TestPlatform platform;
    const QString databasePath = platform.documentsDir() + QStringLiteral("/app.db");
    // The database is reset to a file in this process's own documents folder before the sign-in
    // and the media rows.
    DatabaseHelper::resetForTest(databasePath);
    bench::signInBenchUser();
    auto& db = DatabaseHelper::instance();
    QList<SubtitleDto> files;
    QVariantList mediaIds;
    for (int f = 0; f < fileCount; ++f) {
        files.append({QStringLiteral("media%1").arg(f), folder + QStringLiteral("/%1.srt").arg(f)});
        mediaIds << QStringLiteral("media%1").arg(f);
    }
    // With a count of 0 the loop above adds nothing, and the big file becomes the only entry.
    if (fileCount == 0) {
        files.append({QStringLiteral("big"), folder + QStringLiteral("/big.srt")});
        mediaIds << QStringLiteral("big");
    }
    // Adds one media row for each id in `files`, in one transaction and before the timer. The user
    // id in the SQL repeats bench::kBenchUser, so the two must change together.
    auto addMedia = [mediaIds](SqlConnection& c) {
        c.transaction([&] {
            for (const QVariant& id : mediaIds)
                c.execute("INSERT INTO resource_file (id, user_id, is_deleted, subtitle_status) "
                          "VALUES (?, 'bench-user', 0, 0)"_sql,
                          {id});
        });
    };
    test::await(db.run(addMedia));
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    // The size is read just before the peak is reset, so peak minus this value is what the import
    // added. Without the reset, VmHWM could still hold a higher peak from the setup.
    const qint64 before = bench::statusKb("VmRSS:");
    bench::resetPeak();
    QElapsedTimer timer;
    timer.start();
    const SubtitleImportResult result = test::await(SubtitleApi::batchInsertSubtitleBySrtFilePath(files));
    const double importSeconds = timer.nsecsElapsed() / 1e9;
    // Read before the baseline runs, since that loads every stored row into this process and would
    // raise the peak.
    const qint64 peak = bench::statusKb("VmHWM:");
    if (!result.success) {
        std::fprintf(stderr, "import failed\n");
        return 1;
    }
    double baseline = 0;
    if (withBaseline) {
        DatabaseHelper::instance().drainForTest();
        baseline = baselineSeconds(databasePath, platform.documentsDir() + QStringLiteral("/baseline.db"));
    }
    // runInChild() reads these fields by position, so order and single spaces matter. The line
    // count comes from the import's own result, not from the file count.
    std::printf("RESULT %d %.4f %lld %.4f %lld\n", result.count, importSeconds, qlonglong(peak - before),
                baseline, qlonglong(peak));
    return 0;
}

struct ChildResult {
    int lines = 0;
    double importSeconds = 0, baselineSeconds = 0;
    double growthMb = 0, peakMb = 0;
};

ChildResult runInChild(const QString& folder, int files, bool withBaseline) {
    QProcess child;
    // The error texts of the child are dropped as well, so the parent sees a failure only as a
    // missing RESULT line.
    child.setStandardErrorFile(QProcess::nullDevice()); // the import's own console lines
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), folder, QString::number(files), withBaseline ? "1" : "0"});
    // -1 waits without limit; the default would give up after 30 seconds.
    child.waitForFinished(-1);
    ChildResult r;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        // Other output of the child is skipped. Field 0 is the word RESULT, so the figures start
        // at 1; a growth of 20480 kB becomes 20.0 MB.
        if (!line.startsWith("RESULT ")) continue;
        const QList<QByteArray> f = line.split(' ');
        r.lines = f[1].toInt();
        r.importSeconds = f[2].toDouble();
        r.growthMb = f[3].toLongLong() / 1024.0;
        r.baselineSeconds = f[4].toDouble();
        r.peakMb = f[5].toLongLong() / 1024.0;
    }
    // The count is still 0 when the child failed to start, ended early or imported nothing.
    if (r.lines == 0) {
        std::fprintf(stderr, "child run failed\n");
        std::exit(1);
    }
    return r;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    // Must come before the files are generated: a child only reads the folder its parent filled.
    // The five arguments are the program, the flag, the folder, the file count and the baseline
    // switch.
    if (argc >= 5 && qstrcmp(argv[1], "--child") == 0)
        return runChild(QString::fromLocal8Bit(argv[2]), atoi(argv[3]), qstrcmp(argv[4], "1") == 0);

    // An unset, unreadable or zero value gives 5 rounds, a negative one gives 1.
    const int rounds = std::max(1, qEnvironmentVariableIntValue("ORVAN_BENCH_ROUNDS") ?: 5);
    QTemporaryDir dir;
    // The fixed seed makes every run of the program import the same text.
    QRandomGenerator random(42);
    // Written once for all rounds; the small import takes the first 300 of these files.
    for (int f = 0; f < kLargeFiles; ++f) {
        QFile file(dir.filePath(QStringLiteral("%1.srt").arg(f)));
        if (!file.open(QIODevice::WriteOnly)) return 1;
        file.write(srtFile(random).toUtf8());
    }

    // One file of 200 MB: the same lines again and again.
    {
        // The block closes the file, and so flushes it, before any child reads it. Whole pieces
        // are written until the size is reached, so the file can end up to one piece beyond it,
        // and cue numbers and times start again with each piece.
        QFile big(dir.filePath(QStringLiteral("big.srt")));
        if (!big.open(QIODevice::WriteOnly)) return 1;
        const QByteArray piece = srtFile(random).toUtf8();
        while (big.size() < kBigFileBytes)
            big.write(piece);
    }

    std::vector<double> ratios, importRates, baseRates, growthSmall, growthLarge, peakBig, bigRates;
    for (int round = 0; round < rounds; ++round) {
        const ChildResult small = runInChild(dir.path(), kSmallFiles, true);
        importRates.push_back(small.lines / small.importSeconds);
        baseRates.push_back(small.lines / small.baselineSeconds);
        // The share of raw SQLite's speed that the import reaches: 1.0 s for the loop and 2.0 s
        // for the import give 0.50. Both times come from the same child, so a slow moment of the
        // machine is more likely to touch both.
        ratios.push_back(small.baselineSeconds / small.importSeconds);
        growthSmall.push_back(small.growthMb);
        std::printf("  round %d: 150k import %.2f s, baseline %.2f s, ratio %.2f, peak growth %.1f MB\n",
                    round + 1, small.importSeconds, small.baselineSeconds, ratios.back(), small.growthMb);
    }
    // The variable counts as set even when it is empty. Otherwise at most 3 rounds run, so the
    // default of 5 becomes 3.
    const int largeRounds = qEnvironmentVariableIsSet("ORVAN_BENCH_SKIP_LARGE") ? 0 : std::min(rounds, 3);
    for (int round = 0; round < largeRounds; ++round) {
        const ChildResult large = runInChild(dir.path(), kLargeFiles, false);
        growthLarge.push_back(large.growthMb);
        std::printf("  round %d: 600k import %.2f s, peak growth %.1f MB\n", round + 1, large.importSeconds,
                    large.growthMb);
    }
    const int bigRounds = std::min(rounds, 2);
    for (int round = 0; round < bigRounds; ++round) {
        const ChildResult big = runInChild(dir.path(), 0, false);
        // The whole resident size is kept here, not the growth, since the goal for the big file
        // limits the process as a whole.
        peakBig.push_back(big.peakMb);
        bigRates.push_back(big.lines / big.importSeconds);
        std::printf("  round %d: one 200 MB file, %d lines, import %.2f s, peak resident size %.1f MB\n",
                    round + 1, big.lines, big.importSeconds, big.peakMb);
    }
    std::printf("subtitle import, medians of %d rounds (%d lines per file)\n", rounds, kLinesPerFile);
    std::printf("  import end to end : %10.0f lines/s\n", bench::median(importRates));
    std::printf("  raw SQLite loop   : %10.0f lines/s\n", bench::median(baseRates));
    std::printf("  peak growth       : %.1f MB at 150,000 lines, %.1f MB at 600,000 lines\n",
                bench::median(growthSmall), bench::median(growthLarge));
    std::printf("  one 200 MB file   : %10.0f lines/s, peak resident size %.1f MB\n", bench::median(bigRates),
                bench::median(peakBig));
    // The median of the per-round ratios, not the ratio of the two medians. The growth goal below
    // divides medians instead, as its small and large runs belong to separate rounds: 20 MB and 24
    // MB would give 1.20.
    std::printf("GOAL import_vs_raw_sqlite %.2f >= 0.5\n", bench::median(ratios));
    // Bounded by a chunk: four times the lines may not need noticeably more memory.
    std::printf("GOAL import_peak_growth_600k_vs_150k %.2f <= 1.25\n",
                bench::median(growthLarge) / bench::median(growthSmall));
    std::printf("GOAL import_peak_growth_600k_mb %.1f <= 64\n", bench::median(growthLarge));
    std::printf("GOAL import_peak_rss_mb_200mb %.1f <= 300\n", bench::median(peakBig));
    // Goals are only printed with their limits; a missed one does not change the exit code.
    return 0;
}
