/*
 * Builds the word association page and keeps its widgets in step with its state. The constructor
 * makes the player, the bar's controller and the thumbnailer, lays out the word list, the video
 * area and the relation panel, and then starts two coroutines that load the user, the settings and
 * the first list. Handlers and bar callbacks change plain fields and then call rebuild,
 * refreshList or refreshSubtitle, which carry those fields over to the widgets. The widgets must
 * therefore exist before the first rebuild. Coroutines and bar callbacks hold the page through a
 * QPointer and test it before touching members, since the page can go away while they wait.
 */
#include "word_association_main.h"

#include "host_api.h"

#include "clip_player_area.h"
#include "clip_thumbnailer.h"
#include "clip_timeline.h"
#include "core/base/log.h"
#include "core/base/spawn.h"
#include "core/kit/dialog_helper.h"
#include "core/kit/font_size_adjustment.h"
#include "core/kit/kit_icons.h"
#include "core/kit/kit_toast.h"
#include "core/kit/ov_input_field.h"
#include "core/kit/page_keys.h"
#include "core/kit/slide_popup.h"
#include "core/shell/app_controller.h"
#include "core/shell/ov_container.h"
#include "player/mpv_player.h"
#include "player/player.h"
#include "player/subtitle_widget.h"
#include "player/video_control_bar_keymap.h"
#include "player/video_control_bar_widget.h"
#include "player/video_view.h"
#include "relation_graph_view.h"
#include "relation_panel.h"
#include "server/user_helper.h"
#include "server/word_relevance_api.h"
#include "store/database_helper.h"
#include "store/subtitle_api.h"
#include "store/sys_setting_api.h"
#include "store/video_helper.h"
#include "translation_view.h"

#include <algorithm>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace orvan {

using namespace word_association;

namespace {

// The accent colour for the selected row's border and for bar icons whose function is on;
// buttonStyle repeats the same value as #0082F9 in its style text.
const QColor kBlue(0x00, 0x82, 0xF9);

// Small line icons of the page's buttons, drawn in code.
enum class PageIcon { keyboard, fullScreen, exitFullScreen, fontSize, subtitle, settings, learnNext };

// Draws at twice the size and sets the pixel ratio to 2, so the icon stays sharp on dense screens
// while the coordinates below run from 0 to size. For size 22 the pixmap is 44 by 44 pixels and s
// is 22.
QIcon pageIcon(PageIcon icon, const QColor& color, int size = 22) {
    QPixmap pm(size * 2, size * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal s = size;
    switch (icon) {
    case PageIcon::keyboard: {
        p.drawRoundedRect(QRectF(2, s * 0.25, s - 4, s * 0.5), 2, 2);
        // Two rows of four keys, spread evenly between the side margins. With s = 22 the dots
        // stand at x = 5.5, 9.2, 12.8 and 16.5, and at y = 8.4 and 11; the line below them is the
        // space bar.
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 4; ++c)
                p.drawPoint(QPointF(5.5 + c * (s - 11) / 3, s * 0.38 + r * s * 0.12));
        p.drawLine(QPointF(s * 0.3, s * 0.64), QPointF(s * 0.7, s * 0.64));
        break;
    }
    case PageIcon::fullScreen:
    case PageIcon::exitFullScreen: {
        const bool in = icon == PageIcon::exitFullScreen;
        const qreal a = 3, b = s * 0.35, e = s - 3;
        // Draws one angle as a single line through h, c and v, so that c is the vertex and the
        // round join applies there.
        auto corner = [&](QPointF c, QPointF h, QPointF v) {
            QPolygonF line;
            line << h << c << v;
            p.drawPolyline(line);
        };
        // The vertices decide which way the angles point. With s = 22, a is 3, b is 7.7 and e is
        // 19: for entering full screen the vertices lie on the outer corners such as (3, 3), for
        // leaving it they lie inside, such as (7.7, 7.7), with the arms reaching outwards.
        if (!in) {
            corner({a, a}, {b, a}, {a, b});
            corner({e, a}, {s - b, a}, {e, b});
            corner({a, e}, {b, e}, {a, s - b});
            corner({e, e}, {s - b, e}, {e, s - b});
        } else {
            corner({b, b}, {a, b}, {b, a});
            corner({s - b, b}, {e, b}, {s - b, a});
            corner({b, s - b}, {a, s - b}, {b, e});
            corner({s - b, s - b}, {e, s - b}, {s - b, e});
        }
        break;
    }
    case PageIcon::fontSize: {
        QFont f;
        f.setPixelSize(int(s * 0.62));
        f.setBold(true);
        p.setFont(f);
        p.setPen(color);
        p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, QStringLiteral("Aa"));
        break;
    }
    case PageIcon::subtitle: {
        p.drawRoundedRect(QRectF(2, s * 0.2, s - 4, s * 0.6), 3, 3);
        p.drawLine(QPointF(6, s * 0.45), QPointF(s * 0.45, s * 0.45));
        p.drawLine(QPointF(s * 0.55, s * 0.45), QPointF(s - 6, s * 0.45));
        p.drawLine(QPointF(6, s * 0.62), QPointF(s * 0.62, s * 0.62));
        break;
    }
    case PageIcon::settings:
        // Uses the kit's own picture and leaves at once, so the pixmap prepared above is not used
        // for this icon.
        return QIcon(KitIcons::pixmap(KitIcon::settings, size, color));
    case PageIcon::learnNext: {
        QPolygonF play;
        play << QPointF(4, 4) << QPointF(s * 0.6, s / 2) << QPointF(4, s - 4);
        p.drawPolygon(play);
        p.drawLine(QPointF(s * 0.78, 4), QPointF(s * 0.78, s - 4));
        break;
    }
    }
    return QIcon(pm);
}

