// The translation panel's loads, pages and settings: the look-ups started side by side for a word,
// the page list, the forced move to the main page, the page navigation and the section settings.
#include "translation_sections.h"
#include "translation_sense_order.h"
#include "translation_settings_popup.h"
#include "translation_view.h"

#include "core/base/build_settings.h"
#include "core/base/log.h"
#include "core/base/network_access.h"
#include "core/base/spawn.h"
#include "core/kit/slide_popup.h"
#include "core/kit/view_extensions.h"
#include "server/translate_api.h"
#include "store/subtitle_api.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>

namespace orvan {
namespace {

QString describe(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// A plain GET of an object-storage address: no token goes with it.
QCoro::Task<QByteArray> fetchStorageDocument(QString url) {
    QNetworkRequest request{QUrl(url)};
    // The wait below has no time limit of its own (-1), so this 30000 ms transfer timeout is what
    // ends a stalled request, which then comes back as an error.
    request.setTransferTimeout(30000);
    QNetworkReply* reply = NetworkAccess::manager().get(request);
    co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    // Deletion happens only once control returns to the event loop, so the reply can still be read
    // below; no co_await may be put between here and readAll().
    reply->deleteLater();
    // A failed request leaves as an exception, so a caller has to catch it; the error text is
    // redacted first because callers log it.
    if (reply->error() != QNetworkReply::NoError)
        throw std::runtime_error(Log::redact(reply->errorString()).toStdString());
    co_return reply->readAll();
}

} // namespace

// The order of the pushes is the order of the pages. The main page is added without a condition,
// so the list is never empty. With a spelling and a words video but no pict video, the result is
// spelling 0, translationIndex 1, words 2.
QStringList TranslationView::presentPages(const TranslationViewState& s) {
    QStringList keys;
    if (s.spellingVideo) keys << translation_page::spelling;
    keys << translation_page::translationIndex;
    if (s.pictVideo) keys << translation_page::pict;
    if (s.wordsVideo) keys << translation_page::words;
    return keys;
}

// Rebuilds the key-to-position map from the records present now, as a page that arrives late moves
// the ones behind it. currentPage keeps its number: at 0 it means the main page until a spelling
// video arrives, and the spelling page from then on. forceTimerTick() corrects this once loading
// has finished.
void TranslationView::updatePageCount() {
    state_.pageIndexes.clear();
    const QStringList keys = presentPages(state_);
    for (int i = 0; i < keys.size(); ++i)
        state_.pageIndexes.insert(keys[i], i);
    state_.pageCount = int(keys.size());
    maintainCurrentPage();
}

// Keeps currentPage inside the list when it shrinks: page 2 of formerly three becomes 1 when two
// are left. With no pages it becomes 0, not -1.
void TranslationView::maintainCurrentPage() {
    if (state_.currentPage >= state_.pageCount) state_.currentPage = std::max(0, state_.pageCount - 1);
}

// Worked out from the records and not from pageIndexes, so it holds even while that map is
// cleared. The result is 1 with a spelling video and 0 without.
int TranslationView::translationIndexRealIndex() const {
    return int(presentPages(state_).indexOf(translation_page::translationIndex));
}

// Reverse look-up in the map; gives an empty string when no page has this index, as at the start
// of a look-up when the map has been cleared.
QString TranslationView::pageKeyAt(int index) const {
    for (auto it = state_.pageIndexes.begin(); it != state_.pageIndexes.end(); ++it)
        if (it.value() == index) return it.key();
    return {};
}

// Starts a look-up pass for text_: drops the results of the previous word, checks the word list,
// then starts the loads without waiting for them. linkWord, if given, ends up in newWord.
QCoro::Task<void> TranslationView::gettranslateVideo(std::optional<QString> linkWord) {
    QPointer<TranslationView> self(this);
    // Each pass takes a new number. Loads compare theirs after every wait and drop their result
    // when a newer pass has begun, so answers for an old word can't land in the new one's state.
    const quint64 generation = ++generation_;
    // Filled only once, so it stays on the word first selected while text_ follows later switches;
    // collecting and the word list check below rely on that.
    if (!state_.selectedWord) state_.selectedWord = text_;
    state_.dictionaryData = json::Json::object();
    state_.sentenceExplanations.clear();
    state_.pageIndexes.clear();
    state_.wordsLoaded = state_.pictLoaded = state_.aiExplainLoaded = state_.translateDogLoaded =
        state_.spellingLoaded = state_.sentenceLoaded = state_.dictionaryLoaded = false;
    cancelForceTranslationIndexTimer();
    stopAllPlaybackAndHighlight();
    // With no pages, pageAreaLaidOut() is false, so a jump asked for now is put off until the
    // retry timer fires.
    state_.pageCount = 0;
    state_.syllableDataUrl.reset();
    state_.syllableAudioUrl.reset();
    state_.syllableData = false;
    state_.currentSyllable.reset();
    state_.firstSyllable.reset();
    state_.lastSyllable.reset();
    state_.syllables.clear();
    state_.newWord.reset();
    state_.spellingVideo.reset();
    state_.pictVideo.reset();
    state_.wordsVideo.reset();
    state_.simpleExplanations.clear();
    state_.translateDog.reset();
    state_.wordMeans.clear();
    state_.pronAm.reset();
    state_.pronEn.reset();
    // The three example searches, the AI explanation and the translate dog look-up use this form
    // without punctuation; the sentence and dictionary requests send text_ as it is.
    state_.currentWord = StringExtension::removePunctuation(text_.trimmed()).trimmed();
    scheduleRebuild();

    // Whether the word as first selected (with its part of speech) is in the user's word list.
    const QString selected = state_.selectedWord->trimmed().toLower();
    const bool exists = co_await SubtitleApi::checkWordResourceExists(abbr_, selected);
    // The panel may have been destroyed during the wait, so self is tested before the member
    // generation_ is read. The same order is kept after the other waits.
    if (!self || generation != generation_) co_return;
    state_.canAddWord = !exists;
    state_.playWordText = state_.currentWord;
    const QString word = state_.currentWord;

    // The three example searches each add a page when they find a video.
    using Record = std::optional<SearchWordsDto> TranslationViewState::*;
    using Flag = bool TranslationViewState::*;
    // The member pointers say which record and which flag an answer belongs to, so one lambda
    // serves all three searches.
    auto videoLoad = [this](QCoro::Task<std::optional<SearchWordsDto>> task, Record record, Flag flag,
                            const QString& what) {
        load<std::optional<SearchWordsDto>>(
            std::move(task),
            [record, flag](TranslationView& v, std::optional<SearchWordsDto>& r) {
                v.state_.*record = r;
                // Set even when the search found no video: the flag means the search has answered,
                // while the page depends on the record alone.
                v.state_.*flag = true;
                v.updatePageCount();
                v.scheduleRebuild();
            },
            what);
    };
    videoLoad(TranslateApi::searchWrods(word), &TranslationViewState::wordsVideo,
              &TranslationViewState::wordsLoaded, QStringLiteral("加载Lumora视频资源失败"));
    videoLoad(TranslateApi::searchPict(word), &TranslationViewState::pictVideo,
              &TranslationViewState::pictLoaded, QStringLiteral("加载多图资源失败"));
    load<std::vector<QString>>(
        TranslateApi::searchAiExplain(word),
        [](TranslationView& v, std::vector<QString>& r) {
            v.state_.simpleExplanations.clear();
            for (const QString& line : r)
                if (!line.trimmed().isEmpty()) v.state_.simpleExplanations << line;
            // The senses of the part of speech the panel shows come first.
            v.state_.simpleExplanations =
                TranslationSenseOrder::linesFirst(v.state_.simpleExplanations, v.abbr_);
            if (!v.state_.simpleExplanations.isEmpty())
                Log::debug(QStringLiteral("AI简单释义首条: ") + v.state_.simpleExplanations.first());
            v.state_.aiExplainLoaded = true;
            v.updatePageCount();
            v.scheduleRebuild();
        },
        QStringLiteral("加载AI英语句子失败"));
    spawnTranslationLoad(loadTranslateDogData(generation), QStringLiteral("加载翻译狗翻译失败"));
    videoLoad(TranslateApi::searchSpelling(word), &TranslationViewState::spellingVideo,
              &TranslationViewState::spellingLoaded, QStringLiteral("加载自然拼读失败"));
    // Must come after the reset of newWord above. A translate dog answer that arrives later with
    // its own newWord replaces it.
    if (linkWord) state_.newWord = linkWord;
    if (isVisible()) startForceTranslationIndexTimer();
    scheduleRebuild();
}

// Works in stages so that the panel fills early: the answer itself is shown first, then syllables,
// pronunciation and meanings, then the settings. The sentence and dictionary loads start only
// after that, and the word is played last.
QCoro::Task<void> TranslationView::loadTranslateDogData(quint64 generation) {
    QPointer<TranslationView> self(this);
    try {
        const QString word = state_.currentWord;
        std::optional<SearchTranslateDogDto> dto = co_await TranslateApi::searchTranslateDog(word);
        if (!self || !current(generation)) co_return;
        state_.translateDog = dto;
        state_.translateDogLoaded = true;
        updatePageCount();
        scheduleRebuild();

        if (dto && dto->syllable) {
            if (dto->newWord) {
                state_.newWord = dto->newWord;
                // A prototype already known is kept, and a new pass doesn't reset it; collect()
                // sends it along with the word first selected.
                if (!state_.prototypeWord) state_.prototypeWord = dto->newWord;
            }
            for (const json::Json& entry : *dto->syllable)
                for (auto it = entry.begin(); it != entry.end(); ++it) {
                    // Only text values under "url" count, and the address itself tells the kind:
                    // one containing "json" is the syllable data, otherwise one containing "wav"
                    // is the audio. If several match, the last one wins.
                    if (it.key() != "url" || !it.value().is_string()) continue;
                    const QString value = QString::fromStdString(it.value().get<std::string>());
                    if (value.contains(QLatin1String("json")))
                        state_.syllableDataUrl = AppConfig::ossBaseUrl() + value;
                    else if (value.contains(QLatin1String("wav")))
                        state_.syllableAudioUrl = AppConfig::ossBaseUrl() + value;
                }
        }
        if (state_.syllableDataUrl) {
            // Waited for, not spawned, so the syllables are in place before the rebuild below. It
            // catches its own failures, so a bad document doesn't stop the remaining stages.
            co_await loadSyllableData(generation);
            if (!self || !current(generation)) co_return;
        }
        if (dto && dto->dict) {
            state_.pronAm = dto->dict->base.pron_am;
            state_.pronEn = dto->dict->base.pron_en;
        }
        // Without an answer the list becomes empty, and the log line below is skipped.
        state_.wordMeans =
            TranslationSenseOrder::meansFirst(dto ? dto->senseGroups : std::vector<WordMean>{}, abbr_);
        if (!state_.wordMeans.empty()) {
            const WordMean& first = state_.wordMeans.front();
            QStringList means;
            for (const QString& m : first.means)
                means << m;
            Log::debug(QStringLiteral("中文释义首条: ") + first.part + QLatin1Char(' ') +
                       means.join(QStringLiteral("；")));
        }
        scheduleRebuild();

        // The section settings, read at every loading pass.
        state_.sentenceExplanations.clear();
        state_.dictionaryData = json::Json::object();
        TranslationSettings settings = co_await TranslationSettings::read();
        if (!self || !current(generation)) co_return;
        // Has to be set before loadDictionaryData() starts, because that load repairs, sorts and
        // copies this list.
        state_.settingItems = settings.items;
        state_.fontSize = settings.fontSize;
        spawnTranslationLoad(loadSentenceTranslateData(generation), QStringLiteral("加载句子翻译数据失败"));
        spawnTranslationLoad(loadDictionaryData(generation), QStringLiteral("加载词典信息数据失败"));
        playWord(state_.playWordText);
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("加载翻译狗翻译失败: ") + describe(e));
    }
}

// Fills the first, middle and last syllables from the downloaded document. The caller must have
// checked that syllableDataUrl has a value, since it is dereferenced at once.
QCoro::Task<void> TranslationView::loadSyllableData(quint64 generation) {
    QPointer<TranslationView> self(this);
    // Copied before the wait, as a new pass resets the member.
    const QString url = *state_.syllableDataUrl;
    QByteArray body;
    try {
        body = co_await fetchStorageDocument(url);
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("加载音节数据失败: ") + describe(e));
        co_return;
    }
    if (!self || !current(generation)) co_return;
    try {
        // Malformed text throws and is handled below, the same way as an entry that can't be
        // converted.
        const json::Json doc = json::Json::parse(body.constData(), body.constData() + body.size());
        if (doc.is_null()) co_return;
        const json::Json* offsets = json::member(doc, "audio_offset");
        if (!offsets || !offsets->is_array() || offsets->empty()) co_return;
        QList<SyllableDto> entries;
        for (const json::Json& e : *offsets)
            entries << SyllableDto::fromJson(e);
        // Reached only after every entry was converted, so a bad entry leaves no half-filled
        // syllable section.
        state_.syllableData = true;
        state_.firstSyllable = entries.first();
        state_.lastSyllable = entries.last();
        // The middle part without the two ends: five entries give the three at positions 1 to 3,
        // two give none. A single entry is both first and last.
        state_.syllables = entries.size() > 2 ? entries.mid(1, entries.size() - 2) : QList<SyllableDto>{};
        state_.currentSyllable = state_.firstSyllable;
    } catch (const std::exception& e) {
        // Only the syllable section is left out; the rest of the entry goes on.
        Log::error(QStringLiteral("音节数据格式错误，不显示音节词典: ") + describe(e));
        state_.syllableData = false;
    }
}

