#pragma once
// The video area of the word-association page: the page's video output in a black 16:9 area, the
// black cover while a clip opens, the tap layer (a tap plays or pauses, a double tap switches the
// full-screen layout; the single tap waits the double-click interval so the two are told apart),
// the subtitle overlay 57 px above the bottom, the control bar, and the keyboard-shortcut picture.
#include "player/key_help_picture.h"
#include "player/subtitle_widget.h"
#include "player/video_control_bar_widget.h"
#include "player/video_tap_layer.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace orvan {

// The picture of the player keys (700 x 500, scaled to its widget); the page hands it its keys.
class ShortcutHelpPicture : public KeyHelpPicture {
public:
    explicit ShortcutHelpPicture(QWidget* parent = nullptr);
    static KeyHelpLook look();
    // Where the picture goes in an area: centred, 700 x 500 or smaller in the same shape.
    static QRect fitted(const QRect& area);
};

class ClipPlayerArea : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSubtitleBottom = 57;

    ClipPlayerArea(QWidget* video, int doubleTapMs, QWidget* parent = nullptr);

    // The page hands over its overlay and bar once built.
    void setSubtitle(SubtitleWidget* subtitle);
    void setBar(VideoControlBarWidget* bar);
    void setPreparing(bool preparing);
    bool preparing() const;
    void setShortcutHelp(bool shown);
    // The keys and what they do, as the shortcut picture lists them.
    void setKeyHelp(const KeyHelpPicture::Keys& keys);
    bool shortcutHelpShown() const;
    void setSquareCorners(bool square);

    QWidget* video() const { return video_; }
    QWidget* cover() const { return cover_; }
    VideoTapLayer* tapLayer() const { return tap_; }
    QWidget* helpLayer() const { return help_; }
    SubtitleWidget* subtitle() const { return subtitle_; }
    VideoControlBarWidget* bar() const { return bar_; }
    // The 16:9 rectangle the video is fitted into.
    QRect videoRect() const;

Q_SIGNALS:
    void helpDismissed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeChildren();

    QWidget* video_;
    QWidget* cover_;
    VideoTapLayer* tap_;
    QWidget* help_;
    ShortcutHelpPicture* helpPicture_ = nullptr;
    QPointer<SubtitleWidget> subtitle_;
    QPointer<VideoControlBarWidget> bar_;
    bool square_ = false;
};

} // namespace orvan