// Makes a flat button for the control bar. It takes no focus, so clicking it does not move the
// keyboard focus away from where it was.
QToolButton* barButton(const QString& tip) {
    auto* b = new QToolButton;
    b->setToolTip(tip);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRaise(true);
    b->setIconSize(QSize(22, 22));
    b->setFixedSize(34, 34);
    b->setStyleSheet(
        QStringLiteral("QToolButton { border:none; background:transparent; }"
                       "QToolButton:hover { background:rgba(255,255,255,28); border-radius:6px; }"));
    return b;
}

// Style of the page's push buttons: %1 is the normal background and %2 the one under the mouse,
// blue when highlighted and grey otherwise. rebuild applies it again on each state change, which
// is how the open tile and the open settings are marked.
QString buttonStyle(bool highlighted) {
    return QStringLiteral("QPushButton { color:white; font-size:13px; border:none; border-radius:8px; "
                          "background:%1; padding:0 6px; }"
                          "QPushButton:hover { background:%2; }"
                          "QPushButton:focus { outline:none; border:1px solid #0082F9; }")
        .arg(highlighted ? QStringLiteral("#0082F9") : QStringLiteral("#2A2B2F"),
             highlighted ? QStringLiteral("#1990FA") : QStringLiteral("#34363B"));
}

// The word list's rows: the word, the base form in parentheses in smaller type, the part of
// speech as a small badge at the top right, the selected row highlighted.
class WordItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // refreshList stores the row's data under these roles and paint reads them back, so both sides
    // must use the same constants. The word itself travels as the ordinary display text.
    static constexpr int kSelectedRole = Qt::UserRole + 1;
    static constexpr int kPrototypeRole = Qt::UserRole + 2;
    static constexpr int kAbbrRole = Qt::UserRole + 3;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {200, 46}; }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // The inset leaves a gap between neighbouring rows: a row 46 high gets a box 40 high.
        const QRectF r = QRectF(option.rect).adjusted(4, 3, -4, -3);
        const bool selected = index.data(kSelectedRole).toBool();
        const bool hover = option.state & QStyle::State_MouseOver;
        p->setPen(Qt::NoPen);
        p->setBrush(selected ? QColor(0x00, 0x82, 0xF9, 60)
                             : (hover ? QColor(0x2A, 0x2B, 0x2F) : QColor(0x1E, 0x1F, 0x22)));
        p->drawRoundedRect(r, 8, 8);
        if (selected) {
            p->setPen(QPen(kBlue, 1.5));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(r, 8, 8);
        }
        QFont f = option.font;
        f.setPixelSize(15);
        f.setWeight(QFont::Medium);
        p->setFont(f);
        p->setPen(Qt::white);
        const QString word = index.data(Qt::DisplayRole).toString();
        const QString proto = index.data(kPrototypeRole).toString();
        const QString abbr = index.data(kAbbrRole).toString();
        // Width kept free at the right for the part-of-speech badge. Without an abbreviation
        // nothing is reserved and the word can use the whole row.
        const qreal badge = abbr.isEmpty() ? 0 : 36;
        QFontMetricsF fm(f);
        // 24 is the 12 pixel margin on both sides. In a box 232 wide with a badge the word gets
        // 232 - 24 - 36 = 172 pixels before it is shortened with dots.
        const QString shown = fm.elidedText(word, Qt::ElideRight, r.width() - 24 - badge);
        p->drawText(r.adjusted(12, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, shown);
        if (!proto.isEmpty()) {
            QFont small = f;
            small.setPixelSize(12);
            small.setWeight(QFont::Normal);
            p->setFont(small);
            p->setPen(QColor(0x99, 0x99, 0x99));
            // The base form starts 6 pixels after the word as drawn, so the shortened text is
            // measured and not the full word. If the word takes 50 pixels, x is 68, and in a box
            // 232 wide with a badge 232 - 68 - 36 = 128 pixels remain. The lower bound of 0 keeps
            // a long word from giving a negative width.
            const qreal x = 12 + fm.horizontalAdvance(shown) + 6;
            p->drawText(r.adjusted(x, 0, -badge, 0), Qt::AlignVCenter | Qt::AlignLeft,
                        QFontMetricsF(small).elidedText(QStringLiteral("(") + proto + QStringLiteral(")"),
                                                        Qt::ElideRight,
                                                        std::max(0.0, r.width() - x - badge)));
        }
        if (!abbr.isEmpty()) {
            QFont tiny = f;
            tiny.setPixelSize(10);
            p->setFont(tiny);
            const QRectF b(r.right() - 34, r.top() + 4, 30, 15);
            p->setPen(Qt::NoPen);
            p->setBrush(QColor(0x27, 0x3A, 0x5C));
            p->drawRoundedRect(b, 4, 4);
            p->setPen(QColor(0xCF, 0xE3, 0xFF));
            p->drawText(b, Qt::AlignCenter, abbr);
        }
        p->restore();
    }
};

} // namespace

