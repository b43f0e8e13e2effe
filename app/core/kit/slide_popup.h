#pragma once
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvan {

enum class PopupDirection { adaptive, above, below, left, right, rightBottom };
QString popupDirectionText(PopupDirection direction); // "PopupDirection.below"

// A popup panel placed next to its anchor, kept inside the window, sliding in, closed by a
// click outside it, by its own close callback or when its anchor goes away.
class SlidePopupRoute : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*(std::function<void()> close)>;
    SlidePopupRoute(Builder builder, QWidget* anchor, PopupDirection direction, qreal height, qreal gap,
                    qreal width, std::function<void()> onClosed, int animationMs);
    ~SlidePopupRoute() override;

    QWidget* panel() const { return panel_; }
    // Finishes the route: runs onClosed once and removes the overlay.
    void close();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void relayout(bool animate);
    void finish();

    QPointer<QWidget> anchor_;
    PopupDirection direction_;
    qreal height_, gap_, width_;
    std::function<void()> onClosed_;
    int animationMs_;
    QWidget* panel_ = nullptr;
    bool closed_ = false;
    bool shownOnce_ = false;
};

class SlidePopup {
public:
    // The panel's top-left corner in window coordinates, or none when the window is smaller
    // than the panel (the popup then closes itself).
    static std::optional<QPointF> calculatePosition(const QRectF& anchor, const QSizeF& window, qreal width,
                                                    qreal height, qreal gap, PopupDirection direction);
    // Opens the popup over the anchor's window; returns the route (nullptr when nothing opened).
    static SlidePopupRoute* show(SlidePopupRoute::Builder builder, QWidget* anchor, PopupDirection direction,
                                 qreal height, qreal gap, qreal width, std::function<void()> onClosed = {},
                                 int animationMs = 200);
};

} // namespace orvan
