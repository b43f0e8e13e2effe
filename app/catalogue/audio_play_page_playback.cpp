// The reading page's playback: opening the audio, play and pause, following the position sentence
// by sentence, and the end of a sentence and of the content.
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

// ---- Playback ------------------------------------------------------------------------------

QCoro::Task<void> AudioPlayPageState::startPlay() {
    // Plays the current sentence in two stages: the loop opens its audio if another address is
    // loaded, then the player seeks to the sentence's start and plays. The page may change during
    // each wait, so the counters are compared again afterwards.
    QPointer<AudioPlayPageState> self(this);
    clearSelectionSync();
    if (!live() || !player_ || isSelecting || segments.empty()) co_return;
    // Each call takes a number and notes the pause count. A higher playRequest_ later means a
    // newer request, and a changed pauseGeneration_ means that somebody paused in the meantime.
    const quint64 request = ++playRequest_;
    pauseAtRequest_ = pauseGeneration_;
    // While an address opens, the running call plays whatever sentence is current when it is
    // ready: a second call only leaves its request.
    if (opening_) co_return;
    for (;;) {
        const SegmentItemDto* s = currentSegment();
        if (!s) co_return;
        const QString src = s->audioSrc;
        // Neighbouring sentences often share one audio address; then nothing is opened and only
        // the seek below is needed.
        isAudioChanged = src != currentAudioSrc;
        currentAudioSrc = src;
        if (src.isEmpty()) {
            // A sentence without audio still becomes the current one on the page. currentAudioSrc
            // is empty now, so togglePlay() comes back to startPlay() and does not resume the
            // audio opened before.
            markCurrent(currentIndex);
            MessageSink::instance().error(QString::fromUtf8("这一段没有音频"));
            co_return;
        }
        selectSegmentId.clear();
        if (!isAudioChanged) break;
        // Numbers this opening, so that results and end signals that belong to an earlier one can
        // be told apart.
        const quint64 open = ++openGeneration_;
        opening_ = true;
        isBuffering = true;
        Q_EMIT changed();
        std::exception_ptr failure;
        try {
            co_await player_->open(src, false);
        } catch (...) {
            // The exception is kept for later, so that the flags below are reset in the same way
            // after success and failure.
            failure = std::current_exception();
        }
        if (!self) co_return;
        // Only a successful opening waits for the player to settle. opening_ is still set
        // meanwhile, so onPlayerPosition() ignores positions and further play calls only leave
        // their request.
        if (!failure && live() && open == openGeneration_)
            co_await QCoro::sleepFor(std::chrono::milliseconds(services_.openSettleMs));
        if (!self) co_return;
        opening_ = false;
        isBuffering = playerBuffering_;
        if (!live() || open != openGeneration_) co_return;
        if (failure) {
            // Forgetting the address makes the next try open it again. The error is shown only if
            // nobody asked again meanwhile; otherwise the newer request is served below.
            currentAudioSrc.clear();
            if (playRequest_ == request) {
                onOpenFailure(readingErrorText(failure));
                co_return;
            }
        }
        Q_EMIT changed();
        // If sentence B is tapped while A opens, B's call raises the number from 1 to 2 and
        // returns. A's call finds 2 here and starts over with B as the current sentence.
        if (playRequest_ != request) {
            // Asked again while opening: serve the newest request (maybe another address).
            co_return co_await startPlay();
        }
    }
    if (pauseAtRequest_ != pauseGeneration_) co_return; // a pause after the request wins
    const SegmentItemDto* s = currentSegment();
    if (!s) co_return;
    const quint64 open = openGeneration_;
    try {
        // Sentence times are in tenths of a millisecond, while the player works in milliseconds: a
        // start of 25000 seeks to 2500.
        co_await player_->seek(s->start / 10);
        // The seek is a wait too: a newer play, a pause or another audio during it must not be
        // overruled by the play below.
        if (!self || !self->live() || open != self->openGeneration_ || request != self->playRequest_ ||
            self->pauseAtRequest_ != self->pauseGeneration_)
            co_return;
        co_await playPlayer();
    } catch (...) {
        if (!self) co_return;
        Log::warn(QStringLiteral("播放音频失败: ") + Log::redact(readingErrorText(std::current_exception())));
    }
}

void AudioPlayPageState::onOpenFailure(const QString& text) {
    Log::warn(QStringLiteral("播放音频失败: ") + Log::redact(text));
    opening_ = false;
    playerBuffering_ = false;
    isBuffering = false;
    isPlaying = false;
    // The next play opens the address again.
    currentAudioSrc.clear();
    MessageSink::instance().error(QString::fromUtf8("音频加载失败，请稍后重试"));
    Q_EMIT changed();
}

