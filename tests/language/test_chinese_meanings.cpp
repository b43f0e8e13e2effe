// The Chinese meanings made from a Chinese-English dictionary read in reverse, on a small
// dictionary written in the CC-CEDICT format and a small WordNet slice: each word gets the
// headwords whose glosses name it, under the part of speech the gloss or the entry tells, old
// and regional renderings after the plain ones; proper names, pointers to other entries and
// headwords with Latin letters give nothing; the table reads back as written, also from the
// JavaScript module an npm package wraps the dictionary in.
#include "wordnet_slice.h"

#include "chinese_meanings.h"
#include "wordnet.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace orvan;
using namespace orvan::test;
using lexicon::Pos;

namespace {

const char* kDictionary = "# CC-CEDICT\n"
                          "# License:\n"
                          "# Creative Commons Attribution-ShareAlike 4.0 International License\n"
                          "快 快 [kuai4] /rapid/quick/speed/rate/soon/\n"
                          "迅速 迅速 [xun4 su4] /rapid; speedy; quick/\n"
                          "快樂 快乐 [kuai4 le4] /happy; merry/\n"
                          "跑 跑 [pao3] /to run/to run away/\n"
                          "奔跑 奔跑 [ben1 pao3] /to run/\n"
                          "跑步 跑步 [pao3 bu4] /to walk quickly/to march/to run (as a sport)/\n"
                          "奔 奔 [ben1] /(literary) to run/\n"
                          "狗 狗 [gou3] /dog/CL:隻|只[zhi1],條|条[tiao2]/\n"
                          "北京 北京 [Bei3 jing1] /Beijing/happy/\n"
                          "快 快 [Kuai4] /surname Kuai/\n"
                          "樂 乐 [le4] /see 快樂|快乐[kuai4 le4]/\n"
                          "DVD DVD [D V D] /DVD/dog/\n"
                          "開心 开心 [kai1 xin1] /to feel happy/to rejoice/\n"
                          "活肉 活肉 [huo2 rou4] /quick/\n";

// Counts and tags of a Chinese word list (the jieba segmenter's form).
const char* kCounts = "快 5000 a\n迅速 10 a\n活肉 3 n\n狗 3000 n\n";

lexicon::WordNet wordnet(const QTemporaryDir& dir) {
    WordNetSlice s;
    s.add({"quick1", 'a', {"quick"}, {}, {}, "moving fast"});
    s.add({"quick2", 'a', {"quick", "speedy"}, {}, {}, "apprehending readily"});
    s.add({"quickn", 'n', {"quick"}, {}, {}, "any area of the body that is highly sensitive to pain"});
    s.add({"rapid", 'a', {"rapid"}, {}, {}, "done quickly"});
    s.add({"happy", 'a', {"happy"}, {}, {}, "enjoying or showing joy"});
    s.add({"run", 'v', {"run"}, {}, {2}, "move fast by using one's feet"});
    s.add({"runn", 'n', {"run"}, {}, {}, "a score in baseball"});
    s.add({"dog", 'n', {"dog"}, {}, {}, "a member of the genus Canis"});
    s.add({"rejoice", 'v', {"rejoice"}, {}, {2}, "feel happiness"});
    s.tagCount('a', "quick", 5); // the adjective is the most used part of quick
    s.write(dir.path());
    return lexicon::WordNet(dir.path().toStdString());
}

std::vector<std::string> meaningsOf(const lexicon::ChineseMeanings& all, const std::string& word, Pos pos) {
    auto it = all.find(word);
    if (it == all.end()) return {};
    for (const lexicon::ChineseMeaning& m : it->second)
        if (m.pos == pos) return m.means;
    return {};
}

QStringList listed(const std::vector<std::string>& means) {
    QStringList out;
    for (const std::string& m : means)
        out << QString::fromStdString(m);
    return out;
}

} // namespace

