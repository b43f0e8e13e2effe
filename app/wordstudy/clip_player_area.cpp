/*
 * Stacks the layers of a video player in one widget and keeps them in place as the widget changes
 * size. From bottom to top these are the video, a black cover, the tap layer, the subtitle, the
 * control bar and the shortcut help. The subtitle and the bar arrive after construction, so the
 * layout works without them, and each setter runs placeChildren again. Showing the help only
 * toggles its layer; a mouse release on that layer hides it and emits helpDismissed.
 */
#include "clip_player_area.h"

#include "player/subtitle_widget.h"
#include "player/video_control_bar_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace orvan {

// ---- ShortcutHelpPicture ----

ShortcutHelpPicture::ShortcutHelpPicture(QWidget* parent)
    : KeyHelpPicture({},
                     {QStringLiteral("单击视频播放或暂停，双击视频切换全屏；拖动字幕中的单词可查词"),
                      QStringLiteral("点击任意位置关闭")},
                     look(), parent) {
    // Clicks fall through the picture to the help layer beneath it, where the event filter of
    // ClipPlayerArea closes the help.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QRect ShortcutHelpPicture::fitted(const QRect& area) {
    // 700 x 500, smaller (same shape) when the video area is smaller.
    const QSize size =
        QSize(700, 500).scaled(area.size().boundedTo(QSize(700, 500)) - QSize(16, 16), Qt::KeepAspectRatio);
    return QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size);
}

KeyHelpLook ShortcutHelpPicture::look() {
    KeyHelpLook l;
    l.cardBorder = QColor(0x3A, 0x3A, 0x3C);
    l.cardFill = QColor(0x1E, 0x1E, 0x20);
    l.cardRadius = 16;
    l.titlePx = 22;
    l.titleTop = 26;
    l.titleHeight = 34;
    l.keyPx = 15;
    l.capsPerColumn = 4;
    l.firstCap = QPointF(60, 90);
    l.columnStep = 310;
    l.rowStep = 72;
    l.capSize = QSizeF(110, 36);
    l.capBorder = QColor(0x00, 0x82, 0xF9);
    l.capBorderWidth = 1.5;
    l.capFill = QColor(0x27, 0x2E, 0x3B);
    l.capRadius = 8;
    l.meaningColor = QColor(0xDD, 0xDD, 0xDD);
    l.meaningWidth = 170;
    l.hintPx = 13;
    l.hintColor = QColor(0x99, 0x99, 0x99);
    l.lastHintFromBottom = 36;
    return l;
}

// ---- ClipPlayerArea ----

ClipPlayerArea::ClipPlayerArea(QWidget* video, int doubleTapMs, QWidget* parent)
    : QWidget(parent), video_(video), cover_(new QWidget(this)), tap_(new VideoTapLayer(doubleTapMs, this)),
      help_(new QWidget(this)) {
    // Reparenting makes this area the owner, so the video widget is deleted together with it.
    video_->setParent(this);
    cover_->setAttribute(Qt::WA_StyledBackground, true);
    cover_->setStyleSheet(QStringLiteral("background:black;"));
    help_->setAttribute(Qt::WA_StyledBackground, true);
    help_->setStyleSheet(QStringLiteral("background:rgba(0,0,0,179);"));
    helpPicture_ = new ShortcutHelpPicture(help_);
    help_->installEventFilter(this);
    help_->hide();
    setMinimumSize(320, 240);
    placeChildren();
}

void ClipPlayerArea::setKeyHelp(const KeyHelpPicture::Keys& keys) {
    helpPicture_->setKeys(keys);
}

void ClipPlayerArea::setSubtitle(SubtitleWidget* subtitle) {
    subtitle_ = subtitle;
    subtitle->setParent(this);
    placeChildren();
}

void ClipPlayerArea::setBar(VideoControlBarWidget* bar) {
    bar_ = bar;
    bar->setParent(this);
    // Moving the pointer anywhere over the video brings the hidden bar back.
    bar->revealOnPointerMovesOver(tap_);
    placeChildren();
}