QCoro::Task<void> TranslationView::loadSentenceTranslateData(quint64 generation) {
    QPointer<TranslationView> self(this);
    // A subtitle takes precedence over sentence_. If it has no English text the sentence is empty,
    // and no request is made.
    const QString sentence = subtitle_ ? subtitle_->english.value_or(QString()) : sentence_;
    if (sentence.isEmpty()) co_return;
    try {
        // The line's own Chinese subtitle and the part of speech shown go with it.
        const QString chinese = subtitle_ ? subtitle_->chinese.value_or(QString()) : QString();
        const json::Json answer =
            co_await TranslateApi::WordSentenceTranslate(text_, sentence, chinese, abbr_.value_or(QString()));
        if (!self || !current(generation)) co_return;
        if (!answer.is_object() || !answer.contains("contents")) co_return;
        QStringList lines;
        // Contents that aren't a list leave no lines but still count as loaded, and list elements
        // that aren't text are passed over.
        if (answer["contents"].is_array())
            for (const json::Json& line : answer["contents"])
                if (line.is_string()) lines << QString::fromStdString(line.get<std::string>());
        state_.sentenceExplanations = lines;
        state_.sentenceLoaded = true;
        scheduleRebuild();
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("加载句子翻译数据失败: ") + describe(e));
    }
}

