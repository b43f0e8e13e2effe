// Library files: import, listing, moves between the learn statuses, deletes and bookmarks.
#include "library_fixture.h"

#include "store/security_bookmarks.h"
#include "store/video_helper.h"

#include <QDir>
#include <QFile>

using namespace orvan;
using namespace orvan::test;
using RDH = ResourceDatabaseHelper;

namespace {
// Writes a small image for a thumbnail and reports a fixed duration.
class FakeProbe : public MediaProbe {
public:
    // The import finds its probe through MediaProbe's static instance, so constructing this object
    // is enough to put it in place. It has to outlive the calls under test, because the destructor
    // sets the instance back to null.
    FakeProbe() { MediaProbe::setInstance(this); }
    ~FakeProbe() override { MediaProbe::setInstance(nullptr); }
    bool failThumbnails = false;
    int durationCalls = 0;
    QCoro::Task<std::optional<QString>> generateThumbnail(QString, QString outputPath, qint64 offsetMs,
                                                          int width, int height) override {
        if (failThumbnails) throw std::runtime_error("FFmpeg 执行失败, logs: broken");
        QFile out(outputPath);
        out.open(QIODevice::WriteOnly);
        // The image holds its own request as text, so a test can read back the offset and size
        // that were asked for.
        out.write(QStringLiteral("%1 %2x%3").arg(offsetMs).arg(width).arg(height).toUtf8());
        co_return outputPath;
    }
    QCoro::Task<std::optional<qint64>> durationMs(QString) override {
        ++durationCalls;
        co_return 4321;
    }
};

// Creates missing parent folders and replaces an existing file. The default content is 150 bytes,
// the file_size the import case expects.
QString touch(const QString& path, const QByteArray& content = QByteArray(150, 'x')) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
}

// An id without a row gives an empty Row instead of a failure, so a wrong id shows up in the
// comparison that follows.
Row fileRow(const QString& id) {
    const Rows rows = StoreFixture::rows("SELECT * FROM resource_file WHERE id = ?"_sql, {id});
    return rows.isEmpty() ? Row() : rows.first();
}

// Reads the first column of the first row, so it serves for a single value such as a sort position
// as well as for COUNT. No row or NULL gives 0.
int count(Sql sql) {
    return StoreFixture::scalar(std::move(sql)).toInt();
}
} // namespace

