// The subtitle store against a real database: import, word index, deletion, collected words,
// clip queries and the analysis queue.
#include "../store/store_fixture.h"
#include "test_async.h"

#include "store/sql_connection.h"
#include "store/subtitle_api.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace orvan;
using orvan::test::StoreFixture;

namespace {

// The expected word rows in importsSeveralFilesEndToEnd spell this value out, as in
// "don:2:v2:u1:0", so a change here must be made there too.
const QString kUser = QStringLiteral("u1");

// An SRT text of `count` bilingual blocks whose English is "line <n> go go".
QString srtText(int count, int startIndex = 0) {
    QString out;
    for (int i = 0; i < count; ++i) {
        const int n = startIndex + i;
        out += QStringLiteral("%1\n00:00:%2,000 --> 00:00:%3,500\nline %4 go go now\n第%4行\n\n")
                   .arg(i + 1)
                   .arg(i % 60, 2, 10, QLatin1Char('0'))
                   .arg(i % 60, 2, 10, QLatin1Char('0'))
                   .arg(n);
    }
    return out;
}

// The QFile is closed by its destructor on return, so the bytes are on disk before the caller
// hands the path to an import. A file that cannot be opened ends the whole program through qFatal,
// as no later check would mean anything.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write fixture");
    f.write(bytes);
    return path;
}

// The row starts with subtitle_status 0, which a completed import turns to 1. The default folder
// "d1" has no directory row unless the test also calls addDirectory, which the clip queries need
// in order to tell learned from unlearned.
void addMediaFile(const QString& id, const QString& user, const QString& dirId = QStringLiteral("d1"),
                  int sort = 0, const QString& path = QString()) {
    StoreFixture::exec(
        "INSERT INTO resource_file (id, user_id, is_deleted, subtitle_status, directory_id, sort, file_path, "
        "name) VALUES (?, ?, 0, 0, ?, ?, ?, ?)"_sql,
        {id, user, dirId, sort, path, id});
}

// The status decides which clip query finds the folder's lines: the tests use 10001 for a learned
// folder and 10002 for an unlearned one.
void addDirectory(const QString& id, const QString& user, int status, int sort) {
    StoreFixture::exec(
        "INSERT INTO resource_directory (id, user_id, is_deleted, status, sort) VALUES (?, ?, 0, ?, ?)"_sql,
        {id, user, status, sort});
}

// Reads any single integer, not only a COUNT: several tests pass it a query for one file's
// subtitle_status.
qint64 count(Sql sql, QVariantList args = {}) {
    return StoreFixture::scalar(std::move(sql), std::move(args)).toLongLong();
}

// Blocks until the import has ended, so the checks that follow see its final rows.
// concurrentImportsNeverClash calls the API directly instead, since it needs two imports in hand
// at once.
SubtitleImportResult import(QList<SubtitleDto> files) {
    return test::await(SubtitleApi::batchInsertSubtitleBySrtFilePath(std::move(files)));
}

// Inserts a subtitle line directly (for the query tests).
void addLine(const QString& id, const QString& user, const QString& videoId, const QString& english) {
    // One argument list feeds both inserts, so the subtitle row and its full-text row agree id for
    // id, as they do after a real import. No word rows are written. The start time is the same for
    // each line, so it cannot tell one result from another.
    const QVariantList args{id, user, videoId, english, QStringLiteral("00:00:01,000")};
    StoreFixture::exec(
        "INSERT INTO subtitle (id, user_id, video_file_id, english, start_time, is_deleted, chinese) "
        "VALUES (?, ?, ?, ?, ?, 0, '')"_sql,
        args);
    StoreFixture::exec(
        "INSERT INTO subtitle_fts5 (id, user_id, video_file_id, english, start_time, is_deleted, chinese) "
        "VALUES (?, ?, ?, ?, ?, 0, '')"_sql,
        args);
}

// A clip without an id becomes an empty string rather than being dropped, so it shows up as a
// difference when the list is compared.
QStringList idsOf(const QList<Subtitle>& clips) {
    QStringList ids;
    for (const auto& c : clips)
        ids << c.id.value_or(QString());
    return ids;
}

} // namespace