QCoro::Task<void> AudioPlayPageState::playPlayer() {
    // Positions count again from here. startPlay() calls this only after its seek, so a position
    // from before the seek cannot end the new sentence.
    isProcessing = false;
    if (player_) co_await player_->play();
}

QCoro::Task<void> AudioPlayPageState::pausePlayer() {
    // The flag, the count and the timer change before the wait, so positions, a running
    // startPlay() and a planned step to the next sentence are held off at once, without waiting
    // for the player.
    isProcessing = true;
    ++pauseGeneration_;
    segmentCompleteTimer_.stop();
    if (player_) co_await player_->pause();
}

QCoro::Task<void> AudioPlayPageState::togglePlay() {
    if (isPlaying) {
        co_await pausePlayer();
        co_return;
    }
    clearSelectionSync();
    // With isSinglePause an intensive sentence stops at its end, so play starts it from the
    // beginning. The same path serves when nothing is loaded; otherwise the audio resumes where it
    // stood.
    if ((readMode == intensive && isSinglePause) || currentAudioSrc.isEmpty() || !player_ ||
        !player_->isLoaded()) {
        co_await pausePlayer();
        co_await startPlay();
        co_return;
    }
    co_await playPlayer();
}

void AudioPlayPageState::toggleSubtitle() {
    if (!live()) return;
    isShowSubtitle = !isShowSubtitle;
    Q_EMIT changed();
}

void AudioPlayPageState::markCurrent(int index) {
    if (index < 0 || index >= int(segments.size())) return;
    SegmentItemDto& c = segments[size_t(index)];
    // This runs on every position, so a sentence that is already marked returns here without
    // signals.
    if (c.isReadCurrentSegment && markedIndex_ == index) return;
    for (SegmentItemDto& s : segments) {
        // The current sentence keeps its word marks; all the others lose theirs.
        if (s.id == c.id) continue;
        s.isReadCurrentSegment = false;
        for (SegmentWordDto& w : s.words)
            w.isSelected = w.isHighlighted = false;
    }
    c.isReadCurrentSegment = true;
    markedIndex_ = index;
    // The page fields follow the sentence and are set before the signals, so listeners already see
    // the new picture.
    currentPageSort = c.coverImageSort;
    currentPageIndex = std::max(c.coverImageIndex, 0);
    Q_EMIT currentSegmentChanged(index);
    Q_EMIT changed();
}

void AudioPlayPageState::onPlayerPosition(qint64 positionMs) {
    if (!live() || !player_) return;
    if (isAudioChanged) {
        isAudioChanged = false;
        spawn(player_->setRate(speed), QStringLiteral("阅读页播放倍速"));
    }
    if (isCompletedShown) {
        // Pauses the player directly: pausePlayer() would raise the pause count and stop the timer
        // on each position that still arrives.
        spawn(player_->pause(), QStringLiteral("阅读页暂停"));
        return;
    }
    if (isProcessing || segments.empty() || opening_) return;
    const qint64 d = player_->durationMs();
    if (positionMs <= 0 || d == 0 || positionMs > d) return;
    const SegmentItemDto* current = currentSegment();
    // A late position of another address belongs to no sentence of this one.
    if (!current || player_->source() != current->audioSrc) return;
    // From milliseconds to the tenths used by words and sentences: 1234 becomes 12340.
    currentReadTime = positionMs * 10;
    markCurrent(currentIndex);
    SegmentItemDto& c = segments[size_t(currentIndex)];
    int spoken = -1;
    for (size_t i = 0; i < c.words.size(); ++i) {
        const SegmentWordDto& w = c.words[i];
        // The start is excluded and the end included. When one word ends at 2000 and the next
        // starts there, 2000 still belongs to the first. Between words, or on punctuation, spoken
        // stays -1 and no word is highlighted.
        if (w.startUnits < currentReadTime && w.endUnits >= currentReadTime &&
            !isPunctuationToken(w.text())) {
            spoken = int(i);
            break;
        }
    }
    QList<int> touched;
    for (size_t i = 0; i < c.words.size(); ++i) {
        SegmentWordDto& w = c.words[i];
        const bool highlighted = int(i) == spoken;
        // Only words whose look changes are reported, so the view need not redraw the sentence on
        // every position.
        if (w.isHighlighted != highlighted || w.isSelected) touched << int(i);
        w.isHighlighted = highlighted;
        w.isSelected = false;
    }
    if (!touched.isEmpty()) Q_EMIT wordsChanged(currentIndex, touched);
    isSegmentCompleted = false;
    // An end beyond the audio could never be passed, so the limit is also kept just below the
    // duration. With 5000 ms and an end of 52000 the limit is 49999, and position 50000 ends the
    // sentence.
    if (currentReadTime > std::min(c.end, d * 10 - 1)) {
        // Tells onCompletedQueued() that this end is already handled, so the same sentence does
        // not finish twice.
        isSegmentCompleted = true;
        spawn(segmentPlayCompletedWrap(currentIndex), QStringLiteral("句子播放结束"));
    }
}

