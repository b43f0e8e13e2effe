/*
 * Holds a page's study session together: the counter, the registered final save and the resume
 * prompt. makeResumePrompt has to come before offerResume, which otherwise returns false;
 * endSession drops the save and closes the prompt.
 */
#include "player_page_study.h"

#include "core/base/spawn.h"
#include "player.h"
#include "resume_prompt.h"
#include "video_control_bar_widget.h"

namespace orvan {

qint64 PlayerPageStudy::takeLast() {
    const qint64 seconds = counter_.take();
    counter_.stop();
    return seconds;
}

void PlayerPageStudy::saveAtSessionEnd(const QString& name, FinalSaves::Save save) {
    finalSave_ = FinalSaves::add(name, std::move(save));
}

void PlayerPageStudy::endSession() {
    finalSave_.reset();
    closeResumePrompt();
}

void PlayerPageStudy::makeResumePrompt(int countdownSeconds, int periodMs, QObject* parent) {
    resume_ = new ResumePrompt(countdownSeconds, periodMs, parent);
}

void PlayerPageStudy::closeResumePrompt() {
    if (resume_) resume_->close();
}

bool PlayerPageStudy::offerResume(const VideoControlBarWidget* bar, qint64 seconds,
                                  std::function<Player*()> current) {
    // A null bar blocks nothing.
    if (!resume_ || (bar && (bar->isAutPause() || bar->isFromSlowToFast()))) return false;
    resume_->open(seconds, [current = std::move(current), seconds] {
        // The player is asked for when the learner answers, not when the prompt opens, so one
        // replaced in between is not moved. Seconds become milliseconds: 75 seeks to 75000.
        if (Player* player = current ? current() : nullptr)
            spawn(player->seek(seconds * 1000), QStringLiteral("继续播放"));
    });
    return true;
}

} // namespace orvan
