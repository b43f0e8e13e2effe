// The reading page's navigation: the next and previous sentence, picture page and content, the
// user's taps on them, the replay and the completion.
#include "audio_play_page_state.h"

#include "audio_play_page_text.h"

#include "core/base/app_shutdown.h"
#include "core/base/build_settings.h"
#include "core/base/click_utils.h"
#include "core/base/event_bus.h"
#include "core/base/log.h"
#include "core/base/message_sink.h"
#include "core/base/spawn.h"
#include "core/session/prefs_manager.h"
#include "language/learn_helper.h"
#include "player/audio_output.h"
#include "player/mpv_player.h"
#include "player/player_text.h"
#include "player/translation_overlay_hook.h"
#include "server/api_exception.h"
#include "server/big_read_api.h"
#include "server/collect_api.h"
#include "server/learning_list_api.h"
#include "store/sys_setting_api.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvan {

// ---- Navigation ----------------------------------------------------------------------------

QCoro::Task<void> AudioPlayPageState::playNext(std::optional<int> initIndex) {
    QPointer<AudioPlayPageState> self(this);
    if (!live() || segments.empty()) co_return;
    // A given index is taken only when it lies in this list. Without one, the step goes forward by
    // one, and the reading mode decides what happens after the last sentence.
    if (initIndex) {
        // An index from another list is no sentence of this one.
        if (*initIndex < 0 || *initIndex >= int(segments.size())) co_return;
        currentIndex = *initIndex;
    } else if (currentIndex < int(segments.size()) - 1) {
        // max() turns an index below the list into the first sentence: -1 becomes 0, and so does
        // -3.
        currentIndex = std::max(currentIndex + 1, 0);
    } else if (readMode == immersive) {
        co_await playNextContent();
        co_return;
    } else if (readMode == intensive) {
        // The end of an intensive reading saves the learn record and asks for the completion
        // dialog. Nothing is started, so the audio stays as the caller left it.
        requestCompletion(true);
        co_return;
    } else {
        // Outside the immersive and intensive modes the last sentence is played again; an index
        // past the end is pulled back to it first.
        currentIndex = int(segments.size()) - 1;
    }
    co_await startPlay();
}

QCoro::Task<void> AudioPlayPageState::playPrevious() {
    if (!live() || segments.empty()) co_return;
    // At the first sentence, or before it, only the immersive mode goes on to the previous
    // content, and not with loopMode 2. Otherwise sentence 0 starts over.
    if (currentIndex < 1) {
        currentIndex = 0;
        if (readMode == immersive && loopMode != 2) {
            co_await playPreviousContent();
            co_return;
        }
    } else {
        // min() brings an index past the end back into the list: with 5 sentences and index 9,
        // min(8, 4) gives 4.
        currentIndex = std::min(currentIndex - 1, int(segments.size()) - 1);
    }
    co_await startPlay();
}

QCoro::Task<void> AudioPlayPageState::playNextTap() {
    QPointer<AudioPlayPageState> self(this);
    if (guarded()) co_return;
    // The pause must come before the new play. It raises pauseGeneration_, which makes an older
    // startPlay() give up, while the startPlay() that follows records the new value and goes on.
    co_await pausePlayer();
    if (!self) co_return;
    // The repeat count belongs to the sentence being left, so the next one starts again at its
    // first round.
    currentLoop = 1;
    co_await playNext();
}

QCoro::Task<void> AudioPlayPageState::playPreviousTap() {
    QPointer<AudioPlayPageState> self(this);
    if (guarded()) co_return;
    co_await pausePlayer();
    if (!self) co_return;
    currentLoop = 1;
    co_await playPrevious();
}

namespace {
// Gives the segmentIndex stored in the first sentence with this picture, not its place in the
// vector. Callers use it as currentIndex, so the two must agree. -1 means that no sentence has the
// picture.
int firstSentenceOfPicture(const std::vector<SegmentItemDto>& segments, qint64 sort) {
    for (const SegmentItemDto& s : segments)
        if (s.coverImageSort == sort) return s.segmentIndex;
    return -1;
}
} // namespace