// Runs the subtitle store's calls against a database that each test sets up through its own
// StoreFixture. A test signs a user in when the call depends on one, fills the tables by SQL or by
// importing SRT files written to a temporary folder, waits for the call, and then checks both its
// result and the rows left behind. The signed-in user and the DatabaseHelper instance are shared
// by the whole process, so the fixture has to be created before anything else in a test.
class TestSubtitleStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so a statement limit set by
    // one cannot reach the next. With 0 the statements run on without an injected failure.
    void init() { SqlConnection::failAfterStatements(0); }

    // Four files cover the outcomes for a single file: plain UTF-8, GBK text, a path that does not
    // exist, and a file with no cue in it.
    void importsSeveralFilesEndToEnd() {
        StoreFixture f;
        StoreFixture::signIn(kUser);
        QTemporaryDir dir;
        for (const char* id : {"v1", "v2", "v3", "v4"})
            addMediaFile(QString::fromLatin1(id), kUser);
        const QString gbk = QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nDon't stop, don't!\n");
        // The text so far is ASCII, which has the same bytes in UTF-8 and GBK, so the appended
        // bytes make the whole file GBK. 0xC4 followed by 0xE3 is not valid UTF-8, so the import
        // has to settle the encoding from the content for the 你好 check below to hold.
        QByteArray gbkBytes = gbk.toUtf8() + QByteArray("\xC4\xE3\xBA\xC3\n");
        const QList<SubtitleDto> files{
            {QStringLiteral("v1"), writeFile(dir, QStringLiteral("a.srt"), srtText(3).toUtf8())},
            {QStringLiteral("v2"), writeFile(dir, QStringLiteral("b.srt"), gbkBytes)},
            {QStringLiteral("v3"), dir.filePath(QStringLiteral("missing.srt"))},
            {QStringLiteral("v4"), writeFile(dir, QStringLiteral("c.srt"), QByteArray("no blocks here"))}};
        const SubtitleImportResult result = import(files);
        // A missing file or one without cues does not fail the import as a whole; it is reported
        // only in its own entry. The total of 4 is 3 lines from v1 and 1 from v2.
        QVERIFY(result.success);
        QCOMPARE(result.count, 4);
        QVERIFY(!result.error);
        // One result per file, in order: a file without a single cue is not imported.
        QStringList perFile;
        // The imported flag prints as 1 or 0, and a file without an error ends in a bare colon, as
        // in "v1:1:3:".
        for (const SubtitleFileResult& r : result.files)
            perFile
                << QStringLiteral("%1:%2:%3:%4").arg(r.videoFileId).arg(r.imported).arg(r.count).arg(r.error);
        QCOMPARE(perFile, (QStringList{QStringLiteral("v1:1:3:"), QStringLiteral("v2:1:1:"),
                                       QStringLiteral("v3:0:0:") + SubtitleApi::kFileMissing,
                                       QStringLiteral("v4:0:0:") + SubtitleApi::kNoCues}));

        // subtitle and subtitle_fts5 hold the same rows, id for id.
        const Sql columns = "id, user_id, create_time, is_deleted, start_time, end_time, start_millisecond, "
                            "end_millisecond, chinese, english, video_file_id"_sql;
        // EXCEPT looks one way only: it finds subtitle rows that have no equal in subtitle_fts5.
        // The two row counts that follow, 4 in each table, rule out extra full-text rows. EXCEPT
        // treats two NULLs as equal, so unset columns do not count as differences.
        QCOMPARE(count("SELECT COUNT(*) FROM (SELECT "_sql + columns + " FROM subtitle EXCEPT SELECT "_sql +
                       columns + " FROM subtitle_fts5)"_sql),
                 0);
        QCOMPARE(count("SELECT COUNT(*) FROM subtitle_fts5"_sql), 4);
        // A new line must have need_nlp_analysis NULL, because that is the state in which
        // analysisQueue expects a line to be waiting for analysis.
        QCOMPARE(
            count(
                "SELECT COUNT(*) FROM subtitle WHERE user_id = ? AND is_deleted = 0 AND update_time IS NULL "
                "AND need_nlp_analysis IS NULL"_sql,
                {kUser}),
            4);
        const Row gbkLine =
            StoreFixture::rows("SELECT * FROM subtitle WHERE video_file_id = 'v2'"_sql).first();
        QCOMPARE(gbkLine.value(QStringLiteral("chinese")).toString(), QStringLiteral("你好"));
        QCOMPARE(gbkLine.value(QStringLiteral("start_millisecond")).toLongLong(), 1000);

        // Exact word rows of one line.
        const Rows words = StoreFixture::rows(
            "SELECT word, num, video_file_id, user_id, is_deleted FROM subtitle_word WHERE subtitle_id = ? ORDER BY word"_sql,
            {gbkLine.value(QStringLiteral("id"))});
        QStringList got;
        for (const Row& w : words)
            got << QStringLiteral("%1:%2:%3:%4:%5")
                       .arg(w.value(QStringLiteral("word")).toString())
                       .arg(w.value(QStringLiteral("num")).toInt())
                       .arg(w.value(QStringLiteral("video_file_id")).toString(),
                            w.value(QStringLiteral("user_id")).toString())
                       .arg(w.value(QStringLiteral("is_deleted")).toInt());
        // "Don't stop, don't!" is lowercased and split at the apostrophes, giving don twice, t
        // twice and stop once. Each distinct word gets one row, with its number of occurrences in
        // num.
        QCOMPARE(got, (QStringList{"don:2:v2:u1:0", "stop:1:v2:u1:0", "t:2:v2:u1:0"}));
        // The three v1 lines give line, go and now each, which makes 9 rows, and the v2 line adds
        // don, stop and t, so 12 in all.
        QCOMPARE(count("SELECT COUNT(*) FROM subtitle_word"_sql),
                 3 * 3 + 3); // "line", "<n>"... digits drop: line, go

        // Files with lines are marked; the missing and the empty file are not.
        QCOMPARE(StoreFixture::rows("SELECT id FROM resource_file WHERE subtitle_status = 1 ORDER BY id"_sql)
                     .size(),
                 2);
        // The row was created with 0, so this shows that the failed file's status was left as it
        // was.
        QCOMPARE(count("SELECT subtitle_status FROM resource_file WHERE id = 'v3'"_sql), 0);

        // Reading back: ordered by start time, only the user's own lines.
        const QList<Subtitle> lines =
            test::await(SubtitleApi::getSubtitlesByVideoFileId(QStringLiteral("v1")));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.first().english.value_or(QString()), QStringLiteral("line 0 go go now"));
        // The video id is the same as before; only the signed-in user changes. The empty result
        // therefore comes from the owner of the lines, not from a missing video.
        StoreFixture::signIn(QStringLiteral("other"));
        QVERIFY(test::await(SubtitleApi::getSubtitlesByVideoFileId(QStringLiteral("v1"))).isEmpty());
    }

    // Files are read a portion of lines at a time: a file that ends exactly at a portion's end,
    // one a line past it, and one with times that cannot be right, whose skipped and mended
    // cues the per-file result reports.
    void filesReadInPortions() {
        // The sizes 2000 and 1001 meet the two edges when a portion is 1000 lines or a divisor of
        // that. If the portion size changes, these numbers have to follow or the edges are no
        // longer reached.
        StoreFixture f;
        StoreFixture::signIn(kUser);
        QTemporaryDir dir;
        for (const char* id : {"v1", "v2", "v3"})
            addMediaFile(QString::fromLatin1(id), kUser);
        // Of the four cues, the second has 99 minutes and the third a negative start, so both are
        // skipped. The fourth ends before it starts and is mended. It still counts as imported,
        // which gives v3 two lines, two skipped and one mended: "v3:1:2:2:1".
        const QByteArray times = "1\n00:00:01,000 --> 00:00:02,000\nGood\n\n"
                                 "2\n00:99:01,000 --> 00:00:02,000\nOut of range\n\n"
                                 "3\n-00:00:01,000 --> 00:00:02,000\nNegative\n\n"
                                 "4\n00:00:05,000 --> 00:00:04,000\nBackwards\n";
        const SubtitleImportResult result =
            import({{QStringLiteral("v1"), writeFile(dir, QStringLiteral("a.srt"), srtText(2000).toUtf8())},
                    {QStringLiteral("v2"), writeFile(dir, QStringLiteral("b.srt"), srtText(1001).toUtf8())},
                    {QStringLiteral("v3"), writeFile(dir, QStringLiteral("c.srt"), times)}});
        QVERIFY(result.success);
        QCOMPARE(result.count, 2000 + 1001 + 2);
        QStringList perFile;
        for (const SubtitleFileResult& r : result.files)
            perFile << QStringLiteral("%1:%2:%3:%4:%5")
                           .arg(r.videoFileId)
                           .arg(r.imported)
                           .arg(r.count)
                           .arg(r.skippedCues)
                           .arg(r.mendedCues);
        QCOMPARE(perFile, (QStringList{"v1:1:2000:0:0", "v2:1:1001:0:0", "v3:1:2:2:1"}));
        // Skipped cues do not keep a file from being marked: v3 counts here along with the two
        // whole files.
        QCOMPARE(count("SELECT COUNT(*) FROM resource_file WHERE subtitle_status = 1"_sql), 3);
        QCOMPARE(count("SELECT COUNT(*) FROM subtitle_word WHERE video_file_id = 'v1'"_sql), 2000 * 3);
        // The lines of a file are stored in file order across the portions.
        QCOMPARE(
            count("SELECT COUNT(*) FROM subtitle s JOIN subtitle t ON t.rowid = s.rowid + 1 "
                  "WHERE s.video_file_id = 'v1' AND t.video_file_id = 'v1' AND "
                  "CAST(substr(t.english, 6) AS INTEGER) != CAST(substr(s.english, 6) AS INTEGER) + 1"_sql),
            0);
        const Row backwards =
            StoreFixture::rows("SELECT * FROM subtitle WHERE english = 'Backwards'"_sql).first();
        // The end at 4 seconds is raised to the start at 5 seconds, in the text column and in the
        // millisecond column alike. Checking one alone would miss a mend that leaves the two
        // apart.
        QCOMPARE(backwards.value(QStringLiteral("end_time")).toString(), QStringLiteral("00:00:05,000"));
        QCOMPARE(backwards.value(QStringLiteral("end_millisecond")).toLongLong(), 5000);
    }

    // A database failure in the middle of a file's runs ends the import: files completed before
    // stay imported and marked, the interrupted file keeps none of its rows and loses its mark,
    // and later files are not reached.
    void failureInTheMiddleOfAFileLeavesNoPartOfIt() {
        StoreFixture f;
        StoreFixture::signIn(kUser);
        QTemporaryDir dir;
        for (const char* id : {"v0", "v1", "v2"})
            addMediaFile(QString::fromLatin1(id), kUser);
        // v1 is marked beforehand without having any lines. Otherwise its status of 0 at the end
        // would prove nothing, as addMediaFile already sets 0.
        StoreFixture::exec(
            "UPDATE resource_file SET subtitle_status = 1 WHERE id = 'v1'"_sql); // imported before
        StoreFixture::exec(
            "CREATE TRIGGER fail_line BEFORE INSERT ON subtitle WHEN NEW.english = 'line 1500 go go now' "
            "BEGIN SELECT RAISE(ABORT, 'injected'); END"_sql);
        const SubtitleImportResult result = import(
            {{QStringLiteral("v0"), writeFile(dir, QStringLiteral("a.srt"), srtText(10, 5000).toUtf8())},
             {QStringLiteral("v1"), writeFile(dir, QStringLiteral("big.srt"), srtText(2500).toUtf8())},
             {QStringLiteral("v2"), writeFile(dir, QStringLiteral("c.srt"), srtText(5, 6000).toUtf8())}});
        QVERIFY(!result.success);
        // A failed import reports a total of 0 although v0's 10 lines stay stored; the count that
        // still holds is the one in each file's entry.
        QCOMPARE(result.count, 0);
        QVERIFY(result.error && result.error->contains(QStringLiteral("字幕插入失败")));
        // The list has an entry for each requested file even when the import stops early, so
        // callers can match entries to their input. The interrupted file carries the import's own
        // error text, and v2, which was not reached, is simply not imported.
        QCOMPARE(result.files.size(), 3);
        QVERIFY(result.files[0].imported);
        QCOMPARE(result.files[0].count, 10);
        QVERIFY(!result.files[1].imported);
        QCOMPARE(result.files[1].count, 0);
        QCOMPARE(result.files[1].error, *result.error);
        QVERIFY(!result.files[2].imported);
        QCOMPARE(count("SELECT COUNT(*) FROM subtitle WHERE video_file_id = 'v0'"_sql), 10);
        QCOMPARE(count("SELECT COUNT(*) FROM subtitle_word WHERE video_file_id = 'v0'"_sql), 30);
        // One condition covers both the interrupted v1 and the unreached v2. The same check on the
        // full-text and word tables matters because the trigger sits on subtitle alone.
        QCOMPARE(count("SELECT COUNT(*) FROM subtitle WHERE video_file_id != 'v0'"_sql), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM subtitle_fts5 WHERE video_file_id != 'v0'"_sql), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM subtitle_word WHERE video_file_id != 'v0'"_sql), 0);
        QCOMPARE(count("SELECT subtitle_status FROM resource_file WHERE id = 'v0'"_sql), 1);
        QCOMPARE(count("SELECT subtitle_status FROM resource_file WHERE id = 'v1'"_sql), 0);

        // The next import of the same files brings the lines back whole.
        StoreFixture::exec("DROP TRIGGER fail_line"_sql);
        const SubtitleImportResult again =
            import({{QStringLiteral("v1"), dir.filePath(QStringLiteral("big.srt"))}});
        QVERIFY(again.success);
        // Exactly 2500 lines, with full-text and word rows to match, shows that nothing from the
        // failed attempt was added on top.
        QCOMPARE(again.count, 2500);
        QCOMPARE(count("SELECT COUNT(*) FROM subtitle_fts5 WHERE video_file_id = 'v1'"_sql), 2500);
        QCOMPARE(count("SELECT COUNT(*) FROM subtitle_word WHERE video_file_id = 'v1'"_sql), 2500 * 3);
        QCOMPARE(count("SELECT subtitle_status FROM resource_file WHERE id = 'v1'"_sql), 1);
    }

    // Sixty files of 30 lines are dealt out in turn to two imports, giving 1800 lines. Each file
    // starts its numbering at its own multiple of 30, so no two lines share a text.
    void concurrentImportsNeverClash() {
        StoreFixture f;
        StoreFixture::signIn(kUser);
        QTemporaryDir dir;
        QList<SubtitleDto> first, second;
        for (int i = 0; i < 60; ++i) {
            const QString id = QStringLiteral("v%1").arg(i);
            addMediaFile(id, kUser);
            const SubtitleDto dto{id,
                                  writeFile(dir, id + QStringLiteral(".srt"), srtText(30, i * 30).toUtf8())};
            (i % 2 ? second : first).append(dto);
        }
        // Both calls are made before either is awaited. Waiting for the first result before making
        // the second call would run the imports one after the other and test nothing about
        // clashes.
        auto a = SubtitleApi::batchInsertSubtitleBySrtFilePath(first);
        auto b = SubtitleApi::batchInsertSubtitleBySrtFilePath(second);
        const auto ra = test::await(std::move(a));
        const auto rb = test::await(std::move(b));
        QVERIFY(ra.success);
        QVERIFY(rb.success);
        QCOMPARE(ra.count + rb.count, 1800);
        QCOMPARE(count("SELECT COUNT(DISTINCT id) FROM subtitle"_sql), 1800);
        QCOMPARE(count("SELECT COUNT(*) FROM subtitle_word"_sql), 1800 * 3);
        // The plain count above and this distinct count are equal, so no word row's id was used
        // twice, either within one import or between the two.
        QCOMPARE(count("SELECT COUNT(DISTINCT id) FROM subtitle_word"_sql), 1800 * 3);
        // Every line's file keeps its own order: file v0's lines are 0..29.
        const QList<Subtitle> v0 = test::await(SubtitleApi::getSubtitlesByVideoFileId(QStringLiteral("v0")));
        QCOMPARE(v0.size(), 30);
    }

    // Three files of four lines each are imported. v0 is deleted through the list call and v2
    // through the single call, while v1 is left alone so that its four lines show nothing else was
    // removed.
    void deletesSubtitlesWithTheirRows() {
        StoreFixture f;
        StoreFixture::signIn(kUser);
        QTemporaryDir dir;
        QList<SubtitleDto> files;
        QStringList ids;
        for (int i = 0; i < 3; ++i) {
            const QString id = QStringLiteral("v%1").arg(i);
            addMediaFile(id, kUser);
            files.append({id, writeFile(dir, id + QStringLiteral(".srt"), srtText(4).toUtf8())});
            ids << id;
        }
        QVERIFY(import(files).success);
        // An analysis row names a subtitle line, not a media file, so a deletion can find it only
        // through the file's lines. The test needs a stored line id from each file it will delete.
        const QString lineOfV0 =
            StoreFixture::scalar("SELECT id FROM subtitle WHERE video_file_id = 'v0' LIMIT 1"_sql).toString();
        const QString lineOfV2 =
            StoreFixture::scalar("SELECT id FROM subtitle WHERE video_file_id = 'v2' LIMIT 1"_sql).toString();
        StoreFixture::exec(
            "INSERT INTO subtitle_nlp_analysis (id, subtitle_id, word) VALUES ('n1', ?, 'go')"_sql,
            {lineOfV0});
        StoreFixture::exec(
            "INSERT INTO subtitle_nlp_analysis (id, subtitle_id, word) VALUES ('n2', ?, 'go')"_sql,
            {lineOfV2});

        // An empty list deletes nothing and returns 0; it is not taken to mean all files.
        QCOMPARE(test::await(SubtitleApi::deleteSubtitleByVideoFileIds({})), 0);
        // Many ids at once (more than one statement's worth) remove only the named files.
        QStringList many{QStringLiteral("v0")};
        for (int i = 0; i < 1200; ++i)
            many << QStringLiteral("absent%1").arg(i);
        // 4 lines x (1 subtitle + 1 fts5 + 3 words) + 1 analysis row
        QCOMPARE(test::await(SubtitleApi::deleteSubtitleByVideoFileIds(many)), 4 * 5 + 1);
        QCOMPARE(count("SELECT COUNT(*) FROM subtitle WHERE video_file_id = 'v0'"_sql), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM subtitle_fts5 WHERE video_file_id = 'v0'"_sql), 0);
        // The row left is the one tied to v2's line, so the deletion took only the analysis that
        // belonged to v0.
        QCOMPARE(count("SELECT COUNT(*) FROM subtitle_nlp_analysis"_sql), 1);

        test::await(SubtitleApi::deleteSubtitleByVideoFileId(QStringLiteral("v2")));
        QCOMPARE(count("SELECT COUNT(*) FROM subtitle_nlp_analysis"_sql), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM subtitle_word WHERE video_file_id = 'v2'"_sql), 0);
        // These are v1's four lines, still present in both tables after the two deletions.
        QCOMPARE(count("SELECT COUNT(*) FROM subtitle"_sql), 4);
        QCOMPARE(count("SELECT COUNT(*) FROM subtitle_fts5"_sql), 4);
    }

    // A pack file needs no resource_file row here: the test adds none for p1 and its lines are
    // stored all the same.
    void packImportStoresOneFileAsTheBuiltInOwner() {
        // The first half depends on a new fixture starting with nobody signed in, although earlier
        // tests sign in and do not sign out.
        StoreFixture f;
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("p.srt"), srtText(2).toUtf8());
        // Nobody signed in: nothing is stored and nothing is thrown.
        test::await(SubtitleApi::insertSubtitleBySrtFilePath(QStringLiteral("p1"), path));
        QCOMPARE(count("SELECT COUNT(*) FROM subtitle"_sql), 0);
        StoreFixture::signIn(kUser);
        test::await(SubtitleApi::insertSubtitleBySrtFilePath(QStringLiteral("p1"), path));
        // Signing in is a condition for the import but does not decide the owner: the lines belong
        // to "3000" even though "u1" is signed in. The two lines give 2 x 3 word rows.
        QCOMPARE(count("SELECT COUNT(*) FROM subtitle WHERE user_id = '3000'"_sql), 2);
        QCOMPARE(count("SELECT COUNT(*) FROM subtitle_fts5 WHERE user_id = '3000'"_sql), 2);
        QCOMPARE(count("SELECT COUNT(*) FROM subtitle_word WHERE user_id = '3000'"_sql), 6);
    }

    // Follows one word through being collected, replaced, moved to the history and removed. Each
    // step builds on the rows left by the one before, so the order of the calls matters.
    void collectedWords() {
        StoreFixture f;
        StoreFixture::signIn(kUser);
        AddWordResourceArgs args{QStringLiteral("Run"),     QStringLiteral("v"),  std::nullopt,
                                 QStringLiteral("run now"), QStringLiteral("s1"), QStringLiteral("v1")};
        test::await(SubtitleApi::addWordResource(args));
        // Collecting the same word with the same abbreviation again replaces the row instead of
        // adding one, and the id returned is that of the row now stored. The word itself is kept
        // in lower case: "Run" becomes "run".
        const QString second = test::await(SubtitleApi::addWordResource(args));
        QCOMPARE(count("SELECT COUNT(*) FROM word_resource"_sql), 1);
        QCOMPARE(StoreFixture::scalar("SELECT id FROM word_resource"_sql).toString(), second);
        QCOMPARE(StoreFixture::scalar("SELECT word FROM word_resource"_sql).toString(),
                 QStringLiteral("run"));
        // A different abbreviation makes a separate entry, so "run" now has one row for "v" and
        // one for "n". The call without an abbreviation then removes both and stores one, taking
        // the count from 2 to 1.
        args.abbr = QStringLiteral("n");
        test::await(SubtitleApi::addWordResource(args));
        QCOMPARE(count("SELECT COUNT(*) FROM word_resource"_sql), 2);
        args.abbr.reset(); // without an abbreviation every row of the word goes first
        test::await(SubtitleApi::addWordResource(args));
        QCOMPARE(count("SELECT COUNT(*) FROM word_resource"_sql), 1);

        // A word in the history still counts as collected.
        StoreFixture::exec("UPDATE word_resource SET is_deleted = 1"_sql);
        QVERIFY(test::await(SubtitleApi::checkWordResourceExists(std::nullopt, QStringLiteral("RUN"))));
        // checkWordResourceExists finds the word in any case, but getWordResource does not: "Run"
        // finds nothing while the stored form "run" does.
        QVERIFY(!test::await(SubtitleApi::getWordResource(QStringLiteral("Run"), std::nullopt)));
        QVERIFY(test::await(SubtitleApi::getWordResource(QStringLiteral("run"), std::nullopt)));
        // The first argument selects on is_deleted: 1 lists the history, which holds the word, and
        // 0 the current words, of which there are none left.
        QCOMPARE(test::await(SubtitleApi::queryWordResources(1, std::nullopt)).size(), 1);
        QCOMPARE(test::await(SubtitleApi::queryWordResources(0, std::nullopt)).size(), 0);
        test::await(SubtitleApi::forceDeleteWord(QStringLiteral("run"), std::nullopt));
        QVERIFY(!test::await(SubtitleApi::checkWordResourceExists(std::nullopt, QStringLiteral("run"))));

        StoreFixture::signOut();
        // Without a user, addWordResource throws, unlike insertSubtitleBySrtFilePath, which
        // quietly stores nothing.
        QVERIFY_THROWS_EXCEPTION(std::exception, test::await(SubtitleApi::addWordResource(args)));
    }

    void copiesTheServerWordList() {
        StoreFixture f;
        StoreFixture::signIn(kUser);
        // "go" is already collected and is also in the server's list. The query below leaves out
        // w0, so a second row for "go" would appear in the result and fail the comparison.
        StoreFixture::exec(
            "INSERT INTO word_resource (id, user_id, word, is_deleted) VALUES ('w0', ?, 'go', 0)"_sql,
            {kUser});
        // The last entry is neither a word nor a phrase, and it is left out of the stored words.
        test::await(SubtitleApi::initWorAssociationWords(
            {QStringLiteral("go"), QStringLiteral("look up"), QStringLiteral("e-mail"), QStringLiteral("run"),
             QStringLiteral("new"), QStringLiteral("new"), QStringLiteral("x'); DROP TABLE subtitle;--")}));
        const Rows rows = StoreFixture::rows(
            "SELECT word FROM word_resource WHERE id != 'w0' ORDER BY create_time, word"_sql);
        QStringList words;
        for (const Row& r : rows)
            words << r.value(QStringLiteral("word")).toString();
        // Sorted here so that the comparison does not depend on the create_time values the rows
        // were given.
        words.sort();
        // Words and phrases are kept; a word the server lists twice is inserted once.
        QCOMPARE(words, (QStringList{"e-mail", "look up", "new", "run"}));
    }

    void clipQueries_data() {
        QTest::addColumn<bool>("learned");
        QTest::addColumn<QString>("collected");
        QTest::addColumn<QStringList>("expected");
        // Seven matching lines s1..s7 in one folder; n = 5.
        QTest::newRow("learned, collected not among them")
            << true << QStringLiteral("x") << QStringList{"s3", "s4", "s5", "s6", "s7"};
        // The learned query takes the last lines. Without the collected s6 there remain s1 to s5
        // and s7, and the last five of those are s2, s3, s4, s5 and s7, still in ascending order.
        QTest::newRow("learned, collected among them")
            << true << QStringLiteral("s6") << QStringList{"s2", "s3", "s4", "s5", "s7"};
        QTest::newRow("unlearned, collected not among them")
            << false << QStringLiteral("x") << QStringList{"s1", "s2", "s3", "s4", "s5"};
        // The unlearned query takes the first lines. Without s2, the first five are s1, s3, s4, s5
        // and s6, so the collected line does not use up one of the five places.
        QTest::newRow("unlearned, collected among them")
            << false << QStringLiteral("s2") << QStringList{"s1", "s3", "s4", "s5", "s6"};
    }
    void clipQueries() {
        QFETCH(bool, learned);
        QFETCH(QString, collected);
        QFETCH(QStringList, expected);
        StoreFixture f;
        StoreFixture::signIn(kUser);
        addDirectory(QStringLiteral("d1"), kUser, learned ? 10001 : 10002, 1);
        addMediaFile(QStringLiteral("v1"), kUser, QStringLiteral("d1"), 1, QStringLiteral("/nowhere/v1.mp4"));
        // The text has "Run" while the search is for "run", so the match has to ignore case. The
        // quoted word is there for the last check of this test.
        for (int i = 1; i <= 7; ++i)
            addLine(QStringLiteral("s%1").arg(i), kUser, QStringLiteral("v1"),
                    QStringLiteral("we Run \"fast\""));
        // A line of the same video without the word; it would show up in the results if the query
        // selected by video alone.
        addLine(QStringLiteral("t1"), kUser, QStringLiteral("v1"), QStringLiteral("nothing here"));
        WordResource word;
        word.word = QStringLiteral("run");
        word.subtitleId = collected;
        const QList<Subtitle> clips =
            test::await(learned ? SubtitleApi::getLearnedSubtitleBySql(word, 5, std::nullopt)
                                : SubtitleApi::getUnLearnSubtitleBySql(word, 5, std::nullopt));
        QCOMPARE(idsOf(clips), expected);
        QVERIFY(!clips.first().mediaPath); // the media file is not there
        QCOMPARE(*clips.first().learningTag, learned ? LearningTag::learned : LearningTag::unlearned);
        // FTS5 syntax in the user's word is searched as text, never parsed.
        word.word = QStringLiteral("\"fast\" OR NEAR(");
        // The lines do contain "fast", so reading the input as FTS5 syntax would bring a match or
        // an error for the unclosed NEAR(. An empty list means it was looked up as plain text.
        QVERIFY(test::await(SubtitleApi::getLearnedSubtitleBySql(word, 5, std::nullopt)).isEmpty());
    }

    // The collected line c1 lies in the unlearned folder and contains the word, so the unlearned
    // query could return it as well. It must appear once, after the learned clip and before the
    // unlearned one, with the tag current.
    void wordAssociationPutsTheCollectedLineBetween() {
        StoreFixture f;
        StoreFixture::signIn(kUser);
        addDirectory(QStringLiteral("dl"), kUser, 10001, 1);
        addDirectory(QStringLiteral("du"), kUser, 10002, 2);
        addMediaFile(QStringLiteral("vl"), kUser, QStringLiteral("dl"));
        addMediaFile(QStringLiteral("vu"), kUser, QStringLiteral("du"));
        addLine(QStringLiteral("a1"), kUser, QStringLiteral("vl"), QStringLiteral("go home"));
        addLine(QStringLiteral("b1"), kUser, QStringLiteral("vu"), QStringLiteral("go now"));
        addLine(QStringLiteral("c1"), kUser, QStringLiteral("vu"), QStringLiteral("we go"));
        WordResource word;
        word.word = QStringLiteral("go");
        word.subtitleId = QStringLiteral("c1");
        const QList<Subtitle> clips =
            test::await(SubtitleApi::getWordAssociationSubtitle(word, 2, 2, std::nullopt));
        QCOMPARE(idsOf(clips), (QStringList{"a1", "c1", "b1"}));
        QCOMPARE(*clips[1].learningTag, LearningTag::current);
    }

    // Builds 1200 waiting lines and four that each miss being one for a single reason, then checks
    // the counts, the size of a pass and the handling of lines already handed out.
    void analysisQueue() {
        StoreFixture f;
        StoreFixture::signIn(kUser);
        addMediaFile(QStringLiteral("v1"), kUser);
        // The flag sits on the media file, and the check on is3000Word further down shows that a
        // waiting line takes it from there.
        StoreFixture::exec("UPDATE resource_file SET is_3000_word = 1"_sql);
        auto job = [](SqlConnection& db) {
            // A single transaction turns well over a thousand inserts into one commit. The ids are
            // padded to four digits so that they sort as text in number order, which the update by
            // id further down relies on.
            db.transaction([&] {
                for (int i = 0; i < 1200; ++i)
                    db.execute(
                        "INSERT INTO subtitle (id, user_id, video_file_id, english) VALUES (?, ?, ?, ?)"_sql,
                        {QStringLiteral("q%1").arg(i, 4, 10, QLatin1Char('0')), kUser, QStringLiteral("v1"),
                         QStringLiteral("text")});
                // Only the empty text keeps this line from waiting: its need_nlp_analysis is NULL
                // and it has no analysis row.
                db.execute(
                    "INSERT INTO subtitle (id, user_id, video_file_id, english) VALUES ('e1', ?, 'v1', '')"_sql,
                    {kUser});
                // Here the value 0 alone keeps the line out; only NULL means that a line is still
                // waiting.
                db.execute(
                    "INSERT INTO subtitle (id, user_id, video_file_id, english, need_nlp_analysis) VALUES ('d1', ?, 'v1', 'x', 0)"_sql,
                    {kUser});
                // This line looks like a waiting one until the analysis row inserted next refers
                // to it.
                db.execute(
                    "INSERT INTO subtitle (id, user_id, video_file_id, english) VALUES ('a1', ?, 'v1', 'x')"_sql,
                    {kUser});
                db.execute(
                    "INSERT INTO subtitle_nlp_analysis (id, user_id, subtitle_id) VALUES ('n1', ?, 'a1')"_sql,
                    {kUser});
                // The owner is "3000" rather than the signed-in user, so the line is not part of
                // this user's queue.
                db.execute(
                    "INSERT INTO subtitle (id, user_id, video_file_id, english) VALUES ('p1', '3000', 'v1', 'x')"_sql);
            });
        };
        test::sync(DatabaseHelper::instance().run(job));
        QCOMPARE(test::await(SubtitleApi::getUnAnalyzedSubtitleCount()), 1200);
        const auto waiting = test::await(SubtitleApi::getUnAnalyzedSubtitle());
        QCOMPARE(waiting.size(), 500);
        QCOMPARE(waiting.first().is3000Word, 1);
        // The total of 1202 means that two of the four special lines count beside the 1200,
        // although none of them counts as waiting.
        QCOMPARE(test::await(SubtitleApi::getAllAnalyzedSubtitleCount()), 1202);

        // The analysis passes read the same in one job, leaving out the lines still out.
        QStringList out;
        for (const auto& line : waiting)
            out << line.id;
        auto read = [out](SqlConnection& db) { return SubtitleApi::readAnalysisPass(db, kUser, out); };
        const AnalysisPassLines next = test::sync(DatabaseHelper::instance().run(read));
        QCOMPARE(next.total, 1202);
        // Waiting still includes the 500 lines left out, since they are not analysed yet. Only the
        // returned lines avoid them, giving a second batch of 500 with no overlap.
        QCOMPARE(next.waiting, 1200);
        QCOMPARE(next.lines.size(), 500);
        for (const auto& line : next.lines)
            QVERIFY2(!out.contains(line.id), qPrintable(line.id));
        // The waiting figure, whether the pass holds every waiting line or not: with and without
        // lines left out, below and at the limit of a pass.
        struct Case {
            int analysed; // of the 1,200 lines with text, marked analysed first
            bool leaveOut;
            int waiting;
            int lines;
        };
        // With 0 analysed, 1200 wait and the pass stops at its limit of 500. With 1000 analysed,
        // 200 wait and all fit; leaving out 100 of them returns 100 but still reports 200 waiting.
        // With 1200 analysed, nothing is left.
        for (const Case c : {Case{0, false, 1200, 500}, Case{1000, false, 200, 200},
                             Case{1000, true, 200, 100}, Case{1200, false, 0, 0}}) {
            // The CASE has no ELSE, so lines from the given id on are set back to NULL and each
            // case starts from a full reset. For 1000, ids below q1000 become 1; for 0, no id is
            // below q0000, so all of them wait again.
            test::sync(DatabaseHelper::instance().run([c](SqlConnection& db) {
                db.execute("UPDATE subtitle SET need_nlp_analysis = CASE WHEN id < ? THEN 1 END "
                           "WHERE id LIKE 'q%'"_sql,
                           {QStringLiteral("q%1").arg(c.analysed, 4, 10, QLatin1Char('0'))});
            }));
            QStringList leftOut;
            // The ids q1100 to q1199 lie within the 200 lines that still wait when 1000 are
            // analysed, so leaving them out really shortens the pass. Without leaveOut the loop
            // does not run and the list stays empty.
            for (int i = 0; c.leaveOut && i < 100; ++i)
                leftOut << QStringLiteral("q%1").arg(1100 + i, 4, 10, QLatin1Char('0'));
            auto pass = [leftOut](SqlConnection& db) {
                return SubtitleApi::readAnalysisPass(db, kUser, leftOut);
            };
            const AnalysisPassLines lines = test::sync(DatabaseHelper::instance().run(pass));
            const QString label =
                QStringLiteral("analysed %1, left out %2").arg(c.analysed).arg(leftOut.size());
            // A read without lines has no progress to show and counts nothing.
            QVERIFY2(lines.total == (c.lines > 0 ? 1202 : 0), qPrintable(label));
            QVERIFY2(lines.waiting == c.waiting,
                     qPrintable(label + QStringLiteral(": ") + QString::number(lines.waiting)));
            QVERIFY2(lines.lines.size() == c.lines, qPrintable(label));
        }
        // The list of lines to leave out has an upper bound. A list of 500 was accepted above,
        // while 1001 ids must raise an error rather than be cut short, which could hand out a line
        // twice.
        auto tooMany = [](SqlConnection& db) {
            return SubtitleApi::readAnalysisPass(db, kUser, QStringList(1001, QStringLiteral("x")));
        };
        QVERIFY_THROWS_EXCEPTION(std::exception, test::sync(DatabaseHelper::instance().run(tooMany)));
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a source file:
// without it the class's meta-object code is not compiled in.
QTEST_MAIN(TestSubtitleStore)
#include "test_subtitle_store.moc"
