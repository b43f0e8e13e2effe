// The title bar's job ticker while the analysis runtime downloads and while lines are analysed,
// rendered to PNG files (build/screenshots) for a person to look at.
#include "language_fixture.h"
#include "loopback_port.h"
#include "screenshot_files.h"

#include "core/base/path_converter.h"
#include "core/kit/backstage_ticker.h"
#include "language/device_settings.h"
#include "language/nlp_service.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace orvan;
using namespace orvan::test;

namespace {

// A title-bar strip holding the ticker, as the home page shows it.
struct Strip {
    QWidget window;
    // Not deleted here: adding the ticker to the layout makes the window its parent, and the
    // window deletes its children.
    BackstageTicker* ticker;
    Strip() {
        window.setStyleSheet(QStringLiteral("background:#1f2329; color:white;"));
        auto* layout = new QHBoxLayout(&window);
        auto* title = new QLabel(QStringLiteral("Orvan English"));
        layout->addWidget(title);
        layout->addStretch();
        ticker = new BackstageTicker(&backstageJobs(), 1000000, 0);
        layout->addWidget(ticker);
        window.resize(640, 48);
        window.show();
    }
    // Shows the job whose message starts with the prefix, then saves the strip.
    void save(const QString& name, const QString& prefix) {
        // Steps the ticker by hand until the wanted message shows, and not at all if it shows
        // already. The bound ends the search after one tick more than there are jobs, so with two
        // jobs it stops after three ticks. A prefix that no job carries then gives a picture of
        // another row instead of a hang.
        for (int i = 0; i <= backstageJobs().jobs().size() && !ticker->shownMessage().startsWith(prefix); ++i)
            ticker->tick();
        // A failed check in this helper marks the test as failed but returns from save alone; the
        // caller runs on.
        QVERIFY(settledForPicture(&window)); // the strip laid out anew for the shown row
        // Saving a pixmap does not create missing folders, so the path is made first.
        QDir().mkpath(QStringLiteral(ORVAN_SCREENSHOT_DIR));
        QVERIFY(window.grab().save(QStringLiteral(ORVAN_SCREENSHOT_DIR "/") + name));
    }
};

} // namespace

class TestLanguageScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Both pictures are taken from inside job listeners, because each message is up just while its
    // work runs. The first half downloads a package from the fixture's shelf, the second analyses
    // two lines through a slow double.
    void tickerDuringDownloadAndAnalysis() {
        PackageFixture f;
        Strip strip;
        SystemArchitectureHelper::resetForTest();
        // Fixes the architecture to x86_64 whatever the machine is, to match the package path and
        // the digest key below.
        SystemArchitectureHelper::setCommandForTest(QStringLiteral("printf"), {QStringLiteral("x86_64")});
        // A package large enough to report progress in steps.
        QByteArray noise(8 << 20, Qt::Uninitialized);
        // 8 << 20 is 8388608 bytes, a multiple of 4, so the fill of 2097152 words leaves no byte
        // uninitialised. The fixed seed gives the same bytes on each run, and random bytes hardly
        // compress, so the zip stays large.
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        const QByteArray zip = makeZip({{"bin/activate", "#\n"}, {"noise.bin", noise}});
        f.shelf.put("/oss/OrvanEngDesktop/python-run-env/linux-x86_64-1.zip", zip);
        // Hashed from the very bytes put on the shelf, so a change to the zip's entries needs no
        // new digest here.
        qputenv("ORVAN_ANALYSIS_RUNTIME_DIGESTS",
                "linux-x86_64/1=" + QCryptographicHash::hash(zip, QCryptographicHash::Sha256).toHex());
        bool saved = false;
        EventSubscription during =
            eventBus().listen(events::backstageJobChange, [&](const BackstageJobEvent& e) {
                if (!saved && e.message.startsWith(QStringLiteral("AI神经网络包下载进度"))) {
                    // Set before saving: should the save let further job events through, they find
                    // the flag set and take no second picture.
                    saved = true;
                    strip.save(QStringLiteral("language_ticker_download.png"),
                               QStringLiteral("AI神经网络包下载进度"));
                }
            });
        NlpService::resetForTest();
        await(NlpService::instance().updateChain());
        PackageFixture::settle();
        QVERIFY(saved);

        // Analysis: a double that answers slowly, so the progress is on screen for a while.
        QTemporaryDir dir;
        QFile script(dir.filePath(QStringLiteral("s.json")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(R"({"delayMs":300})");
        // Closing flushes the buffered text to disk before another process reads it.
        script.close();
        QFile launcher(dir.filePath(QStringLiteral("l.sh")));
        QVERIFY(launcher.open(QIODevice::WriteOnly));
        // exec puts the double in the shell's place, so the process started is the double itself
        // and no bash is left above it.
        launcher.write("#!/bin/bash\nexec " ORVAN_ANALYSIS_DOUBLE "\n");
        launcher.close();
        qputenv("ORVAN_ANALYSIS_ADDRESS", "127.0.0.1:" + QByteArray::number(freeLoopbackPort()));
        qputenv("ORVAN_ANALYSIS_LAUNCHER", launcher.fileName().toUtf8());
        qputenv("ANALYSIS_DOUBLE_SCRIPT", script.fileName().toUtf8());
        StoreFixture::signIn(QStringLiteral("u1"));
        StoreFixture::exec(
            "INSERT INTO resource_file (id, user_id, name, sort, is_deleted) VALUES ('f1','u1','f',1,0)"_sql);
        for (int i = 0; i < 5; ++i)
            StoreFixture::exec("INSERT INTO subtitle (id, user_id, english, video_file_id, is_deleted) "
                               "VALUES (?, 'u1', 'some words here', 'f1', 0)"_sql,
                               {QStringLiteral("s%1").arg(i)});
        // Of the five lines s0 to s4, two are marked as needing analysis.
        StoreFixture::exec("UPDATE subtitle SET need_nlp_analysis = 1 WHERE id IN ('s0', 's1')"_sql);
        bool analysing = false;
        during = eventBus().listen(events::backstageJobChange, [&](const BackstageJobEvent& e) {
            if (!analysing && e.message.startsWith(QStringLiteral("AI神经网络正在进行字幕解析:"))) {
                analysing = true;
                // Waits 100 ms so the picture falls within the double's 300 ms delay. The strip is
                // captured by reference, so the shot has to fire while the waits below still run
                // the event loop.
                QTimer::singleShot(100, [&] {
                    strip.save(QStringLiteral("language_ticker_analysis.png"),
                               QStringLiteral("AI神经网络正在进行字幕解析"));
                });
            }
        });
        await(NlpService::start());
        PackageFixture::settle();
        QVERIFY(analysing);
        // Goes before the reset, while instance() still gives the service that ran the analysis.
        NlpService::instance().killProcessGroup();
        NlpService::resetForTest();
        SystemArchitectureHelper::resetForTest();
    }
};

// Widgets need a QApplication, so the guiless main would not do here.
QTEST_MAIN(TestLanguageScreens)
#include "test_language_screens.moc"
