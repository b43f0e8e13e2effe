// The import of videos and subtitles: the plan of a batch as one table, and the job end to end on
// media made by ffmpeg, with failures injected at its steps.
#include "library_harness.h"

#include "core/base/backstage_job.h"
#include "library/resource_import.h"
#include "library/resource_list.h"
#include "store/sql_connection.h"
#include "store/video_helper.h"

#include <QImageReader>
#include <QTest>

using namespace orvan;
using namespace orvan::test;
using RDH = ResourceDatabaseHelper;

namespace {

// Builds a batch from short names, with no file on disk. The name is the part after the last slash
// and the path keeps the rest, so "sub/C.srt" becomes C.srt at /media/sub/C.srt. Two entries can
// thus share a name and still have different paths.
QList<ResourceFileInfo> entries(const QStringList& names) {
    QList<ResourceFileInfo> out;
    for (const QString& n : names)
        out.append({n.section(QLatin1Char('/'), -1), QStringLiteral("/media/") + n, 1, 0, {}});
    return out;
}

QStringList namesOf(const QList<ResourceFileInfo>& list) {
    QStringList out;
    for (const auto& e : list)
        out << e.name;
    return out;
}

// The whole outcome of a batch in one line: kept videos, kept subtitles, pairs and problems.
QString outcome(const QStringList& names, const QSet<QString>& present,
                const QHash<QString, QString>& inFolder) {
    // The set holds base names without an extension, as the rows store them: "A" stands for a
    // stored A.mp4 or A.mkv alike.
    const ImportPlan plan = planImport(entries(names), present);
    // New rows are keyed by base name, and their made-up ids start with "new:". The expected text
    // then shows whether a subtitle went to a video of this batch (new:A.mp4) or to one already in
    // the folder (old-a).
    QHash<QString, QString> newRows;
    for (const auto& v : plan.videos)
        newRows.insert(import_rules::baseNameOf(v.name), QStringLiteral("new:") + v.name);
    // Pairing has two stages: new rows come first, and only what is left in waiting is tried
    // against the folder. The second stage appends to the same pairs, and its problems follow
    // those of the plan, so the order in the expected text depends on this sequence.
    SubtitlePairing pairing = pairWithNewRows(plan.subtitles, newRows);
    QList<ResourceFileDto1> existing;
    // A QHash has no fixed order. The rows of this table give at most one folder entry, which
    // keeps the result stable.
    for (auto it = inFolder.constBegin(); it != inFolder.constEnd(); ++it)
        existing.append({it.value(), it.key()});
    QList<ImportProblem> problems = plan.problems;
    pairWithExisting(pairing.waiting, existing, &pairing.pairs, &problems);
    QStringList pairs, issues;
    for (const auto& p : pairing.pairs)
        pairs << QFileInfo(p.srtFilePath).fileName() + QStringLiteral("->") + p.videoFileId;
    for (const auto& p : problems)
        issues << p.name + QStringLiteral(":") + p.error;
    // The arg() call with several strings fills all places in one pass, so a percent sign in a
    // file name cannot be taken for another place.
    return QStringLiteral("videos=%1 | subs=%2 | pairs=%3 | problems=%4")
        .arg(namesOf(plan.videos).join(QLatin1Char(',')), namesOf(plan.subtitles).join(QLatin1Char(',')),
             pairs.join(QLatin1Char(',')), issues.join(QLatin1Char(',')));
}

// Reads any single number, not just a COUNT: one test uses it for an end time. A value that does
// not convert comes back as 0.
qint64 count(Sql sql, QVariantList args = {}) {
    return StoreFixture::scalar(std::move(sql), std::move(args)).toLongLong();
}

// Returns the first job with this id, or null when the list has none.
BackstageJobPtr jobOf(const QString& id) {
    for (const auto& j : backstageJobs().jobs())
        if (j->id == id) return j;
    return nullptr;
}

} // namespace

// The plan tests are tables of pure input and output. The job tests each build their own
// LibraryHarness, then drive the one shared ResourceImportJobs instance. The media folder and the
// clip are shared by all tests, so each test copies the clip under a name of its own. The
// statement counter of SqlConnection is static too, so a test that arms it must set it back to 0
// before its own queries.
class TestResourceImport : public QObject {
    Q_OBJECT
    MediaFolder media_;
    QString clip_; // a 2-second video made once

private Q_SLOTS:
    void initTestCase() {
        // Runs once before the tests; if the check fails, Qt Test runs none of them. QFileInfo
        // gives size 0 for a missing file as well as an empty one, so one check covers both.
        clip_ = media_.video(QStringLiteral("clip.mp4"), 2);
        QVERIFY2(QFileInfo(clip_).size() > 0, "ffmpeg made no video");
    }

