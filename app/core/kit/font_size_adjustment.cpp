/*
 * Builds a popup that holds a vertical slider over a white wedge and opens it above an anchor
 * widget. TogglePopup assembles the panel around the slider from buildSlider, hands it to a
 * ModalOverlay and, once that has opened, places it with panelPosition. The slider counts in whole
 * positions from 0, so values are turned into positions once when it is built and back again in
 * its callbacks.
 */
#include "core/kit/font_size_adjustment.h"

#include "core/base/log.h"
#include "core/kit/modal_overlay.h"
#include "core/kit/view_extensions.h"

#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace orvan {

void TrianglePainter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The margins inset the wedge: at 18 by 150 with 5 on each side it is drawn 8 wide and 140
    // high.
    const QRectF r = contentsRect();
    p.drawPolygon(QPolygonF({r.topLeft(), r.topRight(), QPointF(r.center().x(), r.bottom())}));
}

QPoint FontSizeAdjustment::panelPosition(const QRect& anchor) {
    // An anchor at (100, 500) sized 40 by 30 gives x = 100 - 4 = 96 and y = 500 - 200 - 30 - 22 =
    // 248.
    return QPoint(anchor.x() + (anchor.width() - 48) / 2, anchor.y() - 200 - anchor.height() - 22);
}

QSlider* FontSizeAdjustment::buildSlider(OnValue onChangeEnd, OnValue onChange, double maximum,
                                         double minimum, double value) {
    Log::debug(QStringLiteral("调整字体滑块 min %1, max %2, value %3").arg(minimum).arg(maximum).arg(value));
    // The span is cut to whole steps, with at least one: 12 to 20 gives 8 steps of 1, 0 to 0.5 a
    // single step of 0.5.
    const int divisions = std::max(1, int(maximum - minimum));
    const double step = (maximum - minimum) / divisions;
    auto* slider = new QSlider(Qt::Vertical); // minimum at the bottom, maximum at the top
    slider->setRange(0, divisions);
    // With bounds 12 and 20, 15.4 rounds to position 3 and 30 is clamped to position 8. Set before
    // the signals are connected, so opening does not call onChange.
    slider->setValue(int(std::lround((std::clamp(value, minimum, maximum) - minimum) / step)));
    slider->setFixedSize(40, 150);
    slider->setStyleSheet(QStringLiteral(
        "QSlider::groove:vertical { width:1px; background:transparent; }"
        "QSlider::add-page:vertical { background:#FFC107; width:1px; }"
        "QSlider::sub-page:vertical { background:rgba(158,158,158,80); width:1px; }"
        "QSlider::handle:vertical { background:#357EFE; border:2px solid #FFFFFF; width:16px; height:16px;"
        " margin:0 -10px; border-radius:10px; }"));
    auto toValue = [minimum, step](int position) { return minimum + position * step; };
    QObject::connect(slider, &QSlider::valueChanged, slider, [onChange, toValue](int position) {
        const double v = toValue(position);
        if (onChange) onChange(v);
        Log::debug(QStringLiteral("改变的值是 %1").arg(v));
    });
    // Emitted when a dragged handle is let go; key and wheel steps reach onChange only.
    QObject::connect(slider, &QSlider::sliderReleased, slider, [slider, onChangeEnd, toValue] {
        if (onChangeEnd) onChangeEnd(toValue(slider->value()));
    });
    return slider;
}

// The widget returned is the overlay, not the panel, and null means that nothing was opened.
QWidget* FontSizeAdjustment::TogglePopup(QWidget* anchor, OnValue onChange, double maximum, double minimum,
                                         double current, OnValue onChangeEnd) {
    if (!anchor || !anchor->isVisible() || !anchor->window()) return nullptr;
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("fontSizePanel"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    panel->setStyleSheet(QStringLiteral(
        "#fontSizePanel { background:#1B1B1C; border:1px solid #1B1B1C; border-radius:12px; }"));
    panel->setFixedWidth(50);
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(15, 10, 15, 10);
    col->setSpacing(0);
    auto* big = makeLabel(QString::fromUtf8("大"), QStringLiteral("#FFFFFF"), 12);
    big->setAlignment(Qt::AlignCenter);
    big->setFixedSize(20, 20);
    col->addWidget(big, 0, Qt::AlignHCenter);
    col->addSpacing(10);
    auto* area = new QWidget;
    area->setFixedSize(40, 150);
    auto* wedge = new TrianglePainter(area);
    wedge->setGeometry(11, 0, 18, 150);
    wedge->setContentsMargins(5, 5, 5, 5);
    QSlider* slider = buildSlider(onChangeEnd, onChange, maximum, minimum, current);
    // Parented after the wedge, so the slider is stacked above it.
    slider->setParent(area);
    slider->move(0, 0);
    col->addWidget(area, 0, Qt::AlignHCenter);
    col->addSpacing(10);
    auto* small = makeLabel(QString::fromUtf8("小"), QStringLiteral("#FFFFFF"), 12);
    small->setAlignment(Qt::AlignCenter);
    small->setFixedSize(20, 20);
    col->addWidget(small, 0, Qt::AlignHCenter);
    panel->adjustSize();

    auto* overlay = new ModalOverlay(panel, Qt::transparent, true, ModalOverlay::Placement::free);
    if (!overlay->open()) return nullptr;
    // panelPosition works in window coordinates, so the anchor's corner is mapped there first.
    const QRect anchorRect(anchor->mapTo(anchor->window(), QPoint(0, 0)), anchor->size());
    panel->move(panelPosition(anchorRect));
    panel->show();
    return overlay;
}

} // namespace orvan
