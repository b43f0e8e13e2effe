#pragma once
#include "player.h"

#include <QOpenGLWidget>
#include <QPointer>

struct mpv_render_context;

namespace orvan {

class MpvPlayer;

// The picture of a player: libmpv's render API in a GL widget, drawn only in paintGL. The render
// context is freed when its GL context is about to go (moving the view to another window does
// that) and made again in initializeGL. While shown it keeps the display awake. A player that is
// not a libmpv player (the tests' fake) shows black.
class VideoView : public QOpenGLWidget {
    Q_OBJECT
public:
    enum class Fit {
        Contain, // the whole picture, black around it
        Cover,   // fills the view, the overflow cropped
    };
    explicit VideoView(Player* player, Fit fit = Fit::Contain, QWidget* parent = nullptr);
    ~VideoView() override;

    Fit fit() const { return fit_; }
    bool hasRenderContext() const { return render_ != nullptr; }
    // Frames drawn with a picture since the view was made.
    int renderedFrames() const { return renderedFrames_; }

Q_SIGNALS:
    void frameRendered();

protected:
    void initializeGL() override;
    void paintGL() override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Q_INVOKABLE void onEngineFrame();
    static void onUpdate(void* context);
    void freeRenderContext();
    void applyFit();

    QPointer<MpvPlayer> player_;
    Fit fit_;
    mpv_render_context* render_ = nullptr;
    bool awake_ = false;
    int renderedFrames_ = 0;
};

} // namespace orvan
