/*
 * Places a fixed-size panel beside an anchor widget, inside a route widget that catches clicks
 * around it. SlidePopup::show builds the route and inserts it in the overlay host; the first show
 * event measures the anchor, asks calculatePosition for a corner and slides the panel there, while
 * later resizes move it without animation. Outside clicks, Esc, the content's callback and a
 * failed placement all go through close, which reports through finish and then removes the route.
 * The closed_ flag keeps onClosed to a single run, even when the route is destroyed without close.
 */
#include "core/kit/slide_popup.h"

#include "core/base/log.h"
#include "core/kit/overlay_host.h"

#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace orvan {

QString popupDirectionText(PopupDirection direction) {
    // Indexed by the enum's value, so the names must stay in the order of PopupDirection.
    static const char* names[] = {"adaptive", "above", "below", "left", "right", "rightBottom"};
    return QStringLiteral("PopupDirection.") + QLatin1String(names[int(direction)]);
}

std::optional<QPointF> SlidePopup::calculatePosition(const QRectF& anchor, const QSizeF& window, qreal w,
                                                     qreal h, qreal g, PopupDirection direction) {
    const qreal W = window.width(), H = window.height();
    // A panel exactly as large as the window still passes and lands at 0.
    if (W - w < 0 || H - h < 0) return std::nullopt; // clamp needs a non-empty range
    auto clamp = [](qreal v, qreal lo, qreal hi) { return std::min(std::max(v, lo), hi); };
    qreal x = clamp(anchor.left(), 0, W - w);
    qreal y = 0;
    switch (direction) {
    case PopupDirection::adaptive: {
        // Below wins when the panel and gap fit there, or when there is more room below than
        // above. With a window 800 high, an anchor from 600 to 640, a panel of 200 and a gap of 8,
        // space is 160, which is neither over 208 nor over 600, so y = 600 - 200 - 8 = 392.
        const qreal space = H - anchor.bottom();
        y = (space > h + g || anchor.top() < space) ? anchor.bottom() + g : anchor.top() - h - g;
        break;
    }
    case PopupDirection::above:
        y = anchor.top() - h - g;
        break;
    case PopupDirection::below:
        y = anchor.bottom() + g;
        break;
    case PopupDirection::left:
        x = anchor.left() - w - g;
        y = clamp(anchor.top(), 0, H - h);
        break;
    case PopupDirection::right:
        x = anchor.right() + g;
        y = clamp(anchor.top(), 0, H - h);
        break;
    case PopupDirection::rightBottom:
        x = anchor.right() + g;
        // Lines up the panel's bottom edge with the anchor's, unless that would push its top above
        // the window.
        y = std::max<qreal>(anchor.bottom() - h, 0);
        break;
    }
    // The final clamp may slide the panel over its anchor when the chosen side is too narrow; the
    // side itself is not changed.
    const QPointF p(clamp(x, 0, W - w), clamp(y, 0, H - h));
    // NaN passes through the clamp, because its comparisons are false, so it has to be caught
    // here.
    if (std::isnan(p.x()) || std::isnan(p.y()) || p.x() < -1 || p.y() < -1) return std::nullopt;
    return p;
}

SlidePopupRoute::SlidePopupRoute(Builder builder, QWidget* anchor, PopupDirection direction, qreal height,
                                 qreal gap, qreal width, std::function<void()> onClosed, int animationMs)
    : anchor_(anchor), direction_(direction), height_(height), gap_(gap), width_(width),
      onClosed_(std::move(onClosed)), animationMs_(animationMs) {
    setObjectName(QStringLiteral("slidePopupRoute"));
    setAccessibleName(QStringLiteral("SlidePopup"));
    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("slidePopupPanel"));
    panel_->setFixedSize(int(width), int(height));
    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(0, 0, 0, 0);
    // The content may keep the close callback longer than the route lives, so the callback checks
    // a guarded pointer instead of holding this.
    QPointer<SlidePopupRoute> self(this);
    if (builder) {
        if (QWidget* content = builder([self] {
                if (self) self->close();
            }))
            layout->addWidget(content, 0, Qt::AlignTop | Qt::AlignLeft);
    }
}

