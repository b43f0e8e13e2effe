// The player page's files: loading the opened file and its folder, and switching to the next,
// previous or chosen one.
#include "resource_detail.h"

#include "core/base/app_exception.h"
#include "core/base/app_shutdown.h"
#include "core/base/log.h"
#include "core/base/message_sink.h"
#include "core/base/spawn.h"
#include "core/base/window_manager.h"
#include "core/kit/elided_label.h"
#include "core/kit/font_size_adjustment.h"
#include "core/kit/kit_icons.h"
#include "core/kit/modal_overlay.h"
#include "core/kit/ov_input_field.h"
#include "core/kit/page_keys.h"
#include "language/learn_helper.h"
#include "learn_status_switch.h"
#include "library_paint.h"
#include "library_router.h"
#include "player/key_help_picture.h"
#include "player/player_page_keys.h"
#include "player/player_picture.h"
#include "player/player_text.h"
#include "player/sentence_wheel_stepper.h"
#include "player/subtitle_widget.h"
#include "player/translation_overlay_hook.h"
#include "player/video_control_bar_controller.h"
#include "player/video_control_bar_keymap.h"
#include "player/video_control_bar_widget.h"
#include "player/video_tap_layer.h"
#include "resource_controller.h"
#include "resource_detail_panel.h"
#include "resource_detail_settings.h"
#include "store/resource_database_helper.h"
#include "store/subtitle_api.h"
#include "store/sys_setting_api.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <utility>