void ClipPlayerArea::setPreparing(bool preparing) {
    cover_->setVisible(preparing);
}
bool ClipPlayerArea::preparing() const {
    // isHidden reports only the cover's own state. isVisible would also be false whenever the area
    // itself is not on screen.
    return !cover_->isHidden();
}

void ClipPlayerArea::setShortcutHelp(bool shown) {
    help_->setVisible(shown);
    if (shown) help_->raise();
}
bool ClipPlayerArea::shortcutHelpShown() const {
    return !help_->isHidden();
}

void ClipPlayerArea::setSquareCorners(bool square) {
    square_ = square;
    placeChildren();
    update();
}

// The largest 16:9 rectangle that fits, centred. For a 1000 x 500 area it is 888 x 500 at x = 56;
// for 320 x 240 it is 320 x 180 at y = 30.
QRect ClipPlayerArea::videoRect() const {
    QSize fitted = QSize(16, 9).scaled(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

// Sets both geometry and stacking order. The order of the raise calls matters: subtitle, then bar,
// then help, so that the help covers everything else when shown.
void ClipPlayerArea::placeChildren() {
    const QRect r = videoRect();
    video_->setGeometry(r);
    cover_->setGeometry(r);
    tap_->setGeometry(rect());
    video_->lower();
    // Keeps the cover above the lowered video but below the tap layer, so taps still arrive while
    // a clip is being prepared.
    cover_->stackUnder(tap_);
    const int barHeight = bar_ ? std::max(bar_->sizeHint().height(), 90) : 0;
    if (subtitle_) {
        // Above the bar's progress row, and at least 57 above the bottom.
        const int h = subtitle_->heightForWidth(width());
        // With a bar 90 high the subtitle ends 84 above the bottom, reaching 6 px into the bar.
        // Without a bar barHeight is 0 and kSubtitleBottom, 57, decides.
        const int bottom = std::max(kSubtitleBottom, barHeight - 6);
        subtitle_->setGeometry(0, height() - bottom - h, width(), h);
        subtitle_->raise();
    }
    if (bar_) {
        bar_->setGeometry(0, height() - barHeight, width(), barHeight);
        bar_->raise();
    }
    help_->setGeometry(rect());
    // Must follow the line above, because fitted reads the help layer's new rectangle.
    helpPicture_->setGeometry(ShortcutHelpPicture::fitted(help_->rect()));
    help_->raise();
}

void ClipPlayerArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

void ClipPlayerArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Rounded corners outside the full-screen layout: 20 at the top, 10 at the bottom. The video
    // itself lies inside the 16:9 rectangle, away from the corners of a taller or wider area.
    p.fillRect(rect(), QColor(0x12, 0x12, 0x12));
    QPainterPath path;
    const QRectF b(rect());
    if (square_) {
        path.addRect(b);
    } else {
        // The control point of each quadTo is the corner itself, so a curve starts and ends t or d
        // away from it. The dark fill made earlier shows outside the curves.
        const qreal t = 20, d = 10;
        path.moveTo(b.left() + t, b.top());
        path.lineTo(b.right() - t, b.top());
        path.quadTo(b.right(), b.top(), b.right(), b.top() + t);
        path.lineTo(b.right(), b.bottom() - d);
        path.quadTo(b.right(), b.bottom(), b.right() - d, b.bottom());
        path.lineTo(b.left() + d, b.bottom());
        path.quadTo(b.left(), b.bottom(), b.left(), b.bottom() - d);
        path.lineTo(b.left(), b.top() + t);
        path.quadTo(b.left(), b.top(), b.left() + t, b.top());
    }
    p.fillPath(path, Qt::black);
}

bool ClipPlayerArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched == help_ && event->type() == QEvent::MouseButtonRelease) {
        // Hidden before the signal goes out, so a slot that asks shortcutHelpShown already gets
        // false.
        setShortcutHelp(false);
        Q_EMIT helpDismissed();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace orvan
