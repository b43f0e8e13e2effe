/*
 * Builds the player's control bar from Qt widgets and keeps it in step with a
 * VideoControlBarWidgetState, which holds everything shown. Clicks and slider drags go to that
 * state, and its changed signal comes back into refresh, which rewrites only what differs. The
 * rest is auto-hide: pointer moves, focus changes and closing popups restart one timer, its
 * timeout hides the bar, and an animation moves reveal_ between 0 and 1, from which position,
 * opacity and gradient follow. While the bar is not fully shown, a transparent widget on top takes
 * the presses and passes them to the button that belongs at that place.
 */
#include "video_control_bar_widget.h"

#include "core/kit/font_size_adjustment.h"
#include "core/kit/kit_icons.h"
#include "core/kit/modal_overlay.h"
#include "core/kit/page_keys.h"
#include "player_icons.h"
#include "player_text.h"
#include "progress_slider.h"
#include "video_control_bar_controller.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

#include <algorithm>

namespace orvan {
namespace {

constexpr int kIconSize = 22;
constexpr int kAnimationMs = 400;

// The same colour has to give the same text, since refresh compares the result with the button's
// current sheet to decide whether to restyle it.
QString buttonStyle(const QString& textColor) {
    return QStringLiteral("QToolButton { background:transparent; border:none; border-radius:6px; color:%1;"
                          " font-size:14px; font-weight:700; padding:0 4px; }"
                          "QToolButton:hover { background:rgba(255,255,255,28); }")
        .arg(textColor);
}

// Sets a button's icon only when it differs from the one it shows (the bar refreshes at every
// position event).
void setIconOnce(QToolButton* button, PlayerIcon icon, int size, const QColor& color) {
    // Icon, size and colour all go into the key, so a change of any one redraws the icon. A new
    // button has no iconKey, reads as an empty string and always gets its first icon. Setting an
    // icon on such a button by another way would leave the key out of date.
    const QString key = QStringLiteral("%1/%2/%3").arg(int(icon)).arg(size).arg(color.rgba());
    if (button->property("iconKey").toString() == key) return;
    button->setProperty("iconKey", key);
    button->setIcon(PlayerIcons::icon(icon, size, color));
}

void setToolTipOnce(QToolButton* button, const QString& text) {
    if (button->toolTip() != text) button->setToolTip(text);
}

QString timeLabelStyle() {
    return QStringLiteral("color:#FFFFFF; font-size:12px; background:transparent;");
}

// One row of the speed panel.
class SpeedRow : public QLabel {
public:
    SpeedRow(double speed, bool selected, std::function<void()> onTap) : onTap_(std::move(onTap)) {
        setText(PlayerText::decimal(speed) + QLatin1Char('x'));
        setAlignment(Qt::AlignCenter);
        // The 4 pixels taken off come back as the column spacing in showSpeedSelector, so rows
        // repeat every kSpeedRowHeight pixels.
        setFixedHeight(VideoControlBarWidget::kSpeedRowHeight - 4);
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("speedRow"));
        setAttribute(Qt::WA_StyledBackground, true);
        setStyleSheet(selected
                          ? QStringLiteral("#speedRow { color:#FFFFFF; font-size:14px; font-weight:700;"
                                           " background:#0082F9; border-radius:6px; }")
                          : QStringLiteral("#speedRow { color:#FFFFFF; font-size:14px; border-radius:6px; }"
                                           "#speedRow:hover { background:rgba(255,255,255,30); }"));
    }

protected:
    // The tap closes the overlay that holds this row, so nothing of the row is used after the
    // call.
    void mouseReleaseEvent(QMouseEvent*) override {
        if (onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
};

} // namespace

// ---- Buffering indicator ----

BufferingIndicator::BufferingIndicator(QWidget* parent, int periodMs) : QWidget(parent) {
    setFixedSize(20, 20);
    animation_.setStartValue(0.0);
    animation_.setEndValue(360.0);
    animation_.setDuration(periodMs);
    // A loop count of -1 repeats without end, one turn per periodMs, until setSpinning(false)
    // stops it.
    animation_.setLoopCount(-1);
    QObject::connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        angle_ = v.toReal();
        update();
    });
}

