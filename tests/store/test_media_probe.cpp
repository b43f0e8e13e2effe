// Durations and thumbnails through FFmpeg on clips made at test time, the argument rules, and the
// host's media-conversion runner (its program check and its time limit).
#include "media_conversion.h"
#include "stderr_capture.h"
#include "store_fixture.h"
#include "test_media.h"

#include "store/video_helper.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>

using namespace orvan;
using namespace orvan::test;

// Checks how VideoHelper reads durations and takes cover frames by running real FFmpeg on a short
// clip, and how it reports bad input. initTestCase makes the clip once in a temporary directory
// that all tests share, so each test writes under file names of its own. Results come back through
// sync, user notices through RecordingSink, and console output through StderrCapture. The tests of
// arguments, cover offsets, names and log parsing call plain functions and start no process. The
// last test drives the host's conversion runner directly.
class TestMediaProbe : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // Set in initTestCase and afterwards only read or copied. It lies in dir_, which deletes its
    // contents when the test object is destroyed.
    QString clip_; // 3 s

private Q_SLOTS:
    // Qt Test calls this slot once, before the first test, so the clip is there for all of them.
    void initTestCase() {
        clip_ = dir_.filePath(QStringLiteral("three.mp4"));
        makeClip(clip_, {});
    }

    // Names a shell or a URL would misread: duration, then the cover frame at half of it.
    void probeAwkwardNames_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("spaces") << QStringLiteral("my clip one.mp4");
        QTest::newRow("quotes") << QStringLiteral("it's a \"clip\".mp4");
        QTest::newRow("cjk") << QStringLiteral("英语 视频.mp4");
        // Standing alone, this name would read as FFmpeg's -y option.
        QTest::newRow("leading dash") << QStringLiteral("-y clip.mp4");
        // Decoded like a URL this would become "a b.mp4", a file that does not exist.
        QTest::newRow("percent twenty") << QStringLiteral("a%20b.mp4");
    }
    void probeAwkwardNames() {
        QFETCH(QString, name);
        StoreFixture f;
        RecordingSink sink;
        const QString video = dir_.filePath(name);
        // QFile::copy does not overwrite, so a copy that is already there is accepted as it is.
        QVERIFY(QFile::exists(video) || QFile::copy(clip_, video));
        const auto duration = sync(VideoHelper::getVideoDurationMs(video));
        QVERIFY(duration.has_value());
        // The length stored in a clip may differ a little from the 3000 ms asked for, hence the
        // margin of 50 ms.
        QVERIFY2(qAbs(*duration - 3000) <= 50, qPrintable(QString::number(*duration)));
        QCOMPARE(VideoHelper::coverOffsetMs(duration), 1500);
        const QString out = dir_.filePath(name + QStringLiteral(" cover.jpg"));
        // The preset value shows whether the callback ran: if it did not, "unset" would remain and
        // differ from the returned path.
        std::optional<QString> reported = QStringLiteral("unset");
        const auto cover =
            sync(VideoHelper::generateThumbnailFast(video, out, VideoHelper::coverOffsetMs(duration), 200,
                                                    150, 2, [&](std::optional<QString> p) { reported = p; }));
        // The call returns the absolute path of the picture, and the callback receives the same
        // value.
        QCOMPARE(cover, std::optional<QString>(QFileInfo(out).absoluteFilePath()));
        QCOMPARE(reported, cover);
        QCOMPARE(QImage(out).size(), QSize(200, 150));
        QVERIFY(sink.errors.isEmpty());
    }

    // The three notices of the duration probe, and the size boundary.
    void durationNotices() {
        StoreFixture f;
        RecordingSink sink;
        QCOMPARE(sync(VideoHelper::getVideoDurationMs(dir_.filePath(QStringLiteral("none.mp4")))),
                 std::nullopt);
        // value(0) yields an empty string if no notice came, so the check fails cleanly where an
        // index would run past the end.
        QVERIFY(sink.errors.value(0).startsWith(QStringLiteral("无法找到视频文件：\n")));
        const QString small = dir_.filePath(QStringLiteral("small.mp4"));
        QFile s(small);
        QVERIFY(s.open(QIODevice::WriteOnly));
        // 99 bytes is the largest size still refused as too small; the byte appended further down
        // makes it 100.
        s.write(QByteArray(99, 'x'));
        s.close();
        QCOMPARE(sync(VideoHelper::getVideoDurationMs(small)), std::nullopt);
        QVERIFY(sink.errors.value(1).startsWith(QStringLiteral("视频文件太小或损坏：\n")));
        QVERIFY(s.open(QIODevice::Append));
        s.write("x");
        s.close();
        // 100 bytes go on to FFmpeg, which finds no duration: no further notice.
        QCOMPARE(sync(VideoHelper::getVideoDurationMs(small)), std::nullopt);
        QCOMPARE(sink.errors.size(), 2);
        const QString locked = dir_.filePath(QStringLiteral("locked.mp4"));
        QVERIFY(QFile::copy(clip_, locked));
        QFile::setPermissions(locked, QFileDevice::WriteOwner);
        // The test tries to open the file itself first, because the notice can only be expected
        // when reading is really denied.
        QFile probe(locked);
        if (!probe.open(QIODevice::ReadOnly)) { // root reads anything
            QCOMPARE(sync(VideoHelper::getVideoDurationMs(locked)), std::nullopt);
            QVERIFY(sink.errors.value(2).startsWith(QStringLiteral("无法访问视频文件：\n")));
        }
    }

    // A missing input returns nothing and tells the callback so. A run that FFmpeg fails raises
    // instead, and the callback is not called.
    void thumbnailFailures() {
        StoreFixture f;
        RecordingSink sink;
        const QString out = dir_.filePath(QStringLiteral("x.jpg"));
        // Kept apart from reported, because an empty value there is itself a valid answer from the
        // callback.
        bool called = false;
        std::optional<QString> reported = QStringLiteral("unset");
        auto remember = [&](std::optional<QString> p) {
            called = true;
            reported = p;
        };
        // A missing local file, and an https address, which only counts as a local path here.
        QCOMPARE(sync(VideoHelper::generateThumbnailFast(dir_.filePath(QStringLiteral("gone.mp4")), out, 0,
                                                         20, 20, 2, remember)),
                 std::nullopt);
        QVERIFY(called && !reported);
        QCOMPARE(sync(VideoHelper::generateThumbnailFast(QStringLiteral("https://127.0.0.1:9/v.mp4"), out, 0,
                                                         20, 20)),
                 std::nullopt);
        // Not a video: FFmpeg fails, the call raises, and the notice says so in Chinese (FFmpeg's
        // own log stays in the console).
        const QString text = dir_.filePath(QStringLiteral("text.mp4"));
        QFile t(text);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write(QByteArray(500, 'a'));
        t.close();
        // The missing file above has set this to true, so it must be cleared before the next check
        // means anything.
        called = false;
        // A plain try block is used because the message is examined too. QFAIL records the failure
        // and leaves the test if nothing was raised.
        try {
            sync(VideoHelper::generateThumbnailFast(text, out, 0, 20, 20, 2, remember));
            QFAIL("no failure");
        } catch (const std::exception& e) {
            QVERIFY(QString::fromUtf8(e.what()).startsWith(QStringLiteral("FFmpeg 执行失败, logs: ")));
        }
        QVERIFY(!called);
        // Comparing the whole list also shows that the missing file and the https address gave no
        // notice.
        QCOMPARE(sink.errors, QStringList{QStringLiteral("无法读取视频画面，文件可能已损坏：text.mp4")});
        // A frame past the end leaves no file: that raises too.
        try {
            // One minute into a clip of three seconds. The message differs from the one above: it
            // speaks of the missing output file and not of a failed run.
            sync(VideoHelper::generateThumbnailFast(clip_, out, 60000, 20, 20));
            QFAIL("no failure");
        } catch (const std::exception& e) {
            QVERIFY(QString::fromUtf8(e.what()).startsWith(QStringLiteral("视频截图失败: 输出文件不存在: ")));
        }
    }

    // A file that is no video: the console gets FFmpeg's reason in one line per attempt, never
    // its version banner and build configuration.
    void aCorruptFileIsOneConsoleLine() {
        StoreFixture f;
        RecordingSink sink;
        const QString text = dir_.filePath(QStringLiteral("corrupt.mp4"));
        QFile t(text);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write(QByteArray(600, 'a'));
        t.close();
        // Starts before both attempts, so the log read below holds the output of the duration
        // probe and of the thumbnail.
        StderrCapture capture;
        QCOMPARE(sync(VideoHelper::getVideoDurationMs(text)), std::nullopt);
        try {
            sync(VideoHelper::generateThumbnailFast(text, dir_.filePath(QStringLiteral("c.jpg")), 0, 20, 20));
            QFAIL("no failure");
        } catch (const std::exception& e) {
            // The exception text must stay on one line as well, or logging it would spread over
            // several.
            QVERIFY(!QString::fromUtf8(e.what()).contains(QLatin1Char('\n')));
        }
        const QString log = capture.text();
        for (const char* banner : {"ffmpeg version", "configuration:", "libavcodec", "Copyright"})
            QVERIFY2(!log.contains(QLatin1String(banner)), qPrintable(log));
        // The probe's own message must appear exactly once, with FFmpeg's reason on that same
        // line.
        const QStringList duration = log.split(QLatin1Char('\n')).filter(QStringLiteral("无法解析视频时长"));
        QCOMPARE(duration.size(), 1);
        QVERIFY2(duration[0].contains(QLatin1String("Invalid data found")), qPrintable(log));
        // Two attempts were made, so the reason may show up twice at most.
        QVERIFY2(log.split(QLatin1Char('\n')).filter(QLatin1String("Invalid data found")).size() <= 2,
                 qPrintable(log));
    }

    // The remote thumbnail never raises; a server whose certificate the system does not trust is refused.
    void remoteThumbnail() {
        StoreFixture f;
        const QString out = dir_.filePath(QStringLiteral("remote.jpg"));
        // Neither ftp nor file addresses produce a picture here, and both give an empty result
        // without raising.
        QCOMPARE(sync(VideoHelper::generateNetworkThumbnail(out, 0, QStringLiteral("ftp://127.0.0.1/v.mp4"))),
                 std::nullopt);
        QCOMPARE(sync(VideoHelper::generateNetworkThumbnail(out, 0, QStringLiteral("file:///etc/passwd"))),
                 std::nullopt);
        TlsStandIn tls;
        // Checked first, because without a running server the call would also return nothing, but
        // for the wrong reason.
        QVERIFY(tls.isRunning());
        StderrCapture capture;
        QCOMPARE(sync(VideoHelper::generateNetworkThumbnail(out, 0, tls.url(QStringLiteral("/v.mp4")))),
                 std::nullopt);
        const QString log = capture.text();
        // An empty result alone could come from any network error; this line ties it to the
        // certificate.
        QVERIFY2(log.contains(QLatin1String("certificate failed verification")), qPrintable(log));
        QVERIFY(!QFile::exists(out));
    }

    // The protocol list depends on the kind of input, and times are written in seconds with at
    // least one decimal.
    void argumentRules() {
        // Local inputs read files only, by absolute path; remote inputs never read files.
        const QStringList local = FfmpegArgs::input(QStringLiteral("-x.mp4"));
        QCOMPARE(local.mid(0, 3), (QStringList{QStringLiteral("-protocol_whitelist"), QStringLiteral("file"),
                                               QStringLiteral("-i")}));
        QVERIFY(local.last().startsWith(QLatin1Char('/')));
        const QStringList remote = FfmpegArgs::input(QStringLiteral("https://h/v.mp4"));
        // "file" is absent from this list, so a remote source cannot make FFmpeg open local files.
        QCOMPARE(remote.value(1), QStringLiteral("http,https,tcp,tls"));
        QVERIFY(remote.contains(QStringLiteral("-tls_verify")));
        QCOMPARE(remote.last(), QStringLiteral("https://h/v.mp4"));
        QCOMPARE(FfmpegArgs::seconds(10000), QStringLiteral("10.0"));
        QCOMPARE(FfmpegArgs::seconds(1500), QStringLiteral("1.5"));
        // Milliseconds are kept to the last digit, while trailing zeros go: 1234 gives 1.234, 1500
        // gives 1.5 and 10000 still shows 10.0.
        QCOMPARE(FfmpegArgs::seconds(1234), QStringLiteral("1.234"));
        QCOMPARE(FfmpegArgs::seconds(0), QStringLiteral("0.0"));
    }

    void coverOffset_data() {
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("offset");
        // -1 stands for an unknown duration; the test turns it into an empty optional, for which
        // the offset is 0.
        QTest::newRow("none") << qint64(-1) << qint64(0);
        QTest::newRow("3 s") << qint64(3000) << qint64(1500);
        // The offset is half the duration up to 10 s. 20 s is where the two meet, and for one hour
        // the half of 1800 s is cut to 10 s.
        QTest::newRow("20 s") << qint64(20000) << qint64(10000);
        QTest::newRow("1 h") << qint64(3600000) << qint64(10000);
    }
    void coverOffset() {
        QFETCH(qint64, duration);
        QFETCH(qint64, offset);
        QCOMPARE(VideoHelper::coverOffsetMs(duration < 0 ? std::nullopt : std::optional<qint64>(duration)),
                 offset);
    }

    // The directory and extension are dropped, then one trailing language suffix, so that a
    // subtitle and its video end up with the same name.
    void pairingName_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("base");
        QTest::newRow("en") << QStringLiteral("/a/movie.en.srt") << QStringLiteral("movie");
        QTest::newRow("zh") << QStringLiteral("movie.zh.srt") << QStringLiteral("movie");
        QTest::newRow("plain") << QStringLiteral("movie.srt") << QStringLiteral("movie");
        // Only the last suffix goes: .zh is removed and .en remains.
        QTest::newRow("one suffix only") << QStringLiteral("movie.en.zh.srt") << QStringLiteral("movie.en");
        // "eng" is not taken for a language suffix and stays part of the name.
        QTest::newRow("three letters") << QStringLiteral("movie.eng.srt") << QStringLiteral("movie.eng");
        // Other dots and the letter case are kept, so "Part1" survives.
        QTest::newRow("video") << QStringLiteral("/v/Movie.Part1.mp4") << QStringLiteral("Movie.Part1");
    }
    void pairingName() {
        QFETCH(QString, path);
        QFETCH(QString, base);
        QCOMPARE(VideoHelper::normalizeSubtitleFileName(path), base);
    }

    void durationLog() {
        // 1 h + 2 min + 3.45 s = 3600000 + 120000 + 3450 = 3723450 ms. The text around the time is
        // ignored.
        QCOMPARE(VideoHelper::parseDurationLog(QStringLiteral("  Duration: 01:02:03.45, start")), 3723450);
        // FFmpeg prints N/A when it knows no length; that gives an empty result and not 0.
        QCOMPARE(VideoHelper::parseDurationLog(QStringLiteral("Duration: N/A")), std::nullopt);
    }

    // The runner refuses other programs and stops a run at its limit with a Chinese answer.
    void conversionRunner() {
        try {
            // The command itself would do no harm. What counts is that the program name is refused
            // with the code "forbidden".
            sync(host::runMediaConversion(QStringLiteral("sh"),
                                          {QStringLiteral("-c"), QStringLiteral("true")}));
            QFAIL("sh ran");
        } catch (const ChannelError& e) {
            QCOMPARE(e.code(), QStringLiteral("forbidden"));
        }
        QElapsedTimer timer;
        timer.start();
        // testsrc never ends and -re plays it at normal speed, so only the limit of 700 ms can
        // stop this run.
        const QVariantMap answer =
            sync(host::runMediaConversion(QStringLiteral("ffmpeg"),
                                          {QStringLiteral("-f"), QStringLiteral("lavfi"),
                                           QStringLiteral("-re"), QStringLiteral("-i"),
                                           QStringLiteral("testsrc"), QStringLiteral("-f"),
                                           QStringLiteral("null"), QStringLiteral("-")},
                                          700))
                .toMap();
        // Far above the limit to allow for slow machines, yet low enough to notice a run that is
        // not stopped.
        QVERIFY2(timer.elapsed() < 6000, qPrintable(QString::number(timer.elapsed())));
        // A timeout is reported as an ordinary answer with code -1 and a message in the log, not
        // as an exception.
        QCOMPARE(answer.value(QStringLiteral("returnCode")).toInt(), -1);
        QVERIFY(answer.value(QStringLiteral("log")).toString().startsWith(QStringLiteral("媒体转换超时")));
    }
};

// Supplies main; the moc output has to be included in this file because the class is declared
// here.
QTEST_MAIN(TestMediaProbe)
#include "test_media_probe.moc"
