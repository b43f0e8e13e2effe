/*
 * Runs the video player page: it stacks the video, subtitles, control bar, episode list and help,
 * and turns taps, keys, wheel turns and player signals into calls on state_. When state_ signals a
 * change, refresh() copies its values into the widgets and ends in place(), which sets their
 * geometry by hand. Most handlers follow the same path: change a value, then refresh. One player
 * serves the state, the bar, the video view and the read-aloud callbacks, so the destructor
 * detaches it before deleting it. Coroutines that touch the page after a wait check a QPointer
 * first, as the page may be gone by then.
 */
#include "video_play_page.h"

#include "choice_popup.h"
#include "core/base/log.h"
#include "core/base/spawn.h"
#include "core/kit/dialog_helper.h"
#include "core/kit/font_size_adjustment.h"
#include "core/kit/modal_overlay.h"
#include "core/kit/network_image.h"
#include "core/kit/page_keys.h"
#include "core/kit/reload_panel.h"
#include "language/learn_helper.h"
#include "player/audio_player_button_widget.h"
#include "player/key_help_picture.h"
#include "player/player_key_help_card.h"
#include "player/player_page_keys.h"
#include "player/player_page_parts.h"
#include "player/player_picture.h"
#include "player/player_text.h"
#include "player/sentence_wheel_stepper.h"
#include "player/subtitle_widget.h"
#include "player/text_to_speech_request.h"
#include "player/translation_overlay_hook.h"
#include "player/video_control_bar_controller.h"
#include "player/video_control_bar_keymap.h"
#include "player/video_control_bar_widget.h"
#include "player/video_tap_layer.h"
#include "player_page_back.h"
#include "store/video_helper.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace orvan {

namespace {
const QColor kHighlight(0x42, 0x85, 0xFE);
constexpr int kPanelWidth = 350;
constexpr int kRowHeight = 85;
constexpr int kRowGap = 10;
// Space kept free on the left and on the right of the subtitle lines, so an area 1000 wide gives
// them 900.
constexpr int kSubtitleSide = 50;
// Least distance from the bottom of the area to the subtitles; place() uses a larger one while the
// bar covers that strip.
constexpr int kSubtitleBottom = 87;
constexpr int kBarHeight = 110;

// A layer that runs an action on a tap (the dim layer beside the episode panel, the right tab).
class TapLayer : public QWidget {
public:
    // The fill may be translucent: the layer paints it over whatever lies beneath, and its whole
    // rectangle takes the tap.
    TapLayer(QWidget* parent, QColor fill, std::function<void()> onTap)
        : QWidget(parent), fill_(fill), onTap_(std::move(onTap)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), fill_);
    }
    // Accepting the press keeps it from travelling on to the parent widget, which would otherwise
    // get it as a press of its own.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The release counts only inside the layer, so a press that is dragged out before letting
        // go does nothing.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
    }

private:
    QColor fill_;
    std::function<void()> onTap_;
};

