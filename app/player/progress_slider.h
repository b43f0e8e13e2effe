#pragma once
#include "buffered_slider_track_shape.h"

#include <QWidget>

namespace orvan {

// The control bar's progress slider: a 1-px track with the buffered part, a round thumb of
// radius 4, jump-to-click and drag. It never takes the keyboard focus (the arrows step sentences)
// and leaves wheel events to the page (the wheel steps sentences there).
class ProgressSlider : public QWidget {
    Q_OBJECT
public:
    explicit ProgressSlider(QWidget* parent = nullptr);

    void setRange(qint64 maximum, qint64 value);
    void setBufferedFraction(double fraction);
    qint64 maximum() const { return maximum_; }
    qint64 value() const { return value_; }
    double bufferedFraction() const { return shape_.bufferedFraction; }

    // The track in widget coordinates, and the x of a value on it.
    QRectF trackRect() const;
    qreal xForValue(qint64 value) const;
    qint64 valueForX(qreal x) const;

    static QColor activeColor() { return QColor(0xFF0082F9); }
    static QColor inactiveColor() { return QColor(255, 255, 255, int(0.24 * 255)); }

    QSize sizeHint() const override { return QSize(200, 30); }

Q_SIGNALS:
    void dragStarted(qint64 value);
    void changed(qint64 value);
    void dragEnded(qint64 value);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    static constexpr int kThumbRadius = 4;
    static constexpr int kInset = 8;
    qint64 maximum_ = 1;
    qint64 value_ = 0;
    bool pressed_ = false;
    BufferedSliderTrackShape shape_;
};

} // namespace orvan
