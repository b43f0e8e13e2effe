#pragma once
// The learning part of a player page: the seconds counted, the save that runs when the session
// ends with the page open, and the prompt that offers to go on where the learner stopped. The
// page (or the state that holds its records) owns one and keeps what it reports and when.
#include "core/base/final_saves.h"
#include "learning_time_counter.h"

#include <QString>
#include <QtGlobal>

#include <functional>

class QObject;

namespace orvan {

class Player;
class ResumePrompt;
class VideoControlBarWidget;

class PlayerPageStudy {
public:
    explicit PlayerPageStudy(const ElapsedSource& source) : counter_(source) {}

    LearningTimeCounter& counter() { return counter_; }
    const LearningTimeCounter& counter() const { return counter_; }
    // The seconds not yet reported; the count stops, so what is counted after the last report
    // belongs to no one.
    qint64 takeLast();

    // Whatever ends the session while the page is open (the window closing, signing out) runs
    // `save` first.
    void saveAtSessionEnd(const QString& name, FinalSaves::Save save);
    // The page ends its session itself: the save is withdrawn and the prompt closed.
    void endSession();

    // The "继续播放" prompt, owned by `parent`.
    void makeResumePrompt(int countdownSeconds, int periodMs, QObject* parent);
    ResumePrompt* resumePrompt() const { return resume_; }
    void closeResumePrompt();
    // Offers to go on at `seconds`, unless the bar is pausing by itself or slowing down a
    // sentence (false then). On 继续播放 the player `current` gives seeks there; it gives none
    // when what was prompted is no longer what plays.
    bool offerResume(const VideoControlBarWidget* bar, qint64 seconds, std::function<Player*()> current);

private:
    LearningTimeCounter counter_;
    FinalSaves::Registration finalSave_;
    ResumePrompt* resume_ = nullptr;
};

} // namespace orvan
