// The stand-in's speech and dictionary routes, which the default run uses: the request form of
// the streaming text-to-speech service answered with real audio (espeak-ng, ffmpeg) and the
// translation panel's look-ups answered from WordNet for the word asked, read back with the
// program's own records.
#include "stand_in_dictionary.h"
#include "stand_in_speech.h"

#include "server/translate_records.h"

#include <httplib.h>

#include <future>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace orvan;
using namespace orvan::test;

namespace {

const std::string kKey = "test-app-key";
const std::string kToken = "test-token";

std::string encoded(const QString& value) {
    return QUrl::toPercentEncoding(value).toStdString();
}

// Seconds of audio in the bytes, by ffprobe; -1 when it cannot read them.
double audioSeconds(const std::string& bytes) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("audio")));
    if (!file.open(QIODevice::WriteOnly)) return -1;
    file.write(bytes.data(), qint64(bytes.size()));
    file.close();
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
                 file.fileName()});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0) return -1;
    bool ok = false;
    const double seconds = probe.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? seconds : -1;
}

json::Json parsedJson(const std::string& body) {
    return json::Json::parse(body);
}

} // namespace

class TestStandInLookups : public QObject {
    Q_OBJECT

    std::unique_ptr<StandInServer> server;
    std::unique_ptr<httplib::Client> client;
    std::shared_ptr<const StandInDictionary> dictionary;

    httplib::Result get(const std::string& target) { return client->Get(target); }

