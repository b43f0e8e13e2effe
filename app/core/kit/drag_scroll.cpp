#include "core/kit/drag_scroll.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QChildEvent>
#include <QMouseEvent>
#include <QScrollBar>

namespace orvan {

DragScroll* DragScroll::install(QAbstractScrollArea* area, Qt::Orientation orientation) {
    if (DragScroll* existing = of(area)) return existing;
    return new DragScroll(area, orientation);
}

DragScroll* DragScroll::of(QAbstractScrollArea* area) {
    return area ? area->findChild<DragScroll*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

DragScroll::DragScroll(QAbstractScrollArea* area, Qt::Orientation orientation)
    : QObject(area), area_(area), orientation_(orientation), threshold_(QApplication::startDragDistance()) {
    watch(area->viewport());
}

void DragScroll::watch(QObject* object) {
    if (!object->isWidgetType()) return;
    object->installEventFilter(this);
    for (QObject* child : object->children())
        watch(child);
}

QScrollBar* DragScroll::bar() const {
    if (!area_) return nullptr;
    return orientation_ == Qt::Vertical ? area_->verticalScrollBar() : area_->horizontalScrollBar();
}

bool DragScroll::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ChildAdded:
        watch(static_cast<QChildEvent*>(event)->child());
        break;
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton || !bar()) break;
        pressed_ = true;
        dragging_ = false;
        pressAt_ = e->globalPosition().toPoint();
        startValue_ = bar()->value();
        pressedWidget_ = qobject_cast<QWidget*>(watched);
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!pressed_ || !(e->buttons() & Qt::LeftButton) || !bar()) break;
        const QPoint delta = pressAt_ - e->globalPosition().toPoint();
        const int along = orientation_ == Qt::Vertical ? delta.y() : delta.x();
        if (!dragging_ && delta.manhattanLength() < threshold_) break;
        if (!dragging_) {
            dragging_ = true;
            // A button pressed where the drag began is no longer down: its release is no click.
            if (auto* button = qobject_cast<QAbstractButton*>(pressedWidget_.data())) button->setDown(false);
        }
        // The row follows the pointer: the offset at the press plus the way travelled, clamped by
        // the bar to 0 .. its largest value.
        bar()->setValue(startValue_ + along);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) break;
        const bool wasDrag = dragging_;
        pressed_ = false;
        // Eaten, the release of a drag reaches no item and no button as a tap.
        if (wasDrag) return true;
        break;
    }
    default:
        break;
    }
    return false;
}

} // namespace orvan
