#pragma once
// One media player interface for every page: the libmpv player of the program and the fake
// player of the tests implement it.
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

namespace orvan {

// A failed player operation; what() holds a Chinese text that may be shown.
class PlayerError : public std::runtime_error {
public:
    explicit PlayerError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// How the engine draws the subtitle tracks inside the media: text size (scaled pixels at a window
// height of 720), text and box colours as "#AARRGGBB", and the margins from the bottom and sides.
struct EmbeddedSubtitleStyle {
    int fontSize = 32;
    QString color = QStringLiteral("#FFFFFFFF");
    QString boxColor = QStringLiteral("#99000000");
    int marginBottom = 24;
    int marginSides = 16;
};

// What kind of player to make. Audio-only players have no video output at all.
struct PlayerOptions {
    bool video = true;
    // Subtitle tracks inside the media are drawn by the engine (only the course player wants this;
    // the learning pages draw their own subtitle overlay).
    bool embeddedSubtitles = false;
    // With embeddedSubtitles: the tracks centred in this style on a box, whatever style the media
    // carries; none keeps the engine's own look.
    std::optional<EmbeddedSubtitleStyle> embeddedSubtitleStyle;
    // libmpv's audio outputs in order of preference. Empty: the run's one choice for this
    // machine (AudioOutput), which every player of the program shares, so a machine without
    // sound plays silently instead of failing each output for each player.
    QString audioOutputs;
    // The video output when no view is attached (benchmarks and tests without GL use "null").
    QString videoOutput = QStringLiteral("libmpv");
};

class Player : public QObject {
    Q_OBJECT
public:
    explicit Player(QObject* parent = nullptr) : QObject(parent) {}

    // Opens a local file (by path) or an http(s) address. The duration goes back to 0 at once.
    // Completes when the media has loaded; raises PlayerError when the engine ends the media with
    // an error before it loaded, or when a newer open, a stop or the player's end replaces it.
    virtual QCoro::Task<void> open(QString source, bool autoplay = true) = 0;
    virtual QCoro::Task<void> play() = 0;
    virtual QCoro::Task<void> pause() = 0;
    // Pause when playing, else play.
    QCoro::Task<void> playOrPause();
    // Ends the media; the player stays usable for the next open.
    virtual QCoro::Task<void> stop() = 0;
    // An exact seek; the position is emitted when the seek has completed, paused or playing.
    virtual QCoro::Task<void> seek(qint64 positionMs) = 0;
    virtual QCoro::Task<void> setRate(double rate) = 0;
    // 0 to 100.
    virtual QCoro::Task<void> setVolume(double volume) = 0;

    // The last values of the streams.
    bool isLoaded() const { return loaded_; }
    bool isPlaying() const { return playing_; }
    bool isBuffering() const { return buffering_; }
    bool isCompleted() const { return completed_; }
    qint64 positionMs() const { return positionMs_; }
    qint64 durationMs() const { return durationMs_; }
    qint64 bufferMs() const { return bufferMs_; }
    double rate() const { return rate_; }
    double volume() const { return volume_; }
    QString source() const { return source_; }

Q_SIGNALS:
    void loadedChanged(bool loaded);
    void playingChanged(bool playing);
    // Emitted when a seek completes (even at the same position) and while playing every 20-25 ms
    // when the position moved.
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    void bufferingChanged(bool buffering);
    // How far ahead of the position the media is buffered.
    void bufferChanged(qint64 bufferMs);
    // True when the media played to its end or ended with an error after it had loaded.
    void completedChanged(bool completed);
    // A failure after the media had loaded (the open's own failure is raised by open).
    void errorOccurred(QString text);
    // The media of an open could not be opened: an engine error before it loaded, an address the
    // player refuses, or no engine at all. open() raises the same failure. Not emitted when a newer
    // open, a stop or the player's end replaced the open.
    void openFailed(QString source, QString text);

protected:
    // Implementations report through these; each emits only on a change, except the position,
    // which is emitted whenever `always` is set.
    void setLoaded(bool value);
    void setPlaying(bool value);
    void setPosition(qint64 ms, bool always = false);
    void setDuration(qint64 ms);
    void setBuffering(bool value);
    void setBuffer(qint64 ms);
    void setCompleted(bool value);
    void setRateValue(double value) { rate_ = value; }
    void setVolumeValue(double value) { volume_ = value; }
    void setSource(const QString& source) { source_ = source; }

private:
    bool loaded_ = false;
    bool playing_ = false;
    bool buffering_ = false;
    bool completed_ = false;
    qint64 positionMs_ = 0;
    qint64 durationMs_ = 0;
    qint64 bufferMs_ = 0;
    double rate_ = 1.0;
    double volume_ = 100.0;
    QString source_;
};

} // namespace orvan
