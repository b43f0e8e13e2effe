/*
 * Imports videos and subtitle files into a library folder as a background job. start() registers
 * the job and spawns run(), which waits on running_ and released() so that imports go one after
 * another. run() settles the target folder, plans the batch against the names already there,
 * stores the video rows in steps, then pairs subtitles by name, first with the new rows and then
 * with older videos. Cues are stored last because they need the ids of stored rows. The signed-in
 * user is compared again between steps, and trouble with single files is collected for a dialog
 * instead of ending the job.
 */
#include "resource_import.h"

#include "core/base/backstage_job.h"
#include "core/base/log.h"
#include "core/base/message_sink.h"
#include "core/base/spawn.h"
#include "core/kit/dialog_helper.h"
#include "core/session/prefs_manager.h"
#include "resource_controller.h"
#include "resource_events.h"
#include "store/video_helper.h"

#include <QFileInfo>
#include <QUuid>
#include <qcoro/qcorosignal.h>

#include <stdexcept>

namespace orvan {

namespace import_rules {
QStringList videoExtensions() {
    return {QStringLiteral("mp4"), QStringLiteral("avi"), QStringLiteral("mov"), QStringLiteral("mkv"),
            QStringLiteral("wmv"), QStringLiteral("flv"), QStringLiteral("webm")};
}
QStringList subtitleExtensions() {
    return {QStringLiteral("srt"), QStringLiteral("ass"), QStringLiteral("sub"), QStringLiteral("vtt")};
}
// Narrower than isSubtitle(): "ass", "sub" and "vtt" are refused here, yet planImport() would
// still take such an entry as a subtitle if a caller passed one in.
QStringList acceptedExtensions() {
    return videoExtensions() << QStringLiteral("srt");
}
QString extensionOf(const QString& name) {
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // A slash after the last dot means the dot belongs to a folder: "set.v2/clip" has no
    // extension, while "Clip.MP4" gives "mp4".
    if (dot < 0 || name.indexOf(QLatin1Char('/'), dot) >= 0) return {};
    return name.mid(dot + 1).toLower();
}
QString baseNameOf(const QString& name) {
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // The test is > 0, not >= 0, so a name that is nothing but an extension keeps its text: ".mp4"
    // stays ".mp4" rather than becoming an empty key. "talk.en.srt" gives "talk.en".
    return dot > 0 ? name.left(dot) : name;
}
bool isAccepted(const QString& name) {
    return acceptedExtensions().contains(extensionOf(name));
}
bool isVideo(const QString& name) {
    return videoExtensions().contains(extensionOf(name));
}
bool isSubtitle(const QString& name) {
    return subtitleExtensions().contains(extensionOf(name));
}
} // namespace import_rules

using namespace import_rules;

QStringList videoBaseNames(const QList<ResourceFileInfo>& entries) {
    QStringList names;
    for (const auto& e : entries)
        if (isVideo(e.name) && !names.contains(baseNameOf(e.name))) names << baseNameOf(e.name);
    return names;
}

ImportPlan planImport(const QList<ResourceFileInfo>& entries, const QSet<QString>& existingNames) {
    ImportPlan plan;
    QSet<QString> videoNames;
    QSet<QString> subtitleNames;
    for (const auto& e : entries) {
        const QString base = baseNameOf(e.name);
        if (isVideo(e.name)) {
            // The extension plays no part in the comparison: with "a.mp4" and "a.mkv" the first is
            // kept and the second becomes a problem entry.
            if (videoNames.contains(base)) {
                plan.problems.append({base, QString::fromUtf8("同名视频文件重复，已保留一个")});
                continue;
            }
            // Recorded before the check against existingNames, so a second file of a name the
            // folder already holds is still reported as a duplicate. The first such file is left
            // out without a problem entry; a subtitle of that name stays in the plan and can
            // replace the older video's lines.
            videoNames.insert(base);
            if (!existingNames.contains(base)) plan.videos.append(e);
        } else if (isSubtitle(e.name)) {
            if (subtitleNames.contains(base)) {
                plan.problems.append({base, QString::fromUtf8("同名字幕文件重复，已保留一个")});
                continue;
            }
            subtitleNames.insert(base);
            plan.subtitles.append(e);
        }
    }
    return plan;
}

SubtitlePairing pairWithNewRows(const QList<ResourceFileInfo>& subtitles,
                                const QHash<QString, QString>& newRows) {
    SubtitlePairing out;
    for (const auto& s : subtitles) {
        // The lookup uses the normalized name, whereas planImport() removed duplicates by
        // baseNameOf(). Nothing here stops two files from pairing with one video, and
        // storeSubtitles() copes with a repeated video id.
        const QString name = VideoHelper::normalizeSubtitleFileName(s.name);
        const auto it = newRows.constFind(name);
        if (it != newRows.constEnd())
            out.pairs.append({*it, s.path});
        else
            out.waiting.append({name, s.path});
    }
    return out;
}

void pairWithExisting(const QList<SubtitleDto1>& waiting, const QList<ResourceFileDto1>& existing,
                      QList<SubtitleDto>* pairs, QList<ImportProblem>* problems) {
    for (const auto& w : waiting) {
        const ResourceFileDto1* match = nullptr;
        // The first row with an equal name and an id wins; a row lacking either is passed over.
        for (const auto& v : existing)
            if (v.name && *v.name == w.name && v.id) {
                match = &v;
                break;
            }
        if (match)
            pairs->append({*match->id, w.srtFilePath});
        else
            problems->append({w.name, QString::fromUtf8("未找到匹配视频，已跳过字幕解析")});
    }
}

ResourceImportJobs& ResourceImportJobs::instance() {
    static ResourceImportJobs jobs;
    return jobs;
}

namespace {
QCoro::Task<void> runDetached(QCoro::Task<bool> task);
}

QString ResourceImportJobs::start(QList<ResourceFileInfo> entries, ImportTarget target, Options options) {
    auto job = std::make_shared<BackstageJob>(QString::fromUtf8("资源文件添加中，请稍等..."));
    job->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString id = job->id;
    // The job has to be in the collection before run() is called: a QCoro task starts at once, and
    // jobChange() finds its job by searching this collection for the id.
    backstageJobs().addJob(job);
    spawn(runDetached(run(id, std::move(entries), std::move(target), std::move(options))),
          QStringLiteral("资源导入"));
    return id;
}

namespace {

// Drops the bool result, which run() has already reported through messages and the job's status,
// to give spawn() a task without a value.
QCoro::Task<void> runDetached(QCoro::Task<bool> task) {
    co_await std::move(task);
}

// A job step found that the signed-in user changed: the rest would write into another library.
struct UserChanged : std::runtime_error {
    UserChanged() : std::runtime_error("user changed") {}
};

QCoro::Task<void> checkUser(const QString& user) {
    const QString current = co_await PrefsManager::getUserId(); // never inside the condition
    if (current != user) throw UserChanged();
}

void jobChange(const QString& id, BackstageJobStatus status, const QString& message) {
    // The job is looked up by id at each change instead of being held by run(); if it is no longer
    // in the collection the change is dropped and the import goes on.
    for (const auto& job : backstageJobs().jobs())
        if (job->id == id) {
            job->emitJobChange(status, message);
            return;
        }
}

// Stores the paired subtitles. Lines of a video stored in this batch go in directly; lines that
// replace those of an earlier video are stored under a staging id and swapped in afterwards, one
// transaction per video, so a failure keeps the old lines. The store answers per file: a video
// keeps the files that were imported whole even when a later file of the batch failed; a video
// none of whose files got in shows "异常" (new) or keeps its old lines (replaced), and a file
// without any cue never replaces.
QCoro::Task<void> storeSubtitles(QList<SubtitleDto> pairs, QList<QString> newIds,
                                 QList<ImportProblem>* problems, const ResourceImportJobs::Options& options) {
    if (pairs.isEmpty()) co_return;
    QList<SubtitleDto> batch;
    QHash<QString, QString> staging; // video id -> staging id
    for (const auto& p : pairs) {
        // A video from this batch has no earlier lines to protect, so its file is stored under the
        // real id.
        if (newIds.contains(p.videoFileId)) {
            batch.append(p);
            continue;
        }
        // One staging id serves all files of an older video. With pairs for new N, old V and old
        // V, the batch ids become N, S and S, and S is later swapped in for V once.
        if (!staging.contains(p.videoFileId))
            staging.insert(p.videoFileId, ResourceDatabaseHelper::newStagingId());
        // Every pair adds exactly one batch entry, in order. The loops below rely on this when
        // they read result.files[i] as the answer for pairs[i].
        batch.append({staging.value(p.videoFileId), p.srtFilePath});
    }
    if (options.checkpoint) options.checkpoint(QStringLiteral("subtitles"));
    const SubtitleImportResult result = co_await SubtitleApi::batchInsertSubtitleBySrtFilePath(batch);
    if (options.checkpoint) options.checkpoint(QStringLiteral("subtitles_stored"));

    // Cues whose times cannot be right were skipped or mended by the parser's rule; the user is
    // told per file.
    for (qsizetype i = 0; i < pairs.size() && i < result.files.size(); ++i) {
        const SubtitleFileResult& r = result.files[i];
        const QString name = QFileInfo(pairs[i].srtFilePath).fileName();
        if (r.skippedCues > 0)
            problems->append(
                {name, QString::fromUtf8("%1 条字幕的时间无效（超出范围、为负或无法识别），已跳过")
                           .arg(r.skippedCues)});
        if (r.mendedCues > 0)
            problems->append(
                {name,
                 QString::fromUtf8("%1 条字幕的结束时间早于开始时间，已改为开始时间").arg(r.mendedCues)});
    }
    QSet<QString> imported; // videos with at least one file in whole
    // Filled completely before failures are judged: a video whose first file failed may still have
    // a good second one, and the next loop must know that already.
    for (qsizetype i = 0; i < pairs.size(); ++i)
        if (i < result.files.size() && result.files[i].imported) imported.insert(pairs[i].videoFileId);
    QStringList failedNew, droppedStaging;
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        const SubtitleDto& p = pairs[i];
        const bool fresh = newIds.contains(p.videoFileId);
        // A pair beyond the end of result.files does not pass this test, so a file without an
        // answer counts as failed and gets the general text, without a log line.
        if (i < result.files.size() && result.files[i].imported) continue;
        const bool noCues = i < result.files.size() && result.files[i].error == SubtitleApi::kNoCues;
        if (!noCues && i < result.files.size())
            Log::warn(QStringLiteral("字幕导入失败: ") + QFileInfo(p.srtFilePath).fileName() +
                      QStringLiteral(": ") + result.files[i].error);
        QString text = noCues ? SubtitleApi::kNoCues : QString::fromUtf8("字幕导入失败");
        if (!fresh) text += QString::fromUtf8("，已保留原字幕");
        problems->append({QFileInfo(p.srtFilePath).fileName(), text});
        // The file is reported above, but its video got lines from another file, so it is neither
        // marked as failed nor has its staged lines dropped.
        if (imported.contains(p.videoFileId)) continue;
        if (fresh) {
            if (!failedNew.contains(p.videoFileId)) failedNew << p.videoFileId;
        } else if (!droppedStaging.contains(staging.value(p.videoFileId))) {
            droppedStaging << staging.value(p.videoFileId);
        }
    }
    // Swaps in the staged lines of older videos that got at least one whole file. The remaining
    // staging ids are in droppedStaging and are deleted below.
    for (auto it = staging.constBegin(); it != staging.constEnd(); ++it)
        if (imported.contains(it.key()))
            co_await ResourceDatabaseHelper::adoptStagedSubtitles(it.value(), it.key());
    // The store already removed the lines of files it did not finish; this also clears what a
    // failed clean-up left, before the videos are marked.
    QStringList drop = failedNew + droppedStaging;
    // For an older video the list holds its staging id, not its own id, so this delete leaves the
    // lines the user had before.
    if (!drop.isEmpty()) co_await SubtitleApi::deleteSubtitleByVideoFileIds(drop);
    co_await ResourceDatabaseHelper::markSubtitleFailed(failedNew);
}

} // namespace

