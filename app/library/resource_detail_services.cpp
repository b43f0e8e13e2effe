/*
 * Connects the player page's replaceable function fields to the real player, the resource database
 * and the learning records. defaults() fills a fresh bundle with closures, and installed() keeps
 * one shared bundle that can be changed in place. Reads and time saves hand their result back to
 * the caller, while the two word-record calls pass their work to spawnWrite and return at once.
 */
#include "resource_detail_services.h"

#include "core/base/app_shutdown.h"
#include "core/base/spawn.h"
#include "language/learn_helper.h"
#include "player/mpv_player.h"
#include "player/video_view.h"
#include "store/resource_database_helper.h"

namespace orvan {

ResourceDetailServices ResourceDetailServices::defaults() {
    ResourceDetailServices s;
    s.makePlayer = [](QObject* parent) -> Player* {
        PlayerOptions options;
        options.video = true;
        options.embeddedSubtitles = false;
        return new MpvPlayer(options, parent);
    };
    s.makeVideoView = [](Player* player, QWidget* parent) -> QWidget* {
        return new VideoView(player, VideoView::Fit::Contain, parent);
    };
    s.filesOfFolder = [](QString folderId, int status) {
        return ResourceDatabaseHelper::getFilesByDirectoryId(std::move(folderId), status);
    };
    s.barSettings = [] { return VideoControlBarSettings::store(); };
    // Saves and word records must not be lost when the window closes: shut-down waits for them.
    s.saveLearnTime = [](qint64 seconds, QString fileId, qint64 position) {
        return LearnHelper::saveLocalLearnRecord(seconds, std::move(fileId), position);
    };
    // Captures nothing and takes the ids by value, so the list lives in the coroutine frame while
    // the read is suspended.
    s.learnTimes = [](QStringList fileIds) -> QCoro::Task<QHash<QString, qint64>> {
        const QList<ResourceLearnRecordDto> records = co_await LearnHelper::getLocalLearnRecords(fileIds);
        QHash<QString, qint64> seconds;
        // insert() replaces, so if two records carry the same fileId, the later one wins.
        for (const ResourceLearnRecordDto& record : records)
            seconds.insert(record.fileId, record.learnTime);
        co_return seconds;
    };
    s.latestRecord = []() -> QCoro::Task<std::optional<LastLearnRecord>> {
        const std::optional<LastLearnResourceDto> latest = co_await LearnHelper::getLatestLearnFileResource();
        // This test must precede the dereference below; a record without a file id counts as no
        // record.
        if (!latest || !latest->fileId) co_return std::nullopt;
        co_return LastLearnRecord{*latest->fileId, latest->lastLearnTime};
    };
    s.recordWords = [](QStringList words, QString fileId) {
        spawnWrite(LearnHelper::recordStudyPlayLogToDB(std::move(words), std::move(fileId)),
                   QStringLiteral("记录句子单词"));
    };
    s.submitWordPlay = [] {
        spawnWrite(LearnHelper::submitRecordStudyPlayLog(), QStringLiteral("提交单词播放记录"));
    };
    return s;
}

ResourceDetailServices& ResourceDetailServices::installed() {
    // Built on the first call and then shared, so a replaced field stays replaced until it is put
    // back.
    static ResourceDetailServices s = defaults();
    return s;
}

} // namespace orvan
