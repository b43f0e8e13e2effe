/*
 * Generates test fixtures by running external programs, ffmpeg for clips and openssl for
 * certificates and an HTTPS server. The short commands go through runProgram, which blocks until
 * the child ends, while the server stays a child process of TlsStandIn for as long as that object
 * lives. makeClip turns a failed run into an exception. TlsStandIn does not throw: its outcome
 * shows in isRunning, which a test checks before it uses url.
 */
#include "test_media.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <stdexcept>

namespace orvan::test {

// A program that cannot start, runs over its time or crashes gives -1. In the first two cases
// `output` keeps its former value, since it is filled after a finished run.
int runProgram(const QString& program, const QStringList& arguments, QString* output, int timeoutMs) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForStarted(10000)) return -1;
    if (!p.waitForFinished(timeoutMs)) {
        // The second wait reaps the killed child before the QProcess goes out of scope.
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    if (output) *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void makeClip(const QString& path, const ClipParams& params) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    // The two sound-only suffixes override params.video. With neither stream asked for, the sine
    // input below is still added, so ffmpeg has at least one input.
    const bool video = params.video && suffix != QLatin1String("mp3") && suffix != QLatin1String("wav");
    const QString duration = QString::number(params.seconds, 'f', 3);
    // "-y" replaces an existing file instead of asking, which would hang until the time-out. The
    // log level keeps `out` to the errors, which become the exception's text.
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                     QStringLiteral("-y")};
    if (video)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("testsrc=size=%1x%2:rate=%3:duration=%4")
                    .arg(params.width)
                    .arg(params.height)
                    .arg(params.fps)
                    .arg(duration);
    if (params.audio || !video)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(duration);
    // With keyframeSeconds 1 and fps 25 both group limits are 25 frames, and threshold 0 stops
    // extra keyframes at scene cuts, so keyframes fall at 0, 1, 2 s.
    if (video)
        args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
             << QStringLiteral("ultrafast") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
             << QStringLiteral("-g") << QString::number(params.keyframeSeconds * params.fps)
             << QStringLiteral("-keyint_min") << QString::number(params.keyframeSeconds * params.fps)
             << QStringLiteral("-sc_threshold") << QStringLiteral("0") << QStringLiteral("-force_key_frames")
             << QStringLiteral("expr:gte(t,n_forced*%1)").arg(params.keyframeSeconds);
    args << QStringLiteral("-t") << duration;
    // "file:" keeps a name that starts with "-" an output file.
    args << QStringLiteral("file:") + QFileInfo(path).absoluteFilePath();
    QString out;
    const int code = runProgram(QStringLiteral("ffmpeg"), args, &out, 120000);
    if (code != 0) throw std::runtime_error(("ffmpeg 生成测试媒体失败: " + out).toStdString());
}

struct TlsStandIn::Private {
    QTemporaryDir dir;
    QProcess server;
    int port = 0;
};

TlsStandIn::TlsStandIn() : d(new Private) {
    const QString ca = d->dir.filePath(QStringLiteral("ca.pem"));
    const QString caKey = d->dir.filePath(QStringLiteral("ca.key"));
    const QString key = d->dir.filePath(QStringLiteral("server.key"));
    const QString csr = d->dir.filePath(QStringLiteral("server.csr"));
    const QString cert = d->dir.filePath(QStringLiteral("server.pem"));
    const QString ext = d->dir.filePath(QStringLiteral("ext.cnf"));
    QFile extFile(ext);
    // The certificate names the loopback address, so a client's host name check passes and its
    // refusal comes from the unknown CA.
    if (extFile.open(QIODevice::WriteOnly)) extFile.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    extFile.close();
    const QString openssl = QStringLiteral("openssl");
    runProgram(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                         QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                         caKey, QStringLiteral("-out"), ca, QStringLiteral("-days"), QStringLiteral("1"),
                         QStringLiteral("-subj"), QStringLiteral("/CN=Throwaway Test CA")});
    runProgram(openssl, {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                         QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"),
                         csr, QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")});
    runProgram(openssl, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr,
                         QStringLiteral("-CA"), ca, QStringLiteral("-CAkey"), caKey,
                         QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), cert,
                         QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-extfile"), ext});
    // Between closing the probe and openssl's bind another process may take the port, hence up to
    // five attempts, each with a new port.
    for (int attempt = 0; attempt < 5 && !isRunning(); ++attempt) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) continue;
        d->port = probe.serverPort();
        probe.close();
        d->server.setProcessChannelMode(QProcess::MergedChannels);
        d->server.start(openssl,
                        {QStringLiteral("s_server"), QStringLiteral("-quiet"), QStringLiteral("-cert"), cert,
                         QStringLiteral("-key"), key, QStringLiteral("-accept"),
                         QStringLiteral("127.0.0.1:%1").arg(d->port), QStringLiteral("-www")});
        d->server.waitForStarted(5000);
        // Ready when the port accepts connections.
        for (int i = 0; i < 50; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, quint16(d->port));
            if (socket.waitForConnected(100)) return;
            QThread::msleep(50);
        }
        // A QProcess cannot be started again while it runs, so the failed server is ended before
        // the next attempt.
        d->server.kill();
        d->server.waitForFinished(2000);
    }
}

TlsStandIn::~TlsStandIn() {
    d->server.kill();
    d->server.waitForFinished(2000);
    delete d;
}

bool TlsStandIn::isRunning() const {
    return d->server.state() == QProcess::Running;
}

QString TlsStandIn::url(const QString& path) const {
    // The path goes in last, so a percent sign in it is not taken for a placeholder. It must begin
    // with "/".
    return QStringLiteral("https://127.0.0.1:%1%2").arg(d->port).arg(path);
}

} // namespace orvan::test
