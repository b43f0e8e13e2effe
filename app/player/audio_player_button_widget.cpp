/*
 * Wraps a child widget and turns clicks and keys into taps on the read-aloud state, which does the
 * playing. Clicks arrive by two paths: the event filter sees those on the child, and
 * mouseReleaseEvent those on the wrapper itself. The state is a QObject child of the widget, and
 * stopper() hands out a function that can outlive both.
 */
#include "audio_player_button_widget.h"

#include "core/base/spawn.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace orvan {

AudioPlayerButtonWidget::AudioPlayerButtonWidget(QWidget* child,
                                                 AudioPlayerButtonWidgetState::Callbacks callbacks,
                                                 AudioPlayerButtonWidgetState::PlayerFactory factory,
                                                 QWidget* parent)
    : QWidget(parent), child_(child),
      state_(new AudioPlayerButtonWidgetState(std::move(callbacks), std::move(factory), this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child_) {
        layout->addWidget(child_);
        // A child that takes clicks itself (a tool button) still taps the read-aloud.
        child_->installEventFilter(this);
    }
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, but a click does not move the keyboard focus to it.
    setFocusPolicy(Qt::TabFocus);
}

AudioPlayerButtonWidget::~AudioPlayerButtonWidget() {
    // Disposed before the base destructor deletes the child objects, so the owner's callbacks are
    // silenced while the widget is taken apart.
    state_->dispose();
}

std::function<void(bool)> AudioPlayerButtonWidget::stopper() const {
    // The function captures this QPointer and not the widget, so a call after the button is gone
    // finds null and does nothing.
    QPointer<AudioPlayerButtonWidgetState> state(state_);
    return [state](bool isOnPlaybackCompleted) {
        if (state) spawn(state->pauseAudio(isOnPlaybackCompleted), QStringLiteral("停止朗读"));
    };
}

bool AudioPlayerButtonWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == child_ && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && child_->rect().contains(mouse->position().toPoint())) {
            state_->tap();
            // Returning true keeps the release from the child, so its own click handling does not
            // run as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AudioPlayerButtonWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        state_->tap();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void AudioPlayerButtonWidget::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        state_->tap();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace orvan
