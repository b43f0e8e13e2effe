/*
 * Plays one video of a course list under a title row, with a control bar that slides in from the
 * bottom and an episode panel at the right. Buttons, keys, player signals and loads change the
 * members; refresh() then sets the widgets from them and ends in place(), which does the geometry.
 * Each change of video sets currentId_ and runs load() with a new loadGeneration_, so a load that
 * was overtaken stops at its next check. currentId_ is the video chosen, playingId_ the one the
 * player last opened; they differ while a load is under way. The player and the video view come
 * from VideoCoursePageServices and can be replaced there.
 */
#include "video_course_page.h"

#include "core/base/build_settings.h"
#include "core/base/log.h"
#include "core/base/spawn.h"
#include "core/base/window_manager.h"
#include "core/kit/network_image.h"
#include "core/kit/page_keys.h"
#include "core/kit/reload_panel.h"
#include "player/audio_output.h"
#include "player/mpv_player.h"
#include "player/player_page_parts.h"
#include "player/player_picture.h"
#include "player/player_text.h"
#include "player/progress_slider.h"
#include "player/video_tap_layer.h"
#include "player/video_view.h"
#include "player_page_back.h"
#include "server/learning_list_api.h"

#include <QApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace orvan {

namespace {
const QColor kHighlight(0x42, 0x85, 0xFE);
constexpr int kListWidth = 330;
constexpr int kBarHeight = 84;
// With the list's spacing of 10, row i starts at i * 100: row 3 at 300.
constexpr int kRowHeight = 90;

// A layer that runs an action on a tap.
class DimLayer : public QWidget {
public:
    DimLayer(QWidget* parent, std::function<void()> onTap) : QWidget(parent), onTap_(std::move(onTap)) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 60)); }
    // An ignored press would travel on to the parent widget; accepting it keeps the whole tap in
    // this layer.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
};

// The bar's background: transparent at the top to black at the bottom.
class GradientBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(0, 0, 0, 0));
        g.setColorAt(1, QColor(0, 0, 0, 230));
        p.fillRect(rect(), g);
    }
};