QCoro::Task<void> AudioPlayPageState::playNextPage() {
    QPointer<AudioPlayPageState> self(this);
    co_await pausePlayer();
    if (!self || !self->live() || pageIndexes.empty()) co_return;
    // The page index may be outside the list, so it is clamped before use. With 3 pages, index 1
    // moves to 2, while index 2 or more counts as the last page and takes the branch below.
    int a = std::clamp(currentPageIndex, 0, int(pageIndexes.size()) - 1);
    if (a >= int(pageIndexes.size()) - 1) {
        if (readMode == intensive) {
            // Unlike the end reached by playNext(), turning past the last picture opens the dialog
            // without saving a learn record.
            requestCompletion(false);
            co_return;
        }
        if (readMode == immersive && loopMode != 2) {
            co_await playNextContent(true);
            co_return;
        }
        // Only immersive reading with loopMode 2 gets here, and it wraps to the first picture. In
        // the remaining modes a stays at the last page, which starts again from its first
        // sentence.
        if (readMode == immersive) a = 0;
    } else {
        ++a;
    }
    const int index = firstSentenceOfPicture(segments, pageIndexes[size_t(a)].sort);
    // When no sentence has the picture, currentIndex is kept and the current sentence starts over.
    if (index >= 0) currentIndex = index;
    currentLoop = 1;
    co_await startPlay();
}

QCoro::Task<void> AudioPlayPageState::playPreviousPage() {
    QPointer<AudioPlayPageState> self(this);
    if (!live() || pageIndexes.empty()) {
        co_await pausePlayer();
        co_return;
    }
    // On the first page the clamp keeps 0, so its first sentence is replayed; this step does not
    // go to the previous content.
    const int a = std::clamp(currentPageIndex - 1, 0, int(pageIndexes.size()) - 1);
    const int index = firstSentenceOfPicture(segments, pageIndexes[size_t(a)].sort);
    if (index >= 0) currentIndex = index;
    currentLoop = 1;
    co_await pausePlayer();
    if (!self) co_return;
    co_await startPlay();
}

// Finds the id of the content before or after this one. Immersive reading with loopMode 3 asks the
// server, and everything else looks in contentList. A failed request is logged and gives nullopt,
// so callers treat it like having no neighbour.
QCoro::Task<std::optional<QString>> AudioPlayPageState::neighbourId(bool forward) {
    QPointer<AudioPlayPageState> self(this);
    const QString current = contentId;
    if (readMode == immersive && loopMode == 3) {
        try {
            // One wait per statement (GCC 12 miscompiles a ?: between two waits).
            ReadingResourceDto r;
            if (forward)
                r = co_await BigReadApi::getNext(current);
            else
                r = co_await BigReadApi::getLast(current);
            if (r.tid && !r.tid->isEmpty()) co_return r.tid;
        } catch (...) {
            Log::warn(QStringLiteral("获取相邻文章失败: ") + readingErrorText(std::current_exception()));
        }
        co_return std::nullopt;
    }
    QStringList ids;
    for (const ReadingContentListDto& c : contentList)
        ids << c.id;
    co_return forward ? nextInList(current, ids) : previousInList(current, ids);
}

QCoro::Task<void> AudioPlayPageState::playNextContent(bool isForcePlayNext) {
    QPointer<AudioPlayPageState> self(this);
    // Intensive reading does not move to another content by itself; a caller has to force it.
    if (readMode == intensive && !isForcePlayNext) co_return;
    currentLoop = 1;
    co_await pausePlayer();
    if (!self || !self->live()) co_return;
    // The load number is noted before the wait for the neighbour. If it has changed by the time
    // the id arrives, the page has moved on and the answer is dropped.
    const quint64 generation = loadGeneration_;
    const std::optional<QString> id = co_await neighbourId(true);
    if (!self || !self->live() || generation != self->loadGeneration_) co_return;
    if (id && !id->isEmpty()) co_await initReadContent(*id);
}

QCoro::Task<void> AudioPlayPageState::playPreviousContent(bool isForcePlayPrevious) {
    QPointer<AudioPlayPageState> self(this);
    if (readMode == intensive && !isForcePlayPrevious) co_return;
    currentLoop = 1;
    co_await pausePlayer();
    if (!self || !self->live()) co_return;
    const quint64 generation = loadGeneration_;
    const std::optional<QString> id = co_await neighbourId(false);
    if (!self || !self->live() || generation != self->loadGeneration_) co_return;
    if (id && !id->isEmpty()) co_await initReadContent(*id);
}