// ---- services ----

WordAssociationServices& WordAssociationServices::defaults() {
    // Filled once, on the first call, and handed out by reference, so a change made through that
    // reference is seen by later callers. The double-click interval is read at that same moment
    // and does not follow a later change of the system setting.
    static WordAssociationServices services = [] {
        WordAssociationServices s;
        s.makePlayer = [](QObject* parent) -> Player* {
            PlayerOptions options;
            return new MpvPlayer(options, parent);
        };
        s.makeVideo = [](Player* player) -> QWidget* {
            return new VideoView(player, VideoView::Fit::Contain);
        };
        s.serverWords = [] { return WordRelevanceApi::list(); };
        s.makeThumbnailer = [] { return std::make_unique<FfmpegClipThumbnailMaker>(); };
        s.barSettings = VideoControlBarSettings::store();
        s.doubleTapMs = QApplication::doubleClickInterval();
        return s;
    }();
    return services;
}

// ---- empty state ----

WordAssocitationEmpty::WordAssocitationEmpty(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("wordAssociationEmpty"));
    auto* col = new QVBoxLayout(this);
    col->addStretch(1);
    auto* picture = new QLabel;
    picture->setFixedSize(167, 132);
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(KitIcons::pixmap(KitIcon::emptyBox, 110, QColor(0x5A, 0x5F, 0x6A)));
    col->addWidget(picture, 0, Qt::AlignHCenter);
    col->addSpacing(14);
    auto* title = new QLabel(QStringLiteral("空空如也～"));
    title->setStyleSheet(QStringLiteral("color:#FFFCFE; font-size:16px; font-weight:600;"));
    col->addWidget(title, 0, Qt::AlignHCenter);
    auto* text = new QLabel(QStringLiteral("没有相关的视频资源 ！"));
    text->setStyleSheet(QStringLiteral("color:#999999; font-size:13px;"));
    col->addWidget(text, 0, Qt::AlignHCenter);
    col->addSpacing(18);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // Two shortcuts to pages where the user can find material; the resource page is the
    // highlighted one.
    for (const auto& [label, page] : {std::pair{QStringLiteral("资源学习"), AppPage::resource},
                                      std::pair{QStringLiteral("课件学习"), AppPage::courseware}}) {
        auto* b = new QPushButton(label);
        b->setCursor(Qt::PointingHandCursor);
        b->setFixedSize(110, 36);
        b->setStyleSheet(buttonStyle(page == AppPage::resource));
        // label and page refer into the temporary list, which ends with the loop. The handler runs
        // much later, so it captures its own copy of the page.
        const AppPage target = page;
        connect(b, &QPushButton::clicked, this, [target] {
            if (AppController* app = AppController::app()) app->switchTab(target);
        });
        PageKeys::addButton(b, {}, 8);
        row->addWidget(b);
    }
    row->addStretch(1);
    col->addLayout(row);
    col->addStretch(1);
}

void WordAssocitationEmpty::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x19, 0x19, 0x19));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
}

// ---- page ----

