#pragma once
// The tap layer over a player page's video: a tap plays or pauses, a double tap switches full
// screen. The single tap waits the double-tap interval so that the two are told apart, and the
// release of a double tap's second press is not a tap of its own.
#include <QTimer>
#include <QWidget>

namespace orvan {

class VideoTapLayer : public QWidget {
    Q_OBJECT
public:
    explicit VideoTapLayer(int doubleTapMs, QWidget* parent = nullptr);
    bool singleTapPending() const { return single_.isActive(); }

Q_SIGNALS:
    void tapped();
    void doubleTapped();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QTimer single_;
    bool swallowRelease_ = false;
};

} // namespace orvan
