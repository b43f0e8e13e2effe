/*
 * Shows a clickable tab with a picture, a caption and, while selected, a blue bottom line. A click
 * only calls onTap_; the look changes when the owner calls setSelected. refresh turns the flag
 * into picture, text style and pictureState_, then requests the repaint in which paintEvent draws
 * the line.
 */
#include "core/shell/main_button_widget.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace orvan {

MainButtonWidget::MainButtonWidget(const QString& label, KitIcon icon, std::optional<KitIcon> selectedIcon,
                                   std::function<void()> onTap, bool selected, QWidget* parent)
    : QWidget(parent), text_(label), icon_(icon), selectedIcon_(selectedIcon), onTap_(std::move(onTap)),
      selected_(selected) {
    setCursor(Qt::PointingHandCursor);
    setObjectName(QStringLiteral("mainButton"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 20, 12, 20);
    row->setSpacing(12);
    picture_ = new QLabel(this);
    picture_->setFixedSize(24, 24);
    caption_ = new QLabel(label, this);
    caption_->setTextFormat(Qt::PlainText);
    row->addWidget(picture_);
    row->addWidget(caption_);
    // Must come after both labels exist, because it writes to them.
    refresh();
}

void MainButtonWidget::setSelected(bool selected) {
    selected_ = selected;
    refresh();
}

void MainButtonWidget::refresh() {
    const QColor blue(0x00, 0x82, 0xF9), normal(0x7E, 0x88, 0x9C);
    // A selected tab without a selectedIcon_ falls through to "tinted", which reuses icon_ in
    // blue.
    if (selected_ && selectedIcon_) {
        pictureState_ = QStringLiteral("selectedPicture");
        picture_->setPixmap(KitIcons::pixmap(*selectedIcon_, 24, blue));
    } else if (selected_) {
        pictureState_ = QStringLiteral("tinted");
        picture_->setPixmap(KitIcons::pixmap(icon_, 24, blue));
    } else {
        pictureState_ = QStringLiteral("normal");
        picture_->setPixmap(KitIcons::pixmap(icon_, 24, normal));
    }
    caption_->setStyleSheet(selected_ ? QStringLiteral("color:#FFFCFE; font-size:14px; font-weight:700;")
                                      : QStringLiteral("color:#7E889C; font-size:14px; font-weight:500;"));
    // The underline belongs to this widget, not to the labels, so it needs its own repaint.
    update();
}

void MainButtonWidget::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the pressed widget even if the pointer has left it, so dragging off
    // cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

void MainButtonWidget::paintEvent(QPaintEvent*) {
    if (!selected_) return;
    QPainter p(this);
    // At height 64 this fills rows 62 and 63.
    p.fillRect(QRect(0, height() - 2, width(), 2), QColor(0x00, 0x82, 0xF9));
}

} // namespace orvan