// Stores the dictionary answer and then prepares the section list for display, so the sections
// count as built only when this request has returned.
QCoro::Task<void> TranslationView::loadDictionaryData(quint64 generation) {
    QPointer<TranslationView> self(this);
    try {
        const std::optional<json::Json> answer = co_await TranslateApi::WordFrequency(text_);
        if (!self || !current(generation)) co_return;
        // Anything but an object is replaced by an empty one, so readers of dictionaryData can
        // look up members without checking its type.
        state_.dictionaryData = answer && answer->is_object() ? *answer : json::Json::object();
        state_.dictionaryLoaded = true;
        // Saved only when the repair reports duplicates. saveAllItems() takes its own copy, so the
        // sorting below doesn't disturb a save that is still running.
        if (!fixDuplicateIndexes(state_.settingItems).isEmpty())
            saveAllItems(state_.settingItems, QStringLiteral("✅ 重复索引修复完成并已保存"));
        sortByIndex(state_.settingItems);
        // Both lists start out the same; reorderSections() takes reorderItems as its starting
        // point.
        state_.reorderItems = state_.settingItems;
        state_.sectionsBuilt = true;
        state_.sectionsLoading = false;
        scheduleRebuild();
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("加载词典信息数据失败: ") + describe(e));
        // A failure ends the loading state too, but only for the current pass, so a late failure
        // for an old word can't end the loading of the new one.
        if (self && current(generation)) {
            state_.sectionsLoading = false;
            scheduleRebuild();
        }
    }
}

