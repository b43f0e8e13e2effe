/*
 * Builds the player page for one library file and keeps its widgets in step with its state. The
 * constructor gets the player from the services, builds the widget tree, starts open() and, once
 * the event loop runs, announces the page on the event buses. Taps, keys, bar callbacks and the
 * file panel lead back into methods of the page, and the asynchronous ones are started through
 * spawn(). State lives in members that refresh() turns into what the widgets show, so a change
 * means setting a member and calling it. The destructor takes back the listeners and the header
 * change.
 */
#include "resource_detail.h"

#include "core/base/app_exception.h"
#include "core/base/app_shutdown.h"
#include "core/base/log.h"
#include "core/base/message_sink.h"
#include "core/base/spawn.h"
#include "core/base/window_manager.h"
#include "core/kit/elided_label.h"
#include "core/kit/font_size_adjustment.h"
#include "core/kit/kit_icons.h"
#include "core/kit/modal_overlay.h"
#include "core/kit/ov_input_field.h"
#include "core/kit/page_keys.h"
#include "language/learn_helper.h"
#include "learn_status_switch.h"
#include "library_paint.h"
#include "library_router.h"
#include "player/key_help_picture.h"
#include "player/player_picture.h"
#include "player/player_text.h"
#include "player/sentence_wheel_stepper.h"
#include "player/subtitle_widget.h"
#include "player/translation_overlay_hook.h"
#include "player/video_control_bar_controller.h"
#include "player/video_control_bar_keymap.h"
#include "player/video_control_bar_widget.h"
#include "player/video_tap_layer.h"
#include "resource_controller.h"
#include "resource_detail_area.h"
#include "resource_detail_panel.h"
#include "resource_detail_settings.h"
#include "store/resource_database_helper.h"
#include "store/subtitle_api.h"
#include "store/sys_setting_api.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <utility>