SlidePopupRoute::~SlidePopupRoute() {
    finish();
}

void SlidePopupRoute::finish() {
    if (closed_) return;
    // Set before the callback runs, so a callback that closes the route again finds nothing left
    // to report. Moving the function to a local keeps it alive during the call.
    closed_ = true;
    if (onClosed_) {
        auto callback = std::move(onClosed_);
        callback();
    }
}

void SlidePopupRoute::close() {
    finish();
    OverlayHost::remove(this);
}

void SlidePopupRoute::mousePressEvent(QMouseEvent* event) {
    // A press inside the panel that its content did not take also arrives here, and must leave the
    // popup open.
    if (!panel_->geometry().contains(event->position().toPoint())) close();
}

void SlidePopupRoute::resizeEvent(QResizeEvent*) {
    // Before the first show there is no placement to correct; showEvent makes the first one.
    if (shownOnce_) relayout(false);
}

void SlidePopupRoute::showEvent(QShowEvent*) {
    if (shownOnce_) return;
    shownOnce_ = true;
    relayout(true);
}

void SlidePopupRoute::relayout(bool animate) {
    // Stays empty when the anchor is gone or hidden, when the route has no parent, or when the
    // panel does not fit.
    std::optional<QPointF> position;
    if (anchor_ && anchor_->isVisible() && parentWidget()) {
        // mapTo needs the route's parent to be an ancestor of the anchor. The result is used as a
        // position inside the route, so the route is expected to cover its parent from the
        // top-left corner.
        const QPoint topLeft = anchor_->mapTo(parentWidget(), QPoint(0, 0));
        position = SlidePopup::calculatePosition(QRectF(topLeft, QSizeF(anchor_->size())), QSizeF(size()),
                                                 width_, height_, gap_, direction_);
    }
    if (!position) {
        // Nothing to show against: close after the current event, never during it.
        panel_->hide();
        QPointer<SlidePopupRoute> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) self->close();
        });
        return;
    }
    const QPoint target = position->toPoint();
    // Clicks meant for the panel land where it stands once it has arrived (the end-to-end tests
    // wait for this line).
    const auto arrived = [] { Log::debug(QStringLiteral("弹出面板已就位")); };
    if (!animate || animationMs_ <= 0) {
        panel_->move(target);
        // Only the first placement is logged; moves after a resize stay silent.
        if (animate) arrived();
        return;
    }
    // The slide starts a tenth of the panel's size away from the target: a panel 300 high opened
    // below starts 30 pixels lower and rises. Adaptive uses this same start even when it was
    // placed above.
    QPoint offset;
    switch (direction_) {
    case PopupDirection::adaptive:
    case PopupDirection::below:
        offset = QPoint(0, int(height_ * 0.1));
        break;
    case PopupDirection::above:
        offset = QPoint(0, -int(height_ * 0.1));
        break;
    case PopupDirection::left:
        offset = QPoint(-int(width_ * 0.1), 0);
        break;
    case PopupDirection::right:
    case PopupDirection::rightBottom:
        offset = QPoint(int(width_ * 0.1), 0);
        break;
    }
    auto* slide = new QPropertyAnimation(panel_, "pos", this);
    slide->setDuration(animationMs_);
    slide->setStartValue(target + offset);
    slide->setEndValue(target);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    panel_->move(target + offset);
    connect(slide, &QPropertyAnimation::finished, this, arrived);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

SlidePopupRoute* SlidePopup::show(SlidePopupRoute::Builder builder, QWidget* anchor, PopupDirection direction,
                                  qreal height, qreal gap, qreal width, std::function<void()> onClosed,
                                  int animationMs) {
    auto* route = new SlidePopupRoute(std::move(builder), anchor, direction, height, gap, width,
                                      std::move(onClosed), animationMs);
    // The route is watched from before insertion, so if it is already gone when insert returns,
    // the caller gets nullptr and not a dangling pointer.
    QPointer<SlidePopupRoute> guard(route);
    if (!OverlayHost::insert(route)) return nullptr;
    if (guard)
        OverlayHost::setEscapeAction(route, [guard] { // Esc: as a click outside it
            if (guard) guard->close();
        });
    return guard;
}

} // namespace orvan
