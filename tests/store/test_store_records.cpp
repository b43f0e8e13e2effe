// Entity records, duration texts and learning-record statements.
#include "store_fixture.h"
#include "test_clock.h"

#include "store/entity_records.h"
#include "store/learn_record_store.h"
#include "store/video_helper.h"

#include "core/base/time_utils.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

using namespace orvan;
using orvan::test::StoreFixture;
using orvan::test::sync;

// Checks the entity classes, the duration helpers and the local learning-record queries by feeding
// each a small input and comparing the exact result. The format, parse and entity tests work on
// plain values. The thumbnail and learning-record tests first build a StoreFixture, which gives
// them their folders and database, and use sync to wait for the asynchronous calls. Tables in the
// _data slots feed the test of the same name, one run per row.
class TestStoreRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void formatDuration_data() {
        QTest::addColumn<qint64>("value"); // -99 stands for none
        QTest::addColumn<bool>("isMilliseconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(-99) << true << QStringLiteral("00:00");
        QTest::newRow("negative") << qint64(-1) << true << QStringLiteral("未知");
        QTest::newRow("zero") << qint64(0) << true << QStringLiteral("00:00");
        QTest::newRow("59 s") << qint64(59000) << true << QStringLiteral("00:59");
        // 3599999 ms is 3599 whole seconds, so 59:59. The fraction is dropped: rounding up would
        // give 3600 s and the text 01:00:00.
        QTest::newRow("just under an hour") << qint64(3599999) << true << QStringLiteral("59:59");
        QTest::newRow("one hour") << qint64(3600000) << true << QStringLiteral("01:00:00");
        // 3723 s = 1 × 3600 + 2 × 60 + 3, with every part padded to two digits.
        QTest::newRow("1:02:03") << qint64(3723000) << true << QStringLiteral("01:02:03");
        // With isMilliseconds false the value is taken as seconds: 75 = 1 × 60 + 15.
        QTest::newRow("75 seconds") << qint64(75) << false << QStringLiteral("01:15");
        // 360000 s is 100 hours. Hours neither wrap into days nor stop at two digits.
        QTest::newRow("100 hours") << qint64(360000) << false << QStringLiteral("100:00:00");
    }
    void formatDuration() {
        QFETCH(qint64, value);
        QFETCH(bool, isMilliseconds);
        QFETCH(QString, text);
        // The qint64 column cannot hold a missing value, so -99 is turned into nullopt here. It
        // must differ from -1, which is tested as a real negative value with a text of its own.
        const std::optional<qint64> duration = value == -99 ? std::nullopt : std::optional<qint64>(value);
        QCOMPARE(VideoHelper::formatDuration(duration, QStringLiteral("00:00"), isMilliseconds), text);
    }

    void durationFromAnFfmpegLog() {
        // 3600000 + 120000 + 3000 + 450 = 3723450 ms. The digits after the point are hundredths of
        // a second, so .45 counts as 450 ms, not 45.
        QCOMPARE(VideoHelper::parseDurationLog(QStringLiteral("  Duration: 01:02:03.45, start: 0")),
                 std::optional<qint64>(3723450));
        // An unknown length gives none rather than 0, so callers can tell it from an empty clip.
        QCOMPARE(VideoHelper::parseDurationLog(QStringLiteral("Duration: N/A")), std::nullopt);
    }

    // The FFmpeg-backed probe, through the media-conversion channel with real FFmpeg.
    void thumbnailAndDurationFromFfmpeg() {
        StoreFixture f;
        const QString video = QDir(f.platform->documentsDir()).filePath(QStringLiteral("clip.mp4"));
        // FFmpeg draws the clip itself from its test source, 11 s at 5 frames a second, so no
        // video has to be kept with the tests. execute waits for the exit code and gives a nonzero
        // value when the program cannot start, so ffmpeg must be on the path.
        QCOMPARE(QProcess::execute(QStringLiteral("ffmpeg"),
                                   {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                                    QStringLiteral("lavfi"), QStringLiteral("-i"),
                                    QStringLiteral("testsrc=size=64x48:rate=5:duration=11"),
                                    QStringLiteral("-y"), video}),
                 0);
        const QString folder = sync(VideoHelper::getVideoThumbnailSaveFolder(QStringLiteral("resource")));
        QVERIFY(folder.endsWith(QStringLiteral("orvan_english_desktop/video_thumbnail/resource")));
        QVERIFY(QFileInfo(folder).isDir());
        const QString out = QDir(folder).filePath(QStringLiteral("clip_cover.jpg"));
        QCOMPARE(sync(VideoHelper::generateThumbnailFast(video, out, 10000, 200, 150)),
                 std::optional<QString>(out));
        // The returned path alone would not prove that an image was written, so the file's size is
        // checked too.
        QVERIFY(QFileInfo(out).size() > 0);
        QCOMPARE(sync(VideoHelper::getVideoDurationMs(video)), std::optional<qint64>(11000));
        // A local path without a file gives none; an unreadable tiny file gives none with a toast.
        QCOMPARE(sync(VideoHelper::generateThumbnailFast(video + QStringLiteral(".gone"), out, 0, 2, 2)),
                 std::nullopt);
        // Created only now, after the failed thumbnail call, so the single error counted below
        // comes from the duration probe.
        test::RecordingSink sink;
        QCOMPARE(sync(VideoHelper::getVideoDurationMs(video + QStringLiteral(".gone"))), std::nullopt);
        QCOMPARE(sink.errors.size(), 1);
    }

