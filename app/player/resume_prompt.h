#pragma once
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

namespace orvan {

// "继续播放": offers to jump to where the learner stopped last time. The cancel button counts
// down ("取消（5s）", then "关闭（4s）" .. "关闭（1s）") and the prompt closes itself when the
// count runs out. It renames and closes only its own dialog, found by its tag.
class ResumePrompt : public QObject {
    Q_OBJECT
public:
    explicit ResumePrompt(int countdownSeconds = 5, int periodMs = 1000, QObject* parent = nullptr);
    ~ResumePrompt() override;

    // Opens the dialog for a position in seconds; onContinue runs when the learner accepts (the
    // prompt is closed then).
    void open(qint64 positionSeconds, std::function<void()> onContinue);
    // Closes the dialog (if still open) and stops the countdown.
    void close();
    bool isOpen() const { return tag_.has_value(); }
    const std::optional<QString>& tag() const { return tag_; }
    int countdown() const { return countdown_; }
    // "上次播放到 01:30 ，是否继续播放？"
    static QString text(qint64 positionSeconds);

Q_SIGNALS:
    void closed();

private:
    void tick();
    void finish();

    int countdownStart_;
    int countdown_;
    QTimer timer_;
    std::optional<QString> tag_;
};

} // namespace orvan
