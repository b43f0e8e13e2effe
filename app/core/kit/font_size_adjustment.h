#pragma once
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <functional>

class QSlider;

namespace orvan {

// The white wedge behind the vertical slider, wide at the top and pointed at the bottom.
class TrianglePainter : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};

// A small vertical slider popup above a button (subtitle size, volume).
class FontSizeAdjustment {
public:
    using OnValue = std::function<void(double)>;
    // The panel's top-left corner for an anchor rectangle in window coordinates.
    static QPoint panelPosition(const QRect& anchor);
    // Opens the popup above the anchor; nothing when the anchor is not laid out.
    static QWidget* TogglePopup(QWidget* anchor, OnValue onChange, double maximum, double minimum,
                                double current, OnValue onChangeEnd = {});
    // The themed slider: the value clamped to the bounds, one step per whole unit.
    static QSlider* buildSlider(OnValue onChangeEnd, OnValue onChange, double maximum, double minimum,
                                double value);
};

} // namespace orvan