// Qt Test runs the private slots as cases, calling one ending in _data first to supply rows to the
// slot it is named after. Cases that use the database get a StoreFixture of their own, directly or
// through failEveryStatementInTurn, so none depends on rows left by another. The signed-in user is
// u; rows owned by v stand for somebody else's library.
class TestLibraryFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Imports a video, an empty entry and a text file in one batch, then checks the two stored
    // rows field by field. The fixture comes first because signing in and adding the folder need
    // the platform and database it sets up.
    void importStoresOneRowPerFile() {
        StoreFixture f;
        RecordingSink sink;
        FakeProbe probe;
        StoreFixture::signIn(QStringLiteral("u"));
        addFolder(QStringLiteral("d"), QStringLiteral("u"), QStringLiteral("Friends"), RDH::kUnlearned, 1);
        QTemporaryDir media;
        const QString video = touch(media.filePath(QStringLiteral("Movie.Part1.MKV")));
        const QString notes = touch(media.filePath(QStringLiteral("notes.txt")), "hello");
        // The default-constructed entry in the middle is skipped without failing the batch, so the
        // results close up: result[0] is the video and result[1] the notes.
        QList<ResourceFileInfo> infos{ResourceFileInfo::fromPath(video), ResourceFileInfo{},
                                      ResourceFileInfo::fromPath(notes)};
        const auto result = sync(RDH::insertFilesBatch(QStringLiteral("d"), infos, RDH::kUnlearned));
        QCOMPARE(result.size(), 2);
        QCOMPARE(result[0].fileInfo.path, video);
        const Row v = fileRow(result[0].id);
        // Only the last suffix is cut off, so the name keeps its inner dot, while the extension is
        // stored in lower case.
        QCOMPARE(v.value(QStringLiteral("name")).toString(), QStringLiteral("Movie.Part1"));
        QCOMPARE(v.value(QStringLiteral("file_extension")).toString(), QStringLiteral("mkv"));
        QCOMPARE(v.value(QStringLiteral("file_type")).toString(), QStringLiteral("video"));
        QCOMPARE(v.value(QStringLiteral("duration")).toLongLong(), 4321);
        QCOMPARE(v.value(QStringLiteral("file_size")).toLongLong(), 150);
        // Imported files get no position, and NULL sorts ahead of the numbered files in the
        // listing.
        QVERIFY(v.value(QStringLiteral("sort")).isNull());
        QCOMPARE(v.value(QStringLiteral("status")).toInt(), RDH::kUnlearned);
        QCOMPARE(v.value(QStringLiteral("is_3000_word")).toInt(), 0);
        QCOMPARE(v.value(QStringLiteral("subtitle_status")).toInt(), 0);
        QCOMPARE(v.value(QStringLiteral("user_id")).toString(), QStringLiteral("u"));
        // The column holds the MD5 of the path text, not of the content, so equal content under
        // two paths gives different values.
        QCOMPARE(
            v.value(QStringLiteral("file_md5")).toString(),
            QString::fromLatin1(QCryptographicHash::hash(video.toUtf8(), QCryptographicHash::Md5).toHex()));
        QCOMPARE(v.value(QStringLiteral("mac_bookmark")).toString(), QFileInfo(video).canonicalFilePath());
        const QString cover = v.value(QStringLiteral("file_cover")).toString();
        // Named after the row id, never after the media's own (possibly very long) name.
        QCOMPARE(cover, QDir(f.platform->dataDir())
                            .filePath(QStringLiteral("video_thumbnail/resource/") + result[0].id +
                                      QStringLiteral("_cover.jpg")));
        QVERIFY(QFile::exists(cover));
        // The frame is taken at half the probed 4321 ms (below 10 s).
        QFile coverFile(cover);
        QVERIFY(coverFile.open(QIODevice::ReadOnly));
        // 4321 / 2 is 2160 in whole milliseconds; 200x150 is the size the import requests.
        QCOMPARE(coverFile.readAll(), QByteArray("2160 200x150"));
        // The text file is neither measured nor given a cover, so the one duration call counted
        // below belongs to the video.
        const Row t = fileRow(result[1].id);
        QCOMPARE(t.value(QStringLiteral("file_type")).toString(), QStringLiteral("unknown"));
        QCOMPARE(t.value(QStringLiteral("duration")).toLongLong(), 0);
        QVERIFY(t.value(QStringLiteral("file_cover")).isNull());
        QCOMPARE(probe.durationCalls, 1);
        QVERIFY(sink.errors.isEmpty());
    }

    // A refused import returns an empty list instead of throwing. The case tries another user's
    // folder, a folder that does not exist and an empty list, then shows that a failing thumbnail
    // alone does not refuse a file.
    void importRefusals() {
        StoreFixture f;
        RecordingSink sink;
        FakeProbe probe;
        StoreFixture::signIn(QStringLiteral("u"));
        addFolder(QStringLiteral("theirs"), QStringLiteral("v"), QStringLiteral("F"), RDH::kUnlearned, 1);
        const QList<ResourceFileInfo> one{
            ResourceFileInfo{QStringLiteral("a.mp4"), QStringLiteral("/x/a.mp4"), 1, 0, {}}};
        QVERIFY(sync(RDH::insertFilesBatch(QStringLiteral("theirs"), one, RDH::kUnlearned)).isEmpty());
        QVERIFY(sync(RDH::insertFilesBatch(QStringLiteral("missing"), one, RDH::kUnlearned)).isEmpty());
        QCOMPARE(sink.errors, QStringList(2, QStringLiteral("目标文件夹不存在或无权限。")));
        QVERIFY(sync(RDH::insertFilesBatch(QStringLiteral("theirs"), {}, RDH::kUnlearned)).isEmpty());
        QCOMPARE(count("SELECT COUNT(1) FROM resource_file"_sql), 0);
        // The duration is probed first; a failed thumbnail keeps the given cover.
        addFolder(QStringLiteral("d"), QStringLiteral("u"), QStringLiteral("F"), RDH::kUnlearned, 1);
        probe.failThumbnails = true;
        // The entry brings its own duration and cover, and they fare differently: the probed 4321
        // replaces the 77, but with no thumbnail made the given cover path stays.
        const QList<ResourceFileInfo> given{ResourceFileInfo{
            QStringLiteral("b.mp4"), QStringLiteral("/x/b.mp4"), 1, 77, QStringLiteral("/x/b.jpg")}};
        const auto result = sync(RDH::insertFilesBatch(QStringLiteral("d"), given, RDH::kUnlearned));
        QCOMPARE(fileRow(result[0].id).value(QStringLiteral("file_cover")).toString(),
                 QStringLiteral("/x/b.jpg"));
        QCOMPARE(fileRow(result[0].id).value(QStringLiteral("duration")).toLongLong(), 4321);
        // Still 1 for the whole case, although a.mp4 was offered twice before: those refusals come
        // ahead of any probing.
        QCOMPARE(probe.durationCalls, 1);
    }

    // The row goes to user and folder 3000 as learned, not to the signed-in u, and it is accepted
    // although no such folder row was added. No FakeProbe is installed, so the 60000 ms stored are
    // the ones given.
    void builtInPackFileUsesItsStorageKey() {
        StoreFixture f;
        StoreFixture::signIn(QStringLiteral("u"));
        const ResourceFileInfo info{QStringLiteral("Lesson 1.mp4"),
                                    QStringLiteral("all3000/video/lesson1.mp4"), 1234, 60000,
                                    QStringLiteral("all3000/cover/lesson1.jpg")};
        const auto id = sync(RDH::insertFile(info));
        QVERIFY(id);
        const Row row = fileRow(*id);
        QCOMPARE(row.value(QStringLiteral("user_id")).toString(), QStringLiteral("3000"));
        QCOMPARE(row.value(QStringLiteral("directory_id")).toString(), QStringLiteral("3000"));
        QCOMPARE(row.value(QStringLiteral("status")).toInt(), RDH::kLearned);
        QCOMPARE(row.value(QStringLiteral("is_3000_word")).toInt(), 1);
        // The path is a storage key with no local file behind it, so it is kept as it is;
        // canonicalFilePath would give an empty string.
        QCOMPARE(row.value(QStringLiteral("mac_bookmark")).toString(), info.path);
        QCOMPARE(row.value(QStringLiteral("duration")).toLongLong(), 60000);
        RecordingSink sink;
        QCOMPARE(sync(RDH::insertFile(ResourceFileInfo{})), std::nullopt);
        QVERIFY(sink.errors.isEmpty()); // logged only
    }

    // Covers what the listing works out: order, subtitles, file presence and learning time. The
    // files are added out of order, and the names of p1 and p2 run against their positions, so
    // sorting by name alone would give another list.
    void listingOrdersAndFillsRunTimeFacts() {
        StoreFixture f;
        StoreFixture::signIn(QStringLiteral("u"));
        addFolder(QStringLiteral("d"), QStringLiteral("u"), QStringLiteral("F"), RDH::kUnlearned, 1);
        addFile(QStringLiteral("p2"), QStringLiteral("u"), QStringLiteral("d"), RDH::kUnlearned, 2,
                QStringLiteral("a"));
        addFile(QStringLiteral("p1"), QStringLiteral("u"), QStringLiteral("d"), RDH::kUnlearned, 1,
                QStringLiteral("z"));
        // nb and na have no position: they come before the numbered files and are ordered between
        // themselves by name, a before b.
        addFile(QStringLiteral("nb"), QStringLiteral("u"), QStringLiteral("d"), RDH::kUnlearned, QVariant(),
                QStringLiteral("b"));
        addFile(QStringLiteral("na"), QStringLiteral("u"), QStringLiteral("d"), RDH::kUnlearned, QVariant(),
                QStringLiteral("a"));
        // Position 0 would put this ahead of p1, but the listing leaves subtitle files out.
        // getFirstFileInFolder does not, which matters at the end of the case.
        addFile(QStringLiteral("srt"), QStringLiteral("u"), QStringLiteral("d"), RDH::kUnlearned, 0,
                QStringLiteral("s"), QStringLiteral("subtitle"));
        QTemporaryDir media;
        StoreFixture::exec("UPDATE resource_file SET file_path = ?, subtitle_status = 1 WHERE id = 'p1'"_sql,
                           {touch(media.filePath(QStringLiteral("p1.mp4")))});
        // With subtitle_status NULL the answer comes from the subtitle lines instead: na has one,
        // nb none.
        StoreFixture::exec("UPDATE resource_file SET subtitle_status = NULL WHERE id IN ('na', 'nb')"_sql);
        StoreFixture::exec("INSERT INTO subtitle (id, user_id, video_file_id) VALUES ('s1', 'u', 'na')"_sql);
        // Only the signed-in user's records count: 30 + 45 = 75 seconds for p2, while the 1000 of
        // v stay out.
        StoreFixture::exec("INSERT INTO resource_learn_record (id, user_id, file_id, learn_time) VALUES "
                           "('r1', 'u', 'p2', 30), ('r2', 'u', 'p2', 45), ('r3', 'v', 'p2', 1000)"_sql);
        const auto files = sync(RDH::getFilesByDirectoryId(QStringLiteral("d"), RDH::kUnlearned));
        QStringList order;
        for (const auto& file : files)
            order << *file.id;
        QCOMPARE(order, (QStringList{QStringLiteral("na"), QStringLiteral("nb"), QStringLiteral("p1"),
                                     QStringLiteral("p2")}));
        QCOMPARE(files[0].hasSubtitle, std::optional<bool>(true));  // from its lines
        QCOMPARE(files[1].hasSubtitle, std::optional<bool>(false)); // no lines
        QCOMPARE(files[2].hasSubtitle, std::optional<bool>(true));  // from subtitle_status
        QCOMPARE(files[3].hasSubtitle, std::optional<bool>(false));
        QCOMPARE(files[2].fileExists, std::optional<bool>(true));
        QCOMPARE(files[3].fileExists, std::optional<bool>(false));
        QCOMPARE(files[3].learnTime, 75);
        QCOMPARE(files[3].learnTimeText(), QStringLiteral("01:15"));
        QCOMPARE(sync(RDH::getFirstFileInFolder(QStringLiteral("d"))),
                 std::optional<QString>(QStringLiteral("na")));
        QCOMPARE(sync(RDH::getLastFileInFolder(QStringLiteral("d"))),
                 std::optional<QString>(QStringLiteral("p2")));
        QCOMPARE(sync(RDH::getFirstFileInFolder(QStringLiteral("empty"))), std::nullopt);
        // After a drag the files hold positions 1 to n.
        QList<ResourceFile> dragged;
        // Only the ids are filled in; the new positions come from the place in the list: p2 1, na
        // 2, p1 3, nb 4.
        for (const char* id : {"p2", "na", "p1", "nb"}) {
            ResourceFile rf;
            rf.id = QString::fromLatin1(id);
            dragged << rf;
        }
        sync(RDH::updateFileSortOrder(dragged));
        QCOMPARE(count("SELECT sort FROM resource_file WHERE id = 'nb'"_sql), 4);
        // The subtitle file was not part of the drag and still has position 0, which is the lowest
        // now that no NULL is left.
        QCOMPARE(sync(RDH::getFirstFileInFolder(QStringLiteral("d"))),
                 std::optional<QString>(QStringLiteral("srt")));
    }

    // ep1 is the plain match; ep2 is a subtitle, ep3 is deleted and ep4 belongs to another user.
    // No folder row is added, so these lookups work without one.
    void lookUpsByNameAndId() {
        StoreFixture f;
        StoreFixture::signIn(QStringLiteral("u"));
        addFile(QStringLiteral("1"), QStringLiteral("u"), QStringLiteral("d"), RDH::kUnlearned, 1,
                QStringLiteral("ep1"));
        addFile(QStringLiteral("2"), QStringLiteral("u"), QStringLiteral("d"), RDH::kUnlearned, 2,
                QStringLiteral("ep2"), QStringLiteral("subtitle"));
        addFile(QStringLiteral("3"), QStringLiteral("u"), QStringLiteral("d"), RDH::kUnlearned, 3,
                QStringLiteral("ep3"));
        StoreFixture::exec("UPDATE resource_file SET is_deleted = 1 WHERE id = '3'"_sql);
        addFile(QStringLiteral("4"), QStringLiteral("v"), QStringLiteral("d"), RDH::kUnlearned, 1,
                QStringLiteral("ep4"));
        const QStringList names{QStringLiteral("ep1"), QStringLiteral("ep2"), QStringLiteral("ep3"),
                                QStringLiteral("ep4")};
        QCOMPARE(sync(RDH::queryFileNamesByNames(QStringLiteral("d"), names, RDH::kUnlearned)),
                 std::optional<QSet<QString>>(QSet<QString>{QStringLiteral("ep1"), QStringLiteral("ep2")}));
        // Asking for no names still gives a set, an empty one. The video lookup below differs: it
        // returns nullopt when nothing matches.
        QCOMPARE(sync(RDH::queryFileNamesByNames(QStringLiteral("d"), {}, RDH::kUnlearned)),
                 std::optional<QSet<QString>>(QSet<QString>{}));
        // The name lookup accepts both file types, but this one wants videos, so ep2 drops out as
        // well and ep1 is left.
        const auto videos = sync(RDH::queryVideoFilesBySrtNames(QStringLiteral("d"), names, RDH::kUnlearned));
        QVERIFY(videos);
        QCOMPARE(videos->size(), 1);
        QCOMPARE(videos->first().id, std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(sync(RDH::queryVideoFilesBySrtNames(QStringLiteral("d"), names, RDH::kLearned)),
                 std::nullopt);
        QVERIFY(sync(RDH::getFile(QStringLiteral("1"))));
        QCOMPARE(sync(RDH::getFileOrNull(QStringLiteral("4"))), std::nullopt); // another user's
    }

    // A row names a file and a target status, then the outcome: the folder the file ends up in,
    // whether its folder counts as moved, and snapshot lines that must exist. Status 10001 is
    // learned, 10002 unlearned. A twin is the same owner's folder of the same name in the other
    // status.
    void fileMoveMatrix_data() {
        QTest::addColumn<QString>("fileId");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("learnedTwin");
        QTest::addColumn<QString>("directoryId"); // "*" a new folder
        QTest::addColumn<bool>("isFolderMoved");
        QTest::addColumn<QStringList>("expected"); // the moved file's and the touched folders' lines
        // solo is the only file of fs, so fs itself turns learned and keeps its position 2, while
        // the file, which had none, gets 1.
        QTest::newRow("only file, no twin: the folder changes list")
            << QStringLiteral("solo") << QStringLiteral("10001") << false << QStringLiteral("fs") << true
            << QStringList{QStringLiteral("file solo@fs:10001:1"), QStringLiteral("folder fs:Solo:10001:2")};
        // The twin fsl already holds a file at 2, so solo goes to 3. fs, left empty, is deleted,
        // and this still counts as a folder move.
        QTest::newRow("only file, twin: folder removed, file appended to the twin")
            << QStringLiteral("solo") << QStringLiteral("10001") << true << QStringLiteral("fsl") << true
            << QStringList{QStringLiteral("file solo@fsl:10001:3")};
        // The new folder gets 10 because the highest learned position is 9, held by another
        // owner's folder: the search is not limited to the user.
        QTest::newRow("one of two, no twin: twin made after every learned folder")
            << QStringLiteral("a") << QStringLiteral("10001") << false << QStringLiteral("*") << false
            << QStringList{QStringLiteral("file a@*:10001:1"), QStringLiteral("folder *:Friends:10001:10")};
        // ffl exists but is empty, so a starts at 1. b stays behind in ff, hence no folder move.
        QTest::newRow("one of two, twin exists")
            << QStringLiteral("a") << QStringLiteral("10001") << true << QStringLiteral("ffl") << false
            << QStringList{QStringLiteral("file a@ffl:10001:1")};
        // The file stays in ff and only its position changes: b is at 5, so a goes to 6.
        QTest::newRow("same status: after the last positioned file of its folder")
            << QStringLiteral("a") << QStringLiteral("10002") << false << QStringLiteral("ff") << false
            << QStringList{QStringLiteral("file a@ff:10002:6")};
    }
    void fileMoveMatrix() {
        QFETCH(QString, fileId);
        QFETCH(QString, target);
        QFETCH(bool, learnedTwin);
        QFETCH(QString, directoryId);
        QFETCH(bool, isFolderMoved);
        QFETCH(QStringList, expected);
        StoreFixture f;
        StoreFixture::signIn(QStringLiteral("u"));
        setUpMoves(learnedTwin);
        const auto dto = sync(RDH::updateFileStatus(fileId, target));
        QVERIFY(dto);
        QString made;
        if (directoryId == QLatin1String("*")) {
            // The id of a new folder is not known beforehand, so it is taken from the dto and must
            // differ from both Friends folders. It then replaces the * in the expected lines,
            // which proves that the folder row exists.
            made = dto->directoryId;
            QVERIFY(made != QLatin1String("ff") && made != QLatin1String("ffl"));
        }
        QCOMPARE(dto->directoryId, made.isEmpty() ? directoryId : made);
        QCOMPARE(dto->isFolderMoved, isFolderMoved);
        QVERIFY(dto->directoryName == QLatin1String("Solo") ||
                dto->directoryName == QLatin1String("Friends"));
        const QStringList snapshot = librarySnapshot();
        for (QString line : expected) {
            line.replace(QLatin1Char('*'), made);
            QVERIFY2(snapshot.contains(line),
                     qPrintable(line + QStringLiteral("\n") + snapshot.join(QLatin1Char('\n'))));
        }
        // A search for expected lines cannot show that a line is gone, so the removed folder is
        // asked for directly.
        if (fileId == QLatin1String("solo") && learnedTwin)
            QCOMPARE(count("SELECT COUNT(1) FROM resource_directory WHERE id = 'fs'"_sql), 0);
        // Every file carries its folder's status.
        QCOMPARE(
            count("SELECT COUNT(1) FROM resource_file f JOIN resource_directory d ON d.id = f.directory_id "
                  "WHERE f.status != d.status"_sql),
            0);
    }

    void moveOfAMissingOrForeignFile() {
        StoreFixture f;
        RecordingSink sink;
        StoreFixture::signIn(QStringLiteral("u"));
        setUpMoves(false);
        // Lies in a folder of u but belongs to v: the file's owner decides, not the folder's.
        addFile(QStringLiteral("theirs"), QStringLiteral("v"), QStringLiteral("ff"), RDH::kUnlearned, 1);
        const QStringList before = librarySnapshot();
        QCOMPARE(sync(RDH::updateFileStatus(QStringLiteral("nope"), QStringLiteral("10001"))), std::nullopt);
        QCOMPARE(sync(RDH::updateFileStatus(QStringLiteral("theirs"), QStringLiteral("10001"))),
                 std::nullopt);
        QCOMPARE(sink.errors, QStringList(2, QStringLiteral("文件不存在或文件夹不存在(30009)")));
        QCOMPARE(librarySnapshot(), before);
    }

    void failureHalfwayThroughAFileMoveLeavesEverythingAsItWas_data() {
        QTest::addColumn<QString>("fileId");
        QTest::addColumn<bool>("learnedTwin");
        // One path creates a folder and the other removes one, so both kinds of folder change get
        // interrupted.
        QTest::newRow("twin made") << QStringLiteral("a") << false;
        QTest::newRow("folder merged") << QStringLiteral("solo") << true;
    }
    void failureHalfwayThroughAFileMoveLeavesEverythingAsItWas() {
        QFETCH(QString, fileId);
        QFETCH(bool, learnedTwin);
        RecordingSink sink;
        // The helper makes the fixture and signs in anew for each attempt, so this case does
        // neither. A failed move returns nullopt rather than throwing, which is what the last
        // lambda tests.
        const int failed = failEveryStatementInTurn(
            [&] { setUpMoves(learnedTwin); },
            [&] { return sync(RDH::updateFileStatus(fileId, QStringLiteral("10001"))); },
            [](const std::optional<UpdateStatusDto>& dto) { return !dto.has_value(); });
        // Besides the -1 of a change left behind, this catches a move that got through too early:
        // at least six statements must have been made to fail.
        QVERIFY2(failed >= 6, qPrintable(QString::number(failed)));
    }

    // Deletes a and b and leaves keep as the control: after that, each table checked must hold
    // just the row belonging to keep. The second half deletes the folder and with it the rest.
    void deleteCascade() {
        StoreFixture f;
        StoreFixture::signIn(QStringLiteral("u"));
        addFolder(QStringLiteral("d"), QStringLiteral("u"), QStringLiteral("F"), RDH::kUnlearned, 1);
        for (const char* id : {"a", "b", "keep"})
            addFile(QString::fromLatin1(id), QStringLiteral("u"), QStringLiteral("d"), RDH::kUnlearned, 1);
        const QString thumbs =
            QDir(f.platform->dataDir()).filePath(QStringLiteral("video_thumbnail/resource"));
        // This name differs from the id plus _cover.jpg that an import gives, so the delete has to
        // follow file_cover instead of rebuilding the name.
        const QString coverA = touch(thumbs + QStringLiteral("/a_1_cover.jpg"));
        QTemporaryDir elsewhere;
        const QString coverB = touch(elsewhere.filePath(QStringLiteral("user_picture.jpg")));
        const QString coverKeep = touch(thumbs + QStringLiteral("/keep_cover.jpg"));
        StoreFixture::exec("UPDATE resource_file SET file_cover = ? WHERE id = 'a'"_sql, {coverA});
        StoreFixture::exec("UPDATE resource_file SET file_cover = ? WHERE id = 'b'"_sql, {coverB});
        StoreFixture::exec("UPDATE resource_file SET file_cover = ? WHERE id = 'keep'"_sql, {coverKeep});
        StoreFixture::exec(
            "INSERT INTO subtitle (id, user_id, video_file_id) VALUES ('s1', 'u', 'a'), ('s2', 'u', 'b'), "
            "('s3', 'u', 'keep')"_sql);
        StoreFixture::exec("INSERT INTO subtitle_fts5 (id, video_file_id, english) VALUES ('s1', 'a', 'x'), "
                           "('s2', 'b', 'y'), ('s3', 'keep', 'z')"_sql);
        StoreFixture::exec(
            "INSERT INTO subtitle_word (id, video_file_id, subtitle_id, word) VALUES ('w1', 'a', 's1', 'x'), "
            "('w3', 'keep', 's3', 'z')"_sql);
        // These rows carry no file id, only that of the subtitle line, so the delete has to reach
        // them through the lines.
        StoreFixture::exec(
            "INSERT INTO subtitle_nlp_analysis (id, subtitle_id, word) VALUES ('n1', 's1', 'x'), "
            "('n2', 's2', 'y'), ('n3', 's3', 'z')"_sql);
        StoreFixture::exec("INSERT INTO resource_learn_record (id, user_id, file_id, learn_time) VALUES "
                           "('r1', 'u', 'a', 1), ('r2', 'u', 'keep', 1)"_sql);
        sync(RDH::deleteFiles({QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(count("SELECT COUNT(1) FROM resource_file"_sql), 1);
        QCOMPARE(count("SELECT COUNT(1) FROM subtitle"_sql), 1);
        QCOMPARE(count("SELECT COUNT(1) FROM subtitle_fts5"_sql), 1);
        QCOMPARE(count("SELECT COUNT(1) FROM subtitle_word"_sql), 1);
        QCOMPARE(count("SELECT COUNT(1) FROM subtitle_nlp_analysis"_sql), 1);
        QCOMPARE(count("SELECT COUNT(1) FROM resource_learn_record"_sql), 1);
        QVERIFY(!QFile::exists(coverA));
        QVERIFY(QFile::exists(coverB)); // not one of the application's thumbnails
        QVERIFY(QFile::exists(coverKeep));
        // A folder takes its files with it; its twin stays.
        addFolder(QStringLiteral("twin"), QStringLiteral("u"), QStringLiteral("F"), RDH::kLearned, 1);
        // The learned folder has the same name and owner as d, so this also shows that the delete
        // goes by id and not by name.
        QVERIFY(sync(RDH::deleteFolder(QStringLiteral("d"))));
        QCOMPARE(librarySnapshot(), QStringList{QStringLiteral("folder twin:F:10001:1")});
        QVERIFY(!QFile::exists(coverKeep));
        QCOMPARE(count("SELECT COUNT(1) FROM subtitle"_sql), 0);
        RecordingSink sink;
        QVERIFY(!sync(RDH::deleteFolder(QStringLiteral("d"))));
        QCOMPARE(sink.errors, QStringList{QStringLiteral("文件夹不存在或无权限删除。")});
    }

    // deleteFile reports the failure as a message, not as an exception, so the tables have to show
    // the rollback: the file and its learning record were already deleted inside the transaction
    // when the fifth statement failed, and both must be back.
    void subtitleFailureRollsTheWholeDeleteBack() {
        StoreFixture f;
        RecordingSink sink;
        StoreFixture::signIn(QStringLiteral("u"));
        addFolder(QStringLiteral("d"), QStringLiteral("u"), QStringLiteral("F"), RDH::kUnlearned, 1);
        addFile(QStringLiteral("a"), QStringLiteral("u"), QStringLiteral("d"), RDH::kUnlearned, 1);
        StoreFixture::exec(
            "INSERT INTO resource_learn_record (id, user_id, file_id) VALUES ('r1', 'u', 'a')"_sql);
        // BEGIN, read covers, delete rows, delete learning records, then the first subtitle statement fails.
        SqlConnection::failAfterStatements(5);
        sync(RDH::deleteFile(QStringLiteral("a")));
        // Switched off before the counting, so that the queries below cannot be hit by the
        // injected failure.
        SqlConnection::failAfterStatements(0);
        QCOMPARE(sink.errors, QStringList{QStringLiteral("删除资源字幕失败(30004)")});
        QCOMPARE(count("SELECT COUNT(1) FROM resource_file"_sql), 1);
        QCOMPARE(count("SELECT COUNT(1) FROM resource_learn_record"_sql), 1);
    }

    // Hundreds of thousands of lines and more files than one statement may name: the listing and
    // the deletes still work, and take exactly their own rows.
    void listingAndDeletesAtScale() {
        StoreFixture f;
        StoreFixture::signIn(QStringLiteral("u"));
        addFolder(QStringLiteral("d"), QStringLiteral("u"), QStringLiteral("F"), RDH::kUnlearned, 1);
        addFolder(QStringLiteral("k"), QStringLiteral("u"), QStringLiteral("K"), RDH::kUnlearned, 2);
        addFile(QStringLiteral("keep"), QStringLiteral("u"), QStringLiteral("k"), RDH::kUnlearned, 1);
        constexpr int kFiles = 1200, kLines = 260000;
        // Counts from 0 up to and including the bound value, so kFiles - 1 makes 1200 rows. This
        // placeholder comes first in the joined text, so the limit has to lead the argument lists.
        const Sql numbers =
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "_sql;
        StoreFixture::exec(numbers +
                               "INSERT INTO resource_file (id, user_id, directory_id, status, sort, name, "
                               "file_type, is_deleted) SELECT 'f' || i, 'u', 'd', ?, i, 'f' || i, 'video', 0 "
                               "FROM n"_sql,
                           {kFiles - 1, RDH::kUnlearned});
        // learn_time equals the file's number, 7 for f7, so the listing check below can work out
        // the expected value from the id.
        StoreFixture::exec(numbers + "INSERT INTO resource_learn_record (id, user_id, file_id, learn_time) "
                                     "SELECT 'r' || i, 'u', 'f' || i, i FROM n"_sql,
                           {kFiles - 1});
        // Every line with its full-text row, one word row and one analysis row; the kept file too.
        const Sql lineOwner = "CASE WHEN i = 0 THEN 'keep' ELSE 'f' || (i % ?) END"_sql;
        StoreFixture::exec(
            numbers + "INSERT INTO subtitle (id, user_id, video_file_id) SELECT 's' || i, 'u', "_sql +
                lineOwner + " FROM n"_sql,
            {kLines - 1, kFiles});
        StoreFixture::exec(
            numbers + "INSERT INTO subtitle_fts5 (id, video_file_id, english) SELECT 's' || i, "_sql +
                lineOwner + ", 'go' FROM n"_sql,
            {kLines - 1, kFiles});
        StoreFixture::exec(numbers +
                               "INSERT INTO subtitle_word (id, subtitle_id, video_file_id, word) "
                               "SELECT 'w' || i, 's' || i, "_sql +
                               lineOwner + ", 'go' FROM n"_sql,
                           {kLines - 1, kFiles});
        StoreFixture::exec(numbers + "INSERT INTO subtitle_nlp_analysis (id, subtitle_id, word) "
                                     "SELECT 'n' || i, 's' || i, 'go' FROM n"_sql,
                           {kLines - 1});

        // The listing reads line counts and learn records for all 1200 files.
        const QList<ResourceFile> listed =
            sync(RDH::getFilesByDirectoryId(QStringLiteral("d"), RDH::kUnlearned));
        QCOMPARE(listed.size(), kFiles);
        for (const ResourceFile& file : listed) {
            QVERIFY2(file.hasSubtitle, qPrintable(file.id.value_or(QString())));
            QCOMPARE(file.learnTime, file.id.value_or(QString()).mid(1).toLongLong());
        }

        QStringList firstHalf;
        // 1200 / 2 + 100 = 700 ids, f0 to f699, which leaves 500 files in d and, with keep, 501
        // rows.
        for (int i = 0; i < kFiles / 2 + 100; ++i)
            firstHalf << QStringLiteral("f%1").arg(i);
        sync(RDH::deleteFiles(firstHalf));
        QCOMPARE(count("SELECT COUNT(1) FROM resource_file"_sql), kFiles - firstHalf.size() + 1);
        // f700 to f1199 keep their lines: 100 x 217 + 400 x 216 = 108100, and the one of keep
        // makes 108101, below the limit of 130000. The other three tables were given one row per
        // line, so they must match exactly.
        const int linesLeft = count("SELECT COUNT(1) FROM subtitle"_sql);
        QVERIFY(linesLeft < kLines / 2);
        QCOMPARE(count("SELECT COUNT(1) FROM subtitle_fts5"_sql), linesLeft);
        QCOMPARE(count("SELECT COUNT(1) FROM subtitle_word"_sql), linesLeft);
        QCOMPARE(count("SELECT COUNT(1) FROM subtitle_nlp_analysis"_sql), linesLeft);
        // No extra 1 here, because keep has no learning record.
        QCOMPARE(count("SELECT COUNT(1) FROM resource_learn_record"_sql), kFiles - firstHalf.size());

        QVERIFY(sync(RDH::deleteFolder(QStringLiteral("d"))));
        QCOMPARE(count("SELECT COUNT(1) FROM resource_file"_sql), 1);
        for (const Sql& table :
             {"SELECT COUNT(1) FROM subtitle"_sql, "SELECT COUNT(1) FROM subtitle_fts5"_sql,
              "SELECT COUNT(1) FROM subtitle_word"_sql, "SELECT COUNT(1) FROM subtitle_nlp_analysis"_sql})
            QCOMPARE(count(table), 1); // the kept file's line and its rows
        QCOMPARE(count("SELECT COUNT(1) FROM resource_learn_record"_sql), 0);
    }

    // Status 0 takes both learned and unlearned folders. In both rows the folder of v and its file
    // survive, as the delete reaches only what the signed-in user owns.
    void deleteFoldersByStatus_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("all") << 0
                             << QStringList{QStringLiteral("file o@fo:10002:1"),
                                            QStringLiteral("folder fo:O:10002:1")};
        QTest::newRow("learned") << RDH::kLearned
                                 << QStringList{QStringLiteral("file o@fo:10002:1"),
                                                QStringLiteral("file u1@fu:10002:1"),
                                                QStringLiteral("folder fo:O:10002:1"),
                                                QStringLiteral("folder fu:U:10002:1")};
    }
    void deleteFoldersByStatus() {
        QFETCH(int, status);
        QFETCH(QStringList, left);
        StoreFixture f;
        RecordingSink sink;
        StoreFixture::signIn(QStringLiteral("u"));
        addFolder(QStringLiteral("fu"), QStringLiteral("u"), QStringLiteral("U"), RDH::kUnlearned, 1);
        addFolder(QStringLiteral("fl"), QStringLiteral("u"), QStringLiteral("L"), RDH::kLearned, 1);
        addFolder(QStringLiteral("fo"), QStringLiteral("v"), QStringLiteral("O"), RDH::kUnlearned, 1);
        addFile(QStringLiteral("u1"), QStringLiteral("u"), QStringLiteral("fu"), RDH::kUnlearned, 1);
        addFile(QStringLiteral("l1"), QStringLiteral("u"), QStringLiteral("fl"), RDH::kLearned, 1);
        addFile(QStringLiteral("o"), QStringLiteral("v"), QStringLiteral("fo"), RDH::kUnlearned, 1);
        const auto result = sync(RDH::deleteFolders(status));
        QVERIFY(result.first);
        QCOMPARE(librarySnapshot(), left);
        // The second run finds nothing to delete and returns false without a list. The single
        // message checked below comes from it, so the successful run gave none.
        QCOMPARE(sync(RDH::deleteFolders(status)), std::make_pair(false, std::optional<QStringList>()));
        QCOMPARE(sink.errors, QStringList{QStringLiteral("没有找到需要删除的文件夹")});
    }

    void bookmarksAreCanonicalPaths() {
        QTemporaryDir dir;
        const QString file = touch(dir.filePath(QStringLiteral("a b.mp4")));
        const QString bookmark = SecurityBookmarks::create(dir.path() + QStringLiteral("/./a b.mp4"));
        // The /./ is resolved away. canonicalFilePath is empty for a missing file, so this
        // comparison has to come before the file is removed.
        QCOMPARE(bookmark, QFileInfo(file).canonicalFilePath());
        QCOMPARE(sync(MacbookHelper::resolveBookmark(bookmark)), bookmark);
        QCOMPARE(SecurityBookmarks::create(QStringLiteral("all3000/video/1.mp4")),
                 QStringLiteral("all3000/video/1.mp4"));
        QFile::remove(file);
        // Resolving throws once the file is gone, while the access requests below still succeed
        // for it. The last one counts entries, not different paths, so one file named three times
        // gives 3.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, sync(MacbookHelper::resolveBookmark(bookmark)));
        QVERIFY(sync(MacOSPermissionHelper::requestFileAccess(file)));
        QCOMPARE(sync(MacOSPermissionHelper::requestMultipleFileAccess({file, file, file})), 3);
    }

private:
    // Unlearned Friends (ff: a, b at 5) and Solo (fs: solo), learned folders up to sort 9 of
    // another owner; with twins also learned Friends (ffl, empty) and Solo (fsl: one file at 2).
    static void setUpMoves(bool learnedTwin) {
        // Follows a plain private label, so it is no slot and Qt Test does not run it as a case.
        // Callers need a live StoreFixture first.
        addFolder(QStringLiteral("ff"), QStringLiteral("u"), QStringLiteral("Friends"), RDH::kUnlearned, 1);
        addFolder(QStringLiteral("fs"), QStringLiteral("u"), QStringLiteral("Solo"), RDH::kUnlearned, 2);
        // Neither of these learned folders is a twin. They tell two ways of numbering apart: a new
        // folder placed after all learned ones gets 10, after those of u alone it would get 3.
        addFolder(QStringLiteral("own"), QStringLiteral("u"), QStringLiteral("Own"), RDH::kLearned, 2);
        addFolder(QStringLiteral("other"), QStringLiteral("v"), QStringLiteral("X"), RDH::kLearned, 9);
        addFile(QStringLiteral("a"), QStringLiteral("u"), QStringLiteral("ff"), RDH::kUnlearned, QVariant());
        addFile(QStringLiteral("b"), QStringLiteral("u"), QStringLiteral("ff"), RDH::kUnlearned, 5);
        addFile(QStringLiteral("solo"), QStringLiteral("u"), QStringLiteral("fs"), RDH::kUnlearned,
                QVariant());
        if (learnedTwin) {
            // Name and owner match ff and the status is learned; that is all that makes it a twin
            // here, as no column links the two.
            addFolder(QStringLiteral("ffl"), QStringLiteral("u"), QStringLiteral("Friends"), RDH::kLearned,
                      3);
            addFolder(QStringLiteral("fsl"), QStringLiteral("u"), QStringLiteral("Solo"), RDH::kLearned, 4);
            addFile(QStringLiteral("s2"), QStringLiteral("u"), QStringLiteral("fsl"), RDH::kLearned, 2);
        }
    }
};

// The Q_OBJECT class is defined in this source file, so its generated moc code has to be included
// after it.
QTEST_MAIN(TestLibraryFiles)
#include "test_library_files.moc"