    httplib::Result speak(const QString& text, const std::string& voice, const std::string& format = "mp3",
                          const std::string& volume = "50", const std::string& key = kKey,
                          const std::string& token = kToken) {
        return get("/stream/v1/tts?appkey=" + key + "&token=" + token + "&text=" + encoded(text) +
                   "&format=" + format + "&voice=" + voice + "&volume=" + volume);
    }

private Q_SLOTS:
    void initTestCase() {
        for (const char* tool : {"espeak-ng", "ffmpeg", "ffprobe"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP("needs espeak-ng and ffmpeg (scripts/install-deps.sh)");
        if (!QFile::exists(QStringLiteral("/usr/share/wordnet/index.noun")))
            QSKIP("needs WordNet (Debian package wordnet-base)");
        server = std::make_unique<StandInServer>();
        installSpeechRoutes(*server, {kKey, kToken});
        dictionary = std::make_shared<StandInDictionary>("/usr/share/wordnet");
        installDictionaryRoutes(*server, dictionary);
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        client->set_read_timeout(120, 0);
    }

    void tokenIsHandedOut() {
        auto r = get("/apic/sys/speech/synthesis/token");
        QVERIFY(r);
        QCOMPARE(r->body, kToken);
    }

    // Awkward text reaches the speech whole; refused requests answer an error status.
    void speechRequests_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("voice");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("volume");
        QTest::addColumn<bool>("rightKey");
        QTest::addColumn<bool>("rightToken");
        QTest::addColumn<int>("status");
        auto row = [](const char* name, const QString& text, const char* voice, const char* format,
                      const char* volume, bool key, bool token, int status) {
            QTest::newRow(name) << text << QString::fromLatin1(voice) << QString::fromLatin1(format)
                                << QString::fromLatin1(volume) << key << token << status;
        };
        row("every awkward character",
            QStringLiteral(
                "Tom & Jerry? #1 \"quoted\" 'single' <b>bold</b> 100% a+b=c; $(ls) `id` \\ 中文 😀\nnext"),
            "luna", "mp3", "20", true, true, 200);
        row("American English as WAV", QStringLiteral("indication"), "annie", "wav", "20", true, true, 200);
        row("a text like an option", QStringLiteral("--help -v"), "abby", "mp3", "50", true, true, 200);
        row("unknown voice", QStringLiteral("hello"), "bob", "mp3", "50", true, true, 400);
        row("empty text", QString(), "luna", "mp3", "20", true, true, 400);
        row("only blanks and marks", QStringLiteral("  ?! "), "luna", "mp3", "20", true, true, 400);
        row("unknown format", QStringLiteral("hello"), "luna", "ogg", "20", true, true, 400);
        row("volume above 100", QStringLiteral("hello"), "luna", "mp3", "101", true, true, 400);
        row("wrong application key", QStringLiteral("hello"), "luna", "mp3", "20", false, true, 403);
        row("wrong token", QStringLiteral("hello"), "luna", "mp3", "20", true, false, 403);
    }
    void speechRequests() {
        QFETCH(QString, text);
        QFETCH(QString, voice);
        QFETCH(QString, format);
        QFETCH(QString, volume);
        QFETCH(bool, rightKey);
        QFETCH(bool, rightToken);
        QFETCH(int, status);
        auto r = speak(text, voice.toStdString(), format.toStdString(), volume.toStdString(),
                       rightKey ? kKey : "other", rightToken ? kToken : "other");
        QVERIFY(r);
        QCOMPARE(r->status, status);
        if (status != 200) {
            QCOMPARE(r->get_header_value("Content-Type"), std::string("application/json"));
            return;
        }
        QCOMPARE(r->get_header_value("Content-Type"),
                 std::string(format == "mp3" ? "audio/mpeg" : "audio/wav"));
        QVERIFY2(audioSeconds(r->body) > 0.2, r->body.substr(0, 200).c_str());
    }

    // The voice decides the accent, and a request asked again gives the same audio.
    void voicesAndRepeats() {
        auto british = speak(QStringLiteral("tomato"), "luna");
        auto american = speak(QStringLiteral("tomato"), "annie");
        auto again = speak(QStringLiteral("tomato"), "luna");
        QVERIFY(british && american && again);
        QCOMPARE(british->status, 200);
        QCOMPARE(american->status, 200);
        QVERIFY(british->body != american->body);
        QCOMPARE(again->body, british->body);
    }

    // The server's own speech of an AI line (played from the media container): MP3, Chinese too.
    void serverSpeech() {
        for (const QString& text : {QStringLiteral("A happy smile."), QStringLiteral("示例：这里是中文。")}) {
            auto r = get("/apic/sys/texttospeech?text=" + encoded(text));
            QVERIFY(r);
            QCOMPARE(r->status, 200);
            QVERIFY(audioSeconds(r->body) > 0.2);
        }
    }

    // The word's own entry, read with the program's records.
    void dictionaryDescribesTheWordAsked_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("part");    // "" for a word the dictionary lacks
        QTest::addColumn<QString>("newWord"); // the base form, "" when the word is one
        QTest::addColumn<QString>("us");      // part of its American IPA
        QTest::addColumn<QString>("gb");      // part of its British IPA
        auto row = [](const char* name, const char* word, const char* part, const char* newWord,
                      const char* us, const char* gb) {
            QTest::newRow(name) << QString::fromUtf8(word) << QString::fromUtf8(part)
                                << QString::fromUtf8(newWord) << QString::fromUtf8(us)
                                << QString::fromUtf8(gb);
        };
        row("noun", "indication", "n.", "", "ɪndɪkˈeɪʃən", "ɪndɪkˈeɪʃən");
        row("irregular past", "gave", "v.", "give", "ɡˈeɪv", "ɡˈeɪv");
        row("accents differ", "happy", "adj.", "", "hˈæpi", "hˈapi");
        row("inflected phrase", "looking forward to", "v.", "look forward", "fˈɔːɹwɚd", "fˈɔːwəd");
        row("unknown word", "xyzzyq", "", "", "", "");
    }
    void dictionaryDescribesTheWordAsked() {
        QFETCH(QString, word);
        QFETCH(QString, part);
        QFETCH(QString, newWord);
        QFETCH(QString, us);
        QFETCH(QString, gb);
        auto r = get("/apic/sys/translate?word=" + encoded(word));
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        const SearchTranslateDogDto answer = SearchTranslateDogDto::fromJson(parsedJson(r->body));
        QCOMPARE(answer.senseGroups.size(), size_t(1));
        if (part.isEmpty()) {
            // The "not found" answer: no entry, one line that says so.
            QVERIFY(!answer.dict);
            QCOMPARE(answer.senseGroups[0].part, QStringLiteral("phrase"));
            QCOMPARE(answer.senseGroups[0].means,
                     std::vector<QString>{QString::fromUtf8(StandInDictionary::notFound)});
            return;
        }
        QVERIFY(answer.dict);
        QVERIFY2(answer.senseGroups[0].part.contains(part), qPrintable(answer.senseGroups[0].part));
        QCOMPARE(answer.senseGroups[0].means, std::vector<QString>{QStringLiteral("暂无中文释义")});
        QVERIFY2(answer.dict->base.pron_am.text.contains(us), qPrintable(answer.dict->base.pron_am.text));
        QVERIFY2(answer.dict->base.pron_en.text.contains(gb), qPrintable(answer.dict->base.pron_en.text));
        QCOMPARE(answer.newWord.value_or(QString()), newWord);

        // Its English senses with an example, by part of speech.
        auto explain = get("/apic/sys/ai/explain?word=" + encoded(word));
        QVERIFY(explain);
        const json::Json lines = parsedJson(explain->body);
        QVERIFY(lines.is_array() && !lines.empty() && lines.size() <= 8);
        QVERIFY(QString::fromStdString(lines[0].get<std::string>()).startsWith(QLatin1Char('(') + part));
    }