// The tab at the right edge that opens the episode panel: a left chevron on a dark half-pill.
class RightTab : public QWidget {
public:
    RightTab(QWidget* parent, std::function<void()> onTap) : QWidget(parent), onTap_(std::move(onTap)) {
        setFixedSize(20, 56);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QString::fromUtf8("选集"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The rounded rectangle is 10 wider than the widget, so its right corners are cut off. At
        // a width of 20 it runs to x = 30, and its right-hand curve of radius 10 starts exactly at
        // the edge: only the left side looks round.
        path.addRoundedRect(QRectF(0, 0, width() + 10, height()), 10, 10);
        p.fillPath(path, QColor(0, 0, 0, 160));
        PlayerPicture::paint(p, PlayerPicture::back, QRectF(2, height() / 2.0 - 8, 16, 16), Qt::white);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
};

// One row of the episode panel: cover with its class badge, name, length and learned time.
class EpisodeRow : public QWidget {
public:
    // Keeps its own copy of the entry, so the row does not depend on the state's list staying in
    // place. The row paints at once with the placeholder and repaints when the cover arrives.
    EpisodeRow(const NewFileResourceDto& entry, bool current, std::function<void()> onTap)
        : entry_(entry), current_(current), onTap_(std::move(onTap)) {
        setFixedHeight(kRowHeight);
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("episodeRow"));
        setToolTip(entry.name);
        if (entry.cover && !entry.cover->isEmpty()) {
            QPointer<EpisodeRow> self(this);
            // Asks for a picture 200 wide, twice the 100 units the cover takes in the row, which
            // leaves detail for screens with a higher pixel ratio.
            const QString url = VideoPlayPageState::storageUrl(*entry.cover) +
                                QStringLiteral("?x-oss-process=image/resize,w_200/quality,q_90");
            // The row and the address are passed as parameters, not captured: a coroutine keeps
            // its parameters in its own frame, while the captures would go with the temporary
            // lambda at the end of this statement.
            spawn(
                [](QPointer<EpisodeRow> row, QString address) -> QCoro::Task<void> {
                    std::optional<QPixmap> picture = co_await NetworkImage::fetch(address);
                    // rebuildEpisodes() may have deleted the row during the fetch; the QPointer is
                    // then null and the picture is dropped. A fetch without a result leaves the
                    // placeholder.
                    if (row && picture) {
                        row->cover_ = *picture;
                        row->update();
                    }
                }(self, url),
                QStringLiteral("选集封面"));
        }
    }
    const NewFileResourceDto& entry() const { return entry_; }
    bool current() const { return current_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by 1 because the pen is centred on the outline: the 2-wide frame of the current
        // row reaches 1 outwards and would be cut at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(QPen(current_ ? kHighlight : QColor(0x3A, 0x3A, 0x40), current_ ? 2 : 1));
        p.setBrush(QColor(0x1C, 0x1C, 0x20, 200));
        p.drawRoundedRect(box, 8, 8);
        const QRectF coverBox(8, 8, 100, height() - 16);
        QPainterPath clip;
        clip.addRoundedRect(coverBox, 6, 6);
        // The clip holds for the cover only. Without the restore further down, the name and the
        // times, which stand to the right of the cover, would be clipped away.
        p.save();
        p.setClipPath(clip);
        if (!cover_.isNull()) {
            // The cover fills the box and loses what sticks out, evenly on both sides. In a row 85
            // high the box is 100 x 69; a 200 x 100 picture becomes 138 x 69, and the copy starts
            // at x = (138 - 100) / 2 = 19.
            const QPixmap scaled = cover_.scaled(coverBox.size().toSize(), Qt::KeepAspectRatioByExpanding,
                                                 Qt::SmoothTransformation);
            p.drawPixmap(coverBox.topLeft(), scaled.copy((scaled.width() - int(coverBox.width())) / 2,
                                                         (scaled.height() - int(coverBox.height())) / 2,
                                                         int(coverBox.width()), int(coverBox.height())));
        } else {
            // The placeholder of a missing cover: a dark card with a play mark.
            p.fillRect(coverBox, QColor(0x2E, 0x2E, 0x34));
            PlayerPicture::paint(p, PlayerPicture::playCircle,
                                 QRectF(coverBox.center() - QPointF(14, 14), QSizeF(28, 28)),
                                 QColor(0x88, 0x88, 0x90));
        }
        p.restore();
        if (!entry_.classify.isEmpty()) {
            // The class badge: a music note for "音乐", a book for any other class.
            const QRectF badge(coverBox.right() - 18, coverBox.top() + 2, 16, 16);
            const bool music = entry_.classify == QString::fromUtf8("音乐");
            p.setPen(Qt::NoPen);
            p.setBrush(music ? QColor(0xFF, 0x6B, 0x8A) : QColor(0x3C, 0xC7, 0x8A));
            p.drawEllipse(badge);
            QFont f = font();
            f.setPixelSize(10);
            f.setBold(true);
            p.setFont(f);
            p.setPen(Qt::white);
            p.drawText(badge, Qt::AlignCenter, music ? QString::fromUtf8("乐") : QString::fromUtf8("学"));
        }
        // Text starts 10 to the right of the cover, at 108 + 10 = 118, and ends 10 before the
        // row's edge; a row 326 wide leaves w = 198.
        const qreal x = coverBox.right() + 10;
        const qreal w = width() - x - 10;
        QFont f = font();
        f.setPixelSize(14);
        p.setFont(f);
        p.setPen(Qt::white);
        // Two lines at most, the second cut with an ellipsis.
        const QFontMetricsF fm(f);
        QString first = entry_.name, second;
        // Finds the longest start of the name that fits w by dropping one character at a time from
        // the end. The break falls between characters, not words. If the whole name fits, cut
        // stays at its full length and there is no second line.
        int cut = first.size();
        while (cut > 0 && fm.horizontalAdvance(first.left(cut)) > w)
            --cut;
        if (cut < first.size()) {
            second = fm.elidedText(first.mid(cut), Qt::ElideRight, w);
            first = first.left(cut);
        }
        p.drawText(QRectF(x, 10, w, 20), Qt::AlignLeft | Qt::AlignVCenter, first);
        if (!second.isEmpty()) p.drawText(QRectF(x, 30, w, 20), Qt::AlignLeft | Qt::AlignVCenter, second);
        f.setPixelSize(12);
        p.setFont(f);
        const QColor grey(0xB0, 0xB0, 0xB0);
        const qreal y = height() - 26;
        PlayerPicture::paint(p, PlayerPicture::clock, QRectF(x, y, 14, 14), grey);
        p.setPen(grey);
        // An entry without a duration is shown as one of 0.
        p.drawText(QRectF(x + 18, y - 2, 70, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   VideoHelper::formatDuration(entry_.duration.value_or(0), QString(), false));
        PlayerPicture::paint(p, PlayerPicture::playSmall, QRectF(x + 90, y, 14, 14), grey);
        p.drawText(QRectF(x + 108, y - 2, 70, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   VideoHelper::formatDuration(entry_.learningTime, QString(), false));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
    }

private:
    NewFileResourceDto entry_;
    bool current_;
    QPixmap cover_;
    std::function<void()> onTap_;
};

// The loop button: the mode's picture over its label.
class LoopButton : public QWidget {
public:
    LoopButton(std::function<void()> onTap) : onTap_(std::move(onTap)) {
        setFixedSize(64, 46);
        setCursor(Qt::PointingHandCursor);
    }
    // Called on each refresh() with the state's loop mode. The tooltip becomes the mode's label,
    // which is why rightButton() cannot find this button by its tooltip and treats it apart.
    void setMode(const DialogItem& mode) {
        mode_ = mode;
        setToolTip(mode.label.value_or(QString()));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Before a mode is known it shows the page's default, in order.
        PlayerPicture::paint(p, ChoicePopup::loopPicture(mode_.valueText(), PlayerPicture::loopSequence),
                             QRectF((width() - 20) / 2.0, 2, 20, 20), Qt::white);
        QFont f = font();
        f.setPixelSize(12);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 24, width(), 18), Qt::AlignCenter, mode_.label.value_or(QString()));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && onTap_) onTap_();
    }

private:
    DialogItem mode_;
    std::function<void()> onTap_;
};

} // namespace