// refresh calls this at every state change; a repeated value leaves the animation alone, so the
// turn goes on without a jump.
void BufferingIndicator::setSpinning(bool spinning) {
    if (spinning && !isSpinning()) animation_.start();
    if (!spinning && isSpinning()) animation_.stop();
}

void BufferingIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor blue = VideoControlBarWidget::activeBlue();
    p.setPen(QPen(blue, 2));
    // A pen 2 wide on an 18-pixel circle starting at 1 paints from 0 to 20, which just fills the
    // widget.
    p.drawEllipse(QRectF(1, 1, 18, 18));
    // The origin moves to the centre first, so the icon, drawn from -6 to 6, turns about its own
    // middle. The ring is already painted and stays still.
    p.translate(10, 10);
    p.rotate(angle_);
    p.drawPixmap(QRectF(-6, -6, 12, 12), KitIcons::pixmap(KitIcon::refresh, 12, blue), QRectF());
}

// ---- The bar ----

VideoControlBarWidget::VideoControlBarWidget(VideoControlBarArgs args, QWidget* parent,
                                             VideoControlBarTimings timings, VideoControlBarSettings settings)
    : QWidget(parent), controller_(args.controller) {
    setObjectName(QStringLiteral("videoControlBar"));
    setFocusPolicy(Qt::StrongFocus);
    // Qt sends HoverMove only to widgets with this attribute, and event() relies on it to notice a
    // pointer whose enter was missed.
    setAttribute(Qt::WA_Hover, true);
    // args is moved away here, so from now on the arguments are read through state_->args();
    // controller_ was copied before that, in the initializer list. As a child of the bar, the
    // state still exists while the bar's destructor body runs.
    state_ = new VideoControlBarWidgetState(std::move(args), timings, std::move(settings), this);
    const VideoControlBarArgs& a = state_->args();

    content_ = new QWidget(this);
    content_->setAttribute(Qt::WA_TranslucentBackground, true);
    opacity_ = new QGraphicsOpacityEffect(content_);
    opacity_->setOpacity(1);
    content_->setGraphicsEffect(opacity_);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(16, 6, 16, 8);
    column->setSpacing(0);

    // Progress row.
    progressRow_ = new QWidget(content_);
    auto* progress = new QHBoxLayout(progressRow_);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(8);
    positionLabel_ = new QLabel(PlayerText::time(0), progressRow_);
    durationLabel_ = new QLabel(PlayerText::time(0), progressRow_);
    for (QLabel* label : {positionLabel_, durationLabel_})
        label->setStyleSheet(timeLabelStyle());
    slider_ = new ProgressSlider(progressRow_);
    progress->addWidget(positionLabel_);
    progress->addWidget(slider_, 1);
    progress->addWidget(durationLabel_);
    column->addWidget(progressRow_);
    // In clip-list mode the row is only hidden, not left out, so refresh can write to its labels
    // and slider in both modes.
    progressRow_->setVisible(!a.isWordNetwork);
    connect(slider_, &ProgressSlider::dragStarted, state_, &VideoControlBarWidgetState::sliderDragStart);
    connect(slider_, &ProgressSlider::changed, state_, &VideoControlBarWidgetState::sliderChange);
    connect(slider_, &ProgressSlider::dragEnded, state_, &VideoControlBarWidgetState::sliderDragEnd);

    // Button row.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 2, 0, 0);
    row->setSpacing(6);
    prevButton_ = makeButton(QString::fromUtf8("上一句"));
    playButton_ = makeButton(QString::fromUtf8("播放"));
    nextButton_ = makeButton(QString::fromUtf8("下一句"));
    setIconOnce(prevButton_, PlayerIcon::previous, kIconSize, Qt::white);
    setIconOnce(nextButton_, PlayerIcon::next, kIconSize, Qt::white);
    // Has to match the size 28 that refresh passes for the play and pause icons. The button gets
    // its first icon from the refresh at the end of this constructor.
    playButton_->setIconSize(QSize(28, 28));
    connect(prevButton_, &QToolButton::clicked, state_, &VideoControlBarWidgetState::onPrev);
    connect(playButton_, &QToolButton::clicked, state_, &VideoControlBarWidgetState::togglePlayPause);
    connect(nextButton_, &QToolButton::clicked, state_, &VideoControlBarWidgetState::onNext);
    row->addWidget(prevButton_);
    row->addWidget(playButton_);
    row->addWidget(nextButton_);
    row->addStretch(1);
    buffering_ = new BufferingIndicator(content_);
    row->addWidget(buffering_);

    autPauseButton_ = makeButton(QString::fromUtf8("单句暂停"));
    circleButton_ = makeButton(QString::fromUtf8("单句循环播放"));
    slowToFastButton_ = makeButton(QString::fromUtf8("从慢到快(关)"));
    speedButton_ = makeButton(QString());
    speedButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // As wide as the widest speed, so the buttons beside it stay in place when it changes.
    QFont speedFont = speedButton_->font();
    // Repeats the size and weight from buttonStyle, because the text is measured with this font
    // and not with the style sheet.
    speedFont.setPixelSize(14);
    speedFont.setBold(true);
    int widest = 0;
    for (double speed : VideoControlBarWidgetState::speeds())
        widest = std::max(
            widest, QFontMetrics(speedFont).horizontalAdvance(PlayerText::decimal(speed) + QLatin1Char('x')));
    // The 16 covers the sheet's 4 pixels of padding on both sides and leaves 8 spare. A widest
    // text of 40 gives 56, while one of 30 gives 46 and is raised to 48.
    speedButton_->setFixedWidth(std::max(48, widest + 16));
    volumeButton_ = makeButton(QString::fromUtf8("音量"));
    setIconOnce(volumeButton_, PlayerIcon::volume, kIconSize, Qt::white);
    connect(autPauseButton_, &QToolButton::clicked, state_, &VideoControlBarWidgetState::onAutPause);
    connect(circleButton_, &QToolButton::clicked, state_, &VideoControlBarWidgetState::onCircle);
    connect(slowToFastButton_, &QToolButton::clicked, state_, &VideoControlBarWidgetState::onFromSlowToFast);
    connect(speedButton_, &QToolButton::clicked, this, [this] { showSpeedSelector(); });
    connect(volumeButton_, &QToolButton::clicked, this, [this] { showVolumePopup(); });
    rightRow_ = arrangeRightButtons(
        {autPauseButton_, circleButton_, slowToFastButton_, speedButton_, volumeButton_}, a.rightButtons);
    for (QWidget* button : rightRow_) {
        // The page's buttons become children of content_ here as well, which is why the destructor
        // has to take them out again.
        button->setParent(content_);
        button->setFocusPolicy(Qt::NoFocus);
        row->addWidget(button);
    }
    column->addLayout(row);

    connect(state_, &VideoControlBarWidgetState::changed, this, &VideoControlBarWidget::refresh);

    // Auto-hide.
    autoHide_.setSingleShot(true);
    autoHide_.setInterval(timings.autoHideMs);
    connect(&autoHide_, &QTimer::timeout, this, &VideoControlBarWidget::onAutoHide);
    revealAnimation_.setDuration(kAnimationMs);
    // Each animation step stores reveal_ and derives the rest from it: placeContent moves and
    // fades the content, update repaints the gradient, and revealChanged tells listeners that
    // coveredHeight may have changed.
    connect(&revealAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        reveal_ = v.toReal();
        placeContent();
        update();
        Q_EMIT revealChanged();
    });
    // Transparent, above the content; shown only while the bar is not fully shown.
    catcher_ = new QWidget(this);
    catcher_->setObjectName(QStringLiteral("barPressCatcher"));
    catcher_->setAttribute(Qt::WA_NoSystemBackground, true);
    // The catcher's events arrive in eventFilter, which hands them to catchPress.
    catcher_->installEventFilter(this);
    catcher_->hide();
    restartAutoHide();

    if (controller_) controller_->attach(this);
    refresh();
}

