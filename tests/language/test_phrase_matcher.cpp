// The phrase library's pattern handling and the longest-match phrase matcher, on buckets built
// from rows in memory.
#include "language/pattern_translation.h"
#include "language/short_sentence_helper.h"

#include <QTest>

using namespace orvan;

namespace {

// Leaving out regex stores an invalid QVariant, which is not the same as an empty string.
// bucketsFromRows relies on the difference: the first makes the prototype the pattern, the second
// leaves the entry's text empty.
Row phraseRow(const QString& prototype, const QVariant& regex = QVariant()) {
    return Row{{QStringLiteral("prototype"), prototype}, {QStringLiteral("regex"), regex}};
}

// The buckets live in static state that matchSentence reads, so a test has to load its rows before
// it matches. A second load in one test replaces the rows of the first.
void load(const Rows& rows) {
    ShortSentenceHelper::installBuckets(ShortSentenceHelper::buildBuckets(rows));
}

QString matchedText(const QString& sentence) {
    const ShortSentenceEntry e = ShortSentenceHelper::matchSentence(sentence);
    return e ? e->matchText.value_or(QStringLiteral("<none>")) : QStringLiteral("<no match>");
}

} // namespace

class TestPhraseMatcher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this after each test function and each data row. Without it the installed rows
    // would leak into the next test, and the first check of nothingToMatch needs an empty library.
    void cleanup() { ShortSentenceHelper::installBuckets({}); }

    // ECMAScript text read by PCRE2 as an ECMAScript engine would, or matched literally.
    void ecmaTranslation_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("multiLine");
        QTest::addColumn<bool>("dotAll");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("expected"); // the first match, or "<none>"
        QTest::addColumn<bool>("literal");

        // The argument order differs from the column order: literal is streamed last but passed
        // before the two modes, so that those can default to false. A row ending in "false, true"
        // is therefore a non-literal pattern in multi-line mode.
        auto row = [](const char* name, const char* pattern, const QString& subject, const QString& expected,
                      bool literal, bool multiLine = false, bool dotAll = false) {
            QTest::newRow(name) << QString::fromUtf8(pattern) << multiLine << dotAll << subject << expected
                                << literal;
        };
        // The pattern holds a backslash, a u and four hex digits, a form PCRE2 rejects by default,
        // while the subject holds the real letters. It matches only if the escape is translated.
        row("unicode escape", "\\u00e9t\\u00e9", QStringLiteral("un été"), QStringLiteral("été"), false);
        // ECMAScript counts U+00A0 and U+3000 as white space. PCRE2's \s covers only ASCII unless
        // Unicode properties are on, so the set has to be widened.
        row("space set has no-break space", "a\\sb", QStringLiteral("a\u00a0b"), QStringLiteral("a\u00a0b"),
            false);
        // Inside brackets the wider set must be added as bare members, because a nested pair of
        // brackets would change the class.
        row("space set in a class", "[\\s]x", QStringLiteral("\u3000x"), QStringLiteral("\u3000x"), false);
        row("non-space excludes ideographic space", "a\\Sb", QStringLiteral("a\u3000b"),
            QStringLiteral("<none>"), false);
        // PCRE2 takes a ] straight after [^ or [ as a member of the class, so this pattern and the
        // next would be unterminated there. In ECMAScript both are complete classes.
        row("[^] is any character", "a[^]b", QStringLiteral("a\nb"), QStringLiteral("a\nb"), false);
        row("[] matches nothing", "a[]b", QStringLiteral("ab"), QStringLiteral("<none>"), false);
        // By default PCRE2 lets $ match before a final line break as well. ECMAScript without
        // multi-line mode accepts only the very end, so "the end\n" must fail.
        row("dollar only at the very end", "end$", QStringLiteral("the end\n"), QStringLiteral("<none>"),
            false);
        row("dollar at the end", "end$", QStringLiteral("the end"), QStringLiteral("end"), false);
        row("multi-line dollar before a line break", "end$", QStringLiteral("end\nx"), QStringLiteral("end"),
            false, true);
        // ECMAScript's dot stops at \r, U+2028 and U+2029 as well as \n. The next row shows that
        // dot-all mode lifts this.
        row("dot stops at a carriage return", "a.b", QStringLiteral("a\rb"), QStringLiteral("<none>"), false);
        row("dot-all dot", "a.b", QStringLiteral("a\rb"), QStringLiteral("a\rb"), false, false, true);
        // In PCRE2 \v is a whole set of vertical spaces, in ECMAScript the single character
        // U+000B. The subject is split into two string literals because b is a hex digit: "\x0bb"
        // would be read as one longer escape.
        row("vertical tab escape", "a\\vb",
            QStringLiteral("a\x0b"
                           "b"),
            QStringLiteral("a\x0b"
                           "b"),
            false);
        row("lazy quantifier", "a+?b", QStringLiteral("aab"), QStringLiteral("aab"), false);
        // The pattern carries no flag, so ignoring case is the standing behaviour of compileEcma.
        // The captured text keeps the subject's own case.
        row("case-insensitive", "give up", QStringLiteral("GIVE UP"), QStringLiteral("GIVE UP"), false);
        row("look-behind", "(?<=no )way", QStringLiteral("no way"), QStringLiteral("way"), false);
        // PCRE2-only forms are matched as the literal text.
        row("C++ is literal", "C++", QStringLiteral("I like c++ a lot"), QStringLiteral("c++"), true);
        // The subject tells the two readings apart: a real possessive quantifier would skip "a++b"
        // and find "aab", while the literal reading finds the first four characters.
        row("possessive", "a++b", QStringLiteral("a++b aab"), QStringLiteral("a++b"), true);
        // Read as a quantifier this would match "xx" at the start. The expected text is the later,
        // literal "x{2}+".
        row("possessive braces", "x{2}+", QStringLiteral("xx x{2}+"), QStringLiteral("x{2}+"), true);
        row("quote block", "\\Qa.b\\E", QStringLiteral("\\Qa.b\\E"), QStringLiteral("\\Qa.b\\E"), true);
        row("keep out", "a\\Kb", QStringLiteral("ab"), QStringLiteral("<none>"), true);
        row("verb", "(*SKIP)a", QStringLiteral("a"), QStringLiteral("<none>"), true);
        row("branch reset", "(?|a|b)", QStringLiteral("b"), QStringLiteral("<none>"), true);
        row("recursion", "a(?R)?b", QStringLiteral("aabb"), QStringLiteral("<none>"), true);
        // Literal matching keeps the backslash as a character to be found, so a bare "e" is not
        // enough.
        row("escape e", "\\e", QStringLiteral("e"), QStringLiteral("<none>"), true);
        row("escape a", "\\a", QStringLiteral("a"), QStringLiteral("<none>"), true);
        row("escape A", "\\Astart", QStringLiteral("start"), QStringLiteral("<none>"), true);
        row("escape z", "end\\z", QStringLiteral("end"), QStringLiteral("<none>"), true);
        row("escape Z", "end\\Z", QStringLiteral("end"), QStringLiteral("<none>"), true);
        row("escape G", "\\Ga", QStringLiteral("a"), QStringLiteral("<none>"), true);
        row("escape h", "a\\hb", QStringLiteral("a b"), QStringLiteral("<none>"), true);
        row("escape R", "a\\Rb", QStringLiteral("a\nb"), QStringLiteral("<none>"), true);
        row("POSIX class", "[[:alpha:]]", QStringLiteral("x"), QStringLiteral("<none>"), true);
        row("other property escape", "\\p{Lu}", QStringLiteral("A"), QStringLiteral("<none>"), true);
        // A pattern that cannot be compiled also falls back to its own text, which is why the
        // expression is still valid.
        row("unterminated class", "[ab", QStringLiteral("[ab"), QStringLiteral("[ab"), true);
    }
    void ecmaTranslation() {
        QFETCH(QString, pattern);
        QFETCH(bool, multiLine);
        QFETCH(bool, dotAll);
        QFETCH(QString, subject);
        QFETCH(QString, expected);
        QFETCH(bool, literal);
        // Starting from the opposite of the expected value makes the comparison below fail if
        // compileEcma never writes the flag.
        bool wasLiteral = !literal;
        const QRegularExpression re =
            PatternTranslation::compileEcma(pattern, {multiLine, dotAll}, &wasLiteral);
        // This holds for the broken sources too, such as "[ab" and "C++", because their literal
        // form is what gets compiled.
        QVERIFY2(re.isValid(), qPrintable(re.errorString()));
        QCOMPARE(wasLiteral, literal);
        const QRegularExpressionMatch m = re.match(subject);
        QCOMPARE(m.hasMatch() ? m.captured(0) : QStringLiteral("<none>"), expected);
    }

    // A pattern that backtracks without end gives no match instead of freezing the caller.
    void catastrophicPatternEndsWithoutMatch() {
        // Nested quantifiers are legal, so the expression compiles. The trouble shows only when a
        // subject is matched.
        const QRegularExpression re = PatternTranslation::compileEcma(QStringLiteral("(a+)+$"), {});
        QVERIFY(re.isValid());
        // The final b keeps $ from matching, so each way of splitting the run of a's may be tried.
        // A run of n letters splits in 2^(n-1) ways, which is 2^39 for these 40.
        const QString subject = QString(40, QLatin1Char('a')) + QLatin1Char('b');
        QVERIFY(!re.match(subject).hasMatch());
        // The prototype "aaa" gives the entry a lookup word, and the sentence below begins with
        // that word. This way the costly pattern is really run through matchSentence and not
        // skipped by the lookup.
        load({phraseRow(QStringLiteral("aaa"), QStringLiteral("(a+)+$"))});
        QCOMPARE(matchedText(QStringLiteral("aaa ") + subject), QStringLiteral("<no match>"));
    }

    // The library's conversion steps, each as text and modes.
    void libraryConversion_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("multiLine");
        QTest::addColumn<bool>("dotAll");
        auto row = [](const char* name, const char* pattern, const char* text, bool m = false,
                      bool s = false) {
            QTest::newRow(name) << QString::fromUtf8(pattern) << QString::fromUtf8(text) << m << s;
        };
        row("leading i and x", "(?ix) give \\  up\n  on", "give\\ upon");
        row("leading m and s", "(?ms)a.b", "a.b", true, true);
        // A scoped flag group turns into a plain capturing group, and its m or s does not reach
        // the modes: both stay false here.
        row("scoped flags dropped", "(?i:look) (?m:after) (?s:it)", "(look) (after) (it)");
        // The x acts on the whole pattern, not just its group, so "c d" outside the group loses
        // its blank too.
        row("scoped x strips all", "(?x:a b) c d", "(ab)cd");
        row("inline i removed", "a(?i)b", "ab");
        // A flag in the middle also applies to the whole pattern, since the modes are kept once
        // per pattern and not per position.
        row("inline m", "a(?m)b", "ab", true);
        row("inline s", "a(?s)b", "ab", false, true);
        row("inline x", "a (?x)b", "ab");
        row("comment removed in extended mode", "(?x)a (?# note ) b", "ab");
        // PCRE2's own extended mode keeps blanks inside a class. This conversion drops them, so a
        // library pattern that must match a blank there needs an escape such as \s.
        row("blanks in classes dropped", "(?x)[a b]", "[ab]");
        // Only the blank is removed. The # and the text after it stay part of the pattern and have
        // to be matched.
        row("hash comments stay", "(?x)a #b", "a#b");
        // The name is cut from the group and the back-reference is deleted outright, but the blank
        // in front of it remains, hence the trailing space in the result.
        row("named group and back-reference", "(?<w>\\w+) \\k<w>", "(\\w+) ");
        // Look-behinds begin with "(?<" just as named groups do, so the conversion must look at
        // the next character before it cuts anything.
        row("look-behind untouched", "(?<=a)(?<!b)c", "(?<=a)(?<!b)c");
        // The property becomes fixed Latin ranges in brackets, so a quantifier after it still
        // applies to the whole set.
        row("letter property", "\\p{L}+", "[A-Za-z\\u00C0-\\u024F\\u1E00-\\u1EFF]+");
        row("digit property", "\\p{Nd}", "[0-9]");
        // The group becomes an ordinary capturing one, so it may backtrack and it takes a group
        // number.
        row("atomic group", "(?>ab)c", "(ab)c");
        // Several flags in one group are recognised only at the start. Single-letter groups, as in
        // the rows above, are removed in the middle as well.
        row("flag group only at the start", "x(?ix)y", "x(?ix)y");
    }
    void libraryConversion() {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QFETCH(bool, multiLine);
        QFETCH(bool, dotAll);
        const ConvertedPattern c = PatternTranslation::convertLibraryPattern(pattern);
        QCOMPARE(c.text, text);
        QCOMPARE(c.modes.multiLine, multiLine);
        QCOMPARE(c.modes.dotAll, dotAll);
    }

    void convertedPatternsMatch() {
        // Spelled across lines in extended mode, it matches what the compact form matches.
        const QRegularExpression spread = PatternTranslation::compileLibraryPattern(
            QStringLiteral("(?ix) give \\s+\n   (?:it|them) \\s+ up"));
        // With blanks and line break stripped the pattern is "give\s+(?:it|them)\s+up", so only
        // the \s+ parts account for the spaces in the subject.
        QVERIFY(spread.match(QStringLiteral("Give them up")).hasMatch());
        // The letter class keeps Latin letters with accents and nothing else.
        const QRegularExpression letters =
            PatternTranslation::compileLibraryPattern(QStringLiteral("caf\\p{L}"));
        // é is U+00E9, inside the range from U+00C0 to U+024F. The Greek α (U+03B1) and the
        // Chinese character lie outside the ranges.
        QVERIFY(letters.match(QStringLiteral("café")).hasMatch());
        QVERIFY(!letters.match(QStringLiteral("cafα")).hasMatch());
        QVERIFY(!letters.match(QStringLiteral("caf中")).hasMatch());
        // The back-reference is gone: the repeat is no longer needed.
        const QRegularExpression named =
            PatternTranslation::compileLibraryPattern(QStringLiteral("(?<w>bye)-\\k<w>"));
        // What remains is "(bye)-", so the match ends after the hyphen and "now" is not looked at.
        QCOMPARE(named.match(QStringLiteral("bye-now")).captured(0), QStringLiteral("bye-"));
    }

    void stemming_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("stem");
        // Keys are lower-cased, and short words keep their endings: "ties", "going", "used" and
        // "cats" stay whole, while "tries", "eating", "played" and "books" are cut. A stem need
        // not be a word: "houses" gives "hous".
        const char* rows[][2] = {
            {"Run", "run"},     {"goes", "goes"},   {"tries", "try"},   {"flies", "fly"},
            {"ties", "ties"},   {"going", "going"}, {"eating", "eat"},  {"played", "play"},
            {"used", "used"},   {"boxes", "box"},   {"cats", "cats"},   {"dogs'", "dogs'"},
            {"houses", "hous"}, {"books", "book"},  {"thing", "thing"}, {"GIVES", "giv"}};
        for (const auto& r : rows)
            QTest::newRow(r[0]) << QString::fromUtf8(r[0]) << QString::fromUtf8(r[1]);
    }
    void stemming() {
        QFETCH(QString, word);
        QFETCH(QString, stem);
        QCOMPARE(ShortSentenceHelper::stemKey(word), stem);
    }

    void lookupKeys() {
        // Each word is added in lower case, followed by its stem if that differs. Repeats are
        // dropped, so the second "gave it" adds nothing.
        QCOMPARE(ShortSentenceHelper::extractKeysFromSentence(QStringLiteral("He gave it up, gave it!")),
                 (QStringList{"he", "gave", "it", "up"}));
        QCOMPARE(ShortSentenceHelper::extractKeysFromSentence(QStringLiteral("Trying hard")),
                 (QStringList{"trying", "try", "hard"}));
        // Long words that all change under stemming fill the 16 keys after the eighth word.
        const QString sentence =
            QStringLiteral("walking talking jumping running singing dancing reading writing cooking");
        const QStringList keys = ShortSentenceHelper::extractKeysFromSentence(sentence);
        // Each word adds itself and its stem, so eight words give 16 keys. The last is the stem of
        // "writing", and "cooking", the ninth word, finds no room.
        QCOMPARE(keys.size(), 16);
        QCOMPARE(keys.last(), QStringLiteral("writ"));
        QVERIFY(!keys.contains(QStringLiteral("cooking")));
    }

    void boundariesAndCounts() {
        // Offsets in this string, with the end exclusive: "pick-up" is 0 to 7, the "pick" of
        // "pick2" is 10 to 14, and that of "pick's" is 16 to 20.
        const QString s = QStringLiteral("pick-up x pick2 pick's");
        QVERIFY(!ShortSentenceHelper::hasWordBoundaries(s, 0, 4)); // before a hyphen
        // Only the characters next to the span are tested, so the hyphen inside it does no harm.
        QVERIFY(ShortSentenceHelper::hasWordBoundaries(s, 0, 7));
        QVERIFY(ShortSentenceHelper::hasWordBoundaries(s, 10, 14));  // before a digit
        QVERIFY(!ShortSentenceHelper::hasWordBoundaries(s, 16, 20)); // before an apostrophe
        QVERIFY(!ShortSentenceHelper::hasWordBoundaries(s, 1, 4));   // after a letter
        QCOMPARE(ShortSentenceHelper::nonStopwordTokenCount(QStringLiteral("of the")), 0);
        // "a" and "of" are stop words, which leaves "piece" and "cake". A count of 0, as above, is
        // what makes regexRules reject "of the".
        QCOMPARE(ShortSentenceHelper::nonStopwordTokenCount(QStringLiteral("a piece of cake")), 2);
    }

    void tokenSpans_data() {
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        // Blanks count as tokens: He, blank, gave, blank, it, blank, up, full stop are 0 to 7. The
        // character end is exclusive but the last token is inclusive, so characters 3 to 13 give
        // tokens 2 to 6.
        QTest::newRow("gave it up") << "He gave it up." << 3 << 13 << 2 << 6;
        QTest::newRow("whole line") << "He gave it up." << 0 << 14 << 0 << 7;
        QTest::newRow("ends at a token start") << "He gave it up." << 3 << 8 << 2 << 3;
        // An empty span yields a last token before the first, so a caller must not assume that
        // first <= last.
        QTest::newRow("empty span") << "He gave" << 3 << 3 << 2 << 1;
        QTest::newRow("clamped") << "He gave" << -5 << 99 << 0 << 2;
        // The result is the single token "gave", which holds offset 5, and not an empty or
        // reversed span.
        QTest::newRow("end before start") << "He gave" << 5 << 2 << 2 << 2;
        QTest::newRow("no tokens") << "" << 0 << 0 << 0 << -1;
    }
    void tokenSpans() {
        QFETCH(QString, sentence);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(int, first);
        QFETCH(int, last);
        const auto span = ShortSentenceHelper::charSpanToTokenSpan(sentence, start, end);
        QCOMPARE(span.first, first);
        QCOMPARE(span.second, last);
    }

    void tokens() {
        QStringList texts;
        for (const SentenceToken& t : ShortSentenceHelper::tokenize(QStringLiteral("He gave it up.")))
            texts << t.text;
        // Blanks and punctuation are tokens of their own, so the pieces joined together give back
        // the sentence. The character-to-token mapping depends on that.
        QCOMPARE(texts, (QStringList{"He", " ", "gave", " ", "it", " ", "up", "."}));
        texts.clear();
        for (const SentenceToken& t : ShortSentenceHelper::tokenize(QStringLiteral("don't\u00a0go 你好")))
            texts << t.text;
        // An apostrophe splits a word, a no-break space is kept as it is, and each Chinese
        // character is a separate token.
        QCOMPARE(texts, (QStringList{"don", "'", "t", "\u00a0", "go", " ", "你", "好"}));
        QVERIFY(ShortSentenceHelper::tokenize(QString()).isEmpty());
    }

    void longestMatch() {
        load({
            phraseRow(QStringLiteral("gave up"), QStringLiteral("gave\\s+it up")), // 10 characters
            phraseRow(QStringLiteral("gave it all up"), QStringLiteral("(?i)gave (it|them) up")),
            phraseRow(QStringLiteral("gave it up tonight now")),            // plain, longer
            phraseRow(QStringLiteral("123 go"), QStringLiteral("\\d+ go")), // fallback bucket
        });
        const ShortSentenceEntry e =
            ShortSentenceHelper::matchSentence(QStringLiteral("He gave it up tonight now."));
        // QVERIFY leaves the function on failure, so the null entry is not dereferenced below.
        QVERIFY(e);
        // Both patterns match 10 characters: the first found wins, and a regex beats the longer plain entry.
        QCOMPARE(e->prototype, QStringLiteral("gave up"));
        QCOMPARE(e->matchText, QStringLiteral("gave it up"));
        // "He " takes 3 characters and the match 10, so it runs from 3 to the exclusive end 13.
        // The tokens 2 to 6 are those of the first tokenSpans row.
        QCOMPARE(e->matchStart, 3);
        QCOMPARE(e->matchEnd, 13);
        QCOMPARE(e->tokenStart, 2);
        QCOMPARE(e->tokenEnd, 6);
        // A longer pattern match wins over an earlier shorter one.
        load({phraseRow(QStringLiteral("gave up"), QStringLiteral("gave\\s+up")),
              phraseRow(QStringLiteral("gave them up"), QStringLiteral("gave (it|them) up"))});
        // The first row also matches, but with the 7 characters of "gave up" at the end. The
        // second row's 12 characters win.
        QCOMPARE(matchedText(QStringLiteral("They gave them up and gave up")),
                 QStringLiteral("gave them up"));
    }

    // In the last check "apiece of cake" fails at its left edge and "piece of cakes" at its right
    // one, so both sides of a plain hit are tested.
    void plainEntries() {
        load({phraseRow(QStringLiteral("piece of cake")), phraseRow(QStringLiteral("a piece of cake")),
              phraseRow(QStringLiteral("of the"), QStringLiteral("of the")),
              phraseRow(QStringLiteral("cake"), QStringLiteral("cake"))});
        // The longer plain entry wins, in the sentence's own case; one-word plain entries never count.
        QCOMPARE(matchedText(QStringLiteral("It was A Piece of Cake.")), QStringLiteral("A Piece of Cake"));
        QCOMPARE(matchedText(QStringLiteral("cake")), QStringLiteral("<no match>"));
        // Inside a longer word the boundary test rejects it.
        QCOMPARE(matchedText(QStringLiteral("apiece of cake piece of cakes")), QStringLiteral("<no match>"));
    }

    void regexRules() {
        load({phraseRow(QStringLiteral("of the"), QStringLiteral("of\\s+the")),
              phraseRow(QStringLiteral("look after"), QStringLiteral("look(s|ed)? after"))});
        // The pattern does match here. The hit is thrown away because it contains no word outside
        // the stop list.
        QCOMPARE(matchedText(QStringLiteral("most of the time")),
                 QStringLiteral("<no match>")); // stop words only
        QCOMPARE(matchedText(QStringLiteral("she looked after2 kids")),
                 QStringLiteral("looked after")); // digit is a boundary
        QCOMPARE(matchedText(QStringLiteral("she looked afters")), QStringLiteral("<no match>"));
        QCOMPARE(matchedText(QStringLiteral("she looked after-school")), QStringLiteral("<no match>"));
    }

    void fallbackBucket() {
        // "123" has no word to file the entry under, so it goes to the fallback list. "999 go"
        // below still reaches that list although "go" occurs in "let go", so that row is not filed
        // under "go".
        load({phraseRow(QStringLiteral("123"), QStringLiteral("\\d{3} go")),
              phraseRow(QStringLiteral("let go"), QStringLiteral("let go"))});
        QVERIFY(ShortSentenceHelper::buckets().fallback.size() == 1);
        // No word hits a bucket: the fallback entries are tried.
        QCOMPARE(matchedText(QStringLiteral("999 go")), QStringLiteral("999 go"));
        // A word hits a bucket: the fallback entries are not consulted.
        QCOMPARE(matchedText(QStringLiteral("let 999 go")), QStringLiteral("<no match>"));
    }

    void bucketsFromRows() {
        load({phraseRow(QStringLiteral("Giving up"), QVariant()),
              phraseRow(QStringLiteral("Gives in"), QString()),
              phraseRow(QStringLiteral("C++ rocks"), QVariant())});
        const auto& b = ShortSentenceHelper::buckets();
        // "Giving" and "Gives" share the stem "giv", so both rows land in one bucket, in row
        // order. The size check also guards the at(0) and at(1) calls below.
        QCOMPARE(b.byKey.value(QStringLiteral("giv")).size(), 2);
        const ShortSentenceEntry nullRegex = b.byKey.value(QStringLiteral("giv")).at(0);
        QVERIFY(nullRegex->isPlain); // the prototype is the pattern
        QCOMPARE(nullRegex->text, QStringLiteral("giving up"));
        const ShortSentenceEntry emptyRegex = b.byKey.value(QStringLiteral("giv")).at(1);
        QVERIFY(emptyRegex->isPlain);
        // An empty regex is not replaced by the prototype, unlike the null one above.
        QCOMPARE(emptyRegex->text, QString());
        // "C++" is no valid pattern: it is matched as its own text.
        QCOMPARE(matchedText(QStringLiteral("I think C++ rocks!")), QStringLiteral("C++ rocks"));
    }

    void sharedEntryKeepsTheLatestMatch() {
        load({phraseRow(QStringLiteral("gave up"), QStringLiteral("gave\\s+up"))});
        const ShortSentenceEntry first = ShortSentenceHelper::matchSentence(QStringLiteral("I gave up."));
        QCOMPARE(first->matchStart, 2);
        const ShortSentenceEntry second =
            ShortSentenceHelper::matchSentence(QStringLiteral("Then we all gave up"));
        // matchSentence hands out the stored entry itself and writes the result into it, so the
        // second call overwrites what first shows. A caller must read the positions before
        // matching again.
        QCOMPARE(first.get(), second.get());
        QCOMPARE(first->matchStart, 12);
        // "Then", "we" and "all" with a blank after each make up tokens 0 to 5, so "gave" is token
        // 6, at character 12.
        QCOMPARE(first->tokenStart, 6);
    }

    void nothingToMatch() {
        QVERIFY(!ShortSentenceHelper::matchSentence(QStringLiteral("no library loaded")));
        load({phraseRow(QStringLiteral("gave up"), QStringLiteral("gave\\s+up"))});
        QVERIFY(!ShortSentenceHelper::matchSentence(QString()));
        // A sentence without words gives no lookup key, and the one loaded row is filed under a
        // word, so nothing is left to try.
        QVERIFY(!ShortSentenceHelper::matchSentence(QStringLiteral("12 34 !!")));
    }
};

// The tests need no window system, so a core application is enough. The moc output is included
// below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestPhraseMatcher)
#include "test_phrase_matcher.moc"
