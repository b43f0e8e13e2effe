#pragma once
// The player control bar's screen: the progress row with the buffered part, the sentence and play
// buttons, the buffering indicator, the mode, speed and volume buttons with their popups, the
// page's own buttons and the auto-hide.
#include "video_control_bar_state.h"

#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;
class QGraphicsOpacityEffect;

namespace orvan {

class ProgressSlider;
class VideoControlBarController;

// The turning refresh mark shown while the player buffers.
class BufferingIndicator : public QWidget {
public:
    explicit BufferingIndicator(QWidget* parent = nullptr, int periodMs = 1000);
    void setSpinning(bool spinning);
    bool isSpinning() const { return animation_.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVariantAnimation animation_;
    qreal angle_ = 0;
};

class VideoControlBarWidget : public QWidget {
    Q_OBJECT
public:
    explicit VideoControlBarWidget(VideoControlBarArgs args, QWidget* parent = nullptr,
                                   VideoControlBarTimings timings = {},
                                   VideoControlBarSettings settings = VideoControlBarSettings::store());
    // Cancels the auto-hide timer and detaches from the controller when still attached.
    ~VideoControlBarWidget() override;

    VideoControlBarWidgetState* state() const { return state_; }
    bool isFromSlowToFast() const { return state_->isFromSlowToFast(); }
    bool isAutPause() const { return state_->isAutPause(); }
    // The page replaced its sentences (always a replacement).
    void setSegments(QList<ParsedSubtitleSegment> segments) { state_->setSegments(std::move(segments)); }

    // Auto-hide.
    void setUseAnimatedOpacity(bool flag);
    bool useAnimatedOpacity() const { return useAnimatedOpacity_; }
    bool controlsVisible() const { return controlsVisible_; }
    bool isHovering() const { return isHovering_; }
    const QTimer& autoHideTimer() const { return autoHide_; }
    // Pointer moves over this widget or anything on it (the video beneath the bar, the subtitle
    // lines) bring a hidden bar back, as moves over the bar's own place do.
    void revealOnPointerMovesOver(QWidget* area);
    // The bar's buttons join the page's keyboard walk (PageKeys); a button that Tab reaches
    // brings the bar back and keeps it while the keyboard is on it.
    void addToPageKeys();
    // How far up from its bottom edge the bar's controls reach (from the top of the progress
    // row) as far as they are shown now: 0 while hidden. Lines over the video keep above it.
    int coveredHeight() const;

    // Popups; each gives the opened overlay, or nullptr when the button is not on screen.
    QWidget* showSpeedSelector();
    QWidget* showVolumePopup();

    // Where the speed panel goes for a button rectangle in window coordinates, before it is kept
    // inside the window.
    static QPoint speedPanelPosition(const QRect& button, int speedCount);
    static constexpr int kSpeedPanelWidth = 120;
    static constexpr int kSpeedRowHeight = 30;
    // The right-side row: the bar's own buttons, the page's buttons with an order inserted at that
    // index of the row as it is then (in list order), then those without an order appended.
    static QList<QWidget*> arrangeRightButtons(QList<QWidget*> own, const QList<RightButtonModel>& models);

    // The parts, for the page's layout and for tests.
    ProgressSlider* slider() const { return slider_; }
    QWidget* progressRow() const { return progressRow_; }
    QLabel* positionLabel() const { return positionLabel_; }
    QLabel* durationLabel() const { return durationLabel_; }
    QToolButton* prevButton() const { return prevButton_; }
    QToolButton* playButton() const { return playButton_; }
    QToolButton* nextButton() const { return nextButton_; }
    QToolButton* autPauseButton() const { return autPauseButton_; }
    QToolButton* circleButton() const { return circleButton_; }
    QToolButton* slowToFastButton() const { return slowToFastButton_; }
    QToolButton* speedButton() const { return speedButton_; }
    QToolButton* volumeButton() const { return volumeButton_; }
    BufferingIndicator* bufferingIndicator() const { return buffering_; }
    QList<QWidget*> rightRow() const { return rightRow_; }

    static QColor activeBlue() { return QColor(0xFF0082F9); }

Q_SIGNALS:
    // The controls moved in or out (coveredHeight changed).
    void revealChanged();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QToolButton* makeButton(const QString& tooltip);
    void refresh();
    void restartAutoHide();
    void onAutoHide();
    void setShown(bool shown);
    void placeContent();
    void pointerOver(bool overBar);
    void holdWhileOpen(QWidget* popup);
    void watchForPointer(QWidget* widget);
    bool keyboardInBar() const;
    // A press where the hidden bar is: the bar is shown at once and the press goes on to what
    // lies there in the shown bar (a button, the slider), with the moves and the release after it.
    bool catchPress(QEvent* event);

    VideoControlBarWidgetState* state_;
    QPointer<VideoControlBarController> controller_;
    QWidget* content_ = nullptr;
    QGraphicsOpacityEffect* opacity_ = nullptr;
    QWidget* progressRow_ = nullptr;
    ProgressSlider* slider_ = nullptr;
    QLabel* positionLabel_ = nullptr;
    QLabel* durationLabel_ = nullptr;
    QToolButton* prevButton_ = nullptr;
    QToolButton* playButton_ = nullptr;
    QToolButton* nextButton_ = nullptr;
    QToolButton* autPauseButton_ = nullptr;
    QToolButton* circleButton_ = nullptr;
    QToolButton* slowToFastButton_ = nullptr;
    QToolButton* speedButton_ = nullptr;
    QToolButton* volumeButton_ = nullptr;
    BufferingIndicator* buffering_ = nullptr;
    QList<QWidget*> rightRow_;
    QList<QPointer<QWidget>> revealAreas_;
    // Over the bar while it is not fully shown: takes the press that brings it back.
    QWidget* catcher_ = nullptr;
    QPointer<QWidget> pressTarget_;
    bool pressing_ = false;
    QList<QObject*> openPopups_; // the speed and volume popups open now

    QTimer autoHide_;
    bool controlsVisible_ = true;
    bool isHovering_ = false;
    bool useAnimatedOpacity_ = true;
    bool focusAsked_ = false;
    // 1 shown, 0 hidden; animated between the two.
    qreal reveal_ = 1;
    QVariantAnimation revealAnimation_;
};

} // namespace orvan