    void normalisedSubtitleNames_data() {
        // Qt Test stores a plain string literal streamed into a row as a QString, so the columns
        // must be declared as QString for QFETCH to find the right type.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("name");
        QTest::newRow("tag") << "Movie.en.srt"
                             << "Movie";
        QTest::newRow("no tag") << "Movie.srt"
                                << "Movie";
        // Tags are matched by case. The base name stays Movie.EN, which no longer equals that of
        // Movie.mp4; the first row of the batch table shows the result.
        QTest::newRow("capital tag is no tag") << "Movie.EN.srt"
                                               << "Movie.EN";
        // One tag is removed, from the end: .srt goes, then .en, and .zh stays.
        QTest::newRow("first tag only") << "A.zh.en.srt"
                                        << "A.zh";
        // "Garden" ends in the letters of a tag. A match without the dot would cut it to "Gard"
        // and lose the pair.
        QTest::newRow("tag needs its dot") << "Garden.srt"
                                           << "Garden";
        QTest::newRow("last tag of the list") << "Film.hi.srt"
                                              << "Film";
        // Two letters after a dot are not enough; the tag must be one of the known ones.
        QTest::newRow("unknown tag") << "Film.xx.srt"
                                     << "Film.xx";
    }
    void normalisedSubtitleNames() {
        QFETCH(QString, file);
        QFETCH(QString, name);
        QCOMPARE(VideoHelper::normalizeSubtitleFileName(file), name);
    }

