#pragma once
// The read-aloud button: shows the owner's child (its icon), and a click or Enter/Space on it runs
// the read-aloud of AudioPlayerButtonWidgetState. The owner keeps stopper() (the button's key)
// and calls it before its own actions.
#include "audio_player_button_widget_state.h"

#include <QWidget>

#include <functional>

namespace orvan {

class AudioPlayerButtonWidget : public QWidget {
    Q_OBJECT
public:
    // The button takes `child` into itself; the whole child is the tap area.
    AudioPlayerButtonWidget(QWidget* child, AudioPlayerButtonWidgetState::Callbacks callbacks,
                            AudioPlayerButtonWidgetState::PlayerFactory factory = {},
                            QWidget* parent = nullptr);
    ~AudioPlayerButtonWidget() override;

    AudioPlayerButtonWidgetState* state() const { return state_; }
    QWidget* child() const { return child_; }

    // The button's key: calls pauseAudio(isOnPlaybackCompleted) while the button exists, and does
    // nothing after it is gone. It may be kept and called by anyone (the control bar's playerKey).
    std::function<void(bool isOnPlaybackCompleted)> stopper() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* child_ = nullptr;
    AudioPlayerButtonWidgetState* state_ = nullptr;
};

} // namespace orvan
