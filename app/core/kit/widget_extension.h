#pragma once
// Wrapping a view: tap handling, padding, centring, margins, a card.
#include <QMargins>
#include <QWidget>

#include <functional>

namespace orvan {

class WidgetExtension {
public:
    static QWidget* addGestureDetector(QWidget* view, std::function<void()> handler);
    static QWidget* addPadding(QWidget* view, const QMargins& padding);
    static QWidget* addCenter(QWidget* view);
    static QWidget* addMargin(QWidget* view);
    // A card 70 high of the given width (colour #191919, radius 10) holding the row.
    static QWidget* addCard(QWidget* row, int width, const QMargins& padding = QMargins(10, 10, 10, 10));
};

} // namespace orvan
