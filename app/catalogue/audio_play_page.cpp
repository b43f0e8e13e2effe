/*
 * Builds the reading page and draws it from one AudioPlayPageState, which the page owns. Clicks,
 * wheel steps and keys turn into calls on that state; its changed signal comes back to refresh,
 * which picks the black, message or layout view and rebuilds the text and the list when they
 * belong to another load or content. Word and current-sentence signals take shorter paths to
 * single blocks. blocks_ runs parallel to the state's segments, so an index means the same in
 * both. Drawer, blur cover, counter and gesture help float outside the layouts and are placed by
 * hand on resize.
 */
#include "audio_play_page.h"

#include "audio_play_page_looks.h"
#include "audio_play_page_parts.h"

#include "catalogue_picture.h"
#include "catalogue_screens.h"
#include "choice_popup.h"
#include "core/base/build_settings.h"
#include "core/base/click_utils.h"
#include "core/base/spawn.h"
#include "core/kit/app_style.h"
#include "core/kit/dialog_helper.h"
#include "core/kit/elided_label.h"
#include "core/kit/font_size_adjustment.h"
#include "core/kit/kit_icons.h"
#include "core/kit/modal_overlay.h"
#include "core/kit/network_image.h"
#include "core/kit/overlay_host.h"
#include "core/kit/page_keys.h"
#include "core/shell/router.h"
#include "learning_navigator_state.h"
#include "player/player_picture.h"
#include "player/player_text.h"
#include "player/sentence_wheel_stepper.h"
#include "player/translation_overlay_hook.h"

#include <QApplication>
#include <QGraphicsBlurEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace orvan {

using reading_page::BlurCover;
using reading_page::CoverPicture;
using reading_page::DrawerCover;
using reading_page::GestureHelp;
using reading_page::ListRow;
using reading_page::PicturePane;
using reading_page::StepButton;

namespace {

// Registered while the library's static objects are built, so before a page can exist. The names
// after # must equal the object names given to the widgets, and the [active] and [current]
// variants follow widget properties.
const bool styled = AppStyle::addRules(QStringLiteral("audioPlayPage"), QStringLiteral(R"(
#audioPlayPage { background:#101012; }
#readingTopBar, #readingBottomBar { background:#161618; }
#readingTab { color:#FFFFFF; background:transparent; border:1px solid #3A3A40; border-radius:15px;
  font-size:14px; min-width:72px; min-height:30px; }
#readingTab[active="true"] { background:#467DFB; border-color:#467DFB; font-weight:600; }
#readingIcon { background:transparent; border:none; }
#readingPill { color:#FFFFFF; background:#1F1F23; border:1px solid #2E2E34; border-radius:16px;
  font-size:13px; min-height:32px; padding:0 12px; }
#readingPill[active="true"] { background:#467DFB; border-color:#467DFB; }
#readingStep { color:#FFFFFF; background:transparent; border:none; font-size:14px; min-height:40px; padding:0 10px; }
#readingStep:hover, #readingPill:hover, #readingTab:hover { color:#9DB8FF; }
#readingPlay { background:#467DFB; border:none; border-radius:24px; }
#readingMessage { color:#D0D0D6; font-size:16px; }
#readingButton { color:#FFFFFF; background:#467DFB; border:none; border-radius:18px; font-size:14px;
  min-width:110px; min-height:36px; }
#readingButtonLight { color:#121212; background:#E8E8EE; border:none; border-radius:18px; font-size:14px;
  min-width:110px; min-height:36px; }
#readingDrawer { background:#1B1B1F; border-left:1px solid #2E2E34; }
#readingDrawerTitle { color:#FFFFFF; font-size:15px; font-weight:700; }
#readingRow { background:#222227; border:1px solid transparent; border-radius:8px; }
#readingRow[current="true"] { border-color:#467DFB; }
#readingRowName { color:#E8E8EE; font-size:13px; }
#readingCounter { color:#FFFFFF; background:rgba(0,0,0,120); border-radius:10px; padding:2px 8px; font-size:12px; }
#readingTitle { color:#FFFFFF; font-size:16px; font-weight:600; background:transparent; }
#readingCompletedTitle { color:#FFFFFF; font-size:20px; font-weight:700; }
#readingCompletedButton { color:#FFFFFF; background:#467DFB; border:none; border-radius:20px; font-size:15px; min-height:40px; }
#readingCompletedButton:hover { background:#5B8CFF; }
)"));

// Qt matches a selector such as [active="true"] when a widget is polished, so a changed property
// shows after unpolish and polish. refresh calls this for many buttons on each change; an equal
// value returns early and saves the restyling. A property not set yet reads as false.
void setActive(QWidget* w, bool active) {
    if (w->property("active").toBool() == active) return;
    w->setProperty("active", active);
    w->style()->unpolish(w);
    w->style()->polish(w);
}

QPixmap loopPicture(int mode) {
    return PlayerPicture::pixmap(ChoicePopup::loopPicture(QString::number(mode)), 18, Qt::white);
}

} // namespace

