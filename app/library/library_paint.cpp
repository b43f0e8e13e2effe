/*
 * Draws the library's pictures with QPainter and keeps the state of one row being dragged in a
 * list view. Shapes are given as fractions of the box, so one set of numbers serves every size;
 * strokes with a minimum width stay visible when the box is small. A drag runs begin, move,
 * finish, with paint called in between: two row numbers carry it, and both are -1 while nothing is
 * dragged.
 */
#include "library_paint.h"

#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>

namespace orvan {

// Lays the grid over the box, draws one picture and restores the painter. Cases that set no pen or
// brush draw with what beginPicture leaves, while the check boxes, the folder and the media card
// use fixed colours and ignore the one passed in.
void LibraryPicture::paint(QPainter& p, Kind kind, const QRectF& box, const QColor& color) {
    const PictureGrid g = beginPicture(p, box, color);
    const qreal s = g.s;
    const QRectF r = g.r;
    const auto at = [&g](qreal x, qreal y) { return g.at(x, y); };
    switch (kind) {
    case checkbox:
        // The width follows the size but never falls below 1.2: s = 24 gives 2, s = 12 would give
        // 1 and is raised to 1.2.
        p.setPen(QPen(QColor(0x85, 0x8F, 0xA1), std::max<qreal>(1.2, s / 12)));
        p.drawRoundedRect(r.adjusted(s * 0.12, s * 0.12, -s * 0.12, -s * 0.12), s * 0.18, s * 0.18);
        break;
    case checkboxActive: {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x00, 0x82, 0xF9));
        p.drawRoundedRect(r.adjusted(s * 0.1, s * 0.1, -s * 0.1, -s * 0.1), s * 0.18, s * 0.18);
        // Round caps and joins keep the tick's ends and its corner soft; the pen has to be set
        // again because the blue box was filled without one.
        p.setPen(QPen(Qt::white, std::max<qreal>(1.5, s / 9), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        tick.moveTo(at(0.3, 0.52));
        tick.lineTo(at(0.45, 0.66));
        tick.lineTo(at(0.72, 0.36));
        p.drawPath(tick);
        break;
    }
    case dragHandle:
        // Three bars at heights 0.3, 0.5 and 0.7, so the handle is centred on the middle of the
        // box.
        for (int i = 0; i < 3; ++i)
            p.drawLine(at(0.22, 0.3 + i * 0.2), at(0.78, 0.3 + i * 0.2));
        break;
    case bin: {
        p.drawLine(at(0.18, 0.26), at(0.82, 0.26));
        p.drawLine(at(0.4, 0.26), at(0.42, 0.14));
        p.drawLine(at(0.42, 0.14), at(0.58, 0.14));
        p.drawLine(at(0.58, 0.14), at(0.6, 0.26));
        QPainterPath body;
        body.moveTo(at(0.26, 0.3));
        body.lineTo(at(0.31, 0.86));
        body.lineTo(at(0.69, 0.86));
        body.lineTo(at(0.74, 0.3));
        p.drawPath(body);
        p.drawLine(at(0.44, 0.42), at(0.44, 0.74));
        p.drawLine(at(0.56, 0.42), at(0.56, 0.74));
        break;
    }
    case add:
        p.drawLine(at(0.5, 0.18), at(0.5, 0.82));
        p.drawLine(at(0.18, 0.5), at(0.82, 0.5));
        break;
    case addCircle:
        p.drawEllipse(r.adjusted(s * 0.12, s * 0.12, -s * 0.12, -s * 0.12));
        // The arms run from 0.32 to 0.68, shorter than in the plain add mark, so that they stay
        // clear of the circle.
        p.drawLine(at(0.5, 0.32), at(0.5, 0.68));
        p.drawLine(at(0.32, 0.5), at(0.68, 0.5));
        break;
    case chevronDown: {
        QPainterPath path;
        path.moveTo(at(0.2, 0.36));
        path.lineTo(at(0.5, 0.66));
        path.lineTo(at(0.8, 0.36));
        p.drawPath(path);
        break;
    }
    case upDown: {
        // Each arrow has half a head, on its outer side: the left one points up, the right one
        // down.
        p.drawLine(at(0.35, 0.2), at(0.35, 0.8));
        p.drawLine(at(0.35, 0.2), at(0.2, 0.38));
        p.drawLine(at(0.65, 0.8), at(0.65, 0.2));
        p.drawLine(at(0.65, 0.8), at(0.8, 0.62));
        break;
    }
    case pencil: {
        QPainterPath path;
        path.moveTo(at(0.22, 0.78));
        path.lineTo(at(0.26, 0.6));
        path.lineTo(at(0.64, 0.22));
        path.lineTo(at(0.78, 0.36));
        path.lineTo(at(0.4, 0.74));
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case search:
        // The lens spans 0.16 to 0.66, so its centre is 0.41 and its radius 0.25. Its rim crosses
        // the diagonal near 0.41 + 0.18 = 0.59, which is why the handle starts at 0.6.
        p.drawEllipse(QRectF(at(0.16, 0.16), QSizeF(s * 0.5, s * 0.5)));
        p.drawLine(at(0.6, 0.6), at(0.84, 0.84));
        break;
    case emptyFolder: {
        // The outline is 2 wide up to s = 80 and grows from there: s = 120 gives 3.
        p.setPen(QPen(QColor(0x5A, 0x5F, 0x6A), std::max<qreal>(2, s / 40)));
        p.setBrush(QColor(0x2A, 0x2D, 0x33));
        QPainterPath folder;
        folder.moveTo(at(0.1, 0.3));
        folder.lineTo(at(0.1, 0.22));
        folder.lineTo(at(0.38, 0.22));
        folder.lineTo(at(0.46, 0.3));
        folder.lineTo(at(0.9, 0.3));
        folder.lineTo(at(0.9, 0.8));
        folder.lineTo(at(0.1, 0.8));
        folder.closeSubpath();
        p.drawPath(folder);
        p.setBrush(QColor(0x35, 0x39, 0x41));
        // The front is painted over the finished back, so only the strip from 0.22 to 0.38 with
        // the tab still shows behind it.
        p.drawRoundedRect(QRectF(at(0.1, 0.38), at(0.9, 0.8)), s * 0.03, s * 0.03);
        p.setPen(QPen(QColor(0x5A, 0x5F, 0x6A), std::max<qreal>(2, s / 40), Qt::DashLine));
        p.drawLine(at(0.35, 0.59), at(0.65, 0.59));
        break;
    }
    case mediaCard: {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x00, 0x82, 0xF9));
        p.drawRoundedRect(r.adjusted(s * 0.05, s * 0.12, -s * 0.05, -s * 0.12), s * 0.12, s * 0.12);
        p.setBrush(Qt::white);
        QPainterPath play;
        play.moveTo(at(0.42, 0.34));
        play.lineTo(at(0.66, 0.5));
        play.lineTo(at(0.42, 0.66));
        play.closeSubpath();
        p.drawPath(play);
        break;
    }
    case wordBook: {
        p.drawRoundedRect(QRectF(at(0.2, 0.14), at(0.8, 0.86)), s * 0.06, s * 0.06);
        p.drawLine(at(0.34, 0.14), at(0.34, 0.86));
        p.drawLine(at(0.44, 0.36), at(0.7, 0.36));
        p.drawLine(at(0.44, 0.52), at(0.64, 0.52));
        break;
    }
    case allResources: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // Two cells and three gaps fill the side. With s = 100 the gap is 8 and the cell (100 -
        // 24) / 2 = 38, and 8 + 38 + 8 + 38 + 8 = 100. This g hides the grid of the same name
        // inside the case.
        const qreal g = s * 0.08;
        const qreal c = (s - 3 * g) / 2;
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                p.drawRoundedRect(QRectF(r.left() + g + i * (c + g), r.top() + g + j * (c + g), c, c),
                                  s * 0.06, s * 0.06);
        break;
    }
    }
    // Each case leaves by break so that this line is reached; a return inside the switch would
    // skip it and leave the case's pen and brush on the painter.
    p.restore();
}

