#pragma once
// A small self-contained player for one media address (an http(s) address or a local file): a
// 16:9 picture letterboxed in black inside whatever space it gets, playing at once, play/pause on
// a click, and for a local file the line of the subtitle file beside it (same name, ".srt") while
// playing. It owns its player and releases it when it goes; it has no control bar.
#include "language/subtitle_model.h"
#include "player.h"

#include <QList>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace orvan {

class VideoPlayWidget : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // Makes the player; by default a libmpv player with video.
        std::function<std::unique_ptr<Player>()> player;
        // Makes the picture of the player inside `parent`; by default a VideoView that fits.
        std::function<QWidget*(Player*, QWidget* parent)> videoOutput;
    };

    // The address is read once; a later change is not followed (make a new widget instead). The
    // player starts when the widget is first shown.
    explicit VideoPlayWidget(QString url, QWidget* parent = nullptr, Options options = {});
    ~VideoPlayWidget() override; // disposes

    // The largest 16:9 rectangle inside `space`, centred.
    static QRectF pictureRect(const QSizeF& space);
    // The subtitle file of a local media path: the file name's suffix replaced by ".srt" (appended
    // when the name has none).
    static QString subtitlePath(const QString& mediaPath);
    // The first line whose start <= second * 1000 <= end (both ends included), or none.
    static std::optional<SubtitleModel> findCurrentSubtitle(const QList<SubtitleModel>& subtitles,
                                                            qint64 second);

    // Pauses when playing, else plays. Does nothing before the start, when hidden or disposed.
    void togglePlayPause();

    Player* player() const { return player_.get(); }
    QWidget* pictureBox() const { return picture_; }
    QWidget* videoOutput() const { return videoOutput_; }
    QLabel* subtitleBar() const { return bar_; }
    // What the box says when its video cannot play ("" while nothing failed).
    QString failureText() const;
    bool isPlaying() const { return playing_; }
    const QList<SubtitleModel>& subtitles() const { return subtitles_; }
    std::optional<SubtitleModel> currentSubtitle() const { return current_; }

Q_SIGNALS:
    // The start finished (the media opened and the subtitles loaded), or stopped early.
    void started();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showFailure(const QString& text);
    QCoro::Task<void> init();
    QCoro::Task<void> createSubtitles();
    QCoro::Task<void> safePlay();
    QCoro::Task<void> safePause();
    QCoro::Task<void> playOrPause(bool play);
    QCoro::Task<void> toggle();
    void loadSubtitles();
    void setPlaying(bool playing);
    void setCurrent(std::optional<SubtitleModel> subtitle);
    void updateBar();
    void layoutPicture();
    bool live() const { return !disposed_ && isVisible(); }
    void dispose();

    QString url_;
    Options options_;
    std::unique_ptr<Player> player_;
    QWidget* picture_ = nullptr;
    QWidget* videoOutput_ = nullptr;
    QLabel* bar_ = nullptr;
    QLabel* failure_ = nullptr;
    bool initStarted_ = false;
    bool opened_ = false;
    bool disposed_ = false;
    bool playing_ = false;
    std::optional<SubtitleModel> current_;
    QList<SubtitleModel> subtitles_;
    QList<QMetaObject::Connection> subscriptions_;
};

} // namespace orvan
