// The subtitle overlay over a clip playing in the video view, under a virtual X server. The cues
// come from a bilingual SRT file parsed by the players' parser and follow the playback position.
// Checked on what the X server shows: the overlay's panels cover the video only inside their own
// rectangles, the video stays visible around and through them, and text pixels exist. Pictures of
// every subtitle mode at the smallest and largest size, a selection in progress, highlighted words
// and the translation panel's frame go to build/screenshots for a person to look at.
#include "core/kit/overlay_host.h"
#include "language/short_sentence_helper.h"
#include "language/subtitles_service.h"
#include "player/mpv_player.h"
#include "player/subtitle_widget.h"
#include "player/video_view.h"
#include "screenshot_files.h"
#include "test_async.h"
#include "test_media.h"
#include "wordstudy/translation_view.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace orvan;
using namespace orvan::test;

namespace {

const char* kSrt = "\xEF\xBB\xBF"
                   "1\n00:00:00,000 --> 00:00:04,000\n"
                   "He gave it up, and then he never tried to learn the piano again.\n"
                   "他放弃了，从此再也没有尝试学钢琴。\n\n"
                   "2\n00:00:04,000 --> 00:00:08,000\n"
                   "She gives up too easily, but he never gives up on anything.\n"
                   "她太容易放弃了，但他从不放弃任何事。\n\n"
                   "3\n00:00:08,000 --> 00:02:00,000\n"
                   "Let's look at the picture again.\n"
                   "我们再看一遍这张图。\n";

// The player page in small: the view fills the window, the overlay sits above the bottom edge
// and shows the cue under the playback position.
class Page {
public:
    Page(const QList<ParsedSubtitleSegment>& cues, QSize size) : cues_(cues) {
        PlayerOptions options;
        options.audioOutputs = QStringLiteral("null");
        player = std::make_unique<MpvPlayer>(options);
        window.resize(size);
        window.setObjectName(QStringLiteral("page"));
        window.setStyleSheet(QStringLiteral("#page { background:#000; }"));
        view = new VideoView(player.get(), VideoView::Fit::Contain, &window);
        view->setGeometry(window.rect());
        overlay = new SubtitleWidget(&window);
        QObject::connect(player.get(), &Player::positionChanged, overlay, [this](qint64 ms) { follow(ms); });
    }
    ~Page() { OverlayHost::setWindow(nullptr); }

    void setLook(const QString& mode, qreal fontSize, QStringList highlight = {}) {
        mode_ = mode;
        fontSize_ = fontSize;
        highlight_ = std::move(highlight);
        shownKey_ = -1;
        follow(player->positionMs());
    }
    void follow(qint64 ms) {
        for (const ParsedSubtitleSegment& cue : cues_) {
            if (ms < cue.startMs() || ms >= cue.endMs() || cue.key() == shownKey_) continue;
            shownKey_ = cue.key();
            SubtitleArguments a;
            a.english = cue.english();
            a.chinese = cue.chinese();
            a.fontSize = fontSize_;
            std::tie(a.showEnglish, a.showChinese) = subtitleModeFlags(mode_);
            a.highlightWords = highlight_;
            a.subtitleId = cue.id();
            overlay->setArguments(a);
            const int width = window.width() - 2 * 40;
            const int height = overlay->heightForWidth(width);
            overlay->setGeometry(40, window.height() - 40 - height, width, height);
            overlay->show();
            overlay->raise();
        }
    }
    // Where the overlay is on the screen.
    QRect overlayOnScreen() const { return QRect(overlay->mapToGlobal(QPoint(0, 0)), overlay->size()); }

    std::unique_ptr<MpvPlayer> player;
    QWidget window;
    VideoView* view = nullptr;
    SubtitleWidget* overlay = nullptr;

private:
    QList<ParsedSubtitleSegment> cues_;
    QString mode_ = QStringLiteral("3");
    qreal fontSize_ = 20;
    QStringList highlight_;
    qint64 shownKey_ = -1;
};

// What the X server shows of the window (not a re-rendering by the widget).
QImage onScreen(const QWidget& window) {
    return window.screen()
        ->grabWindow(0, window.x(), window.y(), window.width(), window.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

int distinctColours(const QImage& image, const QRect& area) {
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); y += 3)
        for (int x = area.left(); x <= area.right(); x += 3)
            colours.insert(image.pixel(x, y) & 0xf0f0f0);
    return int(colours.size());
}

// Share of sampled pixels in the area that differ clearly between two pictures.
double changedShare(const QImage& a, const QImage& b, const QRect& area) {
    int changed = 0, total = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            ++total;
            if (qAbs(p.red() - q.red()) + qAbs(p.green() - q.green()) + qAbs(p.blue() - q.blue()) > 48)
                ++changed;
        }
    return total ? double(changed) / total : 0.0;
}

