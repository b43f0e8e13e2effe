/*
 * Takes one video of a list through its life: settings, details and subtitle lines are fetched,
 * the media is opened and played, then the collect flag is read and the resume offer made. The
 * steps (next, previous, chosen entry) report the counted seconds, settle on an index in episodes_
 * and let makeCurrent start the load. Three numbers guard the waiting code: stepGeneration_ for
 * navigation, loadGeneration_ for loads and openGeneration_ for opened media; whoever wakes with
 * an outdated number gives up. The player's signals drive the learning-time count and, at the end
 * of a video, the next step.
 */
#include "video_play_page.h"

#include "core/base/app_shutdown.h"
#include "core/base/build_settings.h"
#include "core/base/log.h"
#include "core/base/message_sink.h"
#include "core/base/network_access.h"
#include "core/base/spawn.h"
#include "core/kit/dialog_helper.h"
#include "language/learn_helper.h"
#include "language/subtitles_service.h"
#include "player/audio_output.h"
#include "player/mpv_player.h"
#include "player/translation_overlay_hook.h"
#include "player/video_control_bar_controller.h"
#include "player/video_control_bar_widget.h"
#include "player/video_view.h"
#include "server/api_exception.h"
#include "server/http_transfer.h"
#include "server/learning_list_api.h"
#include "server/translate_api.h"
#include "store/sys_setting_api.h"

#include <QApplication>
#include <QNetworkRequest>
#include <QUrl>

#include <cmath>