// A label made without a parent belongs to the caller until a layout or another widget takes it.
// The transparent background lets the screen behind show through.
QLabel* libraryLabel(const QString& text, const QString& color, int px, int weight, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setStyleSheet(QStringLiteral("color:%1; font-size:%2px; font-weight:%3; background:transparent;")
                         .arg(color)
                         .arg(px)
                         .arg(weight));
    return l;
}

// Turns the pointer, in viewport coordinates, into a gap between rows, numbered from 0 (before the
// first) to the row count (after the last). Off the rows, a point above the viewport means 0 and
// any other the end.
void RowReorder::move(QListView* view, const QPoint& pos) {
    const QModelIndex index = view->indexAt(pos);
    const int rows = view->model()->rowCount();
    int at = index.isValid() ? index.row() : (pos.y() < 0 ? 0 : rows);
    // The lower half of a row means the gap after it: over row 2 the upper half gives 2, the lower
    // half 3.
    if (index.isValid() && pos.y() > view->visualRect(index).center().y()) at += 1;
    to_ = std::clamp(at, 0, rows);
    view->viewport()->update();
}

std::optional<std::pair<int, int>> RowReorder::finish() {
    const int from = from_, to = to_;
    // Both numbers are cleared before the test, so a drag that changes nothing is over as well.
    from_ = to_ = -1;
    // The gaps on either side of the dragged row leave it where it is: for row 2 these are 2 and
    // 3. The returned gap still counts the dragged row, so moving row 1 to gap 4 makes it row 3
    // once it has been taken out.
    if (from < 0 || to < 0 || to == from || to == from + 1) return std::nullopt;
    return std::pair{from, to};
}

// Call it with a painter on the viewport after the rows are drawn, because the dark shade has to
// lie over the dragged row.
void RowReorder::paint(QListView* view, QPainter& p) const {
    if (from_ < 0 || to_ < 0) return;
    QAbstractItemModel* model = view->model();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 110));
    p.drawRoundedRect(view->visualRect(model->index(from_, 0)).adjusted(2, 2, -2, -2), 8, 8);
    const int rows = model->rowCount();
    // The gap after the last row has no row below it to take a top edge from, so the last row's
    // bottom edge is used.
    const int y = to_ < rows ? view->visualRect(model->index(to_, 0)).top()
                             : view->visualRect(model->index(rows - 1, 0)).bottom();
    p.setPen(QPen(QColor(0x00, 0x82, 0xF9), 2));
    p.drawLine(0, y, view->viewport()->width(), y);
    p.restore();
}

} // namespace orvan
