// The relation-graph queries and the clip selection of the word-association page against a real
// database: words_couplet rows by word and type, the analysis test, the full-text test with
// quoted phrases, and the clip lists around a collected line (including the built-in pack).
#include "store_fixture.h"
#include "test_async.h"

#include "store/clip_picker.h"
#include "store/database_schema.h"
#include "store/subtitle_api.h"
#include "store/virtual_file_system.h"
#include "store/word_relation_queries.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orvan;
using orvan::test::StoreFixture;

namespace {

const QString kUser = QStringLiteral("u1");
const QString kPack = QStringLiteral("3000");

void addCouplet(const QString& id, const QString& word, const QString& type, const QString& synonyms,
                const QString& collocations = {}) {
    StoreFixture::exec(
        "INSERT INTO words_couplet (id, word, type, synonyms, collocations) VALUES (?, ?, ?, ?, ?)"_sql,
        {id, word, type, synonyms, collocations});
}

void addAnalysis(const QString& id, const QString& user, const QString& subtitleId, const QString& word,
                 const QString& abbr) {
    StoreFixture::exec(
        "INSERT INTO subtitle_nlp_analysis (id, user_id, subtitle_id, word, abbr) VALUES (?, ?, ?, ?, ?)"_sql,
        {id, user, subtitleId, word, abbr});
}

void addLineRow(const QString& id, const QString& user, const QString& videoId, const QString& english,
                qint64 startMs) {
    StoreFixture::exec("INSERT INTO subtitle (id, user_id, video_file_id, english, start_millisecond, "
                       "end_millisecond, is_deleted, chinese) VALUES (?, ?, ?, ?, ?, ?, 0, '中文')"_sql,
                       {id, user, videoId, english, startMs, startMs + 1500});
}

// The full-text row of a line: under the line's rowid as the application writes it, or under
// the next free rowid as files before version 2 have it.
void addFullTextRow(const QString& id, const QString& user, const QString& videoId, const QString& english,
                    qint64 startMs, bool ownRow = true) {
    const QVariantList args{id, user, videoId, english, startMs, startMs + 1500};
    if (ownRow)
        StoreFixture::exec("INSERT INTO subtitle_fts5 (rowid, id, user_id, video_file_id, english, "
                           "start_millisecond, end_millisecond, is_deleted, chinese) VALUES "
                           "((SELECT rowid FROM subtitle WHERE id = ?1), ?1, ?, ?, ?, ?, ?, 0, '中文')"_sql,
                           args);
    else
        StoreFixture::exec(
            "INSERT INTO subtitle_fts5 (id, user_id, video_file_id, english, start_millisecond, "
            "end_millisecond, is_deleted, chinese) VALUES (?, ?, ?, ?, ?, ?, 0, '中文')"_sql,
            args);
}

void addLine(const QString& id, const QString& user, const QString& videoId, const QString& english,
             qint64 startMs = 1000) {
    addLineRow(id, user, videoId, english, startMs);
    addFullTextRow(id, user, videoId, english, startMs);
}

QList<qint64> startsOf(const QList<Subtitle>& clips) {
    QList<qint64> starts;
    for (const auto& c : clips)
        starts << c.startMillisecond.value_or(-1);
    return starts;
}

void addFolder(const QString& id, const QString& user, int status, int sort) {
    StoreFixture::exec(
        "INSERT INTO resource_directory (id, user_id, is_deleted, status, sort) VALUES (?, ?, 0, ?, ?)"_sql,
        {id, user, status, sort});
}

void addFile(const QString& id, const QString& user, const QString& folder, const QString& path,
             int sort = 0) {
    StoreFixture::exec("INSERT INTO resource_file (id, user_id, is_deleted, directory_id, sort, file_path, "
                       "name) VALUES (?, ?, 0, ?, ?, ?, ?)"_sql,
                       {id, user, folder, sort, path, id});
}

QStringList idsOf(const QList<Subtitle>& clips) {
    QStringList ids;
    for (const auto& c : clips)
        ids << c.id.value_or(QString());
    return ids;
}

// A library where the walk through the files meets what the single joined statement sorts out
// by itself: two learned folders of one sort whose files share sorts, a file without a sort, the
// pack's folder, another user's and a deleted folder, a deleted file, deleted lines and a line of
// another user in the user's file, a line holding the word twice, and the lines of the files
// written in turn (each file's rowids and ids spanning the others') with ids out of their rowids'
// order. With emptyFilesFirst, 70 files without the word come first in each list.
void addClipLibrary(bool emptyFilesFirst) {
    addFolder(QStringLiteral("dA"), kUser, 10001, 2);
    addFolder(QStringLiteral("dB"), kUser, 10001, 2);
    addFolder(QStringLiteral("dC"), kUser, 10001, 1);
    addFolder(QStringLiteral("dU"), kUser, 10002, 1);
    addFolder(QStringLiteral("dV"), kUser, 10002, 3);
    addFolder(QStringLiteral("dP"), kPack, 10001, 0);
    addFolder(QStringLiteral("dO"), QStringLiteral("u2"), 10001, 5);
    addFolder(QStringLiteral("dX"), kUser, 10001, 9);
    StoreFixture::exec("UPDATE resource_directory SET is_deleted = 1 WHERE id = 'dX'"_sql);
    const QList<std::pair<QString, QString>> files{
        {QStringLiteral("fA1"), QStringLiteral("dA")}, {QStringLiteral("fA2"), QStringLiteral("dA")},
        {QStringLiteral("fB1"), QStringLiteral("dB")}, {QStringLiteral("fB2"), QStringLiteral("dB")},
        {QStringLiteral("fC1"), QStringLiteral("dC")}, {QStringLiteral("fC2"), QStringLiteral("dC")},
        {QStringLiteral("fU1"), QStringLiteral("dU")}, {QStringLiteral("fV1"), QStringLiteral("dV")},
        {QStringLiteral("fP1"), QStringLiteral("dP")}, {QStringLiteral("fO1"), QStringLiteral("dO")},
        {QStringLiteral("fX1"), QStringLiteral("dX")}, {QStringLiteral("fA3"), QStringLiteral("dA")}};
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString owner = files[i].second == QLatin1String("dP")   ? kPack
                              : files[i].second == QLatin1String("dO") ? QStringLiteral("u2")
                                                                       : kUser;
        addFile(files[i].first, owner, files[i].second, QStringLiteral("/nowhere/%1.mp4").arg(files[i].first),
                int(i % 2)); // fA1 and fB1 share sort 0, fA2 and fB2 sort 1
    }
    StoreFixture::exec("UPDATE resource_file SET sort = NULL WHERE id = 'fC2'"_sql);
    StoreFixture::exec("UPDATE resource_file SET is_deleted = 1 WHERE id = 'fA3'"_sql);
    if (emptyFilesFirst)
        for (int i = 0; i < 140; ++i) {
            addFolder(QStringLiteral("dE%1").arg(i), kUser, i % 2 ? 10002 : 10001, i % 2 ? 0 : 7);
            addFile(QStringLiteral("fE%1").arg(i), kUser, QStringLiteral("dE%1").arg(i),
                    QStringLiteral("/e.mp4"));
            addLine(QStringLiteral("e%1").arg(i), kUser, QStringLiteral("fE%1").arg(i),
                    QStringLiteral("no word"));
        }
    for (int n = 0; n < 16; ++n)
        for (qsizetype i = 0; i < files.size(); ++i) {
            // Ids run backwards against the rowids and mix the files' spans.
            const QString id = QStringLiteral("L%1-%2").arg(99 - n, 2, 10, QLatin1Char('0')).arg(i);
            const bool hit = (n + int(i)) % 3 != 0;
            const QString owner = files[i].second == QLatin1String("dP") ? kPack
                                  : n == 5                               ? QStringLiteral("u2")
                                                                         : kUser;
            addLine(id, owner, files[i].first,
                    hit ? QStringLiteral("the harbour %1").arg(n) : QStringLiteral("sea"), 1000 * n);
            if (!hit) continue;
            addAnalysis(id + QStringLiteral("a"), owner, id, QStringLiteral("harbour"), QStringLiteral("n."));
            if (n == 7)
                addAnalysis(id + QStringLiteral("b"), owner, id, QStringLiteral("harbour"),
                            QStringLiteral("n."));
            if (n == 9) StoreFixture::exec("UPDATE subtitle SET is_deleted = 1 WHERE id = ?"_sql, {id});
        }
}

