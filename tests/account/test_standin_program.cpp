// The stand-in program as the run command starts it, in a fresh cache folder: it prints its
// address at once while its media are still being made, answers a media request that comes
// meanwhile as soon as that file is made, and started again takes the port it had, so that a
// program still running against it keeps its address; one started while it runs takes another.
#include "stand_in_catalogue_media.h"

#include <httplib.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <signal.h>

namespace {

struct StandInProgram {
    QProcess process;
    QString address;

    bool start(const QString& cache) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
        env.remove(QStringLiteral("ORVAN_STANDIN_MEDIA_DIR"));
        env.remove(QStringLiteral("ORVAN_STANDIN_DATA_DIR"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(QStringLiteral(ORVAN_BIN_DIR "/orvan-standin"), {});
        if (!process.waitForStarted(30000)) return false;
        // The first line of its output is its address.
        for (int i = 0; i < 600 && !process.canReadLine(); ++i)
            process.waitForReadyRead(100);
        if (!process.canReadLine()) return false;
        address = QString::fromUtf8(process.readLine()).trimmed();
        return address.startsWith(QStringLiteral("http://127.0.0.1:"));
    }
    int port() const { return QUrl(address).port(); }
    void stop() {
        if (process.state() == QProcess::NotRunning) return;
        ::kill(pid_t(process.processId()), SIGTERM);
        if (!process.waitForFinished(30000)) process.kill();
        process.waitForFinished(5000);
    }
    ~StandInProgram() { stop(); }
};

} // namespace

class TestStandInProgram : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addressAtOnceMediaLaterPortKept() {
        if (!QFile::exists(QStringLiteral(ORVAN_BIN_DIR "/orvan-standin"))) QSKIP("orvan-standin not built");
        QTemporaryDir cache;
        const QString media = cache.filePath(QStringLiteral("orvan-standin-media/v1"));
        StandInProgram first;
        QVERIFY(first.start(cache.path()));
        // The address came before the media were made (the last of them, the course clip, takes
        // several seconds of ffmpeg after the others).
        QVERIFY(!QFile::exists(media + QStringLiteral("/course.mkv")));

        // Requests that come meanwhile are answered once their file is made.
        httplib::Client client("127.0.0.1", first.port());
        client.set_read_timeout(600, 0);
        const std::string cover =
            std::string("/oss/") + orvan::test::catalogue_media::kCoverPrefix + "any.jpg";
        const auto picture = client.Get(cover);
        QVERIFY(picture);
        QCOMPARE(picture->status, 200);
        QVERIFY(picture->body.size() > 1000 && static_cast<unsigned char>(picture->body[0]) == 0xFF &&
                static_cast<unsigned char>(picture->body[1]) == 0xD8);
        const auto clip = client.Get(std::string("/oss/") + orvan::test::catalogue_media::kLongClip);
        QVERIFY(clip);
        QCOMPARE(clip->status, 200);
        QVERIFY(clip->body.find("ftyp") != std::string::npos);

        // Started again, it takes the port it had; a second one beside it takes another.
        const int port = first.port();
        first.stop();
        StandInProgram again;
        QVERIFY(again.start(cache.path()));
        QCOMPARE(again.port(), port);
        StandInProgram beside;
        QVERIFY(beside.start(cache.path()));
        QVERIFY(beside.port() != port);
        httplib::Client stillThere("127.0.0.1", port);
        const auto version = stillThere.Get("/apic/sys/checkversion2");
        QVERIFY(version);
        QCOMPARE(version->status, 200);
    }
};

QTEST_GUILESS_MAIN(TestStandInProgram)
#include "test_standin_program.moc"
