#pragma once
// The learning catalogue's pictures, drawn in code so that they follow any size and colour: the
// menu's mode icons, the header decorations, the chevrons, the filter and class marks, the
// download mark, the read marker and the fallback covers.
#include "player/drawn_picture.h"

class QPainter;

namespace orvan {

class CataloguePicture : public DrawnPicture {
public:
    enum Kind {
        modeWords,    // 三千词: a stack of word cards
        modeReading,  // 大阅读: an open book
        modeLearning, // Orvan学: a mortarboard
        modeTyping,   // Quillow打字: a keyboard
        modeCourses,  // 视频课: a screen with a play mark
        footerTitle,  // the product's name plate at the menu's foot
        triangle,     // header decoration
        circles,      // header decoration
        chevronLeft,
        chevronDown,
        arrowUp,
        download,
        filter,
        classMusic,
        classStudy,
        readMark,
        imageError,
        videoCover, // the default video cover
        logo,       // the logo on a category card without a cover
        window,
    };
    CataloguePicture(Kind kind, QSize size, QWidget* parent = nullptr, QColor color = Qt::white);
    void setKind(Kind kind) { setKindValue(kind); }
    static void paint(QPainter& p, Kind kind, const QRectF& r, const QColor& color);
    // A pixmap of the picture at this size (device pixel ratio 1).
    static QPixmap pixmap(Kind kind, QSize size, const QColor& color = Qt::white);

protected:
    void paintKind(QPainter& p, int kind, const QRectF& r, const QColor& color) const override {
        paint(p, Kind(kind), r, color);
    }
};

} // namespace orvan