void TranslationView::startForceTranslationIndexTimer() {
    if (!isVisible()) return;
    forceIndexTimer_->start(timings_.forceIndexMs);
}

void TranslationView::cancelForceTranslationIndexTimer() {
    forceIndexTimer_->stop();
}

// Does nothing until all loads have reported. Then it moves to the main page once and stops the
// timer, after which the page is left to the user.
void TranslationView::forceTimerTick() {
    if (!state_.allLoaded()) return;
    // The index below is only meaningful against the final page list, so the list is brought up to
    // date first.
    updatePageCount();
    const int index = translationIndexRealIndex();
    cancelForceTranslationIndexTimer();
    if (int(state_.currentPage) != index) {
        // Set before the jump because safeJumpToPage() decides by currentPage whether to play the
        // word, even when the jump itself has to wait for the layout.
        state_.currentPage = index;
        safeJumpToPage(index);
    }
    Log::info(QStringLiteral("所有数据加载完成，释放Timer，用户可以自由滑动"));
}

bool TranslationView::pageAreaLaidOut() const {
    return pageArea_->isVisible() && !pageArea_->size().isEmpty() && state_.pageCount > 0;
}

void TranslationView::jumpTo(int index) {
    state_.currentPage = index;
    rebuild();
}

// Jumps at once if the page area has a size and pages, otherwise leaves one retry to the timer.
// Playback is stopped first, so the word started at the end isn't cut off.
void TranslationView::safeJumpToPage(int index) {
    stopAllPlaybackAndHighlight();
    if (pageAreaLaidOut()) {
        // Drops an older jump still waiting, which would otherwise move the panel away from this
        // page a moment later.
        jumpRetryTimer_->stop();
        jumpTo(index);
    } else {
        // Tried once more a moment later; a later jump takes the place of one still waiting.
        pendingJump_ = {index, generation_};
        jumpRetryTimer_->start(timings_.jumpRetryMs);
    }
    // Looks at currentPage, not at index: after a postponed jump it is still the old page, unless
    // the caller has already set it.
    if (pageKeyAt(int(state_.currentPage)) == translation_page::translationIndex)
        playWord(state_.playWordText);
}