WordAssociationMain::WordAssociationMain(QWidget* parent, WordAssociationServices services)
    : QWidget(parent), services_(std::move(services)) {
    // The order matters from here on: buildUi hands player_ and controller_ to the video view and
    // the bar, and its refreshSubtitle reads subtitleMode_, so all three are set first. rebuild
    // touches nearly all the widgets and can only follow buildUi.
    setupAppEventListeners();
    subtitleMode_ = {};
    player_ = services_.makePlayer(this);
    controller_ = new VideoControlBarController(this);
    thumbnailer_ = services_.makeThumbnailer();
    buildUi();
    rebuild();
    // Runs beside the start-up sequence below. Until it has stored a user id, rebuild keeps the
    // signed-out page in front.
    spawn(userStep(), QStringLiteral("词联用户"));
    // After the first frame: settings, the server's word list, the first list.
    QPointer self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) spawn(self->startupSequence(), QStringLiteral("词联启动"));
    });
}

WordAssociationMain::~WordAssociationMain() {
    // The QPointers held by coroutines are still set while this body runs. Raising the counters
    // makes one that resumes during the clean-up below find its number outdated and stop.
    ++listGeneration_;
    ++clipGeneration_;
    ++graphGeneration_;
    ++thumbnailGeneration_;
    ++playGeneration_;
    thumbnailLoading_.clear();
    if (countPopup_) countPopup_->close();
    // Stops a running ffmpeg; the bar goes before the player it drives.
    thumbnailer_.reset();
    delete bar_.data();
    // The player ends with the page (its own destructor stops the media).
}

VideoControlBarWidget* WordAssociationMain::bar() const {
    return bar_;
}

