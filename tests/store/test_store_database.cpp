// The connection, the generic operations and the schema check.
#include "stderr_capture.h"
#include "store_fixture.h"
#include "test_async.h"
#include "test_clock.h"

#include "core/base/log.h"
#include "store/database_schema.h"

#include <QDir>
#include <QFile>
#include <QThread>

using namespace orvan;
using orvan::test::StoreFixture;

namespace {
// A fixture built without a path keeps its database here, under the platform's data folder.
// Appending "-wal" to the result gives SQLite's log file beside it.
QString dataDbPath(const StoreFixture& f) {
    return QDir(f.platform->dataDir()).filePath(QStringLiteral("data/app.db"));
}

// "name:TYPE" of every column in order, "*" marking the primary key.
QString columnsOf(const QString& table) {
    QStringList parts;
    const Rows info = StoreFixture::rows("SELECT name, type, pk FROM pragma_table_info(?)"_sql, {table});
    for (const Row& r : info)
        parts << r.value(QStringLiteral("name")).toString() + QLatin1Char(':') +
                     r.value(QStringLiteral("type")).toString() +
                     (r.value(QStringLiteral("pk")).toInt() ? QStringLiteral("*") : QString());
    return parts.join(QLatin1Char(' '));
}

// Name order makes two dumps comparable as plain text. The dump holds definitions only: an index
// dropped and made again with the same statement leaves it unchanged, while a changed column list
// or WHERE clause shows.
QString schemaDump() {
    QStringList lines;
    for (const Row& r : StoreFixture::rows("SELECT type, name, sql FROM sqlite_master ORDER BY name"_sql))
        lines << r.value(QStringLiteral("name")).toString() + QLatin1Char('|') +
                     r.value(QStringLiteral("sql")).toString();
    return lines.join(QLatin1Char('\n'));
}

// The details of a statement's query plan, one line each.
QString planOf(const Sql& sql) {
    // EXPLAIN QUERY PLAN describes the statement without running it. No values are bound here, so
    // callers write their constants into the statement.
    QStringList details;
    for (const Row& r : StoreFixture::rows("EXPLAIN QUERY PLAN "_sql + sql))
        details << r.value(QStringLiteral("detail")).toString();
    return details.join(QLatin1Char('\n'));
}
} // namespace