int brightPixels(const QImage& image, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 220 && c.green() > 220 && c.blue() > 220) ++n;
        }
    return n;
}

} // namespace

class TestSubtitleVideo : public QObject {
    Q_OBJECT
    QString dir = QStringLiteral(ORVAN_SCREENSHOT_DIR);
    QTemporaryDir tmp;
    QString clip;
    QList<ParsedSubtitleSegment> cues;

    void save(Page& page, const QString& name) {
        QTest::qWait(300); // frames and the overlay's repaint arrive
        QVERIFY(orvan::test::saveScreenshot(onScreen(page.window), dir, name));
    }
    std::unique_ptr<Page> playingPage(QSize size = {960, 540}) {
        auto page = std::make_unique<Page>(cues, size);
        page->window.move(0, 0);
        page->window.show();
        if (!QTest::qWaitForWindowExposed(&page->window)) return nullptr;
        OverlayHost::setWindow(&page->window);
        orvan::test::await(page->player->open(clip, true));
        return page;
    }
    // Pauses the clip inside the first cue, whatever a loaded machine let it play meanwhile, and
    // waits until the overlay shows that cue.
    static bool pausedOnFirstCue(Page& page, const ParsedSubtitleSegment& first) {
        orvan::test::await(page.player->pause());
        orvan::test::await(page.player->seek(2000));
        return QTest::qWaitFor([&] { return page.overlay->arguments().english == first.english(); }, 30000);
    }

private Q_SLOTS:
    void initTestCase() {
        orvan::test::prepareScreenshots(dir);
        clip = tmp.filePath(QStringLiteral("testsrc.mp4"));
        // Two minutes with a cue to the end: the checks made while it plays come before its end
        // however slowly a loaded machine gets to them (a clip at its end no longer moves).
        ClipParams params;
        params.seconds = 120;
        params.width = 640;
        params.height = 360;
        makeClip(clip, params);
        const QString srt = tmp.filePath(QStringLiteral("testsrc.srt"));
        QFile file(srt);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kSrt);
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        cues = SubtitlesService::transitionSrtContainChinese(QString::fromUtf8(file.readAll()));
        QCOMPARE(cues.size(), 3);
        QVERIFY(cues[0].english().startsWith(QStringLiteral("He gave")));
        ShortSentenceHelper::installBuckets(ShortSentenceHelper::buildBuckets(
            {QVariantMap{{QStringLiteral("prototype"), QStringLiteral("gave it up")}}}));
    }
    void cleanupTestCase() {
        TranslationView::closeTranslationOverlay();
        ShortSentenceHelper::installBuckets({});
    }

    // The overlay follows the playing clip; on a still frame it changes only its own rectangle,
    // lets the video show around its panels and draws text.
    void overlayOverThePlayingClip() {
        auto page = playingPage();
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(page->view->renderedFrames() > 5, 30000);
        // Some cue shows while it plays (which one depends on how fast the machine is).
        QTRY_VERIFY_WITH_TIMEOUT(!page->overlay->arguments().english.isEmpty(), 30000);
        save(*page, QStringLiteral("subtitle_video_playing"));
        const QRect area = page->overlay->geometry();
        const QRect above(0, 0, page->window.width(), area.top() - 4);
        // While playing, the picture above the overlay moves (the test pattern's moving parts):
        // waited for, since a loaded machine may show one frame for a long time.
        const QImage moving = onScreen(page->window);
        QTRY_VERIFY_WITH_TIMEOUT(changedShare(moving, onScreen(page->window), above) > 0.001, 30000);
        // The counter of the test pattern turns once a second.
        QTRY_VERIFY_WITH_TIMEOUT(page->player->positionMs() > 1300, 30000);
        // Paused inside the first cue before the overlay is checked against it.
        QVERIFY(pausedOnFirstCue(*page, cues[0]));
        // The last frame is on the screen once two looks 150 ms apart agree. A loaded machine may
        // still bring a late frame after that: the pair with and without the overlay is taken
        // again until the picture above the overlay is the same in both.
        auto still = [&page, &above] {
            const QImage first = onScreen(page->window);
            QTest::qWait(150);
            return changedShare(first, onScreen(page->window), above) == 0.0;
        };
        QImage with, without;
        auto pairOnAStillFrame = [&] {
            if (!still()) return false;
            with = onScreen(page->window);
            page->overlay->hide();
            const bool hidden = QTest::qWaitFor(
                [&] { return changedShare(with, onScreen(page->window), area) > 0.2; }, 30000);
            without = onScreen(page->window);
            page->overlay->show();
            const bool shownAgain = QTest::qWaitFor(
                [&] { return changedShare(with, onScreen(page->window), area) == 0.0; }, 5000);
            return hidden && shownAgain && changedShare(with, without, above) < 0.01;
        };
        QTRY_VERIFY_WITH_TIMEOUT(pairOnAStillFrame(), 60000);
        with.save(dir + QStringLiteral("/subtitle_video_still_with_overlay.png"));
        without.save(dir + QStringLiteral("/subtitle_video_still_without_overlay.png"));

        // Above the overlay nothing changes; inside it the panels darken the video and text is drawn.
        QVERIFY2(changedShare(with, without, above) < 0.01,
                 qPrintable(QString::number(changedShare(with, without, above))));
        QVERIFY2(changedShare(with, without, area) > 0.2,
                 qPrintable(QString::number(changedShare(with, without, area))));
        QVERIFY2(brightPixels(with, area) > 200, qPrintable(QString::number(brightPixels(with, area))));
        // The video is there under the overlay (its colours, not a black hole) and around it.
        QVERIFY2(distinctColours(without, area) >= 6,
                 qPrintable(QString::number(distinctColours(without, area))));
        QVERIFY(distinctColours(with, above) >= 6);
        // The panels are translucent and leave the sides open: the overlay's rectangle keeps the
        // video's many colours (an opaque fill would leave black, white and the text's edges).
        QVERIFY2(distinctColours(with, area) >= 100,
                 qPrintable(QString::number(distinctColours(with, area))));

        // The next cue arrives with the position.
        orvan::test::await(page->player->seek(5000));
        QTRY_VERIFY_WITH_TIMEOUT(page->overlay->arguments().english == cues[1].english(), 30000);
    }

    void eachModeAndSize() {
        auto page = playingPage();
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(page->view->renderedFrames() > 5, 30000);
        // On a still frame inside a cue: a clip that ran past its last cue would show none.
        QVERIFY(pausedOnFirstCue(*page, cues[0]));
        const QStringList names{"chinese", "english", "none", "both"};
        for (int mode = 0; mode < 4; ++mode)
            for (qreal size : {15.0, 30.0}) {
                page->setLook(QString::number(mode), size);
                QTRY_VERIFY_WITH_TIMEOUT(page->overlay->arguments().fontSize == size, 30000);
                save(*page, QStringLiteral("subtitle_video_mode%1_%2_size%3")
                                .arg(mode)
                                .arg(names[mode])
                                .arg(int(size)));
            }
    }

    void selectionHighlightAndPanel() {
        auto page = playingPage();
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(page->view->renderedFrames() > 5, 30000);
        QVERIFY(pausedOnFirstCue(*page, cues[0]));
        page->setLook(QStringLiteral("3"), 22);
        const QList<EnglishWord>& t = page->overlay->tokens();
        QVERIFY(t.size() > 6);
        page->overlay->handlePanStart(t[2].rect().center());
        page->overlay->handlePanUpdate(t[6].rect().center());
        save(*page, QStringLiteral("subtitle_video_selection_in_progress"));
        page->overlay->handlePanEnd();

        orvan::test::await(page->player->seek(5000));
        page->setLook(QStringLiteral("3"), 22, {QStringLiteral("give"), QStringLiteral("up")});
        QTRY_VERIFY_WITH_TIMEOUT(page->overlay->arguments().english == cues[1].english(), 30000);
        save(*page, QStringLiteral("subtitle_video_highlight_words"));

        TranslationView::showTranslationDialog(
            QStringLiteral("gives, ,up"), &page->window, [] {}, page->overlay->arguments().english, clip);
        QVERIFY(TranslationView::openPanel());
        save(*page, QStringLiteral("subtitle_video_translation_panel"));
        TranslationView::closeTranslationOverlay();
    }
};

QTEST_MAIN(TestSubtitleVideo)
#include "test_subtitle_video.moc"
