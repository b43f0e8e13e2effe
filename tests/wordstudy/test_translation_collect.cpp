// Collecting the panel's word against the stand-in and a real database: the refusals, adding with
// a screenshot, a double tap, a refused upload, a server that says no, removing, and a word
// switch between adding and removing.
#include "panel_fixture.h"
#include "test_media.h"

#include <QTemporaryDir>

using namespace orvan;
using namespace orvan::test;

namespace {
// An add or remove goes through the stand-in, the store and a clip made with ffmpeg: seconds on a
// loaded machine.
constexpr int kAddMs = 30000;

qint64 wordRows(const QString& word) {
    return StoreFixture::scalar("SELECT COUNT(*) FROM word_resource WHERE word = ? AND user_id = 'u1'"_sql,
                                {word})
        .toLongLong();
}

TranslationView* openLoaded(PanelFixture& f, const QString& text, TranslationOptions options = {},
                            const QString& video = QString()) {
    TranslationView* view = f.open(text, QStringLiteral("She is running home."), std::move(options), video);
    return view && PanelFixture::waitLoaded(view) ? view : nullptr;
}

json::Json body(const RecordedRequest& r) {
    return json::Json::parse(r.body);
}

} // namespace

class TestTranslationCollect : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void refusals_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isSentence");
        QTest::addColumn<bool>("canCollection");
        QTest::addColumn<QString>("message");
        QTest::newRow("collecting not allowed") << "hello" << false << false << "";
        QTest::newRow("two words, not a phrase") << "give up" << false << true << "选中单词不能加入词联";
        QTest::newRow("an apostrophe")
            << "don't" << false << true << "只能收藏纯字母的单词，不支持包含标点符号的单词";
        QTest::newRow("a hyphen") << "well-known" << false << true
                                  << "只能收藏纯字母的单词，不支持包含标点符号的单词";
    }
    void refusals() {
        QFETCH(QString, text);
        QFETCH(bool, isSentence);
        QFETCH(bool, canCollection);
        QFETCH(QString, message);
        PanelFixture f;
        TranslationView* view = openLoaded(f, text, {std::nullopt, isSentence, std::nullopt, canCollection});
        QVERIFY(view);
        f.api.server.clearRequests();
        QTest::mouseClick(view->findChild<QWidget*>(QStringLiteral("translationCollectIcon")),
                          Qt::LeftButton);
        QTest::qWait(200);
        if (message.isEmpty()) {
            // The mode's refusal comes as the kit's error toast on the window.
            QVERIFY(f.sink.errors.isEmpty());
        } else {
            QCOMPARE(f.sink.errors, QStringList{message});
        }
        QVERIFY(f.requests("/apic/new/word/AddWord").empty());
        QVERIFY(f.requests("/apic/sys/oss/sign").empty());
        QCOMPARE(StoreFixture::scalar("SELECT COUNT(*) FROM word_resource"_sql).toLongLong(), 0);
        QVERIFY(view->state().canAddWord);
    }

    // A phrase is collected whole.
    void phraseCollectedWhole() {
        PanelFixture f;
        TranslationView* view =
            openLoaded(f, QStringLiteral("give up"), {std::nullopt, true, std::nullopt, true});
        QVERIFY(view);
        view->collectTapped();
        QTRY_COMPARE_WITH_TIMEOUT(f.sink.successes, QStringList{QStringLiteral("已加入词联")}, kAddMs);
        QCOMPARE(QString::fromStdString(
                     body(last(f.api.server, "/apic/new/word/AddWord"))["word"].get<std::string>()),
                 QStringLiteral("give up"));
        QCOMPARE(wordRows(QStringLiteral("give up")), 1);
    }

    // Adding from a local clip: the frame at the line's start is uploaded with the signed form and
    // its key goes to the server; a second tap while it runs does nothing; a tap afterwards removes.
    void addAndRemove() {
        QTemporaryDir dir;
        const QString clip = dir.filePath(QStringLiteral("clip.mp4"));
        makeClip(clip, {2.0});
        PanelFixture f;
        Subtitle line;
        line.id = QStringLiteral("s1");
        line.videoFileId = QStringLiteral("v1");
        line.english = QStringLiteral("She is running home.");
        line.startMillisecond = 1000;
        TranslationView* view =
            openLoaded(f, QStringLiteral("hello"), {line, false, QStringLiteral("int."), true}, clip);
        QVERIFY(view);
        QVERIFY(view->state().canAddWord);
        f.api.server.clearRequests();
        view->collectTapped();
        view->collectTapped(); // double tap
        QTRY_COMPARE_WITH_TIMEOUT(f.sink.successes, QStringList{QStringLiteral("已加入词联")}, kAddMs);
        QTest::qWait(200); // no second word is added within a while
        QCOMPARE(f.requests("/apic/new/word/AddWord").size(), size_t(1));
        const auto sign = last(f.api.server, "/apic/sys/oss/sign");
        QCOMPARE(sign.queryValue("type"), std::string("video_screenshot"));
        const auto upload = last(f.api.server, "/oss-upload");
        QCOMPARE(upload.formParts.size(), size_t(5));
        QCOMPARE(upload.formParts[0].name, std::string("key"));
        QCOMPARE(upload.formParts[4].name, std::string("file"));
        QVERIFY(upload.header("Authorization").empty());
        const json::Json added = body(last(f.api.server, "/apic/new/word/AddWord"));
        QCOMPARE(
            added.dump(),
            std::string(
                R"({"word":"hello","Subtitle":"She is running home.","VideoPrintscreen":"video_screenshot/standin.jpg"})"));
        QVERIFY(!view->state().canAddWord);
        QCOMPARE(StoreFixture::scalar("SELECT abbr FROM word_resource WHERE word = 'hello'"_sql).toString(),
                 QStringLiteral("int."));
        QCOMPARE(
            StoreFixture::scalar("SELECT subtitle_id FROM word_resource WHERE word = 'hello'"_sql).toString(),
            QStringLiteral("s1"));

        view->collectTapped();
        QTRY_COMPARE_WITH_TIMEOUT(f.sink.successes.size(), 2, kAddMs);
        QCOMPARE(f.sink.successes.last(), QStringLiteral("已取消词联"));
        QCOMPARE(last(f.api.server, "/apic/new/word/dele").queryValue("word"), std::string("hello"));
        QCOMPARE(wordRows(QStringLiteral("hello")), 0);
        QVERIFY(view->state().canAddWord);
    }

    // A refused upload: the local path never goes to the server as the picture.
    void refusedUpload() {
        PanelFixture f;
        f.api.server.route("POST", "/oss-upload", answer(403, "denied"));
        TranslationView* view =
            openLoaded(f, QStringLiteral("hello"), {}, QStringLiteral("/no/such/clip.mp4"));
        QVERIFY(view);
        view->collectTapped();
        QTRY_COMPARE_WITH_TIMEOUT(f.sink.successes, QStringList{QStringLiteral("已加入词联")}, kAddMs);
        const json::Json added = body(last(f.api.server, "/apic/new/word/AddWord"));
        QCOMPARE(added["VideoPrintscreen"].get<std::string>(), std::string());
    }

    // A signing answer that names another host: nothing is uploaded there.
    void uploadOnlyToStorageHosts() {
        PanelFixture f;
        const std::string host = "http://localhost:" + std::to_string(f.api.server.port()) + "/oss-upload";
        json::Json signing = json::Json::object();
        signing["host"] = host;
        signing["dir"] = "video_screenshot/x.jpg";
        signing["policy"] = "p";
        signing["accessid"] = "a";
        signing["signature"] = "s";
        f.api.server.route("GET", "/apic/sys/oss/sign", answer(200, signing.dump()));
        QTemporaryDir dir;
        const QString clip = dir.filePath(QStringLiteral("clip.mp4"));
        makeClip(clip, {1.0});
        TranslationView* view = openLoaded(f, QStringLiteral("hello"), {}, clip);
        QVERIFY(view);
        view->collectTapped();
        QTRY_COMPARE_WITH_TIMEOUT(f.sink.successes.size(), 1, kAddMs);
        QVERIFY(f.requests("/oss-upload").empty());
        QCOMPARE(body(last(f.api.server, "/apic/new/word/AddWord"))["VideoPrintscreen"].get<std::string>(),
                 std::string());
    }

    // The server answers false to add, then to remove: a failure each time.
    void serverSaysNo() {
        PanelFixture f;
        f.api.server.route("POST", "/apic/new/word/AddWord", answer(200, "false"));
        TranslationView* view = openLoaded(f, QStringLiteral("hello"));
        QVERIFY(view);
        view->collectTapped();
        QTRY_COMPARE_WITH_TIMEOUT(f.sink.errors, QStringList{QStringLiteral("操作失败，请稍后重试")}, kAddMs);
        QVERIFY(f.sink.successes.isEmpty());
        QVERIFY(view->state().canAddWord);
        QVERIFY(!view->state().collecting);
    }

    // Between adding and removing the panel switches to the base form: the flag, the removal and
    // the stored word all stay with the word first selected.
    void switchBetweenAddAndRemove() {
        PanelFixture f;
        TranslationView* view = openLoaded(f, QStringLiteral("running"));
        QVERIFY(view);
        view->collectTapped();
        QTRY_COMPARE_WITH_TIMEOUT(f.sink.successes.size(), 1, kAddMs);
        QCOMPARE(StoreFixture::scalar("SELECT prototype_word FROM word_resource WHERE word = 'running'"_sql)
                     .toString(),
                 QStringLiteral("run"));
        view->switchWordAndForceTranslationIndex(QStringLiteral("run"));
        QVERIFY(PanelFixture::waitLoaded(view));
        QCOMPARE(view->text(), QStringLiteral("run"));
        QVERIFY(!view->state().canAddWord); // running is still collected
        view->collectTapped();
        QTRY_COMPARE_WITH_TIMEOUT(f.sink.successes.size(), 2, kAddMs);
        QCOMPARE(f.sink.successes.last(), QStringLiteral("已取消词联"));
        QCOMPARE(last(f.api.server, "/apic/new/word/dele").queryValue("word"), std::string("running"));
        QCOMPARE(wordRows(QStringLiteral("running")), 0);
    }

    // A reading page's picture on object storage is its own screenshot.
    void pictureIsItsOwnKey() {
        PanelFixture f;
        const QString picture = qEnvironmentVariable("ORVAN_OSS_BASE_URL") + QStringLiteral("read/page1.jpg");
        TranslationView* view = openLoaded(f, QStringLiteral("hello"), {}, picture);
        QVERIFY(view);
        view->collectTapped();
        QTRY_COMPARE_WITH_TIMEOUT(f.sink.successes.size(), 1, kAddMs);
        QVERIFY(f.requests("/apic/sys/oss/sign").empty());
        QCOMPARE(body(last(f.api.server, "/apic/new/word/AddWord"))["VideoPrintscreen"].get<std::string>(),
                 std::string("read/page1.jpg"));
    }
};

QTEST_MAIN(TestTranslationCollect)
#include "test_translation_collect.moc"