// Qt deletes child widgets only after this body, so state_ and the buttons can still be used here.
// A page button left as a child of content_ would be deleted along with it.
VideoControlBarWidget::~VideoControlBarWidget() {
    autoHide_.stop();
    revealAnimation_.stop();
    if (controller_) controller_->detach(this);
    // The page's buttons belong to the page.
    for (const RightButtonModel& model : state_->args().rightButtons)
        if (model.button) model.button->setParent(nullptr);
}

QToolButton* VideoControlBarWidget::makeButton(const QString& tooltip) {
    auto* b = new QToolButton(content_);
    b->setToolTip(tooltip);
    // A click leaves the keyboard focus where it was instead of moving it to the button.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setIconSize(QSize(kIconSize, kIconSize));
    b->setFixedHeight(36);
    b->setMinimumWidth(36);
    b->setStyleSheet(buttonStyle(QStringLiteral("#FFFFFF")));
    return b;
}

// Works in two passes: models with an order are inserted first, each into the row as it then
// stands, and those without one are appended after them, wherever they came in the list. With A B
// C and then X and Y both of order 1, X gives A X B C and Y gives A Y X B C. An order of -1 goes
// to the front and 9 to the end.
QList<QWidget*> VideoControlBarWidget::arrangeRightButtons(QList<QWidget*> own,
                                                           const QList<RightButtonModel>& models) {
    for (const RightButtonModel& model : models) {
        if (!model.order || !model.button) continue;
        // A page's order outside the row would be its fault; it goes to the nearest end.
        own.insert(std::clamp<qsizetype>(*model.order, 0, own.size()), model.button.data());
    }
    for (const RightButtonModel& model : models)
        if (!model.order && model.button) own.append(model.button.data());
    return own;
}