// name becomes the object name and so selects the rule in the style sheet above that the button
// gets.
QPushButton* readingFlatButton(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setCursor(Qt::PointingHandCursor);
    // A click leaves the keys to the page; the page's own buttons take the keyboard by Tab.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// Drops leading white space and keeps the rest as it is: "  Hi there " gives "Hi there ". A text
// of spaces alone, or an empty one, gives an empty string, because i stops at the size.
QString readingShownText(const SegmentItemDto& s) {
    qsizetype i = 0;
    while (i < s.text.size() && s.text[i].isSpace())
        ++i;
    return s.text.mid(i);
}

// ---- The page ------------------------------------------------------------------------------

AudioPlayPage::AudioPlayPage(AudioPlayPageArgs args, AudioPlayPageServices services, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("audioPlayPage"));
    setAttribute(Qt::WA_StyledBackground, true);
    setFocusPolicy(Qt::StrongFocus);
    state_ = new AudioPlayPageState(std::move(args), std::move(services), this);
    state_->setContext(this);
    QPointer<AudioPlayPage> self(this);
    wheel_ = std::make_unique<SentenceWheelStepper>(
        [self] {
            if (self) spawn(self->state_->playNextTap(), QStringLiteral("下一句"));
        },
        [self] {
            if (self) spawn(self->state_->playPreviousTap(), QStringLiteral("上一句"));
        });
    // The keys reach these bindings through handleKey, which the bus listener below calls. s is
    // used without a guard because the destructor ends that subscription before it deletes the
    // state.
    const auto bind = [this](int key, std::function<void()> f) {
        shortcuts_.addShortcuts({ShortcutBuilder::singleKey(LogicalKey(key), std::move(f))});
    };
    AudioPlayPageState* s = state_;
    bind(Qt::Key_A, [s] { spawn(s->playPreviousTap(), QStringLiteral("上一句")); });
    bind(Qt::Key_D, [s] { spawn(s->playNextTap(), QStringLiteral("下一句")); });
    bind(Qt::Key_Left, [s] { spawn(s->playPreviousTap(), QStringLiteral("上一句")); });
    bind(Qt::Key_Right, [s] { spawn(s->playNextTap(), QStringLiteral("下一句")); });
    bind(Qt::Key_Up, [s] { spawn(s->userPreviousPage(), QStringLiteral("上一页")); });
    bind(Qt::Key_Down, [s] { spawn(s->userNextPage(), QStringLiteral("下一页")); });
    bind(Qt::Key_Space, [s] { spawn(s->userTogglePlay(), QStringLiteral("播放或暂停")); });
    bind(Qt::Key_K, [s] { spawn(s->playPreviousResourceClick(), QStringLiteral("上一篇")); });
    bind(Qt::Key_L, [s] { spawn(s->playNextResourceClick(), QStringLiteral("下一篇")); });
    bind(Qt::Key_H, [s] { s->toggleSubtitle(); });
    keySubscription_ = eventBus().listen(events::keyMappingListening, [self](const KeyEventData& e) {
        if (self) self->handleKey(e);
    });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    stack_ = new QStackedWidget(this);
    outer->addWidget(stack_);

    // Black until ready, then the loading or failure view, then the layout.
    auto* black = new QWidget(stack_);
    // The order of the addWidget calls is fixed: refresh selects the views by number, 0 for black,
    // 1 for the message view, 2 for the layout.
    stack_->addWidget(black);
    auto* loading = new QWidget(stack_);
    auto* lcol = new QVBoxLayout(loading);
    lcol->addStretch(1);
    // The large spinner with the message below it, while the text loads.
    loadingSpinner_ = new ArcSpinner(48, 4, kReadingAccent, 4, loading);
    loadingSpinner_->setObjectName(QStringLiteral("readingLoadingSpinner"));
    lcol->addWidget(loadingSpinner_, 0, Qt::AlignHCenter);
    lcol->addSpacing(16);
    loadingText_ = new QLabel(loading);
    loadingText_->setObjectName(QStringLiteral("readingMessage"));
    loadingText_->setAlignment(Qt::AlignCenter);
    lcol->addWidget(loadingText_);
    failureButtons_ = new QWidget(loading);
    auto* frow = new QHBoxLayout(failureButtons_);
    frow->addStretch(1);
    auto* reload = readingFlatButton(QString::fromUtf8("重新加载"), "readingButton", failureButtons_);
    auto* leave = readingFlatButton(QString::fromUtf8("返回"), "readingButtonLight", failureButtons_);
    // Shared, so that copies of the click lambda see the same throttle and it lives as long as the
    // connection.
    auto reloadGuard = std::make_shared<TapThrottle>();
    connect(reload, &QPushButton::clicked, this, [this, reloadGuard] {
        if (reloadGuard->accept())
            spawn(state_->initReadContent(state_->args().contentId), QStringLiteral("重新加载阅读"));
    });
    auto backGuard = std::make_shared<TapThrottle>();
    connect(leave, &QPushButton::clicked, this, [this, backGuard] {
        if (backGuard->accept()) goBack();
    });
    PageKeys::addButton(reload, {}, 18);
    PageKeys::addButton(leave, {}, 18);
    frow->addWidget(reload);
    frow->addSpacing(16);
    frow->addWidget(leave);
    frow->addStretch(1);
    lcol->addSpacing(16);
    lcol->addWidget(failureButtons_);
    lcol->addStretch(1);
    stack_->addWidget(loading);

    layoutPage_ = new QWidget(stack_);
    auto* col = new QVBoxLayout(layoutPage_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    topBar_ = new QWidget(layoutPage_);
    topBar_->setObjectName(QStringLiteral("readingTopBar"));
    topBar_->setAttribute(Qt::WA_StyledBackground, true);
    topBar_->setFixedHeight(56);
    buildTopBar(topBar_);
    col->addWidget(topBar_);
    auto* main = new QWidget(layoutPage_);
    auto* mrow = new QHBoxLayout(main);
    mrow->setContentsMargins(0, 0, 0, 0);
    mrow->setSpacing(0);
    picturePane_ = new PicturePane(state_, main);
    counter_ = new QLabel(picturePane_);
    counter_->setObjectName(QStringLiteral("readingCounter"));
    gesture_ = new GestureHelp(picturePane_);
    auto* dismiss = readingFlatButton(QString::fromUtf8("不再显示"), "readingButtonLight", gesture_);
    connect(dismiss, &QPushButton::clicked, this,
            [this] { spawn(state_->hideGesture(true), QStringLiteral("不再显示手势")); });
    gesture_->installEventFilter(this);
    picturePane_->installEventFilter(this);
    // eventFilter finds the button by this name to place it, so the two strings must stay equal.
    dismiss->setObjectName(QStringLiteral("readingGestureDismiss"));
    mrow->addWidget(picturePane_, 1);
    textPane_ = new QWidget(main);
    textPane_->installEventFilter(this);
    auto* tcol = new QVBoxLayout(textPane_);
    tcol->setContentsMargins(16, 0, 16, 0);
    textArea_ = new QScrollArea(textPane_);
    textArea_->setFrameShape(QFrame::NoFrame);
    textArea_->setWidgetResizable(true);
    textArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textArea_->setFocusPolicy(Qt::NoFocus);
    textArea_->setStyleSheet(
        QStringLiteral("QScrollArea { background:transparent; } QScrollBar { width:0px; }"));
    // A scroll area gets wheel events on its viewport, so the filter sits there and not on
    // textArea_ itself.
    textArea_->viewport()->installEventFilter(this);
    column_ = new QWidget;
    column_->setStyleSheet(QStringLiteral("background:transparent;"));
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(0, 0, 0, 0);
    columnLayout_->setSpacing(6);
    textArea_->setWidget(column_);
    tcol->addWidget(textArea_);
    blur_ = new BlurCover(textPane_);
    blur_->hide();
    blur_->installEventFilter(this);
    mrow->addWidget(textPane_, 1);
    col->addWidget(main, 1);
    bottomBar_ = new QWidget(layoutPage_);
    bottomBar_->setObjectName(QStringLiteral("readingBottomBar"));
    bottomBar_->setAttribute(Qt::WA_StyledBackground, true);
    bottomBar_->setFixedHeight(72);
    buildBottomBar(bottomBar_);
    col->addWidget(bottomBar_);
    stack_->addWidget(layoutPage_);
    // Comes after the text area: buildDrawer also makes centreAnimation_, which drives that area's
    // scroll bar.
    buildDrawer();

    // The keyboard road: Tab walks the back arrow, the top bar, the options and the sentence
    // buttons (the content list while it is open); Esc closes the list, then goes back as the
    // back arrow does, as Backspace and Alt+Left do.
    for (QWidget* button :
         QList<QWidget*>{back_, intensiveTab_, immersiveTab_, collect_, list_, previous_, play_, next_})
        PageKeys::addButton(button, {}, button == play_ ? 24 : 15);
    for (QWidget* option : options_)
        PageKeys::addButton(option, {}, 16);
    frame_.installKeys(this, {.back = [this] { goBack(); },
                              .closeLayer =
                                  [this] {
                                      // The result tells whether the list took the key. state_ is
                                      // null once the destructor has deleted it, so it is tested
                                      // first.
                                      if (!state_ || !state_->isShowList) return false;
                                      setDrawerOpen(false);
                                      return true;
                                  }});

    connect(state_, &AudioPlayPageState::changed, this, &AudioPlayPage::refresh);
    connect(state_, &AudioPlayPageState::wordsChanged, this, &AudioPlayPage::onWordsChanged);
    connect(state_, &AudioPlayPageState::currentSegmentChanged, this, &AudioPlayPage::onCurrentChanged);
    connect(state_, &AudioPlayPageState::completionRequested, this, &AudioPlayPage::openCompletion);
    connect(state_, &AudioPlayPageState::completionDismissed, this, &AudioPlayPage::closeCompletion);
    connect(state_, &AudioPlayPageState::panelClosed, this, &AudioPlayPage::takeFocus);
    connect(state_, &AudioPlayPageState::scrollListTo, this, [this](int row) {
        if (!state_->isShowList || !listArea_) return;
        QScrollBar* bar = listArea_->verticalScrollBar();
        listAnimation_->stop();
        listAnimation_->setStartValue(bar->value());
        // A row counts as 86 pixels: row 3 scrolls to 258. The clamp keeps the last rows within
        // the bar's range, where the list simply ends.
        listAnimation_->setEndValue(std::clamp(row * 86, bar->minimum(), bar->maximum()));
        listAnimation_->start();
    });
    // The signals are connected by now, so what initAppPage changes gets drawn; this first refresh
    // draws the state as constructed.
    refresh();
    spawn(state_->initAppPage(), QStringLiteral("打开阅读页"));
}

AudioPlayPage::~AudioPlayPage() {
    // Ending the subscription first keeps a key press from reaching handleKey while the page comes
    // apart.
    keySubscription_ = {};
    // Both pointers clear themselves when their popup is destroyed. The cast needs them to hold
    // nothing but a ModalOverlay.
    if (completion_) static_cast<ModalOverlay*>(completion_.data())->close();
    if (openPicker_) static_cast<ModalOverlay*>(openPicker_.data())->close();
    TranslationOverlayHook::closeTranslationOverlay();
    state_->dispose();
    // The state goes before the widgets that read it, and tells this half-gone page nothing.
    disconnect(state_, nullptr, this, nullptr);
    for (SentenceBlock* b : blocks_)
        b->hide();
    delete state_;
    state_ = nullptr;
}

// The collect and list buttons are built without pictures: refresh sets them, since both change
// with the state.
void AudioPlayPage::buildTopBar(QWidget* bar) {
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(15, 8, 15, 8);
    back_ = CatalogueScreens::backButton(bar);
    back_->setFocusPolicy(Qt::NoFocus);
    connect(back_, &QPushButton::clicked, this, &AudioPlayPage::goBack);
    // Left and right take equal shares, so the mode tabs stay in the middle: the way back and the
    // text's title on the left, the audio state, collect and list on the right.
    auto* left = new QHBoxLayout;
    left->setSpacing(12);
    left->addWidget(back_);
    title_ = new ElidedLabel;
    title_->setObjectName(QStringLiteral("readingTitle"));
    left->addWidget(title_, 1);
    row->addLayout(left, 1);
    row->addSpacing(16);
    intensiveTab_ = readingFlatButton(QString::fromUtf8("精读"), "readingTab", bar);
    immersiveTab_ = readingFlatButton(QString::fromUtf8("熏听"), "readingTab", bar);
    connect(intensiveTab_, &QPushButton::clicked, this,
            [this] { state_->changeReadMode(AudioPlayPageState::intensive); });
    connect(immersiveTab_, &QPushButton::clicked, this,
            [this] { state_->changeReadMode(AudioPlayPageState::immersive); });
    row->addWidget(intensiveTab_);
    row->addSpacing(8);
    row->addWidget(immersiveTab_);
    row->addSpacing(16);
    auto* right = new QHBoxLayout;
    right->addStretch(1);
    row->addLayout(right, 1);
    // A small turning ring while the audio is not ready; it takes no room while hidden.
    buffering_ = new ArcSpinner(20, 2.5, QColor(0x9D, 0xB8, 0xFF), 2, bar);
    buffering_->setObjectName(QStringLiteral("readingBuffering"));
    buffering_->setToolTip(QString::fromUtf8("音频加载中…"));
    buffering_->hide();
    right->addWidget(buffering_);
    collect_ = readingFlatButton(QString(), "readingIcon", bar);
    collect_->setIconSize(QSize(24, 24));
    collect_->setToolTip(QString::fromUtf8("收藏"));
    connect(collect_, &QPushButton::clicked, this,
            [this] { spawn(state_->toggleCollect(), QStringLiteral("收藏")); });
    right->addWidget(collect_);
    list_ = readingFlatButton(QString(), "readingIcon", bar);
    list_->setIconSize(QSize(24, 24));
    list_->setToolTip(QString::fromUtf8("目录"));
    connect(list_, &QPushButton::clicked, this, [this] { setDrawerOpen(!state_->isShowList); });
    right->addWidget(list_);
}

void AudioPlayPage::buildBottomBar(QWidget* bar) {
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 10, 20, 10);
    row->setSpacing(10);
    // Makes one option, wired and placed in call order. It also joins options_, which the
    // constructor hands to PageKeys, so a button made without pill would miss the keyboard.
    const auto pill = [&](const char* label, PlayerPicture::Kind kind, std::function<void()> tap) {
        auto* b = readingFlatButton(QString::fromUtf8(label), "readingPill", bar);
        b->setIcon(QIcon(PlayerPicture::pixmap(kind, 18, Qt::white)));
        b->setIconSize(QSize(18, 18));
        connect(b, &QPushButton::clicked, this, std::move(tap));
        options_ << b;
        row->addWidget(b);
        return b;
    };
    timerButton_ = pill("定时", PlayerPicture::clock, [this] { showTimerPicker(); });
    pauseButton_ = pill("单句暂停", PlayerPicture::pause, [this] { state_->toggleSinglePause(); });
    speedButton_ = pill("播放倍速", PlayerPicture::playSmall, [this] { showSpeedPicker(); });
    loopButton_ = pill("列表循环", PlayerPicture::loopList, [this] { showLoopPicker(); });
    fontButton_ = pill("字体大小", PlayerPicture::fontSize, [this] { showFontSlider(); });
    subtitleButton_ = pill("字幕", PlayerPicture::subtitles, [this] { state_->toggleSubtitle(); });
    row->addStretch(1);
    previous_ = new StepButton(
        QString::fromUtf8("上一句"), [this] { spawn(state_->playPreviousTap(), QStringLiteral("上一句")); },
        [this] { spawn(state_->userPreviousContent(), QStringLiteral("上一篇")); }, bar);
    previous_->setLayoutDirection(Qt::RightToLeft); // the label before its arrow
    previous_->setIcon(QIcon(PlayerPicture::pixmap(PlayerPicture::previous, 20, Qt::white)));
    row->addWidget(previous_);
    play_ = readingFlatButton(QString(), "readingPlay", bar);
    play_->setFixedSize(48, 48);
    play_->setIconSize(QSize(24, 24));
    connect(play_, &QPushButton::clicked, this,
            [this] { spawn(state_->userTogglePlay(), QStringLiteral("播放或暂停")); });
    row->addWidget(play_);
    next_ = new StepButton(
        QString::fromUtf8("下一句"), [this] { spawn(state_->playNextTap(), QStringLiteral("下一句")); },
        [this] { spawn(state_->userNextContent(), QStringLiteral("下一篇")); }, bar);
    next_->setIcon(QIcon(PlayerPicture::pixmap(PlayerPicture::next, 20, Qt::white)));
    row->addWidget(next_);
    row->addStretch(1);
}