// Creates the widgets once and connects them; what they show is left to rebuild. The bar comes
// last because its callbacks reach the timeline, the subtitle and the player area.
void WordAssociationMain::buildUi() {
    setObjectName(QStringLiteral("wordAssociationMain"));
    // Tab walks the word list's side, the empty state's buttons and the buttons under the graph.
    PageKeys::install(this);
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#wordAssociationMain { background:#121212; }"));
    // The signed-out page and the real page share one stack, and rebuild picks between them by the
    // user id.
    rootStack_ = new QStackedLayout(this);
    signedOut_ = new EmptyWidget(QStringLiteral("请先登录"));
    rootStack_->addWidget(signedOut_);

    // Left panel.
    left_ = new QWidget;
    left_->setObjectName(QStringLiteral("waLeft"));
    left_->setFixedWidth(240);
    auto* leftCol = new QVBoxLayout(left_);
    leftCol->setContentsMargins(0, 0, 0, 0);
    leftCol->setSpacing(10);
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(8);
    allTile_ = new QPushButton;
    allTile_->setObjectName(QStringLiteral("allWordsTile"));
    historyTile_ = new QPushButton(QStringLiteral("学习历史"));
    historyTile_->setObjectName(QStringLiteral("historyTile"));
    // The panel is 240 wide: with this tile at 110 and the spacing of 8, the history tile
    // stretches over the remaining 122.
    allTile_->setFixedSize(110, 56);
    historyTile_->setFixedHeight(56);
    for (QPushButton* b : {allTile_, historyTile_})
        b->setCursor(Qt::PointingHandCursor);
    tiles->addWidget(allTile_);
    tiles->addWidget(historyTile_, 1);
    leftCol->addLayout(tiles);
    connect(allTile_, &QPushButton::clicked, this, [this] { loadFromTiles(WordAssociationType::allWord); });
    for (QPushButton* b : {allTile_, historyTile_})
        PageKeys::addButton(b, {}, 8);
    connect(historyTile_, &QPushButton::clicked, this,
            [this] { loadFromTiles(WordAssociationType::history); });
    // The callback reloads listType_, so a search stays within the tile that is open. The
    // magnifier icon does the same.
    search_ = new OvInputField(QStringLiteral("请输入单词"), {},
                               [this](const QString&) { loadFromTiles(listType_); });
    search_->lineEdit()->setMaxLength(20);
    search_->lineEdit()->setObjectName(QStringLiteral("wordSearchInput"));
    PageKeys::addField(search_->lineEdit(), search_);
    QAction* searchIcon = search_->lineEdit()->addAction(
        QIcon(KitIcons::pixmap(KitIcon::search, 16, QColor(0xAA, 0xAA, 0xAA))), QLineEdit::TrailingPosition);
    searchIcon->setToolTip(QStringLiteral("搜索"));
    connect(searchIcon, &QAction::triggered, this, [this] { loadFromTiles(listType_); });
    leftCol->addWidget(search_);
    listStack_ = new QStackedLayout;
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("wordList"));
    list_->setItemDelegate(new WordItemDelegate(list_));
    list_->setMouseTracking(true);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded); // always shown once the words overflow
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Qt's own selection is off because the highlight means the opened word, not the row under the
    // keyboard. The delegate draws it from kSelectedRole, while the current row still moves with
    // the keys.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setStyleSheet(QStringLiteral(
        "QListWidget { background:#191919; border-radius:10px; outline:none; }"
        "QScrollBar:vertical { background:#191919; width:8px; margin:4px 0; }"
        "QScrollBar::handle:vertical { background:#3A3B40; border-radius:4px; min-height:30px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height:0; }"));
    connect(list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { tapEntry(list_->row(item)); });
    connect(list_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { tapEntry(list_->row(item)); });
    PageKeys::addList(list_, [this](int row) { tapEntry(row); });
    listEmpty_ = new EmptyWidget(QStringLiteral("没有单词可选择"));
    listStack_->addWidget(list_);
    listStack_->addWidget(listEmpty_);
    leftCol->addLayout(listStack_, 1);

    // Main area.
    auto* main = new QWidget;
    mainStack_ = new QStackedLayout(main);
    // This empty page covers the whole main area when the list has no rows. A second instance,
    // noClips_ below, covers just the video when a chosen word has no clips, so the graph and the
    // buttons stay within reach.
    emptyPage_ = new WordAssocitationEmpty;
    mainStack_->addWidget(emptyPage_);
    content_ = new QWidget;
    mainStack_->addWidget(content_);
    auto* contentCol = new QVBoxLayout(content_);
    contentCol->setContentsMargins(0, 10, 0, 0);
    contentCol->setSpacing(10);
    timeline_ = new ClipTimeline(nullptr, services_.animationMs);
    contentCol->addWidget(timeline_);
    connect(timeline_, &ClipTimeline::clipTapped, this, &WordAssociationMain::tapClip);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    contentCol->addLayout(row, 1);
    auto* videoHolder = new QWidget;
    videoStack_ = new QStackedLayout(videoHolder);
    QWidget* video = services_.makeVideo(player_);
    playerArea_ = new ClipPlayerArea(video, services_.doubleTapMs);
    noClips_ = new WordAssocitationEmpty;
    videoStack_->addWidget(playerArea_);
    videoStack_->addWidget(noClips_);
    row->addWidget(videoHolder, 1);
    // A single tap on the picture toggles playback and a double tap toggles full screen; the layer
    // is given the double-tap interval from the services.
    connect(playerArea_->tapLayer(), &VideoTapLayer::tapped, controller_,
            &VideoControlBarController::playPause);
    connect(playerArea_->tapLayer(), &VideoTapLayer::doubleTapped, this,
            &WordAssociationMain::videoFullScreen);
    connect(playerArea_, &ClipPlayerArea::helpDismissed, this, [this] {
        showShortcutHelp_ = false;
        rebuild();
    });

    // The resizer reads and changes the width through the first two callbacks. The third stores a
    // width under relation_panel_width, the key userStep reads at the next start.
    resizer_ = new RelationPanelResizer(
        [this] { return relationPanelWidth_; }, [this](double w) { setRelationPanelWidth(w); },
        [](double w) {
            spawn(
                [](QString value) -> QCoro::Task<void> {
                    co_await SysSettingApi::saveSysSetting(Module::system,
                                                           QStringLiteral("relation_panel_width"), value,
                                                           QStringLiteral("关系网面板宽度"));
                }(realText(w)),
                QStringLiteral("关系网面板宽度"));
        });
    row->addWidget(resizer_);
    rightColumn_ = new QWidget;
    auto* rightCol = new QVBoxLayout(rightColumn_);
    rightCol->setContentsMargins(0, 0, 0, 0);
    rightCol->setSpacing(10);
    graphView_ = new RelationGraphView(nullptr, services_.graphStepMs);
    relationPanel_ = new RelationPanel(graphView_);
    rightCol->addWidget(relationPanel_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    settingsButton_ = new QPushButton(pageIcon(PageIcon::settings, Qt::white, 16), QStringLiteral("设置"));
    settingsButton_->setObjectName(QStringLiteral("clipSettings"));
    settingsButton_->setFixedSize(70, 34);
    learnNextButton_ =
        new QPushButton(pageIcon(PageIcon::learnNext, Qt::white, 14), QStringLiteral("学下一个"));
    learnNextButton_->setObjectName(QStringLiteral("learnNext"));
    learnNextButton_->setFixedSize(90, 34);
    for (QPushButton* b : {settingsButton_, learnNextButton_}) {
        b->setCursor(Qt::PointingHandCursor);
        PageKeys::addButton(b, {}, 8);
    }
    buttons->addWidget(settingsButton_);
    buttons->addWidget(learnNextButton_);
    rightCol->addLayout(buttons);
    row->addWidget(rightColumn_);
    connect(settingsButton_, &QPushButton::clicked, this, &WordAssociationMain::openClipCountPopup);
    connect(learnNextButton_, &QPushButton::clicked, this, [this] {
        QPointer self(this);
        // The page comes in as a parameter for the same reason, so the coroutine keeps its own
        // QPointer after this handler has returned. A failed pause is ignored, as moving on to the
        // next word does not depend on it.
        auto run = [](QPointer<WordAssociationMain> page) -> QCoro::Task<void> {
            try {
                co_await page->pausePlayer();
            } catch (...) {
            }
            // Tested again, because the page may have been closed during the pause.
            if (page) co_await page->goLearnNext();
        };
        spawn(run(self), QStringLiteral("学下一个"));
    });
    connect(graphView_, &RelationGraphView::nodeTapped, this,
            [this](const QString& label) { spawn(onGraphNodeTap(label), QStringLiteral("关系网点击")); });

    container_ = new OvContainer(left_, main, true, false);
    rootStack_->addWidget(container_);

    // The overlay and the bar.
    subtitle_ = new SubtitleWidget;
    // The subtitle reports the selected words when a selection ends, and onSelectionEnd takes over
    // from there.
    subtitle_->setOnSelectionEnd([this](QStringList tokens, bool isSentence, std::optional<QString>) {
        onSelectionEnd(tokens, isSentence);
    });
    // The controller's animated opacity is switched off for the length of a drag over the subtitle
    // and back on when the drag ends. Playback is paused at the start, so the line is not replaced
    // while words are being selected.
    subtitle_->setOnPanStart([this] {
        controller_->setUseAnimatedOpacity(false);
        spawn(pausePlayer(), QStringLiteral("字幕拖选"));
    });
    subtitle_->setOnPanEnd([this] {
        controller_->setUseAnimatedOpacity(true);
        spawn(pausePlayer(), QStringLiteral("字幕拖选"));
    });
    // Done before buildBar, so the player area has its subtitle when the bar starts to report.
    playerArea_->setSubtitle(subtitle_);
    buildBar();
    refreshSubtitle();
}

