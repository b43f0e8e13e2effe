// Renders the subtitle overlay over a frame of a generated clip into PNG files (build/screenshots)
// for a person to look at: each subtitle mode, a drag in progress, highlighted words, the smallest
// and the largest font size, and the translation panel's frame opened from a selection.
#include "core/kit/overlay_host.h"
#include "language/short_sentence_helper.h"
#include "player/subtitle_widget.h"
#include "screenshot_files.h"
#include "wordstudy/translation_view.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace orvan;

// Each test builds a fresh 1280x720 window with a still picture at the back and the subtitle
// overlay above it, puts the overlay into one state and saves a grab of the whole window. The
// still is made once in initTestCase, so it has to be loaded before a test calls screen(). No
// pixels are compared: a test fails only when a step such as saving the picture or opening the
// panel fails. The phrase buckets and the overlay host's window are set through static calls and
// outlast a single test's window.
class TestSubtitleScreenshots : public QObject {
    Q_OBJECT
    QString dir = QStringLiteral(ORVAN_SCREENSHOT_DIR);
    QTemporaryDir temp;
    QPixmap frame;

    // The window is held by value and is the Qt parent of both children, so destroying a Screen
    // deletes them; the raw pointers own nothing.
    struct Screen {
        QWidget window;
        QLabel* video = nullptr;
        SubtitleWidget* overlay = nullptr;
    };

    std::unique_ptr<Screen> screen(const SubtitleArguments& args) {
        auto s = std::make_unique<Screen>();
        s->window.resize(1280, 720);
        s->window.setObjectName(QStringLiteral("videoWindow"));
        s->window.setStyleSheet(QStringLiteral("#videoWindow { background:#000; }"));
        s->video = new QLabel(&s->window);
        s->video->setGeometry(s->window.rect());
        s->video->setPixmap(frame);
        s->video->setScaledContents(true);
        // Created after the label, so it stacks above its sibling.
        s->overlay = new SubtitleWidget(&s->window);
        s->overlay->setArguments(args);
        const int width = 1280 - 2 * 60;
        const int height = s->overlay->heightForWidth(width);
        // The bottom edge stays 70 pixels above the window's bottom whatever the height: a height
        // of 100 gives a top of 550. The arguments are set before the height is asked for.
        s->overlay->setGeometry(60, 720 - 70 - height, width, height);
        s->window.show();
        OverlayHost::setWindow(&s->window);
        return s;
    }
    void save(Screen& s, const QString& name) {
        // Runs the event loop so that pending layout and repaints are done before the grab.
        QTest::qWait(50);
        QVERIFY(orvan::test::saveScreenshot(s.window.grab(), dir, name));
    }
    static SubtitleArguments args(qreal fontSize, const QString& mode) {
        SubtitleArguments a;
        a.english = QStringLiteral("He gave it up, and then he never tried to learn the piano again.");
        a.chinese = QStringLiteral("他放弃了，从此再也没有尝试学钢琴。");
        a.fontSize = fontSize;
        // The pair is unpacked by position: English flag first, then Chinese.
        std::tie(a.showEnglish, a.showChinese) = subtitleModeFlags(mode);
        a.subtitleId = QStringLiteral("1");
        return a;
    }

private Q_SLOTS:
    void initTestCase() {
        orvan::test::prepareScreenshots(dir);
        // One frame of a generated clip (a test pattern with a moving gradient).
        const QString png = temp.filePath(QStringLiteral("frame.png"));
        QProcess ffmpeg;
        // With -ss after the input, ffmpeg decodes and drops the first 1.2 seconds, about 30
        // frames at 25 per second, then writes one.
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                      QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("testsrc2=size=1280x720:rate=25"), QStringLiteral("-ss"),
                      QStringLiteral("1.2"), QStringLiteral("-frames:v"), QStringLiteral("1"), png});
        QVERIFY(ffmpeg.waitForFinished(60000));
        // Also catches an ffmpeg run that ended with an error, since waitForFinished only tells
        // that the process ended.
        QVERIFY(frame.load(png));
        // The phrase occurs word for word in the sentence that args() supplies.
        ShortSentenceHelper::installBuckets(ShortSentenceHelper::buildBuckets(
            {QVariantMap{{QStringLiteral("prototype"), QStringLiteral("gave it up")}}}));
    }
    void cleanupTestCase() {
        TranslationView::closeTranslationOverlay();
        ShortSentenceHelper::installBuckets({});
    }

    void eachMode() {
        const QStringList names{"chinese", "english", "none", "both"};
        for (int mode = 0; mode < 4; ++mode)
            for (qreal size : {15.0, 30.0}) {
                auto s = screen(args(size, QString::number(mode)));
                save(*s,
                     QStringLiteral("subtitle_mode%1_%2_size%3").arg(mode).arg(names[mode]).arg(int(size)));
            }
    }
    void hoverShowsHiddenLines() {
        auto s = screen(args(20, QStringLiteral("2")));
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        // Delivered directly and synchronously, so the result does not depend on where the real
        // pointer is.
        QCoreApplication::sendEvent(s->overlay->chineseLine(), &enter);
        save(*s, QStringLiteral("subtitle_mode2_hovered"));
    }
    void selectionInProgress() {
        auto s = screen(args(22, QStringLiteral("3")));
        const QList<EnglishWord>& t = s->overlay->tokens();
        s->overlay->handlePanStart(t[2].rect().center());
        // Spaces count as tokens, so 2 to 6 runs from "gave" to "up". The pan is not ended, which
        // keeps the drag in progress for the picture.
        s->overlay->handlePanUpdate(t[6].rect().center());
        save(*s, QStringLiteral("subtitle_selection_in_progress"));
    }
    void highlightedWords() {
        SubtitleArguments a = args(22, QStringLiteral("3"));
        a.english = QStringLiteral("She gives up too easily, but he never gives up on anything.");
        a.chinese = QStringLiteral("她太容易放弃了，但他从不放弃任何事。");
        a.highlightWords = {QStringLiteral("give"), QStringLiteral("up")};
        auto s = screen(a);
        save(*s, QStringLiteral("subtitle_highlight_words"));
        // The first "gives" selected: amber over it, red over the rest.
        const QList<EnglishWord>& t = s->overlay->tokens();
        // A start without an update selects just the token under the point.
        s->overlay->handlePanStart(t[2].rect().center());
        save(*s, QStringLiteral("subtitle_highlight_with_selection"));
    }
    void translationPanelFrame() {
        auto s = screen(args(22, QStringLiteral("3")));
        TranslationView::showTranslationDialog(
            QStringLiteral("gave, ,it, ,up"), &s->window, [] {}, s->overlay->arguments().english,
            QStringLiteral("/tmp/clip.mp4"));
        QVERIFY(TranslationView::openPanel());
        save(*s, QStringLiteral("translation_panel_frame"));
        // Panel and host let go of the window here, before it is destroyed at the end of the
        // function.
        TranslationView::closeTranslationOverlay();
        OverlayHost::setWindow(nullptr);
    }
};

// The application object is constructed before the test object, which the QPixmap member needs.
QTEST_MAIN(TestSubtitleScreenshots)
#include "test_subtitle_screenshots.moc"