// The step behind the two resource buttons. It works in every reading mode and, unlike
// playNextContent(), tells the user when there is nowhere to go.
QCoro::Task<void> AudioPlayPageState::openNeighbour(bool forward) {
    QPointer<AudioPlayPageState> self(this);
    currentLoop = 1;
    co_await pausePlayer();
    if (!self || !self->live()) co_return;
    const quint64 generation = loadGeneration_;
    const std::optional<QString> id = co_await neighbourId(forward);
    if (!self || !self->live() || generation != self->loadGeneration_) co_return;
    // A neighbour equal to the current content counts as none, so the same text is not loaded
    // again. The pause made above remains.
    if (!id || id->isEmpty() || *id == contentId) {
        // The text stays; only a message.
        MessageSink::instance().error(forward ? QString::fromUtf8("没有下一篇了")
                                              : QString::fromUtf8("没有上一篇了"));
        co_return;
    }
    co_await initReadContent(*id);
}

QCoro::Task<void> AudioPlayPageState::playNextResourceClick() {
    if (guarded()) {
        MessageSink::instance().warning(QString::fromUtf8("操作太频繁啦～"), 500);
        co_return;
    }
    co_await openNeighbour(true);
}

QCoro::Task<void> AudioPlayPageState::playPreviousResourceClick() {
    if (guarded()) co_return;
    co_await openNeighbour(false);
}

// The user's entries ask the tap guard here and not in the methods they call, because the
// automatic steps use those methods too and must not be dropped as quick repeated taps.
QCoro::Task<void> AudioPlayPageState::userNextContent() {
    if (guarded()) co_return;
    co_await playNextContent();
}

QCoro::Task<void> AudioPlayPageState::userPreviousContent() {
    if (guarded()) co_return;
    co_await playPreviousContent();
}

QCoro::Task<void> AudioPlayPageState::userNextPage() {
    if (guarded()) co_return;
    co_await playNextPage();
}

QCoro::Task<void> AudioPlayPageState::userPreviousPage() {
    if (guarded()) co_return;
    co_await playPreviousPage();
}

QCoro::Task<void> AudioPlayPageState::userTogglePlay() {
    if (guarded()) co_return;
    co_await togglePlay();
}

QCoro::Task<void> AudioPlayPageState::rePlayback() {
    // The record is saved while currentIndex still stands at the sentence reached; the next line
    // resets it.
    saveLearnRecord();
    currentIndex = 0;
    co_await startPlay();
}

QCoro::Task<void> AudioPlayPageState::restartLearn() {
    // The flag has to fall before playback starts, since onPlayerPosition() pauses the player
    // whenever it is set.
    isCompletedShown = false;
    Q_EMIT completionDismissed();
    co_await rePlayback();
}

void AudioPlayPageState::requestCompletion(bool withReport) {
    // The record is saved before the check below, so a repeated request still saves even though no
    // new dialog opens.
    if (withReport) saveLearnRecord();
    // A second dialog never stacks on the first.
    if (isCompletedShown) return;
    isCompletedShown = true;
    Q_EMIT completionRequested();
    Q_EMIT changed();
}

void AudioPlayPageState::completionClosed() {
    isCompletedShown = false;
    Q_EMIT changed();
}

QCoro::Task<void> AudioPlayPageState::playAppointSegment(int index) {
    QPointer<AudioPlayPageState> self(this);
    // These checks come before the tap guard, so a tap on the current sentence or outside the list
    // ends without asking it.
    if (index < 0 || index >= int(segments.size()) || index == currentIndex) co_return;
    if (guarded()) co_return;
    // The index moves before the pause. isProcessing then keeps late positions of the old sentence
    // from being judged against the new one until startPlay() has done its seek.
    currentIndex = index;
    currentLoop = 1;
    co_await pausePlayer();
    if (!self) co_return;
    co_await startPlay();
}

// The id is taken by value because the coroutine still needs it after the pause, when the caller's
// string may be gone.
QCoro::Task<void> AudioPlayPageState::playClickContent(QString id) {
    QPointer<AudioPlayPageState> self(this);
    if (id.isEmpty() || id == contentId || !live()) co_return;
    isShowList = false;
    currentLoop = 1;
    Q_EMIT changed();
    co_await pausePlayer();
    if (!self) co_return;
    co_await initReadContent(id);
}

} // namespace orvan
