// The stand-in's graded-reading texts as the program reads them: numeric ids in one folder, the
// paragraphs with pictures between them, blanks, quotes and "……", a paragraph without sound,
// the neighbours inside the folder, the collection of type 2, the category path, and speech made
// word by word by flite whose token times are exact sample positions.
#include "catalogue_harness.h"
#include "stand_in_process.h"
#include "stand_in_reading.h"

#include "server/big_read_api.h"
#include "server/collect_api.h"
#include "server/learning_list_api.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>

#include <cmath>

#include <fstream>

using namespace orvan;
using namespace orvan::test;

namespace {
QString textId(const char* folder, int n) {
    return QString::fromStdString(StandInCatalogue::readingTextId(folder, n));
}
} // namespace

class TestCatalogueReadingStandIn : public QObject {
    Q_OBJECT
    std::unique_ptr<CatalogueHarness> h;

private Q_SLOTS:
    void init() { h = std::make_unique<CatalogueHarness>(); }
    void cleanup() { h.reset(); }

    // A folder's texts have numeric ids, distinct across folders, from the one source.
    void folderTextsHaveNumericIds() {
        ApiQuery query{{QStringLiteral("rid"), QStringLiteral("R1-B-2")},
                       {QStringLiteral("PageIndex"), 1},
                       {QStringLiteral("PageSize"), 10000}};
        const auto list = resultOf(BigReadApi::readList(query));
        QCOMPARE(list.size(), size_t(8));
        QSet<QString> seen;
        for (size_t i = 0; i < list.size(); ++i) {
            QCOMPARE(list[i].id, textId("R1-B-2", int(i) + 1));
            bool numeric = false;
            list[i].id.toLongLong(&numeric);
            QVERIFY(numeric);
            seen.insert(list[i].id);
        }
        QVERIFY(!seen.contains(textId("R1-B-3", 1)) && !seen.contains(textId("R1-A-2", 1)));
    }

    // The first text: pictures between paragraphs (after sorting by "sort"), every kind of
    // token, one paragraph without sound, times that never run backwards.
    void aTextHasEveryKindOfParagraphAndToken() {
        const QString id = textId("R1-A-1", 1);
        const ReadingContent text = resultOf(BigReadApi::readDetail({{QStringLiteral("id"), id}}));
        QCOMPARE(text.id.value_or(QString()), id);
        QCOMPARE(text.pId.value_or(QString()), QStringLiteral("R1-A-1"));
        std::vector<ContentItem> items = text.contents;
        QVERIFY(!std::is_sorted(items.begin(), items.end(),
                                [](const ContentItem& a, const ContentItem& b) { return a.sort < b.sort; }));
        std::sort(items.begin(), items.end(),
                  [](const ContentItem& a, const ContentItem& b) { return a.sort < b.sort; });
        QString kinds;
        for (const ContentItem& c : items)
            kinds += c.type == 1 ? QLatin1Char('P') : QLatin1Char('T');
        QCOMPARE(kinds, QStringLiteral("PTTPTT"));
        QStringList tokens;
        int withoutAudio = 0;
        for (const ContentItem& c : items) {
            if (c.type == 1) {
                QVERIFY(c.content.endsWith(QStringLiteral(".jpg")));
                continue;
            }
            if (!c.audio) ++withoutAudio;
            double last = 0;
            for (const WordDto& w : c.words) {
                tokens << w.word.value_or(QString());
                QVERIFY(w.start.toDouble() >= last - 1e-9);
                QVERIFY(w.end.toDouble() >= w.start.toDouble());
                last = w.end.toDouble();
            }
        }
        QCOMPARE(withoutAudio, 1);
        for (const char* kind : {" ", "  ", "\"", "……", ",", ".", "!"})
            QVERIFY2(tokens.contains(QString::fromUtf8(kind)), kind);
        // A quote right after a sentence's end mark.
        QVERIFY(tokens.join(QString()).contains(QStringLiteral("sour.\"")));
    }

    // Next and previous stay inside the folder and end at its ends.
    void neighboursInTheFolder() {
        QCOMPARE(resultOf(BigReadApi::getNext(textId("R1-A-1", 1))).tid.value_or(QString()),
                 textId("R1-A-1", 2));
        QCOMPARE(resultOf(BigReadApi::getLast(textId("R1-A-1", 2))).tid.value_or(QString()),
                 textId("R1-A-1", 1));
        QVERIFY(!resultOf(BigReadApi::getNext(textId("R1-A-1", 8))).tid);
        QVERIFY(!resultOf(BigReadApi::getLast(textId("R1-A-1", 1))).tid);
    }