void TranslationView::retryJump() {
    // The word was switched in the meantime, so the remembered index may stand for a different
    // page now.
    if (!current(pendingJump_.generation)) return;
    if (pageAreaLaidOut())
        jumpTo(pendingJump_.index);
    else
        Log::warn(QStringLiteral("翻译面板页面尚未布局，放弃跳转到第 %1 页").arg(pendingJump_.index));
}

void TranslationView::navigateToNextPage() {
    state_.userNavigated = true;
    const int p = int(state_.currentPage);
    // With three pages, 0 and 1 can move on; on page 2 the panel is only rebuilt in place.
    if (p < state_.pageCount - 1) {
        Log::info(QStringLiteral("桌面端手势：切换到下一页 %1").arg(p + 1));
        safeJumpToPage(p + 1);
    } else {
        rebuild();
    }
}

void TranslationView::navigateToPreviousPage() {
    state_.userNavigated = true;
    const int p = int(state_.currentPage);
    if (p > 0) {
        Log::info(QStringLiteral("桌面端手势：切换到上一页 %1").arg(p - 1));
        safeJumpToPage(p - 1);
    } else {
        rebuild();
    }
}

void TranslationView::switchWordAndForceTranslationIndex(const QString& word) {
    if (word.isEmpty()) return;
    stopAllPlaybackAndHighlight();
    // Read before the new look-up overwrites currentWord; it is handed over as linkWord and so
    // becomes newWord.
    const QString previous = state_.currentWord;
    text_ = word;
    spawn(gettranslateVideo(previous), QStringLiteral("切换翻译单词"));
}