    // While the dictionary is still being read the server answers everything else, and a look-up
    // waits for the dictionary; one that could not be read answers an error that says so.
    void lookUpWaitsForTheDictionary_data() {
        QTest::addColumn<bool>("readable");
        QTest::newRow("read") << true;
        QTest::newRow("unreadable") << false;
    }
    void lookUpWaitsForTheDictionary() {
        QFETCH(bool, readable);
        StandInServer reading;
        std::promise<std::shared_ptr<const StandInDictionary>> read;
        installDictionaryRoutes(reading, read.get_future().share());
        httplib::Client other("127.0.0.1", reading.port());
        other.set_read_timeout(120, 0);
        auto frequency = other.Get("/apic/sys/WordFrequency?word=happy");
        QVERIFY(frequency);
        QCOMPARE(frequency->body, std::string("{}"));
        auto lookUp = std::async(std::launch::async, [port = reading.port()] {
            httplib::Client c("127.0.0.1", port);
            c.set_read_timeout(120, 0);
            auto r = c.Get("/apic/sys/translate?word=happy");
            return r ? r->body : std::string("no answer");
        });
        // It has arrived, and its handler cannot answer before the dictionary is there.
        QTRY_VERIFY(!reading.requestsTo("/apic/sys/translate").empty());
        QCOMPARE(lookUp.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        read.set_value(readable ? dictionary : nullptr);
        const std::string body = lookUp.get();
        if (!readable) {
            QCOMPARE(parsedJson(body).value("message", std::string()),
                     std::string(StandInDictionary::unreadableMessage));
            return;
        }
        const SearchTranslateDogDto answer = SearchTranslateDogDto::fromJson(parsedJson(body));
        QVERIFY(answer.dict);
        QVERIFY2(answer.dict->base.pron_am.text.contains(QStringLiteral("hˈæpi")),
                 qPrintable(answer.dict->base.pron_am.text));
    }

    // Nothing is made up: without Chinese meanings the word in its sentence gets the line that
    // says no sentence translation is available offline (or the line's own subtitle when the
    // request carries it), and there is no frequency data.
    void nothingMadeUp() {
        auto sentence = get("/apic/sys/WordSentenceTranslate?word=happy&sentence=" +
                            encoded(QStringLiteral("I am happy.")));
        QVERIFY(sentence);
        const json::Json contents = parsedJson(sentence->body).at("contents");
        QVERIFY(contents == json::Json::array({StandInDictionary::noSentenceTranslation}));
        auto own = get(
            "/apic/sys/WordSentenceTranslate?word=happy&sentence=" + encoded(QStringLiteral("I am happy.")) +
            "&chinese=" + encoded(QStringLiteral("我很开心。")));
        QVERIFY(own);
        QVERIFY(parsedJson(own->body).at("contents") == json::Json::array({"我很开心。"}));
        auto frequency = get("/apic/sys/WordFrequency?word=happy");
        QVERIFY(frequency);
        QCOMPARE(frequency->body, std::string("{}"));
    }
};

QTEST_GUILESS_MAIN(TestStandInLookups)
#include "test_stand_in_lookups.moc"