    // Collecting turns the flag over and the text appears in the collection of type 2 only.
    void collectChangesTheMark() {
        const QString id = textId("R1-A-1", 3);
        QVERIFY(!resultOf(LearningListApi::getIscollect(id, 2)));
        resultOf(LearningListApi::addCollect(id, false, 2));
        QVERIFY(resultOf(LearningListApi::getIscollect(id, 2)));
        const auto texts = resultOf(CollectApi::getCollectList(2, 10000, true));
        QCOMPARE(texts.size(), size_t(1));
        QCOMPARE(texts[0].id, id);
        QVERIFY(resultOf(CollectApi::getCollectList(1, 10000, true)).empty());
        resultOf(LearningListApi::addCollect(id, true, 2));
        QVERIFY(!resultOf(LearningListApi::getIscollect(id, 2)));
    }

    // The category path runs from the root down; its second entry names the level.
    void categoryPath() {
        const auto path =
            resultOf(BigReadApi::readParentCategory({{QStringLiteral("id"), QStringLiteral("R1-B-2")}}));
        QCOMPARE(path.size(), size_t(4));
        QCOMPARE(path[1].name, QString::fromUtf8("一级 200L"));
        QCOMPARE(path[3].id, QStringLiteral("R1-B-2"));
        QVERIFY(resultOf(BigReadApi::readParentCategory({{QStringLiteral("id"), QStringLiteral("none")}}))
                    .empty());
    }

    // Real speech: each paragraph's WAV holds exactly its tokens' times (a word's samples start
    // at its start and end at its end), and the storage serves it.
    void speechWithExactWordTimes() {
        ScratchFolder dir;
        QVERIFY(StandInReading::prepare(dir.path()));
        const StandInReading::Text text = StandInReading::text(0, dir.path());
        const StandInReading::Text estimate = StandInReading::text(0, {});
        bool differs = false;
        for (size_t n = 0; n < text.items.size(); ++n) {
            const StandInReading::Item& item = text.items[n];
            if (item.type != 2 || !item.hasAudio) continue;
            const std::string wav = readFileBytes(dir.file("reading-0-" + std::to_string(n) + ".wav"));
            QVERIFY(wav.size() > 44);
            QCOMPARE(wav.substr(0, 4), std::string("RIFF"));
            const double seconds = double(wav.size() - 44) / 2 / 8000;
            QVERIFY(item.tokens.back().end < seconds);
            for (size_t k = 0; k < item.tokens.size(); ++k) {
                const auto& t = item.tokens[k];
                // A word has sound of its own; marks and blanks take no time.
                const bool word =
                    QString::fromStdString(t.word).contains(QRegularExpression(QStringLiteral("[A-Za-z]")));
                QCOMPARE(t.end > t.start, word);
                // Sample positions at 8 kHz.
                QCOMPARE(std::llround(t.start * 8000) / 8000.0, t.start);
                if (std::abs(t.end - estimate.items[n].tokens[k].end) > 1e-6) differs = true;
            }
            // A word's samples begin with its start: flite's output is not all silence.
            const auto& w = item.tokens[0].word == "\"" ? item.tokens[1] : item.tokens[0];
            const size_t from = 44 + size_t(std::llround(w.start * 8000)) * 2;
            const size_t to = 44 + size_t(std::llround(w.end * 8000)) * 2;
            int loud = 0;
            for (size_t b = from; b + 1 < to; b += 2)
                loud +=
                    std::abs(int(int16_t(uint16_t(uint8_t(wav[b])) | uint16_t(uint8_t(wav[b + 1]) << 8)))) >
                    500;
            QVERIFY(loud > 0);
        }
        QVERIFY(differs);
        // Cached: a second preparation makes nothing new.
        const auto before = readFileBytes(dir.file("reading-0.times.json"));
        QVERIFY(StandInReading::prepare(dir.path()));
        QCOMPARE(readFileBytes(dir.file("reading-0.times.json")), before);

        StandInReading::install(h->api->server, dir.path());
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(
            QString::fromStdString(h->api->server.baseUrl() + "/oss/" + StandInReading::audioKey(0, 1))))));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(30000));
        QCOMPARE(reply->readAll().toStdString(), readFileBytes(dir.file("reading-0-1.wav")));
        const QString detail = QString::fromStdString(StandInReading::detailJson(0, "1", "f", dir.path()));
        QVERIFY(detail.contains(QStringLiteral("catalogue/reading/reading-0-1.wav")));
    }
};

QTEST_MAIN(TestCatalogueReadingStandIn)
#include "test_catalogue_reading_stand_in.moc"