// Creates the four extra buttons, gathers the callbacks through which the bar reports its
// progress, and passes everything over in one argument object. The callbacks write the page's
// fields and then rebuild, so the bar does not have to know the page's widgets.
void WordAssociationMain::buildBar() {
    keyboardButton_ = barButton(QStringLiteral("键盘快捷键帮助"));
    fullScreenButton_ = barButton(QStringLiteral("全屏"));
    fontSizeButton_ = barButton(QStringLiteral("字号设置"));
    subtitleButton_ = barButton(QStringLiteral("字幕设置"));
    connect(keyboardButton_, &QToolButton::clicked, this, &WordAssociationMain::showKeyboardShortcutHelp);
    connect(fullScreenButton_, &QToolButton::clicked, this, &WordAssociationMain::videoFullScreen);
    connect(subtitleButton_, &QToolButton::clicked, this, [this] { showSubtitleDialog(); });
    connect(fontSizeButton_, &QToolButton::clicked, this, [this] {
        QPointer self(this);
        FontSizeAdjustment::TogglePopup(
            fontSizeButton_,
            [self](double v) {
                // The popup can outlive this click, so the page is looked up through the QPointer
                // each time a size is picked.
                if (self) self->setSubtitleFontSize(v);
            },
            kMaxFontSize, kMinFontSize, subtitleFontSize_);
    });
    VideoControlBarArgs args;
    args.controller = controller_;
    args.player = player_;
    args.isWordNetwork = true;
    args.module = Module::word_association;
    QPointer self(this);
    // H shows or hides the subtitle. The same list feeds the key help below, so the shortcut is
    // explained wherever the help is shown.
    args.extraShortcuts = {ShortcutBuilder::singleKey(
        LogicalKey(Qt::Key_H),
        [self] {
            if (self) self->toggleSubtitleDisplay();
        },
        QString::fromUtf8("切换字幕显示"))};
    // Must come before args is moved into the bar further down, since the list of shortcuts goes
    // with it.
    playerArea_->setKeyHelp(VideoControlBarKeymap::helpRows(args.extraShortcuts));
    args.onShowControls = [self](bool) {
        if (self) self->rebuild();
    };
    args.onPlayingChanged = [self](bool playing) {
        // Only the start of playback matters here: the translation overlay belongs to the paused
        // line and is closed as soon as the video runs on.
        if (!playing) return;
        TranslationView::closeTranslationOverlay();
        // No clip has a picture: the video area shows the empty state and nothing plays behind it.
        if (self && self->showNoClips_) spawn(self->pausePlayer(), QStringLiteral("词联暂停"));
    };
    args.onSubtitleChange = [self](const std::optional<ParsedSubtitleSegment>& segment) {
        if (!self) return;
        // Between two lines there is no segment; both texts are then emptied and refreshSubtitle
        // hides the subtitle.
        self->english_ = segment ? segment->english() : QString();
        self->chinese_ = segment ? segment->chinese() : QString();
        self->refreshSubtitle();
        self->rebuild();
    };
    args.onStartPrepare = [self](bool preparing) {
        if (!self) return;
        self->isPreparing_ = preparing;
        self->rebuild();
    };
    args.onIndexChange = [self](int index) {
        if (!self) return;
        // The bar decides which clip is running. The page copies the index, marks that clip in the
        // timeline and scrolls it into view.
        self->currentClipIndex_ = index;
        self->timeline_->setCurrentIndex(index);
        self->timeline_->ensureItemVisible(index);
        self->rebuild();
    };
    args.rightButtons = {RightButtonModel{std::nullopt, keyboardButton_},
                         RightButtonModel{std::nullopt, fullScreenButton_},
                         RightButtonModel{1, fontSizeButton_}, RightButtonModel{3, subtitleButton_}};
    // The arguments are moved in, so args must not be read after this line.
    bar_ = new VideoControlBarWidget(std::move(args), nullptr, services_.barTimings, services_.barSettings);
    playerArea_->setBar(bar_);
}

