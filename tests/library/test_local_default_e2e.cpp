// The local default, end to end under a virtual X server with the real program and the stand-in
// as the run command starts it (the packages made from WordNet, the WordNet dictionary, espeak-ng
// speech): a newcomer imports a video whose subtitles hold "look forward to" and "give it up";
// the lines are analysed by the service installed with the program; both phrases are
// underlined; a drag over "happy" opens the panel with its part of speech, its Chinese meaning
// and its senses of that part first (from CC-CEDICT and WordNet), the line's own Chinese subtitle
// as its meaning in the sentence, and IPA; 英 and 美 play; the collected word's relations show on the
// word-association page. Every wait is on a condition; the screenshots go to
// build/screenshots/local_default_*.png.
#include "desktop_driver.h"
#include "e2e_steps.h"
#include "stand_in_local_default.h"
#include "stand_in_packages.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace orvan::test;
using namespace orvan::test::desktop;
using namespace orvan::test::e2e;

namespace {

struct Cue {
    const char* english;
    const char* chinese;
};
// Two seconds each. "happy" alone on its line is the word dragged over; the lines after it hold
// its inflection, a synonym and its antonym, so that word association keeps those relations.
const Cue kCues[] = {{"We look forward to the holiday.", "我们期待假期。"},
                     {"Never give it up.", "永远不要放弃。"},
                     {"happy", "开心"},
                     {"She was happier than ever.", "她从未这么开心。"},
                     {"He is unhappy about it.", "他对此不开心。"},
                     {"I am glad you came.", "很高兴你来了。"},
                     {"It is a good indication.", "这是个好迹象。"},
                     {"The end.", "结束。"}};

// Positions inside the 1280 x 720 window.
const QPoint kWordCentre(640, 535);
const QPoint kBackButton(70, 158);
const QPoint kAssociationTab(610, 74);
const QRect kSubtitleArea(200, 440, 880, 160);
// The panel as it opens for "happy" (centred in the window).
const QPoint kBritishButton(575, 217);
const QPoint kAmericanButton(690, 217);
const QPoint kCollectIcon(952, 127);
// The first word of the word-association list.
const QPoint kFirstWord(62, 271);

const std::string kAppKey = "e2e-app-key";

void shot(const QString& name) {
    QVERIFY(
        desktop::screenshot(QStringLiteral(ORVAN_SCREENSHOT_DIR), QStringLiteral("local_default_") + name));
}

QByteArray srt() {
    QList<QPair<QByteArray, QByteArray>> lines;
    for (const Cue& c : kCues)
        lines.append({QByteArray(c.english), QByteArray(c.chinese)});
    return twoSecondCues(lines);
}

QImage screen() {
    const QString file = QDir::temp().filePath(QStringLiteral("local_default_probe.png"));
    desktop::run(QStringLiteral("/usr/bin/import"),
                 {QStringLiteral("-window"), QStringLiteral("root"), file});
    const QImage image(file);
    QFile::remove(file);
    return image;
}

// Pixels of the area (window coordinates) that the condition holds for.
template <typename Condition>
int pixelsWhere(const QString& window, QRect area, Condition condition) {
    const QImage image = screen();
    area.translate(windowOrigin(window));
    int count = 0;
    for (int y = std::max(0, area.top()); y <= area.bottom() && y < image.height(); ++y)
        for (int x = std::max(0, area.left()); x <= area.right() && x < image.width(); ++x)
            if (condition(image.pixelColor(x, y))) ++count;
    return count;
}

// Pixels of the phrase underline's blue (0082F9) in the subtitle area.
int underlinePixels(const QString& window) {
    return pixelsWhere(window, kSubtitleArea, [](const QColor& c) {
        return c.red() < 24 && std::abs(c.green() - 0x82) < 24 && std::abs(c.blue() - 0xF9) < 24;
    });
}

} // namespace