// Cover and drawer are children of the page itself, outside its layout, so they can lie over the
// content; placeDrawer and the animation set their geometry.
void AudioPlayPage::buildDrawer() {
    cover_ = new DrawerCover([this] { setDrawerOpen(false); }, this);
    cover_->hide();
    drawer_ = new QWidget(this);
    drawer_->setObjectName(QStringLiteral("readingDrawer"));
    drawer_->setAttribute(Qt::WA_StyledBackground, true);
    drawer_->hide();
    auto* col = new QVBoxLayout(drawer_);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(10);
    auto* head = new QHBoxLayout;
    auto* mark = new CataloguePicture(CataloguePicture::modeReading, QSize(20, 20), drawer_);
    head->addWidget(mark);
    drawerTitle_ = new QLabel(drawer_);
    drawerTitle_->setObjectName(QStringLiteral("readingDrawerTitle"));
    head->addWidget(drawerTitle_, 1);
    col->addLayout(head);
    listArea_ = new QScrollArea(drawer_);
    listArea_->setFrameShape(QFrame::NoFrame);
    listArea_->setWidgetResizable(true);
    listArea_->setFocusPolicy(Qt::NoFocus);
    listArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listArea_->setStyleSheet(QStringLiteral("QScrollArea { background:transparent; }"));
    col->addWidget(listArea_, 1);
    drawerAnimation_ = new QPropertyAnimation(drawer_, "geometry", this);
    drawerAnimation_->setDuration(250);
    drawerAnimation_->setEasingCurve(QEasingCurve::InOutCubic);
    // finished comes at the natural end and not after stop(), so a closing slide that is cut short
    // by opening again does not hide the drawer.
    connect(drawerAnimation_, &QPropertyAnimation::finished, this, [this] {
        // A closed drawer is not drawn at all (no sliver of it stays on the page).
        if (!state_->isShowList) drawer_->hide();
    });
    listAnimation_ = new QPropertyAnimation(listArea_->verticalScrollBar(), "value", this);
    listAnimation_->setDuration(500);
    listAnimation_->setEasingCurve(QEasingCurve::InOutCubic);
    centreAnimation_ = new QPropertyAnimation(textArea_->verticalScrollBar(), "value", this);
    centreAnimation_->setDuration(100);
    centreAnimation_->setEasingCurve(QEasingCurve::InOutCubic);
}

