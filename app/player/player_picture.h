#pragma once
// The pictures of the player pages, drawn in code so they follow any size and colour: the back
// chevron, full screen, keys, font size, subtitles, episodes, the folder, clock and play marks,
// the loop modes and the buttons of the server-video and course pages.
#include "drawn_picture.h"

#include <QToolButton>

class QPainter;

namespace orvan {

class PlayerPicture : public DrawnPicture {
public:
    enum Kind {
        back,
        fullScreen,
        exitFullScreen,
        keyboard,
        fontSize,
        subtitles,
        episodes,
        folderFill,
        clock,
        playSmall,
        playCircle,
        loopOnce,
        loopSingle,
        loopSequence,
        loopList,
        collect,
        collectFilled,
        speaker,
        translate,
        play,
        pause,
        previous,
        next,
        window
    };
    PlayerPicture(Kind kind, QSize size, QWidget* parent = nullptr, QColor color = QColor(0xBD, 0xBD, 0xBD))
        : DrawnPicture(kind, size, parent, color) {}
    void setKind(Kind kind) { setKindValue(kind); }
    static void paint(QPainter& p, Kind kind, const QRectF& r, const QColor& color);
    // The same picture as a pixmap (for icons of buttons and list rows).
    static QPixmap pixmap(Kind kind, int size, const QColor& color);

protected:
    void paintKind(QPainter& p, int kind, const QRectF& r, const QColor& color) const override {
        paint(p, Kind(kind), r, color);
    }
};

// A picture button of a player page's header or bar. It takes no focus and swallows the keys
// that would press it, so Space, Enter and the arrows reach the player's key bindings instead.
class PlayerPictureButton : public QToolButton {
public:
    PlayerPictureButton(PlayerPicture::Kind kind, int size, const QString& tooltip,
                        QWidget* parent = nullptr);
    void setKind(PlayerPicture::Kind kind);
    PlayerPicture::Kind kind() const { return kind_; }
    void setColor(const QColor& color);
    QColor color() const { return color_; }
    // Space, Enter, Return and the four arrows.
    static bool isGuardedKey(int key);

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    PlayerPicture::Kind kind_;
    int size_;
    QColor color_ = Qt::white;
};

} // namespace orvan
