#include "core/kit/kit_toast.h"

#include "core/kit/kit_icons.h"
#include "core/kit/overlay_host.h"
#include "core/kit/view_extensions.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace orvan {
namespace {

QPointer<QWidget>& loading() {
    static QPointer<QWidget> w;
    return w;
}

// A full-window layer, transparent to the pointer, with one panel in its centre, moved off the
// text field being edited when the centre would cover it.
class ToastLayer : public QWidget {
public:
    explicit ToastLayer(QWidget* panel) : panel_(panel) {
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        panel->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    void showEvent(QShowEvent*) override { place(); }

private:
    void place() {
        panel_->adjustSize();
        panel_->setGeometry(KitToast::placeFor(panel_->size(), rect(), editedField()));
    }
    // The text field that has the keyboard, in this layer's coordinates.
    QRect editedField() const {
        QWidget* focus = QApplication::focusWidget();
        const bool typing = qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
                            qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus);
        if (!typing || !focus->isVisible() || focus->window() != window()) return {};
        return QRect(mapFromGlobal(focus->mapToGlobal(QPoint(0, 0))), focus->size());
    }
    QWidget* panel_;
};

QWidget* centredToast(QWidget* panel, int durationMs) {
    auto* layer = new ToastLayer(panel);
    if (!OverlayHost::insert(layer, true)) return nullptr;
    QPointer<QWidget> guard(layer);
    QTimer::singleShot(durationMs, layer, [guard] {
        if (guard) OverlayHost::remove(guard);
    });
    return layer;
}

QWidget* panel(const QString& objectName) {
    auto* p = new QWidget;
    p->setObjectName(objectName);
    p->setAttribute(Qt::WA_StyledBackground, true);
    p->setStyleSheet(
        QStringLiteral("#%1 { background:rgba(30,30,31,235); border-radius:8px; }").arg(objectName));
    return p;
}

} // namespace

QRect KitToast::placeFor(const QSize& panel, const QRect& area, const QRect& field) {
    QRect at(QPoint(area.x() + (area.width() - panel.width()) / 2,
                    area.y() + (area.height() - panel.height()) / 2),
             panel);
    constexpr int kGap = 16;
    if (field.isEmpty() || !at.intersects(field.adjusted(-kGap, -kGap, kGap, kGap))) return at;
    // Below the field when there is room, else above it.
    if (field.bottom() + kGap + panel.height() <= area.bottom())
        at.moveTop(field.bottom() + 1 + kGap);
    else
        at.moveBottom(field.top() - 1 - kGap);
    return at;
}

QWidget* KitToast::showWarning(const QString& text, int durationMs) {
    auto* p = panel(QStringLiteral("kitWarning"));
    auto* row = new QHBoxLayout(p);
    row->setContentsMargins(18, 12, 18, 12);
    row->setSpacing(8);
    auto* icon = new QLabel;
    icon->setPixmap(KitIcons::pixmap(KitIcon::error, 20, QColor(0xF5, 0xA6, 0x23)));
    row->addWidget(icon);
    row->addWidget(makeLabel(text, QStringLiteral("#FFFFFF"), 14));
    return centredToast(p, durationMs);
}

QWidget* KitToast::showText(const QString& text, int durationMs, int maxWidth, int maxLines) {
    auto* p = panel(QStringLiteral("kitText"));
    auto* row = new QHBoxLayout(p);
    row->setContentsMargins(16, 10, 16, 10);
    auto* label = makeLabel(QString(), QStringLiteral("#FFFFFF"), 14);
    QFont f = label->font();
    f.setPixelSize(14);
    label->setText(TextUtils::elideLines(text, f, maxWidth - 32, maxLines));
    label->setProperty("fullText", text);
    row->addWidget(label);
    p->setMaximumWidth(maxWidth);
    return centredToast(p, durationMs);
}

QWidget* KitToast::showLoading(const QString& text, int maxMs) {
    dismissLoading();
    auto* p = panel(QStringLiteral("kitLoading"));
    auto* col = new QVBoxLayout(p);
    col->setContentsMargins(24, 18, 24, 18);
    col->setSpacing(10);
    col->addWidget(new ArcSpinner(28, 3, QColor(255, 255, 255, 200), 3), 0, Qt::AlignHCenter);
    col->addWidget(makeLabel(text, QStringLiteral("#FFFFFF"), 13), 0, Qt::AlignHCenter);
    loading() = centredToast(p, maxMs);
    return loading();
}

QWidget* KitToast::showSnackbar(const QString& title, const QString& text, int durationMs) {
    auto* layer = new QWidget;
    layer->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    auto* p = panel(QStringLiteral("kitSnackbar"));
    p->setMinimumWidth(320);
    p->setMaximumWidth(640);
    auto* col = new QVBoxLayout(p);
    col->setContentsMargins(18, 12, 18, 12);
    col->setSpacing(4);
    auto* titleLabel = makeLabel(title, QStringLiteral("#FFFFFF"), 15, 700);
    titleLabel->setObjectName(QStringLiteral("snackbarTitle"));
    auto* textLabel = makeLabel(text, QStringLiteral("#E0E0E0"), 13);
    textLabel->setObjectName(QStringLiteral("snackbarText"));
    textLabel->setWordWrap(true);
    col->addWidget(titleLabel);
    col->addWidget(textLabel);
    auto* grid = new QGridLayout(layer);
    grid->setContentsMargins(20, 20, 20, 30);
    grid->addWidget(p, 0, 0, Qt::AlignHCenter | Qt::AlignBottom);
    if (!OverlayHost::insert(layer, true)) return nullptr;
    QPointer<QWidget> guard(layer);
    QTimer::singleShot(durationMs, layer, [guard] {
        if (guard) OverlayHost::remove(guard);
    });
    return layer;
}

void KitToast::dismissLoading() {
    if (loading()) OverlayHost::remove(loading());
    loading() = nullptr;
}

QWidget* KitToast::currentLoading() {
    return loading();
}

} // namespace orvan
