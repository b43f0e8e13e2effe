#include "test_media.h"

#include <QFileInfo>
#include <QProcess>

#include <stdexcept>

namespace orvan::test {

int runProgram(const QString& program, const QStringList& arguments, QString* output, int timeoutMs) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForStarted(10000)) return -1;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    if (output) *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void makeClip(const QString& path, const ClipSpec& spec) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    const bool video = spec.video && suffix != QLatin1String("mp3") && suffix != QLatin1String("wav");
    const QString duration = QString::number(spec.seconds, 'f', 3);
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                     QStringLiteral("-y")};
    if (video)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("testsrc=size=%1x%2:rate=%3:duration=%4")
                    .arg(spec.width)
                    .arg(spec.height)
                    .arg(spec.fps)
                    .arg(duration);
    if (spec.audio || !video)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(duration);
    if (video)
        args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
             << QStringLiteral("ultrafast") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
             << QStringLiteral("-g") << QString::number(spec.keyframeSeconds * spec.fps)
             << QStringLiteral("-keyint_min") << QString::number(spec.keyframeSeconds * spec.fps)
             << QStringLiteral("-sc_threshold") << QStringLiteral("0") << QStringLiteral("-force_key_frames")
             << QStringLiteral("expr:gte(t,n_forced*%1)").arg(spec.keyframeSeconds);
    args << QStringLiteral("-t") << duration;
    // "file:" keeps a name that starts with "-" an output file.
    args << QStringLiteral("file:") + QFileInfo(path).absoluteFilePath();
    QString out;
    const int code = runProgram(QStringLiteral("ffmpeg"), args, &out, 120000);
    if (code != 0) throw std::runtime_error(("ffmpeg 生成测试媒体失败: " + out).toStdString());
}

} // namespace orvan::test
