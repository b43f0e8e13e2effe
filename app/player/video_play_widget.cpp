/*
 * Plays one clip, local or over http, in a centred 16:9 box on black, with a subtitle strip along
 * the bottom of the picture and a click to play or pause. Nothing is opened until the first show,
 * which spawns a coroutine that creates the player and its output, checks file access, opens the
 * clip, starts it and then reads the .srt beside it. From then on the player's position signals
 * pick the subtitle line and its playing signals show or hide the strip. Disposal can happen while
 * the coroutine is suspended, so code resuming after a wait checks for that before touching
 * members.
 */
#include "video_play_widget.h"

#include "mpv_player.h"
#include "player_text.h"
#include "video_view.h"

#include "core/base/log.h"
#include "core/base/spawn.h"
#include "language/subtitles_service.h"
#include "store/resource_database_helper.h"
#include "store/subtitle_text.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace orvan {
namespace {

constexpr double kAspect = 16.0 / 9.0;
constexpr int kBarHeight = 40;

// Covers http and https alike, as only the prefix is compared. A remote clip skips the file checks
// and gets no subtitles.
bool isRemote(const QString& url) {
    return url.startsWith(QLatin1String("http"));
}

// Any read proves access; the file need not be read whole.
bool readable(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    char byte;
    // An empty file reads 0 bytes and still counts as readable; only -1 means the read failed.
    return file.read(&byte, 1) >= 0;
}

struct SubtitleFile {
    QList<SubtitleModel> subtitles;
    QString error;
};

// Runs on a worker thread, so it touches no widget. A missing subtitle file is normal and gives an
// empty list with no error; only a file that exists but cannot be opened sets the error.
SubtitleFile readSubtitleFile(const QString& path) {
    SubtitleFile out;
    if (!QFileInfo(path).isFile()) return out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = file.errorString();
        return out;
    }
    out.subtitles = SubtitlesService::parseSrtContainChinese(subtitle_text::decode(file.readAll()));
    return out;
}

} // namespace

VideoPlayWidget::VideoPlayWidget(QString url, QWidget* parent, Options options)
    : QWidget(parent), url_(std::move(url)), options_(std::move(options)) {
    // Qt then skips clearing the background, which relies on paintEvent filling the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
    picture_ = new QWidget(this);
    // Clicks on the picture or its children must fall through to this widget, whose
    // mouseReleaseEvent toggles playback.
    picture_->setAttribute(Qt::WA_TransparentForMouseEvents);
    bar_ = new QLabel(picture_);
    bar_->setAlignment(Qt::AlignCenter);
    bar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    bar_->hide();
    // A clip that cannot play says so in the box instead of leaving it silently black.
    failure_ = new QLabel(picture_);
    failure_->setObjectName(QStringLiteral("videoPlayFailure"));
    failure_->setAlignment(Qt::AlignCenter);
    failure_->setWordWrap(true);
    failure_->setAttribute(Qt::WA_TransparentForMouseEvents);
    failure_->setStyleSheet(
        QStringLiteral("QLabel { color:#D0D0D0; font-size:14px; background:transparent; }"));
    failure_->hide();
    updateBar();
}

// isHidden tests the label's own hide flag, so the text is returned even while the window itself
// is not on screen.
QString VideoPlayWidget::failureText() const {
    return failure_->isHidden() ? QString() : failure_->text();
}

void VideoPlayWidget::showFailure(const QString& text) {
    failure_->setText(text);
    failure_->show();
    // The video output is created after this label and would otherwise cover it.
    failure_->raise();
    layoutPicture();
}

// Members are destroyed before QWidget deletes its children, so without this call the player would
// go before the output that draws from it.
VideoPlayWidget::~VideoPlayWidget() {
    dispose();
}

// Fits the largest 16:9 rectangle. A space of 2000x900 is too wide (900 < 1125), giving 1600x900
// at x 200; 1600x1200 gives 1600x900 at y 150. An empty space gives an empty rectangle.
QRectF VideoPlayWidget::pictureRect(const QSizeF& space) {
    const double w = space.width(), h = space.height();
    if (w <= 0 || h <= 0) return {};
    if (h < w / kAspect) {
        const double width = h * kAspect;
        return {(w - width) / 2, 0, width, h};
    }
    const double height = w / kAspect;
    return {0, (h - height) / 2, w, height};
}

// "/a/clip.mp4" becomes "/a/clip.srt", while "/a.b/clip" and "/a/.clip" keep their whole name and
// have ".srt" appended.
QString VideoPlayWidget::subtitlePath(const QString& mediaPath) {
    const qsizetype slash = mediaPath.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = mediaPath.lastIndexOf(QLatin1Char('.'));
    // A dot in a folder name or leading a hidden file's name is no suffix.
    if (dot <= slash + 1) return mediaPath + QStringLiteral(".srt");
    return mediaPath.left(dot) + QStringLiteral(".srt");
}