void AudioPlayPageState::onCompleted(bool completed) {
    if (!completed || !live()) return;
    currentReadTime = 0;
    // The opening is noted now, because another audio may be opened before the queued call runs.
    const quint64 open = openGeneration_;
    QPointer<AudioPlayPageState> self(this);
    // An error end is told by errorOccurred right after this signal: decide on the next turn.
    QMetaObject::invokeMethod(
        this,
        [self, open] {
            if (self) self->onCompletedQueued(open);
        },
        Qt::QueuedConnection);
}

void AudioPlayPageState::onCompletedQueued(quint64 open) {
    // An end of an earlier audio, an end caused by an error, or one that arrives during an opening
    // does not finish the sentence.
    if (!live() || open != openGeneration_ || errorEndGeneration_ == open || opening_) return;
    if (isSegmentCompleted || segments.empty()) return;
    spawn(segmentPlayCompletedWrap(currentIndex), QStringLiteral("句子播放结束"));
}

// Pauses first and starts the timer afterwards. The order matters, because pausePlayer() stops
// that same timer.
QCoro::Task<void> AudioPlayPageState::segmentPlayCompletedWrap(int index) {
    QPointer<AudioPlayPageState> self(this);
    co_await pausePlayer();
    // The list may have been replaced during the pause, so the index is checked again before it is
    // used.
    if (!self || !self->live() || index < 0 || index >= int(segments.size())) co_return;
    Log::info(QStringLiteral("分句：") + segments[size_t(index)].text + QStringLiteral(" 播放完成"));
    segmentCompleteTimer_.stop();
    pendingSegment_ = index;
    pendingLoad_ = loadGeneration_;
    segmentCompleteTimer_.start(services_.afterSentenceMs);
}

QCoro::Task<void> AudioPlayPageState::segmentPlayCompleted(int index) {
    if (!live() || index < 0 || index >= int(segments.size())) co_return;
    QStringList words;
    for (const SegmentWordDto& w : segments[size_t(index)].words)
        words << w.text();
    // The words are stored in a task of their own, so a slow store does not delay the next
    // sentence.
    spawn(recordStudyPlayLogToDB(words), QStringLiteral("记录句子单词"));
    const bool last = index == int(segments.size()) - 1;
    if (readMode == immersive) {
        if (loopMode == 4) {
            // A count below 1 repeats without end. With 3, currentLoop goes 1, 2, 3 and the third
            // end meets the limit, so the sentence is heard three times in all.
            const qint64 n = loopCount < 1 ? std::numeric_limits<qint64>::max() : loopCount;
            if (currentLoop >= n) {
                currentLoop = 1;
                if (isAutoPlay) {
                    co_await pausePlayer();
                    co_await playNext();
                } else {
                    co_await pausePlayer();
                }
            } else {
                ++currentLoop;
                co_await startPlay();
            }
            co_return;
        }
        // After the last sentence loopMode 2 starts the content over, and 1 or 3 go to the next
        // one. With any other value playback stays paused.
        if (last) {
            if (loopMode == 2)
                co_await rePlayback();
            else if (loopMode == 1 || loopMode == 3)
                co_await playNextContent();
            co_return;
        }
    } else if (readMode == intensive && isSinglePause) {
        co_await pausePlayer();
        co_return;
    }
    // The automatic step: the same as the next-sentence button, but outside the tap guard.
    co_await pausePlayer();
    currentLoop = 1;
    // After the last sentence of an intensive reading this call leads to the completion dialog.
    co_await playNext();
}

QCoro::Task<void> AudioPlayPageState::recordStudyPlayLogToDB(QStringList words) {
    // The id is copied before the wait, so the words stay with the content they were read in even
    // if the page moves on.
    const QString id = contentId;
    QStringList kept;
    for (const QString& w : words)
        if (readingHasAsciiLetter(w)) kept << w;
    if (kept.isEmpty()) co_return;
    try {
        co_await LearnHelper::recordStudyPlayLogToDB(kept, id);
        Log::info(QStringLiteral("句子[") + words.join(QString()) +
                  QStringLiteral("]学习单词插入本地数据库成功"));
    } catch (...) {
        // Nobody signed in, or the store refused: the rows already stored stay.
    }
}

void AudioPlayPageState::clearSelectionSync() {
    // Changes only the flags and sends no signal; the view learns of it through a later one.
    for (SegmentItemDto& s : segments)
        for (SegmentWordDto& w : s.words)
            w.isSelected = w.isHighlighted = false;
}

bool AudioPlayPageState::guarded() {
    return ClickUtils::isDuplicatedClick();
}

} // namespace orvan