// ---- rebuild ----

void WordAssociationMain::rebuild() {
    // The cast gives both branches one type; two different widget classes have no common pointer
    // type for the conditional operator.
    rootStack_->setCurrentWidget(userId_.isEmpty() ? signedOut_ : static_cast<QWidget*>(container_));
    container_->setLayoutFlags(true, isFullScreen_);
    allTile_->setText(QStringLiteral("全部单词\n(%1)").arg(allWordCount_));
    allTile_->setStyleSheet(buttonStyle(listType_ == WordAssociationType::allWord));
    historyTile_->setStyleSheet(buttonStyle(listType_ == WordAssociationType::history));
    settingsButton_->setStyleSheet(buttonStyle(isSettingsOpen_));
    learnNextButton_->setStyleSheet(buttonStyle(false));
    // The full empty page wins over the empty video area: with showEmptyPage_ set, content_ and
    // all it holds is hidden, whatever showNoClips_ says.
    mainStack_->setCurrentWidget(showEmptyPage_ ? emptyPage_ : content_);
    // Full screen hides the timeline, the resizer and the right column, which leaves the room to
    // the video.
    timeline_->setVisible(!clips_.isEmpty() && !isFullScreen_);
    videoStack_->setCurrentWidget(showNoClips_ ? noClips_ : static_cast<QWidget*>(playerArea_));
    resizer_->setVisible(!isFullScreen_);
    rightColumn_->setVisible(!isFullScreen_);
    // The width is kept as a fraction while it is being dragged and is rounded only here, so 312.6
    // is shown as 313 and the steps do not add up rounding errors.
    rightColumn_->setFixedWidth(qRound(relationPanelWidth_));
    relationPanel_->setBuilding(isBuildingGraph_);
    // With no clip open (a new list without a chosen word) the video area is black, not the
    // last frame of another word's clip.
    playerArea_->setPreparing(isPreparing_ || clips_.isEmpty());
    playerArea_->setShortcutHelp(showShortcutHelp_);
    playerArea_->setSquareCorners(isFullScreen_);
    timeline_->setThumbnailLoading(thumbnailLoading_);
    keyboardButton_->setIcon(pageIcon(PageIcon::keyboard, showShortcutHelp_ ? kBlue : QColor(Qt::white)));
    fullScreenButton_->setIcon(
        pageIcon(isFullScreen_ ? PageIcon::exitFullScreen : PageIcon::fullScreen, Qt::white));
    fullScreenButton_->setToolTip(isFullScreen_ ? QStringLiteral("退出全屏") : QStringLiteral("全屏"));
    fontSizeButton_->setIcon(pageIcon(PageIcon::fontSize, Qt::white));
    subtitleButton_->setIcon(
        pageIcon(PageIcon::subtitle, subtitleMode_.value == QLatin1String("2") ? QColor(Qt::white) : kBlue));
    // Sent last, when the widgets already match the fields, so a listener sees the finished state.
    Q_EMIT stateChanged();
}