// Both ends are inclusive and the first match in list order wins: with lines at 3000-5000 and
// 5000-7000 ms, second 5 gives the earlier one.
std::optional<SubtitleModel> VideoPlayWidget::findCurrentSubtitle(const QList<SubtitleModel>& subtitles,
                                                                  qint64 second) {
    const std::chrono::milliseconds at(second * 1000);
    for (const SubtitleModel& s : subtitles)
        if (s.start <= at && at <= s.end) return s;
    return std::nullopt;
}

void VideoPlayWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    layoutPicture();
    // A widget gets a show event each time it reappears, but the player must be set up once.
    if (initStarted_) return;
    initStarted_ = true;
    spawn(init(), QStringLiteral("VideoPlayWidget"));
}

// The started signal means the attempt is over, not that it worked: failures emit it too, after
// showing their text. Only a widget destroyed or disposed during a wait ends silently. Test self
// before disposed_, since disposed_ is read through this.
QCoro::Task<void> VideoPlayWidget::init() {
    QPointer self(this);
    current_.reset();
    subtitles_.clear();

    try {
        player_ = options_.player ? options_.player() : std::make_unique<MpvPlayer>();
        videoOutput_ = options_.videoOutput ? options_.videoOutput(player_.get(), picture_)
                                            : new VideoView(player_.get(), VideoView::Fit::Contain, picture_);
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("VideoPlayWidget: 创建播放器失败: ") + QString::fromUtf8(e.what()));
        showFailure(QString::fromUtf8("视频无法播放：播放器无法启动"));
        Q_EMIT started();
        co_return;
    }
    videoOutput_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A child added to a parent that is already visible stays hidden until shown.
    videoOutput_->show();
    bar_->raise();
    layoutPicture();

    if (!isRemote(url_)) {
        if (!QFileInfo::exists(url_)) {
            Log::warn(QStringLiteral("VideoPlayWidget: 文件不存在"));
            showFailure(QString::fromUtf8("视频文件不存在"));
            Q_EMIT started();
            co_return;
        }
        if (!readable(url_)) {
            const bool granted = co_await MacOSPermissionHelper::requestFileAccess(url_);
            if (!self || disposed_) co_return;
            if (!granted) {
                Log::warn(QStringLiteral("VideoPlayWidget: 文件访问权限被拒绝"));
                showFailure(QString::fromUtf8("无法读取视频文件"));
                Q_EMIT started();
                co_return;
            }
        }
    }

    Player* player = player_.get();
    try {
        co_await player->open(url_, true);
    } catch (const std::exception& e) {
        if (!self || disposed_) co_return;
        Log::error(QStringLiteral("VideoPlayWidget: 打开失败: ") + QString::fromUtf8(e.what()));
        // Only a PlayerError adds a reason to the message on screen; other exceptions leave their
        // detail in the log.
        const auto* failure = dynamic_cast<const PlayerError*>(&e);
        showFailure(
            QString::fromUtf8("视频无法播放") +
            (failure ? QString::fromUtf8("：") + PlayerText::failureReason(failure->text()) : QString()));
        Q_EMIT started();
        co_return;
    }
    if (!self || disposed_) co_return;
    // Until this is set, clicks are ignored even though player_ already exists, as it also does
    // after a failed open.
    opened_ = true;

    subscriptions_ << connect(player, &Player::playingChanged, this, [this](bool playing) {
        if (live()) setPlaying(playing);
    });
    // The signal's value is unused because loadSubtitles reads position and duration from the
    // player together.
    subscriptions_ << connect(player, &Player::positionChanged, this, [this](qint64) { loadSubtitles(); });

    setPlaying(true);
    co_await safePlay();
    if (!self || disposed_) co_return;
    // Read after playback starts so that the picture does not wait for the file; position signals
    // arriving earlier find an empty list and return.
    co_await createSubtitles();
    if (!self || disposed_) co_return;
    Q_EMIT started();
}

QCoro::Task<void> VideoPlayWidget::createSubtitles() {
    QPointer self(this);
    if (isRemote(url_)) co_return;
    const QString path = subtitlePath(url_);
    try {
        const SubtitleFile file = co_await QtConcurrent::run(readSubtitleFile, path);
        if (!self || disposed_) co_return;
        if (!file.error.isEmpty()) {
            Log::warn(QStringLiteral("创建字幕失败: ") + file.error);
            co_return;
        }
        subtitles_ = file.subtitles;
    } catch (const std::exception& e) {
        if (self) Log::warn(QStringLiteral("创建字幕失败: ") + QString::fromUtf8(e.what()));
    }
}

