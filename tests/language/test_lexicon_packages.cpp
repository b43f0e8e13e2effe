// The phrase and word-couplet packages made from a small WordNet slice: the phrases, loaded into
// the phrase library's buckets, find the inflected forms in a table of sentences and nothing in
// a table of near misses; a word's couplet file has the keys and types the library reads.
#include "wordnet_slice.h"

#include "lexicon.h"
#include "wordnet.h"

#include "language/short_sentence_helper.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace orvan;
using namespace orvan::test;

namespace {

// Test data and expectations are coupled: the sentence table and the couplet table below both
// depend on these synsets, so a changed word, pointer or gloss can break rows in either. In the
// pointers, "!" is WordNet's symbol for an antonym and "+" for a derivationally related form.
WordNetSlice slice() {
    WordNetSlice s;
    s.add({"give",
           'v',
           {"give"},
           {{"+", "giver", "0101"}},
           {8},
           "transfer possession of something; \"I gave her my money\""});
    s.add({"give_up", 'v', {"give_up"}, {}, {8}, "stop doing or maintaining; \"She gave up the idea\""});
    // The lemma lacks the "to" that the sentence table expects in "look forward to". Among these
    // synsets, "forward to" appears just in the quoted examples here and under look, so those
    // quotations are part of the test data.
    s.add({"look_forward",
           'v',
           {"look_forward"},
           {},
           {22},
           "expect or hope for; \"We look forward to the holiday\""});
    s.add({"look",
           'v',
           {"look"},
           {},
           {2},
           "perceive with attention; \"They looked forward to the trip\"; \"Look at this!\""});
    // As with look_forward, the "of" of "take care of" is found in the quoted examples and not in
    // the lemma.
    s.add({"take_care",
           'v',
           {"take_care"},
           {},
           {2},
           "be careful or look after; \"She takes care of the children\"; \"He took care of it\""});
    s.add({"take", 'v', {"take"}, {}, {8}, "carry out; \"Take the bus\""});
    s.add({"happy",
           'a',
           {"happy"},
           {{"!", "unhappy", "0101"}, {"+", "happiness", "0101"}},
           {},
           "enjoying or showing joy; \"a happy smile\""});
    s.add({"unhappy", 'a', {"unhappy"}, {{"!", "happy", "0101"}}, {}, "not happy"});
    // This is the synset that gives happy its synonym. Its type is 's', WordNet's satellite
    // adjective, yet the couplet test expects glad under "adjective".
    s.add({"glad", 's', {"glad", "happy"}, {}, {}, "eagerly disposed to act; \"glad to help\""});
    s.add({"happiness", 'n', {"happiness"}, {{"+", "happy", "0101"}}, {}, "state of well-being"});
    s.add({"piece_of_cake",
           'n',
           {"piece_of_cake", "breeze"},
           {},
           {},
           "an easy task; \"it was a piece of cake\""});
    // A capitalised lemma of several words: the sentence table expects no match for "The Gulf of
    // Mexico is warm."
    s.add({"gulf", 'n', {"Gulf_of_Mexico"}, {}, {}, "an arm of the Atlantic"});
    s.add({"giver", 'n', {"giver"}, {{"+", "give", "0101"}}, {}, "someone who gives"});
    // Irregular forms serve both packages: "gave" is needed for the match "gave it up" and for the
    // inflections of give. Regular forms such as "gives" and "giving" are not listed and have to
    // come from rules.
    s.exception('v', "gave", "give");
    s.exception('v', "given", "give");
    s.exception('v', "took", "take");
    s.exception('v', "taken", "take");
    s.exception('a', "happier", "happy");
    s.exception('a', "happiest", "happy");
    return s;
}

// Text that is not a JSON object gives an empty object here, so a malformed file shows up as
// missing keys in the caller's checks.
QJsonObject parsed(const std::string& json) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

// Keeps the order of the array, which makes the comparisons in coupletFiles sensitive to order. A
// value that is not an array gives an empty list.
QStringList texts(const QJsonValue& list) {
    QStringList out;
    for (const QJsonValue& v : list.toArray())
        out << v.toString();
    return out;
}

} // namespace