namespace orvan {

namespace {
// These names are both read in readSettings and written by the setters further down, so a changed
// name loses the choice a learner has already stored.
const QString kVisibleSetting = QStringLiteral("isVisibleSubtitleArea");
const QString kLoopSetting = QStringLiteral("VideoLoopMode");
const QString kFontSetting = QStringLiteral("Video_Subtitle_FontSize");
// Saved together with the loop mode; its numbers must agree with the values in loopModes().
const QString kLoopDescription = QString::fromUtf8("视频循环模式 1:列表循环 2:单篇循环 3:顺序播放");
// The loop mode when none (or no valid one) is stored: sequential, the first item.
const QString kDefaultLoop = QStringLiteral("3");

DialogItem loopItem(const char* label, const char* value, const char* image) {
    DialogItem d;
    d.label = QString::fromUtf8(label);
    d.value = QString::fromUtf8(value);
    d.image = QString::fromUtf8(image);
    return d;
}

// The strings are taken by value, so the coroutine keeps its own copies while the save runs on
// after the caller's temporaries are gone.
QCoro::Task<void> saveSetting(QString name, QString value, QString description) {
    co_await SysSettingApi::saveSysSetting(Module::courseware, std::move(name), std::move(value),
                                           std::move(description));
}

// Rethrows the stored exception to sort it by type, with ApiException tried first so that its own
// message is used. The callers here put the text into log lines; the learner gets fixed sentences
// instead.
QString videoErrorText(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const ApiException& a) {
        return a.message();
    } catch (const std::exception& x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}
} // namespace

// ---- Services ------------------------------------------------------------------------------

VideoPlayPageServices VideoPlayPageServices::defaults() {
    VideoPlayPageServices s;
    s.makePlayer = [](QObject* parent) -> Player* {
        PlayerOptions options;
        options.video = true;
        // The page shows the lines of the separate .srt file itself, so a track inside the video
        // would appear as a second set of subtitles.
        options.embeddedSubtitles = false;
        options.audioOutputs = AudioOutput::forThisMachine();
        return new MpvPlayer(options, parent);
    };
    s.makeVideoView = [](Player* player, QWidget* parent) -> QWidget* {
        return new VideoView(player, VideoView::Fit::Contain, parent);
    };
    s.barSettings = [] { return VideoControlBarSettings::store(); };
    // Replaces the field's fixed 400 ms with the platform's own double-click time.
    s.doubleTapMs = QApplication::doubleClickInterval();
    return s;
}

VideoPlayPageServices& VideoPlayPageServices::installed() {
    // Built on the first call. Because a reference is returned, an assignment to it reaches pages
    // made afterwards, while pages already made keep their copy.
    static VideoPlayPageServices s = defaults();
    return s;
}

// ---- Pure rules ----------------------------------------------------------------------------

const QList<DialogItem>& VideoPlayPageState::loopModes() {
    // The values, not the positions, are stored and compared: 2 plays the same video again, 3 may
    // go on into another folder, and 1 wraps round within the list.
    static const QList<DialogItem> items{
        loopItem("顺序播放", "3", "assets/coursewares/liebiaoxunhuanbai.png"),
        loopItem("列表循环", "1", "assets/coursewares/liebiao.png"),
        loopItem("单篇循环", "2", "assets/coursewares/danpianxunhuan.png")};
    return items;
}

QString VideoPlayPageState::subtitleUrl(const QString& mediaUrl) {
    QUrl url(mediaUrl);
    // An invalid address gives an empty string, which fetchSubtitles takes as "no subtitle file"
    // without sending a request.
    if (!url.isValid()) return QString();
    QString path = url.path();
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    // The dot must lie behind the last slash with at least one character between them.
    // "/v/clip.mp4" (slash 2, dot 7) becomes "/v/clip.srt"; "/v1.2/clip" (slash 5, dot 3) has its
    // dot in a folder name and becomes "/v1.2/clip.srt"; "/v/.mp4" (slash 2, dot 3) has no name
    // before the dot and becomes "/v/.mp4.srt".
    if (dot > slash + 1)
        path = path.left(dot) + QStringLiteral(".srt");
    else
        path += QStringLiteral(".srt");
    url.setPath(path);
    return url.toString(QUrl::FullyEncoded);
}

bool VideoPlayPageState::shouldOfferResume(const json::Json& lastTime, qint64 durationSeconds) {
    if (!lastTime.is_number()) return false;
    const double last = lastTime.get<double>();
    if (!std::isfinite(last)) return false;
    // Both bounds are exclusive. With a duration of 300, a last position of 60 gives no offer, 61
    // to 289 do, and 290 does not because exactly 10 seconds remain. A duration of 0 makes the
    // difference negative, so nothing is offered.
    return last > 60 && double(durationSeconds) - last > 10;
}

QString VideoPlayPageState::storageUrl(const QString& path) {
    return AppConfig::ossBaseUrl() + path;
}

// ---- Life ----------------------------------------------------------------------------------

VideoPlayPageState::VideoPlayPageState(VideoPlayPageArgs args, VideoPlayPageServices services,
                                       VideoPlayPage* page)
    : QObject(page), args_(std::move(args)), services_(std::move(services)), page_(page),
      study_(*services_.elapsed) {
    // study_ is built from the member services_, as the parameter has been moved from by then;
    // this relies on services_ being declared before study_ in the class.
    currentId_ = args_.frid;
    episodes_ = args_.resources;
    loopMode_ = DialogItem::fromValue(loopModes(), kDefaultLoop);
    study_.makeResumePrompt(services_.resumeCountdown, services_.countdownPeriodMs, this);
}

VideoPlayPageState::~VideoPlayPageState() {
    disposed_ = true;
}

bool VideoPlayPageState::live() const {
    // Callers that have waited must test their QPointer first, since this reads members. A closed
    // page counts as not live even while the object still exists.
    return !disposed_ && page_ && !page_->closed_;
}

QString VideoPlayPageState::mediaUrl() const {
    return details_ ? storageUrl(details_->url) : QString();
}

// Gives the first match or -1. The callers treat -1 differently: nextVideo adds one and lands on
// the first entry, while lastVideo does nothing.
int VideoPlayPageState::indexOf(const QString& id) const {
    for (size_t i = 0; i < episodes_.size(); ++i)
        if (episodes_[i].id == id) return int(i);
    return -1;
}

// Finds the folder by the parent id in the details, not by the list on show. Without folders,
// details or a match the result is -1, from which nextVideo begins its search at folder 0.
int VideoPlayPageState::folderIndex() const {
    if (!args_.folders || !details_) return -1;
    for (size_t i = 0; i < args_.folders->size(); ++i)
        if ((*args_.folders)[i].id == details_->pId) return int(i);
    return -1;
}

// ---- Loading -------------------------------------------------------------------------------

QCoro::Task<void> VideoPlayPageState::readSettings() {
    // Taken before the first wait. If the object is deleted meanwhile the pointer turns null, and
    // no member may be touched after that.
    QPointer<VideoPlayPageState> self(this);
    const QMap<QString, QString> settings =
        co_await SysSettingApi::getSysSettingsByModule(Module::courseware);
    if (!self) co_return;
    // Only a stored "NO" hides the subtitles; a missing setting reads as an empty string and
    // leaves them visible.
    subtitlesVisible_ = settings.value(kVisibleSetting) != QLatin1String("NO");
    bool ok = false;
    const int loop = settings.value(kLoopSetting).trimmed().toInt(&ok);
    const DialogItem stored = DialogItem::fromValue(loopModes(), QString::number(loop));
    // Both tests are needed: an empty or non-numeric text fails to parse, and a number that parses
    // may still match none of the items. Either case falls back to the default mode.
    loopMode_ = ok && stored.value ? stored : DialogItem::fromValue(loopModes(), kDefaultLoop);
    std::optional<QString> font;
    if (settings.contains(kFontSetting)) font = settings.value(kFontSetting);
    fontSize_ = DetailOptions::parseFontSize(font);
}

// A failed fetch does not fail the load: the result is then an empty text and the video opens all
// the same, with subtitleStatus_ telling what happened.
QCoro::Task<QString> VideoPlayPageState::fetchSubtitles(QString url, quint64 generation) {
    QPointer<VideoPlayPageState> self(this);
    subtitleStatus_ = SubtitleStatus::none;
    if (url.isEmpty()) co_return QString();
    // A plain GET outside the server connection: no token, no toasts, bounded in size and time.
    QNetworkRequest request{QUrl(url)};
    // Follows redirects, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    TransferTimeouts limits;
    // The phases and the whole transfer share one limit, so the total is what bounds the wait: 15
    // seconds by default.
    limits.connectMs = limits.sendMs = limits.receiveMs = limits.totalMs = services_.subtitleTimeoutMs;
    limits.maxBodyBytes = services_.subtitleMaxBytes;
    const TransferOutcome outcome =
        co_await HttpTransfer::run(NetworkAccess::manager(), request, QStringLiteral("GET"), {}, limits);
    // Tested before the status is written, otherwise a slow answer for the video just left would
    // overwrite the status of the new one.
    if (!self || generation != loadGeneration_) co_return QString();
    if (outcome.answer && outcome.answer->status == 200) {
        const json::Json& body = outcome.answer->body;
        subtitleStatus_ = SubtitleStatus::loaded;
        // The transfer hands the body over as JSON. Plain text is a string there; a body of
        // another JSON type is turned back into text with dump().
        co_return body.is_string() ? QString::fromStdString(body.get<std::string>())
                                   : QString::fromStdString(body.dump());
    }
    if (outcome.answer && outcome.answer->status == 404) {
        Log::info(QStringLiteral("字幕加载失败: Failed to load SRT: 404"));
        subtitleStatus_ = SubtitleStatus::missing;
    } else {
        Log::warn(QStringLiteral("字幕加载失败: ") +
                  (outcome.answer ? QStringLiteral("Failed to load SRT: %1").arg(outcome.answer->status)
                                  : outcome.description));
        subtitleStatus_ = SubtitleStatus::failed;
    }
    co_return QString();
}

// The caller must raise loadGeneration_ first and pass the new number. After a wait stale() is
// asked before members are used. An overtaken load returns without touching loading_ or emitting
// loadFinished, because both then belong to the newer load; the other ways out clear loading_
// first and then emit.
QCoro::Task<void> VideoPlayPageState::load(quint64 generation) {
    QPointer<VideoPlayPageState> self(this);
    // The order matters: self must be known to exist before live() or the number is read through
    // it.
    const auto stale = [&] { return !self || !self->live() || generation != self->loadGeneration_; };
    loading_ = true;
    loadFailure_.reset();
    // The counter and the prompt belong to the video that is being left.
    study_.counter().stop();
    study_.closeResumePrompt();
    Q_EMIT changed();
    try {
        co_await readSettings();
        if (stale()) co_return;
        Q_EMIT changed();
        const ApiQuery query{{QStringLiteral("frid"), currentId_}};
        std::optional<DriverResourceDto> details = co_await LearningListApi::getResourcedetails(query);
        if (stale()) co_return;
        if (!details) {
            // Nothing new opens; what played goes on.
            Log::warn(QStringLiteral("加载视频资源失败: 没有资源详情 ") + currentId_);
            loading_ = false;
            // Called before changed(), because it may put the previous video back as the current
            // one, and the page must redraw from that result.
            failLoad(QString::fromUtf8("视频加载失败，请检查网络后重新加载"));
            Q_EMIT changed();
            Q_EMIT loadFinished();
            co_return;
        }
        details_ = std::move(details);
        // Makes a pending AI answer for the previous video outdated: it is still cached when it
        // arrives, but not put on show.
        aiGeneration_++;
        Q_EMIT changed();
        const QString url = storageUrl(details_->url);
        const QString text = co_await fetchSubtitles(subtitleUrl(url), generation);
        if (stale()) co_return;
        // Lines, key and sentence are replaced together, so no sentence of the previous video
        // remains beside the new list. Up to here the old video may still be playing with its own
        // lines.
        segments_ = SubtitlesService::transitionSrtContainChinese(text);
        currentKey_ = 0;
        english_.clear();
        chinese_.clear();
        if (page_ && page_->bar_) page_->bar_->setSegments(segments_);
        Q_EMIT changed();

        // Raised before open(), so that signals arriving during the opening already count for the
        // new media, and a queued end of the old media no longer matches in onOpenEnded.
        const quint64 open = ++openGeneration_;
        openedDetails_ = details_;
        openedUrl_ = url;
        bool opened = true;
        try {
            co_await player_->open(url);
        } catch (const PlayerError& e) {
            // Only noted here. The stale test below comes first, so an overtaken load shows no
            // error over the video that replaced it.
            opened = false;
            Log::warn(QStringLiteral("加载视频资源失败: ") + Log::redact(e.text()));
        }
        if (stale()) co_return;
        if (!opened) {
            // With openedDetails_ cleared, failLoad cannot fall back to an earlier video and shows
            // the failure instead.
            if (open == openGeneration_) {
                openedDetails_.reset();
                openedUrl_.clear();
            }
            MessageSink::instance().error(QString::fromUtf8("视频加载失败，请稍后重试"));
            loading_ = false;
            failLoad(QString::fromUtf8("视频无法播放，请稍后重新加载"));
            Q_EMIT changed();
            Q_EMIT loadFinished();
            co_return;
        }
        co_await player_->play();
        if (stale()) co_return;
        // Counting starts after play(), so loading time is not learning time. If the player is not
        // running at this point the count is paused at once, and onPlayingChanged resumes it
        // later.
        study_.counter().restart();
        if (!player_->isPlaying()) study_.counter().pause();

        try {
            // Has its own try block: the video is already playing, and an unreadable collect flag
            // must not turn the load into a failed one.
            const bool collected = co_await LearningListApi::getIscollect(currentId_, 1);
            if (stale()) co_return;
            collected_ = collected;
        } catch (...) {
            if (stale()) co_return;
        }
        loading_ = false;
        Q_EMIT changed();
        offerResume(generation);
        Q_EMIT loadFinished();
    } catch (...) {
        // Kept because it is examined twice: once for its text and once for its type, which
        // decides whether a message is still due.
        const std::exception_ptr failure = std::current_exception();
        if (stale()) co_return;
        loading_ = false;
        const QString text = videoErrorText(failure);
        bool shown = false;
        try {
            std::rethrow_exception(failure);
        } catch (const ApiException&) {
            shown = true; // the server connection showed its own message
        } catch (...) {
        }
        Log::warn(QStringLiteral("加载视频资源失败: ") + Log::redact(text));
        if (!shown) MessageSink::instance().error(QString::fromUtf8("视频加载失败，请稍后重试"));
        failLoad(QString::fromUtf8("视频加载失败，请检查网络后重新加载"));
        Q_EMIT changed();
        Q_EMIT loadFinished();
    }
}

void VideoPlayPageState::offerResume(quint64 generation) {
    if (!details_ || !page_) return;
    if (!shouldOfferResume(details_->lastTime, details_->duration)) return;
    const qint64 last = qint64(details_->lastTime.get<double>());
    // The id alone is not enough: leaving the video and coming back gives the same id, but new
    // open and load numbers, and the old prompt must not act on that playback.
    const QString prompted = currentId_;
    const quint64 open = openGeneration_;
    QPointer<VideoPlayPageState> self(this);
    const bool offered =
        study_.offerResume(page_->bar_, last, [self, prompted, open, generation]() -> Player* {
            // Only while the prompted video is the one playing.
            if (!self || !self->live() || self->currentId_ != prompted || self->openGeneration_ != open ||
                self->loadGeneration_ != generation)
                return nullptr;
            return self->player_;
        });
    if (offered) Log::info(QStringLiteral("继续播放提示: %1 秒").arg(last));
}

// ---- Reports -------------------------------------------------------------------------------

QCoro::Task<void> VideoPlayPageState::report(bool finished) {
    // The values are taken now: the page may be gone when the report goes out.
    const QString id = details_ ? details_->id : QString();
    // While a switch is under way details_ may already name the new video although the player
    // still holds the old one. The position then belongs to another resource, and 0 is sent.
    const bool sameMedia = openedDetails_ && details_ && openedDetails_->id == details_->id;
    const qint64 position = sameMedia && player_ ? player_->positionMs() / 1000 : 0;
    // Taking the seconds removes them from the count, so the next report does not send them again.
    const qint64 seconds = study_.counter().take();
    co_await LearnHelper::submitLearningTime(id, finished, position, seconds);
}

QCoro::Task<void> VideoPlayPageState::reportBeforeBack() {
    co_await report(false);
}

void VideoPlayPageState::sendFinalReport() {
    // Whatever is counted after the final report (the window closing, the page going) belongs
    // to no one: the count stops here, so the page's own end cannot send a second report.
    const qint64 seconds = study_.takeLast();
    // Without details there is no resource to report for. With no counted seconds the word plays
    // are not sent from here either.
    if (!details_ || seconds <= 0) return;
    const QString id = details_->id;
    const bool sameMedia = openedDetails_ && openedDetails_->id == id;
    const qint64 position = sameMedia && player_ ? player_->positionMs() / 1000 : 0;
    // Started without being awaited, since this is a plain function called while the page or
    // window is closing; the values were gathered beforehand.
    spawnWrite(LearnHelper::submitLearningTime(id, false, position, seconds), QStringLiteral("提交学习时长"));
    spawnWrite(LearnHelper::submitRecordStudyPlayLog(), QStringLiteral("提交单词播放记录"));
}

// ---- Player events -------------------------------------------------------------------------

void VideoPlayPageState::onPlayingChanged(bool playing) {
    Log::info(QStringLiteral("播放状态: ") + (playing ? QStringLiteral("true") : QStringLiteral("false")));
    // Once the session has ended, a late "playing" signal must not start the count again.
    if (playing && !sessionEnded_)
        study_.counter().resume();
    else
        study_.counter().pause();
}

void VideoPlayPageState::onCompleted(bool completed) {
    if (!completed || !live()) return;
    // The media that ended is the one open now; during a switch it is the old video, whose
    // report went out when the switch began: its end is not the new video's.
    if (loading_ || player_->source() != openedUrl_) return;
    // An error end is told by errorOccurred right after this signal.
    const quint64 open = openGeneration_;
    QPointer<VideoPlayPageState> self(this);
    // The call is queued so that the error handler can run first. The captured number still tells
    // which media ended when the call arrives.
    QMetaObject::invokeMethod(
        this,
        [self, open] {
            if (self) self->onOpenEnded(open);
        },
        Qt::QueuedConnection);
}

void VideoPlayPageState::onOpenEnded(quint64 open) {
    // Asked again because time has passed in the queue: a step may have begun a load, or other
    // media may have been opened.
    if (!live() || open != openGeneration_ || loading_ || !openedDetails_) return;
    study_.counter().pause();
    // After an error end the list does not move on and no finished report is sent; playback simply
    // stays stopped.
    if (errorEndGeneration_ == open) {
        MessageSink::instance().error(QString::fromUtf8("视频播放出错，已停止播放"));
        return;
    }
    // Taken from openedDetails_, the media that really ended, and not from details_.
    const QString id = openedDetails_->id;
    const qint64 position = player_->positionMs() / 1000;
    const qint64 seconds = study_.counter().take();
    // The seconds are taken from the count here: the session's end (closing the window just
    // after the video ended) waits for this report, as for the final one.
    spawnWrite(LearnHelper::submitLearningTime(id, true, position, seconds), QStringLiteral("提交学习时长"));
    Q_EMIT finished();
    // nextVideo sends a report of its own, but the seconds taken above are no longer in the count,
    // so they are not reported twice.
    spawn(nextVideo(), QStringLiteral("播放下一个视频"));
}

// ---- Steps ---------------------------------------------------------------------------------

void VideoPlayPageState::stopReadAloud(bool withEnd) {
    if (page_) page_->stopReadAloud(withEnd);
}

void VideoPlayPageState::endOfLevel() {
    DialogHelper::showErrorMessage(QString::fromUtf8("没有更多的视频了"));
    spawn(player_->stop(), QStringLiteral("停止播放"));
}

// No value means that the fetch failed or a newer step began, and the caller must stop in both
// cases. An empty list is a proper answer: the folder holds no videos.
QCoro::Task<std::optional<std::vector<NewFileResourceDto>>>
VideoPlayPageState::fetchFolder(const NewFileResourceDto& folder, quint64 stepGeneration) {
    QPointer<VideoPlayPageState> self(this);
    // The first page with a size of 10000 asks for the folder's list in a single request, with no
    // further paging.
    ApiQuery query{{QStringLiteral("type"), details_ ? details_->type : 0},
                   {QStringLiteral("fileId"), folder.id},
                   {QStringLiteral("PageIndex"), 1},
                   {QStringLiteral("PageSize"), 10000}};
    const QString classify = args_.classify.value_or(QString());
    // None and "全部" send no class.
    query.append({QStringLiteral("classify"), classify.isEmpty() || classify == QString::fromUtf8("全部")
                                                  ? QVariant()
                                                  : QVariant(classify)});
    std::vector<NewFileResourceDto> list;
    try {
        list = co_await LearningListApi::getLumoralian3(query);
    } catch (...) {
        Log::warn(QStringLiteral("获取文件夹视频失败: ") +
                  Log::redact(videoErrorText(std::current_exception())));
        co_return std::nullopt;
    }
    if (!self || !self->live() || stepGeneration != self->stepGeneration_) co_return std::nullopt;
    co_return list;
}

// A start outside the range, such as -1 or the folder count, skips the loop and gives no list and
// no stop, which callers read as the end of the level. Example: with three folders, from 1 and
// direction +1, an empty folder 1 is passed over and the list of folder 2 is returned.
QCoro::Task<VideoPlayPageState::FolderSearch> VideoPlayPageState::filledFolder(int from, int direction,
                                                                               quint64 stepGeneration) {
    QPointer<VideoPlayPageState> self(this);
    FolderSearch search;
    if (!args_.folders) co_return search;
    // Bounded by the number of folders: each is asked once.
    const std::vector<NewFileResourceDto> folders = *args_.folders;
    // The index is signed and the size is cast to int, so that stepping backwards can reach -1 and
    // end the loop.
    for (int f = from; f >= 0 && f < int(folders.size()); f += direction) {
        std::optional<std::vector<NewFileResourceDto>> list =
            co_await fetchFolder(folders[size_t(f)], stepGeneration);
        if (!self || !self->live() || stepGeneration != self->stepGeneration_ || !list) {
            search.stop = true; // overtaken, or the failure was logged
            co_return search;
        }
        if (!list->empty()) {
            search.list = std::move(list);
            co_return search;
        }
    }
    co_return search;
}

// Example: A is playing and the details of B cannot be fetched. currentId_ and details_ go back to
// A, the list scrolls to it and loadFailure_ stays empty. With nothing else playing, the text is
// kept for the page to show.
void VideoPlayPageState::failLoad(const QString& text) {
    // The video that plays on stays what the page names and marks.
    if (openedDetails_ && openedDetails_->id != currentId_ && player_ && !openedUrl_.isEmpty() &&
        player_->source() == openedUrl_) {
        currentId_ = openedDetails_->id;
        details_ = openedDetails_;
        if (const int i = indexOf(currentId_); i >= 0) Q_EMIT scrollToEntry(i);
        return;
    }
    loadFailure_ = text;
}

QString VideoPlayPageState::title() const {
    // While a load runs, details_ may still describe the previous video, so it is used only if its
    // id matches. Otherwise the list entry's name serves, and the older details are the last
    // resort.
    if (details_ && details_->id == currentId_) return details_->name;
    for (const NewFileResourceDto& e : episodes_)
        if (e.id == currentId_) return e.name;
    return details_ ? details_->name : QString();
}

QCoro::Task<void> VideoPlayPageState::reload() {
    // Raising the number first makes a load that is still running stale, so the two cannot both
    // finish.
    const quint64 generation = ++loadGeneration_;
    co_await load(generation);
}

QCoro::Task<void> VideoPlayPageState::makeCurrent(int index, quint64 stepGeneration) {
    QPointer<VideoPlayPageState> self(this);
    if (index < 0 || index >= int(episodes_.size()) || stepGeneration != stepGeneration_) co_return;
    // The id changes and the page is told before the load starts, so title and marked row can
    // switch at once and need not wait for the server.
    currentId_ = episodes_[size_t(index)].id;
    Q_EMIT changed();
    Q_EMIT scrollToEntry(index);
    const quint64 generation = ++loadGeneration_;
    co_await load(generation);
    if (!self || !self->live() || generation != self->loadGeneration_) co_return;
    if (page_ && page_->barController_) page_->barController_->replaceFromSlowToFast();
}

QCoro::Task<void> VideoPlayPageState::nextVideo() {
    QPointer<VideoPlayPageState> self(this);
    stopReadAloud(false);
    study_.closeResumePrompt();
    const quint64 step = ++stepGeneration_;
    // Sent before the switch, while details_, the player's position and the count still belong to
    // the video being left.
    co_await report(false);
    if (!self || !self->live() || step != self->stepGeneration_) co_return;
    int i = indexOf(currentId_) + 1;
    const int mode = loopValue();
    // The same media stays open and is only moved and played again: there is no new load, so the
    // subtitle lines and the generation numbers remain valid.
    if (mode == 2) {
        co_await player_->seek(10);
        if (!self || !self->live()) co_return;
        co_await player_->play();
        co_return;
    }
    // Past the last entry, for example i = 5 in a list of five. Mode 3 with folders looks for
    // another list; otherwise, as in mode 1, the same list starts over. Both continue at entry 0.
    if (i >= int(episodes_.size())) {
        if (mode == 3 && args_.folders) {
            // Into the next folder that holds videos; empty folders are passed over.
            FolderSearch found = co_await filledFolder(folderIndex() + 1, +1, step);
            if (!self || found.stop) co_return;
            if (!found.list) {
                endOfLevel();
                co_return;
            }
            episodes_ = std::move(*found.list);
        }
        i = 0;
    }
    co_await makeCurrent(i, step);
}

QCoro::Task<void> VideoPlayPageState::lastVideo() {
    QPointer<VideoPlayPageState> self(this);
    stopReadAloud(false);
    const int a = indexOf(currentId_);
    // Unlike nextVideo, an id that is not in the list ends the step here, before the step number
    // is raised or anything is reported.
    if (a < 0) co_return;
    const quint64 step = ++stepGeneration_;
    const int mode = loopValue();
    if (mode == 2) {
        co_await player_->seek(10);
        if (!self || !self->live()) co_return;
        co_await player_->play();
        co_return;
    }
    // i stands one past the wanted entry. From entry 3 it is 3 and entry 2 is loaded; entering a
    // previous folder with 8 videos sets it to 8, so its last entry, 7, is loaded; at entry 0
    // without a folder change the bound of 0 restarts the first video.
    int i = a;
    if (a == 0) {
        i = 0;
        const int f = folderIndex();
        // Without folders, or with the current folder not among them, the first entry restarts.
        if (mode == 3 && args_.folders && f >= 0) {
            FolderSearch found = co_await filledFolder(f - 1, -1, step);
            if (!self || found.stop) co_return;
            if (!found.list) {
                endOfLevel();
                co_return;
            }
            episodes_ = std::move(*found.list);
            i = int(episodes_.size());
        }
    }
    study_.closeResumePrompt();
    // The report waits until the folder search has succeeded, so reaching the start of the level
    // sends none from here.
    co_await report(false);
    if (!self || !self->live() || step != self->stepGeneration_) co_return;
    co_await makeCurrent(std::max(i - 1, 0), step);
}

// The id is taken by value because it is used after two waits. Report and word plays go out before
// it is looked up, so an unknown id still sends them but changes no video.
QCoro::Task<void> VideoPlayPageState::chooseEntry(QString id) {
    QPointer<VideoPlayPageState> self(this);
    stopReadAloud(true);
    const quint64 step = ++stepGeneration_;
    study_.closeResumePrompt();
    co_await report(false);
    if (!self || !self->live() || step != self->stepGeneration_) co_return;
    co_await LearnHelper::submitRecordStudyPlayLog();
    if (!self || !self->live() || step != self->stepGeneration_) co_return;
    const int index = indexOf(id);
    if (index < 0) co_return;
    co_await makeCurrent(index, step);
}

// ---- Sentences, settings, collect, AI ------------------------------------------------------

void VideoPlayPageState::onSubtitleChange(const std::optional<ParsedSubtitleSegment>& segment) {
    // Between two lines there is no segment; the last sentence then stays current, and the AI
    // translation can still be asked for it.
    if (!segment) return;
    currentKey_ = int(segment->key());
    english_ = segment->english();
    chinese_ = segment->chinese();
    if (details_ && !sessionEnded_) {
        QStringList words;
        // Splitting at spaces drops empty pieces, and a piece with nothing left after cleaning is
        // not recorded as a word.
        for (const QString& piece : english_.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString word = LearnHelper::removeSpecialCharacters(piece);
            if (!word.isEmpty()) words << word;
        }
        if (!words.isEmpty())
            spawnWrite(LearnHelper::recordStudyPlayLogToDB(words, details_->id),
                       QStringLiteral("记录句子单词"));
    }
    // The cache is keyed by the English text and not by the segment, so a repeated sentence shows
    // its AI translation wherever it occurs.
    if (aiCache_.contains(english_)) chinese_ = aiCache_.value(english_);
    Q_EMIT changed();
}

void VideoPlayPageState::setLoopMode(const DialogItem& mode) {
    // An item without a value cannot be stored, and reading the value below would be invalid.
    if (!mode.value) return;
    loopMode_ = mode;
    spawnWrite(saveSetting(kLoopSetting, *mode.value, kLoopDescription), QStringLiteral("保存循环模式"));
    Q_EMIT changed();
}

void VideoPlayPageState::toggleSubtitles() {
    subtitlesVisible_ = !subtitlesVisible_;
    spawnWrite(
        saveSetting(kVisibleSetting, subtitlesVisible_ ? QStringLiteral("YES") : QStringLiteral("NO"), {}),
        QStringLiteral("保存字幕显示"));
    Q_EMIT changed();
}

void VideoPlayPageState::setFontSize(double size, bool save) {
    // The size is held within the allowed range. Without save it lasts until the next load, where
    // readSettings puts the stored size back.
    fontSize_ = std::clamp(size, DetailOptions::kMinFontSize, DetailOptions::kMaxFontSize);
    if (save)
        spawnWrite(saveSetting(kFontSetting, DetailOptions::fontSizeText(fontSize_), {}),
                   QStringLiteral("保存字幕字号"));
    Q_EMIT changed();
}

QCoro::Task<void> VideoPlayPageState::readChineseExplanation() {
    QPointer<VideoPlayPageState> self(this);
    const bool shown = co_await TranslationOverlayHook::isChineseExplanationShown();
    if (!self) co_return;
    chineseExplanationShown_ = shown;
    Q_EMIT changed();
}

QCoro::Task<void> VideoPlayPageState::toggleCollect() {
    QPointer<VideoPlayPageState> self(this);
    // The busy flag keeps a second press from sending another change while the first is still
    // waiting for the server.
    if (collectBusy_ || currentId_.isEmpty()) co_return;
    collectBusy_ = true;
    Q_EMIT changed();
    const QString id = currentId_;
    try {
        co_await LearningListApi::addCollect(id, collected_, 1);
        if (!self) co_return;
        // The new state is read back from the server instead of being flipped here, and is applied
        // only if the learner has not moved to another video meanwhile.
        const bool now = co_await LearningListApi::getIscollect(id, 1);
        if (!self) co_return;
        if (currentId_ == id) collected_ = now;
    } catch (...) {
        if (!self) co_return;
        Log::warn(QStringLiteral("收藏失败: ") + Log::redact(videoErrorText(std::current_exception())));
    }
    collectBusy_ = false;
    Q_EMIT changed();
}

QCoro::Task<void> VideoPlayPageState::aiTranslate() {
    QPointer<VideoPlayPageState> self(this);
    if (english_.isEmpty()) co_return;
    stopReadAloud(true);
    // A second press on a translated line undoes it: the cached text goes and the Chinese is
    // blanked. The subtitle file's own Chinese returns the next time the line is reported.
    if (aiCache_.contains(english_)) {
        aiCache_.remove(english_);
        chinese_.clear();
        Q_EMIT changed();
        co_return;
    }
    const QString line = english_;
    const quint64 generation = ++aiGeneration_;
    // Holds the video at the sentence while the answer is awaited; playback is not resumed here.
    co_await player_->pause();
    if (!self || !self->live()) co_return;
    const std::optional<std::vector<QString>> answer = co_await TranslateApi::AiTranslateToZh(line);
    if (!self || !self->live()) co_return;
    if (!answer) {
        // Nothing is cached: the line keeps its own Chinese and the next press asks again.
        MessageSink::instance().error(QString::fromUtf8("AI翻译失败，请稍后重试"));
        co_return;
    }
    // Cached even if the sentence has changed, so it appears when the line comes round again. An
    // empty answer is stored as an empty string, which still counts as translated at the next
    // press.
    aiCache_.insert(line, answer->empty() ? QString() : answer->front());
    // Shown only while the line it was asked for is still the current one.
    if (generation == aiGeneration_ && english_ == line) chinese_ = aiCache_.value(line);
    Q_EMIT changed();
}

} // namespace orvan