void WordAssociationMain::refreshList() {
    // The keyboard's row stays on the open word (else where it was): the list is filled anew on
    // every change, which would put it back on the first row.
    const int wasCurrent = list_->currentRow();
    int current = -1;
    list_->clear();
    for (const WordResource& w : wordList_) {
        auto* item = new QListWidgetItem(w.word.value_or(QString()));
        // Rows are matched by id. onGraphNodeTap relies on this when it keeps the row's id under
        // another word.
        const bool selected = selectedEntry_ && selectedEntry_->id == w.id;
        item->setData(WordItemDelegate::kPrototypeRole, w.prototypeWord.value_or(QString()));
        item->setData(WordItemDelegate::kAbbrRole, w.abbr.value_or(QString()));
        item->setData(WordItemDelegate::kSelectedRole, selected);
        item->setToolTip(w.word.value_or(QString()));
        list_->addItem(item);
        if (selected) current = list_->count() - 1;
    }
    // Used when no row is the open word. If row 4 was current and the list has shrunk to 4 rows,
    // min(4, 3) puts the keyboard on the last one; for an empty list this gives -1 and no row is
    // set.
    if (current < 0 && wasCurrent >= 0) current = std::min(wasCurrent, list_->count() - 1);
    if (current >= 0) list_->setCurrentRow(current);
    listStack_->setCurrentWidget(wordList_.isEmpty() ? listEmpty_ : static_cast<QWidget*>(list_));
}

// Gathers everything the subtitle needs in one go: the current line, the font size, the visible
// languages and the words to highlight. It has to be called again whenever one of these fields
// changes.
void WordAssociationMain::refreshSubtitle() {
    SubtitleArguments a;
    a.english = english_;
    a.chinese = chinese_;
    a.fontSize = subtitleFontSize_;
    const auto [showEnglish, showChinese] = subtitleModeFlags(subtitleMode_.value);
    a.showEnglish = showEnglish;
    a.showChinese = showChinese;
    // A phrase is highlighted word by word: "give up" becomes "give" and "up". Double spaces yield
    // no empty entries, and with no shown word the list is empty.
    a.highlightWords = shownWord_.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // After clearClips the index is 0 but the list is empty, so 0 < 0 fails and the line carries
    // no clip id.
    if (currentClipIndex_ >= 0 && currentClipIndex_ < clips_.size())
        a.subtitleId = clips_[currentClipIndex_].id;
    subtitle_->setArguments(a);
    subtitle_->setVisible(!english_.isEmpty() || !chinese_.isEmpty());
    playerArea_->setSubtitle(subtitle_);
}

// ---- start-up ----

QCoro::Task<void> WordAssociationMain::userStep() {
    QPointer self(this);
    const std::optional<QString> width =
        co_await SysSettingApi::getSysSetting(Module::system, QStringLiteral("relation_panel_width"));
    if (!self) co_return;
    relationPanelWidth_ = panelWidthOf(width);
    const QString id = co_await UserHelper::getUserId();
    if (!self) co_return;
    userId_ = id;
    rebuild();
}

// Loads the settings, then the server's words, then the first list, in this order: choosing a word
// uses the two clip counts, and the list is read from the local store after the server's words
// have been passed to it.
QCoro::Task<void> WordAssociationMain::startupSequence() {
    QPointer self(this);
    // The id itself is not used here; userStep is the one that stores it.
    co_await UserHelper::getUserId();
    if (!self) co_return;
    const std::optional<QString> learned =
        co_await SysSettingApi::getSysSetting(Module::word_association, QStringLiteral("learned_num"));
    const std::optional<QString> unLearn =
        co_await SysSettingApi::getSysSetting(Module::word_association, QStringLiteral("un_learn_num"));
    const std::optional<QString> mode =
        co_await SysSettingApi::getSysSetting(Module::word_association, QStringLiteral("subtitle_mode"));
    const std::optional<QString> font =
        co_await SysSettingApi::getSysSetting(Module::word_association, QStringLiteral("font_size"));
    // One test is enough for the four reads above, because no member is touched between them.
    // Nothing is applied until all four are there, so the page changes once.
    if (!self) co_return;
    learnedNum_ = clipCountOf(learned);
    unLearnNum_ = clipCountOf(unLearn);
    subtitleMode_ = subtitleModeOf(mode);
    subtitleFontSize_ = fontSizeOf(font);
    refreshSubtitle();
    rebuild();
    // The server's word list: when it cannot be fetched its request has shown why, and the words
    // saved here are still listed.
    try {
        const std::vector<QString> words = co_await services_.serverWords();
        // Without the page there is no list to fill, so the words are not passed to the store
        // either.
        if (!self) co_return;
        QStringList list;
        for (const QString& w : words)
            list << w;
        co_await SubtitleApi::initWorAssociationWords(list);
    } catch (const std::exception& e) {
        Log::warn(QStringLiteral("同步词联单词失败: ") + QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
    // Starts with all words and no search word.
    co_await loadData(std::nullopt, WordAssociationType::allWord);
    // Set once the first load has ended, also when a tile tapped meanwhile has overtaken it:
    // loadData then returns early and the sequence still finishes.
    if (self) started_ = true;
}

} // namespace orvan