    void resourceFileFromARow() {
        // The row deliberately lacks some keys, such as the creation time, and holds an empty
        // QVariant for file_cover. Neither makes the conversion fail.
        const QVariantMap row{{QStringLiteral("id"), QStringLiteral("1")},
                              {QStringLiteral("name"), QStringLiteral("Ep1")},
                              {QStringLiteral("duration"), qint64(59000)},
                              {QStringLiteral("status"), qint64(0)},
                              {QStringLiteral("is_deleted"), qint64(0)},
                              {QStringLiteral("sort"), qint64(3)},
                              {QStringLiteral("file_md5"), QStringLiteral("abc")},
                              {QStringLiteral("file_cover"), QVariant()}};
        const ResourceFile f = ResourceFile::fromJson(row);
        QCOMPARE(f.name, std::optional<QString>(QStringLiteral("Ep1")));
        QCOMPARE(f.createTime, std::nullopt); // the map's missing value replaces the default
        QCOMPARE(f.statusText(), QStringLiteral("未知"));
        QCOMPARE(f.durationText(), QStringLiteral("00:59"));
        QVERIFY(!f.selected);
        // Subtitle state is unknown for this row, which is kept apart from a plain false.
        QCOMPARE(f.hasSubtitle, std::nullopt);
        ResourceFile learned = f;
        // Status 0 above has no text of its own and reads as unknown, while 10001 reads as
        // learned. The change is made on a copy, so f keeps its status.
        learned.status = 10001;
        QCOMPARE(learned.statusText(), QStringLiteral("已学"));
    }

    void wrongKindsFailTheConversion_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("integer for text") << QStringLiteral("name") << QVariant(qint64(5));
        // The text "5" could be parsed as a number but is still refused: kinds must match and are
        // not converted.
        QTest::newRow("text for integer") << QStringLiteral("duration") << QVariant(QStringLiteral("5"));
        QTest::newRow("real for integer") << QStringLiteral("status") << QVariant(1.5);
    }
    void wrongKindsFailTheConversion() {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        // The map holds just the one key under test, so the exception comes from that value and
        // not from another field.
        QVERIFY_THROWS_EXCEPTION(EntityTypeError, ResourceFile::fromJson({{key, value}}));
    }

    void wordResourceRealFieldsRefuseIntegers() {
        // Strictness runs the other way too: a real field refuses the integer 3, although it would
        // fit without loss, and takes 2.5.
        QVERIFY_THROWS_EXCEPTION(
            EntityTypeError, WordResource::fromJson({{QStringLiteral("ts_definition_score"), qint64(3)}}));
        const WordResource w = WordResource::fromJson(
            {{QStringLiteral("word"), QStringLiteral("go")}, {QStringLiteral("ts_example_score"), 2.5}});
        QCOMPARE(w.toDatabaseMap().value(QStringLiteral("ts_example_score")).toDouble(), 2.5);
        QVERIFY(!w.toDatabaseMap().contains(QStringLiteral("is_deleted")));
        // Here the default outlives a map without the key, unlike in ResourceFile, where the
        // missing value replaces it.
        QVERIFY(w.createTime); // the constructor's default
    }

    void subtitleRowClearsScreenState() {
        // Set up before the subtitle is made, because the creation time is compared with a second
        // reading of the clock.
        test::TestClock clock;
        Subtitle s = Subtitle::fromJson({{QStringLiteral("cover"), QStringLiteral("c.jpg")},
                                         {QStringLiteral("english"), QStringLiteral("Hi")}});
        QCOMPARE(s.createTime, std::optional<QString>(TimeUtils::now()));
        s.learningTag = LearningTag::current;
        s.mediaPath = QStringLiteral("http://127.0.0.1/x");
        // Loading a row into an existing object overwrites it: the cover missing from this map
        // becomes none and the learning tag is cleared, but mediaPath stays as it was.
        s.fromDatabaseMap({{QStringLiteral("english"), QStringLiteral("Bye")}});
        QCOMPARE(s.cover, std::nullopt);
        QCOMPARE(s.learningTag, std::nullopt);
        QCOMPARE(s.mediaPath, std::optional<QString>(QStringLiteral("http://127.0.0.1/x")));
        QCOMPARE(s.toJson().size(), 13);
    }

    void coupletWithoutIdHasANullId() {
        const WordsCouplet c;
        QVERIFY(c.toDatabaseMap().value(QStringLiteral("id")).isNull());
        QVERIFY(c.createTime);
        // A couplet with no fields filled in still gives 11 entries, so this number has to change
        // along with the set of columns written.
        QCOMPARE(c.toDatabaseMap().size(), 11);
    }

    void localLearnRecords() {
        StoreFixture f;
        StoreFixture::signIn(QStringLiteral("u"));
        StoreFixture::exec(
            "INSERT INTO resource_learn_record (id, user_id, file_id, learn_time) VALUES "
            "('1', 'u', 'a', 10), ('2', 'u', 'a', 5), ('3', 'u', 'b', 7), ('4', 'v', 'a', 100)"_sql);
        // Only u's rows for file a count: 10 + 5 = 15. File b was not asked for, the row with 100
        // belongs to v, and c has no rows and so yields no record instead of one with zero.
        const auto records =
            sync(LearnRecordStore::getLocalLearnRecords({QStringLiteral("a"), QStringLiteral("c")}));
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].fileId, QStringLiteral("a"));
        QCOMPARE(records[0].learnTime, 15);
        sync(LearnRecordStore::deleteLocalLearnRecord({QStringLiteral("a")}));
        // Rows 1 and 2 are gone. Row 3 (file b) and row 4 (same file, user v) must survive, so the
        // delete is bound to both file and user.
        QCOMPARE(StoreFixture::scalar("SELECT COUNT(1) FROM resource_learn_record"_sql).toInt(), 2);
        // An empty list of files means no records, not all of them.
        QVERIFY(sync(LearnRecordStore::getLocalLearnRecords({})).isEmpty());
    }
};

QTEST_MAIN(TestStoreRecords)
#include "test_store_records.moc"
