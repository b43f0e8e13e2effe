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
#include "player/player_page_keys.h"
#include "player/player_picture.h"
#include "player/player_text.h"
#include "player/resume_prompt.h"
#include "player/sentence_wheel_stepper.h"
#include "player/subtitle_widget.h"
#include "player/translation_overlay_hook.h"
#include "player/video_control_bar_controller.h"
#include "player/video_control_bar_keymap.h"
#include "player/video_control_bar_widget.h"
#include "player/video_tap_layer.h"
#include "resource_controller.h"
#include "resource_detail_panel.h"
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

const QString kFontSizeSetting = QStringLiteral("font_size");
const QString kSubtitleModeSetting = QStringLiteral("subtitle_mode");

QCoro::Task<void> storeSetting(QString name, QString value) {
    co_await SysSettingApi::saveSysSetting(Module::resource, name, value);
}

// Settings are written without waiting; shut-down still lets them finish.
void saveSetting(const QString& name, const QString& value, const QString& what) {
    spawnWrite(storeSetting(name, value), what);
}

// The header's back button: arrow and "返回". Only Tab gives it the keyboard (a stop of the
// page); a click never does, and the player's keys pass it by.
class BackButton : public QPushButton {
public:
    explicit BackButton(QWidget* parent = nullptr) : QPushButton(QString::fromUtf8("返回"), parent) {
        setObjectName(QStringLiteral("detailBack"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setIcon(QIcon(arrow()));
        setStyleSheet(QStringLiteral("QPushButton#detailBack { color:white; font-size:14px; border:none;"
                                     " background:transparent; padding:4px 8px; }"
                                     "QPushButton#detailBack:hover { background: rgba(255,255,255,25);"
                                     " border-radius:6px; }"));
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (LoopModeButton::isGuardedKey(e->key())) {
            e->accept();
            return;
        }
        QPushButton::keyPressEvent(e);
    }

private:
    static QPixmap arrow() {
        QPixmap pm(18, 18);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        PlayerPicture::paint(p, PlayerPicture::back, QRectF(0, 0, 18, 18), Qt::white);
        return pm;
    }
};

} // namespace

// The dark player area: the video, the tap area, the subtitles, the closing layer, the bar, the
// panel, the loading ring and the message, placed by hand over each other.
class PlayerArea : public QWidget {
public:
    explicit PlayerArea(ResourceDetail* page) : QWidget(page), page_(page) {
        setObjectName(QStringLiteral("detailPlayerArea"));
        tapTimer_.setSingleShot(true);
        tapTimer_.setInterval(250);
    }
    QWidget* video = nullptr;
    QWidget* tapArea = nullptr;
    QWidget* subtitle = nullptr;
    QWidget* closeLayer = nullptr;
    QWidget* bar = nullptr;
    QWidget* panel = nullptr;
    QWidget* spinner = nullptr;
    QWidget* message = nullptr;
    int panelWidth = 0;
    bool square = false;
    QTimer tapTimer_;
    static constexpr int kBarHeight = 110;
    static constexpr int kSubtitleBottom = 87;
    static constexpr int kPanelMargin = 10;

    void place() {
        const QRect r = rect();
        if (video) video->setGeometry(r);
        if (tapArea) tapArea->setGeometry(r);
        if (closeLayer) closeLayer->setGeometry(r);
        if (subtitle) {
            // Beside an open file panel, in the room it leaves, so the panel covers no words.
            const int room = panelWidth > 0 ? r.width() - panelWidth - kPanelMargin : r.width();
            const int w = std::max(0, room - 80);
            const int h = subtitle->heightForWidth(w);
            subtitle->setGeometry(40, r.height() - kSubtitleBottom - h, w, std::max(0, h));
        }
        if (bar) bar->setGeometry(0, r.height() - kBarHeight, r.width(), kBarHeight);
        if (panel) {
            panel->setGeometry(r.width() - panelWidth - kPanelMargin, kPanelMargin, panelWidth,
                               std::max(0, r.height() - 90));
            panel->setVisible(panelWidth > 0);
        }
        if (spinner) spinner->move((r.width() - spinner->width()) / 2, (r.height() - spinner->height()) / 2);
        if (message) {
            message->setFixedWidth(std::min(r.width() - 40, 520));
            message->adjustSize();
            message->move((r.width() - message->width()) / 2, (r.height() - message->height()) / 2);
        }
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(0x10, 0x10, 0x10));
        g.setColorAt(1, Qt::black);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        if (square)
            p.drawRect(rect());
        else
            p.drawRoundedRect(rect(), 10, 10);
    }
    void wheelEvent(QWheelEvent* e) override {
        if (page_->onMouseWheel(e->angleDelta().y()))
            e->accept();
        else
            e->ignore();
    }

private:
    ResourceDetail* page_;
};

