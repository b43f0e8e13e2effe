#include "audio_play_page_state.h"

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

bool isEndMark(const QString& token) {
    static const QStringList marks{QStringLiteral("."), QStringLiteral("!"), QStringLiteral("?"),
                                   QStringLiteral(":"), QStringLiteral(";"), QString::fromUtf8("……")};
    return marks.contains(token);
}

bool hasLetterOrDigit(const QString& text) {
    for (const QChar c : text)
        if (c.isLetterOrNumber()) return true;
    return false;
}

bool hasAsciiLetter(const QString& text) {
    for (const QChar c : text)
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
            (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            return true;
    return false;
}

QString md5(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString errorText(std::exception_ptr e) {
    return GuardedScope::describe(e);
}

// The server's own "message" of a failed request, when it sent one.
std::optional<QString> serverMessage(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const ApiRequestError& a) {
        if (a.messageText() && !a.messageText()->isEmpty()) return a.messageText();
    } catch (...) {
    }
    return std::nullopt;
}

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
    const int v = settings.value(name).trimmed().toInt(&ok);
    return ok ? v : fallback;
}
} // namespace

// ---- Services ------------------------------------------------------------------------------

AudioPlayPageServices AudioPlayPageServices::defaults() {
    AudioPlayPageServices s;
    s.makePlayer = [](QObject* parent) -> Player* {
        PlayerOptions options;
        options.video = false;
        options.audioOutputs = AudioOutput::forThisMachine();
        return new MpvPlayer(options, parent);
    };
    return s;
}

AudioPlayPageServices& AudioPlayPageServices::installed() {
    static AudioPlayPageServices s = defaults();
    return s;
}

// ---- Rules ---------------------------------------------------------------------------------

qint64 AudioPlayPageState::formatDoubleStringToInt(const QString& seconds) {
    bool ok = false;
    const double v = seconds.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return 0;
    const double units = v * 10000;
    // Beyond what a qint64 holds is no time of a paragraph.
    if (std::abs(units) > 9.0e15) return 0;
    return qint64(std::trunc(units + (units >= 0 ? 1e-6 : -1e-6)));
}

bool AudioPlayPageState::isPunctuationToken(const QString& token) {
    static const QStringList tokens{QStringLiteral(","),  QStringLiteral("."),  QStringLiteral("'"),
                                    QStringLiteral("\""), QStringLiteral("!"),  QStringLiteral(" "),
                                    QStringLiteral("  "), QStringLiteral("   ")};
    return tokens.contains(token);
}

std::vector<SegmentItemDto> AudioPlayPageState::buildSegments(const std::vector<ContentItem>& items,
                                                              const QString& storageBase) {
    std::vector<SegmentItemDto> out;
    qint64 pictureSort = 0;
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
        ++paragraph;
        const std::vector<WordDto>& t = item.words;
        const int n = int(t.size());
        const int firstOfParagraph = int(out.size());
        const auto word = [&](int i) { return t[size_t(i)].word.value_or(QString()); };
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
                    prev.id = md5(prev.text);
                    prev.endIndex = k;
                }
                s = k + 1;
                continue;
            }
            const QString follower = k + 1 < n ? word(k + 1) : word(n - 1);
            const bool q = follower == QLatin1String("\"") || follower == QLatin1String(" ");
            const int last = q ? std::min(k + 1, n - 1) : k;
            const qint64 start =
                int(out.size()) == firstOfParagraph ? 0 : formatDoubleStringToInt(t[size_t(s)].start);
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
            end = std::max(end, formatDoubleStringToInt(t[size_t(i)].end));
        }
        if (words) {
            const qint64 start =
                int(out.size()) == firstOfParagraph ? 0 : formatDoubleStringToInt(t[size_t(s)].start);
            add(s, n - 1, QString(), start, end);
        }
    }
    return out;
}