void VideoControlBarWidget::refresh() {
    const VideoControlBarWidgetState& s = *state_;
    // Progress row.
    const qint64 total = s.duration();
    // Without a duration the value is 0. Otherwise it is the dragged value during a drag and the
    // played position at other times, held inside the media: position 61000 of 60000 shows as
    // 60000.
    const qint64 value = total < 1        ? 0
                         : s.isDragging() ? std::clamp<qint64>(s.dragValue().value_or(0), 0, total)
                                          : std::clamp<qint64>(s.position(), 0, total);
    // During a drag the slider keeps its own value, so position events do not pull the handle away
    // from the pointer. If the duration drops to nothing, the slider is reset even then, to range
    // 1 and value 0.
    if (!s.isDragging() || total < 1) slider_->setRange(total < 1 ? 1 : total, value);
    // A fraction from 0 to 1: 45000 buffered of 60000 gives 0.75, and anything past the end counts
    // as 1. The test for no duration also prevents a division by zero.
    slider_->setBufferedFraction(
        total < 1 ? 0 : double(std::clamp<qint64>(s.buffered(), 0, total)) / double(total));
    const QString positionText = PlayerText::time(value);
    if (positionLabel_->text() != positionText) positionLabel_->setText(positionText);
    const QString durationText = PlayerText::time(s.duration());
    if (durationLabel_->text() != durationText) durationLabel_->setText(durationText);

    // Play button.
    setToolTipOnce(playButton_, s.isPlaying() ? QString::fromUtf8("暂停") : QString::fromUtf8("播放"));
    setIconOnce(playButton_, s.isPlaying() ? PlayerIcon::pause : PlayerIcon::play, 28, Qt::white);

    // Buffering: hidden while single-sentence pause holds the player paused.
    const bool showBuffering = s.isBuffering() && (s.isPlaying() || !s.isAutPause());
    // isVisibleTo gives the indicator's own shown state even while the bar or its window is
    // hidden; isVisible would be false then and the comparison would mislead.
    if (buffering_->isVisibleTo(content_) != showBuffering) buffering_->setVisible(showBuffering);
    buffering_->setSpinning(s.isBuffering());

    // Mode and speed buttons.
    const QColor blue = activeBlue();
    setIconOnce(autPauseButton_, PlayerIcon::singlePause, kIconSize, s.isAutPause() ? blue : Qt::white);
    setIconOnce(circleButton_, PlayerIcon::loopOne, kIconSize, s.isCircle() ? blue : Qt::white);
    setIconOnce(slowToFastButton_, PlayerIcon::slowToFast, kIconSize,
                s.isFromSlowToFast() ? blue : Qt::white);
    setToolTipOnce(slowToFastButton_, s.isFromSlowToFast() ? QString::fromUtf8("从慢到快(开)")
                                                           : QString::fromUtf8("从慢到快(关)"));
    const QString speed = PlayerText::decimal(s.playbackSpeed()) + QLatin1Char('x');
    if (speedButton_->text() != speed) speedButton_->setText(speed);
    setToolTipOnce(speedButton_, QString::fromUtf8("倍速选择 (") + speed + QLatin1Char(')'));
    // The speed is also marked at 1.0x while slow-to-fast is on. The exact comparison works
    // because 1.0 has an exact double value.
    const bool speedMarked = s.isFromSlowToFast() || s.playbackSpeed() != 1.0;
    const QString speedStyle =
        buttonStyle(speedMarked ? QStringLiteral("#0082F9") : QStringLiteral("#FFFFFF"));
    if (speedButton_->styleSheet() != speedStyle) speedButton_->setStyleSheet(speedStyle);
}

