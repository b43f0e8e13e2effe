#pragma once
// Makes the word-association clips' thumbnails, one frame extraction at a time. A newer request
// first ends the running one (its ffmpeg is killed and awaited), so two runs never write one file
// at once; destroying the maker kills a running ffmpeg.
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

class QProcess;

namespace orvan {

class ClipThumbnailMaker {
public:
    virtual ~ClipThumbnailMaker() = default;
    // The frame at offsetMs of a local file or an http(s) address, 300 x 200 at quality value 31,
    // written to output. False when the media is missing, the run failed or was cancelled.
    virtual QCoro::Task<bool> make(QString media, QString output, qint64 offsetMs) = 0;
    // Ends the running extraction now (its make gives false).
    virtual void cancel() = 0;
};

class FfmpegClipThumbnailMaker : public ClipThumbnailMaker {
public:
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 200;
    static constexpr int kQuality = 31;

    explicit FfmpegClipThumbnailMaker(QString program = QStringLiteral("ffmpeg"), int limitMs = 60000);
    ~FfmpegClipThumbnailMaker() override;
    QCoro::Task<bool> make(QString media, QString output, qint64 offsetMs) override;
    void cancel() override;
    // The running ffmpeg's process id, 0 when none runs (tests).
    qint64 runningPid() const;

private:
    // Shared with the running make, which may outlive the maker.
    struct Shared {
        std::shared_ptr<QProcess> process;
        bool alive = true;
    };
    QString program_;
    int limitMs_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

} // namespace orvan
