#include "clip_thumbnailer.h"

#include "core/base/log.h"
#include "store/video_helper.h"

#include <QFileInfo>
#include <QProcess>
#include <qcoro/qcoroprocess.h>

namespace orvan {

FfmpegClipThumbnailMaker::FfmpegClipThumbnailMaker(QString program, int limitMs)
    : program_(std::move(program)), limitMs_(limitMs) {}

FfmpegClipThumbnailMaker::~FfmpegClipThumbnailMaker() {
    // A closing page leaves no ffmpeg behind. The awaiting run keeps its own reference to the
    // process and resumes when the killed program has ended.
    shared_->alive = false;
    cancel();
}

qint64 FfmpegClipThumbnailMaker::runningPid() const {
    const auto& p = shared_->process;
    return p && p->state() != QProcess::NotRunning ? p->processId() : 0;
}

void FfmpegClipThumbnailMaker::cancel() {
    if (shared_->process && shared_->process->state() != QProcess::NotRunning) shared_->process->kill();
}

QCoro::Task<bool> FfmpegClipThumbnailMaker::make(QString media, QString output, qint64 offsetMs) {
    const std::shared_ptr<Shared> shared = shared_;
    const QString program = program_;
    const int limit = limitMs_;
    // From here on only locals are used: the maker may be gone after any wait.
    // One extraction at a time: an earlier one still running is ended first.
    while (std::shared_ptr<QProcess> earlier = shared->process) {
        if (earlier->state() == QProcess::NotRunning) break;
        earlier->kill();
        co_await qCoro(earlier.get()).waitForFinished(std::chrono::milliseconds(5000));
        if (!shared->alive) co_return false;
        if (shared->process == earlier) break;
    }
    if (!FfmpegArgs::isRemote(media) && !QFileInfo::exists(media)) co_return false;
    auto process = std::make_shared<QProcess>();
    shared->process = process;
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    const QStringList args = FfmpegArgs::thumbnail(media, output, offsetMs, kWidth, kHeight, kQuality);
    auto coro = qCoro(process.get());
    const bool started = co_await coro.start(program, args);
    if (!started) {
        Log::warn(QStringLiteral("无法启动 ffmpeg: ") + process->errorString());
        co_return false;
    }
    const bool finished = co_await coro.waitForFinished(std::chrono::milliseconds(limit));
    if (!finished) {
        process->kill();
        co_await coro.waitForFinished(std::chrono::milliseconds(5000));
        co_return false;
    }
    const bool ok = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0 &&
                    QFileInfo::exists(output);
    if (!ok && process->exitStatus() == QProcess::NormalExit)
        Log::warn(QStringLiteral("缩略图生成失败: ") + QString::fromUtf8(process->readAll()).left(300));
    co_return ok;
}

} // namespace orvan