// One course video: thumbnail, name, length and learned time as plain numbers.
class CourseRow : public QWidget {
public:
    CourseRow(const ResourceClassRoomContentDto& video, bool current, std::function<void()> onTap)
        : video_(video), current_(current), onTap_(std::move(onTap)) {
        setObjectName(QStringLiteral("courseRow"));
        setFixedHeight(kRowHeight);
        setCursor(Qt::PointingHandCursor);
        setToolTip(video.name);
        if (!video.cover.isEmpty()) {
            // rebuildList() deletes rows while their covers may still be loading, so the coroutine
            // holds the row weakly and tests it before use.
            QPointer<CourseRow> self(this);
            const QString url = AppConfig::ossBaseUrl() + video.cover +
                                QStringLiteral("?x-oss-process=image/resize,w_200/quality,q_90");
            // The lambda captures nothing and takes the row and the address as parameters:
            // parameters are copied into the coroutine's frame, while captures would die with the
            // temporary lambda at the first wait. A failed fetch leaves cover_ null, and the
            // default cover is painted.
            spawn(
                [](QPointer<CourseRow> row, QString address) -> QCoro::Task<void> {
                    std::optional<QPixmap> picture = co_await NetworkImage::fetch(address);
                    if (row && picture) {
                        row->cover_ = *picture;
                        row->update();
                    }
                }(self, url),
                QStringLiteral("课程封面"));
        }
    }
    bool current() const { return current_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The pen is 2 wide and centred on its path, so the path is inset by 1; on the widget's
        // edge the outer half of the frame would be cut off.
        if (current_) {
            p.setPen(QPen(kHighlight, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
        }
        const QRectF thumb(10, 10, 77, 43);
        QPainterPath clip;
        clip.addRoundedRect(thumb, 4, 4);
        // The rounded clip is for the thumbnail only; restore() lifts it again, or the text and
        // the small pictures below would be cut away.
        p.save();
        p.setClipPath(clip);
        if (!cover_.isNull()) {
            p.drawPixmap(thumb.toRect(), cover_.scaled(thumb.size().toSize(), Qt::KeepAspectRatioByExpanding,
                                                       Qt::SmoothTransformation));
        } else {
            // The default video cover: a dark card with a play mark.
            p.fillRect(thumb, QColor(0x2E, 0x2E, 0x34));
            PlayerPicture::paint(p, PlayerPicture::playCircle,
                                 QRectF(thumb.center() - QPointF(11, 11), QSizeF(22, 22)),
                                 QColor(0x88, 0x88, 0x90));
        }
        p.restore();
        QFont f = font();
        f.setPixelSize(14);
        p.setFont(f);
        p.setPen(Qt::white);
        // The name gets two wrapped lines, so it is elided at twice the width, less 20 for line
        // ends that word wrap leaves unfilled. On a row 310 wide the text starts at 97, is 310 -
        // 87 - 20 = 203 wide and is cut at 386.
        const QRectF text(thumb.right() + 10, 8, width() - thumb.right() - 20, 46);
        p.drawText(text, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                   QFontMetrics(f).elidedText(video_.name, Qt::ElideRight, int(text.width() * 2 - 20)));
        f.setPixelSize(12);
        p.setFont(f);
        const QColor grey(0xB0, 0xB0, 0xB0);
        // Baseline of the number line: 90 - 28 = 62 from the top. From left to right stand the
        // clock at 97, duration at 115, the play mark at 179 and learningTime at 197, each number
        // in a box 60 wide.
        const qreal y = height() - 28;
        PlayerPicture::paint(p, PlayerPicture::clock, QRectF(thumb.right() + 10, y, 14, 14), grey);
        p.setPen(grey);
        p.drawText(QRectF(thumb.right() + 28, y - 2, 60, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::number(video_.duration));
        PlayerPicture::paint(p, PlayerPicture::playSmall, QRectF(thumb.right() + 92, y, 14, 14), grey);
        p.drawText(QRectF(thumb.right() + 110, y - 2, 60, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::number(video_.learningTime));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // A release outside the row does nothing, so a press can be called off by moving away.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
    }

private:
    // The row's own copy, so painting does not depend on the page's list.
    ResourceClassRoomContentDto video_;
    bool current_;
    QPixmap cover_;
    std::function<void()> onTap_;
};
} // namespace

// The parts a page is built with: factories for the player and its view, and the platform's
// double-click interval. The factories run only when a page is made, so no player exists before
// that.
VideoCoursePageServices VideoCoursePageServices::defaults() {
    VideoCoursePageServices s;
    s.makePlayer = [](QObject* parent) -> Player* {
        PlayerOptions options;
        options.video = true;
        // The course clips carry their subtitles as tracks: the engine draws them.
        options.embeddedSubtitles = true;
        options.embeddedSubtitleStyle = EmbeddedSubtitleStyle{};
        options.audioOutputs = AudioOutput::forThisMachine();
        return new MpvPlayer(options, parent);
    };
    s.makeVideoView = [](Player* player, QWidget* parent) -> QWidget* {
        return new VideoView(player, VideoView::Fit::Cover, parent);
    };
    s.doubleTapMs = QApplication::doubleClickInterval();
    return s;
}

// Built on the first call and handed out as a mutable reference: what a caller changes here stays
// in force for later users of the same object.
VideoCoursePageServices& VideoCoursePageServices::installed() {
    static VideoCoursePageServices s = defaults();
    return s;
}

// The slider's maximum and value in whole milliseconds, with the value held within 0 and the
// maximum. A drag value takes the place of the player's position. Example: duration 90500.7 and
// position 95000 give {90500, 90500}; with a drag value of 1200.4 they give {90500, 1200}.
std::pair<qint64, qint64> VideoCoursePage::sliderRange(double durationMs, double positionMs,
                                                       std::optional<double> dragValue) {
    // Written as a negation so that a NaN duration is caught as well. An unknown or zero length
    // gives {1, 0}: a range that is not empty, with the thumb at the start.
    if (!(durationMs >= 1)) return {1, 0};
    const qint64 maximum = qint64(durationMs);
    const double value = dragValue ? *dragValue : positionMs;
    // Has to come before llround(), which has no defined result for NaN or infinity.
    if (!std::isfinite(value)) return {maximum, 0};
    return {maximum, std::clamp<qint64>(qint64(std::llround(value)), 0, maximum)};
}

VideoCoursePage::VideoCoursePage(VideoCoursePageArgs args, VideoCoursePageServices services, QWidget* parent)
    : QWidget(parent), videos_(std::move(args.videos)), services_(std::move(services)),
      currentId_(std::move(args.id)) {
    setObjectName(QStringLiteral("videoCoursePage"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#videoCoursePage { background:#121212; }"));
    setFocusPolicy(Qt::StrongFocus);
    // Made before build(), which hands the player to the video view.
    player_ = services_.makePlayer(this);
    hideTimer_.setSingleShot(true);
    hideTimer_.setInterval(services_.hideDelayMs);
    connect(&hideTimer_, &QTimer::timeout, this, [this] {
        // Not while the keyboard is on one of its buttons.
        const QWidget* focus = QApplication::focusWidget();
        if (!closed_ && !(focus && bar_->isAncestorOf(focus))) slide(false);
    });
    // slideOffset_ is the hidden part of the bar in percent: 0 is fully in, 100 fully out. Each
    // animation step runs place(), so the picture's lower edge moves together with the bar.
    slide_.setEasingCurve(QEasingCurve::InOutCubic);
    connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        slideOffset_ = v.toReal();
        place();
    });
    build();
    QPointer<VideoCoursePage> self(this);
    // The listener is registered outside the page, so it holds the page weakly; the destructor
    // removes it by the kept handle.
    windowListener_ = WindowManager::addListener([self](const QString& event) {
        if (self) self->onWindowEvent(event);
    });
    // Must follow build(): load() calls refresh() before its first wait, and refresh() touches
    // nearly all the widgets.
    spawn(load(++loadGeneration_), QStringLiteral("加载课程视频"));
    setupAppEventListeners();
    // The page takes the keyboard when it opens.
    QTimer::singleShot(0, this, [self] {
        if (self) self->setFocus();
    });
    refresh();
}

// closed_ is set first, so a refresh() called from here on returns at once. The player is
// disconnected before it is deleted, so its last signals cannot reach a half-destroyed page. It is
// deleted here because child objects otherwise go in the QWidget destructor, when this class's
// members are already gone.
VideoCoursePage::~VideoCoursePage() {
    closed_ = true;
    hideTimer_.stop();
    slide_.stop();
    WindowManager::removeListener(windowListener_);
    if (player_) {
        player_->disconnect(this);
        delete player_;
        player_ = nullptr;
    }
    clearSubscriptions();
}

// Gives -1 for an unknown id. The steps build on that: next() adds 1 and lands on the first entry,
// previous() subtracts 1 and gets -2, which it refuses.
int VideoCoursePage::indexOf(const QString& id) const {
    for (size_t i = 0; i < videos_.size(); ++i)
        if (videos_[i].id == id) return int(i);
    return -1;
}

QCoro::Task<void> VideoCoursePage::reload() {
    co_await load(++loadGeneration_);
}

// Fetches the details of currentId_, opens the video and plays it. The caller passes a fresh
// ++loadGeneration_; after the request and after open() the load goes on only if the page still
// lives, is not closed and the number is still the newest. Without these checks a slow answer for
// an earlier video could replace the one chosen later.
QCoro::Task<void> VideoCoursePage::load(quint64 generation) {
    QPointer<VideoCoursePage> self(this);
    // Takes the reload panel away while the new attempt runs; only this load's own failure brings
    // it back.
    failure_.reset();
    refresh();
    const ApiQuery query{{QStringLiteral("frid"), currentId_}};
    const std::optional<DriverResourceDto> details = co_await LearningListApi::getResourcedetails(query);
    // A newer switch owns the page now: this answer is dropped.
    if (!self || self->closed_ || generation != self->loadGeneration_) co_return;
    if (!details) {
        // The video that plays on stays the one the page names and marks; with none, the page
        // says what happened and offers to load again.
        if (!playingId_.isEmpty() && details_ && details_->id == playingId_)
            currentId_ = playingId_;
        else
            failure_ = QString::fromUtf8("视频加载失败，请检查网络后重新加载");
    }
    if (details) {
        details_ = details;
        // The player lives as long as the page and is opened again for each video, so its signals
        // are connected once. Connecting on each load would run every handler several times per
        // signal.
        if (!subscribed_) {
            subscribed_ = true;
            connect(player_, &Player::playingChanged, this, [this](bool playing) {
                Log::info(QStringLiteral("课程视频播放: ") +
                          (playing ? QStringLiteral("true") : QStringLiteral("false")));
                playing_ = playing;
                refresh();
            });
            connect(player_, &Player::durationChanged, this, [this](qint64 ms) {
                durationMs_ = ms;
                refresh();
            });
            connect(player_, &Player::positionChanged, this, [this](qint64 ms) {
                // While the thumb is held, the player's reports are not taken; dragEnd() writes
                // positionMs_ itself.
                if (dragging_) return;
                positionMs_ = ms;
                refresh();
            });
        }
        // Shows the new details' title before open(), which may take a while.
        refresh();
        try {
            co_await player_->open(AppConfig::ossBaseUrl() + details->url);
            // open() is a wait like the request before it: a load overtaken meanwhile must neither
            // claim playingId_ nor start playback.
            if (!self || self->closed_ || generation != self->loadGeneration_) co_return;
            // Set only after open() has succeeded, because the failure branch above relies on it.
            // Example: A plays and B is chosen, but B's details fail to load. details_ and
            // playingId_ both still say A, so currentId_ returns to A, the list marks A again and
            // no reload panel appears.
            playingId_ = details->id;
            co_await player_->play();
        } catch (const PlayerError& e) {
            // The engine's text goes only to the log; the page says it in the learner's words.
            Log::warn(QStringLiteral("课程视频打开失败: ") + Log::redact(e.text()));
            // An error from an overtaken load is logged but must not put its message over the
            // newer video. Clearing playingId_ records that no earlier video can be fallen back
            // on.
            if (self && !self->closed_ && generation == self->loadGeneration_) {
                playingId_.clear();
                failure_ = QString::fromUtf8("视频无法播放，请稍后重新加载");
            }
        }
    }
    if (!self || self->closed_) co_return;
    refresh();
    // Sent after a failure as well: it says that the newest load has ended, not that the video
    // plays.
    if (generation == loadGeneration_) Q_EMIT loaded();
}

// Creates the widgets once and connects them. Texts, pictures and visibility that depend on state
// are left to refresh(), positions within the video area to place().
void VideoCoursePage::build() {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    frame_.buildTitleRow(col, {.backName = QStringLiteral("courseBack"),
                               .titleName = QStringLiteral("courseTitle"),
                               .sideWidth = 200,
                               .onBack = [this] { back(); }});

    area_ = new QWidget;
    area_->setObjectName(QStringLiteral("courseArea"));
    area_->installEventFilter(this);
    col->addWidget(area_, 1);
    // Sibling widgets stack in the order they are created. The tap layer comes after the video so
    // that it gets the taps, and the bar area after both so that its buttons are reached first.
    video_ = services_.makeVideoView(player_, area_);
    auto* tap = new VideoTapLayer(services_.doubleTapMs, area_);
    tap_ = tap;
    connect(tap, &VideoTapLayer::tapped, this, [this] { togglePlay(); });
    connect(tap, &VideoTapLayer::doubleTapped, this, [this] { toggleFullScreen(); });
    reload_ = new ReloadPanel(area_);
    reload_->hide();
    connect(reload_, &ReloadPanel::reloadRequested, this,
            [this] { spawn(reload(), QStringLiteral("重新加载课程视频")); });

    // The bar lies in a clipped area at the bottom of the video and slides within it.
    barArea_ = new QWidget(area_);
    barArea_->setObjectName(QStringLiteral("courseBarArea"));
    barArea_->setMouseTracking(true);
    // The filter sits on the area and not only on the bar: the area keeps its place when the bar
    // has slid out, so the pointer entering the strip can call the bar back.
    barArea_->installEventFilter(this);
    bar_ = new GradientBar(barArea_);
    bar_->setObjectName(QStringLiteral("courseBar"));
    auto* barCol = new QVBoxLayout(bar_);
    barCol->setContentsMargins(16, 6, 16, 8);
    barCol->setSpacing(2);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    prevButton_ = new PlayerPictureButton(PlayerPicture::previous, 20, QString::fromUtf8("上一句"));
    connect(prevButton_, &QToolButton::clicked, this,
            [this] { spawn(previous(), QStringLiteral("上一节")); });
    playButton_ = new PlayerPictureButton(PlayerPicture::play, 22, QString::fromUtf8("播放"));
    connect(playButton_, &QToolButton::clicked, this, [this] { togglePlay(); });
    nextButton_ = new PlayerPictureButton(PlayerPicture::next, 20, QString::fromUtf8("下一节"));
    connect(nextButton_, &QToolButton::clicked, this, [this] { spawn(next(), QStringLiteral("下一节")); });
    buttons->addWidget(prevButton_);
    buttons->addWidget(playButton_);
    buttons->addWidget(nextButton_);
    buttons->addStretch(1);
    auto* right = new QWidget;
    right->setFixedWidth(150);
    auto* rightRow = new QHBoxLayout(right);
    rightRow->setContentsMargins(0, 0, 0, 0);
    auto* listButton = new QPushButton(QString::fromUtf8("选集"));
    listButton->setObjectName(QStringLiteral("courseListButton"));
    listButton->setToolTip(QString::fromUtf8("选集"));
    listButton->setCursor(Qt::PointingHandCursor);
    listButton->setFocusPolicy(Qt::NoFocus);
    listButton_ = listButton;
    connect(listButton, &QPushButton::clicked, this, [this] { toggleList(); });
    fullButton_ = new PlayerPictureButton(PlayerPicture::fullScreen, 20, QString::fromUtf8("全屏"));
    connect(fullButton_, &QToolButton::clicked, this, [this] { toggleFullScreen(); });
    rightRow->addStretch(1);
    rightRow->addWidget(listButton);
    rightRow->addWidget(fullButton_);
    buttons->addWidget(right);
    barCol->addLayout(buttons);
    auto* times = new QHBoxLayout;
    times->setSpacing(10);
    positionLabel_ = new QLabel(QStringLiteral("00:00"));
    durationLabel_ = new QLabel(QStringLiteral("00:00"));
    for (QLabel* l : {positionLabel_, durationLabel_})
        l->setStyleSheet(QStringLiteral("color:white; font-size:12px;"));
    slider_ = new ProgressSlider;
    connect(slider_, &ProgressSlider::dragStarted, this, &VideoCoursePage::dragStart);
    connect(slider_, &ProgressSlider::changed, this, &VideoCoursePage::dragChange);
    connect(slider_, &ProgressSlider::dragEnded, this, &VideoCoursePage::dragEnd);
    times->addWidget(positionLabel_);
    times->addWidget(slider_, 1);
    times->addWidget(durationLabel_);
    barCol->addLayout(times);

    // The dim layer and the panel are children of the page, not of area_, so the open list also
    // covers the title row. The layer fills the page and a tap on it closes the list.
    dim_ = new DimLayer(this, [this] {
        if (listShown_) toggleList();
    });
    dim_->hide();
    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("courseList"));
    panel_->setAttribute(Qt::WA_StyledBackground, true);
    panel_->setStyleSheet(QStringLiteral("#courseList { background: rgba(20,20,24,235); }"));
    auto* panelCol = new QVBoxLayout(panel_);
    panelCol->setContentsMargins(10, 0, 10, 10);
    panelCol->setSpacing(0);
    auto* head = new QWidget;
    head->setFixedHeight(50);
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(6, 0, 6, 0);
    auto* icon = new PlayerPicture(PlayerPicture::window, QSize(18, 18), nullptr, Qt::white);
    headRow->addWidget(icon);
    auto* headTitle = new QLabel(QString::fromUtf8("选集"));
    headTitle->setStyleSheet(QStringLiteral("color:white; font-size:15px; font-weight:600;"));
    headRow->addWidget(headTitle);
    headRow->addStretch(1);
    countLabel_ = new QLabel;
    countLabel_->setStyleSheet(QStringLiteral("color:#B0B0B0; font-size:13px;"));
    headRow->addWidget(countLabel_);
    panelCol->addWidget(head);
    list_ = new QScrollArea;
    list_->setObjectName(QStringLiteral("courseListScroll"));
    styleEpisodeList(list_);
    auto* inner = new QWidget;
    rows_ = new QVBoxLayout(inner);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(10);
    // Stays the last item: rebuildList() inserts the rows at 0, 1, 2 and so on ahead of it, and
    // spare height goes below them.
    rows_->addStretch(1);
    list_->setWidget(inner);
    panelCol->addWidget(list_, 1);
    panel_->hide();

    // The keyboard road: Tab walks 返回 and the bar's buttons (the list while it is open), and
    // the bar slides in while the keyboard is on one of them. Esc closes the list, then leaves
    // full screen; outside full screen it does nothing more here, and Backspace or Alt+Left go
    // back as 返回 does.
    for (QWidget* button : QList<QWidget*>{prevButton_, playButton_, nextButton_, listButton_, fullButton_}) {
        PageKeys::addButton(button, {}, 6);
        // Lets eventFilter() see the focus come and go on each button.
        button->installEventFilter(this);
    }
    frame_.installKeys(this, {.back = [this] { this->back(); },
                              .toggleFullScreen = [this] { toggleFullScreen(); },
                              .closeLayer = [this] { return closeList(); },
                              .escapeGoesBack = false});
}

void VideoCoursePage::place() {
    if (!area_) return;
    const QRect r = area_->rect();
    // The lessons' subtitles are part of the picture: while the bar shows, the picture ends
    // above it instead of lying under it.
    QRect videoRect = frame_.pictureRect(r);
    // The height of the bar now in view: offset 0 gives 84, 25 gives 63, 100 gives 0. In an area
    // 800 high with barBottom() 0, a full bar moves the picture's bottom edge from 799 to 715,
    // which leaves the last 84 pixel rows free. The min() keeps a picture that already ends
    // higher.
    const int barShown = int(std::lround((100 - slideOffset_) / 100.0 * kBarHeight));
    if (barShown > 0)
        videoRect.setBottom(std::min(videoRect.bottom(), r.bottom() - frame_.barBottom() - barShown));
    if (video_) video_->setGeometry(videoRect);
    if (tap_) tap_->setGeometry(videoRect);
    if (barArea_) {
        barArea_->setGeometry(frame_.barRect(r, kBarHeight));
        // The bar moves down inside its fixed area, which clips it. At offset 25 it lies 21 lower,
        // so 63 of its 84 show, the same height that the picture gave up above.
        bar_->setGeometry(0, int(slideOffset_ / 100.0 * kBarHeight), barArea_->width(), kBarHeight);
    }
    PlayerPageFrame::placeReloadPanel(reload_, r);
    if (dim_) dim_->setGeometry(rect());
    if (panel_) panel_->setGeometry(width() - kListWidth, 0, kListWidth, height());
}

void VideoCoursePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

// Brings the widgets in line with the members, so it is called after each change of state and can
// be repeated freely. It runs on every position report too, which is why costly work such as the
// list is done only on a change.
void VideoCoursePage::refresh() {
    if (closed_) return;
    frame_.showTitleRow();
    // The details' name counts only while they belong to the chosen video. Until the answer for a
    // new one arrives, or when its name is empty, the name from the list is shown.
    QString title = details_ && details_->id == currentId_ ? details_->name : QString();
    for (const auto& v : videos_)
        if (title.isEmpty() && v.id == currentId_) title = v.name;
    frame_.title()->setText(title);
    if (failure_) reload_->setText(*failure_);
    reload_->setVisible(failure_.has_value());
    // The bar area was created later and would lie over the panel without this.
    reload_->raise();
    playButton_->setKind(playing_ ? PlayerPicture::pause : PlayerPicture::play);
    playButton_->setToolTip(playing_ ? QString::fromUtf8("暂停") : QString::fromUtf8("播放"));
    fullButton_->setKind(frame_.fullScreen() ? PlayerPicture::exitFullScreen : PlayerPicture::fullScreen);
    static_cast<QPushButton*>(listButton_)
        ->setStyleSheet(
            QStringLiteral("QPushButton { color:%1; font-size:14px; border:none; background:transparent;"
                           " padding:4px 8px; }")
                .arg(listShown_ ? kHighlight.name() : QStringLiteral("white")));
    const auto [maximum, value] = sliderRange(double(durationMs_), double(positionMs_), dragValue_);
    slider_->setRange(maximum, value);
    positionLabel_->setText(PlayerText::time(value));
    durationLabel_->setText(PlayerText::time(durationMs_));
    countLabel_->setText(QString::number(videos_.size()) + QString::fromUtf8("集"));
    dim_->setVisible(listShown_);
    panel_->setVisible(listShown_);
    // The order matters: the panel is raised last so that it lies above the dim layer and takes
    // its own taps.
    dim_->raise();
    panel_->raise();
    // The list depends on the chosen id and the ids in order, joined into a key: b chosen from a,
    // b, c gives "b,a,b,c". Rows are rebuilt only when the key changes; otherwise each position
    // report would delete them and fetch all covers again.
    QString key = currentId_;
    for (const auto& v : videos_)
        key += QLatin1Char(',') + v.id;
    if (key != listKey_) {
        listKey_ = key;
        rebuildList();
    }
    place();
}

void VideoCoursePage::rebuildList() {
    for (QWidget* w : rowWidgets_)
        delete w;
    rowWidgets_.clear();
    int at = 0;
    for (const ResourceClassRoomContentDto& video : videos_) {
        const QString id = video.id;
        // The same action serves the mouse, through the row, and the keyboard, through PageKeys.
        // The id is captured by value, as the loop's record is only a reference into videos_.
        auto tap = [this, id] { spawn(choose(id), QStringLiteral("选集")); };
        auto* row = new CourseRow(video, id == currentId_, tap);
        PageKeys::addButton(row, tap, 8);
        rows_->insertWidget(at++, row);
        rowWidgets_ << row;
    }
}

// ---- Steps ---------------------------------------------------------------------------------

QCoro::Task<void> VideoCoursePage::previous() {
    // Gives -1 on the first video, so the step ends there without wrapping round.
    const int i = indexOf(currentId_) - 1;
    if (i < 0 || i >= int(videos_.size())) co_return;
    currentId_ = videos_[size_t(i)].id;
    refresh();
    co_await load(++loadGeneration_);
}

QCoro::Task<void> VideoCoursePage::next() {
    // An id not in the list plays the first entry.
    const int i = indexOf(currentId_) + 1;
    // On the last video i equals the size and nothing happens; the list does not start over.
    if (i < 0 || i >= int(videos_.size())) co_return;
    // Changed before the load, not after it, so quick presses add up: two from index 3 reach 5,
    // and the load for 4 is overtaken.
    currentId_ = videos_[size_t(i)].id;
    refresh();
    co_await load(++loadGeneration_);
}

// An id that is not in the list is ignored. currentId_ is set before the list closes, since
// toggleList() already refreshes the page. The id is taken by value, so it does not depend on the
// rows that refresh() replaces.
QCoro::Task<void> VideoCoursePage::choose(QString id) {
    if (indexOf(id) < 0) co_return;
    currentId_ = id;
    if (listShown_) toggleList();
    refresh();
    co_await load(++loadGeneration_);
}

// playing_ is not flipped here: the player's playingChanged sets it, so the button shows what the
// player reports and not what was asked for.
void VideoCoursePage::togglePlay() {
    if (!player_) return;
    spawn(playing_ ? player_->pause() : player_->play(), QStringLiteral("课程播放暂停"));
}

void VideoCoursePage::toggleList() {
    listShown_ = !listShown_;
    refresh();
    QPointer<VideoCoursePage> self(this);
    // The scroll waits a moment after the panel is shown. The timer also runs when the list
    // closes, or closes again before it fires; scrollToCurrent() then finds listShown_ false and
    // does nothing.
    QTimer::singleShot(services_.listScrollDelayMs, this, [self] {
        if (self) self->scrollToCurrent();
    });
}

// The result tells the Esc handling whether there was a list to close; false lets it go on to its
// next step.
bool VideoCoursePage::closeList() {
    if (!listShown_) return false;
    toggleList();
    return true;
}

void VideoCoursePage::scrollToCurrent() {
    const int index = indexOf(currentId_);
    if (index < 0 || !listShown_) return;
    EpisodeListScroll::scrollTo(list_, index, services_.scrollAnimationMs);
}

void VideoCoursePage::toggleFullScreen() {
    frame_.toggleFullScreen(eventBus());
    refresh();
}

void VideoCoursePage::onToggleFullScreen(bool value) {
    frame_.windowFullScreenChanged(eventBus(), value, [this] { refresh(); });
}

// When leavePlayerPage() reports false, the signal leaves the closing to whoever listens.
void VideoCoursePage::back() {
    if (!leavePlayerPage(this)) Q_EMIT closeRequested();
}

// ---- Slider and bar ------------------------------------------------------------------------

void VideoCoursePage::dragStart(qint64 value) {
    dragging_ = true;
    dragValue_ = double(value);
    refresh();
}

void VideoCoursePage::dragChange(qint64 value) {
    // The same limit as in sliderRange(): without a known length the slider's 0 to 1 range means
    // no time.
    if (durationMs_ >= 1) dragValue_ = double(value);
    refresh();
}

void VideoCoursePage::dragEnd(qint64 value) {
    dragging_ = false;
    dragValue_.reset();
    if (durationMs_ >= 1) {
        // Taken over at once, ahead of the player's next report. Released at 60000 while the video
        // was at 10000, the thumb would otherwise jump back to 10000 until the seek shows.
        positionMs_ = value;
        spawn(player_->seek(value), QStringLiteral("课程进度跳转"));
    }
    refresh();
}

// barVisible_ holds where the bar is heading, not where it is, so callers that test it do not
// restart a slide already under way. The animation begins at the current offset: called back while
// 40 percent hidden, the bar runs from 40 to 0 without a jump.
void VideoCoursePage::slide(bool in) {
    barVisible_ = in;
    slide_.stop();
    slide_.setDuration(std::max(1, services_.slideMs));
    slide_.setStartValue(slideOffset_);
    slide_.setEndValue(in ? 0.0 : 100.0);
    slide_.start();
}

bool VideoCoursePage::eventFilter(QObject* watched, QEvent* event) {
    // Tab reached a button of the bar: it slides in and stays while the keyboard is there.
    if (event->type() == QEvent::FocusIn && bar_->isAncestorOf(static_cast<QWidget*>(watched))) {
        hideTimer_.stop();
        if (!barVisible_) slide(true);
    } else if (event->type() == QEvent::FocusOut && bar_->isAncestorOf(static_cast<QWidget*>(watched))) {
        // Moving from one button of the bar to the next also passes here, but the FocusIn that
        // follows stops the timer again, so the bar stays.
        hideTimer_.start();
    }
    if (watched == barArea_) {
        if (event->type() == QEvent::Enter) {
            hideTimer_.stop();
            if (!barVisible_) slide(true);
        } else if (event->type() == QEvent::Leave) {
            // The bar goes only when the delay runs out; coming back before that stops the timer.
            hideTimer_.start();
        }
    }
    // The events are only watched: they go on to their widgets as usual.
    return QWidget::eventFilter(watched, event);
}

// Pauses only a course that is playing. Nothing here resumes it when the window comes back; that
// is left to the learner.
void VideoCoursePage::onWindowEvent(const QString& event) {
    // In the background the course pauses; the display may sleep then.
    if ((event == QLatin1String("minimize") || event == QLatin1String("hide")) && player_ && playing_)
        spawn(player_->pause(), QStringLiteral("最小化时暂停"));
}

} // namespace orvan
