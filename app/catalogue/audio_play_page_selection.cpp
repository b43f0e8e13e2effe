// The reading page's word selection: hit tests over the laid-out words, the drag that selects, the
// tap on one word and the translation it opens.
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

// ---- Selection -----------------------------------------------------------------------------

const std::vector<SegmentWordDto>& AudioPlayPageState::getCurrentWordList() const {
    // The sentence the drag started on (two sentences of the same text share an id, but only the
    // one being read has measured words).
    if (selectSegmentIndex_ >= 0 && selectSegmentIndex_ < int(segments.size()) &&
        segments[size_t(selectSegmentIndex_)].id == selectSegmentId)
        return segments[size_t(selectSegmentIndex_)].words;
    // The result is a reference, so the fallback is a member that outlives this call and not a
    // local empty list.
    return noWords_;
}

// Tests the sentence the drag belongs to, so selectSegmentId and selectSegmentIndex_ have to be
// set before a word is looked up here.
std::optional<int> AudioPlayPageState::findWordIndexAtPosition(QPointF p) const {
    return hitTest(getCurrentWordList(), p);
}

std::optional<int> AudioPlayPageState::findWordIndexAtPositionIn(int segmentIndex, QPointF p) const {
    if (segmentIndex < 0 || segmentIndex >= int(segments.size())) return std::nullopt;
    return hitTest(segments[size_t(segmentIndex)].words, p);
}

// The left and top edges count as inside, the right and bottom edges as outside, so words that
// share an edge are not both hit: with rects from x 0 to 10 and 10 to 20, x = 10 is the second
// word. A word without a rect is passed over, and where rects overlap the lower index wins.
std::optional<int> AudioPlayPageState::hitTest(const std::vector<SegmentWordDto>& words, QPointF p) {
    for (size_t i = 0; i < words.size(); ++i) {
        if (!words[i].rect) continue;
        const QRectF& r = *words[i].rect;
        if (r.left() <= p.x() && p.x() < r.right() && r.top() <= p.y() && p.y() < r.bottom()) return int(i);
    }
    return std::nullopt;
}

// Sentence order is kept whatever the direction of the drag, because the words are walked and not
// the order in which they were marked.
QStringList AudioPlayPageState::getSelectedText() const {
    QStringList out;
    for (const SegmentWordDto& w : getCurrentWordList())
        if (w.isSelected) out << w.text();
    return out;
}

// Rects are matched to words by position. Words past the end of rects lose their old rect and
// cannot be hit until they are measured again: with 3 words and 2 rects, word 2 ends up without
// one.
void AudioPlayPageState::setWordRects(int segmentIndex, const std::vector<std::optional<QRectF>>& rects) {
    if (segmentIndex < 0 || segmentIndex >= int(segments.size())) return;
    std::vector<SegmentWordDto>& words = segments[size_t(segmentIndex)].words;
    for (size_t i = 0; i < words.size(); ++i)
        words[i].rect = i < rects.size() ? rects[i] : std::nullopt;
}

// A drag can start in the sentence at currentIndex alone; a press on another one is ignored before
// playback is touched.
QCoro::Task<void> AudioPlayPageState::handleSelectionStart(int segmentIndex, QPointF position) {
    QPointer<AudioPlayPageState> self(this);
    if (segmentIndex != currentIndex || !currentSegment()) co_return;
    co_await pausePlayer();
    // While the pause was awaited the page may have closed or a shorter text may have replaced
    // this one, so both the object and the index are checked again.
    if (!self || !self->live() || segmentIndex >= int(segments.size())) co_return;
    isScrollEnabled = false;
    selectSegmentId = segments[size_t(segmentIndex)].id;
    selectSegmentIndex_ = segmentIndex;
    isSelecting = true;
    clearSelectionSync();
    // A press between words leaves the start empty; handleSelectionUpdate then still follows the
    // pointer but marks nothing.
    selectStartIndex = findWordIndexAtPosition(position);
    selectEndIndex = selectStartIndex;
    if (selectStartIndex) segments[size_t(segmentIndex)].words[size_t(*selectStartIndex)].isSelected = true;
    Q_EMIT wordsChanged(segmentIndex, {});
    Q_EMIT changed();
}

