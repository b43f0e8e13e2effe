/*
 * Switches between three stacked pages around the relation graph and, in a separate widget, turns
 * a mouse drag into panel widths. The page is chosen in one place, from the building flag and
 * whether the graph is empty. The handle keeps no width of its own: it reads, sets and stores it
 * through three callbacks, which must be callable.
 */
#include "relation_panel.h"

#include "core/kit/kit_icons.h"
#include "relation_graph_view.h"
#include "word_association_types.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace orvan {

RelationPanel::RelationPanel(RelationGraphView* graph, QWidget* parent)
    : QWidget(parent), graph_(graph), stack_(new QStackedLayout), building_(new QWidget),
      empty_(new QLabel(QStringLiteral("无词联数据"))) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(stack_);
    auto* col = new QVBoxLayout(building_);
    col->addStretch(1);
    auto* spinner = new ArcSpinner(28, 2.5, QColor(0x00, 0x82, 0xF9), 3, building_);
    col->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* text = new QLabel(QStringLiteral("正在生成关系网..."));
    text->setStyleSheet(QStringLiteral("color:#AAAAAA; font-size:13px;"));
    col->addWidget(text, 0, Qt::AlignHCenter);
    col->addStretch(1);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setStyleSheet(QStringLiteral("color:#888888; font-size:14px;"));
    // The layout makes its pages children of this panel, so the graph view passed in is destroyed
    // with it. The pages must be in the stack before refresh picks one.
    stack_->addWidget(graph_);
    stack_->addWidget(empty_);
    stack_->addWidget(building_);
    refresh();
}

QString RelationPanel::shown() const {
    if (stack_->currentWidget() == building_) return QStringLiteral("building");
    if (stack_->currentWidget() == empty_) return QStringLiteral("empty");
    return QStringLiteral("graph");
}

void RelationPanel::setBuilding(bool building) {
    isBuilding_ = building;
    refresh();
}

// The building flag wins over the content, so a rebuild hides even a filled graph. No graph signal
// is connected here: after setting a new graph, call refresh or setBuilding(false).
void RelationPanel::refresh() {
    if (isBuilding_)
        stack_->setCurrentWidget(building_);
    else if (graph_->graph().isEmpty())
        stack_->setCurrentWidget(empty_);
    else
        stack_->setCurrentWidget(graph_);
}

void RelationPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x11, 0x11, 0x11));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
}

RelationPanelResizer::RelationPanelResizer(std::function<double()> width, std::function<void(double)> onWidth,
                                           std::function<void(double)> onSave, QWidget* parent)
    : QWidget(parent), width_(std::move(width)), onWidth_(std::move(onWidth)), onSave_(std::move(onSave)) {
    setFixedWidth(8);
    setCursor(Qt::SizeHorCursor);
    setToolTip(QStringLiteral("拖动调整关系网面板宽度"));
}

void RelationPanelResizer::dragStart(qreal globalX) {
    resizing_ = true;
    lastX_ = globalX;
    update();
}

// Global coordinates are needed because the handle itself moves as the width changes. From 1000 to
// 990, dx is -10, so a width of 400 becomes 410 before clamping.
void RelationPanelResizer::dragUpdate(qreal globalX) {
    if (!resizing_) return;
    const qreal dx = globalX - lastX_;
    lastX_ = globalX;
    onWidth_(word_association::clampPanelWidth(width_() - dx));
}

// The width is read back through width_(), so the stored value is the one in force, not one
// computed from the release position.
void RelationPanelResizer::dragEnd() {
    if (!resizing_) return;
    resizing_ = false;
    update();
    onSave_(width_());
}

// With resizing_ cleared and onSave_ not called, the button release that follows finds no drag and
// stores nothing.
void RelationPanelResizer::dragCancel() {
    resizing_ = false;
    update();
}

void RelationPanelResizer::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragStart(event->globalPosition().x());
}
void RelationPanelResizer::mouseMoveEvent(QMouseEvent* event) {
    dragUpdate(event->globalPosition().x());
}
void RelationPanelResizer::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragEnd();
}
void RelationPanelResizer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && resizing_) {
        dragCancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RelationPanelResizer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (resizing_) p.fillRect(rect(), QColor(0x00, 0x82, 0xF9, 102));
    p.setPen(QPen(QColor(0xAA, 0xAA, 0xAA, 102), 2));
    const int x = width() / 2;
    p.drawLine(x, height() / 2 - 20, x, height() / 2 + 20);
}

} // namespace orvan
