// The translation panel under a virtual X server, photographed: loading, every section, folded
// sections, the smallest and largest font, the settings popup and a playing video page.
#include "panel_fixture.h"
#include "screenshot_files.h"
#include "test_media.h"

#include "core/kit/slide_popup.h"
#include "wordstudy/translation_page_widgets.h"
#include "wordstudy/translation_sections.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace orvan;
using namespace orvan::test;

namespace {

std::string bytesOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

bool shot(QWidget& window, const QString& name) {
    QTest::qWait(150);
    QCoreApplication::processEvents();
    const QString dir = QStringLiteral(ORVAN_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    return window.grab().save(dir + QStringLiteral("/translation_panel_") + name + QStringLiteral(".png"));
}

} // namespace

class TranslationPanelScreens : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void photographs() {
        QTemporaryDir dir;
        ClipParams audio;
        audio.video = false;
        audio.seconds = 1.5;
        makeClip(dir.filePath(QStringLiteral("syllables.wav")), audio);
        makeClip(dir.filePath(QStringLiteral("speech.mp3")), audio);
        ClipParams video;
        video.seconds = 6;
        video.width = 320;
        video.height = 180;
        makeClip(dir.filePath(QStringLiteral("example.mp4")), video);
        PanelFixture f({bytesOf(dir.filePath(QStringLiteral("syllables.wav"))),
                        bytesOf(dir.filePath(QStringLiteral("speech.mp3"))),
                        bytesOf(dir.filePath(QStringLiteral("example.mp4")))});
        QWidget& window = f.window.window;
        window.setObjectName(QStringLiteral("shotWindow"));
        window.setStyleSheet(QStringLiteral("#shotWindow { background:#2B3A4A; }"));
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The sentence explanation answers late: its section shows its placeholder meanwhile. Its
        // answer is held until the picture of the loading panel is taken.
        f.api.server.route("GET", "/apic/sys/WordSentenceTranslate", [](const RecordedRequest&) {
            ScriptedResponse a;
            a.body = R"({"contents":["1. 这里的 hello 是见面时的问候。","2. 语气友好，用于熟人之间。"]})";
            return a;
        });
        const std::shared_ptr<StandInGate> sentence =
            f.api.server.hold("GET", "/apic/sys/WordSentenceTranslate");
        Subtitle line;
        line.id = QStringLiteral("7");
        line.english = QStringLiteral("Say hello to her before you leave.");
        TranslationView* view =
            f.open(QStringLiteral("hello"), QString(), {line, false, QStringLiteral("int."), true});
        QVERIFY(view);
        QVERIFY(QTest::qWaitFor([view] { return view->state().sectionsBuilt; }, 30000));
        QVERIFY(!view->state().sentenceLoaded);
        QVERIFY(shot(window, QStringLiteral("loading")));
        sentence->release();

        QVERIFY(PanelFixture::waitLoaded(view, 30000));
        view->setHover(QStringLiteral("simple"), 0);
        QVERIFY(shot(window, QStringLiteral("all_sections")));
        view->setHover(QStringLiteral("simple"), -1);

        view->toggleFold(TranslationKey::Word_Frequency_Dictionary);
        view->toggleFold(TranslationKey::Chinese_Explanation);
        QVERIFY(shot(window, QStringLiteral("folded")));
        view->toggleFold(TranslationKey::Word_Frequency_Dictionary);
        view->toggleFold(TranslationKey::Chinese_Explanation);

        view->setFontSizeFromSlider(10);
        QVERIFY(shot(window, QStringLiteral("font_10")));
        view->setFontSizeFromSlider(30);
        QVERIFY(shot(window, QStringLiteral("font_30")));
        view->setFontSizeFromSlider(16);

        QTest::mouseClick(view->findChild<QWidget*>(QStringLiteral("translationSettingsIcon")),
                          Qt::LeftButton);
        QTRY_VERIFY(window.findChild<SlidePopupRoute*>());
        QVERIFY(settledForPicture(&window)); // the popup has slid in
        QVERIFY(shot(window, QStringLiteral("settings_popup")));
        if (auto* route = window.findChild<SlidePopupRoute*>()) route->close();
        QTRY_VERIFY(!window.findChild<SlidePopupRoute*>());

        view->navigateToNextPage(); // the picture video
        auto* player = view->findChild<VideoPlayWidget*>();
        QVERIFY(player);
        QSignalSpy started(player, &VideoPlayWidget::started);
        // Opening the clip is the engine's work: on a loaded machine (and in the sanitizer build)
        // it takes far longer than on a quiet one, so the wait is on the playing, not a deadline.
        QTRY_VERIFY_WITH_TIMEOUT(!started.isEmpty() || player->isPlaying(), 120000);
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 60000);
        QTest::qWait(1500);
        QVERIFY(shot(window, QStringLiteral("video_page")));
    }
};

QTEST_MAIN(TranslationPanelScreens)
#include "screens_translation_panel.moc"
