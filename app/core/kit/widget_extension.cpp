/*
 * Wraps a view in a new widget and returns the wrapper for the caller to place. The padding,
 * centring and card boxes start without a parent, and their layout makes the view a child, so
 * deleting the box deletes the view with it.
 */
#include "core/kit/widget_extension.h"

#include "core/kit/tap_area.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvan {

QWidget* WidgetExtension::addGestureDetector(QWidget* view, std::function<void()> handler) {
    return new TapArea(view, std::move(handler));
}

QWidget* WidgetExtension::addPadding(QWidget* view, const QMargins& padding) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(padding);
    layout->addWidget(view);
    return box;
}

QWidget* WidgetExtension::addCenter(QWidget* view) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view, 0, Qt::AlignCenter);
    return box;
}

QWidget* WidgetExtension::addMargin(QWidget* view) {
    return addPadding(view, QMargins(8, 8, 8, 8));
}

QWidget* WidgetExtension::addCard(QWidget* row, int width, const QMargins& padding) {
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("ovCard"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    // The id selector keeps the background and radius off the row's own widgets.
    card->setStyleSheet(QStringLiteral("#ovCard { background:#191919; border-radius:10px; }"));
    // A width of 0 or less leaves the width to the surrounding layout.
    if (width > 0) card->setFixedWidth(width);
    // With the default padding of 10 the row gets 70 - 10 - 10 = 50 pixels of height.
    card->setFixedHeight(70);
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(padding);
    layout->addWidget(row);
    return card;
}

} // namespace orvan