namespace orvan {

using RDH = ResourceDatabaseHelper;

// ---- Loading -------------------------------------------------------------------------------

QCoro::Task<void> ResourceDetail::open() {
    // The page can be destroyed while a coroutine waits. The QPointer turns null then, so it is
    // tested after the waits before a member is touched again.
    QPointer<ResourceDetail> self(this);
    co_await initializeFirst(fileId_);
    if (!self) co_return;
    // Continued where the learner asked: there is nothing more to offer.
    if (!continuing_) co_await showLastPlayDialog();
    if (!self) co_return;
    // Set before opened() is emitted, so a slot that runs on the signal already finds the first
    // load marked as done.
    firstLoadDone_ = true;
    Q_EMIT opened();
}

// Loads the row, then the folder around it, then hands over to changeResourceFile to start
// playback. A failure on the way lands in the catch, and the lines after it still take the page
// out of its loading state.
QCoro::Task<void> ResourceDetail::initializeFirst(QString fileId) {
    QPointer<ResourceDetail> self(this);
    loading_ = true;
    refresh();
    try {
        LoadResult loaded = co_await loadFile(fileId);
        if (!self) co_return;
        if (!loaded.exists) {
            // The page stays empty: no title, no list, nothing plays.
            setMessage(QString::fromUtf8("找不到这个视频文件，它可能已被移动或删除。"));
        } else {
            // Spawned, not awaited: reading the settings must not delay the video.
            // initializeParams calls refresh() itself when its values arrive, which may be before
            // or after the file list is there.
            spawn(initializeParams(), QStringLiteral("读取播放设置"));
            learnedFolders_ = co_await RDH::getLearnedFolders();
            if (!self) co_return;
            unlearnedFolders_ = co_await RDH::getUnlearnedFolders();
            if (!self) co_return;
            // Emptied before folderFiles is first called, so this opening reads its folder from
            // the source and not from an earlier list.
            folderCache_.clear();
            study_.counter().restart();
            counterStarted_ = true;
            const ResourceFile row = *loaded.row;
            openingName_ = row.name.value_or(QString());
            folderStatus_ = int(row.status.value_or(0));
            // Both values are needed below: the directory id finds the folder, and the status is
            // passed along when its files are read. Without either there is no list to build and
            // nothing is opened.
            if (!row.directoryId || row.directoryId->isEmpty() || !row.status) {
                MessageSink::instance().error(QString::fromUtf8("数据加载失败：文件所属文件夹或状态为空"));
            } else {
                const ResourceDirectory folder = co_await RDH::getFolderById(*row.directoryId);
                if (!self) co_return;
                folderName_ = folder.name.value_or(QString());
                folderId_ = *row.directoryId;
                fileList_ = co_await folderFiles(folderId_, int(*row.status));
                if (!self) co_return;
                // Passing the loaded result on spares a second read of the row and its subtitles.
                const Outcome outcome = co_await changeResourceFile(fileId, chosen, false, loaded);
                if (!self) co_return;
                // changeResourceFile has put back the previous id, which is empty when nothing was
                // open before. It reports a chosen file's failure itself only if there was a
                // previous file, so the two conditions do not overlap and the reason is shown
                // once.
                if (outcome == Outcome::unplayable && currentFileId_.isEmpty() && lastOpenFailure_)
                    setMessage(QString::fromUtf8("无法播放这个视频文件：") + *lastOpenFailure_);
            }
        }
    } catch (...) {
        AppException::handle(std::current_exception());
    }
    if (!self) co_return;
    loading_ = false;
    refresh();
}

QCoro::Task<void> ResourceDetail::initializeParams() {
    QPointer<ResourceDetail> self(this);
    const QMap<QString, QString> settings = co_await SysSettingApi::getSysSettingsByModule(Module::resource);
    if (!self) co_return;
    std::optional<QString> font;
    if (settings.contains(kDetailFontSizeSetting)) font = settings.value(kDetailFontSizeSetting);
    fontSize_ = DetailOptions::parseFontSize(font);
    // A stored mode wins. Without one, the mode is derived from the English and Chinese text
    // current at this moment.
    const QString mode = settings.contains(kDetailSubtitleModeSetting)
                             ? settings.value(kDetailSubtitleModeSetting)
                             : DetailOptions::derivedSubtitleMode(currentEnglish_, currentChinese_);
    subtitleMode_ = DialogItem::fromValue(DetailOptions::subtitleModes(), mode);
    // The loop mode is not read from the settings: it starts at "2", which replays the same file
    // in onCompleted.
    loopMode_ = DialogItem::fromValue(DetailOptions::loopModes(), QStringLiteral("2"));
    refresh();
}

// Distinguishes two kinds of failure. An empty id, a missing row or an empty path throws, while a
// row whose file is not on disk returns normally with exists false and lines unset.
// changeResourceFile relies on the unset lines to tell that a result cannot be reused.
QCoro::Task<ResourceDetail::LoadResult> ResourceDetail::loadFile(QString fileId) {
    Log::debug(QStringLiteral("获取到资源id: ") + fileId);
    if (fileId.isEmpty()) throw AppException(QString::fromUtf8("资源文件不存在"), QStringLiteral("30001"));
    const std::optional<ResourceFile> row = co_await RDH::getFile(fileId);
    if (!row || !row->filePath || row->filePath->isEmpty())
        throw AppException(QString::fromUtf8("资源文件数据不存在"), QStringLiteral("30014"));
    LoadResult result;
    result.row = row;
    result.exists = checkFileExists(*row);
    if (result.exists) result.lines = co_await SubtitleApi::getSubtitlesByVideoFileId(fileId);
    co_return result;
}

// Besides answering, it writes the result into the matching entries of fileList_, from which the
// cards take their name colour. A row that is not in the current list changes nothing there.
bool ResourceDetail::checkFileExists(const ResourceFile& row) {
    const bool exists = row.filePath && !row.filePath->isEmpty() && QFileInfo::exists(*row.filePath);
    for (ResourceFile& f : fileList_)
        if (f.id == row.id) f.fileExists = exists;
    return exists;
}

QCoro::Task<QList<ResourceFile>> ResourceDetail::folderFiles(QString folderId, int status) {
    // The key is the folder id alone, so the status has an effect only when the folder is really
    // read. An empty list is cached too.
    if (folderCache_.contains(folderId)) co_return folderCache_.value(folderId);
    // Counts reads that miss the cache; a cached answer returns before this line.
    ++folderReads_;
    QPointer<ResourceDetail> self(this);
    QList<ResourceFile> files;
    if (services_.filesOfFolder)
        files = co_await services_.filesOfFolder(folderId, status);
    else
        files = co_await RDH::getFilesByDirectoryId(folderId, status);
    // The list lives in the coroutine's frame, so it can still be returned when the page is gone;
    // just the cache insert needs the page.
    if (self) folderCache_.insert(folderId, files);
    co_return files;
}

// Moves to another folder by way of one of its files. The file is loaded before the old list is
// cleared, so a load that throws leaves the old list and folder name in place.
QCoro::Task<ResourceDetail::Outcome> ResourceDetail::enterFolder(QString fileId, QString folderId,
                                                                 QString folderName, ChangeAction action) {
    QPointer<ResourceDetail> self(this);
    loading_ = true;
    refresh();
    // The value returned when something throws or the row is incomplete, which makes step() go on
    // as it does for a file that is not there.
    Outcome outcome = Outcome::missing;
    try {
        LoadResult loaded = co_await loadFile(fileId);
        if (!self) co_return Outcome::stale;
        fileList_.clear();
        refresh();
        const ResourceFile row = *loaded.row;
        if (!row.directoryId || row.directoryId->isEmpty() || !row.status) {
            MessageSink::instance().error(QString::fromUtf8("数据加载失败：文件所属文件夹或状态为空"));
        } else {
            // step() passes the name it already knows; an empty name costs a database read.
            if (folderName.isEmpty()) {
                const ResourceDirectory folder = co_await RDH::getFolderById(*row.directoryId);
                if (!self) co_return Outcome::stale;
                folderName = folder.name.value_or(QString());
            }
            folderName_ = folderName;
            folderId_ = folderId;
            fileList_ = co_await folderFiles(folderId, int(*row.status));
            if (!self) co_return Outcome::stale;
            // If the file was not on disk, loaded has no lines and changeResourceFile loads it
            // again. By then fileList_ holds the new folder, so its entry gets marked as missing.
            outcome = co_await changeResourceFile(fileId, action, true, loaded);
        }
    } catch (...) {
        AppException::handle(std::current_exception());
    }
    if (!self) co_return Outcome::stale;
    loading_ = false;
    refresh();
    co_return outcome;
}

// ---- Switching -----------------------------------------------------------------------------

QCoro::Task<ResourceDetail::Outcome> ResourceDetail::changeResourceFile(QString fileId, ChangeAction action,
                                                                        bool isSkipNotFound,
                                                                        std::optional<LoadResult> loaded) {
    QPointer<ResourceDetail> self(this);
    // Each call takes a new number and compares it after waiting. If one call holds 5 and a second
    // takes 6 meanwhile, the first finds 5 != 6 and returns stale without writing over the newer
    // file's state.
    const quint64 generation = ++switchGeneration_;
    // An id that is not in the list leaves the position at 0; with duplicates the last match
    // counts.
    int position = 0;
    for (int i = 0; i < fileList_.size(); ++i)
        if (fileList_[i].id == fileId) position = i;
    // The outgoing file's seconds, with the position it stood at (a file stepped over adds no
    // empty save of the file that stays).
    saveLearningSeconds(false);
    // Moved before the file is known to be playable and not moved back here on failure. step()
    // needs that to continue from the file it just tried, and callers that give up put the old
    // index back with restore().
    currentIndex_ = position;
    LoadResult result;
    // Lines are set only for a file found on disk, so this also sends a missing file through the
    // load below.
    if (loaded && loaded->lines) {
        result = *loaded;
    } else {
        try {
            result = co_await loadFile(fileId);
        } catch (...) {
            if (!self) co_return Outcome::stale;
            AppException::handle(std::current_exception());
            // A row that cannot be loaded counts as missing, so a step in progress passes over it
            // instead of ending.
            co_return Outcome::missing;
        }
        if (!self) co_return Outcome::stale;
    }
    if (generation != switchGeneration_) co_return Outcome::stale;
    if (!result.exists) {
        // Files tried while stepping are passed over silently. A file the learner chose is always
        // reported.
        if (!isSkipNotFound || action == chosen)
            MessageSink::instance().error(QString::fromUtf8("资源文件不存在"));
        refresh();
        co_return Outcome::missing;
    }
    // The new file's lines and state before the media opens, so no sentence of the old file is
    // reported for it.
    const QString previousId = currentFileId_;
    // Kept for the way back if the media does not open. When step() or playAppointVideo() called,
    // resetSubtitleList() has already emptied segments_, and the sentences come back through their
    // own snapshot instead.
    const std::optional<ResourceFile> previousFile = currentFile_;
    const QList<ParsedSubtitleSegment> previousSegments = segments_;
    QList<ParsedSubtitleSegment> segments;
    const QList<Subtitle> lines = result.lines.value_or(QList<Subtitle>());
    for (int i = 0; i < lines.size(); ++i) {
        const Subtitle& s = lines[i];
        // Missing times become 0 and missing texts become empty, so no line is dropped and the
        // index i stays equal to the position in the list.
        segments << ParsedSubtitleSegment(std::chrono::milliseconds(s.startMillisecond.value_or(0)),
                                          std::chrono::milliseconds(s.endMillisecond.value_or(0)),
                                          s.english.value_or(QString()), s.chinese.value_or(QString()), i,
                                          s.id);
    }
    segments_ = segments;
    bar_->setSegments(segments_);
    currentFileId_ = fileId;
    currentFile_ = result.row;
    currentEnglish_.clear();
    currentChinese_.clear();
    currentSubtitleId_.clear();
    message_.clear();
    // Follows saveLearningSeconds() above, so the outgoing file's seconds are saved before
    // counting begins for the new one.
    study_.counter().restart();
    counterStarted_ = true;
    // A file that was playing changes: its resume prompt has nothing more to offer.
    study_.closeResumePrompt();
    refresh();
    // Where the outgoing file stood: an unplayable new file brings it back there.
    const qint64 previousPositionMs = player_->positionMs();
    // currentFile_ must already be the new row here, because initializeVideo checks the start
    // position against its duration.
    const bool opened =
        co_await initializeVideo(result.row->filePath.value_or(QString()), result.row->macBookmark);
    if (!self) co_return Outcome::stale;
    if (generation != switchGeneration_) co_return Outcome::stale;
    // The new file's id, row and sentences were set before the media opened, so each has to be put
    // back. currentIndex_ stays on the failed file for step() to go on from.
    if (!opened) {
        // Like a missing file: the previous file comes back, paused where it stood.
        currentFileId_ = previousId;
        currentFile_ = previousFile;
        segments_ = previousSegments;
        bar_->setSegments(segments_);
        barController_->clearCurrentSubtitle();
        study_.counter().restart();
        if (previousFile && previousFile->filePath) {
            // The previous file may fail to reopen as well. That error is swallowed, since the
            // outcome is already unplayable, and no play() follows, so the file stays paused.
            try {
                co_await player_->open(*previousFile->filePath, false);
                if (!self) co_return Outcome::stale;
                if (previousPositionMs > 0) co_await player_->seek(previousPositionMs);
            } catch (const PlayerError&) {
            }
            if (!self) co_return Outcome::stale;
        }
        // Limited to a chosen file that had a predecessor: initializeFirst reports a failed first
        // opening, and step() reports once at the end of a pass in which nothing could be played.
        if (action == chosen && !previousId.isEmpty() && lastOpenFailure_)
            MessageSink::instance().error(QString::fromUtf8("无法播放这个视频文件：") + *lastOpenFailure_);
        refresh();
        co_return Outcome::unplayable;
    }
    scrollToCurrentPlayingFile();
    refresh();
    Q_EMIT settled();
    co_return Outcome::played;
}

// Returns true only after opening, seeking and starting have all gone through. On failure it
// returns false and leaves the reason in lastOpenFailure_, which callers show or ignore according
// to how the file was picked.
QCoro::Task<bool> ResourceDetail::initializeVideo(QString filePath, std::optional<QString> bookmark) {
    QPointer<ResourceDetail> self(this);
    // Cleared first, so a reason found afterwards belongs to this attempt and not to an earlier
    // file.
    lastOpenFailure_.reset();
    try {
        QString path = filePath;
        // A bookmark takes precedence over the stored path; if it resolves to nothing, the attempt
        // ends below with its own reason.
        if (bookmark && !bookmark->isEmpty()) path = co_await MacbookHelper::resolveBookmark(*bookmark);
        if (!self) co_return false;
        if (path.isEmpty()) {
            lastOpenFailure_ = QString::fromUtf8("找不到文件位置");
            co_return false;
        }
        // Until the file stands where it continues, its opening position (its start) is no
        // sentence the learner heard: the bar does not record it as the one being played.
        struct OpenHold {
            // The bar may be destroyed during one of the waits, so the destructor must be able to
            // see that it is gone. Releasing in a destructor covers the early returns and
            // exceptions as well as success.
            QPointer<VideoControlBarWidget> bar;
            explicit OpenHold(VideoControlBarWidget* b) : bar(b) {
                if (bar) bar->state()->holdPositionsForOpen(true);
            }
            ~OpenHold() {
                if (bar) bar->state()->holdPositionsForOpen(false);
            }
        } hold(bar_);
        co_await player_->open(path, false);
        if (!self) co_return false;
        // The opening file may continue where it was left; a position at its end starts it again.
        qint64 startMs = std::exchange(startAtMs_, std::nullopt).value_or(0);
        // The exchange above empties startAtMs_, so the resume position serves one opening and
        // later files start at 0. With a duration of 60000 ms, a start of 59000 is kept and 60000
        // becomes 0; an unknown duration skips the test.
        const qint64 durationMs = currentFile_ ? currentFile_->duration.value_or(0) : 0;
        if (durationMs > 0 && startMs >= durationMs) startMs = 0;
        co_await player_->seek(startMs);
        if (!self) co_return false;
        co_await player_->play();
        co_return true;
    } catch (const PlayerError& e) {
        Log::warn(QStringLiteral("播放视频失败: ") + e.text());
        // onOpenFailed may have stored a reason while open() was waiting; that one is kept.
        if (self && !lastOpenFailure_) lastOpenFailure_ = PlayerText::failureReason(e.text());
    } catch (const std::exception& e) {
        // Not the player's own failure: its text is for the console only.
        Log::warn(QStringLiteral("播放视频失败: ") + QString::fromUtf8(e.what()));
        if (self) lastOpenFailure_ = QString::fromUtf8("文件无法打开");
    }
    co_return false;
}

void ResourceDetail::onOpenFailed(const QString& source, const QString& text) {
    Log::warn(QStringLiteral("无法打开媒体 %1: %2").arg(source, text));
    // Stored here and not shown, because only the code that asked for the file knows whether its
    // failure should be reported.
    lastOpenFailure_ = PlayerText::failureReason(text);
}

QCoro::Task<void> ResourceDetail::resetSubtitleList() {
    QPointer<ResourceDetail> self(this);
    try {
        // Paused before the sentences are removed. A player error here is ignored, as the list has
        // to be cleared in any case.
        co_await player_->pause();
    } catch (const PlayerError&) {
    }
    if (!self) co_return;
    segments_.clear();
    bar_->setSegments(segments_);
    currentEnglish_.clear();
    currentChinese_.clear();
    currentSubtitleId_.clear();
    currentSentenceIndex_ = 0;
    barController_->clearCurrentSubtitle();
    refresh();
}

QCoro::Task<void> ResourceDetail::playNextVideo() {
    co_await step(+1);
}

QCoro::Task<void> ResourceDetail::playPreviousVideo() {
    co_await step(-1);
}

// Undoes a switch that came to nothing. The current file id is not part of the snapshot:
// changeResourceFile has already put it back, and the panel uses it to mark the card. Playback is
// not resumed.
void ResourceDetail::restore(const Snapshot& s) {
    fileList_ = s.fileList;
    currentIndex_ = s.currentIndex;
    folderName_ = s.folderName;
    folderId_ = s.folderId;
    segments_ = s.segments;
    bar_->setSegments(segments_);
    barController_->clearCurrentSubtitle();
    panel_->setFiles(fileList_, currentFileId_);
    refresh();
}

// Tries one target after another in one direction until one plays. With three files, index 0 and
// loop mode "1", a next step tries index 1; if that file is missing it tries 2, then wraps to 0.
// The pass ends when a target comes up twice or the mode allows no further one.
QCoro::Task<void> ResourceDetail::step(int direction) {
    QPointer<ResourceDetail> self(this);
    if (folderDeleted_) co_return;
    // A newer step or a chosen file raises this number, and the older pass stops at its next
    // check.
    const quint64 generation = ++stepGeneration_;
    // Taken before resetSubtitleList(), which empties segments_.
    const Snapshot before{fileList_, currentIndex_, folderName_, folderId_, segments_};
    co_await resetSubtitleList();
    if (!self || generation != stepGeneration_) co_return;
    // Read once, so changing the mode during a pass affects the next one.
    const QString loop = loopMode_.valueText();
    const ChangeAction action = direction > 0 ? next : previous;
    // Every target tried in this pass: reaching one again ends the pass.
    QSet<QString> visited;
    steppingOver_ = false;
    auto giveUp = [&](bool nothingPlayable) {
        restore(before);
        if (nothingPlayable) MessageSink::instance().error(QString::fromUtf8("没有可播放的文件"));
        steppingOver_ = false;
        Q_EMIT settled();
    };
    while (true) {
        const int n = int(fileList_.size());
        const int i = currentIndex_;
        Outcome outcome;
        // An empty list counts as an edge in both directions: with n = 0 and i = 0, both 0 >= -1
        // and 0 <= 0 hold. Mode "3" can therefore still leave an empty folder.
        const bool atEdge = direction > 0 ? i >= n - 1 : i <= 0;
        if (loop == QLatin1String("3") && atEdge) {
            const QList<ResourceBaseOptionItem>& all =
                folderStatus_ == RDH::kLearned ? learnedFolders_ : unlearnedFolders_;
            QList<ResourceBaseOptionItem> candidates;
            for (const auto& f : all)
                if (f.count.value_or(0) >= 1) candidates << f;
            if (candidates.isEmpty()) {
                Log::info(QString::fromUtf8("顺序播放：文件夹列表为空"));
                giveUp(false);
                co_return;
            }
            // Stays -1 if the current folder is not among the candidates; next then takes the
            // first and previous the last. With three folders, next from 2 wraps to 0 and previous
            // from 0 wraps to 2. A single candidate leads back to itself.
            int k = -1;
            for (int j = 0; j < candidates.size(); ++j)
                if (candidates[j].id == folderId_) k = j;
            const int count = int(candidates.size());
            const ResourceBaseOptionItem target = direction > 0 ? candidates[k < count - 1 ? k + 1 : 0]
                                                                : candidates[k >= 1 ? k - 1 : count - 1];
            std::optional<QString> targetFile;
            // A folder cached as empty is asked for again in the database. Going forward enters a
            // folder at its first file, going back at its last.
            if (folderCache_.contains(target.id) && !folderCache_.value(target.id).isEmpty()) {
                const auto& cached = folderCache_.value(target.id);
                targetFile = (direction > 0 ? cached.first() : cached.last()).id;
            } else {
                if (direction > 0)
                    targetFile = co_await RDH::getFirstFileInFolder(target.id);
                else
                    targetFile = co_await RDH::getLastFileInFolder(target.id);
                if (!self || generation != stepGeneration_) co_return;
            }
            if (!targetFile) {
                Log::info(direction > 0 ? QString::fromUtf8("顺序下一个播放：视频列表播放完成，无更多资源")
                                        : QString::fromUtf8("顺序上一个播放：视频列表播放完成，无更多资源"));
                giveUp(false);
                co_return;
            }
            // Ends the pass once the targets repeat, which would otherwise go on forever if no
            // file could be played.
            if (visited.contains(*targetFile)) {
                giveUp(true);
                co_return;
            }
            visited.insert(*targetFile);
            Log::info(QString::fromUtf8("顺序播放：切换到文件夹 ") + target.name +
                      QString::fromUtf8(" ==> 文件id:") + *targetFile);
            // The playing file's status stands for the target folder, because the pass stays
            // within the learned or the unlearned folders.
            const int status =
                currentFile_ ? int(currentFile_->status.value_or(RDH::kUnlearned)) : RDH::kUnlearned;
            ResourceEventBus::emitFolderLocation(
                ResourceBaseOptionItem{target.id, target.name, status, {}, {}});
            outcome = co_await enterFolder(*targetFile, target.id, target.name, action);
        } else {
            int nextIndex;
            if (n == 0) {
                giveUp(false);
                co_return;
            }
            if (!atEdge) {
                nextIndex = i + direction;
            } else if (loop == QLatin1String("1")) {
                // In a list of one this is the same file, which is opened again from the start.
                // That works because the starting file is not entered in visited beforehand.
                nextIndex = direction > 0 ? 0 : n - 1;
            } else {
                // The remaining modes stop at the edge. The list and index are put back first,
                // since earlier turns of the loop may have moved them.
                restore(before);
                endOfList();
                steppingOver_ = false;
                Q_EMIT settled();
                co_return;
            }
            currentIndex_ = nextIndex;
            const QString id = fileList_[nextIndex].id.value_or(QString());
            if (visited.contains(id)) {
                giveUp(true);
                co_return;
            }
            visited.insert(id);
            outcome = co_await changeResourceFile(id, action, true);
        }
        // Tested before the outcome is used: after a stale result a newer switch owns the page, so
        // nothing is restored here.
        if (!self || generation != stepGeneration_ || outcome == Outcome::stale) co_return;
        if (outcome == Outcome::played) {
            steppingOver_ = false;
            co_return;
        }
        // A missing or unplayable file is stepped over in the direction of travel.
        steppingOver_ = true;
    }
}

void ResourceDetail::endOfList() {
    const QString text = QString::fromUtf8("视频列表播放完成，无更多资源");
    Log::info(text);
    // Mode "2" also tells the learner and unfolds a collapsed panel; the other modes that end here
    // just log.
    if (loopMode_.valueText() == QLatin1String("2")) {
        MessageSink::instance().error(text);
        if (collapsed_) toggleCollapse();
    }
}

QCoro::Task<void> ResourceDetail::playAppointVideo(QString fileId) {
    QPointer<ResourceDetail> self(this);
    // Choosing the file that is already current is ignored, so it is not interrupted and opened
    // anew.
    if (fileId.isEmpty() || fileId == currentFileId_ || folderDeleted_) co_return;
    // Makes a step still in progress stop at its next check, so it cannot move on to another file
    // after this choice.
    ++stepGeneration_;
    const Snapshot before{fileList_, currentIndex_, folderName_, folderId_, segments_};
    co_await resetSubtitleList();
    if (!self) co_return;
    const Outcome outcome = co_await changeResourceFile(fileId, chosen, true);
    if (!self || outcome == Outcome::stale) co_return;
    // Also takes back the index, which changeResourceFile had moved to the chosen file.
    if (outcome != Outcome::played) restore(before);
    Q_EMIT settled();
}

namespace {
// The player is a parameter, kept in the coroutine's own frame: a lambda's captures would be
// read after the lambda is gone, once the seek has waited for the engine.
QCoro::Task<void> playFromStart(QPointer<Player> player) {
    if (!player) co_return;
    co_await player->seek(0);
    // The player can be destroyed while the seek waits, so it is tested a second time.
    if (player) co_await player->play();
}
} // namespace

// Decides by loop mode what follows the end of a file: "2" replays it, "1" and "3" share
// playNextVideo() and part ways inside step(), and "0" stops and unfolds a collapsed panel.
void ResourceDetail::onCompleted(bool completed) {
    if (!completed || folderDeleted_) return;
    Log::info(QString::fromUtf8("视频播放结束"));
    const QString loop = loopMode_.valueText();
    if (loop == QLatin1String("2")) {
        spawn(playFromStart(QPointer<Player>(player_)), QStringLiteral("单集循环"));
    } else if (loop == QLatin1String("1") || loop == QLatin1String("3")) {
        spawn(playNextVideo(), QStringLiteral("播放下一个视频"));
    } else if (loop == QLatin1String("0")) {
        if (collapsed_) toggleCollapse();
    }
}

} // namespace orvan