// ---- Popups ----

QPoint VideoControlBarWidget::speedPanelPosition(const QRect& button, int speedCount) {
    return QPoint(button.x() + (button.width() - 80) / 2,
                  button.y() - 25 * speedCount - button.height() - 60);
}

QWidget* VideoControlBarWidget::showSpeedSelector() {
    if (!speedButton_->isVisible() || !speedButton_->window()) return nullptr;
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("speedPanel"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    panel->setStyleSheet(
        QStringLiteral("#speedPanel { background:rgba(27,27,28,235); border-radius:10px; }"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);
    // Made before the rows, because each row's tap captures a pointer to it.
    auto* overlay = new ModalOverlay(panel, Qt::transparent, true, ModalOverlay::Placement::free);
    QPointer<ModalOverlay> guard(overlay);
    // Taps run later, when the state or the overlay may be gone, so both are held as QPointer and
    // tested first.
    QPointer<VideoControlBarWidgetState> state(state_);
    for (double speed : VideoControlBarWidgetState::speeds()) {
        // The comparison is exact, so a current speed that is not in the list marks no row.
        column->addWidget(new SpeedRow(speed, speed == state_->playbackSpeed(), [guard, state, speed] {
            if (state) state->pickSpeed(speed);
            if (guard) guard->close();
        }));
    }
    panel->setFixedWidth(kSpeedPanelWidth);
    // The panel needs its final size before the clamps below read its width and height.
    panel->adjustSize();
    if (!overlay->open()) return nullptr;
    QWidget* window = overlay->parentWidget();
    const QRect button(speedButton_->mapTo(speedButton_->window(), QPoint(0, 0)), speedButton_->size());
    QPoint at = speedPanelPosition(button, int(VideoControlBarWidgetState::speeds().size()));
    // Kept inside the window, whatever the button's place.
    at.setX(std::clamp(at.x(), 0, std::max(0, window->width() - panel->width())));
    // The inner max keeps the upper bound from falling below 0, as std::clamp needs ordered
    // bounds. A panel 320 high in a window of 300 is placed at y 0.
    at.setY(std::clamp(at.y(), 0, std::max(0, window->height() - panel->height())));
    panel->move(at);
    panel->show();
    holdWhileOpen(overlay);
    return overlay;
}

// Changes while dragging go to changeVolume and the end of the drag to endVolumeChange, which is
// the one that stores the value. The callbacks test the state first, as it may be gone by then.
QWidget* VideoControlBarWidget::showVolumePopup() {
    QPointer<VideoControlBarWidgetState> state(state_);
    QWidget* popup = FontSizeAdjustment::TogglePopup(
        volumeButton_,
        [state](double v) {
            if (state) state->changeVolume(v);
        },
        100, 0, state_->volume(),
        [state](double v) {
            if (state) state->endVolumeChange(v);
        });
    holdWhileOpen(popup);
    return popup;
}

// ---- Auto-hide ----

void VideoControlBarWidget::restartAutoHide() {
    autoHide_.start();
}

// The timer is single-shot and is not started again when something holds the bar open. Whatever
// ends such a hold has to call restartAutoHide, as leaveEvent, a closing popup, FocusOut and
// setUseAnimatedOpacity do; otherwise the bar would stay shown.
void VideoControlBarWidget::onAutoHide() {
    if (!useAnimatedOpacity_ || isHovering_ || !openPopups_.isEmpty() || keyboardInBar()) return;
    setShown(false);
}

// Focus on the bar itself does not count. The bar takes the focus when first shown, and counting
// it would keep the bar from hiding.
bool VideoControlBarWidget::keyboardInBar() const {
    const QWidget* focus = QApplication::focusWidget();
    return focus && focus != this && isAncestorOf(focus);
}

void VideoControlBarWidget::addToPageKeys() {
    // The list runs from left to right as on screen, with the page's buttons at the places
    // arrangeRightButtons gave them.
    QList<QWidget*> buttons{prevButton_, playButton_, nextButton_};
    buttons += rightRow_;
    for (QWidget* button : buttons) {
        // The page's own controls that are no push button (a switch, the read-aloud mark) join
        // the walk with the page's own act; the bar's and the page's buttons are clicked.
        if (qobject_cast<QAbstractButton*>(button)) PageKeys::addButton(button, {}, 6);
        // Brings the buttons' FocusIn and FocusOut to eventFilter, which shows a hidden bar on the
        // first and restarts the hide timer on the second.
        button->installEventFilter(this);
    }
}

void VideoControlBarWidget::holdWhileOpen(QWidget* popup) {
    if (!popup) return;
    // The popup takes the pointer from the bar; the bar stays until it closes, so the next
    // click finds its buttons where they are.
    openPopups_ << popup;
    // The popup is already being destroyed here, so only its address is used, to find its entry.
    // The timer starts once the last open popup is gone.
    connect(popup, &QObject::destroyed, this, [this, popup] {
        openPopups_.removeAll(popup);
        if (openPopups_.isEmpty()) restartAutoHide();
    });
}

// controlsVisible_ is set first because placeContent reads it to decide whether the catcher may
// go. On hiding, the catcher comes up before the slide begins; on showing, it stays until reveal_
// reaches 1.
void VideoControlBarWidget::setShown(bool shown) {
    controlsVisible_ = shown;
    if (!shown) {
        catcher_->setGeometry(rect());
        catcher_->raise();
        catcher_->show();
    }
    if (revealAnimation_.state() == QAbstractAnimation::Running) revealAnimation_.stop();
    {
        // A finished animation reports its new end value at once when given it: the bar would
        // jump to fully shown for a moment and let go of the press catcher, so a press right
        // after the pointer came onto the hidden bar would find the buttons still slid down.
        const QSignalBlocker quiet(&revealAnimation_);
        // Starting from the current reveal_ lets a change of direction continue from where the bar
        // is: a hide interrupted at 0.4 turns into a run from 0.4 to 1.
        revealAnimation_.setStartValue(reveal_);
        revealAnimation_.setEndValue(shown ? 1.0 : 0.0);
    }
    // Started after the blocker's scope has ended, so the running values reach the handler again.
    revealAnimation_.start();
    if (const auto& callback = state_->args().onShowControls) callback(shown);
}

// While the flag is off, a timeout does nothing and the single-shot timer is spent, so switching
// it on has to start the timer anew.
void VideoControlBarWidget::setUseAnimatedOpacity(bool flag) {
    useAnimatedOpacity_ = flag;
    if (flag) restartAutoHide();
}

void VideoControlBarWidget::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (!useAnimatedOpacity_) return;
    isHovering_ = true;
    // Called even when the bar is already shown, so onShowControls can receive true twice in a
    // row.
    setShown(true);
    restartAutoHide();
}

void VideoControlBarWidget::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    isHovering_ = false;
    restartAutoHide();
}