namespace orvan {

using RDH = ResourceDatabaseHelper;

namespace {

// Takes its strings by value: the coroutine can outlive the caller's references, and its frame
// needs copies of its own.
QCoro::Task<void> storeDetailSetting(QString name, QString value) {
    co_await SysSettingApi::saveSysSetting(Module::resource, name, value);
}

// The header's back button: arrow and "返回". Only Tab gives it the keyboard (a stop of the
// page); a click never does, and the player's keys pass it by.
class BackButton : public QPushButton {
public:
    explicit BackButton(QWidget* parent = nullptr) : QPushButton(QString::fromUtf8("返回"), parent) {
        setObjectName(QStringLiteral("detailBack"));
        setCursor(Qt::PointingHandCursor);
        // Without this a click would move the keyboard focus from the page to the button.
        setFocusPolicy(Qt::NoFocus);
        setIcon(QIcon(arrow()));
        setStyleSheet(QStringLiteral("QPushButton#detailBack { color:white; font-size:14px; border:none;"
                                     " background:transparent; padding:4px 8px; }"
                                     "QPushButton#detailBack:hover { background: rgba(255,255,255,25);"
                                     " border-radius:6px; }"));
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        // Accepting the event ends it here: the button does not act on a guarded key, and the key
        // does not travel on to the parent widgets.
        if (LoopModeButton::isGuardedKey(e->key())) {
            e->accept();
            return;
        }
        QPushButton::keyPressEvent(e);
    }

private:
    static QPixmap arrow() {
        QPixmap pm(18, 18);
        // A new pixmap's content is undefined, so it is cleared before the arrow is drawn on it.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        PlayerPicture::paint(p, PlayerPicture::back, QRectF(0, 0, 18, 18), Qt::white);
        return pm;
    }
};

} // namespace

// Starts the write and returns without waiting for it; the caller is not told here whether it
// succeeded.
void saveDetailSetting(const QString& name, const QString& value, const QString& what) {
    spawnWrite(storeDetailSetting(name, value), what);
}

namespace {
// A layer that closes the panel when tapped.
class CloseLayer : public QWidget {
public:
    CloseLayer(QWidget* parent, std::function<void()> onTap) : QWidget(parent), onTap_(std::move(onTap)) {}

protected:
    // QWidget ignores a press by default and passes it to the parent. Accepting it keeps the tap
    // on this layer, so the release arrives here too.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent*) override {
        if (onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
};

} // namespace

// Unpacks the map built by LibraryRouter::navigateToDetail. A missing fileId becomes an empty
// string and a missing isBackList false; startAt is tested with contains, since a plain read would
// turn "absent" into 0. The page is returned without a parent, so the caller has to place it.
QWidget* ResourceDetail::fromRoute(const QVariant& argument, ResourceDetailServices services) {
    const QVariantMap map = argument.toMap();
    std::optional<qint64> startAt;
    if (map.contains(QStringLiteral("startAt"))) startAt = map.value(QStringLiteral("startAt")).toLongLong();
    return new ResourceDetail(map.value(QStringLiteral("fileId")).toString(),
                              map.value(QStringLiteral("isBackList")).toBool(), std::move(services), nullptr,
                              startAt);
}

ResourceDetail::ResourceDetail(QString fileId, bool isBackList, ResourceDetailServices services,
                               QWidget* parent, std::optional<qint64> startAtSeconds)
    : QWidget(parent), fileId_(std::move(fileId)), isBackList_(isBackList), services_(std::move(services)) {
    if (startAtSeconds) {
        // Seconds become milliseconds and negative values become 0: 90 gives 90000, -5 gives 0. A
        // start of 0 still counts as given and sets continuing_.
        startAtMs_ = std::max<qint64>(*startAtSeconds, 0) * 1000;
        continuing_ = true;
    }
    setObjectName(QStringLiteral("resourceDetail"));
    // A QWidget subclass does not paint a style sheet background unless this attribute is set.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#resourceDetail { background:#121212; }"));
    setFocusPolicy(Qt::StrongFocus);
    // Resource events first, then the layout events.
    setupResourceEventListeners();
    setupAppEventListeners();

    // The player and the bar's controller must exist before build(), which hands both to the
    // widgets. makePlayer is called without a test, unlike the optional submitWordPlay, so the
    // services must provide it.
    player_ = services_.makePlayer(this);
    barController_ = new VideoControlBarController(this);
    study_.makeResumePrompt(services_.resumeCountdown, services_.countdownPeriodMs, this);
    // Made without a parent, so the destructor deletes it by hand.
    wheel_ = new SentenceWheelStepper(barController_, services_.wheelLockMs);
    connect(player_, &Player::openFailed, this, &ResourceDetail::onOpenFailed);
    build();

    // The listener is held by WindowManager, not by this widget, so it reaches the page through a
    // guarded pointer. The returned handle is kept for removing it in the destructor.
    QPointer<ResourceDetail> self(this);
    windowListener_ = WindowManager::addListener([self](const QString& event) {
        if (self) self->onWindowEvent(event);
    });
    // Comes after build(), because refresh() uses the widgets without null checks.
    spawn(open(), QStringLiteral("播放页加载"));
    if (services_.submitWordPlay) services_.submitWordPlay();
    // Whatever ends the session while the page is open stores its learning record first.
    study_.saveAtSessionEnd(QString::fromUtf8("播放页学习记录"), [this] { finishStudy(); });
    // After the first frame.
    QTimer::singleShot(0, this, [this] {
        // The timer is bound to the page, so none of this runs if the page is destroyed first.
        // Completion is connected only here; a completedChanged sent earlier does not reach
        // onCompleted.
        ResourceEventBus::emitFileNavigateToDetail(2);
        AppEventBus::emitToggleAppHeaderLeft(eventBus(), false);
        connect(player_, &Player::completedChanged, this, &ResourceDetail::onCompleted);
    });
}

ResourceDetail::~ResourceDetail() {
    // The guarded pointer in the listener is still valid while this destructor runs, so the
    // listener is removed before anything is torn down.
    WindowManager::removeListener(windowListener_);
    disposePlayer();
    // Undoes the toggle sent after the first frame.
    AppEventBus::emitToggleAppHeaderLeft(eventBus(), true);
    clearResourceEventListeners();
    clearSubscriptions();
    // The controller given to the stepper is a child of the page and is deleted only after this
    // body, so the stepper goes first.
    delete wheel_;
}

QWidget* ResourceDetail::playerArea() const {
    return area_;
}

// Runs once, from the constructor. The parts of the player are children of area_, which also gets
// a pointer to each of them for placing and stacking. Order matters: joinBar needs the bar, tap
// layer and subtitles, installKeys needs the bar, and the closing refresh() needs every widget.
void ResourceDetail::build() {
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);