// The player area: the video with its margin and rounded corners, the tap layer, the subtitles,
// the bar and the note, placed by hand; the wheel steps sentences.
class VideoPlayPage::Area : public QWidget {
public:
    explicit Area(VideoPlayPage* page) : QWidget(page), page_(page) {
        setObjectName(QStringLiteral("videoPlayArea"));
    }
    // Set by refresh() to the full-screen state: the black card then loses its margin of 10 and
    // its corners of radius 20 and fills the area. An 800 x 600 area has a 780 x 580 card
    // otherwise.
    bool square = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        const int m = square ? 0 : 10;
        p.drawRoundedRect(QRectF(rect()).adjusted(m, m, -m, -m), square ? 0 : 20, square ? 0 : 20);
    }
    // The children of the area are in no layout, so each change of its size has to place them
    // again.
    void resizeEvent(QResizeEvent*) override { page_->place(); }
    void wheelEvent(QWheelEvent* e) override {
        // The page's answer goes back to the stepper: true when the turn was used for a sentence,
        // false when it was not, as while the episode panel is open.
        SentenceWheelStepper::offer(e, [this](int dy) { return page_->onMouseWheel(dy); });
    }

private:
    VideoPlayPage* page_;
};

// The order matters. The state and the player exist before build(), which hands the player to the
// video view and the bar; the signals are connected once the widgets that refresh() touches are
// there; loading starts last, so that its first change already finds a complete page.
VideoPlayPage::VideoPlayPage(VideoPlayPageArgs args, VideoPlayPageServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("videoPlayPage"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#videoPlayPage { background:#121212; }"));
    setFocusPolicy(Qt::StrongFocus);

    state_ = new VideoPlayPageState(std::move(args), services_, this);
    player_ = services_.makePlayer(this);
    // The state uses the player but does not own it; the destructor sets this pointer back to null
    // when it deletes the player.
    state_->player_ = player_;
    barController_ = new VideoControlBarController(this);
    wheel_ = new SentenceWheelStepper(barController_, services_.wheelLockMs);
    build();

    connect(state_, &VideoPlayPageState::changed, this, &VideoPlayPage::refresh);
    connect(state_, &VideoPlayPageState::scrollToEntry, this, &VideoPlayPage::scrollToIndex);
    connect(player_, &Player::completedChanged, state_, &VideoPlayPageState::onCompleted);
    connect(player_, &Player::playingChanged, state_, &VideoPlayPageState::onPlayingChanged);
    // Notes the number of the opening that was current when the error came, so that the error
    // stays tied to that opening. The text passes through redact before it reaches the log. With
    // state_ as the context object, disconnecting the player from state_ in the destructor ends
    // this connection too.
    connect(player_, &Player::errorOccurred, state_, [this](const QString& text) {
        Log::warn(QStringLiteral("视频播放出错: ") + Log::redact(text));
        state_->errorEndGeneration_ = state_->openGeneration_;
    });
    // The session can end while the page is still open, so endSession() does more than report: it
    // also pauses the video.
    state_->study_.saveAtSessionEnd(QString::fromUtf8("视频页学习记录"), [this] { endSession(); });
    setupAppEventListeners();
    // Raises the counter and gives this load the new value as its own number.
    const quint64 generation = ++state_->loadGeneration_;
    spawn(state_->load(generation), QStringLiteral("加载视频资源"));
    spawn(state_->readChineseExplanation(), QStringLiteral("读取中文释义设置"));
    refresh();
}

VideoPlayPage::~VideoPlayPage() {
    // Set before anything else: refresh() and the read-aloud callbacks look at it and return, so
    // stopping read-aloud below does not start the video again or touch the widgets.
    closed_ = true;
    // Ended before the final report goes out, in the same order as in endSession().
    state_->study_.endSession();
    clearSubscriptions();
    // The last report: only with loaded details and counted seconds; nothing waits for it (the
    // count stops with it).
    state_->sendFinalReport();
    // The state is a child object and outlives this body, so it is told that the page is done, and
    // its player pointer is cleared below.
    state_->disposed_ = true;
    if (readAloud_) readAloud_->state()->dispose();
    if (player_) {
        // Both receivers are cut off before the delete, so a signal sent while the player stops
        // reaches neither the half-destroyed page nor the state.
        player_->disconnect(this);
        player_->disconnect(state_);
        delete player_;
        player_ = nullptr;
        state_->player_ = nullptr;
    }
    // The stepper was made without a parent, so nobody else deletes it. It goes here, while the
    // bar controller it was given, a child of the page, still exists.
    delete wheel_;
}

QWidget* VideoPlayPage::playerArea() const {
    return area_;
}

// Finds a button by the tooltip it has now, so the full-screen button answers to "全屏" or "退出全屏"
// depending on the mode. The loop button has the fixed name "循环模式" here. Gives null before the bar
// exists or when nothing matches.
QWidget* VideoPlayPage::rightButton(const QString& tooltip) const {
    if (!bar_) return nullptr;
    for (QWidget* w : bar_->rightRow())
        if (w->toolTip() == tooltip) return w;
    if (loopButton_ && tooltip == QString::fromUtf8("循环模式")) return loopButton_;
    return nullptr;
}

// Creates the widgets once; their texts, colours and visibility come from refresh(). The buttons
// come before the bar because its arguments list them, and the keyboard road comes last because it
// needs the finished bar.
void VideoPlayPage::build() {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    frame_.buildTitleRow(col, {.backName = QStringLiteral("videoPlayBack"),
                               .titleName = QStringLiteral("videoPlayTitle"),
                               .sideWidth = 170,
                               .onBack = [this] { back(); }});

    area_ = new Area(this);
    col->addWidget(area_, 1);

    video_ = services_.makeVideoView(player_, area_);
    // The tap layer lies over the video with the same rectangle and tells a single tap from a
    // double one by the time given here.
    auto* tap = new VideoTapLayer(services_.doubleTapMs, area_);
    tap_ = tap;
    connect(tap, &VideoTapLayer::tapped, this, [this] {
        if (player_) spawn(player_->playOrPause(), QStringLiteral("播放暂停"));
    });
    connect(tap, &VideoTapLayer::doubleTapped, this, [this] { toggleFullScreen(); });

    subtitle_ = new SubtitleWidget(area_);
    // The end of a selection in the subtitles opens the translation panel; the third value of the
    // callback is not used here.
    subtitle_->setOnSelectionEnd([this](QStringList tokens, bool isSentence, std::optional<QString>) {
        openTranslation(tokens, isSentence);
    });

    note_ = new QLabel(area_);
    note_->setObjectName(QStringLiteral("videoPlayNote"));
    note_->setAlignment(Qt::AlignCenter);
    note_->setStyleSheet(QStringLiteral("color:#B0B0B0; font-size:13px; background:rgba(0,0,0,120);"
                                        " border-radius:6px; padding:4px 10px;"));
    note_->hide();
    reload_ = new ReloadPanel(area_);
    reload_->hide();
    connect(reload_, &ReloadPanel::reloadRequested, this,
            [this] { spawn(state_->reload(), QStringLiteral("重新加载视频")); });

    // The page's buttons on the bar, in the order the bar places them.
    const auto button = [this](PlayerPicture::Kind kind, int size, const char* tooltip) {
        // The page becomes the parent at once, so the button has an owner before it is handed to
        // the bar.
        auto* b = new PlayerPictureButton(kind, size, QString::fromUtf8(tooltip));
        b->setParent(this);
        return b;
    };
    episodesButton_ = button(PlayerPicture::episodes, 22, "选集");
    connect(episodesButton_, &QToolButton::clicked, this, [this] { togglePanel(); });
    helpButton_ = button(PlayerPicture::keyboard, 22, "键盘快捷键帮助");
    connect(helpButton_, &QToolButton::clicked, this, [this] { showKeyboardShortcutHelp(); });
    fullButton_ = button(PlayerPicture::fullScreen, 22, "全屏");
    connect(fullButton_, &QToolButton::clicked, this, [this] { toggleFullScreen(); });
    collectButton_ = button(PlayerPicture::collect, 20, "收藏");
    connect(collectButton_, &QToolButton::clicked, this,
            [this] { spawn(state_->toggleCollect(), QStringLiteral("收藏")); });
    fontButton_ = button(PlayerPicture::fontSize, 18, "字体大小");
    connect(fontButton_, &QToolButton::clicked, this, [this] { showFontSizePopup(); });
    translateButton_ = button(PlayerPicture::translate, 20, "中文翻译");
    connect(translateButton_, &QToolButton::clicked, this,
            [this] { spawn(state_->aiTranslate(), QStringLiteral("AI翻译")); });
    auto* loop = new LoopButton([this] { showLoopPopup(); });
    loop->setParent(this);
    loopButton_ = loop;
    PageKeys::addButton(
        loop, [this] { showLoopPopup(); }, 8);
    speaker_ = button(PlayerPicture::speaker, 20, "清晰朗读");
    // The picture lets the mouse through, so a click lands on the read-aloud widget that holds it
    // and is not swallowed by the button.
    speaker_->setAttribute(Qt::WA_TransparentForMouseEvents);
    AudioPlayerButtonWidgetState::Callbacks callbacks;
    QPointer<VideoPlayPage> self(this);
    callbacks.getAudioUrl = [self]() -> QCoro::Task<QString> {
        if (!self) co_return QString();
        // The text is copied before the wait. The request works on the line that was shown at the
        // tap, even if the subtitle moves on, and the page is not touched after the wait.
        const QString text = self->state_->english();
        co_return co_await TextToSpeechRequest::create(text, SpeechVoice::readAloud());
    };
    // Both are also called while the page goes (the bar stops read-aloud when it ends): then the
    // player is gone and nothing is done.
    callbacks.onPlayStarted = [self] {
        // Read-aloud and the video do not sound together: the start pauses the video, and the end
        // callback below plays it again. The flag only colours the speaker button.
        if (!self || self->closed_ || !self->player_) return;
        spawn(self->player_->pause(), QStringLiteral("朗读时暂停"));
        self->readAloudActive_ = true;
        self->refresh();
    };
    callbacks.onPlaybackCompleted = [self] {
        if (!self || self->closed_ || !self->player_) return;
        spawn(self->player_->play(), QStringLiteral("朗读结束继续播放"));
        self->readAloudActive_ = false;
        self->refresh();
    };
    readAloud_ = new AudioPlayerButtonWidget(speaker_, callbacks, services_.makeReadAloudPlayer, this);
    readAloud_->setToolTip(QString::fromUtf8("清晰朗读"));
    PageKeys::addButton(
        readAloud_, [this] { readAloud_->state()->tap(); }, 6);
    // The function that stops read-aloud is kept once and shared: the bar gets it as playerKey,
    // and stopReadAloud() calls the same one.
    readAloudStop_ = readAloud_->stopper();
    subtitlesButton_ = button(PlayerPicture::subtitles, 22, "显示字幕");
    connect(subtitlesButton_, &QToolButton::clicked, this, [this] { state_->toggleSubtitles(); });

    VideoControlBarArgs args;
    args.controller = barController_;
    args.extraShortcuts = {
        ShortcutBuilder::singleKey(
            LogicalKey(Qt::Key_K), [this] { spawn(state_->lastVideo(), QStringLiteral("上一个视频")); },
            QString::fromUtf8("上一个视频")),
        ShortcutBuilder::singleKey(
            LogicalKey(Qt::Key_L), [this] { spawn(state_->nextVideo(), QStringLiteral("下一个视频")); },
            QString::fromUtf8("下一个视频")),
        ShortcutBuilder::singleKey(
            LogicalKey(Qt::Key_H), [this] { state_->toggleSubtitles(); },
            QString::fromUtf8("显示 / 隐藏字幕")),
    };
    // Copied before args is moved into the bar; the help card builds its rows from this list, so a
    // shortcut added above appears there as well.
    pageKeys_ = args.extraShortcuts;
    args.onShowControls = [this](bool) { refresh(); };
    // The road is installed after the bar, so the lambda looks road_ up at the moment of the key.
    // While it is null, the answer is false and Esc counts as not handled.
    args.onEscape = [this] { return road_ && road_->escapeFromBar(); };
    // A playing video closes the translation panel. This is why openTranslation() waits for the
    // pause before it shows the panel.
    args.onPlayingChanged = [](bool playing) {
        if (playing) TranslationOverlayHook::closeTranslationOverlay();
    };
    args.onSubtitleChange = [this](const std::optional<ParsedSubtitleSegment>& s) {
        state_->onSubtitleChange(s);
    };
    args.player = player_;
    args.rightButtons = PlayerPageFrame::barButtons(episodesButton_, helpButton_, fullButton_,
                                                    {{0, collectButton_},
                                                     {0, fontButton_},
                                                     {1, translateButton_},
                                                     {0, loopButton_},
                                                     {0, readAloud_},
                                                     {0, subtitlesButton_}});
    args.playerKey = readAloudStop_;
    args.module = Module::courseware;
    bar_ = new VideoControlBarWidget(std::move(args), area_, services_.barTimings,
                                     services_.barSettings ? services_.barSettings()
                                                           : VideoControlBarSettings::store());
    // The subtitles stand on top of the revealed bar, so they have to move whenever the covered
    // height changes.
    connect(bar_, &VideoControlBarWidget::revealChanged, this, [this] { place(); });

    // togglePanel() flips the state, so the tab may call it only while the panel is closed and the
    // dim layer only while it is open; a stray second tap then changes nothing.
    tab_ = new RightTab(this, [this] {
        if (!panelOpen_) togglePanel();
    });
    PageKeys::addButton(
        tab_,
        [this] {
            if (!panelOpen_) togglePanel();
        },
        8);
    dim_ = new TapLayer(this, QColor(0, 0, 0, 60), [this] {
        if (panelOpen_) togglePanel();
    });
    dim_->hide();
    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("videoPlayEpisodes"));
    panel_->setAttribute(Qt::WA_StyledBackground, true);
    panel_->setStyleSheet(QStringLiteral("#videoPlayEpisodes { background: rgba(0,0,0,200); }"));
    auto* panelCol = new QVBoxLayout(panel_);
    panelCol->setContentsMargins(12, 12, 12, 12);
    list_ = new QScrollArea;
    styleEpisodeList(list_);
    auto* inner = new QWidget;
    rows_ = new QVBoxLayout(inner);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(kRowGap);
    // The stretch stays the last item, since rows are inserted by index from 0 in front of it. It
    // takes up the spare height and keeps a short list at the top.
    rows_->addStretch(1);
    list_->setWidget(inner);
    panelCol->addWidget(list_);
    panel_->hide();

    PlayerPageFrame::joinBar(bar_, barController_, tap_, subtitle_, player_);
    // The keyboard road: Tab walks 返回 and the bar's buttons (the episode list while it is
    // open); Esc closes the list or the help, leaves full screen, then goes back as 返回 does.
    road_ = frame_.installKeys(this, {.back = [this] { this->back(); },
                                      .toggleFullScreen = [this] { toggleFullScreen(); },
                                      .closeLayer = [this] { return onEscape(); },
                                      .bar = bar_});
}

