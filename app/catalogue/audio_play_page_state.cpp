/*
 * Runs a reading page: it loads a text and its list, cuts the words into timed sentences, applies
 * the stored settings and reports how long the text was read. Control starts in initAppPage, which
 * reads the settings, connects the player's signals and then loads through initReadContent, where
 * buildSegments fills the sentences that playback, selection and reports share. Much of this runs
 * in coroutines, so the page can close or another text can be opened during a wait; generation
 * counters let a late answer see that it is out of date. dispose ends the work and has to send the
 * last report before it marks the state as disposed.
 */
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

namespace {
// initParameter reads under these names what saveFontSize and toggleSinglePause store, so a
// changed name makes the stored value fall back to its default.
const QString kFontSizeSetting = QStringLiteral("font_size");
const QString kSpeedSetting = QStringLiteral("speed");
const QString kLoopModeSetting = QStringLiteral("loop_mode");
const QString kLoopCountSetting = QStringLiteral("loop_count");
const QString kSinglePauseSetting = QStringLiteral("single_pause");
const QString kGestureSetting = QStringLiteral("not_show_gesture");

DialogItem option(const char* label, const QString& value, const char* image = nullptr) {
    DialogItem d;
    d.label = QString::fromUtf8(label);
    d.value = value;
    if (image) d.image = QString::fromUtf8(image);
    return d;
}

// The whole token has to be the mark: "." ends a sentence, while "end." or "..." as one token does
// not.
bool isEndMark(const QString& token) {
    static const QStringList marks{QStringLiteral("."), QStringLiteral("!"), QStringLiteral("?"),
                                   QStringLiteral(":"), QStringLiteral(";"), QString::fromUtf8("……")};
    return marks.contains(token);
}

// Counts letters of any script, unlike readingHasAsciiLetter. buildSegments uses it to drop a
// paragraph's remainder that is nothing but quotes or blanks.
bool hasLetterOrDigit(const QString& text) {
    for (const QChar c : text)
        if (c.isLetterOrNumber()) return true;
    return false;
}

// Serves as the sentence id, so equal texts get equal ids; code that needs one particular sentence
// has to compare its index too.
QString md5(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// The server's own "message" of a failed request, when it sent one.
std::optional<QString> serverMessage(std::exception_ptr e) {
    // Rethrowing is the way to reach the type behind an exception_ptr, which must not be null
    // here. Other exception types and empty messages give nullopt, and the caller then shows its
    // own text.
    try {
        std::rethrow_exception(e);
    } catch (const ApiRequestError& a) {
        if (a.messageText() && !a.messageText()->isEmpty()) return a.messageText();
    } catch (...) {
    }
    return std::nullopt;
}

// The strings are taken by value so that the coroutine owns them while it waits; references to a
// caller's temporaries would dangle.
QCoro::Task<void> saveSetting(QString name, QString value) {
    co_await SysSettingApi::saveSysSetting(Module::big_read, std::move(name), std::move(value), QString());
}

// A number read from the settings, or the default for an absent or broken value.
double realSetting(const QMap<QString, QString>& settings, const QString& name, double fallback) {
    bool ok = false;
    const double v = settings.value(name).trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : fallback;
}
int intSetting(const QMap<QString, QString>& settings, const QString& name, int fallback) {
    bool ok = false;
    // Whole numbers only: "2" is read as 2, while "2.0" fails and gives the fallback.
    const int v = settings.value(name).trimmed().toInt(&ok);
    return ok ? v : fallback;
}
} // namespace

// Decides whether a selection is worth translating: "don't" is, "123" and "你好" are not.
bool readingHasAsciiLetter(const QString& text) {
    for (const QChar c : text)
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
            (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            return true;
    return false;
}

QString readingErrorText(std::exception_ptr e) {
    return GuardedScope::describe(e);
}

// ---- Services ------------------------------------------------------------------------------

AudioPlayPageServices AudioPlayPageServices::defaults() {
    AudioPlayPageServices s;
    // The player is created as a child of the given parent, which therefore deletes it; callers
    // must not delete it themselves.
    s.makePlayer = [](QObject* parent) -> Player* {
        PlayerOptions options;
        options.video = false;
        options.audioOutputs = AudioOutput::forThisMachine();
        return new MpvPlayer(options, parent);
    };
    return s;
}

// One shared object, built on first use. The reference is writable, so a replaced service applies
// to whoever reads it afterwards.
AudioPlayPageServices& AudioPlayPageServices::installed() {
    static AudioPlayPageServices s = defaults();
    return s;
}

// ---- Rules ---------------------------------------------------------------------------------

qint64 AudioPlayPageState::formatDoubleStringToInt(const QString& seconds) {
    // Turns seconds into ten-thousandths of a second: "1.25" becomes 12500. Text that is no finite
    // number becomes 0.
    bool ok = false;
    const double v = seconds.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return 0;
    const double units = v * 10000;
    // Beyond what a qint64 holds is no time of a paragraph.
    if (std::abs(units) > 9.0e15) return 0;
    // The small nudge away from zero makes up for binary rounding before the fraction is cut: a
    // product of 11374.9999999999 becomes 11375, while 11374.9 still becomes 11374.
    return qint64(std::trunc(units + (units >= 0 ? 1e-6 : -1e-6)));
}

// The whole token has to match: "," does and "end," does not; a run of one to three blanks does,
// four do not.
bool AudioPlayPageState::isPunctuationToken(const QString& token) {
    static const QStringList tokens{QStringLiteral(","),  QStringLiteral("."),  QStringLiteral("'"),
                                    QStringLiteral("\""), QStringLiteral("!"),  QStringLiteral(" "),
                                    QStringLiteral("  "), QStringLiteral("   ")};
    return tokens.contains(token);
}

// Walks the items in the order given, so they must already be sorted. Type 1 items are pictures
// and apply to the sentences after them; type 2 items are paragraphs; other types are skipped.
// Tokens [Hi] [.] ["] [Go] [!] give two sentences: the mark at 1 is followed by a quote, so the
// first takes tokens 0 to 2 and the next starts at 3 and ends at 4.
std::vector<SegmentItemDto> AudioPlayPageState::buildSegments(const std::vector<ContentItem>& items,
                                                              const QString& storageBase) {
    std::vector<SegmentItemDto> out;
    qint64 pictureSort = 0;
    // Sentences that come before the first picture keep the index -1 and a cover sort of 0.
    int pictureIndex = -1;
    int pictures = 0;
    int paragraph = -1;
    for (const ContentItem& item : items) {
        if (item.type == 1) {
            pictureSort = item.sort;
            pictureIndex = pictures++;
            continue;
        }
        if (item.type != 2) continue;
        // Counted even when the paragraph yields no sentence, so paragraphIndex follows the text's
        // own paragraphs.
        ++paragraph;
        const std::vector<WordDto>& t = item.words;
        const int n = int(t.size());
        // While out still has this size, no sentence of the paragraph exists yet. The first one
        // starts at 0 and not at its first word's time, because the audio belongs to the item and
        // begins with it.
        const int firstOfParagraph = int(out.size());
        const auto word = [&](int i) { return t[size_t(i)].word.value_or(QString()); };
        // Both from and to are included and must be valid token indexes. The id is computed after
        // the loop, once the text is complete.
        const auto add = [&](int from, int to, const QString& mark, qint64 start, qint64 end) {
            SegmentItemDto s;
            s.segmentIndex = int(out.size());
            s.paragraphIndex = paragraph;
            s.itemId = item.id;
            s.itemSort = item.sort;
            s.startIndex = from;
            s.endIndex = s.index = to;
            s.start = start;
            s.end = end;
            s.word = mark;
            for (int i = from; i <= to; ++i) {
                SegmentWordDto w;
                w.word = t[size_t(i)].word;
                w.start = t[size_t(i)].start;
                w.end = t[size_t(i)].end;
                w.startUnits = formatDoubleStringToInt(w.start);
                w.endUnits = formatDoubleStringToInt(w.end);
                s.words.push_back(w);
                s.text += word(i);
            }
            s.id = md5(s.text);
            s.audioSrc = item.audio && !item.audio->isEmpty() ? storageBase + *item.audio : QString();
            s.coverImageSort = pictureIndex >= 0 ? pictureSort : 0;
            s.coverImageIndex = pictureIndex;
            out.push_back(std::move(s));
        };
        int s = 0;
        for (int k = 0; k < n; ++k) {
            if (!isEndMark(word(k))) continue;
            // For [Wait] [.] [.] the first mark closes tokens 0 to 1 and sets s to 2. The second
            // mark is then found at k = 2 = s, joins that sentence, and its endIndex becomes 2.
            if (k == s) {
                // A mark with no token before it in this sentence closes nothing of its own: it
                // joins the paragraph's previous sentence, or is passed over at its start.
                if (int(out.size()) > firstOfParagraph && out.back().endIndex == k - 1) {
                    SegmentItemDto& prev = out.back();
                    SegmentWordDto w;
                    w.word = t[size_t(k)].word;
                    w.start = t[size_t(k)].start;
                    w.end = t[size_t(k)].end;
                    w.startUnits = formatDoubleStringToInt(w.start);
                    w.endUnits = formatDoubleStringToInt(w.end);
                    prev.words.push_back(w);
                    prev.text += word(k);
                    // The id is a hash of the text, so it has to be made again after the text has
                    // grown.
                    prev.id = md5(prev.text);
                    prev.endIndex = k;
                }
                s = k + 1;
                continue;
            }
            // When the mark is the paragraph's last token, follower is the mark itself, which is
            // neither a quote nor a blank, so the sentence ends at k.
            const QString follower = k + 1 < n ? word(k + 1) : word(n - 1);
            const bool q = follower == QLatin1String("\"") || follower == QLatin1String(" ");
            // Just one token after the mark is taken along. In [.] ["] [ ] the quote closes this
            // sentence and the blank opens the next.
            const int last = q ? std::min(k + 1, n - 1) : k;
            const qint64 start =
                int(out.size()) == firstOfParagraph ? 0 : formatDoubleStringToInt(t[size_t(s)].start);
            // The sentence ends in time with the token before the mark. k is greater than s here,
            // because the case k == s was handled above, so k - 1 is still a token of this
            // sentence.
            add(s, last, word(k), start, formatDoubleStringToInt(t[size_t(k - 1)].end));
            // Each token belongs to one sentence: the next one starts after this one's last token
            // (a closing quote or blank taken here does not open the next sentence as well).
            s = last + 1;
        }
        // Words after the last end mark (or a paragraph without one) still form a sentence.
        bool words = false;
        qint64 end = 0;
        for (int i = s; i < n; ++i) {
            words = words || hasLetterOrDigit(word(i));
            // The largest end time is kept, because a trailing token without a readable time
            // counts as 0 and would otherwise pull the end back.
            end = std::max(end, formatDoubleStringToInt(t[size_t(i)].end));
        }
        if (words) {
            const qint64 start =
                int(out.size()) == firstOfParagraph ? 0 : formatDoubleStringToInt(t[size_t(s)].start);
            // The empty mark shows that no end mark closed this sentence.
            add(s, n - 1, QString(), start, end);
        }
    }
    return out;
}

// Counts the sentences, not the paragraphs, that lie between one picture and the next. With
// pictures at sort 1 and 4 and paragraphs at 2, 3 and 5, the first page counts the sentences of 2
// and 3, the second those of 5. Sentences before the first picture belong to no page.
std::vector<ImageSortAndIndexDto>
AudioPlayPageState::buildPageIndexes(const std::vector<ContentItem>& pages,
                                     const std::vector<SegmentItemDto>& segments,
                                     const std::vector<ContentItem>& items) {
    // The items come sorted, so the last text item has the highest sort. Adding 1 to it below lets
    // the strict comparison include the final paragraph on the last page.
    qint64 lastTextSort = 0;
    for (const ContentItem& i : items)
        if (i.type == 2) lastTextSort = i.sort;
    std::vector<ImageSortAndIndexDto> out;
    for (size_t i = 0; i < pages.size(); ++i) {
        const qint64 from = pages[i].sort;
        const qint64 to = i + 1 < pages.size() ? pages[i + 1].sort : lastTextSort + 1;
        int count = 0;
        for (const SegmentItemDto& s : segments)
            if (s.itemSort > from && s.itemSort < to) ++count;
        out.push_back({int(i), from, count});
    }
    return out;
}

// Wraps around: after the last id comes the first. An id that is not in the list also leads to the
// first, and an empty list gives nothing.
std::optional<QString> AudioPlayPageState::nextInList(const QString& current, const QStringList& ids) {
    if (ids.isEmpty()) return std::nullopt;
    const int i = ids.indexOf(current);
    if (i < 0 || i + 1 >= ids.size()) return ids.first();
    return ids[i + 1];
}

std::optional<QString> AudioPlayPageState::previousInList(const QString& current, const QStringList& ids) {
    const int i = ids.indexOf(current);
    // Unlike nextInList, an unknown id gives nothing. An empty list ends here too, so last() below
    // is called on a list that has entries.
    if (i < 0) return std::nullopt;
    if (i == 0) return ids.last();
    return ids[i - 1];
}

const QList<DialogItem>& AudioPlayPageState::speedOptions() {
    static const QList<DialogItem> items{
        option("0.5x", QStringLiteral("0.5")), option("0.6x", QStringLiteral("0.6")),
        option("0.7x", QStringLiteral("0.7")), option("0.8x", QStringLiteral("0.8")),
        option("1.0x", QStringLiteral("1.0")), option("1.25x", QStringLiteral("1.25")),
        option("1.5x", QStringLiteral("1.5")), option("2.0x", QStringLiteral("2.0"))};
    return items;
}

// The values are the numbers kept in loopMode; initParameter falls back to 1, the list loop, when
// none is stored.
const QList<DialogItem>& AudioPlayPageState::loopModeOptions() {
    static const QList<DialogItem> items{
        option("顺序播放", QStringLiteral("3"), "assets/coursewares/liebiaoxunhuanbai.png"),
        option("列表循环", QStringLiteral("1"), "assets/coursewares/liebiao.png"),
        option("单篇循环", QStringLiteral("2"), "assets/coursewares/danpianxunhuan.png")};
    return items;
}

// The values are minutes, the unit that setSleepTimer takes.
const QList<DialogItem>& AudioPlayPageState::timerOptions() {
    static const QList<DialogItem> items{
        option("90分", QStringLiteral("90")), option("60分", QStringLiteral("60")),
        option("30分", QStringLiteral("30")), option("15分", QStringLiteral("15"))};
    return items;
}

// ---- Life ----------------------------------------------------------------------------------

AudioPlayPageState::AudioPlayPageState(AudioPlayPageArgs args, AudioPlayPageServices services,
                                       QObject* parent)
    : QObject(parent), args_(std::move(args)), services_(std::move(services)), study_(*services_.elapsed) {
    readingContent.name = QString::fromUtf8("加载中...");
    // Without a factory there is no player, so code that uses player_ has to test it first.
    player_ = services_.makePlayer ? services_.makePlayer(this) : nullptr;
    segmentCompleteTimer_.setSingleShot(true);
    connect(&segmentCompleteTimer_, &QTimer::timeout, this, [this] {
        const int index = pendingSegment_;
        const quint64 load = pendingLoad_;
        // A timeout that belongs to a text already replaced must not complete a sentence of the
        // new one.
        if (load != loadGeneration_) return;
        spawn(segmentPlayCompleted(index), QStringLiteral("句子播放完成"));
    });
    sleepTimer_.setSingleShot(true);
    connect(&sleepTimer_, &QTimer::timeout, this, [this] { onSleepTimer(); });
    // The session can end after this state has gone, so the callback holds a QPointer and not a
    // bare this.
    study_.saveAtSessionEnd(QStringLiteral("阅读页学习记录"), [self = QPointer(this)] {
        if (self) self->sendFinalReport();
    });
}

AudioPlayPageState::~AudioPlayPageState() {
    dispose();
}

// The pointer leads into segments and becomes invalid when a load clears or refills them, so it
// must not be kept across a co_await. It is null when there is no sentence.
const SegmentItemDto* AudioPlayPageState::currentSegment() const {
    if (currentIndex < 0 || currentIndex >= int(segments.size())) return nullptr;
    return &segments[size_t(currentIndex)];
}

QCoro::Task<void> AudioPlayPageState::initAppPage() {
    QPointer<AudioPlayPageState> self(this);
    EventBus::instance().emit(events::appSidebar, false);
    isPageReady = true;
    Q_EMIT changed();
    // The settings come first because playback of the first sentence depends on the speed and loop
    // values.
    co_await initParameter();
    if (!self || !self->live()) co_return;
    // Connected before the load, so that the signals of the first opened sentence are already
    // heard.
    initPlayerStreamListen();
    co_await initReadContent(args_.contentId);
}

// Can be called more than once: the destructor calls it as well, and disposed_ turns the second
// call into nothing.
void AudioPlayPageState::dispose() {
    if (disposed_) return;
    sleepTimer_.stop();
    segmentCompleteTimer_.stop();
    // The report first: it reads the sentence and the count of the text being left.
    sendFinalReport();
    // Set after the report, because sendFinalReport returns at once when it finds this flag. The
    // counters raised next make waiting loads, opens and collect queries out of date.
    disposed_ = true;
    ++loadGeneration_;
    ++openGeneration_;
    ++collectGeneration_;
    study_.endSession();
    // The player ends with the state (its child); nothing of it is awaited after this.
    if (player_) player_->disconnect(this);
    EventBus::instance().emit(events::appSidebar, true);
}

QCoro::Task<void> AudioPlayPageState::initParameter() {
    QPointer<AudioPlayPageState> self(this);
    QMap<QString, QString> settings;
    try {
        // A failed read is logged and leaves the map empty, so the page still opens, with the
        // defaults below.
        settings = co_await SysSettingApi::getSysSettingsByModule(Module::big_read);
    } catch (...) {
        Log::warn(QStringLiteral("读取阅读设置失败: ") + readingErrorText(std::current_exception()));
    }
    if (!self) co_return;
    const bool autoPlay = co_await PrefsManager::getAutoPlay();
    if (!self) co_return;
    const bool notShowGesture = co_await PrefsManager::getNotShowGesture();
    if (!self) co_return;
    fontSize =
        std::clamp(realSetting(settings, kFontSizeSetting, kDefaultFontSize), kMinFontSize, kMaxFontSize);
    const double storedSpeed = realSetting(settings, kSpeedSetting, 1.0);
    // A stored speed outside the range above 0 up to 4 is replaced and not clamped: "10" gives
    // 1.0, not 4.
    speed = storedSpeed > 0 && storedSpeed <= 4 ? storedSpeed : 1.0;
    loopMode = intSetting(settings, kLoopModeSetting, 1);
    loopCount = intSetting(settings, kLoopCountSetting, 1);
    isSinglePause = settings.value(kSinglePauseSetting) == QLatin1String("1");
    isAutoPlay = autoPlay;
    isNotShowGesture = notShowGesture;
    Q_EMIT changed();
}

void AudioPlayPageState::initPlayerStreamListen() {
    // A second round of connections would run the handlers twice for one signal, so listening_
    // lets this happen once.
    if (listening_ || !player_) return;
    listening_ = true;
    connect(player_, &Player::completedChanged, this, &AudioPlayPageState::onCompleted);
    connect(player_, &Player::positionChanged, this, &AudioPlayPageState::onPlayerPosition);
    connect(player_, &Player::playingChanged, this, [this](bool playing) {
        if (!live()) return;
        isPlaying = playing;
        Q_EMIT changed();
    });
    connect(player_, &Player::bufferingChanged, this, [this](bool buffering) {
        if (!live()) return;
        playerBuffering_ = buffering;
        // Two causes are combined: the player may have finished buffering while an open is still
        // under way, and the page should then go on showing that it waits.
        isBuffering = opening_ || playerBuffering_;
        Q_EMIT changed();
    });
    connect(player_, &Player::durationChanged, this, [this](qint64 ms) {
        if (!live() || ms <= 0) return;
        // Applied again whenever a real duration arrives, so newly opened media takes on the
        // chosen speed as well.
        spawn(player_->setRate(speed), QStringLiteral("阅读页播放倍速"));
    });
    connect(player_, &Player::errorOccurred, this, [this](const QString& text) {
        if (!live()) return;
        // The end of the media that comes with it is no sentence's end.
        errorEndGeneration_ = openGeneration_;
        onOpenFailure(text);
    });
}

// ---- Loading -------------------------------------------------------------------------------

void AudioPlayPageState::resetParameter() {
    // Clears what belongs to one text. Font size, speed, loop settings and contentList stay, since
    // they carry over to the next one.
    isLoadError = false;
    loadingMessage = QString::fromUtf8("页面资源加载中，请稍候...");
    contentId.clear();
    categoryId.clear();
    pages.clear();
    pageCount = 0;
    pageIndexes.clear();
    segments.clear();
    // With segments empty, index 0 names no sentence yet, and currentSegment() returns null until
    // the load has filled them.
    currentIndex = 0;
    currentPageIndex = 0;
    currentPageSort = 0;
    currentAudioSrc.clear();
    isPlaying = false;
    currentReadTime = 0;
    isSegmentCompleted = false;
    // Otherwise the completion of a sentence from the old text could still fire.
    segmentCompleteTimer_.stop();
    isSelecting = false;
    isScrollEnabled = true;
    selectSegmentId.clear();
    selectSegmentIndex_ = -1;
    markedIndex_ = -1;
}

QCoro::Task<void> AudioPlayPageState::initReadContent(QString id) {
    QPointer<AudioPlayPageState> self(this);
    if (!live()) co_return;
    // Raising the counter makes an earlier load that is still waiting out of date, so the last
    // request wins when the user switches texts quickly.
    const quint64 generation = ++loadGeneration_;
    const quint64 sleeps = sleepFired_;
    // To be asked after each wait, before a member is touched. self is tested first, since the
    // other two tests read through it.
    const auto stale = [&] { return !self || !self->live() || generation != self->loadGeneration_; };
    if (!contentId.isEmpty() && contentId != id) {
        // Has to run before resetParameter, which clears the contentId and the sentences that the
        // record is built from. Loading the same id again writes no record here.
        saveLearnRecord();
        // A moment later, so that the words of the last sentence are stored first.
        // (A page that closes sooner sends them with its final report.)
        QTimer::singleShot(1000, this, [] {
            spawn(LearnHelper::submitRecordStudyPlayLog(), QStringLiteral("提交单词播放记录"));
        });
    }
    // The text being left stops speaking while the next one loads.
    if (player_ && player_->isPlaying()) spawn(pausePlayer(), QStringLiteral("阅读页暂停"));
    resetParameter();
    isLoading = true;
    // Set after the reset, which would have emptied it.
    contentId = id;
    Q_EMIT changed();
    try {
        const ApiQuery detailQuery{{QStringLiteral("id"), id}};
        ReadingContent content = co_await BigReadApi::readDetail(detailQuery);
        if (stale()) co_return;
        readingContent = std::move(content);
        categoryId = readingContent.pId.value_or(QString());
        if (!categoryId.isEmpty()) {
            const ApiQuery categoryQuery{{QStringLiteral("id"), categoryId}};
            const std::vector<ReadCategoryDto> chain = co_await BigReadApi::readParentCategory(categoryQuery);
            if (stale()) co_return;
            // The name comes from the second entry of the chain; a shorter chain leaves the name
            // as it was.
            if (chain.size() > 1) categoryName = chain[1].name;
        }
        co_await getDataList(generation);
        if (stale()) co_return;
        std::vector<ContentItem> items = readingContent.contents;
        // buildSegments and buildPageIndexes both rely on this order. The stable sort keeps items
        // with an equal sort in the order the server sent them.
        std::stable_sort(items.begin(), items.end(),
                         [](const ContentItem& a, const ContentItem& b) { return a.sort < b.sort; });
        // Type 1 items are gathered in the same sorted order in which buildSegments numbers them,
        // so a sentence's coverImageIndex is also its index in pages.
        for (const ContentItem& item : items)
            if (item.type == 1) pages.push_back(item);
        pageCount = int(pages.size());
        segments = buildSegments(items, AppConfig::ossBaseUrl());
        pageIndexes = buildPageIndexes(pages, segments, items);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // A failure of a load that has been replaced must not put its error over the new text.
        if (stale()) co_return;
        loadingMessage = serverMessage(failure).value_or(QString::fromUtf8("资源加载失败"));
        isLoadError = true;
        Log::warn(QStringLiteral("获取阅读内容详情失败：") + Log::redact(readingErrorText(failure)));
        Q_EMIT changed();
        Q_EMIT loadFinished();
        co_return;
    }
    isLoading = false;
    // Counting starts once the load has succeeded, so the time spent waiting is not reported as
    // reading.
    startLearningTimeTimer();
    spawn(initCollectStatus(), QStringLiteral("阅读收藏状态"));
    // A text that loaded but gave no sentence is shown as a failed load, as there is nothing to
    // play.
    if (segments.empty()) {
        isLoadError = true;
        loadingMessage = QString::fromUtf8("资源加载失败");
        Log::warn(QStringLiteral("获取阅读内容详情失败：没有句子 ") + id);
        Q_EMIT changed();
        Q_EMIT loadFinished();
        co_return;
    }
    Q_EMIT changed();
    for (size_t i = 0; i < contentList.size(); ++i)
        if (contentList[i].id == contentId) Q_EMIT scrollListTo(int(i));
    if (sleeps != sleepFired_) {
        // The sleep timer ran out during the load: the text is shown, and stays silent.
        markCurrent(0);
    } else {
        co_await playNext(0);
        if (stale()) co_return;
    }
    Q_EMIT loadFinished();
}

// Builds the list from up to three sources, each replacing the one before: the category's folder,
// the collected texts, and the list supplied by the page's arguments. contentList is set at the
// very end, so the old list stays visible until the new one is complete. Without a category it is
// left alone.
QCoro::Task<void> AudioPlayPageState::getDataList(quint64 generation) {
    QPointer<AudioPlayPageState> self(this);
    if (categoryId.isEmpty()) co_return;
    std::vector<ReadingContentListDto> list;
    const ApiQuery query{{QStringLiteral("rid"), categoryId},
                         {QStringLiteral("PageIndex"), 1},
                         {QStringLiteral("PageSize"), 10000}};
    const std::vector<ReadingListDto> folder = co_await BigReadApi::readList(query);
    // self is tested first, because loadGeneration_ is a member of the object that may be gone.
    if (!self || generation != loadGeneration_) co_return;
    for (const ReadingListDto& r : folder)
        list.push_back({r.id, r.name, r.cover.value_or(QString())});
    if (args_.fromCollect) {
        const std::vector<CollectListDto> collected = co_await CollectApi::getCollectList(2, 10000, true);
        if (!self || generation != loadGeneration_) co_return;
        list.clear();
        for (const CollectListDto& c : collected)
            list.push_back({c.id, c.name, c.cover});
    }
    if (args_.listProvider) {
        std::vector<ReadingContentListDto> provided = co_await args_.listProvider();
        if (!self || generation != loadGeneration_) co_return;
        list = std::move(provided);
    }
    contentList = std::move(list);
    Q_EMIT changed();
}

QCoro::Task<void> AudioPlayPageState::initCollectStatus() {
    QPointer<AudioPlayPageState> self(this);
    // Has its own counter because a load and toggleCollect can both ask at the same time; the
    // latest question's answer is the one that counts. A failed query leaves the mark unchanged.
    const quint64 generation = ++collectGeneration_;
    const QString id = contentId;
    if (id.isEmpty()) co_return;
    try {
        const bool collected = co_await LearningListApi::getIscollect(id, 2);
        if (!self || !self->live() || generation != self->collectGeneration_ || id != self->contentId)
            co_return;
        isCollected = collected;
        Q_EMIT changed();
    } catch (...) {
        Log::warn(QStringLiteral("获取收藏状态失败: ") + readingErrorText(std::current_exception()));
    }
}

QCoro::Task<void> AudioPlayPageState::toggleCollect() {
    QPointer<AudioPlayPageState> self(this);
    const QString id = contentId;
    // A second tap while the change is on its way is ignored, so two changes do not cross.
    if (id.isEmpty() || collectBusy_) co_return;
    collectBusy_ = true;
    try {
        co_await LearningListApi::addCollect(id, isCollected, 2);
    } catch (...) {
        Log::warn(QStringLiteral("收藏失败: ") + readingErrorText(std::current_exception()));
    }
    if (!self) co_return;
    // Released after a failure as well, or the button would stay dead for the rest of the page's
    // life.
    collectBusy_ = false;
    // The mark always follows the server's own answer to the status question (an answer to the
    // change that could not be read does not leave a stale mark).
    if (live() && id == contentId) co_await initCollectStatus();
}

// ---- Options -------------------------------------------------------------------------------

QCoro::Task<void> AudioPlayPageState::setLandscapeSpeed(double value) {
    QPointer<AudioPlayPageState> self(this);
    co_await PrefsManager::setSpeed(value);
    if (!self || !self->live()) co_return;
    // Kept in the state as well as sent to the player, because the durationChanged handler applies
    // it to media opened later.
    speed = value;
    Q_EMIT changed();
    if (player_) co_await player_->setRate(value);
}

void AudioPlayPageState::setLoopMode(int mode) {
    if (!live()) return;
    loopMode = mode;
    Q_EMIT changed();
}

void AudioPlayPageState::setSleepTimer(int minutes) {
    // Zero or less is ignored and does not switch a running timer off.
    if (!live() || minutes < 1) return;
    timerMinutes = minutes;
    sleepTimer_.stop();
    // The product is computed in 64 bits and capped, because the timer takes an int. With 60000 ms
    // to the minute, 35791 minutes still fit and 35792 are cut to the limit.
    sleepTimer_.start(
        int(std::min<qint64>(qint64(minutes) * services_.minuteMs, std::numeric_limits<int>::max())));
    MessageSink::instance().success(QString::fromUtf8("设置成功"));
    Q_EMIT changed();
}

void AudioPlayPageState::onSleepTimer() {
    sleepTimer_.stop();
    // initReadContent compares this count before and after its load, and so learns that the timer
    // ran out while there was nothing to pause yet.
    ++sleepFired_;
    spawn(pausePlayer(), QStringLiteral("定时暂停"));
    if (!live()) return;
    timerMinutes = -1;
    Q_EMIT changed();
}

// Changes the size on screen without storing it; saveFontSize does that with the same limits.
void AudioPlayPageState::setFontSize(double size) {
    if (!live()) return;
    fontSize = std::clamp(size, kMinFontSize, kMaxFontSize);
    Q_EMIT changed();
    Q_EMIT currentSegmentChanged(currentIndex);
}

void AudioPlayPageState::saveFontSize(double size) {
    spawnWrite(
        saveSetting(kFontSizeSetting, PlayerText::decimal(std::clamp(size, kMinFontSize, kMaxFontSize))),
        QStringLiteral("保存阅读字号"));
}

void AudioPlayPageState::toggleSinglePause() {
    if (!live()) return;
    isSinglePause = !isSinglePause;
    spawnWrite(saveSetting(kSinglePauseSetting, isSinglePause ? QStringLiteral("1") : QStringLiteral("0")),
               QStringLiteral("保存单句暂停"));
    Q_EMIT changed();
}

// Leaving intensive mode sets the single pause aside and switches it off, and coming back restores
// it: on, then off while listening, then on again. The stored setting is not written here, so the
// switch-off does not outlast the page.
void AudioPlayPageState::changeReadMode(int mode) {
    if (!live()) return;
    const bool switching = mode != readMode;
    readMode = mode;
    if (mode == intensive) {
        sleepTimer_.stop();
        timerMinutes = -1;
        // Restored only on a real switch: a second tap on 精读 keeps the pause as it is now.
        if (switching) isSinglePause = savedSinglePause;
    } else {
        // Set aside only on a real switch: a second tap on 熏听 does not overwrite the saved
        // pause with the switched-off one.
        if (switching) savedSinglePause = isSinglePause;
        isSinglePause = false;
        if (!isPlaying) spawn(togglePlay(), QStringLiteral("熏听开始播放"));
    }
    Q_EMIT changed();
}

QCoro::Task<void> AudioPlayPageState::hideGesture(bool forGood) {
    QPointer<AudioPlayPageState> self(this);
    // For good, the choice is stored in the preferences and on the settings side; otherwise the
    // hint is hidden for this page alone. initParameter reads the one from the preferences.
    if (forGood) {
        co_await PrefsManager::setNotShowGesture();
        co_await saveSetting(kGestureSetting, QStringLiteral("true"));
    }
    if (!self || !self->live()) co_return;
    isNotShowGesture = true;
    Q_EMIT changed();
}

void AudioPlayPageState::setShowList(bool shown) {
    if (!live()) return;
    isShowList = shown;
    // Sent before scrollListTo, so a directly connected view has heard that the list is open
    // before it is asked to scroll.
    Q_EMIT changed();
    if (shown)
        for (size_t i = 0; i < contentList.size(); ++i)
            if (contentList[i].id == contentId) Q_EMIT scrollListTo(int(i));
}

// ---- Reports -------------------------------------------------------------------------------

void AudioPlayPageState::startLearningTimeTimer() {
    study_.counter().restart();
}

void AudioPlayPageState::saveLearnRecord() {
    // Taken before the checks, so the seconds leave the count even when no record is written.
    const qint64 seconds = study_.counter().take();
    const SegmentItemDto* c = currentSegment();
    if (!c) {
        Log::warn(QStringLiteral("添加学习记录未知异常：没有句子"));
        return;
    }
    if (seconds <= 0 || contentId.isEmpty()) return;
    // The seconds are taken from the count here: the session's end waits for this report.
    spawnWrite(LearnHelper::saveNewwrokLearnRecord(seconds, contentId, c->paragraphIndex + 1),
               QStringLiteral("阅读学习记录"));
}

void AudioPlayPageState::sendFinalReport() {
    // Both dispose and the end of the session lead here; whichever comes first sends the report
    // and the other does nothing.
    if (finalReportSent_ || disposed_) return;
    finalReportSent_ = true;
    const qint64 seconds = study_.takeLast();
    const SegmentItemDto* c = currentSegment();
    if (c && seconds > 0 && !contentId.isEmpty())
        spawnWrite(LearnHelper::saveNewwrokLearnRecord(seconds, contentId, c->paragraphIndex + 1),
                   QStringLiteral("阅读学习记录"));
    // Sent even when no reading time is reported, since words may have been played all the same.
    spawnWrite(LearnHelper::submitRecordStudyPlayLog(), QStringLiteral("提交单词播放记录"));
}

} // namespace orvan