    // Has no parent yet; adding it to the stack below makes it a child of the page.
    main_ = new QWidget;
    auto* col = new QVBoxLayout(main_);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(0);

    // A long name is cut with an ellipsis between the back button and its balance.
    title_ = new ElidedLabel;
    title_->setStyleSheet(QStringLiteral("color:white; font-size:14px; font-weight:700;"));
    // The ready-made button and title are passed in, so the two name fields stay empty.
    frame_.buildTitleRow(col, {.backName = {},
                               .titleName = {},
                               .sideWidth = 0,
                               .onBack = [this] { back(); },
                               .back = new BackButton,
                               .title = title_,
                               .margins = QMargins(0, 0, 0, 24),
                               .height = 0,
                               .backAlignment = Qt::AlignLeft});

    area_ = new PlayerArea(this);
    col->addWidget(area_, 1);

    videoView_ = services_.makeVideoView(player_, area_);
    area_->video = videoView_;
    // The system's double-click interval is handed over, so the user's own setting decides what
    // counts as a double tap.
    auto* tap = new VideoTapLayer(QApplication::doubleClickInterval(), area_);
    connect(tap, &VideoTapLayer::tapped, this, [this] {
        // A tap is ignored when there is no player or the folder has been deleted.
        if (player_ && !folderDeleted_) spawn(player_->playOrPause(), QStringLiteral("播放页播放暂停"));
    });
    connect(tap, &VideoTapLayer::doubleTapped, this, [this] { videoFullScreen(); });
    area_->tapArea = tap;

    subtitle_ = new SubtitleWidget(area_);
    subtitle_->setOnSelectionEnd([this](QStringList tokens, bool isPhrase, std::optional<QString> abbr) {
        openTranslation(tokens, isPhrase, abbr);
    });
    area_->subtitle = subtitle_;

    closeLayer_ = new CloseLayer(area_, [this] {
        // toggleCollapse() flips the state, so without the test a tap arriving after the panel has
        // closed would open it again.
        if (!collapsed_) toggleCollapse();
    });
    area_->closeLayer = closeLayer_;

    // The right-hand controls of the bar.
    switch_ = new LearnStatusSwitch(
        false, [this](bool learned) { spawn(toggleStatus(learned), QStringLiteral("更新学习状态")); });
    auto* switchBox = new QWidget;
    auto* switchRow = new QHBoxLayout(switchBox);
    switchRow->setContentsMargins(0, 0, 10, 0);
    // The box exists only to give the switch 10 pixels of room on its right.
    switchRow->addWidget(switch_);
    auto* font = new PlayerPictureButton(PlayerPicture::fontSize, 18, QString::fromUtf8("字体大小"));
    fontButton_ = font;
    connect(font, &QToolButton::clicked, this, [this] { showFontSizePopup(); });
    auto* subs = new PlayerPictureButton(PlayerPicture::subtitles, 23, QString::fromUtf8("字幕设置"));
    subtitleButton_ = subs;
    connect(subs, &QToolButton::clicked, this, [this] { showSubtitleDialog(); });
    auto* episodes = new PlayerPictureButton(PlayerPicture::episodes, 22, QString::fromUtf8("选集"));
    episodesButton_ = episodes;
    connect(episodes, &QToolButton::clicked, this, [this] { toggleCollapse(); });
    auto* help = new PlayerPictureButton(PlayerPicture::keyboard, 22, QString::fromUtf8("键盘快捷键帮助"));
    helpButton_ = help;
    connect(help, &QToolButton::clicked, this, [this] { showKeyboardShortcutHelp(); });
    auto* full = new PlayerPictureButton(PlayerPicture::fullScreen, 22, QString::fromUtf8("全屏"));
    fullScreenButton_ = full;
    connect(full, &QToolButton::clicked, this, [this] { videoFullScreen(); });