WordResource wordOf(const QString& text, const QString& subtitleId = {}) {
    WordResource w;
    w.word = text;
    if (!subtitleId.isEmpty()) w.subtitleId = subtitleId;
    return w;
}

} // namespace

class TestWordRelations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void coupletRowsByWordAndType() {
        StoreFixture f;
        addCouplet(QStringLiteral("c1"), QStringLiteral("run"), QStringLiteral("verb"),
                   QStringLiteral("dash"));
        addCouplet(QStringLiteral("c2"), QStringLiteral("run"), QStringLiteral("noun"),
                   QStringLiteral("jog"));
        addCouplet(QStringLiteral("c3"), QStringLiteral("run"), QStringLiteral("verb"),
                   QStringLiteral("sprint"));
        addCouplet(QStringLiteral("c4"), QStringLiteral("Run"), QStringLiteral("verb"), QStringLiteral("no"));
        auto synonymsOf = [](std::optional<QString> type) {
            QStringList out;
            for (const WordsCouplet& c :
                 test::await(WordRelationQueries::coupletRows(QStringLiteral("run"), type)))
                out << c.synonyms.value_or(QString());
            return out;
        };
        QCOMPARE(synonymsOf(QStringLiteral("verb")), (QStringList{"dash", "sprint"}));
        QCOMPARE(synonymsOf(std::nullopt), (QStringList{"dash", "jog", "sprint"}));
        QCOMPARE(synonymsOf(QStringLiteral("")), (QStringList{"dash", "jog", "sprint"}));
        QVERIFY(synonymsOf(QStringLiteral("adjective")).isEmpty());
    }

    void analysisTest_data() {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("abbr");
        QTest::addColumn<QStringList>("expected");
        const QStringList items{"quick", "fast", "rapid", "slow", "fast", "x' OR 1=1 --"};
        QTest::newRow("with abbreviation") << items << QStringLiteral("adj.") << QStringList{"quick", "fast"};
        QTest::newRow("other abbreviation") << items << QStringLiteral("adv.") << QStringList{"rapid"};
        QTest::newRow("without abbreviation") << items << QString() << QStringList{"quick", "fast", "rapid"};
        QTest::newRow("nothing asked") << QStringList{} << QString() << QStringList{};
    }
    void analysisTest() {
        QFETCH(QStringList, items);
        QFETCH(QString, abbr);
        QFETCH(QStringList, expected);
        StoreFixture f;
        addAnalysis(QStringLiteral("a1"), kUser, QStringLiteral("s1"), QStringLiteral("fast"),
                    QStringLiteral("adj."));
        addAnalysis(QStringLiteral("a2"), kUser, QStringLiteral("s2"), QStringLiteral("fast"),
                    QStringLiteral("adj."));
        addAnalysis(QStringLiteral("a3"), kUser, QStringLiteral("s3"), QStringLiteral("quick"),
                    QStringLiteral("adj."));
        addAnalysis(QStringLiteral("a4"), kUser, QStringLiteral("s4"), QStringLiteral("rapid"),
                    QStringLiteral("adv."));
        // Rows of another user and of the built-in pack never count.
        addAnalysis(QStringLiteral("a5"), QStringLiteral("u2"), QStringLiteral("s5"), QStringLiteral("slow"),
                    QStringLiteral("adj."));
        addAnalysis(QStringLiteral("a6"), kPack, QStringLiteral("s6"), QStringLiteral("slow"),
                    QStringLiteral("adj."));
        const std::optional<QString> a = abbr.isEmpty() ? std::nullopt : std::optional<QString>(abbr);
        QCOMPARE(test::await(WordRelationQueries::analysedWords(items, a, kUser)), expected);
    }

    void fullTextTest() {
        StoreFixture f;
        addLine(QStringLiteral("s1"), kUser, QStringLiteral("v1"), QStringLiteral("I Look Up to her"));
        addLine(QStringLiteral("s2"), kUser, QStringLiteral("v1"), QStringLiteral("a well-known fact"));
        addLine(QStringLiteral("s3"), kUser, QStringLiteral("v1"), QStringLiteral("then say \"hi\" now"));
        addLine(QStringLiteral("s4"), kPack, QStringLiteral("v2"), QStringLiteral("run away"));
        addLine(QStringLiteral("s5"), QStringLiteral("u2"), QStringLiteral("v3"), QStringLiteral("give up"));
        const QStringList items{"look up", "well-known", "...",       "say \"hi\"",  "run away", "give up",
                                "look up", "up to",      "NEAR(look", "her OR fact", "\"",       "café"};
        QCOMPARE(test::await(WordRelationQueries::phrasesInSubtitles(items, kUser)),
                 (QStringList{"look up", "well-known", "say \"hi\"", "up to"}));
        QVERIFY(test::await(WordRelationQueries::phrasesInSubtitles(items, QString())).isEmpty());
    }

    // n = 5 and six learned lines, one of them the collected line: that one is removed there and
    // shown once between the lists, tagged current; the other five stay.
    void collectedLineAmongSixLearned() {
        StoreFixture f;
        StoreFixture::signIn(kUser);
        addFolder(QStringLiteral("dl"), kUser, 10001, 1);
        addFolder(QStringLiteral("du"), kUser, 10002, 1);
        addFile(QStringLiteral("vl"), kUser, QStringLiteral("dl"), QStringLiteral("/nowhere/l.mp4"));
        addFile(QStringLiteral("vu"), kUser, QStringLiteral("du"), QStringLiteral("/nowhere/u.mp4"));
        for (int i = 1; i <= 6; ++i)
            addLine(QStringLiteral("l%1").arg(i), kUser, QStringLiteral("vl"), QStringLiteral("we go now"));
        for (int i = 1; i <= 3; ++i)
            addLine(QStringLiteral("u%1").arg(i), kUser, QStringLiteral("vu"), QStringLiteral("go on"));
        const QList<Subtitle> clips =
            test::await(SubtitleApi::getWordAssociationSubtitle(wordOf("go", "l4"), 5, 5, std::nullopt));
        QCOMPARE(idsOf(clips), (QStringList{"l1", "l2", "l3", "l5", "l6", "l4", "u1", "u2", "u3"}));
        QCOMPARE(*clips[5].learningTag, LearningTag::current);
        QCOMPARE(*clips[0].learningTag, LearningTag::learned);
        QCOMPARE(*clips[6].learningTag, LearningTag::unlearned);
    }

    // A file from before version 2 whose full-text rows sit under other rowids than their lines
    // (written in another order, one left from a line that is gone, one line's row twice): opened,
    // it is upgraded, and each clip is its line's own row (id, time) with nothing lost or doubled;
    // the row without a line still answers the phrase search.
    void fullTextClipsFollowTheLinesOwnRow() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("app.db"));
        {
            StoreFixture f(path);
            addFolder(QStringLiteral("dl"), kUser, 10001, 1);
            addFile(QStringLiteral("vl"), kUser, QStringLiteral("dl"), QStringLiteral("/nowhere/l.mp4"));
            StoreFixture::exec("UPDATE resource_file SET subtitle_status = 1"_sql); // its import finished
            for (int i = 1; i <= 3; ++i)
                addLineRow(QStringLiteral("s%1").arg(i), kUser, QStringLiteral("vl"), QStringLiteral("go on"),
                           i * 1000);
            addFullTextRow(QStringLiteral("s3"), kUser, QStringLiteral("vl"), QStringLiteral("go on"), 3000,
                           false);
            addFullTextRow(QStringLiteral("gone"), kUser, QStringLiteral("vl"), QStringLiteral("go away now"),
                           9000, false);
            addFullTextRow(QStringLiteral("s1"), kUser, QStringLiteral("vl"), QStringLiteral("go on"), 1000,
                           false);
            addFullTextRow(QStringLiteral("s2"), kUser, QStringLiteral("vl"), QStringLiteral("go on"), 2000,
                           false);
            addFullTextRow(QStringLiteral("s1"), kUser, QStringLiteral("vl"), QStringLiteral("go on"), 1000,
                           false);
            StoreFixture::exec("PRAGMA user_version = 1"_sql);
        }
        StoreFixture f(path);
        StoreFixture::signIn(kUser);
        QCOMPARE(StoreFixture::scalar("PRAGMA user_version"_sql).toInt(), DatabaseSchema::kVersion);
        QCOMPARE(StoreFixture::scalar("SELECT count(*) FROM subtitle_fts5"_sql).toInt(), 5);
        QCOMPARE(
            StoreFixture::scalar("SELECT count(*) FROM subtitle s JOIN subtitle_fts5 f ON f.rowid = s.rowid "
                                 "AND f.id = s.id"_sql)
                .toInt(),
            3);
        const QList<Subtitle> clips =
            test::await(SubtitleApi::getLearnedSubtitleBySql(wordOf("go"), 5, std::nullopt));
        QCOMPARE(idsOf(clips), (QStringList{"s1", "s2", "s3"}));
        QCOMPARE(startsOf(clips), (QList<qint64>{1000, 2000, 3000}));
        QCOMPARE(test::await(WordRelationQueries::phrasesInSubtitles({QStringLiteral("go away")}, kUser)),
                 QStringList{"go away"});
        // A line written now takes its own rowid in the full-text table too.
        addLine(QStringLiteral("s4"), kUser, QStringLiteral("vl"), QStringLiteral("go on"), 4000);
        QCOMPARE(idsOf(test::await(SubtitleApi::getLearnedSubtitleBySql(wordOf("go"), 5, std::nullopt))),
                 (QStringList{"s1", "s2", "s3", "s4"}));
    }

    // With an abbreviation the analysis rows decide, one clip per row: a line holding the word
    // twice with that abbreviation comes twice; the same word under another abbreviation does not.
    void abbreviationMatchesAnalysisRows() {
        StoreFixture f;
        StoreFixture::signIn(kUser);
        addFolder(QStringLiteral("dl"), kUser, 10001, 1);
        addFile(QStringLiteral("vl"), kUser, QStringLiteral("dl"), QStringLiteral("/nowhere/l.mp4"));
        addLine(QStringLiteral("s1"), kUser, QStringLiteral("vl"), QStringLiteral("run, run now"));
        addLine(QStringLiteral("s2"), kUser, QStringLiteral("vl"), QStringLiteral("a long run"));
        addLine(QStringLiteral("s3"), kUser, QStringLiteral("vl"), QStringLiteral("RUN home"));
        addAnalysis(QStringLiteral("a1"), kUser, QStringLiteral("s1"), QStringLiteral("run"),
                    QStringLiteral("v."));
        addAnalysis(QStringLiteral("a2"), kUser, QStringLiteral("s1"), QStringLiteral("run"),
                    QStringLiteral("v."));
        addAnalysis(QStringLiteral("a3"), kUser, QStringLiteral("s2"), QStringLiteral("run"),
                    QStringLiteral("n."));
        const QList<Subtitle> verbs =
            test::await(SubtitleApi::getLearnedSubtitleBySql(wordOf("run"), 5, QStringLiteral("v.")));
        QCOMPARE(idsOf(verbs), (QStringList{"s1", "s1"}));
        // Without an abbreviation every line holding the token counts, in any letter case.
        const QList<Subtitle> any =
            test::await(SubtitleApi::getLearnedSubtitleBySql(wordOf("run"), 5, std::nullopt));
        QCOMPARE(idsOf(any), (QStringList{"s1", "s2", "s3"}));
    }

    // Words that hold full-text syntax or no letters at all are searched as text and never raise.
    void oddWordsNeverRaise_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("hyphenated") << QStringLiteral("well-known") << QStringList{"s1"};
        QTest::newRow("holding a quote") << QStringLiteral("say \"hi\"") << QStringList{"s2"};
        QTest::newRow("punctuation only") << QStringLiteral("...") << QStringList{};
        QTest::newRow("quote only") << QStringLiteral("\"") << QStringList{};
        QTest::newRow("empty") << QString() << QStringList{};
        QTest::newRow("operators") << QStringLiteral("known AND NOT *") << QStringList{};
    }
    void oddWordsNeverRaise() {
        QFETCH(QString, word);
        QFETCH(QStringList, expected);
        StoreFixture f;
        StoreFixture::signIn(kUser);
        addFolder(QStringLiteral("du"), kUser, 10002, 1);
        addFile(QStringLiteral("vu"), kUser, QStringLiteral("du"), QStringLiteral("/nowhere/u.mp4"));
        addLine(QStringLiteral("s1"), kUser, QStringLiteral("vu"), QStringLiteral("a well-known face"));
        addLine(QStringLiteral("s2"), kUser, QStringLiteral("vu"), QStringLiteral("they say \"hi\"."));
        const QList<Subtitle> clips =
            test::await(SubtitleApi::getUnLearnSubtitleBySql(wordOf(word), 5, std::nullopt));
        QCOMPARE(idsOf(clips), expected);
    }

    // The clip lists walk the files in folder and file order and stop once a file sort's lines
    // fill them; their rows are exactly those of the single statement that joins and sorts every
    // line holding the word, for both lists, both forms, lists of any length, and a word whose
    // lines lie behind many files without it (the walk gives up and the statement answers).
    void clipListsAreThoseOfTheJoinedStatement_data() {
        QTest::addColumn<bool>("emptyFilesFirst");
        QTest::newRow("word in the first files") << false;
        QTest::newRow("70 files without the word first") << true;
    }
    void clipListsAreThoseOfTheJoinedStatement() {
        QFETCH(bool, emptyFilesFirst);
        StoreFixture f;
        addClipLibrary(emptyFilesFirst);
        for (const QString& abbr : {QStringLiteral("n."), QString()})
            for (bool learned : {true, false})
                for (int limit : {1, 2, 3, 4, 6, 9, 17, 40, 1000}) {
                    ClipRequest request{QStringLiteral("harbour"), abbr, kUser, learned, limit};
                    const Rows got = test::await(DatabaseHelper::instance().run(
                        [request](SqlConnection& db) { return ClipPicker::pick(db, request); }));
                    const Rows want = StoreFixture::rows(ClipPicker::joinedSql(!abbr.isEmpty(), learned),
                                                         ClipPicker::joinedArgs(request));
                    const QByteArray where =
                        QStringLiteral("abbr '%1', %2, limit %3")
                            .arg(abbr, learned ? QStringLiteral("learned") : QStringLiteral("unlearned"))
                            .arg(limit)
                            .toUtf8();
                    QVERIFY2(!want.isEmpty(), where.constData());
                    QVERIFY2(got == want, where.constData());
                }
    }

    // Lines of the built-in pack play from the local file server and are never checked for a
    // local file; the user's line whose file is gone has no media path.
    void packClipsPlayFromTheFileServer() {
        StoreFixture f;
        StoreFixture::signIn(kUser);
        VirtualFileSystem::resetForTest();
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("clip.mp4"));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not really a video");
        file.close();
        test::await(VirtualFileSystem::startHttpServer());
        test::await(VirtualFileSystem::addFileFromFile(QStringLiteral("/pack/clip 1.mp4"), source));
        addFolder(QStringLiteral("dp"), kPack, 10002, 0);
        addFile(QStringLiteral("vp"), kPack, QStringLiteral("dp"), QStringLiteral("/pack/clip 1.mp4"));
        addFile(QStringLiteral("vq"), kPack, QStringLiteral("dp"), QStringLiteral("/pack/absent.mp4"), 1);
        addFolder(QStringLiteral("du"), kUser, 10002, 1);
        addFile(QStringLiteral("vu"), kUser, QStringLiteral("du"), dir.filePath(QStringLiteral("moved.mp4")));
        addLine(QStringLiteral("p1"), kPack, QStringLiteral("vp"), QStringLiteral("go away"));
        addLine(QStringLiteral("p2"), kPack, QStringLiteral("vq"), QStringLiteral("go back"));
        addLine(QStringLiteral("m1"), kUser, QStringLiteral("vu"), QStringLiteral("go now"));
        const QList<Subtitle> clips =
            test::await(SubtitleApi::getUnLearnSubtitleBySql(wordOf("go"), 5, std::nullopt));
        QCOMPARE(idsOf(clips), (QStringList{"p1", "p2", "m1"}));
        QVERIFY(clips[0].mediaPath);
        QVERIFY2(clips[0].mediaPath->startsWith(QStringLiteral("http://")), qPrintable(*clips[0].mediaPath));
        QVERIFY(clips[0].mediaPath->endsWith(QStringLiteral("/file/pack/clip%201.mp4")));
        QVERIFY(!clips[1].mediaPath);
        QVERIFY(!clips[2].mediaPath);
        VirtualFileSystem::resetForTest();
    }
};

QTEST_GUILESS_MAIN(TestWordRelations)
#include "test_word_relations.moc"