// Qt Test runs each private slot as one test, and a slot with a "_data" twin once per row of it.
// Tests that go through DatabaseHelper keep a StoreFixture in scope; those that need an older file
// write it first and then give its path to the fixture.
class TestStoreDatabase : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstOpenIsSharedByEveryCaller() {
        StoreFixture f;
        auto& db = DatabaseHelper::instance();
        // Both start before the open finishes: tasks run eagerly up to their first wait.
        auto first = db.rawQuery("SELECT 1 AS one"_sql);
        // This table exists only once the schema has been created, so an empty result instead of
        // an error shows that the second caller waited for the schema check as well as for the
        // open.
        auto second = db.query(QStringLiteral("sys_setting"));
        QCOMPARE(test::sync(std::move(first)).first().value(QStringLiteral("one")).toInt(), 1);
        QVERIFY(test::sync(std::move(second)).isEmpty());
        // Two callers, one open and one check: a caller that started an open of its own would make
        // these 2.
        QCOMPARE(db.openCount(), 1);
        QCOMPARE(db.schemaCheckCount(), 1);
        QVERIFY(QFile::exists(dataDbPath(f)));
        // Later operations reuse the open handle.
        StoreFixture::rows("SELECT 1"_sql);
        QCOMPARE(db.openCount(), 1);
    }

    void failedOpenReachesEveryWaiterAndIsRetried() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("blocked.db"));
        QVERIFY(QDir().mkpath(path)); // a folder where the file should be: SQLite cannot open it
        StoreFixture f(path);
        auto& db = DatabaseHelper::instance();
        // Neither task is awaited before both are started, so both depend on the same failing
        // open.
        auto first = db.rawQuery("SELECT 1"_sql);
        auto second = db.rawQuery("SELECT 2"_sql);
        int failures = 0;
        // The loop goes over pointers because a QCoro task can be moved but not copied, and a
        // braced list of the tasks themselves would need copies.
        for (auto* task : {&first, &second}) {
            try {
                test::sync(std::move(*task));
            } catch (const DatabaseError&) {
                ++failures;
            }
        }
        QCOMPARE(failures, 2);
        // The count is of attempts, not successes: one failed open has already made it 1, and both
        // waiters got their error from that one.
        QCOMPARE(db.openCount(), 1);
        // With the folder gone the cause of the failure is gone too. The next call must try the
        // open again, which takes the count to 2, and not hand out the earlier error.
        QVERIFY(QDir(path).removeRecursively());
        QCOMPARE(StoreFixture::scalar("SELECT 7"_sql).toInt(), 7);
        QCOMPARE(db.openCount(), 2);
    }

    void newFileIsWalWithTheCurrentVersion() {
        StoreFixture f;
        QCOMPARE(StoreFixture::scalar("PRAGMA journal_mode"_sql).toString(), QStringLiteral("wal"));
        QCOMPARE(StoreFixture::scalar("PRAGMA user_version"_sql).toInt(), DatabaseSchema::kVersion);
    }

    // The shut-down steps, or the application object going without them: either way the work
    // already posted runs, the file is closed and nothing is left running.
    void shutdownFinishesPostedWorkAndClosesTheFile_data() {
        // True awaits shutdown(); false calls closeAtExit(), a plain call with nothing to await.
        // Everything after the branch is the same for both.
        QTest::addColumn<bool>("steps");
        QTest::newRow("shut-down steps") << true;
        QTest::newRow("application object gone first") << false;
    }
    void shutdownFinishesPostedWorkAndClosesTheFile() {
        QFETCH(bool, steps);
        StoreFixture f;
        StoreFixture::exec("CREATE TABLE t(v INTEGER)"_sql);
        // The log has to be there while the database is open, or its absence after the close would
        // prove nothing.
        QVERIFY(QFile::exists(dataDbPath(f) + QStringLiteral("-wal")));
        // Posted, not awaited: shut-down must still run it before it closes.
        QCoro::Task<qint64> pending = DatabaseHelper::instance().run([](SqlConnection& db) {
            // The sleep keeps the job unfinished while the shut-down begins, so closing without
            // waiting for it would lose the insert.
            QThread::msleep(100);
            // The count of rows changed becomes the task's result and is checked after the close.
            return db.execute("INSERT INTO t VALUES (7)"_sql);
        });
        if (steps)
            test::await(DatabaseHelper::shutdown());
        else
            DatabaseHelper::closeAtExit();
        QVERIFY(DatabaseHelper::instance().isClosed());
        // The last connection closed: SQLite folded the log into the file and removed it.
        QVERIFY(!QFile::exists(dataDbPath(f) + QStringLiteral("-wal")));
        // Later calls fail at once instead of waiting for a worker that is gone.
        bool refused = false;
        // Comparing the message matters: a failed open throws DatabaseError too, and only this
        // text (the database is closed) tells the refusal from such a failure.
        try {
            test::await(DatabaseHelper::instance().rawQuery("SELECT 1"_sql));
        } catch (const DatabaseError& e) {
            refused = e.message() == QStringLiteral("数据库已关闭");
        }
        QVERIFY(refused);
        // The task is first awaited here, after the file was closed, and still gives its result: 1
        // row inserted.
        QCOMPARE(test::await(std::move(pending)), qint64(1));
        // Opened again (as after a restart), the row is there.
        DatabaseHelper::resetForTest(dataDbPath(f));
        // The log file was already gone before this second open, so the value 7 can only come from
        // the main database file.
        QCOMPARE(StoreFixture::scalar("SELECT v FROM t"_sql).toInt(), 7);
    }

    // A new file is created complete: no upgrade lines. At the information level the console
    // says only that the database was created; the statements are debug details.
    void newFileIsCreatedWithoutUpgradeLines_data() {
        QTest::addColumn<bool>("debug");
        QTest::newRow("information level") << false;
        QTest::newRow("debug level") << true;
    }
    void newFileIsCreatedWithoutUpgradeLines() {
        QFETCH(bool, debug);
        // The debug flag belongs to the whole process, so the old value is kept to be put back for
        // the tests that follow.
        const bool wasDebug = Log::debugEnabled();
        Log::setDebugEnabled(debug);
        QString console;
        {
            // The capture starts before the fixture exists, so whatever is written while the
            // database is being opened and created is caught.
            test::StderrCapture capture;
            StoreFixture f;
            // Awaiting a query makes sure the open and the schema work are over before the text is
            // read.
            StoreFixture::scalar("SELECT 1"_sql);
            console = capture.text();
        }
        // Restored before the checks, because a failing QVERIFY2 returns from the function at once
        // and would leave the flag changed.
        Log::setDebugEnabled(wasDebug);
        QVERIFY2(console.contains(QString::fromUtf8("本地数据库已创建")), qPrintable(console));
        // The words for missing and added fields and the ALTER TABLE statement must be absent at
        // both levels, since a new file goes through no upgrade.
        for (const char* upgrade : {"缺失字段:", "新增字段", "ALTER TABLE"})
            QVERIFY2(!console.contains(QString::fromUtf8(upgrade)), qPrintable(console));
        // One comparison covers both rows: the statements have to appear at the debug level and
        // have to be absent at the information level.
        QCOMPARE(console.contains(QStringLiteral("CREATE TABLE")), debug);
    }

    // Upgrading an older file is worth a line at the information level: it changes the file.
    void upgradeNamesTheAddedColumns() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.db"));
        {
            // A bare SqlConnection writes the file without the helper's schema check, so it stays
            // as old as it is written here. The block closes this connection before the helper
            // opens the same path.
            SqlConnection old;
            old.open(path);
            // Three of the table's ten columns are present, so the upgrade line must name the
            // other seven, in schema order with the common ones first: create_time, update_time,
            // is_deleted, then value to enabled.
            old.exec("CREATE TABLE sys_setting (id TEXT PRIMARY KEY, user_id TEXT, name TEXT);"_sql);
        }
        const bool wasDebug = Log::debugEnabled();
        // Debug is off so that the line is shown to come out at the information level.
        Log::setDebugEnabled(false);
        QString console;
        {
            test::StderrCapture capture;
            StoreFixture f(path);
            StoreFixture::scalar("SELECT 1"_sql);
            console = capture.text();
        }
        Log::setDebugEnabled(wasDebug);
        QVERIFY2(console.contains(QString::fromUtf8(
                     "表 sys_setting 缺失字段: create_time, update_time, is_deleted, value, "
                     "description, module, enabled")),
                 qPrintable(console));
        // The message that a table's fields are complete must not turn up at this level.
        QVERIFY2(!console.contains(QString::fromUtf8("字段完整")), qPrintable(console));
    }

    void newFileHasEveryTable_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("columns");
        // The five columns shared by the ordinary tables, ending in a space so that a table's own
        // columns can follow directly. For "resource_directory" the joined text ends in
        // "is_deleted:INTEGER name:TEXT status:INTEGER sort:INTEGER".
        const QString common =
            QStringLiteral("id:TEXT* user_id:TEXT create_time:TEXT update_time:TEXT is_deleted:INTEGER ");
        // The table name serves both as the label of the test row and as its data, so a failure
        // names the table.
        auto row = [&](const char* table, const char* own) {
            QTest::newRow(table) << QString::fromLatin1(table) << common + QString::fromLatin1(own);
        };
        // The comparison is exact in case and order, so mixed spellings such as downloadFile
        // beside resource_id-style names must stand here as they do in the schema, and a new
        // column must be added at its own place.
        row("download_resource", "name:TEXT downloadFile:TEXT resourceType:TEXT keyWords:TEXT json:TEXT "
                                 "resourceId:INTEGER size:TEXT downloadCover:TEXT");
        row("big_read_record",
            "contentId:TEXT contentItemId:TEXT segmentId:TEXT recordFilePath:TEXT fileSize:REAL");
        row("my_net_disk",
            "name:TEXT category:TEXT size:TEXT cover:TEXT baiduCreateTime:TEXT baiduUpdateTime:TEXT "
            "remark:TEXT nameWithoutExtension:TEXT path:TEXT");
        row("word_resource",
            "word:TEXT subtitle_id:TEXT video_file_id:TEXT subtitle:TEXT ts_definition_audio_url:TEXT "
            "ts_definition_audio_duration:REAL ts_definition_score:REAL ts_example_audio_url:TEXT "
            "ts_example_audio_duration:REAL ts_example_score:REAL tx_definition_write:TEXT "
            "tx_example_write:TEXT ts_definition_content3:TEXT ts_example_content3:TEXT abbr:TEXT "
            "prototype_word:TEXT");
        row("subtitle",
            "start_time:TEXT end_time:TEXT start_millisecond:INTEGER end_millisecond:INTEGER chinese:TEXT "
            "english:TEXT video_file_id:TEXT need_nlp_analysis:INTEGER");
        row("sys_setting", "name:TEXT value:TEXT description:TEXT module:TEXT enabled:INTEGER");
        row("resource_file",
            "name:TEXT file_path:TEXT duration:INTEGER file_size:INTEGER directory_id:TEXT "
            "status:INTEGER sort:INTEGER file_type:TEXT file_extension:TEXT file_md5:TEXT "
            "file_cover:TEXT is_3000_word:INTEGER mac_bookmark:TEXT subtitle_status:INTEGER");
        row("resource_directory", "name:TEXT status:INTEGER sort:INTEGER");
        row("word_learn_record", "content_type:TEXT word:TEXT content_id:TEXT");
        row("resource_learn_record",
            "content_type:TEXT learn_time:INTEGER file_id:TEXT last_learn_time:INTEGER");
        row("subtitle_word", "subtitle_id:TEXT word:TEXT num:INTEGER video_file_id:TEXT");
        row("short_sentence", "prototype:TEXT regex:TEXT");
        row("subtitle_nlp_analysis",
            "subtitle_id:TEXT word:TEXT tag:TEXT tagZh:TEXT pos:TEXT posZh:TEXT abbr:TEXT "
            "abbrZh:TEXT");
        row("words_couplet",
            "word:TEXT type:TEXT inflections:TEXT collocations:TEXT synonyms:TEXT antonyms:TEXT "
            "word_family:TEXT");
        // This row does not use the helper above: an FTS5 table has neither column types nor a
        // declared key, and here user_id comes after the two times instead of before them.
        QTest::newRow("subtitle_fts5")
            << QStringLiteral("subtitle_fts5")
            << QStringLiteral("id: create_time: update_time: user_id: is_deleted: "
                              "start_time: end_time: start_millisecond: end_millisecond: "
                              "chinese: english: video_file_id:");
    }
    void newFileHasEveryTable() {
        QFETCH(QString, table);
        QFETCH(QString, columns);
        // Each row gets a fixture of its own, so each table is looked at in a newly created file.
        StoreFixture f;
        QCOMPARE(columnsOf(table), columns);
    }

    // The fifteen are the fourteen ordinary tables plus subtitle_fts5 itself. In LIKE an
    // underscore stands for exactly one character, so 'subtitle_fts5_%' needs something after
    // "fts5" and drops the shadow tables but not the main one.
    void newFileHasFullTextTableAndIndexes() {
        StoreFixture f;
        // The tokenizer and the UNINDEXED marks are not part of the column information, so they
        // are read from the stored CREATE statement.
        const QString fts =
            StoreFixture::scalar("SELECT sql FROM sqlite_master WHERE name = 'subtitle_fts5'"_sql).toString();
        QVERIFY2(fts.contains(QStringLiteral("tokenize = 'unicode61 remove_diacritics 1'")), qPrintable(fts));
        // UNINDEXED columns are stored but not searched, so a search word cannot match an id by
        // chance.
        QVERIFY(fts.contains(QStringLiteral("id UNINDEXED")));
        // With the comma straight after each name, neither text column carries an UNINDEXED mark.
        QVERIFY(fts.contains(QStringLiteral("chinese, english,")));
        // Fifteen tables (the FTS5 table's shadow tables aside) and exactly these indexes.
        QCOMPARE(StoreFixture::scalar("SELECT COUNT(1) FROM sqlite_master WHERE type = 'table' "
                                      "AND name NOT LIKE 'subtitle_fts5_%'"_sql)
                     .toInt(),
                 15);
        // SQLite makes an index of its own for a TEXT primary key and stores no statement for it.
        // The test on sql leaves those out, so only indexes created by a statement are listed.
        QStringList indexes;
        for (const Row& r :
             StoreFixture::rows("SELECT name || '(' || tbl_name || ')' AS n FROM sqlite_master "
                                "WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"_sql))
            indexes << r.value(QStringLiteral("n")).toString();
        // The whole list is compared, in name order. An index added to the schema has to be added
        // here at its alphabetical place.
        QCOMPARE(
            indexes,
            (QStringList{QStringLiteral("idx_resource_directory_sort(resource_directory)"),
                         QStringLiteral("idx_resource_file_directory_sort(resource_file)"),
                         QStringLiteral("idx_subtitle_clip_lookup(subtitle)"),
                         QStringLiteral("idx_subtitle_file_line(subtitle)"),
                         QStringLiteral("idx_subtitle_nlp_analysis_abbr(subtitle_nlp_analysis)"),
                         QStringLiteral("idx_subtitle_nlp_analysis_clip(subtitle_nlp_analysis)"),
                         QStringLiteral("idx_subtitle_nlp_analysis_subtitle_user(subtitle_nlp_analysis)"),
                         QStringLiteral("idx_subtitle_user_need_nlp(subtitle)"),
                         QStringLiteral("idx_subtitle_video_file_id(subtitle)"),
                         QStringLiteral("idx_subtitle_word_video_file_id(subtitle_word)")}));

        // Full-text search uses the tokenizer: diacritics fold away.
        StoreFixture::exec(
            "INSERT INTO subtitle_fts5 (id, chinese, english) VALUES ('1', '你好', 'Café au lait')"_sql);
        // The stored word is "Café" and the search word "cafe", so both the capital and the accent
        // have to fold away for the row to be found.
        QCOMPARE(StoreFixture::scalar("SELECT id FROM subtitle_fts5 WHERE subtitle_fts5 MATCH 'cafe'"_sql)
                     .toString(),
                 QStringLiteral("1"));
    }

    // Opens a file in which several tables differ from the schema, each in its own way, and checks
    // that the upgrade adds what it can and leaves the rest as it was found.
    void olderFileIsCompletedWithRowsKept() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.db"));
        {
            // word_resource lacks columns and has an extra one; resource_directory holds status as
            // TEXT instead of INTEGER; word_learn_record has no id; short_sentence spells
            // Prototype with a capital; the full-text table has the English column alone; and the
            // index ending in "_word" is over subtitle_id. Each is checked separately below.
            SqlConnection old;
            old.open(path);
            old.exec(
                "CREATE TABLE word_resource (id TEXT PRIMARY KEY, user_id TEXT, word TEXT, extra_note TEXT);"
                "INSERT INTO word_resource (id, user_id, word, extra_note) VALUES ('w1', 'u', 'apple', "
                "'kept');"
                "CREATE TABLE resource_directory (id TEXT PRIMARY KEY, user_id TEXT, create_time TEXT,"
                " update_time TEXT, is_deleted INTEGER, name TEXT, status TEXT, sort INTEGER);"
                "INSERT INTO resource_directory VALUES ('d1', 'u', 't', NULL, 0, 'Friends', '10002', 3);"
                "CREATE TABLE subtitle_nlp_analysis (id TEXT PRIMARY KEY, user_id TEXT, subtitle_id TEXT, "
                "word TEXT);"
                "INSERT INTO subtitle_nlp_analysis (id, word) VALUES ('n1', 'go');"
                "CREATE TABLE word_learn_record (user_id TEXT, word TEXT);"
                "CREATE TABLE short_sentence (id TEXT PRIMARY KEY, user_id TEXT, create_time TEXT, "
                "update_time TEXT,"
                " is_deleted INTEGER, Prototype TEXT, regex TEXT);"
                "CREATE VIRTUAL TABLE subtitle_fts5 USING fts5(english);"
                "CREATE INDEX idx_subtitle_nlp_analysis_word ON subtitle_nlp_analysis(subtitle_id);"_sql);
        }
        StoreFixture f(path);
        // Rows kept; added columns are NULL in them; extra columns and other types stay.
        const Rows words = StoreFixture::rows("SELECT * FROM word_resource"_sql);
        QCOMPARE(words.size(), 1);
        QCOMPARE(words[0].value(QStringLiteral("word")).toString(), QStringLiteral("apple"));
        QCOMPARE(words[0].value(QStringLiteral("extra_note")).toString(), QStringLiteral("kept"));
        // The key is tested first because reading a key that is absent from the map also gives a
        // null value. The null check alone would pass even if the column had not been added.
        QVERIFY(words[0].contains(QStringLiteral("prototype_word")));
        QVERIFY(words[0].value(QStringLiteral("prototype_word")).isNull());
        // The schema says INTEGER for this column. The differing type is accepted as it is, and
        // the table is not rebuilt to change it.
        QVERIFY(columnsOf(QStringLiteral("resource_directory")).contains(QStringLiteral("status:TEXT")));
        QCOMPARE(StoreFixture::scalar("SELECT name FROM resource_directory WHERE id = 'd1'"_sql).toString(),
                 QStringLiteral("Friends"));
        // ALTER TABLE can only append a column, so the added ones come last, in schema order.
        QVERIFY(columnsOf(QStringLiteral("subtitle_nlp_analysis"))
                    .endsWith(QStringLiteral("abbr:TEXT abbrZh:TEXT")));
        QCOMPARE(StoreFixture::scalar("SELECT word FROM subtitle_nlp_analysis"_sql).toString(),
                 QStringLiteral("go"));
        // The old file has no such table at all, so it is created with its key and not completed
        // column by column.
        QVERIFY(columnsOf(QStringLiteral("words_couplet")).startsWith(QStringLiteral("id:TEXT*")));
        // An existing full-text table and index of the same name are left as they were.
        QCOMPARE(columnsOf(QStringLiteral("subtitle_fts5")), QStringLiteral("english:"));
        // The upgrade retires an index of this name when it is over word, as the next test shows.
        // Here it is over subtitle_id, so it is left in place.
        QVERIFY(StoreFixture::scalar(
                    "SELECT sql FROM sqlite_master WHERE name = 'idx_subtitle_nlp_analysis_word'"_sql)
                    .toString()
                    .contains(QStringLiteral("subtitle_id")));
        // The table was there before the upgrade, and an index it lacked is still created on it.
        QCOMPARE(StoreFixture::scalar(
                     "SELECT COUNT(1) FROM sqlite_master WHERE name = 'idx_subtitle_nlp_analysis_abbr'"_sql)
                     .toInt(),
                 1);

        // A missing key column is never added; a column differing only in case stays as it was.
        QVERIFY(columnsOf(QStringLiteral("word_learn_record"))
                    .startsWith(QStringLiteral("user_id:TEXT word:TEXT")));
        // The star is what makes this test work: "id:TEXT" alone is also found inside
        // "user_id:TEXT", which this table does have.
        QVERIFY(!columnsOf(QStringLiteral("word_learn_record")).contains(QStringLiteral("id:TEXT*")));
        // SQLite compares column names without regard to case, so adding "prototype" beside
        // "Prototype" would fail as a duplicate. The schema check has to compare names the same
        // way.
        QCOMPARE(columnsOf(QStringLiteral("short_sentence")),
                 QStringLiteral("id:TEXT* user_id:TEXT create_time:TEXT update_time:TEXT is_deleted:INTEGER "
                                "Prototype:TEXT regex:TEXT"));

        // A second check on the same file changes nothing.
        const QString before = schemaDump();
        // The next query opens the same file again, so the check now meets its own earlier result
        // and must find nothing left to do.
        DatabaseHelper::resetForTest(path);
        QCOMPARE(schemaDump(), before);
        QCOMPARE(DatabaseHelper::instance().schemaCheckCount(), 1);
    }

    // A file from a build that kept the two duplicate analysis indexes and the relation test's
    // own: they go, the rows stay and the kept indexes answer the same look-ups (the plain word
    // look-up from the clip index alone); an index of that name over other columns (someone
    // else's) stays.
    void olderFileLosesTheDuplicateIndexesOnly() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.db"));
        {
            SqlConnection old;
            old.open(path);
            // All thirteen columns are already there, so only the indexes differ from the schema.
            // The second index is named after subtitle_id but covers user_id.
            old.exec(
                "CREATE TABLE subtitle_nlp_analysis (id TEXT PRIMARY KEY, user_id TEXT, create_time TEXT, "
                "update_time TEXT, is_deleted INTEGER, subtitle_id TEXT, word TEXT, tag TEXT, tagZh TEXT, "
                "pos TEXT, posZh TEXT, abbr TEXT, abbrZh TEXT);"
                "INSERT INTO subtitle_nlp_analysis (id, user_id, subtitle_id, word, abbr) "
                "VALUES ('n1', 'u', 's1', 'go', 'v.');"
                "CREATE INDEX idx_subtitle_nlp_analysis_word ON subtitle_nlp_analysis(word);"
                "CREATE INDEX idx_subtitle_nlp_analysis_subtitle_id ON subtitle_nlp_analysis(user_id);"
                "CREATE INDEX idx_subtitle_nlp_analysis_user_word_abbr "
                "ON subtitle_nlp_analysis(user_id, word, abbr);"_sql);
        }
        StoreFixture f(path);
        // True when exactly one index has this name. The name is bound as a value, and other kinds
        // of object are left out by the type test.
        auto indexExists = [](const char* name) {
            return StoreFixture::scalar(
                       "SELECT COUNT(1) FROM sqlite_master WHERE type = 'index' AND name = ?"_sql,
                       {QString::fromLatin1(name)})
                       .toInt() == 1;
        };
        QVERIFY(!indexExists("idx_subtitle_nlp_analysis_word"));
        QVERIFY(!indexExists("idx_subtitle_nlp_analysis_user_word_abbr"));
        // What an index covers decides, not its name alone, so this one outlives the upgrade.
        QVERIFY(indexExists("idx_subtitle_nlp_analysis_subtitle_id"));
        QVERIFY(indexExists("idx_subtitle_nlp_analysis_clip"));
        QVERIFY(indexExists("idx_subtitle_nlp_analysis_subtitle_user"));
        QCOMPARE(StoreFixture::scalar("SELECT subtitle_id FROM subtitle_nlp_analysis WHERE word = 'go'"_sql)
                     .toString(),
                 QStringLiteral("s1"));
        // A covering index holds every column the query uses, here word and subtitle_id, so the
        // rows of the table itself are not read. Without the dropped word index the clip index has
        // to take over this look-up.
        const QString plan = planOf("SELECT subtitle_id FROM subtitle_nlp_analysis WHERE word = 'go'"_sql);
        QVERIFY2(plan.contains(QStringLiteral("USING COVERING INDEX idx_subtitle_nlp_analysis_clip")),
                 qPrintable(plan));
    }

    // A file of version 2 (the clip index partial, the (word, abbr) index beside it) is brought
    // up to version 3 when opened: the clip index holds every analysis row, the (word, abbr)
    // index is gone, the rows stay, and the plain word look-up and the clip lists are answered
    // from the full index; a second open changes nothing.
    void versionTwoFileGetsTheWholeClipIndex() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("v2.db"));
        {
            // The first fixture creates a file of the current version, and the statements then
            // turn it back into one of version 2. The block ends that fixture before a second one
            // opens the same path.
            StoreFixture f(path);
            StoreFixture::exec("DROP INDEX idx_subtitle_nlp_analysis_clip"_sql);
            StoreFixture::exec("CREATE INDEX idx_subtitle_nlp_analysis_clip ON subtitle_nlp_analysis "
                               "(word, abbr, subtitle_id) WHERE subtitle_id IS NOT NULL"_sql);
            StoreFixture::exec(
                "CREATE INDEX idx_subtitle_nlp_analysis_word_abbr ON subtitle_nlp_analysis (word, abbr)"_sql);
            // The two rows differ in subtitle_id: 'n2' has none, so the partial index above leaves
            // it out. It is the row an index over the whole table has to take in.
            StoreFixture::exec(
                "INSERT INTO subtitle_nlp_analysis (id, user_id, subtitle_id, word, abbr) VALUES "
                "('n1', 'u', 's1', 'go', 'v.'), ('n2', 'u', NULL, 'go', 'v.')"_sql);
            // The stored number is set back too, so the file presents itself as version 2 at the
            // next open.
            StoreFixture::exec("PRAGMA user_version = 2"_sql);
        }
        StoreFixture f(path);
        // This is a literal, unlike the check on a new file, so it has to be changed when the
        // schema version is raised.
        QCOMPARE(StoreFixture::scalar("PRAGMA user_version"_sql).toInt(), 3);
        auto wholeClipIndexes = [] {
            return StoreFixture::scalar("SELECT count(*) FROM pragma_index_list('subtitle_nlp_analysis') "
                                        "WHERE name = 'idx_subtitle_nlp_analysis_clip' AND partial = 0"_sql)
                .toInt();
        };
        QCOMPARE(wholeClipIndexes(), 1);
        QCOMPARE(StoreFixture::scalar("SELECT count(*) FROM sqlite_master WHERE name = "
                                      "'idx_subtitle_nlp_analysis_word_abbr'"_sql)
                     .toInt(),
                 0);
        QCOMPARE(
            StoreFixture::scalar("SELECT count(*) FROM subtitle_nlp_analysis WHERE word = 'go'"_sql).toInt(),
            2);
        // Neither query says that subtitle_id is not NULL, and SQLite uses a partial index only
        // when the query's own condition implies the index's. With the old index still in place,
        // neither plan could name it.
        for (const Sql& lookup :
             {"SELECT subtitle_id FROM subtitle_nlp_analysis WHERE word = 'go'"_sql,
              "SELECT subtitle_id FROM subtitle_nlp_analysis WHERE word = 'go' AND abbr = 'v.'"_sql}) {
            const QString plan = planOf(lookup);
            QVERIFY2(plan.contains(QStringLiteral("USING COVERING INDEX idx_subtitle_nlp_analysis_clip")),
                     qPrintable(plan));
        }
        const QString before = schemaDump();
        DatabaseHelper::resetForTest(path);
        QCOMPARE(schemaDump(), before);
        QCOMPARE(wholeClipIndexes(), 1);
    }

    // AND binds tighter than OR. If the deleted test were put in front without brackets,
    // "is_deleted = 0 AND name = 'A' OR name = 'B'" would also return the deleted row 'b'. Row 'c'
    // is live but has another name, so the caller's condition must still count.
    void queryActiveAppliesTheDeletedTestToTheWholeCondition() {
        StoreFixture f;
        StoreFixture::exec(
            "INSERT INTO resource_file (id, name, is_deleted) VALUES ('a', 'A', 0), ('b', 'B', 1), "
            "('c', 'C', 0)"_sql);
        const QVariantList args{QStringLiteral("A"), QStringLiteral("B")};
        const Rows rows = test::sync(
            DatabaseHelper::instance().queryActive({QStringLiteral("id")}, "name = ? OR name = ?"_sql, args));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].value(QStringLiteral("id")).toString(), QStringLiteral("a"));
        QCOMPARE(args.size(), 2);
    }

    // Inserting an id that is already there replaces the old row and merges nothing: the second
    // map has no name, so the name "n" becomes NULL. A caller that means to change a single column
    // has to use update instead.
    void insertReplacesTheWholeRow() {
        StoreFixture f;
        auto& db = DatabaseHelper::instance();
        const QVariantMap first{{QStringLiteral("id"), QStringLiteral("x")},
                                {QStringLiteral("name"), QStringLiteral("n")},
                                {QStringLiteral("value"), QStringLiteral("v")}};
        test::sync(db.insert(QStringLiteral("sys_setting"), first));
        const QVariantMap second{{QStringLiteral("id"), QStringLiteral("x")},
                                 {QStringLiteral("value"), QStringLiteral("w")}};
        test::sync(db.insert(QStringLiteral("sys_setting"), second));
        const Rows rows = StoreFixture::rows("SELECT name, value FROM sys_setting"_sql);
        QCOMPARE(rows.size(), 1);
        QVERIFY(rows[0].value(QStringLiteral("name")).isNull());
        QCOMPARE(rows[0].value(QStringLiteral("value")).toString(), QStringLiteral("w"));
    }

    // A row's map holds every column, whatever their order in the statement; of two columns
    // with one name (a join's "s.*, f.id") the later one is kept.
    void rowsHoldEveryColumnAndTheLaterOfTwoNames() {
        // In a UNION ALL the first SELECT names the columns and the second fills them by position:
        // 4 goes to z, 'third' and then 'fourth' to a, 'x' to m and 2.5 to b.
        StoreFixture f;
        const Rows rows =
            StoreFixture::rows("SELECT 3 AS z, 'first' AS a, NULL AS m, 'second' AS a, 1.5 AS b UNION ALL "
                               "SELECT 4, 'third', 'x', 'fourth', 2.5"_sql);
        QCOMPARE(rows.size(), 2);
        // Five columns give four keys, because both columns named a share one. The keys come in
        // name order, not in the statement's z, a, m, a, b.
        QCOMPARE(rows[0].keys(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("m"),
                                              QStringLiteral("z")}));
        QCOMPARE(rows[0].value(QStringLiteral("a")).toString(), QStringLiteral("second"));
        QVERIFY(rows[0].value(QStringLiteral("m")).isNull());
        QCOMPARE(rows[0].value(QStringLiteral("z")).toLongLong(), 3);
        QCOMPARE(rows[1].value(QStringLiteral("a")).toString(), QStringLiteral("fourth"));
        // A NULL in the first row must not settle the column for the rows after it: the same
        // column holds text here.
        QCOMPARE(rows[1].value(QStringLiteral("m")).toString(), QStringLiteral("x"));
        QCOMPARE(rows[1].value(QStringLiteral("b")).toDouble(), 2.5);
    }

    // Table and column names cannot be bound as values and have to go into the statement's text,
    // so they are checked against the schema first. sqlite_master does exist in SQLite and has a
    // name column, so its refusal must come from that check and not from SQLite.
    void genericOperationsRefuseNamesOutsideTheSchema_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::newRow("unknown table") << QStringLiteral("sqlite_master") << QStringLiteral("name");
        QTest::newRow("unknown column") << QStringLiteral("sys_setting") << QStringLiteral("nope");
        QTest::newRow("injected column")
            << QStringLiteral("sys_setting") << QStringLiteral("name) VALUES (1); --");
    }
    void genericOperationsRefuseNamesOutsideTheSchema() {
        QFETCH(QString, table);
        QFETCH(QString, column);
        StoreFixture f;
        auto& db = DatabaseHelper::instance();
        // Each call is awaited inside the macro, so an error that comes out only when the task is
        // awaited is caught there as well.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, test::sync(db.insert(table, {{column, 1}})));
        QVERIFY_THROWS_EXCEPTION(
            DatabaseError, test::sync(db.update(table, {{column, 1}}, "id = ?"_sql, {QStringLiteral("x")})));
        // The first member of the options is the list of columns to read; the rest are left empty,
        // so the column name is the only thing to refuse besides the table.
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                 test::sync(db.query(table, QueryOptions{{column}, {}, {}, {}, {}})));
    }

    void commonFieldsNeedASignedInUser() {
        StoreFixture f;
        auto& db = DatabaseHelper::instance();
        // A user ID is passed in, yet the call must fail while nobody is signed in: the argument
        // does not stand in for the sign-in.
        try {
            test::sync(db.buildCommonFields({}, QStringLiteral("3000")));
            // QFAIL records the failure and returns from the test, so a call that wrongly succeeds
            // does not reach the catch block.
            QFAIL("expected a failure");
        } catch (const std::exception& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("用户ID为空，无法构建通用字段"));
        }
        StoreFixture::signIn(QStringLiteral("u1"));
        const QVariantMap built = test::sync(
            db.buildCommonFields({{QStringLiteral("id"), QStringLiteral("old")}}, QStringLiteral("3000")));
        // Once someone is signed in, the ID that was passed in wins over the signed-in "u1".
        QCOMPARE(built.value(QStringLiteral("user_id")).toString(), QStringLiteral("3000"));
        // An id in the caller's map is replaced by a new one, so a copied map does not overwrite
        // the row it came from.
        QVERIFY(built.value(QStringLiteral("id")).toString() != QStringLiteral("old"));
        // No user ID is given here, so the signed-in one is used. The returned id is the new row's
        // key and is the way to find the row again.
        const QString id = test::sync(db.insertWithCommonFields(
            QStringLiteral("sys_setting"), {{QStringLiteral("name"), QStringLiteral("k")}}));
        const Rows rows = StoreFixture::rows("SELECT * FROM sys_setting WHERE id = ?"_sql, {id});
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].value(QStringLiteral("user_id")).toString(), QStringLiteral("u1"));
        QCOMPARE(rows[0].value(QStringLiteral("is_deleted")).toInt(), 0);
        // A row that has not been changed yet has no update time.
        QVERIFY(rows[0].value(QStringLiteral("update_time")).isNull());
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(rows[0].value(QStringLiteral("create_time")).toString())
                    .hasMatch());
    }

    // The values go in the order word, user. The result is the number of rows marked: 1 at first,
    // then 0, because the row is already deleted and no longer matches.
    void softDeleteMarksOnlyLiveWords() {
        StoreFixture f;
        StoreFixture::exec(
            "INSERT INTO word_resource (id, word, user_id, is_deleted) VALUES ('1', 'go', 'u', 0)"_sql);
        auto& db = DatabaseHelper::instance();
        const QVariantList args{QStringLiteral("go"), QStringLiteral("u")};
        QCOMPARE(test::sync(db.softDelete(args)), 1);
        QCOMPARE(test::sync(db.softDelete(args)), 0);
        // Marking a word as deleted also counts as a change, so it sets the update time.
        QVERIFY(!StoreFixture::scalar("SELECT update_time FROM word_resource"_sql).isNull());
    }

    // The date is built without a time zone, which means local time, so the expected text is the
    // same in any zone. Month, day, hour, minute and second are all single digits, which shows the
    // padding with zeros.
    void currentTimeIsLocalText() {
        test::TestClock clock(QDateTime(QDate(2024, 3, 5), QTime(9, 5, 3)).toMSecsSinceEpoch());
        QCOMPARE(DatabaseHelper::getCurrentTime(), QStringLiteral("2024-03-05 09:05:03"));
    }

    void sqlTextIsBuiltOnlyFromCheckedParts() {
        // The cases are a separator, an empty name, a leading digit, a space, letters outside
        // ASCII and a line end. The "a\n" case matters if a pattern does the checking, since "$"
        // also matches just before a final line end.
        for (const char* bad : {"a;DROP", "", "1a", "a b", "名字", "a\n", "é"})
            QVERIFY_THROWS_EXCEPTION(DatabaseError, Sql::identifier(QString::fromUtf8(bad)));
        for (const char* good : {"a", "_id", "Word_2", "update_time"})
            QCOMPARE(Sql::identifier(QString::fromUtf8(good)).text(), QString::fromUtf8(good));
        // An empty list is refused here, so a caller with no values has to deal with that case
        // before it builds a statement.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, Sql::placeholders(0));
        QCOMPARE(Sql::placeholders(3).text(), QStringLiteral("?, ?, ?"));
    }
};

// Supplies main() with the application object. The class is declared in a .cpp file with Q_OBJECT,
// so its generated moc code has to be included after it.
QTEST_MAIN(TestStoreDatabase)
#include "test_store_database.moc"