    VideoControlBarArgs args;
    args.controller = barController_;
    pageKeys_ = {
        ShortcutBuilder::singleKey(
            LogicalKey(Qt::Key_K), [this] { spawn(playPreviousVideo(), QStringLiteral("上一个视频")); },
            QString::fromUtf8("上一个视频")),
        ShortcutBuilder::singleKey(
            LogicalKey(Qt::Key_L), [this] { spawn(playNextVideo(), QStringLiteral("下一个视频")); },
            QString::fromUtf8("下一个视频")),
        ShortcutBuilder::singleKey(
            LogicalKey(Qt::Key_H), [this] { toggleSubtitleDisplay(); }, QString::fromUtf8("切换字幕显示")),
        ShortcutBuilder::singleKey(
            LogicalKey(Qt::Key_T), [this] { toggleCollapse(); }, QString::fromUtf8("打开 / 收起选集")),
    };
    args.extraShortcuts = pageKeys_;
    // The flag is not needed: refresh() places the whole area again whether the controls came or
    // went.
    args.onShowControls = [this](bool) { refresh(); };
    // Esc closes the open file panel, as a tap beside it does; then it leaves full screen, then
    // goes back (the keyboard road).
    args.onEscape = [this] { return road_ && road_->escapeFromBar(); };
    args.onPlayingChanged = [](bool playing) {
        // Resuming playback closes an open translation, while pausing leaves it in place.
        if (playing) TranslationOverlayHook::closeTranslationOverlay();
        Log::debug(QStringLiteral("播放状态: ") +
                   (playing ? QStringLiteral("true") : QStringLiteral("false")));
    };
    args.onSubtitleChange = [this](const std::optional<ParsedSubtitleSegment>& s) { onSubtitleChange(s); };
    args.player = player_;
    args.rightButtons =
        PlayerPageFrame::barButtons(episodes, help, full, {{0, switchBox}, {1, font}, {3, subs}});
    args.segments = segments_;
    // args is moved from here and must not be read afterwards. Bar settings come from the service
    // when it is provided, otherwise from the store.
    bar_ = new VideoControlBarWidget(std::move(args), area_, services_.barTimings,
                                     services_.barSettings ? services_.barSettings()
                                                           : VideoControlBarSettings::store());
    area_->bar = bar_;
    PlayerPageFrame::joinBar(bar_, barController_, area_->tapArea, subtitle_, player_);
    PageKeys::addButton(
        switch_,
        [this] {
            // The keyboard takes the same road as a click: it asks for the opposite of the value
            // shown, so a switch that is off calls toggleStatus(true). A disabled switch ignores
            // the key.
            if (switch_->isEnabled()) spawn(toggleStatus(!switch_->value()), QStringLiteral("更新学习状态"));
        },
        12);

    panel_ = new ResourceDetailPanel(area_);
    // Starts hidden. refresh() sets the panel's folder name and loop mode and raises it, but does
    // not itself call show or hide on it.
    panel_->hide();
    connect(panel_, &ResourceDetailPanel::fileTapped, this,
            [this](const QString& id) { spawn(playAppointVideo(id), QStringLiteral("选集播放")); });
    connect(panel_->loopButton(), &LoopModeButton::clicked, this, [this] { showLoopModeMenu(); });
    area_->panel = panel_;

    auto* spinner = new ArcSpinner(44, 4, Qt::white, 4, area_);
    spinner->setFixedSize(44, 44);
    spinner->hide();
    spinner_ = spinner;
    area_->spinner = spinner_;

    messageLabel_ = new QLabel(area_);
    messageLabel_->setObjectName(QStringLiteral("detailMessage"));
    messageLabel_->setAlignment(Qt::AlignCenter);
    messageLabel_->setWordWrap(true);
    messageLabel_->setStyleSheet(QStringLiteral("color:#E0E0E0; font-size:15px;"));
    messageLabel_->hide();
    area_->message = messageLabel_;

    // The first widget added to a stacked layout becomes the current one, so the player is what
    // shows at first.
    stack_->addWidget(main_);