// --- settings ---

QCoro::Task<void> TranslationView::saveFontSize(QString text) {
    co_await TranslationFontSize::save(text);
}

namespace {
// Saves one item after another. The first failure ends the loop: items before it stay saved, those
// after it aren't tried. The list is taken by value because the coroutine outlives the call that
// started it.
QCoro::Task<void> saveInOrder(QList<TranslationSettingItem> items, QString doneLine) {
    try {
        for (const TranslationSettingItem& item : items)
            co_await item.save();
        Log::info(doneLine);
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("Error saving all reorder data (sync): ") + QString::fromUtf8(e.what()));
    }
}
QCoro::Task<void> saveOne(TranslationSettingItem item) {
    co_await item.save();
}
} // namespace

void TranslationView::saveAllItems(QList<TranslationSettingItem> items, const QString& doneLine) {
    spawn(saveInOrder(std::move(items), doneLine), QStringLiteral("保存翻译设置"));
}

void TranslationView::openSettingsPopup(QWidget* anchor) {
    // A panel that is already open is kept; a second one isn't put over it.
    if (!anchor || settingsPanel_) return;
    QPointer<TranslationView> self(this);
    SlidePopupRoute* route = SlidePopup::show(
        [self](std::function<void()>) -> QWidget* {
            auto* panel = new TranslationSettingsPanel(*self);
            self->settingsPanel_ = panel;
            return panel;
        },
        anchor, PopupDirection::below, 320, 10, 250);
    if (route) adoptPopup(route);
}

// Changes the item in both lists. If reorderItems were left out, the next reordering would copy
// its old value back over settingItems.
void TranslationView::setSectionShown(TranslationKey key, bool shown) {
    std::optional<TranslationSettingItem> changed;
    for (QList<TranslationSettingItem>* list : {&state_.settingItems, &state_.reorderItems})
        for (TranslationSettingItem& item : *list)
            if (item.key == key) {
                item.isShow = shown;
                changed = item;
            }
    // No item has this key, so there is nothing to draw or to save.
    if (!changed) return;
    scheduleRebuild();
    spawn(saveOne(*changed), QStringLiteral("保存翻译设置"));
}

// Flips the fold state in both lists and saves the copy changed last, the one from reorderItems
// when the key is there.
void TranslationView::toggleFold(TranslationKey key) {
    std::optional<TranslationSettingItem> changed;
    for (QList<TranslationSettingItem>* list : {&state_.settingItems, &state_.reorderItems})
        for (TranslationSettingItem& item : *list)
            if (item.key == key) {
                item.isFold = !item.isFold;
                changed = item;
            }
    if (!changed) return;
    // Rebuilt at once, not scheduled, so that an unfolded section already has its content when the
    // page scrolls to it below.
    rebuild();
    spawn(saveOne(*changed), QStringLiteral("保存翻译设置"));
    if (!changed->isFold) mainPage_->scrollToShowExpandedContent(key);
}

void TranslationView::reorderSections(int oldIndex, int newIndex) {
    if (!isVisible()) {
        Log::warn(QStringLiteral("翻译面板已关闭，忽略排序"));
        return;
    }
    // Works on a copy, so a move that reorderItems() refuses leaves both lists untouched and saves
    // nothing.
    QList<TranslationSettingItem> items = state_.reorderItems;
    if (!reorderItems(items, oldIndex, newIndex)) return;
    state_.settingItems = items;
    state_.reorderItems = items;
    scheduleRebuild();
    saveAllItems(items, QStringLiteral("All reorder data saved successfully (sync)"));
}

void TranslationView::setFontSizeFromSlider(double size) {
    // Clamped before it is turned into text, so the stored size is the one on display and not the
    // raw slider value.
    state_.fontSize = TranslationFontSize::clamp(size);
    scheduleRebuild();
    spawn(saveFontSize(TranslationFontSize::text(state_.fontSize)), QStringLiteral("保存翻译字体大小"));
}

} // namespace orvan
