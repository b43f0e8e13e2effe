#pragma once
// The video course page: one video of a course played without subtitles of its own (the engine
// draws the tracks inside the media), a small bar that slides in on hover, the episode list
// ("选集") and full screen. Nothing is reported or saved.
#include "core/base/event_bus.h"
#include "player/player.h"
#include "player/player_page_factory.h"
#include "player/player_page_frame.h"
#include "server/resource_records.h"

#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace orvan {

class ReloadPanel;

class PlayerPictureButton;
class ProgressSlider;

// The player and its picture, and the delays; tests replace single fields.
struct VideoCoursePageServices {
    std::function<Player*(QObject* parent)> makePlayer;
    std::function<QWidget*(Player* player, QWidget* parent)> makeVideoView;
    int hideDelayMs = 3000;      // the bar slides out this long after the pointer left it
    int slideMs = 300;           // the bar's slide
    int listScrollDelayMs = 350; // the episode list scrolls to the current video after a toggle
    int scrollAnimationMs = 500;
    int doubleTapMs = 400;

    static VideoCoursePageServices defaults();
    static VideoCoursePageServices& installed();
};

class VideoCoursePage : public QWidget, public AppEventLisenterMixin {
    Q_OBJECT
public:
    explicit VideoCoursePage(VideoCoursePageArgs args,
                             VideoCoursePageServices services = VideoCoursePageServices::installed(),
                             QWidget* parent = nullptr);
    ~VideoCoursePage() override;

    // The slider's maximum and value for a duration and position (milliseconds), while dragging
    // with the drag value: a duration under 1 ms gives {1, 0}; the value is clamped.
    static std::pair<qint64, qint64> sliderRange(double durationMs, double positionMs,
                                                 std::optional<double> dragValue);

    // Operations of the buttons and keys.
    QCoro::Task<void> previous();
    QCoro::Task<void> next();
    QCoro::Task<void> choose(QString id);
    void togglePlay();
    void toggleList();
    // Closes the open episode list (Esc, as a tap beside it); false when it was closed.
    bool closeList();
    void toggleFullScreen();
    void back();
    void scrollToCurrent();
    // The slider's drag, as the slider reports it.
    void dragStart(qint64 value);
    void dragChange(qint64 value);
    void dragEnd(qint64 value);

    const QString& currentId() const { return currentId_; }
    const std::optional<DriverResourceDto>& details() const { return details_; }
    // Why the video could not be loaded (none while it loads or plays), and "重新加载".
    const std::optional<QString>& loadFailure() const { return failure_; }
    ReloadPanel* reloadPanel() const { return reload_; }
    // Loads the current video again.
    QCoro::Task<void> reload();
    bool isFullScreen() const { return frame_.fullScreen(); }
    bool listShown() const { return listShown_; }
    bool barVisible() const { return barVisible_; }
    bool dragging() const { return dragging_; }
    Player* player() const { return player_; }
    ProgressSlider* slider() const { return slider_; }
    QLabel* positionLabel() const { return positionLabel_; }
    QLabel* durationLabel() const { return durationLabel_; }
    QLabel* titleLabel() const { return frame_.title(); }
    QWidget* headerRow() const { return frame_.header(); }
    QWidget* bar() const { return bar_; }
    QWidget* videoView() const { return video_; }
    QWidget* barArea() const { return barArea_; }
    QWidget* listPanel() const { return panel_; }
    QScrollArea* list() const { return list_; }
    const QTimer& hideTimer() const { return hideTimer_; }
    // A load ended (its answer arrived or was dropped).
    quint64 loadGeneration() const { return loadGeneration_; }

Q_SIGNALS:
    void loaded();
    void closeRequested();

protected:
    void onToggleFullScreen(bool value) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> load(quint64 generation);
    void build();
    void refresh();
    void rebuildList();
    void place();
    void slide(bool in);
    void onWindowEvent(const QString& event);
    int indexOf(const QString& id) const;

    std::vector<ResourceClassRoomContentDto> videos_;
    VideoCoursePageServices services_;
    QString currentId_;
    std::optional<DriverResourceDto> details_;
    // The video that opened last, and why the current one could not be loaded.
    QString playingId_;
    std::optional<QString> failure_;
    Player* player_ = nullptr;
    bool subscribed_ = false;
    bool playing_ = false;
    qint64 positionMs_ = 0;
    qint64 durationMs_ = 0;
    bool dragging_ = false;
    std::optional<double> dragValue_;
    bool barVisible_ = false;
    bool listShown_ = false;
    bool closed_ = false;
    quint64 loadGeneration_ = 0;
    QTimer hideTimer_;
    QVariantAnimation slide_;
    qreal slideOffset_ = 100; // 0 shown, 100 hidden below the clip
    int windowListener_ = -1;
    QString listKey_;

    PlayerPageFrame frame_;
    QWidget* area_ = nullptr;
    ReloadPanel* reload_ = nullptr;
    QWidget* video_ = nullptr;
    QWidget* tap_ = nullptr;
    QWidget* barArea_ = nullptr;
    QWidget* bar_ = nullptr;
    PlayerPictureButton* prevButton_ = nullptr;
    PlayerPictureButton* playButton_ = nullptr;
    PlayerPictureButton* nextButton_ = nullptr;
    QWidget* listButton_ = nullptr;
    PlayerPictureButton* fullButton_ = nullptr;
    ProgressSlider* slider_ = nullptr;
    QLabel* positionLabel_ = nullptr;
    QLabel* durationLabel_ = nullptr;
    QWidget* dim_ = nullptr;
    QWidget* panel_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QScrollArea* list_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QList<QWidget*> rowWidgets_;
};

} // namespace orvan