// May run before every widget has been made, as a resize can come early, hence the checks. The
// video, subtitles, bar and note are placed in the area's coordinates; the tab, the dim layer and
// the panel are children of the page and use the page's, so the last two also cover the title row.
void VideoPlayPage::place() {
    if (!area_) return;
    const QRect r = area_->rect();
    const QRect videoRect = frame_.pictureRect(r);
    if (video_) video_->setGeometry(videoRect);
    if (tap_) tap_->setGeometry(videoRect);
    if (bar_) bar_->setGeometry(frame_.barRect(r, kBarHeight));
    if (subtitle_) {
        const int w = std::max(0, r.width() - 2 * kSubtitleSide);
        const int h = std::max(0, subtitle_->heightForWidth(w));
        // While the bar shows, the lines stand above its progress row (they sat on the slider).
        const int above =
            bar_ && bar_->coveredHeight() > 0 ? frame_.barBottom() + bar_->coveredHeight() + 6 : 0;
        subtitle_->setGeometry(kSubtitleSide, r.height() - std::max(kSubtitleBottom, above) - h, w, h);
    }
    if (note_) {
        // The width follows the text, so the note is sized before it is centred.
        note_->adjustSize();
        note_->move((r.width() - note_->width()) / 2, 24);
    }
    PlayerPageFrame::placeReloadPanel(reload_, r);
    if (tab_)
        tab_->move(width() - tab_->width(),
                   (frame_.fullScreen() ? 0 : PlayerPageFrame::kTitleRowHeight) + 80);
    if (dim_) dim_->setGeometry(rect());
    if (panel_) panel_->setGeometry(width() - kPanelWidth, 0, kPanelWidth, height());
}

void VideoPlayPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

// Can be called at any time and any number of times: it reads the state and sets every widget
// anew, keeping nothing from the last run but episodesKey_. A new control that depends on the
// state belongs here, not in its click handler.
void VideoPlayPage::refresh() {
    if (closed_) return;
    frame_.showTitleRow();
    area_->square = frame_.fullScreen();
    frame_.title()->setText(state_->title());

    SubtitleArguments a;
    a.english = state_->english();
    a.chinese = state_->chinese();
    a.fontSize = state_->fontSize();
    a.showEnglish = state_->subtitlesVisible();
    a.showChinese = state_->subtitlesVisible();
    const QList<ParsedSubtitleSegment>& segments = state_->segments();
    if (!segments.isEmpty()) {
        // The key is forced into the list, as the index may not fit the segments held now: with 10
        // segments, -1 gives 0 and 12 gives 9. The check for an empty list has to come first,
        // since clamp needs an upper bound that is not below the lower one.
        const int key = std::clamp(state_->currentKey(), 0, int(segments.size()) - 1);
        if (segments[key].id()) a.subtitleId = *segments[key].id();
    }
    subtitle_->setArguments(a);
    // Hidden only when there is no text to show. Switching the subtitles off works through the two
    // show flags above and leaves the widget itself visible.
    subtitle_->setVisible(!segments.isEmpty() && (!a.english.isEmpty() || !a.chinese.isEmpty()));

    QString note;
    if (!state_->loading()) {
        if (state_->subtitleStatus() == VideoPlayPageState::SubtitleStatus::missing)
            note = QString::fromUtf8("暂无字幕");
        else if (state_->subtitleStatus() == VideoPlayPageState::SubtitleStatus::failed)
            note = QString::fromUtf8("字幕加载失败");
    }
    // While the page loads the note stays empty, so a missing or failed subtitle is reported only
    // after loading has ended.
    note_->setText(note);
    note_->setVisible(!note.isEmpty());
    if (state_->loadFailure()) reload_->setText(*state_->loadFailure());
    reload_->setVisible(state_->loadFailure().has_value());

    const QColor white(Qt::white);
    const QColor blue = VideoControlBarWidget::activeBlue();
    episodesButton_->setColor(panelOpen_ ? blue : white);
    helpButton_->setColor(help_ ? blue : white);
    fullButton_->setKind(frame_.fullScreen() ? PlayerPicture::exitFullScreen : PlayerPicture::fullScreen);
    fullButton_->setToolTip(frame_.fullScreen() ? QString::fromUtf8("退出全屏") : QString::fromUtf8("全屏"));
    collectButton_->setKind(state_->collected() ? PlayerPicture::collectFilled : PlayerPicture::collect);
    collectButton_->setColor(state_->collected() ? blue : white);
    collectButton_->setEnabled(!state_->collectBusy());
    translateButton_->setVisible(state_->chineseExplanationShown());
    translateButton_->setColor(state_->aiCached(state_->english()) ? blue : white);
    // The cast holds because build() stores only a LoopButton here; the type is local to these
    // sources, so the member has a base type.
    static_cast<LoopButton*>(loopButton_)->setMode(state_->loopMode());
    speaker_->setColor(readAloudActive_ ? blue : white);
    subtitlesButton_->setColor(state_->subtitlesVisible() ? blue : white);

    tab_->setVisible(!panelOpen_ && !frame_.fullScreen());
    dim_->setVisible(panelOpen_);
    panel_->setVisible(panelOpen_);
    // The last one raised lies on top among the children of one parent. Inside the area the
    // subtitles rise above the tap layer, so that words can be selected, and the bar above them.
    // On the page the dim layer covers the area, and the panel comes after it, or taps on the rows
    // would hit the dim layer and close the panel.
    subtitle_->raise();
    note_->raise();
    reload_->raise();
    bar_->raise();
    dim_->raise();
    panel_->raise();
    tab_->raise();
    // The episode rows follow the list and the current entry.
    QString key = state_->currentId() + QLatin1Char('|');
    for (const NewFileResourceDto& e : state_->episodes())
        key += e.id + QLatin1Char(',');
    if (key != episodesKey_) {
        episodesKey_ = key;
        rebuildEpisodes();
    }
    place();
}