    void planOfOneBatch_data() {
        QTest::addColumn<QStringList>("names");
        // The two columns act at different stages: present drops videos from the plan, inFolder
        // supplies the ids that waiting subtitles can be paired with. A row that models a stored
        // video needs both.
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("inFolder"); // "name=id" of videos already in the folder
        QTest::addColumn<QString>("expected");
        // Both subtitles are kept, as their names differ, but only the first becomes "Movie" after
        // its tag is removed. The other looks for a video called Movie.EN and ends as a problem.
        QTest::newRow("tags in both cases")
            << QStringList{"Movie.mp4", "Movie.en.srt", "Movie.EN.srt"} << QStringList{} << QStringList{}
            << "videos=Movie.mp4 | subs=Movie.en.srt,Movie.EN.srt | pairs=Movie.en.srt->new:Movie.mp4 "
               "| problems=Movie.EN:未找到匹配视频，已跳过字幕解析";
        // Both files come down to the base name A, yet neither counts as a duplicate: one video
        // may take several subtitles.
        QTest::newRow("two languages for one video")
            << QStringList{"A.mp4", "A.en.srt", "A.zh.srt"} << QStringList{} << QStringList{}
            << "videos=A.mp4 | subs=A.en.srt,A.zh.srt | pairs=A.en.srt->new:A.mp4,A.zh.srt->new:A.mp4 | "
               "problems=";
        QTest::newRow("capital extension")
            << QStringList{"B.MP4", "B.srt"} << QStringList{} << QStringList{}
            << "videos=B.MP4 | subs=B.srt | pairs=B.srt->new:B.MP4 | problems=";
        // With no new rows the subtitle stays in waiting after the first stage, and the second
        // finds old-a by the name A.
        QTest::newRow("subtitle for a video already in the folder")
            << QStringList{"A.srt"} << QStringList{} << QStringList{"A=old-a"}
            << "videos= | subs=A.srt | pairs=A.srt->old-a | problems=";
        // The video is dropped because A is present, so no new row exists and the subtitle must
        // reach the old one.
        QTest::newRow("video and subtitle both present")
            << QStringList{"A.mp4", "A.srt"} << QStringList{"A"} << QStringList{"A=old-a"}
            << "videos= | subs=A.srt | pairs=A.srt->old-a | problems=";
        // The base name decides, not the extension. The first file of the batch wins, and the
        // problem names the shared base name.
        QTest::newRow("same name, two containers")
            << QStringList{"A.mp4", "A.mkv"} << QStringList{} << QStringList{}
            << "videos=A.mp4 | subs= | pairs= | problems=A:同名视频文件重复，已保留一个";
        // The third file differs only in its folder, which is not part of its name, so it counts
        // as a repeat of C.srt.
        QTest::newRow("same subtitle twice")
            << QStringList{"C.mp4", "C.srt", "sub/C.srt"} << QStringList{} << QStringList{}
            << "videos=C.mp4 | subs=C.srt | pairs=C.srt->new:C.mp4 | problems=C:同名字幕文件重复，已保留一个";
        QTest::newRow("unsupported types are left out")
            << QStringList{"notes.txt", "cover.jpg", "D"} << QStringList{} << QStringList{}
            << "videos= | subs= | pairs= | problems=";
        // The problem carries the name without its tag: E, not E.en.
        QTest::newRow("subtitle without a video")
            << QStringList{"E.en.srt"} << QStringList{} << QStringList{}
            << "videos= | subs=E.en.srt | pairs= | problems=E:未找到匹配视频，已跳过字幕解析";
        QTest::newRow("present video dropped without a problem")
            << QStringList{"A.mp4", "F.mp4"} << QStringList{"A"} << QStringList{"A=old-a"}
            << "videos=F.mp4 | subs= | pairs= | problems=";
    }
    void planOfOneBatch() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, present);
        QFETCH(QStringList, inFolder);
        QFETCH(QString, expected);
        QHash<QString, QString> folder;
        // Splits at the first equals sign: "A=old-a" gives the name A and the id old-a. The second
        // section runs to the end, so an id could itself contain one.
        for (const QString& pair : inFolder)
            folder.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        QCOMPARE(outcome(names, QSet<QString>(present.begin(), present.end()), folder), expected);
    }

    void jobStoresRowsCoversAndSubtitles() {
        LibraryHarness h;
        const QString e01 = media_.copy(clip_, QStringLiteral("E01.mp4"));
        const QString srt = media_.srt(QStringLiteral("E01.en.srt"), 3);
        const QString e02 = media_.copy(clip_, QStringLiteral("E02.mkv"));
        // The last field is true because the job must create the folder itself; no addFolder call
        // comes first. The other tests add the folder beforehand and pass false.
        ImportTarget target{QStringLiteral("9001"), QStringLiteral("Season 1"), RDH::kUnlearned, true};
        const QString jobId = QStringLiteral("job-1");
        // The job is listed first and given its known id afterwards, so last() must be read before
        // another job joins the list. The same id goes to run() and to jobOf() below.
        backstageJobs().addJob(std::make_shared<BackstageJob>(QStringLiteral("x")));
        backstageJobs().jobs().last()->id = jobId;
        ResourceImportJobs::Options options;
        // One file per step makes the job report after the first video, which the "(1/2)" message
        // below depends on.
        options.filesPerStep = 1;
        QStringList messages;
        // The listener must be in place before run(), or the early progress messages would be
        // missed.
        auto sub = eventBus().listen<BackstageJobEvent>(
            events::backstageJobChange, [&](const BackstageJobEvent& e) { messages << e.message; });
        QVERIFY(await(ResourceImportJobs::instance().run(jobId,
                                                         {ResourceFileInfo::fromPath(e01),
                                                          ResourceFileInfo::fromPath(srt),
                                                          ResourceFileInfo::fromPath(e02)},
                                                         target, options)));
        // The folder row takes id, name and status from the target. The status is compared as the
        // stored number, so a changed value of kUnlearned would show here.
        QCOMPARE(
            count(
                "SELECT COUNT(1) FROM resource_directory WHERE id = '9001' AND name = 'Season 1' AND status = 10002"_sql),
            1);
        // Sorting by name makes rows[0] E01, the video with a subtitle, and rows[1] E02; the
        // checks by index below rely on it.
        const Rows rows = StoreFixture::rows(
            "SELECT id, name, duration, file_cover, subtitle_status FROM resource_file ORDER BY name"_sql);
        QCOMPARE(rows.size(), 2);
        for (const Row& r : rows) {
            // Durations are stored in milliseconds. The clip is 2 seconds long, so 1900 to 2100
            // passes.
            QVERIFY(qAbs(r.value(QStringLiteral("duration")).toLongLong() - 2000) <= 100);
            const QString cover = r.value(QStringLiteral("file_cover")).toString();
            // The cover is named after the id of its row, not after the video, so each row can be
            // traced to its own file.
            QVERIFY2(cover.endsWith(r.value(QStringLiteral("id")).toString() + QStringLiteral("_cover.jpg")),
                     qPrintable(cover));
            // A missing or unreadable image gives an empty format and an invalid size, so these
            // checks also show that the cover is on disk.
            QImageReader reader(cover);
            QCOMPARE(reader.format(), QByteArray("jpeg"));
            QCOMPARE(reader.size(), QSize(200, 150));
        }
        // The three cues came from E01.en.srt, so the tag was also ignored when the real job
        // paired the files.
        QCOMPARE(count("SELECT COUNT(1) FROM subtitle WHERE video_file_id = ?"_sql,
                       {rows[0].value(QStringLiteral("id"))}),
                 3);
        QCOMPARE(rows[0].value(QStringLiteral("subtitle_status")).toInt(), 1);
        QCOMPARE(h.sink.successes, QStringList{QStringLiteral("添加资源成功")});
        QVERIFY(!h.controller->currentImportFolder());
        QCOMPARE(h.controller->currentFolder()->id, QStringLiteral("9001"));
        // The order the screens rely on.
        QTRY_COMPARE(h.events.names, (QStringList{resource_events::folderListRefreshed.name,
                                                  resource_events::fileStatisticsWordRefreshed.name,
                                                  resource_events::fileStatisticsVideoDurationRefreshed.name,
                                                  resource_events::folderLocation.name,
                                                  resource_events::fileListRefreshed.name}));
        // Read only after the wait above has seen the file list event, since that event is what
        // fills lastRefresh.
        QCOMPARE(h.events.lastRefresh->folderId, QStringLiteral("9001"));
        QCOMPARE(h.events.lastRefresh->status, RDH::kUnlearned);
        // Messages can arrive after the job ends, hence the retry. value() returns an empty string
        // while the list is still empty, where at() would assert.
        QTRY_COMPARE(messages.value(messages.size() - 1), QStringLiteral("资源文件添加完成"));
        // The batch has three files but the total is 2: progress counts the videos and leaves the
        // subtitle out.
        QVERIFY(messages.contains(QStringLiteral("资源文件添加中，请稍等...(1/2)")));
        QCOMPARE(jobOf(jobId)->status, BackstageJobStatus::success);

        // The same batch again into a new folder typed with the same name: the folder is reused
        // and nothing is stored twice.
        ImportTarget again{QStringLiteral("9002"), QStringLiteral("Season 1"), RDH::kUnlearned, true};
        // The run still succeeds although both videos are stored already; having nothing new to
        // add is not a failure.
        QVERIFY(await(ResourceImportJobs::instance().run(
            jobId, {ResourceFileInfo::fromPath(e01), ResourceFileInfo::fromPath(e02)}, again, options)));
        QCOMPARE(count("SELECT COUNT(1) FROM resource_file"_sql), 2);
        QCOMPARE(count("SELECT COUNT(1) FROM resource_directory"_sql), 1);
        // The controller must open the folder that was reused, 9001, and not the id 9002 that the
        // target asked for.
        QCOMPARE(h.controller->currentFolder()->id, QStringLiteral("9001"));
    }

    void jobFailuresLeaveAClearEndState_data() {
        // The step is a checkpoint name passed by the job. The second row expects one video row
        // because rows already stored survive a later failure.
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("rowsLeft");
        QTest::newRow("before the rows") << "before_rows" << 0;
        QTest::newRow("after the rows, before the subtitles") << "rows_stored" << 1;
    }
    void jobFailuresLeaveAClearEndState() {
        QFETCH(QString, step);
        QFETCH(int, rowsLeft);
        LibraryHarness h;
        addFolder(QStringLiteral("f"), QStringLiteral("u"), QStringLiteral("F"), RDH::kLearned, 1);
        const QString v = media_.copy(clip_, QStringLiteral("V.mp4"));
        const QString s = media_.srt(QStringLiteral("V.srt"), 2);
        ResourceImportJobs::Options options;
        // The job calls this at each named step. An exception thrown here fails the job at exactly
        // that point, and its text must reach the user after the fixed prefix checked below.
        options.checkpoint = [step](const QString& at) {
            if (at == step) throw std::runtime_error("磁盘已满");
        };
        // No job is listed under the id "none", so the import also has to run without one to
        // report to.
        const bool ok = await(ResourceImportJobs::instance().run(
            QStringLiteral("none"), {ResourceFileInfo::fromPath(v), ResourceFileInfo::fromPath(s)},
            {QStringLiteral("f"), QStringLiteral("F"), RDH::kLearned, false}, options));
        QVERIFY(!ok);
        QCOMPARE(count("SELECT COUNT(1) FROM resource_file"_sql), rowsLeft);
        QCOMPARE(count("SELECT COUNT(1) FROM subtitle"_sql), 0);
        QVERIFY(!h.controller->currentImportFolder());
        QCOMPARE(h.sink.errors, QStringList{QStringLiteral("资源文件添加失败：磁盘已满")});
        // A failed job announces nothing: the screens keep what they show.
        QTest::qWait(20);
        // Without the wait above, an event still in the queue would go unnoticed and the list
        // would look empty.
        QVERIFY(h.events.names.isEmpty());
    }

    void failedCommitRemovesTheCoversItMade() {
        LibraryHarness h;
        addFolder(QStringLiteral("f"), QStringLiteral("u"), QStringLiteral("F"), RDH::kLearned, 1);
        const QString v = media_.copy(clip_, QStringLiteral("W.mp4"));
        ResourceImportJobs::Options options;
        // The third statement from here falls inside the insert transaction, after the thumbnail.
        options.checkpoint = [](const QString& at) {
            // Arming the counter here rather than before run() keeps the statements of the earlier
            // steps out of the count.
            if (at == QLatin1String("before_rows")) SqlConnection::failAfterStatements(3);
        };
        QVERIFY(!await(ResourceImportJobs::instance().run(
            QStringLiteral("none"), {ResourceFileInfo::fromPath(v)},
            {QStringLiteral("f"), QStringLiteral("F"), RDH::kLearned, false}, options)));
        // Switches the failure off before the queries below, which would otherwise count as
        // statements themselves.
        SqlConnection::failAfterStatements(0);
        QCOMPARE(count("SELECT COUNT(1) FROM resource_file"_sql), 0);
        const QString thumbnails =
            await(VideoHelper::getVideoThumbnailSaveFolder(QStringLiteral("resource")));
        // The whole folder must be empty: rolling back the row does not remove a file, so the job
        // has to delete the cover on its own.
        QCOMPARE(QDir(thumbnails).entryList(QDir::Files), QStringList());
        QVERIFY(!h.controller->currentImportFolder());
    }

    void subtitleFailureInTheSecondRunKeepsTheVideo() {
        LibraryHarness h;
        addFolder(QStringLiteral("f"), QStringLiteral("u"), QStringLiteral("F"), RDH::kLearned, 1);
        // Short.srt ends inside the first run of 1000 lines, Long.srt runs into the second.
        const QString a = media_.copy(clip_, QStringLiteral("Short.mp4"));
        const QString as = media_.srt(QStringLiteral("Short.srt"), 3);
        const QString v = media_.copy(clip_, QStringLiteral("Long.mp4"));
        // 1500 cues make one full run of 1000 and a second of 500.
        const QString s = media_.srt(QStringLiteral("Long.srt"), 1500);
        ResourceImportJobs::Options options;
        // A run of 1000 lines takes about 4000 statements (line, full-text row, two word rows
        // each): this lands in the second run.
        options.checkpoint = [](const QString& at) {
            // At about four statements a line, Long.srt needs some 6000: 4000 in its first run and
            // 2000 in its second. Failing at 5000 falls near the middle of the second, and the
            // dozen or so for Short.srt do not move it out. A change in statements per line or in
            // run length means working this number out again.
            if (at == QLatin1String("subtitles")) SqlConnection::failAfterStatements(5000);
            if (at == QLatin1String("subtitles_stored")) SqlConnection::failAfterStatements(0);
        };
        // The run returns true: a subtitle that cannot be stored is reported for its file and does
        // not fail the import of the videos.
        QVERIFY(await(ResourceImportJobs::instance().run(
            QStringLiteral("none"),
            {ResourceFileInfo::fromPath(a), ResourceFileInfo::fromPath(as), ResourceFileInfo::fromPath(v),
             ResourceFileInfo::fromPath(s)},
            {QStringLiteral("f"), QStringLiteral("F"), RDH::kLearned, false}, options)));
        SqlConnection::failAfterStatements(0);
        const Rows rows =
            StoreFixture::rows("SELECT id, name, subtitle_status FROM resource_file ORDER BY name"_sql);
        // Sorted by name, Long comes before Short, although Short was first in the batch.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].value(QStringLiteral("name")).toString(), QStringLiteral("Long"));
        QCOMPARE(rows[0].value(QStringLiteral("subtitle_status")).toInt(), 0); // shown as "异常"
        // The file finished before the failure keeps its lines; no half of the other stays.
        QCOMPARE(rows[1].value(QStringLiteral("subtitle_status")).toInt(), 1);
        const QVariant shortId = rows[1].value(QStringLiteral("id"));
        QCOMPARE(count("SELECT COUNT(1) FROM subtitle WHERE video_file_id = ?"_sql, {shortId}), 3);
        // The total equals the count for Short alone, so the first 1000 lines of Long are gone
        // too, even though their run had finished. The full-text and word tables must agree, or a
        // search could find lines that no longer exist.
        QCOMPARE(count("SELECT COUNT(1) FROM subtitle"_sql), 3);
        QCOMPARE(count("SELECT COUNT(1) FROM subtitle_fts5"_sql), 3);
        QCOMPARE(count("SELECT COUNT(1) FROM subtitle_word WHERE video_file_id != ?"_sql, {shortId}), 0);
        // Problems are numbered from 1 and name the subtitle file with its extension.
        QVERIFY(h.overlayWithText(QStringLiteral("1. Long.srt: 字幕导入失败")));
        QVERIFY(!h.overlayWithText(QStringLiteral("Short.srt")));
        QVERIFY(!h.controller->currentImportFolder());
    }

    // A file FFmpeg cannot read is stored (its row is kept, as every chosen video is), and its
    // row says the video cannot be read rather than blaming its subtitles; a good video beside
    // it reads as usual.
    void anUnreadableVideoSaysSoInItsRow() {
        LibraryHarness h;
        addFolder(QStringLiteral("f"), QStringLiteral("u"), QStringLiteral("F"), RDH::kUnlearned, 1);
        const QString good = media_.copy(clip_, QStringLiteral("Good.mp4"));
        // The extension gets this file through the plan, which goes by name; the 4096 equal bytes
        // are no video, so the fault shows only when it is read.
        const QString broken = media_.text(QStringLiteral("Broken.mp4"), QByteArray(4096, '\x5a'));
        QVERIFY(await(ResourceImportJobs::instance().run(
            QStringLiteral("none"), {ResourceFileInfo::fromPath(good), ResourceFileInfo::fromPath(broken)},
            {QStringLiteral("f"), QStringLiteral("F"), RDH::kUnlearned, false}, {})));
        // Loaded through the helper and not by plain SQL, because unreadable() and the column
        // texts work on a ResourceFile.
        const QList<ResourceFile> files =
            await(RDH::getFilesByDirectoryId(QStringLiteral("f"), RDH::kUnlearned));
        QCOMPARE(files.size(), 2);
        QMap<QString, ResourceFile> byName;
        // Indexing by name makes the checks independent of the order in which the helper returns
        // the files.
        for (const ResourceFile& f : files)
            byName.insert(f.name.value_or(QString()), f);
        const ResourceFile bad = byName.value(QStringLiteral("Broken"));
        QVERIFY(bad.unreadable());
        QCOMPARE(FileColumns::durationText(bad), QStringLiteral("无法读取"));
        QCOMPARE(FileColumns::subtitleText(bad), QStringLiteral("未知"));
        const ResourceFile fine = byName.value(QStringLiteral("Good"));
        QVERIFY(!fine.unreadable());
        QCOMPARE(FileColumns::durationText(fine), QStringLiteral("00:02"));
        // Good.mp4 came without a subtitle file, and a readable video in that state shows "异常".
        // Broken.mp4 has no lines either but must show "未知", so the two cases stay apart.
        QCOMPARE(FileColumns::subtitleText(fine), QStringLiteral("异常"));
    }

    void newVideoWithoutCuesShowsAsFailed() {
        LibraryHarness h;
        addFolder(QStringLiteral("f"), QStringLiteral("u"), QStringLiteral("F"), RDH::kLearned, 1);
        const QString v = media_.copy(clip_, QStringLiteral("Empty.mp4"));
        const QString s = media_.text(QStringLiteral("Empty.srt"), "not a subtitle");
        QVERIFY(await(ResourceImportJobs::instance().run(
            QStringLiteral("none"), {ResourceFileInfo::fromPath(v), ResourceFileInfo::fromPath(s)},
            {QStringLiteral("f"), QStringLiteral("F"), RDH::kLearned, false}, {})));
        // The subtitle was paired but gave no lines, so the status is 0, the same as after a
        // failed store.
        QCOMPARE(StoreFixture::scalar("SELECT subtitle_status FROM resource_file"_sql).toInt(), 0);
        QVERIFY(h.overlayWithText(QStringLiteral("1. Empty.srt: 字幕文件中没有可识别的字幕")));
        // When there are problems to list, the plain success message is not sent, although run()
        // returned true.
        QVERIFY(h.sink.successes.isEmpty());
    }

    // Cues whose times cannot be right: the out-of-range, negative and unrecognised ones are left
    // out, the one that ends before it starts ends at its start, and the result says so per file.
    void timesThatCannotBeRightAreReported() {
        LibraryHarness h;
        addFolder(QStringLiteral("f"), QStringLiteral("u"), QStringLiteral("F"), RDH::kLearned, 1);
        const QString v = media_.copy(clip_, QStringLiteral("Times.mp4"));
        // Cue 1 is the sound one. Cues 2, 3 and 5 are dropped; the last has no milliseconds and so
        // is not recognised. Cue 4 is kept with a corrected end.
        const QString s =
            media_.text(QStringLiteral("Times.srt"), "1\n00:00:01,000 --> 00:00:02,000\nGood\n\n"
                                                     "2\n99:99:99,999 --> 99:99:99,999\nOut of range\n\n"
                                                     "3\n-00:00:01,000 --> 00:00:02,000\nNegative\n\n"
                                                     "4\n00:00:05,000 --> 00:00:04,000\nBackwards\n\n"
                                                     "5\n00:00:06 --> 00:00:07\nUnrecognised\n");
        QVERIFY(await(ResourceImportJobs::instance().run(
            QStringLiteral("none"), {ResourceFileInfo::fromPath(v), ResourceFileInfo::fromPath(s)},
            {QStringLiteral("f"), QStringLiteral("F"), RDH::kLearned, false}, {})));
        // Five cues less the three dropped leaves "Good" and "Backwards".
        QCOMPARE(count("SELECT COUNT(1) FROM subtitle"_sql), 2);
        // Cue 4 runs from 5000 to 4000, so its end is raised to its start, 5000.
        QCOMPARE(count("SELECT end_millisecond FROM subtitle WHERE english = 'Backwards'"_sql), 5000);
        QCOMPARE(StoreFixture::scalar("SELECT subtitle_status FROM resource_file"_sql).toInt(), 1);
        QVERIFY(h.overlayWithText(
            QStringLiteral("1. Times.srt: 3 条字幕的时间无效（超出范围、为负或无法识别），已跳过")));
        // One file can give several problems, and each takes its own number, so this second one is
        // "2." for the same Times.srt.
        QVERIFY(h.overlayWithText(
            QStringLiteral("2. Times.srt: 1 条字幕的结束时间早于开始时间，已改为开始时间")));
    }

    void replacingSubtitlesNeverLosesTheOldLines() {
        LibraryHarness h;
        addFolder(QStringLiteral("f"), QStringLiteral("u"), QStringLiteral("F"), RDH::kLearned, 1);
        const ImportTarget target{QStringLiteral("f"), QStringLiteral("F"), RDH::kLearned, false};
        const QString v = media_.copy(clip_, QStringLiteral("R.mp4"));
        QVERIFY(await(ResourceImportJobs::instance().run(
            QStringLiteral("none"),
            {ResourceFileInfo::fromPath(v),
             ResourceFileInfo::fromPath(media_.srt(QStringLiteral("R.srt"), 3, QStringLiteral("old")))},
            target, {})));
        const QString id = StoreFixture::scalar("SELECT id FROM resource_file"_sql).toString();
        // Counts the lines of this video whose text starts with the given word. The old and new
        // files use different words, which tells their lines apart after a replacement.
        auto lines = [&](const QString& word) {
            return count("SELECT COUNT(1) FROM subtitle WHERE video_file_id = ? AND english LIKE ?"_sql,
                         {id, word + QStringLiteral("%")});
        };
        QCOMPARE(lines(QStringLiteral("old")), 3);

        // Expected state after one attempt to replace the subtitles. With cues at 0 the file holds
        // plain text that has no cue in it.
        struct Step {
            const char* what;
            int cues;
            int failAt; // 0: no failure
            int oldLeft, newLeft;
        };
        // The steps share one video and run in this order. The last one removes the old lines, so
        // a step that expects them to survive must come before it.
        const Step steps[] = {
            {"a file without cues keeps the old lines", 0, 0, 3, 0},
            {"a failed store keeps the old lines", 4, 3, 3, 0},
            {"a good file replaces them", 4, 0, 0, 4},
        };
        for (const Step& step : steps) {
            ResourceImportJobs::Options options;
            const int failAt = step.failAt;
            options.checkpoint = [failAt](const QString& at) {
                // Armed only when the subtitles are reached. The third statement falls inside the
                // store of four cues, so some of the new lines may already be written when it
                // fails.
                if (at == QLatin1String("subtitles") && failAt) SqlConnection::failAfterStatements(failAt);
                if (at == QLatin1String("subtitles_stored")) SqlConnection::failAfterStatements(0);
            };
            // The file is written under the same name each time, since the name R is what links it
            // to the stored video.
            const QString srt = step.cues
                                    ? media_.srt(QStringLiteral("R.srt"), step.cues, QStringLiteral("new"))
                                    : media_.text(QStringLiteral("R.srt"), "not a subtitle");
            // The batch holds only a subtitle, so it is paired with the row in the folder. All
            // three attempts return true, even the one whose store fails.
            QVERIFY2(await(ResourceImportJobs::instance().run(
                         QStringLiteral("none"), {ResourceFileInfo::fromPath(srt)}, target, options)),
                     step.what);
            SqlConnection::failAfterStatements(0);
            QVERIFY2(lines(QStringLiteral("old")) == step.oldLeft, step.what);
            QVERIFY2(lines(QStringLiteral("new")) == step.newLeft, step.what);
            // The full-text rows must match the lines after each step: 3, 3 and then 4.
            QCOMPARE(count("SELECT COUNT(1) FROM subtitle_fts5 WHERE video_file_id = ?"_sql, {id}),
                     step.oldLeft + step.newLeft);
            // No row may stay under an id that begins with "staging_", whether the attempt worked
            // or failed.
            QCOMPARE(count("SELECT COUNT(1) FROM subtitle WHERE video_file_id LIKE 'staging_%'"_sql), 0);
            // The status stays 1 even after the two bad files, because the old lines are still
            // there. A new video with a bad file gets 0 instead.
            QCOMPARE(StoreFixture::scalar("SELECT subtitle_status FROM resource_file"_sql).toInt(), 1);
        }
        QCOMPARE(count("SELECT COUNT(1) FROM resource_file"_sql), 1);
    }

    void jobsRunOneAtATime() {
        LibraryHarness h;
        addFolder(QStringLiteral("f"), QStringLiteral("u"), QStringLiteral("F"), RDH::kLearned, 1);
        const ImportTarget target{QStringLiteral("f"), QStringLiteral("F"), RDH::kLearned, false};
        const QString v = media_.copy(clip_, QStringLiteral("Twice.mp4"));
        // A double "保存": two jobs of the same batch store the video once.
        auto first = ResourceImportJobs::instance().run(QStringLiteral("a"), {ResourceFileInfo::fromPath(v)},
                                                        target, {});
        // Checked before anything is awaited, so the job must count as busy from the moment run()
        // returns.
        QVERIFY(ResourceImportJobs::instance().busy());
        // Started while the first job is unfinished. It must also return true: finding the video
        // already stored is no failure.
        auto second = ResourceImportJobs::instance().run(QStringLiteral("b"), {ResourceFileInfo::fromPath(v)},
                                                         target, {});
        QVERIFY(await(std::move(first)));
        QVERIFY(await(std::move(second)));
        // False only once both jobs have ended, so this check has to follow both awaits.
        QVERIFY(!ResourceImportJobs::instance().busy());
        QCOMPARE(count("SELECT COUNT(1) FROM resource_file"_sql), 1);
    }

    void userChangeEndsTheJob() {
        LibraryHarness h;
        addFolder(QStringLiteral("f"), QStringLiteral("u"), QStringLiteral("F"), RDH::kLearned, 1);
        const QString v = media_.copy(clip_, QStringLiteral("U.mp4"));
        ResourceImportJobs::Options options;
        options.checkpoint = [](const QString& at) {
            // Another user signs in after the job has started but before it stores rows. The job
            // must notice this and stop, or the rows could end up under the wrong user.
            if (at == QLatin1String("before_rows")) StoreFixture::signIn(QStringLiteral("someone-else"));
        };
        QVERIFY(!await(ResourceImportJobs::instance().run(
            QStringLiteral("none"), {ResourceFileInfo::fromPath(v)},
            {QStringLiteral("f"), QStringLiteral("F"), RDH::kLearned, false}, options)));
        // value(0) gives an empty string if no error was sent, so the comparison fails cleanly
        // instead of reading past the list.
        QCOMPARE(h.sink.errors.value(0), QStringLiteral("资源文件添加失败：登录用户已变更，资源导入已停止"));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its generated .moc must be included after
// it; without that the meta-object is missing at link time.
QTEST_MAIN(TestResourceImport)
#include "test_resource_import.moc"