bool VideoControlBarWidget::event(QEvent* event) {
    // A move over the bar counts as the pointer entering it: an enter can be missed (the pointer
    // already there when the bar was shown, a popup closed above it), a move cannot.
    if (event->type() == QEvent::HoverMove && (!isHovering_ || !controlsVisible_)) pointerOver(true);
    return QWidget::event(event);
}

void VideoControlBarWidget::revealOnPointerMovesOver(QWidget* area) {
    if (!area) return;
    // Without mouse tracking a widget gets move events only while a button is held down.
    area->setMouseTracking(true);
    revealAreas_ << area;
    watchForPointer(area);
}

// The widget and everything on it, now and later: a move is delivered to the child under the
// pointer (a subtitle line that tracks the pointer keeps it from the area).
void VideoControlBarWidget::watchForPointer(QWidget* widget) {
    // The bar and its children are left out because their moves would then reach
    // pointerOver(false) and clear isHovering_ under the pointer. The property stops a second walk
    // over the same widget and also tells eventFilter an area widget from one of the bar's
    // buttons.
    if (widget == this || isAncestorOf(widget) || widget->property("orvanBarReveal").toBool()) return;
    widget->setProperty("orvanBarReveal", true);
    widget->installEventFilter(this);
    for (QObject* child : widget->children())
        if (child->isWidgetType()) watchForPointer(static_cast<QWidget*>(child));
}