void VideoPlayPage::rebuildEpisodes() {
    // Deleting a widget also takes it out of its layout, so only the stretch is left in rows_
    // afterwards.
    for (QWidget* w : rowWidgets_)
        delete w;
    rowWidgets_.clear();
    const auto& episodes = state_->episodes();
    int at = 0;
    for (const NewFileResourceDto& entry : episodes) {
        const QString id = entry.id;
        // Holds a copy of the id, because the state may replace its list while the row still
        // exists. The mouse and the keyboard run this same action: the panel closes, then the
        // entry is chosen.
        auto tap = [this, id] {
            if (panelOpen_) togglePanel();
            spawn(state_->chooseEntry(id), QStringLiteral("选集播放"));
        };
        auto* row = new EpisodeRow(entry, id == state_->currentId(), tap);
        PageKeys::addButton(row, tap, 8);
        rows_->insertWidget(at++, row);
        rowWidgets_ << row;
    }
}

// ---- Buttons -------------------------------------------------------------------------------

void VideoPlayPage::toggleFullScreen() {
    frame_.toggleFullScreen(eventBus());
    refresh();
}

void VideoPlayPage::onToggleFullScreen(bool value) {
    // Takes a full-screen value that comes from outside the page's own button. The frame handles
    // it and is given the refresh to run, so nothing is redrawn from here directly.
    frame_.windowFullScreenChanged(eventBus(), value, [this] { refresh(); });
}