    // The keyboard road: Tab walks 返回, the panel and the bar's buttons; Esc closes the file
    // panel, leaves full screen, then goes back as 返回 does, as Backspace and Alt+Left do.
    road_ = frame_.installKeys(this, {.back = [this] { this->back(); },
                                      .toggleFullScreen = [this] { videoFullScreen(); },
                                      .closeLayer = [this] { return closePanel(); },
                                      .bar = bar_});
    refresh();
}

// Carries the members over to the widgets and can be called as often as needed. It does nothing
// once the page is disposed. With the folder deleted it shows only the notice, and nothing in this
// method makes main_ the current widget again.
void ResourceDetail::refresh() {
    if (disposed_) return;
    if (folderDeleted_) {
        // The notice is built on first need and reused, so repeated calls do not stack up copies.
        if (!deletedView_) {
            auto* button = new QPushButton(QString::fromUtf8("返回列表"));
            button->setObjectName(QStringLiteral("deletedBack"));
            button->setFixedSize(120, 36);
            button->setCursor(Qt::PointingHandCursor);
            button->setStyleSheet(QStringLiteral("QPushButton#deletedBack { color:white; background:#0082F9;"
                                                 " border:none; border-radius:6px; font-size:14px; }"));
            connect(button, &QPushButton::clicked, this, [this] { back(); });
            PageKeys::addButton(button);
            deletedView_ = new EmptyWidget(QString::fromUtf8("文件夹已删除，请返回列表页"), button);
            stack_->addWidget(deletedView_);
        }
        stack_->setCurrentWidget(deletedView_);
        return;
    }
    // Full screen: no margin, no header, square corners.
    main_->layout()->setContentsMargins(frame_.fullScreen() ? QMargins() : QMargins(24, 24, 24, 24));
    frame_.showTitleRow();
    area_->square = frame_.fullScreen();
    refreshTitle();

    const auto [showEnglish, showChinese] = DetailOptions::lineFlags(subtitleMode_.value);
    SubtitleArguments a;
    a.english = currentEnglish_;
    a.chinese = currentChinese_;
    a.fontSize = fontSize_;
    a.showEnglish = showEnglish;
    a.showChinese = showChinese;
    // With no current sentence id the argument stays unset instead of carrying an empty string.
    if (!currentSubtitleId_.isEmpty()) a.subtitleId = currentSubtitleId_;
    subtitle_->setArguments(a);
    // Visible only when there are segments and at least one of the two texts is not empty.
    subtitle_->setVisible(!segments_.isEmpty() && (!currentEnglish_.isEmpty() || !currentChinese_.isEmpty()));

    // No open file, or a file without a status, is treated as status 0 or simply not learned, so
    // the switch always gets a definite value.
    const bool learned = currentFile_ && currentFile_->status.value_or(0) == RDH::kLearned;
    switch_->setValue(learned);
    // The casts here and below are unchecked and rely on build() having made these buttons as
    // PlayerPictureButton; another type there must be changed here as well. Mode "2" shows white,
    // every other mode blue.
    static_cast<PlayerPictureButton*>(subtitleButton_)
        ->setColor(subtitleMode_.value == QStringLiteral("2") ? QColor(Qt::white)
                                                              : VideoControlBarWidget::activeBlue());
    static_cast<PlayerPictureButton*>(helpButton_)
        ->setColor(shortcutHelp_ ? VideoControlBarWidget::activeBlue() : QColor(Qt::white));
    auto* full = static_cast<PlayerPictureButton*>(fullScreenButton_);
    full->setKind(frame_.fullScreen() ? PlayerPicture::exitFullScreen : PlayerPicture::fullScreen);
    full->setToolTip(frame_.fullScreen() ? QString::fromUtf8("退出全屏") : QString::fromUtf8("全屏"));
    static_cast<PlayerPictureButton*>(episodesButton_)
        ->setColor(collapsed_ ? QColor(Qt::white) : VideoControlBarWidget::activeBlue());

    panel_->setFolderName(folderName_);
    panel_->setLoopMode(loopMode_);
    // Present only while the panel is open; otherwise it would catch the taps meant for the video.
    closeLayer_->setVisible(!collapsed_);
    spinner_->setVisible(loading_);
    messageLabel_->setText(message_);
    // A message set while loading waits until the ring is gone, so the two are not shown together.
    messageLabel_->setVisible(!message_.isEmpty() && !loading_);
    // Stacking from the bottom: video, tap area, subtitles, closing layer, bar, panel, ring, message.
    subtitle_->raise();
    closeLayer_->raise();
    bar_->raise();
    panel_->raise();
    spinner_->raise();
    messageLabel_->raise();
    // Comes last, after the square corners, visibility and stacking have been settled above.
    area_->place();
}

void ResourceDetail::refreshTitle() {
    // Shows openingName_ until a file is loaded; a loaded file without a name gives an empty
    // title.
    title_->setFullText(currentFile_ ? currentFile_->name.value_or(QString()) : openingName_);
}

// An empty text hides the message label again.
void ResourceDetail::setMessage(const QString& text) {
    message_ = text;
    refresh();
}

} // namespace orvan