// Fits cover and drawer below the top bar. In a page 1000 wide an open drawer lies at x 696 with
// width 304, a closed one at x 1000 with width 0. A running animation owns the drawer's geometry,
// so it is left alone then; the cover is still resized.
void AudioPlayPage::placeDrawer() {
    const int top = topBar_ ? topBar_->height() : 56;
    const QRect area(0, top, width(), height() - top);
    cover_->setGeometry(area);
    const int w = state_->isShowList ? 304 : 0;
    if (drawerAnimation_->state() != QAbstractAnimation::Running)
        drawer_->setGeometry(width() - w, top, w, area.height());
}

void AudioPlayPage::setDrawerOpen(bool open) {
    // Repeated calls end here, so goBack can close the drawer without asking whether it is open.
    if (state_->isShowList == open) return;
    state_->setShowList(open);
    const int top = topBar_ ? topBar_->height() : 56;
    const int h = height() - top;
    const QRect closed(width(), top, 0, h);
    const QRect opened(width() - 304, top, 304, h);
    cover_->setVisible(open);
    cover_->raise();
    drawer_->show();
    drawer_->raise();
    drawerAnimation_->stop();
    // A slide cut short goes on from where the drawer stands: reopening at width 120 grows from
    // 120, not from 0. The fixed start applies to a drawer without width.
    drawerAnimation_->setStartValue(drawer_->isVisible() && drawer_->width() > 0 ? drawer_->geometry()
                                                                                 : (open ? closed : opened));
    drawerAnimation_->setEndValue(open ? opened : closed);
    drawerAnimation_->start();
    if (!open) takeFocus();
}

void AudioPlayPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeDrawer();
    // The spacers exist once rebuildText has run. They must follow the viewport's height, or the
    // outer sentences could not reach the middle.
    if (topSpace_) {
        const int half = textArea_->viewport()->height() / 2;
        topSpace_->setFixedHeight(half);
        bottomSpace_->setFixedHeight(half);
    }
}

void AudioPlayPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Delayed until control is back in the event loop; the timer is dropped if the page is deleted
    // first.
    QTimer::singleShot(0, this, [this] {
        takeFocus();
        // The panes' own sizes are known now.
        QResizeEvent resize(size(), size());
        // Called directly, because Qt sends no resize event while the size stays the same.
        resizeEvent(&resize);
    });
}

// Gives the page itself the keyboard focus: on showing, after the drawer closes and after the
// panel closes. A hidden page leaves the focus where it is.
void AudioPlayPage::takeFocus() {
    if (isVisible()) setFocus(Qt::OtherFocusReason);
}

bool AudioPlayPage::eventFilter(QObject* watched, QEvent* event) {
    // gesture_ and picturePane_ carry this filter before textArea_ is built, so early events pass
    // straight through.
    if (!textArea_) return QWidget::eventFilter(watched, event);
    if ((watched == textArea_->viewport() || watched == blur_) && event->type() == QEvent::Wheel) {
        // The wheel steps sentences and never also scrolls the text, also over the cover that
        // blurs the text while the subtitles are off.
        wheelStep(static_cast<QWheelEvent*>(event)->angleDelta().y());
        // Swallowed even when no step was made, for example while loading, or the text would
        // scroll after all.
        return true;
    }
    if (watched == textArea_->viewport() && event->type() == QEvent::Resize && topSpace_) {
        const int half = textArea_->viewport()->height() / 2;
        topSpace_->setFixedHeight(half);
        bottomSpace_->setFixedHeight(half);
    }
    if (watched == picturePane_ && event->type() == QEvent::Resize && gesture_ && counter_) {
        // The help covers the whole pane and the counter keeps to its corner at every size.
        gesture_->setGeometry(picturePane_->rect());
        if (auto* b = gesture_->findChild<QPushButton*>(QStringLiteral("readingGestureDismiss")))
            b->setGeometry((picturePane_->width() - 110) / 2, picturePane_->height() - 90, 110, 36);
        counter_->move(picturePane_->width() - counter_->width() - 12,
                       picturePane_->height() - counter_->height() - 12);
    }
    if (watched == textPane_ && event->type() == QEvent::Resize && blur_)
        blur_->setGeometry(textPane_->rect());
    // A release that reaches the help itself hides it with false; the dismiss button passes true.
    if (watched == gesture_ && event->type() == QEvent::MouseButtonRelease) {
        spawn(state_->hideGesture(false), QStringLiteral("隐藏手势"));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// While a text loads the wheel does nothing. The delta comes in Qt's unit, 120 for one notch of a
// common wheel, positive when it is turned away from the user.
bool AudioPlayPage::wheelStep(int angleDeltaY) {
    if (state_->isLoading) return false;
    return wheel_->handleDelta(angleDeltaY);
}

bool AudioPlayPage::handleKey(const KeyEventData& event) {
    // The keys come from the event bus and not through the focus, so a hidden page or one in an
    // inactive window has to refuse them itself.
    if (!isVisible() || !window() || !window()->isActiveWindow()) return false;
    // Keys belong to whatever dialog of ours covers the page, except the translation panel.
    const auto open = [](const QPointer<QWidget>& w) {
        // A destroyed popup gives null here, and one that is closed but not yet destroyed does not
        // hold the keys either.
        auto* overlay = qobject_cast<ModalOverlay*>(w.data());
        return overlay && !overlay->isClosed();
    };
    if (open(completion_) || open(openPicker_)) return false;
    // Esc is the keyboard road's (the drawer, then back).
    if (event.key == Qt::Key_Escape) return false;
    return shortcuts_.handleKeyEvent(event);
}

QPushButton* AudioPlayPage::modeTab(int mode) const {
    return mode == AudioPlayPageState::intensive ? intensiveTab_ : immersiveTab_;
}

// Looks a button up by a fixed label, not by its caption: the loop button answers to "循环" although
// refresh changes its text with the mode. An unknown label gives null.
QPushButton* AudioPlayPage::optionButton(const QString& label) const {
    if (label == QString::fromUtf8("定时")) return timerButton_;
    if (label == QString::fromUtf8("单句暂停")) return pauseButton_;
    if (label == QString::fromUtf8("播放倍速")) return speedButton_;
    if (label == QString::fromUtf8("循环")) return loopButton_;
    if (label == QString::fromUtf8("字体大小")) return fontButton_;
    if (label == QString::fromUtf8("字幕")) return subtitleButton_;
    return nullptr;
}

// Gives null outside the range, so callers can pass -1 for no sentence or an index from before a
// rebuild.
SentenceBlock* AudioPlayPage::block(int index) const {
    if (index < 0 || index >= int(blocks_.size())) return nullptr;
    return blocks_[size_t(index)];
}

// Both ways back first tidy up: the list closes, the translation panel goes and the sidebar is
// asked to show again.
void AudioPlayPage::goBack() {
    setDrawerOpen(false);
    TranslationOverlayHook::closeTranslationOverlay();
    AppEventBus::emitToggleAppSidebar(eventBus(), true);
    // Opened above the whole window (from the personal page): the root stack closes it.
    if (Router* router = Router::instance(); router && router->holds(this)) {
        // Nothing of the page is used after pop, and the result map below belongs to the other way
        // back alone.
        router->pop(this);
        return;
    }
    const QVariantMap result{{QStringLiteral("isReresh"), true},
                             {QStringLiteral("categoryId"), state_->categoryId}};
    LearningNavigatorState::back(result);
}

// ---- Drawing the state ---------------------------------------------------------------------

void AudioPlayPage::rebuildText() {
    // The chips belong to a block that is about to go; the old index would point at a new block.
    chipsIndex_ = -1;
    for (SentenceBlock* b : blocks_)
        b->deleteLater();
    blocks_.clear();
    // The blocks come round a second time here, which is harmless: Qt deletes an object once
    // however often deleteLater is called. The pass is needed for the two spacers, and the caller
    // owns an item taken from a layout, hence the delete.
    while (QLayoutItem* item = columnLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    // Half a viewport of empty space goes above the first sentence and below the last. With a
    // viewport 600 high and the spacing of 6, the first block starts at y 306; at height 80 its
    // centred scroll position is 306 + 40 - 300 = 46, which the bar can reach. Without the space
    // it would be negative.
    const int half = std::max(0, textArea_->viewport()->height() / 2);
    topSpace_ = new QWidget(column_);
    topSpace_->setFixedHeight(half);
    columnLayout_->addWidget(topSpace_);
    // One block for each segment, those of other pages included, so that position i in blocks_ is
    // segment i.
    for (size_t i = 0; i < state_->segments.size(); ++i) {
        auto* b = new SentenceBlock(state_, int(i), column_);
        b->setFontSize(state_->fontSize);
        blocks_.push_back(b);
        columnLayout_->addWidget(b);
    }
    bottomSpace_ = new QWidget(column_);
    bottomSpace_->setFixedHeight(half);
    columnLayout_->addWidget(bottomSpace_);
}

// Builds the rows afresh and hands them to the list area; setWidget deletes the earlier widget
// with its rows.
void AudioPlayPage::rebuildList() {
    auto* list = new QWidget;
    list->setStyleSheet(QStringLiteral("background:transparent;"));
    auto* col = new QVBoxLayout(list);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    QPointer<AudioPlayPage> self(this);
    for (const ReadingContentListDto& entry : state_->contentList) {
        // Copied, because a tap can come after contentList has been replaced.
        const QString id = entry.id;
        auto tap = [self, id] {
            if (self) spawn(self->state_->playClickContent(id), QStringLiteral("打开文章"));
        };
        auto* row = new ListRow(entry, id == state_->contentId, tap, list);
        PageKeys::addButton(row, tap, 8);
        col->addWidget(row);
    }
    col->addStretch(1);
    listArea_->setWidget(list);
    // The name alone is cut, to 200 pixels, so the count behind it stays whole however long the
    // name is.
    drawerTitle_->setText(QFontMetrics(drawerTitle_->font())
                              .elidedText(state_->categoryName.value_or(QString()), Qt::ElideRight, 200) +
                          QStringLiteral("（%1）").arg(state_->contentList.size()));
}

// Brings the widgets in line with the state. It runs on each changed signal, so it has to bear
// being repeated. Until the layout view is due it returns early and leaves the text and the list
// as they are. Rebuilding is tied to the load generation and to the list's length and current
// content; the rest sets plain values.
void AudioPlayPage::refresh() {
    const AudioPlayPageState& s = *state_;
    if (!s.isPageReady) {
        stack_->setCurrentIndex(0);
        return;
    }
    if (s.isLoading || s.isLoadError) {
        stack_->setCurrentIndex(1);
        loadingText_->setText(s.loadingMessage);
        loadingSpinner_->setVisible(!s.isLoadError);
        failureButtons_->setVisible(s.isLoadError);
        // The reset makes a load that showed its message view lead to a rebuild when it ends,
        // since its generation then differs from 0.
        if (s.isLoading && !s.isLoadError) builtGeneration_ = 0;
        return;
    }
    stack_->setCurrentIndex(2);
    if (builtGeneration_ != s.loadGeneration()) {
        builtGeneration_ = s.loadGeneration();
        rebuildText();
        // No list has -1 rows, so the list is rebuilt along with the text.
        listRows_ = -1;
        // At this point the new blocks exist, but the list, the blocks' visibility and the
        // captions below are not yet up to date.
        Q_EMIT rebuilt();
    }
    // The rows mark the current content when they are built, so a new contentId needs a rebuild
    // even at equal length. The id they were built for is kept on the drawer as the property
    // "for".
    if (listRows_ != int(s.contentList.size()) ||
        (drawer_ && drawer_->property("for").toString() != s.contentId)) {
        listRows_ = int(s.contentList.size());
        drawer_->setProperty("for", s.contentId);
        rebuildList();
    }
    // Top bar.
    title_->setFullText(s.readingContent.name.value_or(QString()));
    setActive(intensiveTab_, s.readMode == AudioPlayPageState::intensive);
    setActive(immersiveTab_, s.readMode == AudioPlayPageState::immersive);
    buffering_->setVisible(s.isBuffering);
    collect_->setIcon(
        QIcon(PlayerPicture::pixmap(s.isCollected ? PlayerPicture::collectFilled : PlayerPicture::collect, 24,
                                    s.isCollected ? kReadingAmber : QColor(Qt::white))));
    list_->setIcon(QIcon(PlayerPicture::pixmap(PlayerPicture::episodes, 24,
                                               s.isShowList ? kReadingAccent : QColor(Qt::white))));
    // Picture pane.
    static_cast<PicturePane*>(picturePane_)->refresh();
    // The index counts from 0: page index 0 of 12 shows "1/12".
    counter_->setText(QStringLiteral("%1/%2").arg(s.currentPageIndex + 1).arg(s.pageCount));
    // The width depends on the text, so it is measured before the counter is set 12 pixels from
    // the corner: a counter 40 by 20 in a pane 600 by 400 goes to 548, 368.
    counter_->adjustSize();
    counter_->move(picturePane_->width() - counter_->width() - 12,
                   picturePane_->height() - counter_->height() - 12);
    counter_->raise();
    gesture_->setVisible(!s.isNotShowGesture);
    if (gesture_->isVisible()) gesture_->raise();
    // Text pane.
    for (SentenceBlock* b : blocks_) {
        const int i = b->index();
        if (i >= int(s.segments.size())) continue;
        // Sentences of other pages are hidden, not removed, which keeps the indices intact.
        b->setShown(s.segments[size_t(i)].coverImageSort == s.currentPageSort);
        b->setFontSize(s.fontSize);
    }
    blur_->setVisible(!s.isShowSubtitle);
    if (!s.isShowSubtitle) blur_->raise();
    // The effect is made once when the subtitles go off. Setting an effect hands it to the widget,
    // and setting null deletes it, so there is nothing to free here.
    if (textArea_->graphicsEffect() == nullptr && !s.isShowSubtitle) {
        auto* effect = new QGraphicsBlurEffect(textArea_);
        effect->setBlurRadius(10);
        textArea_->setGraphicsEffect(effect);
    } else if (s.isShowSubtitle && textArea_->graphicsEffect()) {
        textArea_->setGraphicsEffect(nullptr);
    }
    // Bottom bar.
    const bool intensive = s.readMode == AudioPlayPageState::intensive;
    // Intensive mode offers single pause, font size and subtitles, immersive mode the timer and
    // the loop; speed stays in both. Speed and font size light up when they differ from their
    // defaults, the timer from 1 minute on, and the loop button in any case.
    timerButton_->setVisible(!intensive);
    setActive(timerButton_, s.timerMinutes >= 1);
    pauseButton_->setVisible(intensive);
    setActive(pauseButton_, s.isSinglePause);
    setActive(speedButton_, s.speed != 1.0);
    loopButton_->setVisible(!intensive);
    setActive(loopButton_, true);
    const DialogItem loop =
        DialogItem::fromValue(AudioPlayPageState::loopModeOptions(), QString::number(s.loopMode));
    loopButton_->setText(loop.label.value_or(QString::fromUtf8("单句循环")));
    loopButton_->setIcon(QIcon(loopPicture(s.loopMode)));
    fontButton_->setVisible(intensive);
    setActive(fontButton_, s.fontSize != AudioPlayPageState::kDefaultFontSize);
    subtitleButton_->setVisible(intensive);
    setActive(subtitleButton_, s.isShowSubtitle);
    play_->setIcon(QIcon(
        PlayerPicture::pixmap(s.isPlaying ? PlayerPicture::pause : PlayerPicture::play, 24, Qt::white)));
    placeDrawer();
    // While the closing slide runs the drawer stays; the finished handler hides it afterwards.
    if (!s.isShowList && drawerAnimation_->state() != QAbstractAnimation::Running) {
        drawer_->hide();
        cover_->hide();
    }
}

// Restyles the given words of one sentence, so a word change needs no refresh of the page. A
// segment without a block is ignored.
void AudioPlayPage::onWordsChanged(int segment, const QList<int>& tokens) {
    if (SentenceBlock* b = block(segment)) b->restyle(tokens);
}

// Moves the chips from the old current sentence to the new one; chipsIndex_ remembers which block
// has them. A segment out of range, -1 for instance, takes the chips away and stops there.
void AudioPlayPage::onCurrentChanged(int segment) {
    if (chipsIndex_ != segment) {
        if (SentenceBlock* old = block(chipsIndex_)) old->setChips(false);
        chipsIndex_ = segment;
    }
    SentenceBlock* b = block(segment);
    if (!b) return;
    b->setFontSize(state_->fontSize);
    b->setChips(true);
    b->relayout();
    // After the layout settles: centred, and its chips measured for the selection.
    QPointer<AudioPlayPage> self(this);
    // The block is looked up again by its index, since a rebuild may have replaced it in the
    // meantime.
    QTimer::singleShot(0, this, [self, segment] {
        if (!self) return;
        if (SentenceBlock* b = self->block(segment)) self->state_->setWordRects(segment, b->chipRects());
        self->centreCurrent();
    });
}

// Scrolls so that the middle of the current sentence meets the middle of the viewport. A block at
// y 900, 80 high, in a viewport of 600 gives 900 + 40 - 300 = 640. The clamp holds the target
// within the bar's range.
void AudioPlayPage::centreCurrent() {
    SentenceBlock* b = block(state_->currentIndex);
    if (!b) return;
    // Settles a pending layout now; otherwise y() and height() could date from before the chips or
    // the font changed.
    column_->layout()->activate();
    QScrollBar* bar = textArea_->verticalScrollBar();
    const int target = b->y() + b->height() / 2 - textArea_->viewport()->height() / 2;
    // Stopping first lets quick sentence steps start from where the text is now.
    centreAnimation_->stop();
    centreAnimation_->setStartValue(bar->value());
    centreAnimation_->setEndValue(std::clamp(target, bar->minimum(), bar->maximum()));
    centreAnimation_->start();
}

} // namespace orvan