void VideoPlayPage::togglePanel() {
    panelOpen_ = !panelOpen_;
    refresh();
    // Closing is done at this point; only opening goes on to scroll to the current entry.
    if (!panelOpen_) return;
    QPointer<VideoPlayPage> self(this);
    // Scrolling waits for a moment after the panel is shown, which leaves time for the list to be
    // laid out. The panel may be closed again in that time, so its state is checked once more.
    QTimer::singleShot(services_.panelScrollDelayMs, this, [self] {
        if (!self || !self->panelOpen_) return;
        const auto& episodes = self->state_->episodes();
        for (size_t i = 0; i < episodes.size(); ++i)
            if (episodes[i].id == self->state_->currentId()) self->scrollToIndex(int(i));
    });
}

void VideoPlayPage::scrollToIndex(int index) {
    // An index outside the list or a closed panel is ignored. Nothing is lost in the second case,
    // because opening the panel scrolls to the current entry anyway.
    if (index < 0 || index >= int(state_->episodes().size()) || !panelOpen_) return;
    EpisodeListScroll::scrollTo(list_, index, services_.scrollAnimationMs);
}

void VideoPlayPage::showKeyboardShortcutHelp() {
    // Works as a switch: with the help open, this call closes it and returns. The button, Esc and
    // a tap on the card all come through here.
    if (help_) {
        static_cast<ModalOverlay*>(help_.data())->close();
        help_ = nullptr;
        refresh();
        return;
    }
    QPointer<VideoPlayPage> self(this);
    KeyHelpLook look = PlayerKeyHelpCard::darkLook();
    look.rowStep = 56; // six rows above the two hint lines
    auto* card = new PlayerKeyHelpCard(
        VideoControlBarKeymap::helpRows(pageKeys_, PlayerPageKeys::helpRows()),
        {QString::fromUtf8("单击视频播放或暂停，双击视频切换全屏；拖动字幕中的单词可查词"),
         QString::fromUtf8("点击任意处关闭")},
        look, [self] {
            // Only while the help is still recorded as open; otherwise this call would open a new
            // one instead of closing the old.
            if (self && self->help_) self->showKeyboardShortcutHelp();
        });
    card->setObjectName(QStringLiteral("videoPlayHelp"));
    // The callback covers a help that closes by another way than the switch above: the pointer is
    // cleared and the button loses its blue.
    help_ = KeyHelpPicture::showOver(area_, card, [self] {
        if (!self) return;
        self->help_ = nullptr;
        self->refresh();
    });
    refresh();
}

QWidget* VideoPlayPage::showFontSizePopup() {
    QPointer<VideoPlayPage> self(this);
    // Both callbacks pass the size to the state and differ only in the flag they give it. The
    // largest size comes before the smallest in the argument list.
    return FontSizeAdjustment::TogglePopup(
        fontButton_,
        [self](double v) {
            if (self) self->state_->setFontSize(v, false);
        },
        DetailOptions::kMaxFontSize, DetailOptions::kMinFontSize, state_->fontSize(),
        [self](double v) {
            if (self) self->state_->setFontSize(v, true);
        });
}

