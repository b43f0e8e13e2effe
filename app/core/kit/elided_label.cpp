/*
 * Keeps the full text apart from the shown copy and recuts that copy whenever the text, width,
 * font or style changes.
 */
#include "core/kit/elided_label.h"

#include <QEvent>

namespace orvan {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setWordWrap(false);
}

void ElidedLabel::setFullText(const QString& text) {
    full_ = text;
    relayout();
    // The size hint depends on full_, which can change while the cut text stays the same, so the
    // layout is told here.
    updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const {
    return QSize(0, QLabel::minimumSizeHint().height());
}

// The width is measured from full_, because QLabel's own hint would only cover the text already
// cut.
QSize ElidedLabel::sizeHint() const {
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    return QSize(fm.horizontalAdvance(full_) + m.left() + m.right() + 2 * margin(),
                 QLabel::sizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    relayout();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // A style sheet or font set later changes how much fits.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) relayout();
}

void ElidedLabel::relayout() {
    const int room = contentsRect().width() - 2 * margin();
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, std::max(room, 0));
    if (shown != text()) QLabel::setText(shown);
    setToolTip(shown != full_ ? full_ : QString());
}

} // namespace orvan