class TestLocalDefaultE2e : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void localDefault() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs an X server (run under xvfb-run)");
        if (builtLexiconFolder().empty() ||
            !QFile::exists(QString::fromStdString(builtLexiconFolder() + "/lexicon.json")))
            QSKIP("the build made no packages (WordNet missing)");
        if (!QFile::exists(QStringLiteral(ORVAN_BIN_DIR "/analysis-service/server.js")))
            QSKIP("the build installed no analysis service (npm missing)");
        QTemporaryDir media;
        QVERIFY(makeVideo(media.filePath(QStringLiteral("words.mp4")), 18, QStringLiteral("640x360"), 25,
                          true, Picture::plainGrey));
        QFile subtitles(media.filePath(QStringLiteral("words.srt")));
        QVERIFY(subtitles.open(QIODevice::WriteOnly));
        subtitles.write(srt());
        subtitles.close();

        // The stand-in as the stand-in program sets itself up.
        StandInServer server;
        LocalDefaultOptions options;
        options.speechAppKey = kAppKey;
        const std::vector<std::string> missing = installLocalDefaultRoutes(server, options);
        QVERIFY2(missing.empty(), missing.empty() ? "" : missing.front().c_str());

        QTemporaryDir docs;
        desktop::DesktopApp app;
        qputenv("ORVAN_OSS_BASE_URL", QByteArray::fromStdString(server.baseUrl() + "/oss/"));
        qputenv("ORVAN_OSS_HOSTS", "127.0.0.1");
        qputenv("ORVAN_TTS_ENDPOINT", QByteArray::fromStdString(server.baseUrl()));
        qputenv("ORVAN_TTS_APP_KEY", QByteArray::fromStdString(kAppKey));
        app.start(QStringLiteral(ORVAN_BIN_DIR "/OrvanEng"), QString::fromStdString(server.baseUrl()),
                  docs.path());
        QVERIFY2(app.process.waitForStarted(10000), qPrintable(app.process.errorString()));
        auto output = [&app]() -> const QByteArray& { return app.output(); };
        auto said = [&](const char* text) { return output().contains(QByteArray(text)); };
        auto saidSince = [&](qsizetype from, const char* text) {
            return output().mid(from).contains(QByteArray(text));
        };
        auto why = [&app] { return app.failure(); };
        QVERIFY2(app.waitForWindow(), why().constData());
        const QString window = windowId();
        QVERIFY2(app.waitForFirstFrame(), why().constData());
        signIn(window);
        QVERIFY2(waitFor([&] { return said("登录成功"); }, 20000), why().constData());
        QVERIFY2(waitForHome(window, output), why().constData());

        // The word-couplet packages come ten seconds after start.
        QVERIFY2(waitFor([&] { return said("后台任务: 词库包版本v2处理完成"); }, 240000), why().constData());
        QVERIFY(importInto(
            window, media.path(), {QStringLiteral("words.mp4"), QStringLiteral("words.srt")},
            QStringLiteral("Words"), [](const QString& name) { shot(QStringLiteral("01_") + name); },
            output));
        QVERIFY2(waitFor([&] { return said("资源文件添加完成: 1 个视频, 1 个字幕文件"); }, 60000),
                 why().constData());

        // The phrase package (a minute after start) and the analysis of the lines by the
        // installed service (every 30 s).
        const QString db = docs.filePath(QStringLiteral("orvan_english_desktop/data/app.db"));
        QVERIFY2(waitFor([&] { return said("后台任务: 短语句库预编译完成"); }, 240000), why().constData());
        QVERIFY2(
            waitFor(
                [&] {
                    return scalar(db, "SELECT COUNT(*) FROM subtitle WHERE need_nlp_analysis = 1").toInt() ==
                           int(std::size(kCues));
                },
                240000),
            why().constData());
        QVERIFY2(said("[分析服务] 使用随程序安装的副本"), why().constData());
        QCOMPARE(scalar(db, "SELECT abbr FROM subtitle_nlp_analysis WHERE word = 'happy'"),
                 QStringLiteral("adj."));
        QVERIFY(scalar(db, "SELECT COUNT(*) FROM short_sentence").toInt() > 5000);
        QVERIFY(scalar(db, "SELECT COUNT(*) FROM words_couplet").toInt() > 20000);

        // Open the file; H shows both lines; Space pauses.
        QVERIFY2(openFirstFile(output), why().constData());
        const qsizetype beforeH = output().size();
        key(QStringLiteral("h"), 300);
        QVERIFY(waitFor([&] { return saidSince(beforeH, "字幕模式: DialogItem(label: 双语"); }, 30000));
        const qsizetype beforePause = output().size();
        key(QStringLiteral("space"), 300);
        QVERIFY(waitFor([&] { return saidSince(beforePause, "播放状态: false"); }, 30000));
        // Back to the first line, whatever the clip reached meanwhile.
        for (int i = 0; i < int(std::size(kCues)); ++i)
            key(QStringLiteral("a"), 300);
        QVERIFY2(waitFor([&] { return underlinePixels(windowId()) > 40; }, 30000),
                 "look forward to: no underline");
        shot(QStringLiteral("02_look_forward_to.png"));
        key(QStringLiteral("d"), 300);
        QVERIFY2(waitFor([&] { return underlinePixels(windowId()) > 40; }, 30000),
                 "give it up: no underline");
        shot(QStringLiteral("03_give_it_up.png"));

        // The word "happy" alone on the next line: no phrase; a drag over it opens the panel with
        // its part of speech, its senses and IPA.
        key(QStringLiteral("d"), 300);
        QVERIFY(waitFor([&] { return underlinePixels(windowId()) < 10; }, 30000));
        const qsizetype beforeDrag = output().size();
        const QPoint word = windowOrigin(windowId()) + kWordCentre;
        desktop::run(QStringLiteral("xdotool"),
                     {QStringLiteral("mousemove"), QString::number(word.x() - 15), QString::number(word.y()),
                      QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int dx = -10; dx <= 15; dx += 5)
            desktop::run(
                QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(word.x() + dx), QString::number(word.y())});
        desktop::run(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
        QVERIFY2(waitFor([&] { return saidSince(beforeDrag, "选中: happy 词性: adj."); }, 30000),
                 why().constData());
        QVERIFY2(waitFor([&] { return saidSince(beforeDrag, "所有数据加载完成"); }, 20000),
                 why().constData());
        QCOMPARE(server.requestsTo("/apic/sys/translate").back().queryValue("word"), std::string("happy"));
        // A Chinese meaning, of the part of speech shown, comes first; so does the English sense.
        const auto lineAfter = [&](const char* start) {
            const QByteArray out = output().mid(beforeDrag);
            const qsizetype at = out.indexOf(QByteArray(start));
            return at < 0 ? QString() : QString::fromUtf8(out.mid(at, out.indexOf('\n', at) - at));
        };
        const QString meaning = lineAfter("中文释义首条: ");
        QVERIFY2(meaning.startsWith(QStringLiteral("中文释义首条: adj. ")), qPrintable(meaning));
        QVERIFY2(meaning.contains(QStringLiteral("快乐")) || meaning.contains(QStringLiteral("高兴")) ||
                     meaning.contains(QStringLiteral("幸福")),
                 qPrintable(meaning));
        const QString sense = lineAfter("AI简单释义首条: ");
        QVERIFY2(sense.startsWith(QStringLiteral("AI简单释义首条: (adj.)")), qPrintable(sense));
        // The meaning in the sentence is the line's own Chinese subtitle.
        const RecordedRequest inSentence = server.requestsTo("/apic/sys/WordSentenceTranslate").back();
        QCOMPARE(inSentence.queryValue("chinese"), std::string("开心"));
        QCOMPARE(inSentence.queryValue("pos"), std::string("adj."));
        // The word spoken by itself once the panel shows its main page.
        QVERIFY2(waitFor([&] { return saidSince(beforeDrag, "发音播放中: abby"); }, 20000),
                 why().constData());
        waitForSettled(windowId(), 10000);
        shot(QStringLiteral("04_panel.png"));

        // 英 and 美: each sound is asked of the stand-in's speech with its voice and plays.
        const qsizetype beforeBritish = output().size();
        clickAt(windowId(), kBritishButton, 300);
        QVERIFY2(waitFor([&] { return saidSince(beforeBritish, "发音播放中: luna"); }, 20000),
                 why().constData());
        QCOMPARE(server.requestsTo("/stream/v1/tts").back().queryValue("voice"), std::string("luna"));
        const qsizetype beforeAmerican = output().size();
        clickAt(windowId(), kAmericanButton, 300);
        QVERIFY2(waitFor([&] { return saidSince(beforeAmerican, "发音播放中: annie"); }, 20000),
                 why().constData());
        QCOMPARE(server.requestsTo("/stream/v1/tts").back().queryValue("text"), std::string("happy"));
        QVERIFY(!said("发音播放失败"));

        // Collected for word association.
        const qsizetype beforeCollect = output().size();
        clickAt(windowId(), kCollectIcon, 300);
        QVERIFY2(waitFor([&] { return saidSince(beforeCollect, "成功添加词联单词: happy"); }, 30000),
                 why().constData());

        // Esc closes the panel; back to the list, then the word-association page with "happy".
        const qsizetype beforeEscape = output().size();
        key(QStringLiteral("Escape"), 800);
        QVERIFY2(waitFor([&] { return saidSince(beforeEscape, "弹层关闭"); }, 20000), why().constData());
        const qsizetype beforeBack = output().size();
        clickAt(windowId(), kBackButton, 300);
        QVERIFY(waitFor([&] { return saidSince(beforeBack, "从详情返回列表"); }, 30000));
        const qsizetype beforeTab = output().size();
        clickAt(windowId(), kAssociationTab, 2000);
        QVERIFY2(waitFor([&] { return saidSince(beforeTab, "查询词联单词"); }, 30000), why().constData());
        waitForSettled(windowId(), 10000);
        shot(QStringLiteral("06_word_association.png"));
        const qsizetype beforeWord = output().size();
        clickAt(windowId(), kFirstWord, 2000);
        QVERIFY2(waitFor([&] { return saidSince(beforeWord, "关系网: happy -> "); }, 20000),
                 why().constData());
        const QByteArray graph = output().mid(beforeWord);
        for (const char* relation : {"变形-happier", "近义词-glad", "反义词-unhappy"})
            QVERIFY2(graph.contains(relation), relation);
        shot(QStringLiteral("07_relations.png"));

        app.stop();
        QCOMPARE(app.process.exitStatus(), QProcess::NormalExit);
    }
};

QTEST_MAIN(TestLocalDefaultE2e)
#include "test_local_default_e2e.moc"