namespace {
// A layer that closes the panel when tapped.
class CloseLayer : public QWidget {
public:
    CloseLayer(QWidget* parent, std::function<void()> onTap) : QWidget(parent), onTap_(std::move(onTap)) {}

protected:
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent*) override {
        if (onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
};

// The shortcut help: the bar's and the page's keys on a dark card; a tap anywhere closes it.
class ShortcutHelpCard : public KeyHelpPicture {
public:
    ShortcutHelpCard(const QList<ShortcutConfig>& pageKeys, std::function<void()> onTap)
        : KeyHelpPicture(VideoControlBarKeymap::helpRows(pageKeys, PlayerPageKeys::helpRows()),
                         {QString::fromUtf8("点击任意处关闭")}, look()),
          onTap_(std::move(onTap)) {
        setObjectName(QStringLiteral("shortcutHelp"));
        setFixedSize(kDesignWidth, kDesignHeight);
    }
    static KeyHelpLook look() {
        KeyHelpLook l;
        l.cardBorder = QColor(0x44, 0x44, 0x4A);
        l.cardFill = QColor(0x1E, 0x1E, 0x22);
        l.firstCap = QPointF(50, 80);
        l.capBorder = QColor(0x66, 0x66, 0x70);
        l.capFill = QColor(0x2E, 0x2E, 0x34);
        l.meaningColor = QColor(0xD0, 0xD0, 0xD0);
        l.hintColor = QColor(0x90, 0x90, 0x90);
        return l; // sizes and places: the look's defaults
    }

protected:
    void mouseReleaseEvent(QMouseEvent*) override {
        if (onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
};

} // namespace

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
    : QWidget(parent), fileId_(std::move(fileId)), isBackList_(isBackList), services_(std::move(services)),
      counter_(*services_.elapsed) {
    if (startAtSeconds) {
        startAtMs_ = std::max<qint64>(*startAtSeconds, 0) * 1000;
        continuing_ = true;
    }
    setObjectName(QStringLiteral("resourceDetail"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#resourceDetail { background:#121212; }"));
    setFocusPolicy(Qt::StrongFocus);
    // Resource events first, then the layout events.
    setupResourceEventListeners();
    setupAppEventListeners();

    player_ = services_.makePlayer(this);
    barController_ = new VideoControlBarController(this);
    resume_ = new ResumePrompt(services_.resumeCountdown, services_.countdownPeriodMs, this);
    wheel_ = new SentenceWheelStepper(barController_, services_.wheelLockMs);
    connect(player_, &Player::openFailed, this, &ResourceDetail::onOpenFailed);
    build();

    QPointer<ResourceDetail> self(this);
    windowListener_ = WindowManager::addListener([self](const QString& event) {
        if (self) self->onWindowEvent(event);
    });
    spawn(open(), QStringLiteral("播放页加载"));
    if (services_.submitWordPlay) services_.submitWordPlay();
    // Whatever ends the session while the page is open stores its learning record first.
    finalSave_ = FinalSaves::add(QString::fromUtf8("播放页学习记录"), [this] { finishStudy(); });
    // After the first frame.
    QTimer::singleShot(0, this, [this] {
        ResourceEventBus::emitFileNavigateToDetail(2);
        AppEventBus::emitToggleAppHeaderLeft(eventBus(), false);
        connect(player_, &Player::completedChanged, this, &ResourceDetail::onCompleted);
    });
}

ResourceDetail::~ResourceDetail() {
    WindowManager::removeListener(windowListener_);
    disposePlayer();
    AppEventBus::emitToggleAppHeaderLeft(eventBus(), true);
    clearResourceEventListeners();
    clearSubscriptions();
    delete wheel_;
}

QWidget* ResourceDetail::playerArea() const {
    return area_;
}

void ResourceDetail::build() {
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);

    main_ = new QWidget;
    auto* col = new QVBoxLayout(main_);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(0);

    header_ = new QWidget;
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(0, 0, 0, 24);
    auto* back = new BackButton;
    backButton_ = back;
    connect(back, &QPushButton::clicked, this, [this] { this->back(); });
    PageKeys::addButton(back);
    row->addWidget(back, 0, Qt::AlignLeft);
    // A long name is cut with an ellipsis between the back button and its balance.
    title_ = new ElidedLabel;
    title_->setAlignment(Qt::AlignCenter);
    title_->setStyleSheet(QStringLiteral("color:white; font-size:14px; font-weight:700;"));
    row->addWidget(title_, 1);
    // Balances the back button, so the title stays centred.
    auto* balance = new QWidget;
    balance->setFixedWidth(back->sizeHint().width());
    row->addWidget(balance);
    col->addWidget(header_);

    area_ = new PlayerArea(this);
    col->addWidget(area_, 1);

    videoView_ = services_.makeVideoView(player_, area_);
    area_->video = videoView_;
    auto* tap = new VideoTapLayer(QApplication::doubleClickInterval(), area_);
    connect(tap, &VideoTapLayer::tapped, this, [this] {
        if (player_ && !folderDeleted_) spawn(player_->playOrPause(), QStringLiteral("播放页播放暂停"));
    });
    connect(tap, &VideoTapLayer::doubleTapped, this, [this] { videoFullScreen(); });
    area_->tapArea = tap;

    subtitle_ = new SubtitleWidget(area_);
    subtitle_->setOnPanStart([this] {
        barController_->setUseAnimatedOpacity(false);
        spawn(player_->pause(), QStringLiteral("字幕拖选暂停"));
    });
    subtitle_->setOnPanEnd([this] {
        barController_->setUseAnimatedOpacity(true);
        spawn(player_->pause(), QStringLiteral("字幕拖选暂停"));
    });
    subtitle_->setOnSelectionEnd([this](QStringList tokens, bool isPhrase, std::optional<QString> abbr) {
        openTranslation(tokens, isPhrase, abbr);
    });
    area_->subtitle = subtitle_;

    closeLayer_ = new CloseLayer(area_, [this] {
        if (!collapsed_) toggleCollapse();
    });
    area_->closeLayer = closeLayer_;

    // The right-hand controls of the bar.
    switch_ = new LearnStatusSwitch(
        false, [this](bool learned) { spawn(toggleStatus(learned), QStringLiteral("更新学习状态")); });
    auto* switchBox = new QWidget;
    auto* switchRow = new QHBoxLayout(switchBox);
    switchRow->setContentsMargins(0, 0, 10, 0);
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
    args.onShowControls = [this](bool) { refresh(); };
    // Esc closes the open file panel, as a tap beside it does; then it leaves full screen, then
    // goes back (the keyboard road).
    args.onEscape = [this] { return road_ && road_->escapeFromBar(); };
    args.onPlayingChanged = [](bool playing) {
        if (playing) TranslationOverlayHook::closeTranslationOverlay();
        Log::debug(QStringLiteral("播放状态: ") +
                   (playing ? QStringLiteral("true") : QStringLiteral("false")));
    };
    args.onSubtitleChange = [this](const std::optional<ParsedSubtitleSegment>& s) { onSubtitleChange(s); };
    args.player = player_;
    args.rightButtons = {
        RightButtonModel{std::nullopt, episodes},
        RightButtonModel{std::nullopt, help},
        RightButtonModel{std::nullopt, full},
        RightButtonModel{0, switchBox},
        RightButtonModel{1, font},
        RightButtonModel{3, subs},
    };
    args.segments = segments_;
    bar_ = new VideoControlBarWidget(std::move(args), area_, services_.barTimings,
                                     services_.barSettings ? services_.barSettings()
                                                           : VideoControlBarSettings::store());
    area_->bar = bar_;
    // Moving the pointer anywhere over the video brings the hidden bar back.
    bar_->revealOnPointerMovesOver(area_->tapArea);
    bar_->revealOnPointerMovesOver(subtitle_);
    PageKeys::addButton(
        switch_,
        [this] {
            if (switch_->isEnabled()) spawn(toggleStatus(!switch_->value()), QStringLiteral("更新学习状态"));
        },
        12);

    panel_ = new ResourceDetailPanel(area_);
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

    stack_->addWidget(main_);

    // The keyboard road: Tab walks 返回, the panel and the bar's buttons; Esc closes the file
    // panel, leaves full screen, then goes back as 返回 does, as Backspace and Alt+Left do.
    road_ = PlayerPageKeys::install(this, {.back = [this] { this->back(); },
                                           .fullScreen = &isFullScreen_,
                                           .toggleFullScreen = [this] { videoFullScreen(); },
                                           .closeLayer = [this] { return closePanel(); },
                                           .bar = bar_});
    refresh();
}

void ResourceDetail::refresh() {
    if (disposed_) return;
    if (folderDeleted_) {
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
    main_->layout()->setContentsMargins(isFullScreen_ ? QMargins() : QMargins(24, 24, 24, 24));
    header_->setVisible(!isFullScreen_);
    area_->square = isFullScreen_;
    refreshTitle();

    const auto [showEnglish, showChinese] = DetailOptions::lineFlags(subtitleMode_.value);
    SubtitleArguments a;
    a.english = currentEnglish_;
    a.chinese = currentChinese_;
    a.fontSize = fontSize_;
    a.showEnglish = showEnglish;
    a.showChinese = showChinese;
    if (!currentSubtitleId_.isEmpty()) a.subtitleId = currentSubtitleId_;
    subtitle_->setArguments(a);
    subtitle_->setVisible(!segments_.isEmpty() && (!currentEnglish_.isEmpty() || !currentChinese_.isEmpty()));

    const bool learned = currentFile_ && currentFile_->status.value_or(0) == RDH::kLearned;
    switch_->setValue(learned);
    static_cast<PlayerPictureButton*>(subtitleButton_)
        ->setColor(subtitleMode_.value == QStringLiteral("2") ? QColor(Qt::white)
                                                              : VideoControlBarWidget::activeBlue());
    static_cast<PlayerPictureButton*>(helpButton_)
        ->setColor(shortcutHelp_ ? VideoControlBarWidget::activeBlue() : QColor(Qt::white));
    auto* full = static_cast<PlayerPictureButton*>(fullScreenButton_);
    full->setKind(isFullScreen_ ? PlayerPicture::exitFullScreen : PlayerPicture::fullScreen);
    full->setToolTip(isFullScreen_ ? QString::fromUtf8("退出全屏") : QString::fromUtf8("全屏"));
    static_cast<PlayerPictureButton*>(episodesButton_)
        ->setColor(collapsed_ ? QColor(Qt::white) : VideoControlBarWidget::activeBlue());

    panel_->setFolderName(folderName_);
    panel_->setLoopMode(loopMode_);
    closeLayer_->setVisible(!collapsed_);
    spinner_->setVisible(loading_);
    messageLabel_->setText(message_);
    messageLabel_->setVisible(!message_.isEmpty() && !loading_);
    // Stacking from the bottom: video, tap area, subtitles, closing layer, bar, panel, ring, message.
    subtitle_->raise();
    closeLayer_->raise();
    bar_->raise();
    panel_->raise();
    spinner_->raise();
    messageLabel_->raise();
    area_->place();
}

void ResourceDetail::refreshTitle() {
    title_->setFullText(currentFile_ ? currentFile_->name.value_or(QString()) : openingName_);
}

void ResourceDetail::setMessage(const QString& text) {
    message_ = text;
    refresh();
}

// ---- Loading -------------------------------------------------------------------------------

QCoro::Task<void> ResourceDetail::open() {
    QPointer<ResourceDetail> self(this);
    co_await initializeFirst(fileId_);
    if (!self) co_return;
    // Continued where the learner asked: there is nothing more to offer.
    if (!continuing_) co_await showLastPlayDialog();
    if (!self) co_return;
    firstLoadDone_ = true;
    Q_EMIT opened();
}

QCoro::Task<void> ResourceDetail::initializeFirst(QString fileId) {
    QPointer<ResourceDetail> self(this);
    loading_ = true;
    refresh();
    try {
        LoadResult loaded = co_await loadFile(fileId);
        if (!self) co_return;
        if (!loaded.exists) {
            // The page stays empty: no title, no list, nothing plays.
            setMessage(QString::fromUtf8("找不到这个视频文件，它可能已被移动或删除。"));
        } else {
            spawn(initializeParams(), QStringLiteral("读取播放设置"));
            learnedFolders_ = co_await RDH::getLearnedFolders();
            if (!self) co_return;
            unlearnedFolders_ = co_await RDH::getUnlearnedFolders();
            if (!self) co_return;
            folderCache_.clear();
            counter_.restart();
            counterStarted_ = true;
            const ResourceFile row = *loaded.row;
            openingName_ = row.name.value_or(QString());
            folderStatus_ = int(row.status.value_or(0));
            if (!row.directoryId || row.directoryId->isEmpty() || !row.status) {
                MessageSink::instance().error(QString::fromUtf8("数据加载失败：文件所属文件夹或状态为空"));
            } else {
                const ResourceDirectory folder = co_await RDH::getFolderById(*row.directoryId);
                if (!self) co_return;
                folderName_ = folder.name.value_or(QString());
                folderId_ = *row.directoryId;
                fileList_ = co_await folderFiles(folderId_, int(*row.status));
                if (!self) co_return;
                const Outcome outcome = co_await changeResourceFile(fileId, chosen, false, loaded);
                if (!self) co_return;
                if (outcome == Outcome::unplayable && currentFileId_.isEmpty() && lastOpenFailure_)
                    setMessage(QString::fromUtf8("无法播放这个视频文件：") + *lastOpenFailure_);
            }
        }
    } catch (...) {
        AppException::handle(std::current_exception());
    }
    if (!self) co_return;
    loading_ = false;
    refresh();
}

QCoro::Task<void> ResourceDetail::initializeParams() {
    QPointer<ResourceDetail> self(this);
    const QMap<QString, QString> settings = co_await SysSettingApi::getSysSettingsByModule(Module::resource);
    if (!self) co_return;
    std::optional<QString> font;
    if (settings.contains(kFontSizeSetting)) font = settings.value(kFontSizeSetting);
    fontSize_ = DetailOptions::parseFontSize(font);
    const QString mode = settings.contains(kSubtitleModeSetting)
                             ? settings.value(kSubtitleModeSetting)
                             : DetailOptions::derivedSubtitleMode(currentEnglish_, currentChinese_);
    subtitleMode_ = DialogItem::fromValue(DetailOptions::subtitleModes(), mode);
    loopMode_ = DialogItem::fromValue(DetailOptions::loopModes(), QStringLiteral("2"));
    refresh();
}

QCoro::Task<ResourceDetail::LoadResult> ResourceDetail::loadFile(QString fileId) {
    Log::debug(QStringLiteral("获取到资源id: ") + fileId);
    if (fileId.isEmpty()) throw AppException(QString::fromUtf8("资源文件不存在"), QStringLiteral("30001"));
    const std::optional<ResourceFile> row = co_await RDH::getFile(fileId);
    if (!row || !row->filePath || row->filePath->isEmpty())
        throw AppException(QString::fromUtf8("资源文件数据不存在"), QStringLiteral("30014"));
    LoadResult result;
    result.row = row;
    result.exists = checkFileExists(*row);
    if (result.exists) result.lines = co_await SubtitleApi::getSubtitlesByVideoFileId(fileId);
    co_return result;
}

bool ResourceDetail::checkFileExists(const ResourceFile& row) {
    const bool exists = row.filePath && !row.filePath->isEmpty() && QFileInfo::exists(*row.filePath);
    for (ResourceFile& f : fileList_)
        if (f.id == row.id) f.fileExists = exists;
    return exists;
}

QCoro::Task<QList<ResourceFile>> ResourceDetail::folderFiles(QString folderId, int status) {
    if (folderCache_.contains(folderId)) co_return folderCache_.value(folderId);
    ++folderReads_;
    QPointer<ResourceDetail> self(this);
    QList<ResourceFile> files;
    if (services_.filesOfFolder)
        files = co_await services_.filesOfFolder(folderId, status);
    else
        files = co_await RDH::getFilesByDirectoryId(folderId, status);
    if (self) folderCache_.insert(folderId, files);
    co_return files;
}

QCoro::Task<ResourceDetail::Outcome> ResourceDetail::enterFolder(QString fileId, QString folderId,
                                                                 QString folderName, ChangeAction action) {
    QPointer<ResourceDetail> self(this);
    loading_ = true;
    refresh();
    Outcome outcome = Outcome::missing;
    try {
        LoadResult loaded = co_await loadFile(fileId);
        if (!self) co_return Outcome::stale;
        fileList_.clear();
        refresh();
        const ResourceFile row = *loaded.row;
        if (!row.directoryId || row.directoryId->isEmpty() || !row.status) {
            MessageSink::instance().error(QString::fromUtf8("数据加载失败：文件所属文件夹或状态为空"));
        } else {
            if (folderName.isEmpty()) {
                const ResourceDirectory folder = co_await RDH::getFolderById(*row.directoryId);
                if (!self) co_return Outcome::stale;
                folderName = folder.name.value_or(QString());
            }
            folderName_ = folderName;
            folderId_ = folderId;
            fileList_ = co_await folderFiles(folderId, int(*row.status));
            if (!self) co_return Outcome::stale;
            outcome = co_await changeResourceFile(fileId, action, true, loaded);
        }
    } catch (...) {
        AppException::handle(std::current_exception());
    }
    if (!self) co_return Outcome::stale;
    loading_ = false;
    refresh();
    co_return outcome;
}

// ---- Switching -----------------------------------------------------------------------------

QCoro::Task<ResourceDetail::Outcome> ResourceDetail::changeResourceFile(QString fileId, ChangeAction action,
                                                                        bool isSkipNotFound,
                                                                        std::optional<LoadResult> loaded) {
    QPointer<ResourceDetail> self(this);
    const quint64 generation = ++switchGeneration_;
    int position = 0;
    for (int i = 0; i < fileList_.size(); ++i)
        if (fileList_[i].id == fileId) position = i;
    // The outgoing file's seconds, with the position it stood at (a file stepped over adds no
    // empty save of the file that stays).
    saveLearningSeconds(false);
    currentIndex_ = position;
    LoadResult result;
    if (loaded && loaded->lines) {
        result = *loaded;
    } else {
        try {
            result = co_await loadFile(fileId);
        } catch (...) {
            if (!self) co_return Outcome::stale;
            AppException::handle(std::current_exception());
            co_return Outcome::missing;
        }
        if (!self) co_return Outcome::stale;
    }
    if (generation != switchGeneration_) co_return Outcome::stale;
    if (!result.exists) {
        if (!isSkipNotFound || action == chosen)
            MessageSink::instance().error(QString::fromUtf8("资源文件不存在"));
        refresh();
        co_return Outcome::missing;
    }
    // The new file's lines and state before the media opens, so no sentence of the old file is
    // reported for it.
    const QString previousId = currentFileId_;
    const std::optional<ResourceFile> previousFile = currentFile_;
    const QList<ParsedSubtitleSegment> previousSegments = segments_;
    QList<ParsedSubtitleSegment> segments;
    const QList<Subtitle> lines = result.lines.value_or(QList<Subtitle>());
    for (int i = 0; i < lines.size(); ++i) {
        const Subtitle& s = lines[i];
        segments << ParsedSubtitleSegment(std::chrono::milliseconds(s.startMillisecond.value_or(0)),
                                          std::chrono::milliseconds(s.endMillisecond.value_or(0)),
                                          s.english.value_or(QString()), s.chinese.value_or(QString()), i,
                                          s.id);
    }
    segments_ = segments;
    bar_->setSegments(segments_);
    currentFileId_ = fileId;
    currentFile_ = result.row;
    currentEnglish_.clear();
    currentChinese_.clear();
    currentSubtitleId_.clear();
    message_.clear();
    counter_.restart();
    counterStarted_ = true;
    // A file that was playing changes: its resume prompt has nothing more to offer.
    resume_->close();
    refresh();
    // Where the outgoing file stood: an unplayable new file brings it back there.
    const qint64 previousPositionMs = player_->positionMs();
    const bool opened =
        co_await initializeVideo(result.row->filePath.value_or(QString()), result.row->macBookmark);
    if (!self) co_return Outcome::stale;
    if (generation != switchGeneration_) co_return Outcome::stale;
    if (!opened) {
        // Like a missing file: the previous file comes back, paused where it stood.
        currentFileId_ = previousId;
        currentFile_ = previousFile;
        segments_ = previousSegments;
        bar_->setSegments(segments_);
        barController_->clearCurrentSubtitle();
        counter_.restart();
        if (previousFile && previousFile->filePath) {
            try {
                co_await player_->open(*previousFile->filePath, false);
                if (!self) co_return Outcome::stale;
                if (previousPositionMs > 0) co_await player_->seek(previousPositionMs);
            } catch (const PlayerError&) {
            }
            if (!self) co_return Outcome::stale;
        }
        if (action == chosen && !previousId.isEmpty() && lastOpenFailure_)
            MessageSink::instance().error(QString::fromUtf8("无法播放这个视频文件：") + *lastOpenFailure_);
        refresh();
        co_return Outcome::unplayable;
    }
    scrollToCurrentPlayingFile();
    refresh();
    Q_EMIT settled();
    co_return Outcome::played;
}

QCoro::Task<bool> ResourceDetail::initializeVideo(QString filePath, std::optional<QString> bookmark) {
    QPointer<ResourceDetail> self(this);
    lastOpenFailure_.reset();
    try {
        QString path = filePath;
        if (bookmark && !bookmark->isEmpty()) path = co_await MacbookHelper::resolveBookmark(*bookmark);
        if (!self) co_return false;
        if (path.isEmpty()) {
            lastOpenFailure_ = QString::fromUtf8("找不到文件位置");
            co_return false;
        }
        co_await player_->open(path, false);
        if (!self) co_return false;
        // The opening file may continue where it was left; a position at its end starts it again.
        qint64 startMs = std::exchange(startAtMs_, std::nullopt).value_or(0);
        const qint64 durationMs = currentFile_ ? currentFile_->duration.value_or(0) : 0;
        if (durationMs > 0 && startMs >= durationMs) startMs = 0;
        co_await player_->seek(startMs);
        if (!self) co_return false;
        co_await player_->play();
        co_return true;
    } catch (const PlayerError& e) {
        Log::warn(QStringLiteral("播放视频失败: ") + e.text());
        if (self && !lastOpenFailure_) lastOpenFailure_ = PlayerText::failureReason(e.text());
    } catch (const std::exception& e) {
        // Not the player's own failure: its text is for the console only.
        Log::warn(QStringLiteral("播放视频失败: ") + QString::fromUtf8(e.what()));
        if (self) lastOpenFailure_ = QString::fromUtf8("文件无法打开");
    }
    co_return false;
}

void ResourceDetail::onOpenFailed(const QString& source, const QString& text) {
    Log::warn(QStringLiteral("无法打开媒体 %1: %2").arg(source, text));
    lastOpenFailure_ = PlayerText::failureReason(text);
}

QCoro::Task<void> ResourceDetail::resetSubtitleList() {
    QPointer<ResourceDetail> self(this);
    try {
        co_await player_->pause();
    } catch (const PlayerError&) {
    }
    if (!self) co_return;
    segments_.clear();
    bar_->setSegments(segments_);
    currentEnglish_.clear();
    currentChinese_.clear();
    currentSubtitleId_.clear();
    currentSentenceIndex_ = 0;
    barController_->clearCurrentSubtitle();
    refresh();
}

QCoro::Task<void> ResourceDetail::playNextVideo() {
    co_await step(+1);
}

QCoro::Task<void> ResourceDetail::playPreviousVideo() {
    co_await step(-1);
}

void ResourceDetail::restore(const Snapshot& s) {
    fileList_ = s.fileList;
    currentIndex_ = s.currentIndex;
    folderName_ = s.folderName;
    folderId_ = s.folderId;
    segments_ = s.segments;
    bar_->setSegments(segments_);
    barController_->clearCurrentSubtitle();
    panel_->setFiles(fileList_, currentFileId_);
    refresh();
}

QCoro::Task<void> ResourceDetail::step(int direction) {
    QPointer<ResourceDetail> self(this);
    if (folderDeleted_) co_return;
    const quint64 generation = ++stepGeneration_;
    const Snapshot before{fileList_, currentIndex_, folderName_, folderId_, segments_};
    co_await resetSubtitleList();
    if (!self || generation != stepGeneration_) co_return;
    const QString loop = loopMode_.valueText();
    const ChangeAction action = direction > 0 ? next : previous;
    // Every target tried in this pass: reaching one again ends the pass.
    QSet<QString> visited;
    steppingOver_ = false;
    auto giveUp = [&](bool nothingPlayable) {
        restore(before);
        if (nothingPlayable) MessageSink::instance().error(QString::fromUtf8("没有可播放的文件"));
        steppingOver_ = false;
        Q_EMIT settled();
    };
    while (true) {
        const int n = int(fileList_.size());
        const int i = currentIndex_;
        Outcome outcome;
        const bool atEdge = direction > 0 ? i >= n - 1 : i <= 0;
        if (loop == QLatin1String("3") && atEdge) {
            const QList<ResourceBaseOptionItem>& all =
                folderStatus_ == RDH::kLearned ? learnedFolders_ : unlearnedFolders_;
            QList<ResourceBaseOptionItem> candidates;
            for (const auto& f : all)
                if (f.count.value_or(0) >= 1) candidates << f;
            if (candidates.isEmpty()) {
                Log::info(QString::fromUtf8("顺序播放：文件夹列表为空"));
                giveUp(false);
                co_return;
            }
            int k = -1;
            for (int j = 0; j < candidates.size(); ++j)
                if (candidates[j].id == folderId_) k = j;
            const int count = int(candidates.size());
            const ResourceBaseOptionItem target = direction > 0 ? candidates[k < count - 1 ? k + 1 : 0]
                                                                : candidates[k >= 1 ? k - 1 : count - 1];
            std::optional<QString> targetFile;
            if (folderCache_.contains(target.id) && !folderCache_.value(target.id).isEmpty()) {
                const auto& cached = folderCache_.value(target.id);
                targetFile = (direction > 0 ? cached.first() : cached.last()).id;
            } else {
                if (direction > 0)
                    targetFile = co_await RDH::getFirstFileInFolder(target.id);
                else
                    targetFile = co_await RDH::getLastFileInFolder(target.id);
                if (!self || generation != stepGeneration_) co_return;
            }
            if (!targetFile) {
                Log::info(direction > 0 ? QString::fromUtf8("顺序下一个播放：视频列表播放完成，无更多资源")
                                        : QString::fromUtf8("顺序上一个播放：视频列表播放完成，无更多资源"));
                giveUp(false);
                co_return;
            }
            if (visited.contains(*targetFile)) {
                giveUp(true);
                co_return;
            }
            visited.insert(*targetFile);
            Log::info(QString::fromUtf8("顺序播放：切换到文件夹 ") + target.name +
                      QString::fromUtf8(" ==> 文件id:") + *targetFile);
            const int status =
                currentFile_ ? int(currentFile_->status.value_or(RDH::kUnlearned)) : RDH::kUnlearned;
            ResourceEventBus::emitFolderLocation(
                ResourceBaseOptionItem{target.id, target.name, status, {}, {}});
            outcome = co_await enterFolder(*targetFile, target.id, target.name, action);
        } else {
            int nextIndex;
            if (n == 0) {
                giveUp(false);
                co_return;
            }
            if (!atEdge) {
                nextIndex = i + direction;
            } else if (loop == QLatin1String("1")) {
                nextIndex = direction > 0 ? 0 : n - 1;
            } else {
                restore(before);
                endOfList();
                steppingOver_ = false;
                Q_EMIT settled();
                co_return;
            }
            currentIndex_ = nextIndex;
            const QString id = fileList_[nextIndex].id.value_or(QString());
            if (visited.contains(id)) {
                giveUp(true);
                co_return;
            }
            visited.insert(id);
            outcome = co_await changeResourceFile(id, action, true);
        }
        if (!self || generation != stepGeneration_ || outcome == Outcome::stale) co_return;
        if (outcome == Outcome::played) {
            steppingOver_ = false;
            co_return;
        }
        // A missing or unplayable file is stepped over in the direction of travel.
        steppingOver_ = true;
    }
}

void ResourceDetail::endOfList() {
    const QString text = QString::fromUtf8("视频列表播放完成，无更多资源");
    Log::info(text);
    if (loopMode_.valueText() == QLatin1String("2")) {
        MessageSink::instance().error(text);
        if (collapsed_) toggleCollapse();
    }
}

QCoro::Task<void> ResourceDetail::playAppointVideo(QString fileId) {
    QPointer<ResourceDetail> self(this);
    if (fileId.isEmpty() || fileId == currentFileId_ || folderDeleted_) co_return;
    ++stepGeneration_;
    const Snapshot before{fileList_, currentIndex_, folderName_, folderId_, segments_};
    co_await resetSubtitleList();
    if (!self) co_return;
    const Outcome outcome = co_await changeResourceFile(fileId, chosen, true);
    if (!self || outcome == Outcome::stale) co_return;
    if (outcome != Outcome::played) restore(before);
    Q_EMIT settled();
}

namespace {
// The player is a parameter, kept in the coroutine's own frame: a lambda's captures would be
// read after the lambda is gone, once the seek has waited for the engine.
QCoro::Task<void> playFromStart(QPointer<Player> player) {
    if (!player) co_return;
    co_await player->seek(0);
    if (player) co_await player->play();
}
} // namespace

void ResourceDetail::onCompleted(bool completed) {
    if (!completed || folderDeleted_) return;
    Log::info(QString::fromUtf8("视频播放结束"));
    const QString loop = loopMode_.valueText();
    if (loop == QLatin1String("2")) {
        spawn(playFromStart(QPointer<Player>(player_)), QStringLiteral("单集循环"));
    } else if (loop == QLatin1String("1") || loop == QLatin1String("3")) {
        spawn(playNextVideo(), QStringLiteral("播放下一个视频"));
    } else if (loop == QLatin1String("0")) {
        if (collapsed_) toggleCollapse();
    }
}

// ---- Panel, status, full screen ------------------------------------------------------------

void ResourceDetail::toggleCollapse() {
    collapsed_ = !collapsed_;
    const int from = area_->panelWidth;
    const int to = collapsed_ ? 0 : ResourceDetailPanel::kWidth;
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(std::max(1, services_.panelAnimationMs));
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    animation->setStartValue(from);
    animation->setEndValue(to);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        area_->panelWidth = v.toInt();
        area_->place();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    if (!collapsed_) {
        panel_->setFiles(fileList_, currentFileId_);
        scrollToCurrentPlayingFile();
    }
    refresh();
}

void ResourceDetail::scrollToCurrentPlayingFile() {
    panel_->setFiles(fileList_, currentFileId_);
    QPointer<ResourceDetail> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || self->fileList_.isEmpty()) return;
        for (int j = 0; j < self->fileList_.size(); ++j)
            if (self->fileList_[j].id == self->currentFileId_)
                self->panel_->scrollToIndex(j, self->services_.scrollAnimationMs);
    });
}

QCoro::Task<void> ResourceDetail::toggleStatus(bool learned) {
    QPointer<ResourceDetail> self(this);
    if (currentFileId_.isEmpty()) co_return;
    const int status = learned ? RDH::kLearned : RDH::kUnlearned;
    const QString fileId = currentFileId_;
    const std::optional<UpdateStatusDto> answer =
        co_await RDH::updateFileStatus(fileId, QString::number(status));
    if (!self) co_return;
    if (!answer) {
        MessageSink::instance().error(QString::fromUtf8("更新状态失败"));
        co_return;
    }
    if (answer->isFolderMoved) {
        if (auto* controller = ResourceController::find())
            controller->setCurrentFolder(
                ResourceBaseOptionItem{answer->directoryId, answer->directoryName, status, {}, {}});
    }
    if (currentFile_ && currentFile_->id == fileId) currentFile_->status = status;
    for (ResourceFile& f : fileList_)
        if (f.id == fileId) f.status = status;
    panel_->setFiles(fileList_, currentFileId_);
    MessageSink::instance().success(QString::fromUtf8("更新状态成功"));
    refresh();
}

bool ResourceDetail::closePanel() {
    if (collapsed_) return false;
    toggleCollapse();
    return true;
}

void ResourceDetail::videoFullScreen() {
    isFullScreen_ = !isFullScreen_;
    AppEventBus::emitToggleFullScreen(eventBus(), isFullScreen_);
    refresh();
}

void ResourceDetail::onToggleFullScreen(bool value) {
    if (!value && isFullScreen_) {
        isFullScreen_ = false;
        refresh();
    }
}

void ResourceDetail::onFolderDelete(const FolderOperationEvent& event) {
    if (!currentFile_ || event.folder.id != currentFile_->directoryId.value_or(QString())) return;
    // The folder took the file's records with it: nothing is saved for it any more.
    folderDeleted_ = true;
    resume_->close();
    spawn(player_->stop(), QStringLiteral("文件夹已删除，停止播放"));
    refresh();
}

void ResourceDetail::onFolderUpdateStatus(const FolderOperationEvent& event) {
    Log::info(QStringLiteral("文件夹状态更新事件: %1 (%2) 状态：%3")
                  .arg(event.folder.name, event.folder.id,
                       event.folder.status ? QString::number(*event.folder.status) : QStringLiteral("null")));
    if (!event.folder.status) return;
    folderStatus_ = *event.folder.status;
    if (currentFile_) currentFile_->status = *event.folder.status;
    for (ResourceFile& f : fileList_)
        f.status = *event.folder.status;
    panel_->setFiles(fileList_, currentFileId_);
    refresh();
}

ResourceBaseOptionItem ResourceDetail::currentFolderItem() const {
    ResourceBaseOptionItem item;
    item.id = currentFile_ ? currentFile_->directoryId.value_or(QString()) : QString();
    item.name = folderName_;
    if (currentFile_ && currentFile_->status) item.status = int(*currentFile_->status);
    return item;
}

void ResourceDetail::back() {
    ResourceEventBus::emitFolderRefreshed();
    if (auto* controller = ResourceController::find(); controller && controller->currentFolder())
        ResourceEventBus::emitFolderLocation(controller->currentFolder());
    if (!isBackList_)
        LibraryRouter::pop({{QStringLiteral("refresh"), true}});
    else
        LibraryRouter::navigateToList(currentFolderItem());
}

// ---- Subtitles, settings, keys ---------------------------------------------------------------

void ResourceDetail::onSubtitleChange(const std::optional<ParsedSubtitleSegment>& segment) {
    if (!segment) return;
    currentSentenceIndex_ = int(segment->key());
    currentEnglish_ = segment->english();
    currentChinese_ = segment->chinese();
    currentSubtitleId_ = segment->id().value_or(QString());
    // One record per sentence shown; pieces without a letter ("—", "2024") are no words.
    QStringList words;
    for (const QString& piece : segment->english().split(QLatin1Char(' ')))
        if (!LearnHelper::asciiLetters(piece).isEmpty()) words << piece;
    if (services_.recordWords && !studyFinished_ && !currentFileId_.isEmpty() && !words.isEmpty())
        services_.recordWords(words, currentFileId_);
    refresh();
}

void ResourceDetail::openTranslation(const QStringList& tokens, bool isPhrase,
                                     const std::optional<QString>& abbr) {
    QString path;
    for (const ResourceFile& f : fileList_)
        if (f.id == currentFileId_) path = f.filePath.value_or(QString());
    TranslationRequest request;
    request.text = tokens.join(QLatin1Char(','));
    request.context = this;
    request.onClose = [] {};
    request.sentence = currentEnglish_;
    request.videoPath = path;
    if (!segments_.isEmpty()) {
        const int index = std::clamp(currentSentenceIndex_, 0, int(segments_.size()) - 1);
        const ParsedSubtitleSegment& s = segments_[index];
        Subtitle line;
        line.id = s.id();
        line.english = currentEnglish_;
        line.chinese = currentChinese_;
        line.startMillisecond = std::chrono::duration_cast<std::chrono::milliseconds>(s.start()).count();
        line.endMillisecond = std::chrono::duration_cast<std::chrono::milliseconds>(s.end()).count();
        line.videoFileId = currentFileId_;
        request.subtitle = line;
    }
    request.isSentence = isPhrase;
    request.abbr = abbr;
    Log::debug(QStringLiteral("选中: ") + request.text + QStringLiteral(" 词性: ") +
               abbr.value_or(QString()) + (isPhrase ? QStringLiteral(" (短语)") : QString()));
    TranslationOverlayHook::showTranslationDialog(request);
}

void ResourceDetail::setSubtitleMode(const DialogItem& mode) {
    subtitleMode_ = mode;
    Log::debug(QStringLiteral("字幕模式: ") + mode.toString());
    saveSetting(kSubtitleModeSetting, mode.valueText(), QStringLiteral("保存字幕模式"));
    refresh();
}

void ResourceDetail::toggleSubtitleDisplay() {
    const QString next =
        DetailOptions::nextSubtitleMode(subtitleMode_.value, currentEnglish_, currentChinese_);
    subtitleMode_ = DialogItem::fromValue(DetailOptions::subtitleModes(), next);
    Log::debug(QStringLiteral("字幕模式: ") + subtitleMode_.toString());
    saveSetting(kSubtitleModeSetting, next, QStringLiteral("保存字幕模式"));
    refresh();
}

void ResourceDetail::setFontSize(double size) {
    fontSize_ = std::clamp(size, DetailOptions::kMinFontSize, DetailOptions::kMaxFontSize);
    saveSetting(kFontSizeSetting, DetailOptions::fontSizeText(fontSize_), QStringLiteral("保存字幕字号"));
    refresh();
}

QWidget* ResourceDetail::showFontSizePopup() {
    QPointer<ResourceDetail> self(this);
    return FontSizeAdjustment::TogglePopup(
        fontButton_,
        [self](double v) {
            if (self) self->setFontSize(v);
        },
        DetailOptions::kMaxFontSize, DetailOptions::kMinFontSize, fontSize_);
}

namespace {
// A menu of options over the window: a transparent full-window layer that closes on a tap, and
// a dark panel at the given place.
QWidget* optionMenu(QWidget* anchor, const QList<DialogItem>& items, const DialogItem& current,
                    QPoint topLeft, int width, int rowHeight,
                    std::function<void(const DialogItem&)> onSelected) {
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("optionMenu"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    panel->setStyleSheet(QStringLiteral("#optionMenu { background:#1E1E22; border:1px solid #3A3A40;"
                                        " border-radius:12px; }"));
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(0, 20, 0, 20);
    col->setSpacing(0);
    auto* overlay = new ModalOverlay(panel, Qt::transparent, true, ModalOverlay::Placement::free);
    QPointer<ModalOverlay> guard(overlay);
    for (const DialogItem& item : items) {
        const bool selected = item.value && current.value && *item.value == *current.value;
        auto* button = new QPushButton(item.label.value_or(QString()));
        button->setFixedHeight(rowHeight);
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);
        const int picture = LoopModeButton::pictureOf(item.value);
        if (item.image && picture >= 0) {
            QPixmap pm(18, 18);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            PlayerPicture::paint(p, PlayerPicture::Kind(picture), QRectF(0, 0, 18, 18),
                                 selected ? VideoControlBarWidget::activeBlue() : QColor(Qt::white));
            p.end();
            button->setIcon(QIcon(pm));
        }
        button->setStyleSheet(
            QStringLiteral("QPushButton { color:%1; background:%2; border:none; font-size:14px; }"
                           "QPushButton:hover { background:#2C2C32; }")
                .arg(selected ? QStringLiteral("#0082F9") : QStringLiteral("white"),
                     selected ? QStringLiteral("#141418") : QStringLiteral("transparent")));
        QObject::connect(button, &QPushButton::clicked, panel, [guard, item, onSelected] {
            if (onSelected) onSelected(item);
            if (guard) guard->close();
        });
        col->addWidget(button);
    }
    panel->setFixedWidth(width);
    panel->adjustSize();
    if (!overlay->open()) return nullptr;
    QWidget* window = overlay->parentWidget();
    const QPoint clamped(std::clamp(topLeft.x(), 0, std::max(0, window->width() - panel->width())),
                         std::clamp(topLeft.y(), 0, std::max(0, window->height() - panel->height())));
    panel->move(clamped);
    Q_UNUSED(anchor);
    return overlay;
}
} // namespace

QWidget* ResourceDetail::showSubtitleDialog() {
    QWidget* anchor = subtitleButton_;
    if (!anchor || !anchor->isVisible() || !anchor->window()) return nullptr;
    const QList<DialogItem>& items = DetailOptions::subtitleModes();
    const QPoint at = anchor->mapTo(anchor->window(), QPoint(0, 0));
    const QPoint topLeft(at.x() + (anchor->width() - 80) / 2,
                         at.y() - 25 * int(items.size()) - anchor->height() - 60);
    QPointer<ResourceDetail> self(this);
    return optionMenu(anchor, items, subtitleMode_, topLeft, 120, 36, [self](const DialogItem& item) {
        if (self) self->setSubtitleMode(item);
    });
}

QWidget* ResourceDetail::showLoopModeMenu() {
    QWidget* anchor = panel_->loopButton();
    if (!anchor || !anchor->isVisible() || !anchor->window()) return nullptr;
    const QPoint at = anchor->mapTo(anchor->window(), QPoint(0, anchor->height()));
    QPointer<ResourceDetail> self(this);
    return optionMenu(anchor, DetailOptions::loopModes(), loopMode_,
                      QPoint(at.x() + anchor->width() - 140, at.y() + 4), 140, 48,
                      [self](const DialogItem& item) {
                          if (self) self->setLoopMode(item);
                      });
}

void ResourceDetail::showKeyboardShortcutHelp() {
    if (shortcutHelp_) {
        static_cast<ModalOverlay*>(shortcutHelp_.data())->close();
        shortcutHelp_ = nullptr;
        refresh();
        return;
    }
    QPointer<ResourceDetail> self(this);
    auto* card = new ShortcutHelpCard(pageKeys_, [self] {
        if (self && self->shortcutHelp_) self->showKeyboardShortcutHelp();
    });
    shortcutHelp_ = KeyHelpPicture::showOver(area_, card, [self] {
        if (!self) return;
        self->shortcutHelp_ = nullptr;
        self->refresh();
    });
    refresh();
}

bool ResourceDetail::onMouseWheel(int angleDeltaY) {
    if (!collapsed_ || folderDeleted_) return false;
    const bool taken = wheel_->handleDelta(angleDeltaY);
    if (taken) Log::debug(QStringLiteral("滚轮滚动: %1").arg(-angleDeltaY / 8.0, 0, 'f', 2));
    return taken;
}

void ResourceDetail::keyPressEvent(QKeyEvent* event) {
    // The player's keys reach the bar through the application's key handler.
    QWidget::keyPressEvent(event);
}

// ---- Learning time, resume prompt, closing -------------------------------------------------

void ResourceDetail::saveLearningSeconds(bool evenWhenZero) {
    if (studyFinished_ || currentFileId_.isEmpty() || !counterStarted_) return;
    const qint64 seconds = counter_.take();
    if (folderDeleted_ || (seconds == 0 && !evenWhenZero)) return;
    const qint64 position = player_ ? player_->positionMs() / 1000 : 0;
    if (!services_.saveLearnTime) return;
    // Shut-down waits for the save; the file's card then shows the time now stored.
    spawnWrite(showLearnTimeAfter(QPointer<ResourceDetail>(this),
                                  services_.saveLearnTime(seconds, currentFileId_, position), currentFileId_),
               QStringLiteral("保存学习时长"));
}

QCoro::Task<void> ResourceDetail::showLearnTimeAfter(QPointer<ResourceDetail> self, QCoro::Task<void> save,
                                                     QString fileId) {
    co_await std::move(save);
    if (!self || self->disposed_ || !self->services_.learnTimes) co_return;
    // Values are made before the co_await: GCC 12 miscompiles a braced list inside one.
    const QStringList ids{fileId};
    auto read = self->services_.learnTimes;
    const QHash<QString, qint64> stored = co_await read(ids);
    if (!self || self->disposed_) co_return;
    self->setLearnTime(fileId, stored.value(fileId, 0));
}

void ResourceDetail::setLearnTime(const QString& fileId, qint64 seconds) {
    auto update = [&](QList<ResourceFile>& files) {
        for (ResourceFile& f : files)
            if (f.id == fileId) f.learnTime = seconds;
    };
    update(fileList_);
    for (QList<ResourceFile>& files : folderCache_)
        update(files);
    if (currentFile_ && currentFile_->id == fileId) currentFile_->learnTime = seconds;
    panel_->setLearnTime(fileId, seconds);
}

QCoro::Task<void> ResourceDetail::showLastPlayDialog() {
    QPointer<ResourceDetail> self(this);
    if (!services_.latestRecord || currentFileId_.isEmpty()) co_return;
    const std::optional<LastLearnRecord> record = co_await services_.latestRecord();
    if (!self || !record) co_return;
    if (record->fileId != fileId_ || currentFileId_ != fileId_) co_return;
    if (bar_ && (bar_->isAutPause() || bar_->isFromSlowToFast())) co_return;
    const qint64 duration = currentFile_ ? currentFile_->duration.value_or(0) : 0;
    if (!record->positionSeconds) co_return;
    const qint64 p = *record->positionSeconds;
    if (!(p > 60 && double(duration) / 1000.0 - double(p) > 10)) co_return;
    const QString prompted = currentFileId_;
    resume_->open(p, [self, prompted, p] {
        // Only while the prompted file is still the one playing.
        if (!self || self->currentFileId_ != prompted) return;
        spawn(self->player_->seek(p * 1000), QStringLiteral("继续播放"));
    });
}

void ResourceDetail::onWindowEvent(const QString& event) {
    if (event == QLatin1String("minimize") || event == QLatin1String("hide")) {
        // Playback goes on; only the display may sleep.
        if (videoView_) videoView_->hide();
    } else if (event == QLatin1String("restore") || event == QLatin1String("show")) {
        if (videoView_) videoView_->show();
    }
}

void ResourceDetail::finishStudy() {
    if (studyFinished_) return;
    finalSave_.reset();
    resume_->close();
    saveLearningSeconds();
    counter_.stop();
    // From here on nothing more is counted or recorded: the session that owns the records ends.
    studyFinished_ = true;
    if (!disposed_ && player_) spawn(player_->pause(), QStringLiteral("会话结束暂停"));
    if (services_.submitWordPlay) services_.submitWordPlay();
}

void ResourceDetail::disposePlayer() {
    if (disposed_) return;
    disposed_ = true;
    // Nothing more is stored when the session's end already took the record.
    finishStudy();
    if (player_) {
        player_->disconnect(this);
        delete player_;
        player_ = nullptr;
    }
}

} // namespace orvan
