/*
 * Builds short-lived panels and lays them over the window through OverlayHost. The centred kinds
 * share one path: panel() makes the box, centredToast() wraps it in a ToastLayer and arms its
 * removal, and the layer asks KitToast::placeFor() for a spot whenever it is shown or resized. The
 * snackbar has a layer of its own with a grid that holds it at the bottom. The one piece of shared
 * state is the handle of the current loading toast.
 */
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

#include <optional>

namespace orvan {
namespace {

// The QPointer becomes null by itself when the toast is destroyed, for instance after its time ran
// out, so callers never see a dangling handle. It is returned by reference so that it can be
// assigned.
QPointer<QWidget>& loading() {
    static QPointer<QWidget> w;
    return w;
}

// Null is allowed and gives false, which place() relies on when nothing has the focus. A
// QTextBrowser is a QTextEdit, so read-only pages count as well.
bool isTextInput(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
}

// A full-window layer, transparent to the pointer, with one panel in its centre, moved off the
// window's text fields when the centre would cover one (the learner may be reading or typing in
// it, whether it has the keyboard or a button beside it was just pressed).
class ToastLayer : public QWidget {
public:
    explicit ToastLayer(QWidget* panel) : panel_(panel) {
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        // The layer owns the panel from here on. No layout manages it; place() sets its geometry
        // by hand.
        panel->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    void showEvent(QShowEvent*) override { place(); }

private:
    void place() {
        // The size must be settled first, because placeFor() works with the panel's size.
        panel_->adjustSize();
        QList<QRect> inputs;
        // A layer that is not yet inside a window is its own window, and then there are no fields
        // to look for.
        if (QWidget* top = window(); top && top != this)
            for (const QWidget* w : top->findChildren<QWidget*>())
                if (isTextInput(w) && w->isVisible()) {
                    // Only the part on screen (a field scrolled out of its view covers nothing).
                    const QRect shown = w->visibleRegion().boundingRect();
                    // Fields and layer have different parents, so positions go through global
                    // coordinates to reach the layer's own.
                    if (!shown.isEmpty())
                        inputs << QRect(mapFromGlobal(w->mapToGlobal(shown.topLeft())), shown.size());
                }
        // The edited field counts with its whole area, not just its visible part. It stays empty
        // when the focus is elsewhere, hidden or in another window, and placeFor() reads an empty
        // rectangle as no edited field.
        QWidget* focus = QApplication::focusWidget();
        const QRect edited =
            isTextInput(focus) && focus->isVisible() && focus->window() == window() ? areaOf(focus) : QRect();
        panel_->setGeometry(KitToast::placeFor(panel_->size(), rect(), inputs, edited));
    }
    // A widget's place in this layer's coordinates.
    QRect areaOf(const QWidget* w) const {
        return QRect(mapFromGlobal(w->mapToGlobal(QPoint(0, 0))), w->size());
    }
    QWidget* panel_;
};

// Returns null when the overlay could not be inserted; no timer is armed then.
QWidget* centredToast(QWidget* panel, int durationMs) {
    auto* layer = new ToastLayer(panel);
    if (!OverlayHost::insert(layer, true)) return nullptr;
    QPointer<QWidget> guard(layer);
    // With the layer as context, the timer is dropped if the layer is destroyed earlier, for
    // example by dismissLoading().
    QTimer::singleShot(durationMs, layer, [guard] {
        if (guard) OverlayHost::remove(guard);
    });
    return layer;
}

QWidget* panel(const QString& objectName) {
    auto* p = new QWidget;
    p->setObjectName(objectName);
    p->setAttribute(Qt::WA_StyledBackground, true);
    // The selector by object name keeps the background and the rounding on the panel; a rule
    // without it would apply to the child labels too.
    p->setStyleSheet(
        QStringLiteral("#%1 { background:rgba(30,30,31,235); border-radius:8px; }").arg(objectName));
    return p;
}

} // namespace

// Works on rectangles alone. With an area of 800 by 600 and a panel of 200 by 50, the centre is at
// (300, 275). An edited field from y = 280 to 309 is in the way, so the panel moves to y = 326,
// leaving the 16 pixels from 310 to 325 free.
QRect KitToast::placeFor(const QSize& panel, const QRect& area, const QList<QRect>& inputs,
                         const QRect& edited) {
    constexpr int kGap = 16;
    const auto clear = [&](const QRect& at) {
        for (const QRect& input : inputs)
            if (!input.isEmpty() && at.intersects(input.adjusted(-kGap, -kGap, kGap, kGap))) return false;
        // The edited field is tested on its own, since its rectangle may be larger than the
        // visible part listed in the inputs.
        return edited.isEmpty() || !at.intersects(edited.adjusted(-kGap, -kGap, kGap, kGap));
    };
    const QRect centre(QPoint(area.x() + (area.width() - panel.width()) / 2,
                              area.y() + (area.height() - panel.height()) / 2),
                       panel);
    if (clear(centre)) return centre;
    // The panel moves only up or down and stays centred horizontally. QRect::bottom() is the last
    // row inside the rectangle, hence the extra 1.
    const auto below = [&](const QRect& field) {
        return centre.translated(0, field.bottom() + 1 + kGap - centre.top());
    };
    const auto above = [&](const QRect& field) {
        return centre.translated(0, field.top() - 1 - kGap - centre.bottom());
    };
    // Checking the height is enough, because the candidates share the centre's horizontal
    // position.
    const auto fits = [&](const QRect& at) { return at.top() >= area.top() && at.bottom() <= area.bottom(); };
    // The field being edited keeps the toast just below it (above it when there is no room).
    if (!edited.isEmpty()) {
        for (const QRect& at : {below(edited), above(edited)})
            if (fits(at) && clear(at)) return at;
    }
    // Otherwise the free place next to a field nearest the centre.
    std::optional<QRect> best;
    // The strict comparison keeps the first of two equally near places: the earlier field, and
    // below before above.
    for (const QRect& field : inputs)
        for (const QRect& at : {below(field), above(field)})
            if (fits(at) && clear(at) &&
                (!best || std::abs(at.top() - centre.top()) < std::abs(best->top() - centre.top())))
                best = at;
    if (best) return *best;
    // No place covers nothing: the edited field stays in sight at least.
    if (!edited.isEmpty()) return fits(below(edited)) ? below(edited) : above(edited);
    return centre;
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
    // The text is cut to fit with the font it will be shown in, so the label is created empty and
    // filled afterwards.
    QFont f = label->font();
    f.setPixelSize(14);
    // The 32 pixels are the row's left and right margins of 16. The default width of 350 leaves
    // 318 for the text.
    label->setText(TextUtils::elideLines(text, f, maxWidth - 32, maxLines));
    // Keeps the uncut text available on the label after the shown text was shortened.
    label->setProperty("fullText", text);
    row->addWidget(label);
    p->setMaximumWidth(maxWidth);
    return centredToast(p, durationMs);
}

QWidget* KitToast::showLoading(const QString& text, int maxMs) {
    // Must come first: the assignment below overwrites the handle, and an older toast could then
    // no longer be dismissed.
    dismissLoading();
    auto* p = panel(QStringLiteral("kitLoading"));
    auto* col = new QVBoxLayout(p);
    col->setContentsMargins(24, 18, 24, 18);
    col->setSpacing(10);
    // The arc is 22 pixels wide inside the 28, and its stroke reaches 1.5 pixels further out, so
    // it stays within the widget.
    col->addWidget(new ArcSpinner(28, 3, QColor(255, 255, 255, 200), 3), 0, Qt::AlignHCenter);
    col->addWidget(makeLabel(text, QStringLiteral("#FFFFFF"), 13), 0, Qt::AlignHCenter);
    // Stays null when there was no window to insert into, so currentLoading() then reports none.
    loading() = centredToast(p, maxMs);
    return loading();
}

// The position is fixed at the bottom and does not take text fields into account.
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
    // The alignment keeps the panel at its own size, between 320 and 640 pixels wide; without it
    // the panel would be stretched over the cell.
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
    // Cleared at once, so that a following call sees no loading toast however the layer is
    // disposed of.
    loading() = nullptr;
}

QWidget* KitToast::currentLoading() {
    return loading();
}

} // namespace orvan
