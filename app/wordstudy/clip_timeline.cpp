/*
 * Shows clips as a horizontal row of cards that can be scrolled, folded away and tapped. ClipStrip
 * holds the clips, the current index and the loading map, and paints the cards itself.
 * ClipTimeline puts the strip in a scroll area, adds the arrow and fold buttons, and passes clip
 * data down to it. Taps travel the other way: the strip turns a mouse release into an index, and
 * the timeline sends it on as clipTapped. Scroll requests are worked out from scrollTarget_, the
 * position last asked for, while an animation moves the scroll bar towards it.
 */
#include "clip_timeline.h"

#include "core/kit/kit_icons.h"

#include <QEasingCurve>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

#include <algorithm>

namespace orvan {

namespace {
const QColor kBlue(0x00, 0x82, 0xF9);

// A chevron pointing left, right, up or down, drawn in code.
QIcon chevron(Qt::ArrowType direction, int size, const QColor& color) {
    // Twice the pixels with a device pixel ratio of 2: the painter still works in 0..size, and the
    // lines stay sharp on high-density screens.
    QPixmap pm(size * 2, size * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // For size 20, m is 10 and d is 4.4, so the left chevron runs from (14.4, 1.2) through (5.6,
    // 10) to (14.4, 18.8).
    const qreal s = size, m = s / 2, d = s * 0.22;
    QPolygonF line;
    switch (direction) {
    case Qt::LeftArrow:
        line << QPointF(m + d, m - 2 * d) << QPointF(m - d, m) << QPointF(m + d, m + 2 * d);
        break;
    case Qt::RightArrow:
        line << QPointF(m - d, m - 2 * d) << QPointF(m + d, m) << QPointF(m - d, m + 2 * d);
        break;
    case Qt::UpArrow:
        line << QPointF(m - 2 * d, m + d) << QPointF(m, m - d) << QPointF(m + 2 * d, m + d);
        break;
    default:
        line << QPointF(m - 2 * d, m - d) << QPointF(m, m + d) << QPointF(m + 2 * d, m - d);
        break;
    }
    p.drawPolyline(line);
    return QIcon(pm);
}

QToolButton* flatButton(QWidget* parent, const QString& tip) {
    auto* b = new QToolButton(parent);
    b->setToolTip(tip);
    b->setCursor(Qt::PointingHandCursor);
    // A click on the button leaves the keyboard focus where it was.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRaise(true);
    b->setStyleSheet(
        QStringLiteral("QToolButton { border:none; background:transparent; }"
                       "QToolButton:hover { background:rgba(255,255,255,20); border-radius:6px; }"));
    return b;
}
} // namespace

// ---- ClipStrip ----

ClipStrip::ClipStrip(QWidget* parent) : QWidget(parent), spin_(new QTimer(this)) {
    // Without tracking, move events arrive only while a button is held, and the hand cursor would
    // not appear on hovering.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    spin_->setInterval(80);
    connect(spin_, &QTimer::timeout, this, [this] {
        // 30 degrees every 80 ms makes a full turn in 12 steps, a little under a second.
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void ClipStrip::setClips(const QList<Subtitle>& clips) {
    clips_ = clips;
    // The last card needs no gap after it, hence the 10 taken off. For an empty list that would
    // give -10, which max turns into 0.
    setFixedSize(std::max(0, int(clips_.size()) * ClipTimeline::kCardStep - 10), 92);
    update();
}

// The index is not checked against the list: a value that matches no card, such as -1, leaves all
// cards dimmed and none framed.
void ClipStrip::setCurrentIndex(int index) {
    current_ = index;
    update();
}

void ClipStrip::setLoading(const QHash<QString, bool>& loading) {
    loading_ = loading;
    // Entries may be present with the value false, so a map that is not empty does not by itself
    // mean work is going on.
    const bool any = std::any_of(loading_.begin(), loading_.end(), [](bool v) { return v; });
    // Starting an active timer would reset its interval, and frequent updates could then hold the
    // spinner still.
    if (any && !spin_->isActive()) spin_->start();
    if (!any) spin_->stop();
    update();
}

// Gives the card under a point, or -1 for the gap between cards and for places outside the strip.
// Negative x must be refused before the division, which rounds towards zero and would turn a
// slightly negative x into card 0.
int ClipStrip::indexAt(const QPoint& point) const {
    if (point.x() < 0 || point.y() < 0 || point.y() > height()) return -1;
    const int i = point.x() / ClipTimeline::kCardStep;
    // What is left after whole steps is the position inside the step; beyond kCardWidth it lies in
    // the gap.
    if (i >= clips_.size() || point.x() - i * ClipTimeline::kCardStep > ClipTimeline::kCardWidth) return -1;
    return i;
}

// The order of the tests sets the priority: a clip being worked on shows as loading even if an
// older cover exists. The answer "cover" also guarantees that c.cover holds a value, which
// paintEvent relies on when it dereferences it. The index must be valid.
QString ClipStrip::cardState(int index) const {
    const Subtitle& c = clips_.at(index);
    if (isLoading(c.id.value_or(QString()))) return QStringLiteral("loading");
    if (!c.cover || !QFileInfo::exists(*c.cover)) return QStringLiteral("missing");
    return QStringLiteral("cover");
}

void ClipStrip::mouseMoveEvent(QMouseEvent* event) {
    setCursor(indexAt(event->position().toPoint()) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ClipStrip::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const int i = indexAt(event->position().toPoint());
    if (i >= 0) Q_EMIT tapped(i);
}

void ClipStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal pictureTop = 20, pictureHeight = 69.75, w = ClipTimeline::kCardWidth;
    for (int i = 0; i < clips_.size(); ++i) {
        const Subtitle& c = clips_[i];
        const qreal x = i * ClipTimeline::kCardStep;
        // The tag: a short line with a dot.
        QColor tag(0x23, 0x23, 0x23);
        if (c.learningTag == LearningTag::current) tag = QColor(0xFF, 0xC8, 0x2C);
        if (c.learningTag == LearningTag::unlearned) tag = kBlue;
        p.setPen(QPen(QColor(0x3A, 0x3A, 0x3A), 2));
        p.drawLine(QPointF(x, 8), QPointF(x + w, 8));
        p.setPen(Qt::NoPen);
        p.setBrush(tag);
        p.drawEllipse(QPointF(x + w / 2, 8), 6, 6);

        const QRectF picture(x, pictureTop, w, pictureHeight);
        QPainterPath rounded;
        rounded.addRoundedRect(picture, 8, 8);
        p.save();
        // The clip path rounds the fill, the cover and the dimming alike. It lasts until restore,
        // which has to come before the glow because the glow lies outside the picture.
        p.setClipPath(rounded);
        p.fillRect(picture, QColor(0x24, 0x24, 0x26));
        const QString state = cardState(i);
        QFont small = font();
        small.setPixelSize(11);
        p.setFont(small);
        if (state == QLatin1String("loading")) {
            p.setPen(QPen(kBlue, 2, Qt::SolidLine, Qt::RoundCap));
            const QRectF arc(picture.center().x() - 9, picture.center().y() - 19, 18, 18);
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
            // The minus sign makes the spinner turn clockwise: at angle_ 30 the 270 degree arc
            // starts at -480.
            p.drawArc(arc, -angle_ * 16, 270 * 16);
            p.setPen(QColor(0xAA, 0xAA, 0xAA));
            p.drawText(QRectF(x, picture.center().y() + 3, w, 18), Qt::AlignCenter,
                       QStringLiteral("生成中..."));
        } else if (state == QLatin1String("missing")) {
            p.drawPixmap(QPointF(picture.center().x() - 10, picture.center().y() - 22),
                         KitIcons::pixmap(KitIcon::imageMissing, 20, QColor(0x77, 0x77, 0x77)));
            p.setPen(QColor(0x88, 0x88, 0x88));
            p.drawText(QRectF(x, picture.center().y() + 2, w, 18), Qt::AlignCenter,
                       QStringLiteral("暂无缩略图"));
        } else {
            QPixmap cover;
            // The modification time is part of the key, so a cover rewritten under the same path
            // is loaded afresh instead of coming from the cache.
            const QString key = QStringLiteral("wa_cover:") + *c.cover +
                                QString::number(QFileInfo(*c.cover).lastModified().toMSecsSinceEpoch());
            if (!QPixmapCache::find(key, &cover)) {
                cover.load(*c.cover);
                QPixmapCache::insert(key, cover);
            }
            // A file that exists but cannot be read as an image leaves the pixmap null; the card
            // then shows just its dark fill.
            if (!cover.isNull()) {
                // Scaled until it covers the whole picture area, so one dimension may stick out.
                // The target is centred and the clip path cuts off the surplus evenly on both
                // sides.
                const QSizeF scaled =
                    QSizeF(cover.size()).scaled(picture.size(), Qt::KeepAspectRatioByExpanding);
                const QRectF target(picture.center().x() - scaled.width() / 2,
                                    picture.center().y() - scaled.height() / 2, scaled.width(),
                                    scaled.height());
                p.drawPixmap(target, cover, QRectF(cover.rect()));
            }
        }
        if (i != current_) p.fillRect(picture, QColor(0, 0, 0, 128));
        p.restore();
        if (i == current_) {
            // Three faint rings lie 1 to 3 px outside the picture. Their 2 px pens overlap, which
            // blends them into a soft edge, and the radius grows with g to keep the corners
            // parallel.
            for (int g = 3; g >= 1; --g) { // glow
                QColor glow = kBlue;
                glow.setAlpha(40);
                p.setPen(QPen(glow, 2));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(picture.adjusted(-g, -g, g, g), 8 + g, 8 + g);
            }
            p.setPen(QPen(kBlue, 2));
            p.drawRoundedRect(picture.adjusted(1, 1, -1, -1), 8, 8);
        }
    }
}

// ---- ClipTimeline ----

ClipTimeline::ClipTimeline(QWidget* parent, int animationMs)
    : QWidget(parent), animationMs_(animationMs), area_(new QScrollArea(this)), strip_(new ClipStrip),
      left_(flatButton(this, QStringLiteral("向左"))), right_(flatButton(this, QStringLiteral("向右"))),
      toggle_(flatButton(this, QStringLiteral("收起"))), heightAnimation_(new QVariantAnimation(this)),
      scrollAnimation_(new QPropertyAnimation(area_->horizontalScrollBar(), "value", this)) {
    setFixedHeight(qRound(kExpandedHeight));
    // The scroll area takes ownership of the strip, which was created without a parent.
    area_->setWidget(strip_);
    // The strip keeps the fixed size it sets in setClips; resized to the viewport it would have
    // nothing to scroll.
    area_->setWidgetResizable(false);
    area_->setFrameShape(QFrame::NoFrame);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background:transparent; }"));
    area_->viewport()->setAutoFillBackground(false);
    area_->setFocusPolicy(Qt::NoFocus);
    left_->setIcon(chevron(Qt::LeftArrow, 20, Qt::white));
    right_->setIcon(chevron(Qt::RightArrow, 20, Qt::white));
    left_->setIconSize(QSize(20, 20));
    right_->setIconSize(QSize(20, 20));
    toggle_->setIconSize(QSize(50, 20));
    toggle_->setIcon(chevron(Qt::UpArrow, 20, QColor(0xCC, 0xCC, 0xCC)));
    connect(left_, &QToolButton::clicked, this, &ClipTimeline::scrollLeft);
    connect(right_, &QToolButton::clicked, this, &ClipTimeline::scrollRight);
    connect(toggle_, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });
    connect(strip_, &ClipStrip::tapped, this, &ClipTimeline::clipTapped);
    heightAnimation_->setEasingCurve(QEasingCurve::InOutCubic);
    // Each step sets a new fixed height, so a layout around the timeline moves along with the
    // animation.
    connect(heightAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setFixedHeight(qRound(v.toReal())); });
    scrollAnimation_->setEasingCurve(QEasingCurve::InOutCubic);
    scrollAnimation_->setDuration(animationMs_);
    placeChildren();
}

void ClipTimeline::setClips(const QList<Subtitle>& clips) {
    strip_->setClips(clips);
    // Stopped before the reset, since a running animation would write its next value over the 0.
    // The target is reset too, so the next arrow click counts from the start.
    scrollAnimation_->stop();
    area_->horizontalScrollBar()->setValue(0);
    scrollTarget_ = 0;
    placeChildren();
}

const QList<Subtitle>& ClipTimeline::clips() const {
    return strip_->clips();
}
void ClipTimeline::setCurrentIndex(int index) {
    strip_->setCurrentIndex(index);
}
int ClipTimeline::currentIndex() const {
    return strip_->currentIndex();
}
void ClipTimeline::setThumbnailLoading(const QHash<QString, bool>& loading) {
    strip_->setLoading(loading);
}
bool ClipTimeline::isLoading(const QString& lineId) const {
    return strip_->isLoading(lineId);
}

// Returns early when nothing changes, so expandedChanged is emitted only for a real switch.
void ClipTimeline::setExpanded(bool expanded) {
    if (expanded_ == expanded) return;
    expanded_ = expanded;
    toggle_->setIcon(chevron(expanded ? Qt::UpArrow : Qt::DownArrow, 20, QColor(0xCC, 0xCC, 0xCC)));
    toggle_->setToolTip(expanded ? QStringLiteral("收起") : QStringLiteral("展开"));
    heightAnimation_->stop();
    heightAnimation_->setDuration(animationMs_);
    // Starts from the present height, so a click in the middle of an animation turns it round
    // without a jump.
    heightAnimation_->setStartValue(qreal(height()));
    heightAnimation_->setEndValue(expanded ? kExpandedHeight : qreal(kCollapsedHeight));
    heightAnimation_->start();
    // The children take their new places at once, while the height is still moving. This works
    // because placeChildren uses the width and the two height constants, not the current height.
    placeChildren();
    Q_EMIT expandedChanged(expanded);
}

int ClipTimeline::scrollValue() const {
    return area_->horizontalScrollBar()->value();
}
int ClipTimeline::scrollMaximum() const {
    // A strip narrower than the viewport would give a negative range; max makes it 0, so there is
    // nothing to scroll.
    return std::max(0, strip_->width() - area_->viewport()->width());
}

// Clamps the request, records it as the target and only then moves. Since the arrows add to the
// target and not to the current scroll value, two quick clicks go two full steps even if the first
// animation is unfinished.
void ClipTimeline::animateScrollTo(int value) {
    value = std::clamp(value, 0, scrollMaximum());
    scrollTarget_ = value;
    scrollAnimation_->stop();
    // With no animation time the scroll bar jumps straight to the value.
    if (animationMs_ <= 0) {
        area_->horizontalScrollBar()->setValue(value);
        return;
    }
    scrollAnimation_->setStartValue(scrollValue());
    scrollAnimation_->setEndValue(value);
    scrollAnimation_->start();
}

void ClipTimeline::scrollLeft() {
    if (!isVisible() || !expanded_) return;
    animateScrollTo(scrollTarget_ - kScrollStep);
}

void ClipTimeline::scrollRight() {
    if (!isVisible() || !expanded_) return;
    animateScrollTo(scrollTarget_ + kScrollStep);
}

// Scrolls only if the card is partly or wholly outside the view, and leaves 20 px beside it where
// the range allows. Visibility is judged at scrollTarget_, where a running animation will end. For
// card 0 the request is -20, which the clamp turns into 0. With a viewport of 920 and a card
// ending at 1000, the request is 100.
void ClipTimeline::ensureItemVisible(int index) {
    if (!isVisible() || !expanded_ || index < 0 || index >= strip_->clips().size()) return;
    const int left = index * kCardStep, right = left + kCardWidth;
    const int visibleLeft = scrollTarget_, visibleRight = scrollTarget_ + area_->viewport()->width();
    if (left < visibleLeft)
        animateScrollTo(left - 20);
    else if (right > visibleRight)
        animateScrollTo(right - area_->viewport()->width() + 20);
}

// Hides the strip and arrows when folded and leaves just the toggle. It does not change the
// timeline's own size, so calling it from resizeEvent cannot loop.
void ClipTimeline::placeChildren() {
    const int w = width();
    area_->setVisible(expanded_);
    left_->setVisible(expanded_);
    right_->setVisible(expanded_);
    if (expanded_) {
        // At a width of 1000 the strip's area spans 40 to 960, with the arrows at 10 to 34 and 966
        // to 990. The max guards against a negative width in a very narrow window.
        area_->setGeometry(40, 8, std::max(0, w - 80), 94);
        left_->setGeometry(10, 8 + 20, 24, 70);
        right_->setGeometry(w - 34, 8 + 20, 24, 70);
    }
    // The toggle is 30 high: expanded it ends 4 px above the bottom, folded it is centred in
    // kCollapsedHeight.
    const int toggleTop = expanded_ ? qRound(kExpandedHeight) - 34 : (kCollapsedHeight - 30) / 2;
    toggle_->setGeometry((w - 60) / 2, toggleTop, 60, 30);
}

void ClipTimeline::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

void ClipTimeline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x19, 0x19, 0x19));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
}

} // namespace orvan