QWidget* VideoPlayPage::showLoopPopup() {
    QPointer<VideoPlayPage> self(this);
    // The popup gets the value of the present mode along with the list, and the choice goes to the
    // state; the button changes when the state reports it.
    return ChoicePopup::open(loopButton_, VideoPlayPageState::loopModes(), state_->loopMode().valueText(),
                             {QStringLiteral("loopPopup"), kHighlight, 10}, [self](const DialogItem& item) {
                                 if (self) self->state_->setLoopMode(item);
                             });
}

bool VideoPlayPage::onMouseWheel(int angleDeltaY) {
    // While the episode panel is open the wheel must not step sentences, so the turn is handed
    // back unused.
    if (panelOpen_) return false;
    // Qt's positive delta is a turn away from the user (up): the previous sentence.
    return wheel_->handleDelta(angleDeltaY);
}

// Closes one layer for each press, the episode panel before the help, and returns true when it
// closed one. False lets the caller go on to its next step.
bool VideoPlayPage::onEscape() {
    if (panelOpen_) {
        togglePanel();
        return true;
    }
    if (help_) {
        showKeyboardShortcutHelp();
        return true;
    }
    return false;
}

// Does nothing before build() has set the function; withEnd is passed on unchanged.
void VideoPlayPage::stopReadAloud(bool withEnd) {
    if (readAloudStop_) readAloudStop_(withEnd);
}

void VideoPlayPage::openTranslation(const QStringList& tokens, bool isSentence) {
    QPointer<VideoPlayPage> self(this);
    // Page, tokens and flag are parameters so that they live in the coroutine's frame through both
    // waits. After each wait the page is checked again before it is used.
    spawn(
        [](QPointer<VideoPlayPage> page, QStringList selected, bool sentence) -> QCoro::Task<void> {
            if (!page) co_return;
            // Read-aloud stops (its end resumes the video), then the video pauses for the panel.
            if (page->readAloud_) co_await page->readAloud_->state()->pauseAudio(true);
            if (!page || !page->player_) co_return;
            // This pause has to follow the stop of read-aloud: the end of read-aloud plays the
            // video, and in the other order it would run on behind the panel and close it.
            co_await page->player_->pause();
            if (!page || page->closed_) co_return;
            VideoPlayPageState* s = page->state_;
            TranslationRequest request;
            // Selected words are joined by commas: "take" and "off" give "take,off".
            request.text = selected.join(QLatin1Char(','));
            request.context = page.data();
            QPointer<VideoPlayPageState> state(s);
            // The panel can outlive the page, so the callback holds a QPointer to the state and
            // not the page itself. The setting is then read again, as it was when the page opened.
            request.onClose = [state] {
                if (state) spawn(state->readChineseExplanation(), QStringLiteral("读取中文释义设置"));
            };
            request.sentence = s->english();
            request.videoPath = s->mediaUrl();
            const QList<ParsedSubtitleSegment>& segments = s->segments();
            if (!segments.isEmpty()) {
                // The same clamp as in refresh(), so the line sent along is the one whose id the
                // subtitle widget got. Without segments the request carries no subtitle line.
                const int index = std::clamp(s->currentKey(), 0, int(segments.size()) - 1);
                const ParsedSubtitleSegment& segment = segments[index];
                Subtitle line;
                line.id = segment.id();
                line.english = segment.english();
                line.chinese = segment.chinese();
                // Times are sent as whole milliseconds, so a start of 1.5 s becomes 1500;
                // duration_cast drops any finer part.
                line.startMillisecond =
                    std::chrono::duration_cast<std::chrono::milliseconds>(segment.start()).count();
                line.endMillisecond =
                    std::chrono::duration_cast<std::chrono::milliseconds>(segment.end()).count();
                if (s->details()) line.videoFileId = s->details()->id;
                request.subtitle = line;
            }
            request.isSentence = sentence;
            TranslationOverlayHook::showTranslationDialog(request);
        }(self, tokens, isSentence),
        QStringLiteral("打开翻译面板"));
}

void VideoPlayPage::back() {
    // The report below takes time, and a second 返回 or Esc meanwhile must not start another
    // closing.
    if (closing_) return;
    closing_ = true;
    spawn(closePage(), QStringLiteral("返回上一级"));
}

QCoro::Task<void> VideoPlayPage::closePage() {
    QPointer<VideoPlayPage> self(this);
    // The page stays until this report has finished, and it may be deleted during the wait, hence
    // the check that follows.
    co_await state_->reportBeforeBack();
    if (!self) co_return;
    // True means that the page has been left; it may be on its way out, so nothing of it is
    // touched any more. Otherwise the flag is cleared, so that 返回 works again if the page stays,
    // and the owner is asked to close it. The signal comes last because a receiver may delete the
    // page.
    if (leavePlayerPage(this)) co_return;
    closing_ = false;
    Q_EMIT closeRequested();
}

void VideoPlayPage::endSession() {
    state_->study_.endSession();
    state_->sendFinalReport();
    // Set after the final report has been started, so the state knows from then on that the
    // session is over although the page still exists.
    state_->sessionEnded_ = true;
    if (player_) spawn(player_->pause(), QStringLiteral("会话结束暂停"));
}

void VideoPlayPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Sizes worked out before the page was shown may not be the final ones, so the parts are
    // placed again.
    place();
}

} // namespace orvan
