#pragma once
// What the player page and the last-learned card use beyond their own screens: the player and
// its picture, the folder lists, the learning records, the clocks and the delays. The program
// uses the defaults; tests replace single fields.
#include "player/learning_time_counter.h"
#include "player/player.h"
#include "player/video_control_bar_state.h"
#include "store/entity_records.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace orvan {

// The latest learning record: the file and where its playback stood, in whole seconds.
struct LastLearnRecord {
    QString fileId;
    std::optional<qint64> positionSeconds;
};

struct ResourceDetailServices {
    // The page's one player (libmpv, video, engine subtitles off) and the view that shows it.
    std::function<Player*(QObject* parent)> makePlayer;
    std::function<QWidget*(Player* player, QWidget* parent)> makeVideoView;
    // A folder's video files with their file-exists flags (each folder read once per opening).
    std::function<QCoro::Task<QList<ResourceFile>>(QString folderId, int status)> filesOfFolder;

    // Learning records and the word-play report; the page waits for none of them, but shows the
    // stored learning time of a file again once its seconds are saved.
    std::function<QCoro::Task<void>(qint64 seconds, QString fileId, qint64 positionSeconds)> saveLearnTime;
    // The stored learning seconds of these files (a file without a record is absent).
    std::function<QCoro::Task<QHash<QString, qint64>>(QStringList fileIds)> learnTimes;
    std::function<QCoro::Task<std::optional<LastLearnRecord>>()> latestRecord;
    std::function<void(QStringList words, QString fileId)> recordWords;
    std::function<void()> submitWordPlay;

    // Where the bar keeps its own settings.
    std::function<VideoControlBarSettings()> barSettings;
    VideoControlBarTimings barTimings;

    const ElapsedSource* elapsed = &ElapsedSource::monotonic();
    int countdownPeriodMs = 1000; // the resume prompt's countdown step
    int resumeCountdown = 5;      // seconds until the resume prompt closes by itself
    int wheelLockMs = 300;
    int panelAnimationMs = 250;
    int scrollAnimationMs = 500;

    // The services of the program.
    static ResourceDetailServices defaults();
    // What new pages and cards are made with: the defaults until a test replaces them.
    static ResourceDetailServices& installed();
};

} // namespace orvan