// Serves three kinds of watched objects: the catcher, area widgets marked with the property, and
// the bar's buttons without it. Only the catcher's events can be consumed here; the others go on
// to their widgets.
bool VideoControlBarWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == catcher_) return catchPress(event);
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::HoverMove:
    case QEvent::Enter:
        // Shows the bar without marking it as hovered, so it hides again once the pointer rests.
        if (watched->property("orvanBarReveal").toBool()) pointerOver(false);
        break;
    case QEvent::ChildAdded:
        if (watched->property("orvanBarReveal").toBool()) {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            // The child may still be inside its constructor at this point, so it is used as a
            // plain QWidget only. Children it gets later are reported through its own filter.
            if (child->isWidgetType()) watchForPointer(static_cast<QWidget*>(child));
        }
        break;
    case QEvent::FocusIn:
        // Tab reached one of the bar's buttons: the bar shows while the keyboard is there.
        if (!watched->property("orvanBarReveal").toBool() && !controlsVisible_) setShown(true);
        break;
    case QEvent::FocusOut:
        // If the focus only moves to another of the bar's buttons, onAutoHide finds it there
        // through keyboardInBar and keeps the bar.
        if (!watched->property("orvanBarReveal").toBool()) restartAutoHide();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// Handles a press that lands while the bar is sliding or hidden: the bar jumps to fully shown, the