QCoro::Task<bool> ResourceImportJobs::run(QString jobId, QList<ResourceFileInfo> entries, ImportTarget target,
                                          Options options) {
    // pending_ counts the running job and those waiting, so busyChanged(true) is sent on the step
    // from 0 to 1 and not for jobs that queue up behind.
    if (++pending_ == 1) Q_EMIT busyChanged(true);
    // A loop rather than a single wait: released() reaches every waiting job, the first to resume
    // sets running_, and the others must see that and wait again. No suspension may come between
    // this test and the assignment.
    while (running_)
        co_await qCoro(this, &ResourceImportJobs::released);
    running_ = true;
    const QString title = QString::fromUtf8("资源文件添加中，请稍等...");
    ResourceController* controller = ResourceController::find();
    bool ok = false;
    QString failure;
    // Read after the wait, so the job belongs to whoever is signed in when its turn comes. Each
    // later checkUser() compares with this value.
    const QString user = co_await PrefsManager::getUserId();
    try {
        if (controller) controller->setCurrentImportFolder(target.item());
        if (target.mayCreate) {
            const auto created = co_await ResourceDatabaseHelper::createFolder(
                target.folderName, target.status, false, target.folderId);
            // A false first with an id means the import goes into the folder of that id. Without
            // an id there is no target and the job fails. When first is true, the id passed in
            // stays the target.
            if (!created.first) {
                if (!created.second || created.second->isEmpty())
                    throw std::runtime_error(QString::fromUtf8("创建文件夹失败").toStdString());
                target.folderId = *created.second;
            }
            co_await checkUser(user);
        }
        // The present names are read again here, right before the insert: a merge into an existing
        // folder or a second "保存" must not store the same video twice.
        QSet<QString> existing;
        const QStringList names = videoBaseNames(entries);
        // A batch of subtitles alone has no names to ask for, and existing stays empty.
        if (!names.isEmpty()) {
            const auto found =
                co_await ResourceDatabaseHelper::queryFileNamesByNames(target.folderId, names, target.status);
            if (found) existing = *found;
            co_await checkUser(user);
        }
        ImportPlan plan = planImport(entries, existing);
        if (options.checkpoint) options.checkpoint(QStringLiteral("before_rows"));
        QHash<QString, QString> newRows;
        const int total = int(plan.videos.size());
        // At least 1, since a step of 0 would keep the loop below from advancing. With 23 videos
        // and a step of 10 the chunks are 10, 10 and 3, and the ticker shows 10/23, 20/23 and
        // 23/23.
        const int step = std::max(1, options.filesPerStep);
        for (int first = 0; first < total; first += step) {
            const QList<ResourceFileInfo> chunk = plan.videos.mid(first, step);
            // Checked before and after each insert. If the user changed, the import stops here;
            // chunks stored earlier are not taken back.
            co_await checkUser(user);
            const QList<ResourceBatchInsertInfo> rows =
                co_await ResourceDatabaseHelper::insertFilesBatch(target.folderId, chunk, target.status);
            // The chunk holds at least one video, so an empty answer is taken to mean that the
            // folder is gone.
            if (rows.isEmpty()) throw std::runtime_error(QString::fromUtf8("目标文件夹不存在").toStdString());
            for (const auto& r : rows)
                newRows.insert(baseNameOf(r.fileInfo.name), r.id);
            jobChange(jobId, BackstageJobStatus::pending,
                      title + QStringLiteral("(%1/%2)").arg(std::min(total, first + step)).arg(total));
            co_await checkUser(user);
        }

        if (options.checkpoint) options.checkpoint(QStringLiteral("rows_stored"));
        SubtitlePairing pairing = pairWithNewRows(plan.subtitles, newRows);
        if (!pairing.waiting.isEmpty()) {
            QStringList waitingNames;
            for (const auto& w : pairing.waiting)
                waitingNames << w.name;
            const auto videos = co_await ResourceDatabaseHelper::queryVideoFilesBySrtNames(
                target.folderId, waitingNames, target.status);
            // A lookup without a result counts as an empty list, which turns each waiting subtitle
            // into a problem entry instead of failing the import.
            pairWithExisting(pairing.waiting, videos.value_or(QList<ResourceFileDto1>()), &pairing.pairs,
                             &plan.problems);
            co_await checkUser(user);
        }
        // The ids of the new rows tell storeSubtitles() which videos take their lines directly and
        // which go through staging.
        co_await storeSubtitles(pairing.pairs, newRows.values(), &plan.problems, options);
        co_await checkUser(user);
        if (controller) controller->clearCurrentImportFolder();
        // Problems with single files do not fail the job: the dialog replaces the success message,
        // while the events and the success status below still follow.
        if (!plan.problems.isEmpty()) {
            QList<QVariantMap> items;
            for (const auto& p : plan.problems)
                items << p.toMap();
            DialogHelper::errorDetail(items);
        } else {
            MessageSink::instance().success(QString::fromUtf8("添加资源成功"));
        }
        // Built only now because target.folderId may have been replaced when the folder was
        // created.
        const ResourceBaseOptionItem item = target.item();
        if (options.onTarget) options.onTarget(item);
        if (controller) controller->setCurrentFolder(item);
        ResourceEventBus::emitFolderRefreshed();
        ResourceEventBus::emitFileStatisticsWordRefreshed();
        ResourceEventBus::emitFileStatisticsVideoDurationRefreshed();
        ResourceEventBus::emitFolderLocation(item);
        ResourceEventBus::emitFileListRefreshed(item.id, item.status);
        jobChange(jobId, BackstageJobStatus::success, QString::fromUtf8("资源文件添加完成"));
        Log::info(QStringLiteral("资源文件添加完成: %1 个视频, %2 个字幕文件, %3 条提示")
                      .arg(newRows.size())
                      .arg(plan.subtitles.size())
                      .arg(plan.problems.size()));
        // Set as the very last step, so an exception from a callback or event above also leads to
        // the failure branch.
        ok = true;
    } catch (const UserChanged&) {
        // UserChanged derives from std::runtime_error, so this handler must stay ahead of the one
        // for std::exception, which would otherwise report the plain "user changed".
        failure = QString::fromUtf8("登录用户已变更，资源导入已停止");
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QString::fromUtf8("未知错误");
    }
    if (!ok) {
        Log::error(QStringLiteral("资源导入失败: ") + failure);
        if (controller) controller->clearCurrentImportFolder();
        MessageSink::instance().error(QString::fromUtf8("资源文件添加失败：") + failure);
        jobChange(jobId, BackstageJobStatus::failed, QString::fromUtf8("资源文件添加失败"));
    }
    // Both members are updated before released() is emitted, so that a job resuming on it finds
    // the turn free.
    running_ = false;
    --pending_;
    Q_EMIT released();
    // Jobs still waiting keep pending_ above 0, so listeners see no idle gap between two queued
    // imports.
    if (pending_ == 0) Q_EMIT busyChanged(false);
    co_return ok;
}

} // namespace orvan
