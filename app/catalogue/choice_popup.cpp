/*
 * Builds a panel with one button per choice, hands it to a transparent ModalOverlay and places it
 * relative to the anchor. A tap runs the caller's callback first and closes the overlay after it.
 * The position is worked out only once the overlay is open, because it is measured in the
 * coordinates of the overlay's parent.
 */
#include "choice_popup.h"

#include "core/kit/modal_overlay.h"

#include <QIcon>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace orvan {

PlayerPicture::Kind ChoicePopup::loopPicture(const QString& value, PlayerPicture::Kind otherwise) {
    if (value == QLatin1String("1")) return PlayerPicture::loopList;
    if (value == QLatin1String("2")) return PlayerPicture::loopSingle;
    if (value == QLatin1String("3")) return PlayerPicture::loopSequence;
    return otherwise;
}

ModalOverlay* ChoicePopup::open(QWidget* anchor, const QList<DialogItem>& items, const QString& current,
                                const Look& look, std::function<void(const DialogItem&)> chosen,
                                std::function<void()> closed) {
    if (!anchor || !anchor->isVisible() || !anchor->window() || anchor->width() <= 0) return nullptr;
    auto* panel = new QWidget;
    panel->setObjectName(look.objectName);
    panel->setAttribute(Qt::WA_StyledBackground, true);
    // The selector names the panel by its id, so the border and background do not spread to the
    // buttons inside it. The object name must therefore be usable as a style sheet id.
    panel->setStyleSheet(QStringLiteral("#%1 { background:#1E1E22; border:1px solid #3A3A40;"
                                        " border-radius:12px; }")
                             .arg(look.objectName));
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(0, look.verticalMargin, 0, look.verticalMargin);
    col->setSpacing(0);
    auto* overlay = new ModalOverlay(panel, Qt::transparent, true, ModalOverlay::Placement::free);
    // The callback of a tapped row may itself get the overlay destroyed; the guard then turns null
    // and the close after it is skipped.
    QPointer<ModalOverlay> guard(overlay);
    for (const DialogItem& item : items) {
        const bool marked = item.valueText() == current;
        auto* button = new QPushButton(item.label.value_or(QString()));
        button->setFixedHeight(36);
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);
        if (item.image) {
            button->setIcon(QIcon(PlayerPicture::pixmap(loopPicture(item.valueText()), 22,
                                                        marked ? look.accent : QColor(Qt::white))));
            button->setIconSize(QSize(22, 22));
        }
        button->setStyleSheet(
            QStringLiteral("QPushButton { color:%1; background:%2; border:none; border-radius:8px;"
                           " font-size:14px; font-weight:%3; margin:0 8px; }"
                           "QPushButton:hover { background:#2C2C32; }")
                .arg(marked ? look.accent.name() : QStringLiteral("white"),
                     marked ? QStringLiteral("#101014") : QStringLiteral("transparent"),
                     marked ? QStringLiteral("700") : QStringLiteral("400")));
        button->setProperty("marked", marked);
        // The item and the callback are captured by value, since the click comes after open() has
        // returned and the caller's list may be gone.
        QObject::connect(button, &QPushButton::clicked, panel, [guard, item, chosen] {
            if (chosen) chosen(item);
            if (guard) guard->close();
        });
        col->addWidget(button);
    }
    panel->setFixedWidth(120);
    panel->adjustSize();
    // Registered before opening, so that no close can come before the callback is in place.
    if (closed) overlay->setOnClosed(std::move(closed));
    if (!overlay->open()) return nullptr;
    QWidget* window = overlay->parentWidget();
    const QPoint at = anchor->mapTo(window, QPoint(0, 0));
    // With three choices and an anchor 40 by 40 at (600, 700), x is 600 - 20 = 580 and y is 700 -
    // 75 - 40 - 60 = 525.
    const QPoint wanted(at.x() + (anchor->width() - 80) / 2,
                        at.y() - 25 * int(items.size()) - anchor->height() - 60);
    // In a window 1280 wide the 120 wide panel can start at 1160 at most. The inner max keeps the
    // upper bound from going below 0, which std::clamp does not allow; a window smaller than the
    // panel puts it at 0.
    panel->move(std::clamp(wanted.x(), 0, std::max(0, window->width() - panel->width())),
                std::clamp(wanted.y(), 0, std::max(0, window->height() - panel->height())));
    return overlay;
}

} // namespace orvan
