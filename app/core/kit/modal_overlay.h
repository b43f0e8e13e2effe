#pragma once
#include <QColor>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

namespace orvan {

// A modal layer over the whole window: a barrier that takes every pointer event below it
// and one panel, centred or at the bottom. Closing it (close()) runs onClosed once.
class ModalOverlay : public QWidget {
    Q_OBJECT
public:
    enum class Placement { centre, bottom, free };
    ModalOverlay(QWidget* panel, QColor barrier, bool dismissOnBarrierTap,
                 Placement placement = Placement::centre);
    ~ModalOverlay() override;

    QWidget* panel() const { return panel_; }
    void setOnClosed(std::function<void()> onClosed) { onClosed_ = std::move(onClosed); }
    // Sizes the panel from the window's size at every layout (bottom sheets of a window share).
    void setPanelSizer(std::function<QSize(const QSize& window)> sizer) { sizer_ = std::move(sizer); }
    // Opens it on the window's overlay host; false when there is no window.
    bool open();
    void close();
    bool isClosed() const { return closed_; }
    // Completes on the event-loop turn after it closes, also when it goes without close()
    // (removed with the page below it, deleted with its window). Awaiting closed() through
    // qCoro would not: its resumption is queued on the overlay and dropped when it is deleted.
    QCoro::Task<void> untilClosed();

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    void finish();
    QWidget* panel_;
    QColor barrier_;
    bool dismissOnBarrierTap_;
    Placement placement_;
    bool closed_ = false;
    std::function<void()> onClosed_;
    std::function<QSize(const QSize&)> sizer_;
};

} // namespace orvan