class TestChineseMeanings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void wordsGetTheHeadwordsThatNameThem_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("pos");
        QTest::addColumn<QStringList>("means"); // in order
        QTest::addColumn<bool>("withCounts");
        // Glossed "quick" without a part of speech: the word's most used part (adjective); the
        // first sense of an entry first.
        QTest::newRow("adjective, by WordNet's use")
            << "quick" << int(Pos::adjective) << QStringList{"活肉", "迅速", "快"} << false;
        QTest::newRow("nothing under the noun") << "quick" << int(Pos::noun) << QStringList{} << false;
        // The word list tags 活肉 a noun and counts 快 as far more common than 迅速.
        QTest::newRow("by the word list")
            << "quick" << int(Pos::adjective) << QStringList{"快", "迅速"} << true;
        QTest::newRow("noun by the word list's tag")
            << "quick" << int(Pos::noun) << QStringList{"活肉"} << true;
        // "to run": a verb; the literary one last; a sense with a note after the plain ones.
        QTest::newRow("verb from \"to ...\"")
            << "run" << int(Pos::verb) << QStringList{"奔跑", "跑", "跑步", "奔"} << false;
        // A classifier makes a noun; a headword with Latin letters gives nothing.
        QTest::newRow("noun with a classifier") << "dog" << int(Pos::noun) << QStringList{"狗"} << false;
        // A proper name's gloss and a pointer to another entry give nothing.
        QTest::newRow("names and pointers left out")
            << "happy" << int(Pos::adjective) << QStringList{"快乐"} << false;
        QTest::newRow("\"to feel happy\" is no meaning of happy")
            << "rejoice" << int(Pos::verb) << QStringList{"开心"} << false;
    }
    void wordsGetTheHeadwordsThatNameThem() {
        QFETCH(QString, word);
        QFETCH(int, pos);
        QFETCH(QStringList, means);
        QFETCH(bool, withCounts);
        QTemporaryDir dir;
        const lexicon::WordNet wn = wordnet(dir);
        const lexicon::ChineseWordCounts counts =
            withCounts ? lexicon::parseChineseWordCounts(kCounts) : lexicon::ChineseWordCounts{};
        const lexicon::ChineseMeanings all = lexicon::reverseCedict(kDictionary, wn, 6, counts);
        QCOMPARE(listed(meaningsOf(all, word.toStdString(), Pos(pos))), means);
        QVERIFY(!all.count("beijing") && !all.count("kuai") && !all.count("dvd"));
    }

    // The table reads back as written, parts in WordNet's order; the dictionary comes also from
    // the JavaScript module of an npm package, and its header (the licence) is kept.
    void tableAndSources() {
        QTemporaryDir dir;
        const lexicon::WordNet wn = wordnet(dir);
        const lexicon::ChineseMeanings all = lexicon::reverseCedict(kDictionary, wn, 2);
        QCOMPARE(listed(meaningsOf(all, "run", Pos::verb)), (QStringList{"奔跑", "跑"}));
        const std::string tsv = lexicon::chineseMeaningsTsv(all);
        QVERIFY(tsv.find("run\tv\t奔跑；跑\n") != std::string::npos);
        const lexicon::ChineseMeanings back = lexicon::parseChineseMeaningsTsv(tsv);
        QCOMPARE(back.size(), all.size());
        for (const auto& [word, list] : all) {
            QCOMPARE(back.at(word).size(), list.size());
            for (size_t i = 0; i < list.size(); ++i) {
                QCOMPARE(back.at(word)[i].pos, list[i].pos);
                QCOMPARE(back.at(word)[i].means, list[i].means);
            }
        }
        QVERIFY(lexicon::parseChineseMeaningsTsv("broken line\nrun\tx\t跑\n").empty());

        const std::string module = std::string("module.exports = `") + kDictionary + "`;\n";
        QCOMPARE(lexicon::cedictText(module), std::string(kDictionary));
        QCOMPARE(lexicon::cedictText(kDictionary), std::string(kDictionary));
        const std::string header = lexicon::cedictHeader(kDictionary);
        QVERIFY(header.find("Attribution-ShareAlike 4.0") != std::string::npos);
        QVERIFY(header.find("快") == std::string::npos);
    }
};

QTEST_GUILESS_MAIN(TestChineseMeanings)
#include "test_chinese_meanings.moc"
