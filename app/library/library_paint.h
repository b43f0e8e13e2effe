#pragma once
// The library's pictures, drawn in code so they follow any size and colour: check boxes, drag
// handles, bins, the add mark, the chevron, the empty folder, the media card and the word book.
#include "player/drawn_picture.h"

#include <optional>
#include <utility>

class QLabel;
class QListView;
class QPainter;

namespace orvan {

// The library's accent blue and its warning red.
inline const QColor kLibraryBlue(0x00, 0x82, 0xF9);
inline const QColor kLibraryRed(0xE1, 0x2A, 0x5B);

class LibraryPicture : public DrawnPicture {
public:
    enum Kind {
        checkbox,
        checkboxActive,
        dragHandle,
        bin,
        add,
        chevronDown,
        emptyFolder,
        mediaCard,
        wordBook,
        allResources,
        search,
        pencil,
        upDown,
        addCircle
    };
    LibraryPicture(Kind kind, QSize size, QWidget* parent = nullptr, QColor color = QColor(0xBD, 0xBD, 0xBD))
        : DrawnPicture(kind, size, parent, color) {}
    void setKind(Kind kind) { setKindValue(kind); }
    static void paint(QPainter& p, Kind kind, const QRectF& r, const QColor& color);

protected:
    void paintKind(QPainter& p, int kind, const QRectF& r, const QColor& color) const override {
        paint(p, Kind(kind), r, color);
    }
};

// A plain label of the library's dark screens.
QLabel* libraryLabel(const QString& text, const QString& color, int px, int weight = 400,
                     QWidget* parent = nullptr);

// Dragging a row of a list view by its handle: where it would land, and its drawing (the row
// lifted, a line where it lands).
class RowReorder {
public:
    bool active() const { return from_ >= 0; }
    int from() const { return from_; }
    int to() const { return to_; }
    void begin(int row) { from_ = to_ = row; }
    // The drop lands before the row under the pointer, or after the last one.
    void move(QListView* view, const QPoint& pos);
    // Ends the drag; answers (from, to) when the drop changes the order.
    std::optional<std::pair<int, int>> finish();
    void paint(QListView* view, QPainter& p) const;

private:
    int from_ = -1;
    int to_ = -1;
};

} // namespace orvan