// Works in whole seconds, so 12999 ms looks up second 12. With a duration of 60400 ms the line is
// cleared from 60000 ms on, and a duration of 0 shows none.
void VideoPlayWidget::loadSubtitles() {
    if (!live() || subtitles_.isEmpty() || !player_) return;
    const qint64 position = player_->positionMs() / 1000;
    const qint64 duration = player_->durationMs() / 1000;
    setCurrent(position < duration ? findCurrentSubtitle(subtitles_, position) : std::nullopt);
}

QCoro::Task<void> VideoPlayWidget::safePlay() {
    co_await playOrPause(true);
}

QCoro::Task<void> VideoPlayWidget::safePause() {
    co_await playOrPause(false);
}

QCoro::Task<void> VideoPlayWidget::playOrPause(bool play) {
    if (!live() || !player_) co_return;
    QPointer self(this);
    Player* player = player_.get();
    try {
        if (play)
            co_await player->play();
        else
            co_await player->pause();
        // Updates the strip without waiting for playingChanged; setPlaying drops whichever report
        // comes second.
        if (self && !disposed_) setPlaying(play);
    } catch (const std::exception& e) {
        if (!self || disposed_) co_return;
        const QString prefix = play ? QStringLiteral("播放失败: ") : QStringLiteral("暂停失败: ");
        Log::warn(prefix + QString::fromUtf8(e.what()));
    }
}

void VideoPlayWidget::togglePlayPause() {
    if (!live() || !player_ || !opened_) return;
    spawn(toggle(), QStringLiteral("VideoPlayWidget"));
}

QCoro::Task<void> VideoPlayWidget::toggle() {
    try {
        // Asks the player itself rather than playing_, which only mirrors it.
        if (player_->isPlaying())
            co_await safePause();
        else
            co_await safePlay();
    } catch (const std::exception& e) {
        Log::warn(QStringLiteral("播放控制错误: ") + QString::fromUtf8(e.what()));
    }
}

void VideoPlayWidget::setPlaying(bool playing) {
    if (playing_ == playing) return;
    playing_ = playing;
    updateBar();
}

void VideoPlayWidget::setCurrent(std::optional<SubtitleModel> subtitle) {
    // Position signals repeat within one line, so equal ids skip the restyling. Two empty values
    // also count as the same, and the order of the tests keeps an empty one from being
    // dereferenced.
    const bool same =
        subtitle.has_value() == current_.has_value() && (!subtitle || subtitle->id == current_->id);
    if (same) return;
    current_ = std::move(subtitle);
    updateBar();
}

// Pausing hides the strip along with its line. The dark background is used only with a line, so no
// empty band lies over the picture.
void VideoPlayWidget::updateBar() {
    bar_->setVisible(playing_);
    bar_->setText(current_ ? current_->english : QString());
    bar_->setStyleSheet(current_
                            ? QStringLiteral("QLabel{background:rgba(0,0,0,178);color:white;font-size:16px;}")
                            : QStringLiteral("QLabel{background:transparent;color:white;font-size:16px;}"));
}

// Children are placed relative to picture_: in a 1600x900 box the strip sits at y 860. The output
// is null before init and after dispose, while resizes can still arrive.
void VideoPlayWidget::layoutPicture() {
    const QRect box = pictureRect(QSizeF(size())).toRect();
    picture_->setGeometry(box);
    if (videoOutput_) videoOutput_->setGeometry(0, 0, box.width(), box.height());
    bar_->setGeometry(0, box.height() - kBarHeight, box.width(), kBarHeight);
    failure_->setGeometry(16, 0, std::max(0, box.width() - 32), box.height());
}

void VideoPlayWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutPicture();
}

void VideoPlayWidget::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the widget cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        togglePlayPause();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void VideoPlayWidget::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Qt::black);
}

void VideoPlayWidget::dispose() {
    if (disposed_) return;
    // Set before the teardown so that a second call returns at once and suspended coroutines stop
    // when they resume. Disconnecting next keeps the player's signals from reaching the widget
    // while it is taken apart.
    disposed_ = true;
    for (const auto& c : subscriptions_)
        disconnect(c);
    subscriptions_.clear();
    if (!player_) return;
    Log::info(QStringLiteral("释放自己的播放器资源"));
    try {
        // The picture goes before the player whose frames it draws.
        delete videoOutput_;
        videoOutput_ = nullptr;
        player_.reset();
    } catch (const std::exception& e) {
        Log::warn(QStringLiteral("释放播放器资源时出错: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace orvan