// widget now under the point becomes pressTarget_, and moves and the release follow it there. In a
// bar 100 high and fully hidden, content lies 80 too low, so a button at 50 is drawn at 130; after
// the jump a press at 50 meets it.
bool VideoControlBarWidget::catchPress(QEvent* event) {
    auto forward = [this](QMouseEvent* mouse) {
        if (!pressTarget_) return;
        // The position goes from catcher to bar and then to target coordinates; scene and global
        // positions are the same for both widgets and are copied as they are.
        const QPointF local = pressTarget_->mapFrom(this, catcher_->mapToParent(mouse->position()));
        QMouseEvent copy(mouse->type(), local, mouse->scenePosition(), mouse->globalPosition(),
                         mouse->button(), mouse->buttons(), mouse->modifiers(), mouse->pointingDevice());
        QCoreApplication::sendEvent(pressTarget_, &copy);
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Shown at once, in place, so the press finds what the learner saw there; the catcher
        // keeps the pointer until the release.
        pressing_ = true;
        if (!controlsVisible_) setShown(true);
        // setShown may just have started the animation, and its next value would move the content
        // away from under the press. pressing_ is already set, so placeContent keeps the catcher
        // although reveal_ is 1.
        revealAnimation_.stop();
        reveal_ = 1;
        placeContent();
        update();
        isHovering_ = true;
        restartAutoHide();
        const QPoint at = catcher_->mapToParent(mouse->position().toPoint());
        // Looked up only after placeContent, when the buttons are at their final places. Between
        // the buttons there is no child, and content_ itself receives the press.
        pressTarget_ = content_->childAt(content_->mapFrom(this, at));
        if (!pressTarget_) pressTarget_ = content_;
        // Built as a plain press, so a double click caught here also reaches the button as a
        // press.
        QMouseEvent press(QEvent::MouseButtonPress, mouse->position(), mouse->scenePosition(),
                          mouse->globalPosition(), mouse->button(), mouse->buttons(), mouse->modifiers(),
                          mouse->pointingDevice());
        forward(&press);
        return true;
    }
    case QEvent::MouseMove:
        if (static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton)
            forward(static_cast<QMouseEvent*>(event));
        return true;
    case QEvent::MouseButtonRelease:
        // Forwarded before pressTarget_ is cleared, since forward drops events without a target.
        forward(static_cast<QMouseEvent*>(event));
        pressTarget_ = nullptr;
        pressing_ = false;
        catcher_->hide();
        return true;
    default:
        return false;
    }
}

// Runs at every pointer move, so setShown, which restarts the animation and calls the page, is
// used only on a hidden bar. The timer restarts each time.
void VideoControlBarWidget::pointerOver(bool overBar) {
    if (!useAnimatedOpacity_) return;
    isHovering_ = overBar;
    if (!controlsVisible_) setShown(true);
    restartAutoHide();
}

// The height from the progress row's top to the bar's bottom, scaled by reveal_ and rounded up.
// Height 120, top 6 and reveal_ 0.5 give 57. The top is measured inside content_, so the slide
// does not change it.
int VideoControlBarWidget::coveredHeight() const {
    if (reveal_ <= 0 || !progressRow_) return 0;
    const int top = progressRow_->mapTo(content_, QPoint(0, 0)).y();
    return int(std::ceil((height() - top) * reveal_));
}

// No layout manages content_ or the catcher, so this has to run after each change of reveal_ or of
// the bar's size.
void VideoControlBarWidget::placeContent() {
    // Once fully shown the bar takes presses itself (a press under way keeps the catcher).
    if (reveal_ >= 1 && controlsVisible_ && !pressing_) catcher_->hide();
    catcher_->setGeometry(rect());
    opacity_->setOpacity(reveal_);
    // Hidden content lies 80 percent of the bar's height lower: at height 100 the offset is 80 for
    // reveal_ 0, 40 for 0.5 and 0 for 1.
    content_->setGeometry(0, int((1 - reveal_) * 0.8 * height()), width(), height());
}

void VideoControlBarWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeContent();
}

void VideoControlBarWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show asks for the focus; later ones leave it where it is.
    if (!focusAsked_) {
        focusAsked_ = true;
        setFocus(Qt::OtherFocusReason);
    }
}

// The gradient is painted by the bar and not by content_, so it stays in place while the buttons
// slide. The opacity effect does not reach it, hence the factor reveal_ in each alpha: at 0.5 they
// are 0, 64 and 127.
void VideoControlBarWidget::paintEvent(QPaintEvent*) {
    if (reveal_ <= 0) return;
    QPainter p(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor(0, 0, 0, 0));
    gradient.setColorAt(0.5, QColor(0, 0, 0, int(128 * reveal_)));
    gradient.setColorAt(1, QColor(0, 0, 0, int(255 * reveal_)));
    p.fillRect(rect(), gradient);
}

void VideoControlBarWidget::wheelEvent(QWheelEvent* event) {
    // The page steps sentences on the wheel; the bar leaves the event to it.
    event->ignore();
}

} // namespace orvan
