// The word-association clip queries over 150,000 subtitle lines with their analysis rows (the
// word in about 1 % of the lines, rows of the built-in pack present), for both forms: with an
// abbreviation through the analysis rows, without through the full-text index. Each is timed
// beside the bare word match alone in the same run, and the plans of its statements are printed.
// Both lists must match a plain form of the query row for row.
//
// The bare match is the fastest form of the match the clip list starts from: the word's lines
// from the clip index alone (it covers word, abbreviation and line id, so no row is read), or the
// full-text index's rowids (the lines' own rowids, so the full-text table's rows are not read),
// read in place through one prepared statement in one job on the database worker, nothing built
// per row. The clip list runs as one job on the same worker.
//
// ORVAN_BENCH_ROUNDS sets the rounds (default 40; each times both lists and the match twice).
#include "test_async.h"
#include "test_platform.h"

#include "store/clip_picker.h"
#include "store/database_helper.h"
#include "store/subtitle_api.h"

#include "bench_session.h"
#include "bench_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <cstdio>

using namespace orvan;

namespace {

constexpr int kLines = 150000;
constexpr int kPackLines = 15000; // among the lines above, owner "3000"
constexpr int kLinesPerFile = 500;
const char* kWords[] = {"the", "quick", "brown", "fox",  "jumps", "over", "lazy", "dog",  "stop", "hold",
                        "on",  "to",    "that",  "city", "boy",   "born", "and",  "girl", "town", "light"};

const QString kUser = bench::kBenchUser;

void seed() {
    auto job = [](SqlConnection& db) {
        QRandomGenerator random(20);
        db.transaction([&] {
            const int files = kLines / kLinesPerFile;
            for (int d = 0; d < 12; ++d) {
                const QString owner = d < 2 ? QStringLiteral("3000") : kUser;
                db.execute("INSERT INTO resource_directory (id, user_id, is_deleted, status, sort) "
                           "VALUES (?, ?, 0, ?, ?)"_sql,
                           {QStringLiteral("d%1").arg(d), owner, d % 2 ? 10002 : 10001, d});
            }
            int line = 0;
            for (int f = 0; f < files; ++f) {
                const bool pack = line < kPackLines;
                const QString owner = pack ? QStringLiteral("3000") : kUser;
                const QString file = QStringLiteral("f%1").arg(f);
                const int folder = pack ? f % 2 : 2 + f % 10;
                db.execute("INSERT INTO resource_file (id, user_id, is_deleted, directory_id, sort, "
                           "file_path, name) "
                           "VALUES (?, ?, 0, ?, ?, ?, ?)"_sql,
                           {file, owner, QStringLiteral("d%1").arg(folder), f,
                            QStringLiteral("/media/%1.mp4").arg(f), file});
                for (int i = 0; i < kLinesPerFile; ++i, ++line) {
                    QStringList words;
                    for (int w = 0, n = 5 + int(random.bounded(6)); w < n; ++w)
                        words << QString::fromLatin1(kWords[random.bounded(20)]);
                    const bool hit = random.bounded(100) == 0;
                    if (hit) words.insert(int(random.bounded(words.size())), QStringLiteral("harbour"));
                    const QString id = QStringLiteral("%1").arg(1000000 + line);
                    const QVariantList args{id,       owner,          file, words.join(QLatin1Char(' ')),
                                            i * 2000, i * 2000 + 1500};
                    db.execute("INSERT INTO subtitle (id, user_id, video_file_id, english, chinese, "
                               "start_millisecond, "
                               "end_millisecond, is_deleted) VALUES (?, ?, ?, ?, '港口', ?, ?, 0)"_sql,
                               args);
                    // Under the line's own rowid, as the application writes it.
                    db.execute(
                        "INSERT INTO subtitle_fts5 (rowid, id, user_id, video_file_id, english, chinese, "
                        "start_millisecond, end_millisecond, is_deleted) VALUES ((SELECT rowid FROM "
                        "subtitle WHERE id = ?1), ?1, ?, ?, ?, '港口', ?, ?, 0)"_sql,
                        args);
                    if (pack) continue; // the pack is never analysed
                    for (int w = 0; w < words.size(); ++w)
                        db.execute("INSERT INTO subtitle_nlp_analysis (id, user_id, subtitle_id, word, abbr) "
                                   "VALUES (?, ?, ?, ?, ?)"_sql,
                                   {QStringLiteral("%1-%2").arg(id).arg(w), kUser, id, words[w],
                                    words[w] == QLatin1String("harbour") ? QStringLiteral("n.")
                                                                         : QStringLiteral("x")});
                }
            }
        });
    };
    test::await(DatabaseHelper::instance().run(job));
}

template <typename Job>
double timeMs(Job job, qsizetype* rows) {
    QElapsedTimer t;
    t.start();
    const qsizetype n = test::await(DatabaseHelper::instance().run(job));
    const double ms = double(t.nsecsElapsed()) / 1e6;
    *rows = n;
    return ms;
}

void printPlan(const char* name, const Sql& sql, const QVariantList& args) {
    std::printf("EXPLAIN QUERY PLAN (%s):\n", name);
    const Rows plan = test::await(DatabaseHelper::instance().rawQuery("EXPLAIN QUERY PLAN "_sql + sql, args));
    for (const Row& r : plan)
        std::printf("  %s\n", qPrintable(r.value(QStringLiteral("detail")).toString()));
}

ClipRequest requestOf(bool byAnalysis, bool learned, int num) {
    ClipRequest request;
    request.word = QStringLiteral("harbour");
    request.abbr = byAnalysis ? QStringLiteral("n.") : QString();
    request.userId = kUser;
    request.learned = learned;
    request.limit = num + 1;
    return request;
}

// The clip query in its plainest form (one join, every row read whole): the application's
// query must give exactly its rows, in its order.
Sql plainClipQuery(bool byAnalysis, bool learned) {
    Sql sql = "SELECT f.id AS f_id, d.id AS d_id, d.sort AS d_sort, f.sort AS f_sort, f.file_path, "
              "f.mac_bookmark, s1.* FROM subtitle s1 "_sql;
    sql +=
        byAnalysis
            ? "JOIN subtitle_nlp_analysis s2 ON s2.subtitle_id = s1.id AND s2.word = ? AND s2.abbr = ? "_sql
            : "JOIN subtitle_fts5 s2 ON s2.id = s1.id "_sql;
    sql +=
        "JOIN resource_file f ON f.id = s1.video_file_id AND f.user_id IN (?, '3000') AND f.is_deleted = 0 "
        "JOIN resource_directory d ON d.id = f.directory_id AND d.user_id IN (?, '3000') "
        "AND d.is_deleted = 0 AND d.status = ? "
        "WHERE s1.user_id IN (?, '3000') AND s1.is_deleted = 0 "_sql;
    if (!byAnalysis) sql += "AND s2.subtitle_fts5 MATCH ? "_sql;
    sql += learned ? "ORDER BY d.sort DESC, f.sort DESC, s1.id DESC LIMIT ?"_sql
                   : "ORDER BY d.sort ASC, f.sort ASC, s1.id ASC LIMIT ?"_sql;
    return sql;
}

void checkSameRows(const char* name, bool byAnalysis) {
    for (bool learned : {true, false})
        for (int num : {5, 200}) {
            const ClipRequest request = requestOf(byAnalysis, learned, num);
            const Rows got = test::await(DatabaseHelper::instance().run(
                [request](SqlConnection& db) { return ClipPicker::pick(db, request); }));
            const Rows want = test::await(DatabaseHelper::instance().rawQuery(
                plainClipQuery(byAnalysis, learned), ClipPicker::joinedArgs(request)));
            if (got != want || got.isEmpty()) {
                std::fprintf(stderr,
                             "%s: the clip query's rows differ from the plain query's (%lld, %lld rows)\n",
                             name, qlonglong(got.size()), qlonglong(want.size()));
                std::exit(1);
            }
        }
}

// The bare match, read the leanest way: every line id (or rowid) it gives.
qsizetype bareMatch(SqlConnection& db, bool byAnalysis) {
    qsizetype n = 0;
    if (byAnalysis) {
        SqlStatement match(db,
                           "SELECT subtitle_id FROM subtitle_nlp_analysis WHERE word = ? AND abbr = ?"_sql);
        match.run({QStringLiteral("harbour"), QStringLiteral("n.")});
        std::vector<QByteArray> ids;
        while (match.next())
            ids.push_back(match.text(0));
        n = qsizetype(ids.size());
    } else {
        SqlStatement match(db, "SELECT rowid FROM subtitle_fts5 WHERE subtitle_fts5 MATCH ?"_sql);
        match.run({SubtitleApi::ftsPhrase(QStringLiteral("harbour"))});
        std::vector<qint64> rowids;
        while (match.next())
            rowids.push_back(match.integer(0));
        n = qsizetype(rowids.size());
    }
    return n;
}

void printPlans(const char* name, bool byAnalysis) {
    const ClipRequest request = requestOf(byAnalysis, true, 5);
    printPlan(byAnalysis ? "bare match, analysis rows" : "bare match, full text",
              byAnalysis ? "SELECT subtitle_id FROM subtitle_nlp_analysis WHERE word = ? AND abbr = ?"_sql
                         : "SELECT rowid FROM subtitle_fts5 WHERE subtitle_fts5 MATCH ?"_sql,
              byAnalysis ? QVariantList{request.word, request.abbr}
                         : QVariantList{SubtitleApi::ftsPhrase(request.word)});
    std::printf("%s:\n", name);
    printPlan("the files in order", ClipPicker::filesInOrderSql(true), {kUser, int(ResourceStatus::learned)});
    if (byAnalysis)
        printPlan("a file's lines of the word", ClipPicker::analysisLinesOfFileSql(),
                  {request.word, request.abbr, QStringLiteral("f299"), kUser});
    else {
        printPlan("a file's rowids", ClipPicker::fullTextRangeOfFileSql(), {QStringLiteral("f299")});
        printPlan("the word within them", ClipPicker::fullTextLinesInRangeSql(),
                  {SubtitleApi::ftsPhrase(request.word), 149500, 149999});
    }
    printPlan("the joined statement (few lines)", ClipPicker::joinedSql(byAnalysis, true),
              ClipPicker::joinedArgs(request));
}

// Median of the clip query (both lists) over the median of the bare match.
double ratioOf(const char* name, bool byAnalysis, int rounds) {
    checkSameRows(name, byAnalysis);
    std::vector<double> clip, match;
    qsizetype clipRows = 0, matchRows = 0;
    for (int round = 0; round < rounds; ++round) {
        for (bool learned : {true, false}) {
            const ClipRequest request = requestOf(byAnalysis, learned, 5);
            clip.push_back(timeMs(
                [request](SqlConnection& db) { return ClipPicker::pick(db, request).size(); }, &clipRows));
            match.push_back(
                timeMs([byAnalysis](SqlConnection& db) { return bareMatch(db, byAnalysis); }, &matchRows));
        }
    }
    printPlans(name, byAnalysis);
    const double c = bench::median(clip), m = bench::median(match);
    std::printf("%s: clip query %.3f ms (%lld rows), bare match %.3f ms (%lld rows)\n", name, c,
                qlonglong(clipRows), m, qlonglong(matchRows));
    return c / m;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = std::max(1, qEnvironmentVariableIntValue("ORVAN_BENCH_ROUNDS") ?: 40);
    bench::BenchSession session;
    QElapsedTimer t;
    t.start();
    seed();
    std::printf("seeded %d lines in %.1f s\n", kLines, double(t.elapsed()) / 1000);
    const double analysis = ratioOf("with abbreviation", true, rounds);
    const double fullText = ratioOf("without abbreviation", false, rounds);
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average %s\n", load.readAll().split(' ').mid(0, 3).join(' ').constData());
    std::printf("GOAL clip_query_abbr_vs_match %.2f <= 1.5\n", analysis);
    std::printf("GOAL clip_query_fts_vs_match %.2f <= 1.5\n", fullText);
    return 0;
}