std::vector<ImageSortAndIndexDto>
AudioPlayPageState::buildPageIndexes(const std::vector<ContentItem>& pages,
                                     const std::vector<SegmentItemDto>& segments,
                                     const std::vector<ContentItem>& items) {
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

std::optional<QString> AudioPlayPageState::nextInList(const QString& current, const QStringList& ids) {
    if (ids.isEmpty()) return std::nullopt;
    const int i = ids.indexOf(current);
    if (i < 0 || i + 1 >= ids.size()) return ids.first();
    return ids[i + 1];
}

std::optional<QString> AudioPlayPageState::previousInList(const QString& current, const QStringList& ids) {
    const int i = ids.indexOf(current);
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

const QList<DialogItem>& AudioPlayPageState::loopModeOptions() {
    static const QList<DialogItem> items{
        option("顺序播放", QStringLiteral("3"), "assets/coursewares/liebiaoxunhuanbai.png"),
        option("列表循环", QStringLiteral("1"), "assets/coursewares/liebiao.png"),
        option("单篇循环", QStringLiteral("2"), "assets/coursewares/danpianxunhuan.png")};
    return items;
}

const QList<DialogItem>& AudioPlayPageState::timerOptions() {
    static const QList<DialogItem> items{
        option("90分", QStringLiteral("90")), option("60分", QStringLiteral("60")),
        option("30分", QStringLiteral("30")), option("15分", QStringLiteral("15"))};
    return items;
}

// ---- Life ----------------------------------------------------------------------------------

AudioPlayPageState::AudioPlayPageState(AudioPlayPageArgs args, AudioPlayPageServices services,
                                       QObject* parent)
    : QObject(parent), args_(std::move(args)), services_(std::move(services)), counter_(*services_.elapsed) {
    readingContent.name = QString::fromUtf8("加载中...");
    player_ = services_.makePlayer ? services_.makePlayer(this) : nullptr;
    segmentCompleteTimer_.setSingleShot(true);
    connect(&segmentCompleteTimer_, &QTimer::timeout, this, [this] {
        const int index = pendingSegment_;
        const quint64 load = pendingLoad_;
        if (load != loadGeneration_) return;
        spawn(segmentPlayCompleted(index), QStringLiteral("句子播放完成"));
    });
    sleepTimer_.setSingleShot(true);
    connect(&sleepTimer_, &QTimer::timeout, this, [this] { onSleepTimer(); });
    finalSave_ = FinalSaves::add(QStringLiteral("阅读页学习记录"), [self = QPointer(this)] {
        if (self) self->sendFinalReport();
    });
}

AudioPlayPageState::~AudioPlayPageState() {
    dispose();
}

const SegmentItemDto* AudioPlayPageState::currentSegment() const {
    if (currentIndex < 0 || currentIndex >= int(segments.size())) return nullptr;
    return &segments[size_t(currentIndex)];
}

QCoro::Task<void> AudioPlayPageState::initAppPage() {
    QPointer<AudioPlayPageState> self(this);
    EventBus::instance().emit(events::appSidebar, false);
    isPageReady = true;
    Q_EMIT changed();
    co_await initParameter();
    if (!self || !self->live()) co_return;
    initPlayerStreamListen();
    co_await initReadContent(args_.contentId);
}

void AudioPlayPageState::dispose() {
    if (disposed_) return;
    sleepTimer_.stop();
    segmentCompleteTimer_.stop();
    // The report first: it reads the sentence and the count of the text being left.
    sendFinalReport();
    disposed_ = true;
    ++loadGeneration_;
    ++openGeneration_;
    ++collectGeneration_;
    finalSave_ = {};
    // The player ends with the state (its child); nothing of it is awaited after this.
    if (player_) player_->disconnect(this);
    EventBus::instance().emit(events::appSidebar, true);
}

QCoro::Task<void> AudioPlayPageState::initParameter() {
    QPointer<AudioPlayPageState> self(this);
    QMap<QString, QString> settings;
    try {
        settings = co_await SysSettingApi::getSysSettingsByModule(Module::big_read);
    } catch (...) {
        Log::warn(QStringLiteral("读取阅读设置失败: ") + errorText(std::current_exception()));
    }
    if (!self) co_return;
    const bool autoPlay = co_await PrefsManager::getAutoPlay();
    if (!self) co_return;
    const bool notShowGesture = co_await PrefsManager::getNotShowGesture();
    if (!self) co_return;
    fontSize =
        std::clamp(realSetting(settings, kFontSizeSetting, kDefaultFontSize), kMinFontSize, kMaxFontSize);
    const double storedSpeed = realSetting(settings, kSpeedSetting, 1.0);
    speed = storedSpeed > 0 && storedSpeed <= 4 ? storedSpeed : 1.0;
    loopMode = intSetting(settings, kLoopModeSetting, 1);
    loopCount = intSetting(settings, kLoopCountSetting, 1);
    isSinglePause = settings.value(kSinglePauseSetting) == QLatin1String("1");
    isAutoPlay = autoPlay;
    isNotShowGesture = notShowGesture;
    Q_EMIT changed();
}

void AudioPlayPageState::initPlayerStreamListen() {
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
        isBuffering = opening_ || playerBuffering_;
        Q_EMIT changed();
    });
    connect(player_, &Player::durationChanged, this, [this](qint64 ms) {
        if (!live() || ms <= 0) return;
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
    isLoadError = false;
    loadingMessage = QString::fromUtf8("页面资源加载中，请稍候...");
    contentId.clear();
    categoryId.clear();
    pages.clear();
    pageCount = 0;
    pageIndexes.clear();
    segments.clear();
    currentIndex = 0;
    currentPageIndex = 0;
    currentPageSort = 0;
    currentAudioSrc.clear();
    isPlaying = false;
    currentReadTime = 0;
    isSegmentCompleted = false;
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
    const quint64 generation = ++loadGeneration_;
    const quint64 sleeps = sleepFired_;
    const auto stale = [&] { return !self || !self->live() || generation != self->loadGeneration_; };
    if (!contentId.isEmpty() && contentId != id) {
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
            if (chain.size() > 1) categoryName = chain[1].name;
        }
        co_await getDataList(generation);
        if (stale()) co_return;
        std::vector<ContentItem> items = readingContent.contents;
        std::stable_sort(items.begin(), items.end(),
                         [](const ContentItem& a, const ContentItem& b) { return a.sort < b.sort; });
        for (const ContentItem& item : items)
            if (item.type == 1) pages.push_back(item);
        pageCount = int(pages.size());
        segments = buildSegments(items, AppConfig::ossBaseUrl());
        pageIndexes = buildPageIndexes(pages, segments, items);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (stale()) co_return;
        loadingMessage = serverMessage(failure).value_or(QString::fromUtf8("资源加载失败"));
        isLoadError = true;
        Log::warn(QStringLiteral("获取阅读内容详情失败：") + Log::redact(errorText(failure)));
        Q_EMIT changed();
        Q_EMIT loadFinished();
        co_return;
    }
    isLoading = false;
    startLearningTimeTimer();
    spawn(initCollectStatus(), QStringLiteral("阅读收藏状态"));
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

QCoro::Task<void> AudioPlayPageState::getDataList(quint64 generation) {
    QPointer<AudioPlayPageState> self(this);
    if (categoryId.isEmpty()) co_return;
    std::vector<ReadingContentListDto> list;
    const ApiQuery query{{QStringLiteral("rid"), categoryId},
                         {QStringLiteral("PageIndex"), 1},
                         {QStringLiteral("PageSize"), 10000}};
    const std::vector<ReadingListDto> folder = co_await BigReadApi::readList(query);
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
        Log::warn(QStringLiteral("获取收藏状态失败: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<void> AudioPlayPageState::toggleCollect() {
    QPointer<AudioPlayPageState> self(this);
    const QString id = contentId;
    if (id.isEmpty() || collectBusy_) co_return;
    collectBusy_ = true;
    try {
        co_await LearningListApi::addCollect(id, isCollected, 2);
    } catch (...) {
        Log::warn(QStringLiteral("收藏失败: ") + errorText(std::current_exception()));
    }
    if (!self) co_return;
    collectBusy_ = false;
    // The mark always follows the server's own answer to the status question (an answer to the
    // change that could not be read does not leave a stale mark).
    if (live() && id == contentId) co_await initCollectStatus();
}

// ---- Playback ------------------------------------------------------------------------------

QCoro::Task<void> AudioPlayPageState::startPlay() {
    QPointer<AudioPlayPageState> self(this);
    clearSelectionSync();
    if (!live() || !player_ || isSelecting || segments.empty()) co_return;
    const quint64 request = ++playRequest_;
    pauseAtRequest_ = pauseGeneration_;
    // While an address opens, the running call plays whatever sentence is current when it is
    // ready: a second call only leaves its request.
    if (opening_) co_return;
    for (;;) {
        const SegmentItemDto* s = currentSegment();
        if (!s) co_return;
        const QString src = s->audioSrc;
        isAudioChanged = src != currentAudioSrc;
        currentAudioSrc = src;
        if (src.isEmpty()) {
            markCurrent(currentIndex);
            MessageSink::instance().error(QString::fromUtf8("这一段没有音频"));
            co_return;
        }
        selectSegmentId.clear();
        if (!isAudioChanged) break;
        const quint64 open = ++openGeneration_;
        opening_ = true;
        isBuffering = true;
        Q_EMIT changed();
        std::exception_ptr failure;
        try {
            co_await player_->open(src, false);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (!failure && live() && open == openGeneration_)
            co_await QCoro::sleepFor(std::chrono::milliseconds(services_.openSettleMs));
        if (!self) co_return;
        opening_ = false;
        isBuffering = playerBuffering_;
        if (!live() || open != openGeneration_) co_return;
        if (failure) {
            currentAudioSrc.clear();
            if (playRequest_ == request) {
                onOpenFailure(errorText(failure));
                co_return;
            }
        }
        Q_EMIT changed();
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
        co_await player_->seek(s->start / 10);
        if (!self || !self->live() || open != self->openGeneration_ || request != self->playRequest_ ||
            self->pauseAtRequest_ != self->pauseGeneration_)
            co_return;
        co_await playPlayer();
    } catch (...) {
        if (!self) co_return;
        Log::warn(QStringLiteral("播放音频失败: ") + Log::redact(errorText(std::current_exception())));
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
    isProcessing = false;
    if (player_) co_await player_->play();
}

QCoro::Task<void> AudioPlayPageState::pausePlayer() {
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
    if (c.isReadCurrentSegment && markedIndex_ == index) return;
    for (SegmentItemDto& s : segments) {
        if (s.id == c.id) continue;
        s.isReadCurrentSegment = false;
        for (SegmentWordDto& w : s.words)
            w.isSelected = w.isHighlighted = false;
    }
    c.isReadCurrentSegment = true;
    markedIndex_ = index;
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
        spawn(player_->pause(), QStringLiteral("阅读页暂停"));
        return;
    }
    if (isProcessing || segments.empty() || opening_) return;
    const qint64 d = player_->durationMs();
    if (positionMs <= 0 || d == 0 || positionMs > d) return;
    const SegmentItemDto* current = currentSegment();
    // A late position of another address belongs to no sentence of this one.
    if (!current || player_->source() != current->audioSrc) return;
    currentReadTime = positionMs * 10;
    markCurrent(currentIndex);
    SegmentItemDto& c = segments[size_t(currentIndex)];
    int spoken = -1;
    for (size_t i = 0; i < c.words.size(); ++i) {
        const SegmentWordDto& w = c.words[i];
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
        if (w.isHighlighted != highlighted || w.isSelected) touched << int(i);
        w.isHighlighted = highlighted;
        w.isSelected = false;
    }
    if (!touched.isEmpty()) Q_EMIT wordsChanged(currentIndex, touched);
    isSegmentCompleted = false;
    if (currentReadTime > std::min(c.end, d * 10 - 1)) {
        isSegmentCompleted = true;
        spawn(segmentPlayCompletedWrap(currentIndex), QStringLiteral("句子播放结束"));
    }
}

void AudioPlayPageState::onCompleted(bool completed) {
    if (!completed || !live()) return;
    currentReadTime = 0;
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
    if (!live() || open != openGeneration_ || errorEndGeneration_ == open || opening_) return;
    if (isSegmentCompleted || segments.empty()) return;
    spawn(segmentPlayCompletedWrap(currentIndex), QStringLiteral("句子播放结束"));
}

QCoro::Task<void> AudioPlayPageState::segmentPlayCompletedWrap(int index) {
    QPointer<AudioPlayPageState> self(this);
    co_await pausePlayer();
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
    spawn(recordStudyPlayLogToDB(words), QStringLiteral("记录句子单词"));
    const bool last = index == int(segments.size()) - 1;
    if (readMode == immersive) {
        if (loopMode == 4) {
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
    co_await playNext();
}

QCoro::Task<void> AudioPlayPageState::recordStudyPlayLogToDB(QStringList words) {
    const QString id = contentId;
    QStringList kept;
    for (const QString& w : words)
        if (hasAsciiLetter(w)) kept << w;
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
    for (SegmentItemDto& s : segments)
        for (SegmentWordDto& w : s.words)
            w.isSelected = w.isHighlighted = false;
}

bool AudioPlayPageState::guarded() {
    return ClickUtils::isDuplicatedClick();
}

// ---- Navigation ----------------------------------------------------------------------------

QCoro::Task<void> AudioPlayPageState::playNext(std::optional<int> initIndex) {
    QPointer<AudioPlayPageState> self(this);
    if (!live() || segments.empty()) co_return;
    if (initIndex) {
        // An index from another list is no sentence of this one.
        if (*initIndex < 0 || *initIndex >= int(segments.size())) co_return;
        currentIndex = *initIndex;
    } else if (currentIndex < int(segments.size()) - 1) {
        currentIndex = std::max(currentIndex + 1, 0);
    } else if (readMode == immersive) {
        co_await playNextContent();
        co_return;
    } else if (readMode == intensive) {
        requestCompletion(true);
        co_return;
    } else {
        currentIndex = int(segments.size()) - 1;
    }
    co_await startPlay();
}

QCoro::Task<void> AudioPlayPageState::playPrevious() {
    if (!live() || segments.empty()) co_return;
    if (currentIndex < 1) {
        currentIndex = 0;
        if (readMode == immersive && loopMode != 2) {
            co_await playPreviousContent();
            co_return;
        }
    } else {
        currentIndex = std::min(currentIndex - 1, int(segments.size()) - 1);
    }
    co_await startPlay();
}

QCoro::Task<void> AudioPlayPageState::playNextTap() {
    QPointer<AudioPlayPageState> self(this);
    if (guarded()) co_return;
    co_await pausePlayer();
    if (!self) co_return;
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
    int a = std::clamp(currentPageIndex, 0, int(pageIndexes.size()) - 1);
    if (a >= int(pageIndexes.size()) - 1) {
        if (readMode == intensive) {
            requestCompletion(false);
            co_return;
        }
        if (readMode == immersive && loopMode != 2) {
            co_await playNextContent(true);
            co_return;
        }
        if (readMode == immersive) a = 0;
    } else {
        ++a;
    }
    const int index = firstSentenceOfPicture(segments, pageIndexes[size_t(a)].sort);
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
    const int a = std::clamp(currentPageIndex - 1, 0, int(pageIndexes.size()) - 1);
    const int index = firstSentenceOfPicture(segments, pageIndexes[size_t(a)].sort);
    if (index >= 0) currentIndex = index;
    currentLoop = 1;
    co_await pausePlayer();
    if (!self) co_return;
    co_await startPlay();
}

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
            Log::warn(QStringLiteral("获取相邻文章失败: ") + errorText(std::current_exception()));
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
    if (readMode == intensive && !isForcePlayNext) co_return;
    currentLoop = 1;
    co_await pausePlayer();
    if (!self || !self->live()) co_return;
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

QCoro::Task<void> AudioPlayPageState::openNeighbour(bool forward) {
    QPointer<AudioPlayPageState> self(this);
    currentLoop = 1;
    co_await pausePlayer();
    if (!self || !self->live()) co_return;
    const quint64 generation = loadGeneration_;
    const std::optional<QString> id = co_await neighbourId(forward);
    if (!self || !self->live() || generation != self->loadGeneration_) co_return;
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
    saveLearnRecord();
    currentIndex = 0;
    co_await startPlay();
}

QCoro::Task<void> AudioPlayPageState::restartLearn() {
    isCompletedShown = false;
    Q_EMIT completionDismissed();
    co_await rePlayback();
}

void AudioPlayPageState::requestCompletion(bool withReport) {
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
    if (index < 0 || index >= int(segments.size()) || index == currentIndex) co_return;
    if (guarded()) co_return;
    currentIndex = index;
    currentLoop = 1;
    co_await pausePlayer();
    if (!self) co_return;
    co_await startPlay();
}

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

// ---- Options -------------------------------------------------------------------------------

QCoro::Task<void> AudioPlayPageState::setLandscapeSpeed(double value) {
    QPointer<AudioPlayPageState> self(this);
    co_await PrefsManager::setSpeed(value);
    if (!self || !self->live()) co_return;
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
    if (!live() || minutes < 1) return;
    timerMinutes = minutes;
    sleepTimer_.stop();
    sleepTimer_.start(
        int(std::min<qint64>(qint64(minutes) * services_.minuteMs, std::numeric_limits<int>::max())));
    MessageSink::instance().success(QString::fromUtf8("设置成功"));
    Q_EMIT changed();
}

void AudioPlayPageState::onSleepTimer() {
    sleepTimer_.stop();
    ++sleepFired_;
    spawn(pausePlayer(), QStringLiteral("定时暂停"));
    if (!live()) return;
    timerMinutes = -1;
    Q_EMIT changed();
}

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
    Q_EMIT changed();
    if (shown)
        for (size_t i = 0; i < contentList.size(); ++i)
            if (contentList[i].id == contentId) Q_EMIT scrollListTo(int(i));
}

// ---- Selection -----------------------------------------------------------------------------

const std::vector<SegmentWordDto>& AudioPlayPageState::getCurrentWordList() const {
    // The sentence the drag started on (two sentences of the same text share an id, but only the
    // one being read has measured words).
    if (selectSegmentIndex_ >= 0 && selectSegmentIndex_ < int(segments.size()) &&
        segments[size_t(selectSegmentIndex_)].id == selectSegmentId)
        return segments[size_t(selectSegmentIndex_)].words;
    return noWords_;
}

std::optional<int> AudioPlayPageState::findWordIndexAtPosition(QPointF p) const {
    return hitTest(getCurrentWordList(), p);
}

std::optional<int> AudioPlayPageState::findWordIndexAtPositionIn(int segmentIndex, QPointF p) const {
    if (segmentIndex < 0 || segmentIndex >= int(segments.size())) return std::nullopt;
    return hitTest(segments[size_t(segmentIndex)].words, p);
}

std::optional<int> AudioPlayPageState::hitTest(const std::vector<SegmentWordDto>& words, QPointF p) {
    for (size_t i = 0; i < words.size(); ++i) {
        if (!words[i].rect) continue;
        const QRectF& r = *words[i].rect;
        if (r.left() <= p.x() && p.x() < r.right() && r.top() <= p.y() && p.y() < r.bottom()) return int(i);
    }
    return std::nullopt;
}

QStringList AudioPlayPageState::getSelectedText() const {
    QStringList out;
    for (const SegmentWordDto& w : getCurrentWordList())
        if (w.isSelected) out << w.text();
    return out;
}

void AudioPlayPageState::setWordRects(int segmentIndex, const std::vector<std::optional<QRectF>>& rects) {
    if (segmentIndex < 0 || segmentIndex >= int(segments.size())) return;
    std::vector<SegmentWordDto>& words = segments[size_t(segmentIndex)].words;
    for (size_t i = 0; i < words.size(); ++i)
        words[i].rect = i < rects.size() ? rects[i] : std::nullopt;
}

QCoro::Task<void> AudioPlayPageState::handleSelectionStart(int segmentIndex, QPointF position) {
    QPointer<AudioPlayPageState> self(this);
    if (segmentIndex != currentIndex || !currentSegment()) co_return;
    co_await pausePlayer();
    if (!self || !self->live() || segmentIndex >= int(segments.size())) co_return;
    isScrollEnabled = false;
    selectSegmentId = segments[size_t(segmentIndex)].id;
    selectSegmentIndex_ = segmentIndex;
    isSelecting = true;
    clearSelectionSync();
    selectStartIndex = findWordIndexAtPosition(position);
    selectEndIndex = selectStartIndex;
    if (selectStartIndex) segments[size_t(segmentIndex)].words[size_t(*selectStartIndex)].isSelected = true;
    Q_EMIT wordsChanged(segmentIndex, {});
    Q_EMIT changed();
}

void AudioPlayPageState::handleSelectionUpdate(QPointF position) {
    if (!live() || !isSelecting) return;
    pointerPosition = position;
    if (!selectStartIndex) return;
    const std::optional<int> end = findWordIndexAtPosition(pointerPosition);
    if (!end) return;
    selectEndIndex = end;
    const int a = std::min(*selectStartIndex, *end);
    const int b = std::max(*selectStartIndex, *end);
    if (selectSegmentIndex_ < 0 || selectSegmentIndex_ >= int(segments.size())) return;
    std::vector<SegmentWordDto>& words = segments[size_t(selectSegmentIndex_)].words;
    QList<int> touched;
    for (int i = 0; i < int(words.size()); ++i) {
        const bool selected = i >= a && i <= b;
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
    static const QRegularExpression refused(QStringLiteral("[ ,\"?.]"));
    if (word.isEmpty() || word.contains(refused)) co_return;
    s.words[size_t(tokenIndex)].isSelected = true;
    Q_EMIT wordsChanged(segmentIndex, {tokenIndex});
    const QString id = s.id;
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

void AudioPlayPageState::showTranslation(const QString& text, const QString& sentence, const QString& media) {
    if (!live() || text.isEmpty() || !hasAsciiLetter(text)) return;
    TranslationRequest request;
    request.text = text;
    request.context = context_;
    request.sentence = sentence;
    request.videoPath = media;
    QPointer<AudioPlayPageState> self(this);
    request.onClose = [self] {
        if (!self || !self->live()) return;
        spawn(self->playPlayer(), QStringLiteral("面板关闭后继续播放"));
        Q_EMIT self->panelClosed();
    };
    Q_EMIT translationRequested(text, sentence, media);
    TranslationOverlayHook::showTranslationDialog(request);
}

// ---- Reports -------------------------------------------------------------------------------

void AudioPlayPageState::startLearningTimeTimer() {
    counter_.restart();
}

void AudioPlayPageState::saveLearnRecord() {
    const qint64 seconds = counter_.take();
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
    if (finalReportSent_ || disposed_) return;
    finalReportSent_ = true;
    const qint64 seconds = counter_.take();
    counter_.stop();
    const SegmentItemDto* c = currentSegment();
    if (c && seconds > 0 && !contentId.isEmpty())
        spawnWrite(LearnHelper::saveNewwrokLearnRecord(seconds, contentId, c->paragraphIndex + 1),
                   QStringLiteral("阅读学习记录"));
    spawnWrite(LearnHelper::submitRecordStudyPlayLog(), QStringLiteral("提交单词播放记录"));
}

} // namespace orvan
