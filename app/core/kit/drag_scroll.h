#pragma once
// Scrolling by dragging with a mouse button held, for lists and rows of cards that have no
// touch screen to be swiped on: one event filter shared by every such area.
#include <QObject>
#include <QPoint>
#include <QPointer>

class QAbstractScrollArea;
class QScrollBar;

namespace orvan {

class DragScroll : public QObject {
    Q_OBJECT
public:
    // Makes the area scroll along the orientation while the pointer is dragged over it (its
    // viewport and every widget inside, also those added later). The filter belongs to the area.
    static DragScroll* install(QAbstractScrollArea* area, Qt::Orientation orientation);
    // The filter of an area, if it has one.
    static DragScroll* of(QAbstractScrollArea* area);

    // True from the moment the pointer has moved past the drag distance until the next press:
    // the release that ends a drag is never a tap.
    bool dragging() const { return dragging_; }
    // How far the pointer must move before a press becomes a drag (the platform's distance).
    void setThreshold(int pixels) { threshold_ = pixels; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DragScroll(QAbstractScrollArea* area, Qt::Orientation orientation);
    void watch(QObject* object);
    QScrollBar* bar() const;

    QPointer<QAbstractScrollArea> area_;
    Qt::Orientation orientation_;
    bool pressed_ = false;
    bool dragging_ = false;
    QPoint pressAt_;
    int startValue_ = 0;
    int threshold_;
    QPointer<QWidget> pressedWidget_;
};

} // namespace orvan