// Marks the whole range between the first word and the one under the pointer. A drag from word 3
// to word 1 selects 1 to 3; moving on to word 2 clears word 1 again, and touched then holds just
// that index.
void AudioPlayPageState::handleSelectionUpdate(QPointF position) {
    if (!live() || !isSelecting) return;
    pointerPosition = position;
    if (!selectStartIndex) return;
    const std::optional<int> end = findWordIndexAtPosition(pointerPosition);
    // Over a gap between words the last range stays as it was.
    if (!end) return;
    selectEndIndex = end;
    const int a = std::min(*selectStartIndex, *end);
    const int b = std::max(*selectStartIndex, *end);
    if (selectSegmentIndex_ < 0 || selectSegmentIndex_ >= int(segments.size())) return;
    std::vector<SegmentWordDto>& words = segments[size_t(selectSegmentIndex_)].words;
    QList<int> touched;
    for (int i = 0; i < int(words.size()); ++i) {
        const bool selected = i >= a && i <= b;
        // Compared before the new values are written, so a further move inside the same word
        // reports nothing.
        if (words[size_t(i)].isSelected != selected || words[size_t(i)].isHighlighted) touched << i;
        words[size_t(i)].isSelected = selected;
        words[size_t(i)].isHighlighted = false;
    }
    if (!touched.isEmpty()) Q_EMIT wordsChanged(selectSegmentIndex_, touched);
}

QCoro::Task<void> AudioPlayPageState::handleSelectionEnd() {
    if (!live()) co_return;
    isSelecting = false;
    isScrollEnabled = true;
    // Read before clearSelectionSync runs. The parts are joined without a separator because blanks
    // are tokens of their own in the word list.
    const QString text = getSelectedText().join(QString());
    const SegmentItemDto* c = currentSegment();
    const QString sentence = c ? c->text : QString();
    const QString media = currentPageIndex >= 0 && currentPageIndex < int(pages.size())
                              ? AppConfig::ossBaseUrl() + pages[size_t(currentPageIndex)].content
                              : QString();
    clearSelectionSync();
    Q_EMIT wordsChanged(selectSegmentIndex_, {});
    Q_EMIT changed();
    if (!text.isEmpty()) showTranslation(text, sentence, media);
}

QCoro::Task<void> AudioPlayPageState::wordTap(int segmentIndex, int tokenIndex) {
    QPointer<AudioPlayPageState> self(this);
    co_await pausePlayer();
    if (!self || !self->live()) co_return;
    if (segmentIndex < 0 || segmentIndex >= int(segments.size())) co_return;
    SegmentItemDto& s = segments[size_t(segmentIndex)];
    if (tokenIndex < 0 || tokenIndex >= int(s.words.size())) co_return;
    const QString word = s.words[size_t(tokenIndex)].text();
    // A token that holds a blank or one of these marks opens nothing: "don't" passes, "Mr." does
    // not.
    static const QRegularExpression refused(QStringLiteral("[ ,\"?.]"));
    if (word.isEmpty() || word.contains(refused)) co_return;
    s.words[size_t(tokenIndex)].isSelected = true;
    Q_EMIT wordsChanged(segmentIndex, {tokenIndex});
    const QString id = s.id;
    // By the time the mark is taken off, another text may sit at the same indexes, so the
    // sentence's id is compared as well. With this as the context object, the call is dropped if
    // the state is destroyed first.
    QTimer::singleShot(services_.wordMarkMs, this, [this, segmentIndex, tokenIndex, id] {
        if (!live() || segmentIndex >= int(segments.size()) || segments[size_t(segmentIndex)].id != id)
            return;
        std::vector<SegmentWordDto>& words = segments[size_t(segmentIndex)].words;
        if (tokenIndex >= int(words.size())) return;
        words[size_t(tokenIndex)].isSelected = false;
        Q_EMIT wordsChanged(segmentIndex, {tokenIndex});
    });
    const QString media = currentPageIndex >= 0 && currentPageIndex < int(pages.size())
                              ? pages[size_t(currentPageIndex)].content
                              : QString();
    showTranslation(word, s.text, media);
}

// The drag and the tap both end here. A text without an ASCII letter, such as "2024", opens no
// dialog and sends no signal.
void AudioPlayPageState::showTranslation(const QString& text, const QString& sentence, const QString& media) {
    if (!live() || text.isEmpty() || !readingHasAsciiLetter(text)) return;
    TranslationRequest request;
    request.text = text;
    request.context = context_;
    request.sentence = sentence;
    request.videoPath = media;
    QPointer<AudioPlayPageState> self(this);
    // The callback may run after the page has gone, so it holds a QPointer and resumes playback
    // only while the state is still live.
    request.onClose = [self] {
        if (!self || !self->live()) return;
        spawn(self->playPlayer(), QStringLiteral("面板关闭后继续播放"));
        Q_EMIT self->panelClosed();
    };
    Q_EMIT translationRequested(text, sentence, media);
    TranslationOverlayHook::showTranslationDialog(request);
}

} // namespace orvan