class TestLexiconPackages : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    // Built in the order of declaration, since lex is made from *wordnet and wordnet from the
    // folder; destruction runs the other way, so the folder is removed last.
    std::unique_ptr<lexicon::WordNet> wordnet;
    std::unique_ptr<lexicon::Lexicon> lex;
    std::vector<lexicon::PhraseEntry> phrases;

private Q_SLOTS:
    // Qt Test runs this once before the tests and skips them all if a check here fails.
    void initTestCase() {
        QVERIFY(slice().write(folder.path()));
        wordnet = std::make_unique<lexicon::WordNet>(folder.path().toStdString());
        lex = std::make_unique<lexicon::Lexicon>(*wordnet);
        phrases = lex->phrases();
        // The package files as the phrase library reads them into rows.
        Rows rows;
        // The rows are taken from the written JSON rather than from the entry's fields, so the
        // sentence tests also cover how a regex survives escaping and parsing.
        for (const lexicon::PhraseEntry& e : phrases) {
            const QJsonObject file = parsed(lexicon::phraseFileJson(e));
            rows << Row{{QStringLiteral("prototype"), file.value(QStringLiteral("prototype")).toString()},
                        {QStringLiteral("regex"), file.value(QStringLiteral("regex")).toString()}};
        }
        ShortSentenceHelper::installBuckets(ShortSentenceHelper::buildBuckets(rows));
    }
    // The buckets are installed through a static call and not held by this object, so they are
    // emptied explicitly at the end.
    void cleanupTestCase() { ShortSentenceHelper::installBuckets({}); }

    void phrasesFindInflectedForms_data() {
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("expected"); // the matched text, "" for no match
        auto row = [](const char* sentence, const char* expected) {
            QTest::newRow(sentence) << QString::fromUtf8(sentence) << QString::fromUtf8(expected);
        };
        row("Never give up!", "give up");
        row("Never GIVE UP!", "GIVE UP");
        row("She gives up too easily.", "gives up");
        row("I gave it up last year.", "gave it up");
        row("He has given up smoking.", "given up");
        // Two words may stand between verb and particle here, while "Give them all up." below must
        // not match, so the gap is not a matter of word count alone.
        row("They are giving the house up.", "giving the house up");
        row("We look forward to seeing you.", "look forward to");
        row("She looked forward to the trip.", "looked forward to");
        row("I am looking forward to it.", "looking forward to");
        row("Please take care of him.", "take care of");
        row("He took care of everything.", "took care of");
        row("It was a piece of cake.", "piece of cake");
        // None of the synsets above contains this phrase, so the match cannot come from their
        // data.
        row("In spite of the rain, we went.", "In spite of");
        // Near misses.
        row("He gave upward.", "");
        row("Give them all up.", "");
        row("We look at the forward line.", "");
        // "forward" must end at a word boundary, or "forwards" would match.
        row("Look forwards to it.", "");
        row("Take the care package.", "");
        row("It was a piece of the cake.", "");
        row("He gave it to me.", "");
        row("The Gulf of Mexico is warm.", "");
    }
    void phrasesFindInflectedForms() {
        QFETCH(QString, sentence);
        QFETCH(QString, expected);
        const ShortSentenceEntry e = ShortSentenceHelper::matchSentence(sentence);
        // No entry and an entry without matched text both compare as the empty string.
        QCOMPARE(e ? e->matchText.value_or(QString()) : QString(), expected);
    }

    // Each row is a file of the six keys the library reads; ids and prototypes are unique.
    void phraseFilesHaveTheRowKeys() {
        // Without this check an empty list would pass the loop and both uniqueness comparisons.
        QVERIFY(!phrases.empty());
        QSet<QString> ids, prototypes;
        for (const lexicon::PhraseEntry& e : phrases) {
            const QJsonObject file = parsed(lexicon::phraseFileJson(e));
            // Six keys in total, with four strings and two nulls checked below, leaves no room for
            // an extra key. A missing key reads as undefined, which is neither a string nor null,
            // so it fails too.
            QCOMPARE(file.keys().size(), 6);
            for (const char* key : {"id", "prototype", "regex", "create_time"})
                QVERIFY2(file.value(QLatin1String(key)).isString(), key);
            for (const char* key : {"user_id", "update_time"})
                QVERIFY2(file.value(QLatin1String(key)).isNull(), key);
            ids << file.value(QStringLiteral("id")).toString();
            prototypes << file.value(QStringLiteral("prototype")).toString();
        }
        // A set drops duplicates, so one repeated id among ten phrases would give 9 against 10.
        QCOMPARE(ids.size(), int(phrases.size()));
        QCOMPARE(prototypes.size(), int(phrases.size()));
    }

    // A word's file: "word", "valid" and one object per part of speech with five lists of texts.
    void coupletFiles_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("pos");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("expected");
        auto row = [](const char* name, const char* word, const char* pos, const char* key,
                      QStringList expected) {
            QTest::newRow(name) << QString::fromLatin1(word) << QString::fromLatin1(pos)
                                << QString::fromLatin1(key) << expected;
        };
        row("irregular comparison", "happy", "adjective", "inflections", {"happier", "happiest"});
        row("synonyms of the same synsets", "happy", "adjective", "synonyms", {"glad"});
        row("antonyms", "happy", "adjective", "antonyms", {"unhappy"});
        row("word family", "happy", "adjective", "word_family", {"happiness"});
        row("irregular verb", "give", "verb", "inflections", {"gives", "gave", "given", "giving"});
        // The lemma give_up is expected with a space in place of its underscore.
        row("collocations", "give", "verb", "collocations", {"give up"});
        row("derivation", "give", "verb", "word_family", {"giver"});
        row("regular plural", "giver", "noun", "inflections", {"givers"});
    }
    void coupletFiles() {
        QFETCH(QString, word);
        QFETCH(QString, pos);
        QFETCH(QString, key);
        QFETCH(QStringList, expected);
        const QJsonObject file = parsed(lexicon::coupletFileJson(lex->couplet(word.toStdString())));
        QCOMPARE(file.value(QStringLiteral("word")).toString(), word);
        QCOMPARE(file.value(QStringLiteral("valid")), QJsonValue(true));
        QVERIFY(file.value(QStringLiteral("data")).isArray());
        QJsonObject entry;
        // The shape of every part of speech is checked, not just the one the row asks for: "pos"
        // and five lists make the six keys, and a comma inside a text fails.
        for (const QJsonValue& d : file.value(QStringLiteral("data")).toArray()) {
            QVERIFY(d.isObject());
            const QJsonObject o = d.toObject();
            QCOMPARE(o.keys().size(), 6);
            QVERIFY(o.value(QStringLiteral("pos")).isString());
            for (const char* list : {"inflections", "collocations", "synonyms", "antonyms", "word_family"}) {
                QVERIFY2(o.value(QLatin1String(list)).isArray(), list);
                for (const QJsonValue& v : o.value(QLatin1String(list)).toArray())
                    QVERIFY(v.isString() && !v.toString().contains(QLatin1Char(',')));
            }
            if (o.value(QStringLiteral("pos")).toString() == pos) entry = o;
        }
        // Reports a missing part of speech by name, before the comparison of lists could fail less
        // clearly.
        QVERIFY2(!entry.isEmpty(), qPrintable(pos));
        QCOMPARE(texts(entry.value(key)), expected);
    }

    // A word outside the slice must give an empty result rather than an exception.
    void unknownWordHasNoEntry() { QVERIFY(lex->couplet("zzyzx").senses.empty()); }
};

// Runs on QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestLexiconPackages)
#include "test_lexicon_packages.moc"
