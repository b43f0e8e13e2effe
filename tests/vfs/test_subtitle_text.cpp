// Character-set detection and the SRT parser of the subtitle import.
#include "store/subtitle_api.h"
#include "store/subtitle_text.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace orvan;

namespace {
// One cue with an English and a Chinese line. It ends in a single line break, with no blank line
// after it, so a parser has to close the last entry when the text ends.
const QString kSample = QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nHello there\n你好\n");

// Writes the byte order mark and then each UTF-16 code unit in the wanted byte order. 你 is U+4F60,
// so it becomes 60 4F in little endian and 4F 60 in big endian. A character outside the basic
// plane, such as 😀, passes as its two surrogates, one after the other.
QByteArray utf16(const QString& text, bool littleEndian) {
    QByteArray out = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    for (QChar c : text) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        out.append(littleEndian ? lo : hi);
        out.append(littleEndian ? hi : lo);
    }
    return out;
}

// Qt looks the set up by name. Names beyond its built-in Unicode and Latin-1 sets, such as GBK and
// Big5, need a Qt build with ICU. No byte order mark is written, which is why the UTF-16 samples
// are built by utf16() instead.
QByteArray encoded(const char* set, const QString& text) {
    QStringEncoder encoder(set);
    return encoder.encode(text);
}

// Three entries of a subtitle file with the given texts.
QString threeEntries(const QString& a, const QString& b, const QString& c) {
    // Blank lines separate the entries. A text may hold a line break of its own, which is how
    // callers give an entry an English and a Chinese line.
    return QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n") + a +
           QStringLiteral("\n\n2\n00:00:03,000 --> 00:00:04,000\n") + b +
           QStringLiteral("\n\n3\n00:00:05,000 --> 00:00:06,000\n") + c + QStringLiteral("\n");
}

// Flattens parsed lines to one comparable string, a row per entry: start, end, both times in
// milliseconds, English, Chinese. No entries give an empty string, so a test expects QString()
// where the parser must reject its input. The two texts are filled in last and in one call, so a
// percent sign with a digit inside them is not taken for a place marker.
QString describe(const QList<QVariantMap>& lines) {
    QStringList parts;
    for (const QVariantMap& l : lines)
        parts << QStringLiteral("%1|%2|%3|%4|%5|%6")
                     .arg(l.value(QStringLiteral("start_time")).toString(),
                          l.value(QStringLiteral("end_time")).toString())
                     .arg(l.value(QStringLiteral("start_millisecond")).toLongLong())
                     .arg(l.value(QStringLiteral("end_millisecond")).toLongLong())
                     .arg(l.value(QStringLiteral("english")).toString(),
                          l.value(QStringLiteral("chinese")).toString());
    return parts.join(QLatin1Char('\n'));
}

// Short subtitle files as learners have them: an English line and its Chinese line per cue (a
// western text alone for windows-1252), 20 phrases, files of one, two and three cues.
const QStringList& simplifiedPhrases() {
    // Built once and handed out by reference. The tests pair phrases by index, so entry j here
    // must mean the same as entry j of the English list, and each list must keep 20 entries
    // because the index is taken modulo 20. The blank is the separator, so no phrase may contain
    // one.
    static const QStringList l =
        QStringLiteral("对不起 没关系 谢谢 当然 你好 我爱你 我们走吧 你在干什么？ 这是我的 "
                       "他不在家 快点！ 我不知道 什么意思？ 等一下 别担心 太好了 我明白了 "
                       "小心点 晚安 再见")
            .split(QLatin1Char(' '));
    return l;
}
const QStringList& traditionalPhrases() {
    // The same phrases in traditional characters, needed for the Big5 files: simplified forms such
    // as 对 have no code in Big5.
    static const QStringList l =
        QStringLiteral("對不起 沒關係 謝謝 當然 你好 我愛你 我們走吧 你在幹什麼？ 這是我的 "
                       "他不在家 快點！ 我不知道 什麼意思？ 等一下 別擔心 太好了 我明白了 "
                       "小心點 晚安 再見")
            .split(QLatin1Char(' '));
    return l;
}
const QStringList& englishPhrases() {
    // Split at a bar because these phrases contain blanks. The bar at the end of a source line
    // matters, as adjacent literals are joined without anything between them.
    static const QStringList l =
        QStringLiteral(
            "Sorry.|It's okay.|Thanks.|Of course.|Hello.|I love you.|Let's go.|What are you doing?|"
            "This is mine.|He's not home.|Hurry!|I don't know.|What do you mean?|Wait a moment.|"
            "Don't worry.|Great!|I see.|Careful.|Good night.|Goodbye.")
            .split(QLatin1Char('|'));
    return l;
}
const QStringList& westernPhrases() {
    // Each phrase has at least one character outside ASCII, otherwise its file would read the same
    // in nearly every set. The curly quotes and the euro sign lie in 0x80-0x9F in windows-1252, a
    // range that Latin-1 gives to control characters.
    static const QStringList l =
        QStringLiteral(
            "Café au lait.|Ça va ?|Où est la gare ?|Déjà vu.|Naïve.|Grüße aus Köln.|Señor, por favor.|"
            "Jalapeño.|\u201CQuoted\u201D words.|It costs 5 \u20AC.|Résumé.|Über alles.|La façade.|"
            "Crème brûlée.|¡Mañana!|Très bien.|Noël.|Fiancée.|À la carte.|Voilà.")
            .split(QLatin1Char('|'));
    return l;
}

// The index serves as entry number and as the seconds of both stamps, so the third text runs from
// 00:00:03,000 to 00:00:03,900. The seconds have two digits for up to nine texts; longer lists are
// used here for decoding alone, not for parsing.
QString cues(const QStringList& texts) {
    QString out;
    for (qsizetype i = 0; i < texts.size(); ++i)
        out += QStringLiteral("%1\n00:00:0%1,000 --> 00:00:0%1,900\n%2\n\n").arg(i + 1).arg(texts[i]);
    return out;
}

// UTF-16 goes through utf16() so that the bytes start with a mark; the other sets are encoded
// without one.
QByteArray encodedIn(const QString& set, const QString& text) {
    if (set == QLatin1String("UTF-16LE") || set == QLatin1String("UTF-16BE"))
        return utf16(text, set == QLatin1String("UTF-16LE"));
    return encoded(set.toLatin1().constData(), text);
}

// The cues of a file read through the reader, a portion at a time.
QList<subtitle_text::Cue> streamed(const QString& path, qsizetype portion) {
    // The reader must be opened before the first next().
    subtitle_text::CueReader reader(path);
    QString error;
    // QVERIFY returns without a value and cannot be used in a function that returns a list, so a
    // failed open ends the whole test program.
    if (!reader.open(&error)) qFatal("cannot open %s", qPrintable(path));
    QList<subtitle_text::Cue> out;
    // Portions are appended in the order they arrive, so the result can be compared index by index
    // with a list parsed in one go.
    while (!reader.atEnd())
        out += reader.next(portion);
    return out;
}

// Like describe(), but for Cue values and without the milliseconds. A cue without Chinese text
// ends in a bar, as in "00:00:01,000|00:00:02,000|Good|".
QString describeCues(const QList<subtitle_text::Cue>& list) {
    QStringList parts;
    for (const auto& c : list)
        parts << QStringLiteral("%1|%2|%3|%4").arg(c.startTime, c.endTime, c.english, c.chinese);
    return parts.join(QLatin1Char('\n'));
}
} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data is not a test itself:
// it fills the table for the slot of the same name, which then runs once per row. Column names and
// types there must match the QFETCH lines. The tests go from decoding bytes, through parsing text
// into cues, to reading files in portions, and end with the word and search helpers.
class TestSubtitleText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Rows pair raw bytes with the text that decode() must give. They cover marked and unmarked
    // Unicode, the Chinese sets, western sets, and damaged input where the choice of set is the
    // point.
    void decodesByTheOrderOfAttempts_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("utf-8") << kSample.toUtf8() << kSample;
        // The decoder drops the mark; the parser would trim it anyway.
        QTest::newRow("utf-8 with mark") << QByteArray("\xEF\xBB\xBF") + kSample.toUtf8() << kSample;
        // Both byte orders carry the same text, so a swapped pair of bytes would show as different
        // characters.
        QTest::newRow("utf-16le") << utf16(kSample, true) << kSample;
        QTest::newRow("utf-16be") << utf16(kSample, false) << kSample;
        // 你好 in GBK (also GB2312).
        QTest::newRow("gbk") << QByteArray("\xC4\xE3\xBA\xC3") << QStringLiteral("你好");
        // 你好 in Big5: as GBK these bytes are user-defined characters, so Big5 is taken.
        QTest::newRow("big5") << QByteArray("\xA7\x41\xA6\x6E") << QStringLiteral("你好");
        // é in Latin-1 alone is not valid in any of the Chinese sets.
        QTest::newRow("latin-1") << QByteArray("caf\xE9") << QStringLiteral("café");
        // A UTF-16 mark with an odd payload: lenient UTF-8, the legacy sets are not tried.
        QTest::newRow("odd utf-16") << QByteArray("\xFF\xFE\x41") << QStringLiteral("\uFFFD\uFFFDA");
        QTest::newRow("empty") << QByteArray() << QString();
        // UTF-8 but for a few bytes: read as UTF-8, the stray bytes replaced (a windows-1252
        // apostrophe by its character), never as a legacy set that garbles the Chinese.
        const QString chinese =
            threeEntries(QStringLiteral("Don't go.\n别走。"), QStringLiteral("I'm here.\n我在这里。"),
                         QStringLiteral("Good night.\n晚安。"));
        // Only the first entry contains "Don't", so exactly one byte is damaged. 0x92 is a
        // continuation byte in UTF-8 and has no lead byte before it here, so the file is no longer
        // strictly valid.
        QByteArray stray = chinese.toUtf8();
        stray.replace("Don't", "Don\x92t");
        QTest::newRow("utf-8 with a stray windows-1252 apostrophe")
            << stray << QString(chinese).replace(QStringLiteral("Don't"), QStringLiteral("Don\u2019t"));
        // E6 99 are the first two of the three bytes of 晚 (E6 99 9A). The unfinished sequence must
        // become one replacement character, not one for each byte.
        QTest::newRow("utf-8 cut off in the last character")
            << chinese.toUtf8() + QByteArray("\xE6\x99") << chinese + QStringLiteral("\uFFFD");
        // Legacy sets as the character-set detector recognises them in a few entries.
        const QString traditional = threeEntries(QStringLiteral("Where are you going?\n你要去哪裡？"),
                                                 QStringLiteral("I am going home.\n我要回家了。"),
                                                 QStringLiteral("See you tomorrow.\n明天見。"));
        QTest::newRow("big5 subtitle") << encoded("Big5", traditional) << traditional;
        const QString simplified = threeEntries(QStringLiteral("Where are you going?\n你要去哪里？"),
                                                QStringLiteral("I am going home.\n我要回家了。"),
                                                QStringLiteral("See you tomorrow.\n明天见。"));
        QTest::newRow("gbk subtitle") << encoded("GBK", simplified) << simplified;
        const QString french =
            threeEntries(QStringLiteral("Café crème brûlée, s'il vous plaît."),
                         QStringLiteral("Ça va très bien, merci."), QStringLiteral("À demain, chère amie."));
        // These accented letters have the same codes in ISO-8859-1 and windows-1252, so the row
        // holds whichever of the two is chosen.
        QTest::newRow("latin-1 subtitle") << encoded("ISO-8859-1", french) << french;
        // Bytes 0x80-0x9F in a Latin-1 text are windows-1252 punctuation, never control characters.
        const QString quoted = threeEntries(QStringLiteral("Il a dit \u201Cnon\u201D \u2014 très bien."),
                                            QStringLiteral("C'est l\u2019été, déjà\u2026"),
                                            QStringLiteral("Ça va très bien, merci."));
        // The quotes, dash, ellipsis and apostrophe are written as 93, 94, 97, 85 and 92, so a
        // plain Latin-1 reading would fail this row.
        QTest::newRow("windows-1252 punctuation") << encoded("windows-1252", quoted) << quoted;
    }
    void decodesByTheOrderOfAttempts() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QCOMPARE(subtitle_text::decode(bytes), expected);
    }

    // Short files in each encoding: every file reads back as it was written. A file whose bytes
    // happen to be valid UTF-8 is read as UTF-8 (one of the 60 GBK files: 谢谢 is D0BB D0BB, "лл").
    void shortFilesInEachEncoding_data() {
        // Six sets with one, two and three cues each give 18 rows. Short files are the hard case,
        // since there are few bytes to tell the sets apart by.
        QTest::addColumn<QString>("set");
        QTest::addColumn<int>("count");
        for (const char* set : {"GBK", "Big5", "UTF-8", "UTF-16LE", "UTF-16BE", "windows-1252"})
            for (int count = 1; count <= 3; ++count)
                QTest::addRow("%s, %d cue(s)", set, count) << QString::fromLatin1(set) << count;
    }
    void shortFilesInEachEncoding() {
        QFETCH(QString, set);
        QFETCH(int, count);
        // Failing files are collected rather than reported at once, so one run shows how many of
        // the 20 files of a row go wrong and which.
        QStringList wrong;
        for (int i = 0; i < 20; ++i) {
            QStringList texts;
            for (int k = 0; k < count; ++k) {
                // Each file starts at another phrase and wraps around: with i = 19 and three cues
                // it takes phrases 19, 0 and 1.
                const int j = (i + k) % 20;
                if (set == QLatin1String("windows-1252"))
                    texts << westernPhrases()[j];
                else
                    texts << englishPhrases()[j] + QLatin1Char('\n') +
                                 (set == QLatin1String("Big5") ? traditionalPhrases()
                                                               : simplifiedPhrases())[j];
            }
            const QString text = cues(texts);
            const QByteArray bytes = encodedIn(set, text);
            // Finds out whether the encoded bytes also happen to be valid UTF-8, in which case
            // that reading is the expected one. The result must be stored as a QString before
            // hasError() is asked, because Qt does the decoding only on that conversion.
            QStringDecoder utf8(QStringDecoder::Utf8);
            const QString asUtf8 = utf8.decode(bytes);
            const QString expected =
                !utf8.hasError() && set != QLatin1String("UTF-16LE") && set != QLatin1String("UTF-16BE")
                    ? asUtf8
                    : text;
            if (subtitle_text::decode(bytes) != expected) wrong << texts.join(QLatin1Char(' '));
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(" / "))));
    }

    // Readings a few stray bytes must not spoil, and western texts that must stay western.
    void strayBytesAndWesternTexts_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        // An English file with accents and a few stray windows-1252 bytes: the detector sees
        // UTF-8, and the accents stay (not "CafÃ©").
        QStringList english{QStringLiteral("We met at the Café."), QStringLiteral("Résumé and naïve.")};
        // Forty plain lines make the damaged bytes a small share of the file.
        for (int i = 0; i < 40; ++i)
            english << QStringLiteral("Some long English line number %1 goes here").arg(i);
        const QString text = cues(english);
        QByteArray stray = text.toUtf8();
        // The blank after the number keeps "number 5 " from matching "number 15 ", so each marker
        // is found once and four bytes are added in all. 0x85 is the ellipsis in windows-1252.
        for (const char* at : {"number 5 ", "number 7 ", "number 9 ", "number 11 "})
            stray.replace(at, QByteArray(at) + "\x85");
        QString expected = text;
        // The same edits on the text side: an ellipsis, U+2026, wherever the loop above put 0x85.
        for (const char* at : {"number 5 ", "number 7 ", "number 9 ", "number 11 "})
            expected.replace(QString::fromLatin1(at), QString::fromLatin1(at) + QChar(0x2026));
        QTest::newRow("english utf-8 with accents and stray bytes") << stray << expected;
        // GBK and Big5 texts of two cues that are mostly UTF-8 by chance.
        for (const char* phrase : {"没关系", "什么意思？", "小心点"}) {
            // The first cue is a single ASCII letter, so the few Chinese characters of the second
            // are all there is to recognise the set by.
            const QString t = cues({QStringLiteral("A"), QString::fromUtf8(phrase)});
            QTest::addRow("gbk %s", phrase) << encoded("GBK", t) << t;
        }
        const QString euro = cues({QStringLiteral("It costs 5 \u20AC \u2014 \u201Ccheap\u201D.")});
        QTest::newRow("windows-1252 euro and quotes") << encoded("windows-1252", euro) << euro;
        // A long GBK text with one stray byte: still GBK, the stray byte replaced.
        QStringList chinese;
        for (int i = 0; i < 60; ++i)
            chinese << QStringLiteral("我们明天一起去学校学习英语");
        const QString gbkText = cues(chinese);
        QByteArray damaged = encoded("GBK", gbkText);
        // 0xFF cannot begin a GBK character, and it is put on a character boundary, just before
        // the first 学校. The characters around it therefore stay whole, and the expected text
        // differs by one replacement character in the same place.
        damaged.insert(damaged.indexOf(encoded("GBK", QStringLiteral("学校"))), '\xFF');
        QString gbkExpected = gbkText;
        gbkExpected.insert(gbkText.indexOf(QStringLiteral("学校")), QChar(QChar::ReplacementCharacter));
        QTest::newRow("long gbk with a damaged byte") << damaged << gbkExpected;
    }
    void strayBytesAndWesternTexts() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QCOMPARE(subtitle_text::decode(bytes), expected);
    }

    // The counts separate three outcomes: an entry dropped for its times, an entry kept with its
    // end moved, and a block that is not counted because it has no text or no time line.
    void timesThatCannotBeRightAreCounted() {
        subtitle_text::CueCounts counts;
        const auto list = subtitle_text::parseCues(
            QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nGood\n\n"
                           "2\n99:99:99,999 --> 99:99:99,999\nBad\n\n"
                           "3\n-00:00:01,000 --> 00:00:02,000\nNegative\n\n"
                           "4\n00:00:09,000 --> 00:00:08,000\nBackwards\n\n"
                           "5\n00:99:00,000 --> 00:00:08,000\n\n" // no text: no entry at all
                           // Time lines in forms the parser does not read count as skipped.
                           "6\n00:00:10 --> 00:00:11\nNo milliseconds\n\n"
                           "7\n0:00:12,000 --> 0:00:13,000\nOne-digit hours\n\n"
                           "8\n00:00:14,000 --> soon\nNo end\n\n"
                           "9\nno arrow here\nNot a cue\n\n"),
            &counts);
        // Entry 4 runs from 9 s back to 8 s. It is kept, with its end set to its start.
        QCOMPARE(describeCues(list), QStringLiteral("00:00:01,000|00:00:02,000|Good|\n"
                                                    "00:00:09,000|00:00:09,000|Backwards|"));
        // Entries 2, 3, 6, 7 and 8. The count is per entry, not per stamp: entry 2 has two
        // impossible times and adds one.
        QCOMPARE(counts.skippedTimes, 5);
        QCOMPARE(counts.mendedEnds, 1);
    }

    // The parser gives the same cues however its text is cut into pieces: CR LF split between
    // two pieces is still one line break.
    void parserPiecesCutAnywhere() {
        // Mixes CR LF, CR and LF, has a separator line holding a blank, and ends without a line
        // break, so that cuts fall into each of these cases.
        const QString text = QStringLiteral(
            "1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\n你好\r\n\r\n2\r00:00:03,000 --> 00:00:04,000\rB\r\r"
            "3\n00:00:05,000 --> 00:00:06,000\nC\n \n4\n00:00:07,000 --> 00:00:08,000\nD");
        const QString whole = describeCues(subtitle_text::parseCues(text));
        // Three line breaks mean four cues. Without this check, a parser that found nothing would
        // pass the comparisons below, as empty would equal empty.
        QCOMPARE(whole.count(QLatin1Char('\n')), 3);
        // The first cut visits every position, both ends included; the second moves on from it in
        // steps of 7. Pieces may thus be empty, and the text may be split between the CR and the
        // LF of one line break.
        for (qsizetype cut = 0; cut <= text.size(); ++cut)
            for (qsizetype second = cut; second <= text.size(); second += 7) {
                subtitle_text::CueParser parser;
                parser.addText(QStringView(text).first(cut));
                parser.addText(QStringView(text).sliced(cut, second - cut));
                parser.addText(QStringView(text).sliced(second));
                // Only finish() tells the parser that no more text follows. Cue D has no blank
                // line after it, so it cannot be known to be complete before this.
                parser.finish();
                // 100 is far above the four cues, so one call collects them all.
                QCOMPARE(describeCues(parser.take(100)), whole);
            }
    }

    // 1100 lines of 1000 characters and a line break make a block of about 1.1 million characters
    // with no blank line. The whole block must go, including its valid time line, and the blank
    // line after it must let the parser start afresh with entry 2.
    void blockLongerThanAnyEntryIsDropped() {
        QString text = QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n");
        for (int i = 0; i < 1100; ++i)
            text += QString(1000, QLatin1Char('x')) + QLatin1Char('\n');
        text += QStringLiteral("\n2\n00:00:03,000 --> 00:00:04,000\nKept\n");
        QCOMPARE(describeCues(subtitle_text::parseCues(text)),
                 QStringLiteral("00:00:03,000|00:00:04,000|Kept|"));
    }

    // Files larger than the read pieces and the decoding windows give the same cues read a
    // portion at a time as decoded and parsed whole.
    void streamedFilesMatchWholeReading_data() {
        // The rows spread the three line endings over multi-byte sets, so that a border between
        // pieces can fall inside a character as well as inside a line break.
        QTest::addColumn<QString>("set");
        QTest::addColumn<QString>("ending");
        QTest::newRow("gbk, crlf") << QStringLiteral("GBK") << QStringLiteral("\r\n");
        QTest::newRow("big5, lf") << QStringLiteral("Big5") << QStringLiteral("\n");
        QTest::newRow("utf-8, cr") << QStringLiteral("UTF-8") << QStringLiteral("\r");
        QTest::newRow("utf-16le, crlf") << QStringLiteral("UTF-16LE") << QStringLiteral("\r\n");
        QTest::newRow("utf-16be, lf") << QStringLiteral("UTF-16BE") << QStringLiteral("\n");
    }
    void streamedFilesMatchWholeReading() {
        QFETCH(QString, set);
        QFETCH(QString, ending);
        const bool traditional = set == QLatin1String("Big5");
        QString text;
        // The length is counted in UTF-16 units before the line endings are replaced.
        for (int i = 0; text.size() < 2'400'000; ++i) {
            const int j = i % 20;
            // The run of z grows from 0 to 96 and starts again, so entries differ in length and
            // borders fall at shifting places. The emoji takes four bytes in UTF-8 and two units
            // in UTF-16, and is left out for GBK and Big5, which cannot encode it. Every
            // thousandth entry ends before it starts: i = 999 gives 39,999 to 39,000. Both ways of
            // reading go through the same rule for such ends, so they still agree.
            text += QStringLiteral("%1\n00:00:%2,%3 --> 00:00:%2,%4\n%5 %6\n%7\n\n")
                        .arg(i + 1)
                        .arg(i % 60, 2, 10, QLatin1Char('0'))
                        .arg(i % 1000, 3, 10, QLatin1Char('0'))
                        .arg((i + 1) % 1000, 3, 10, QLatin1Char('0'))
                        .arg(englishPhrases()[j])
                        .arg(QString(i % 97, QLatin1Char('z')))
                        .arg((traditional ? traditionalPhrases() : simplifiedPhrases())[j] +
                             (set.startsWith(QLatin1String("UTF")) ? QStringLiteral(" 😀") : QString()));
        }
        text.replace(QLatin1Char('\n'), ending);
        // Removes the directory with the file when it goes out of scope, so it has to outlive the
        // readers below.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.srt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray bytes = encodedIn(set, text);
        // Makes sure the file really spans more than two decoding windows; if the window size grew
        // past this, the test would no longer reach the borders it is about.
        QVERIFY(bytes.size() > 2 * subtitle_text::TextDecoder::kWindowBytes);
        file.write(bytes);
        // Closing writes out what is still buffered, before the reader opens the same path.
        file.close();
        // The reference comes from the original text, not from decoded bytes, so a decoding error
        // cannot hide on both sides of the comparison.
        const QList<subtitle_text::Cue> whole = subtitle_text::parseCues(text);
        QVERIFY(whole.size() > 5000);
        QCOMPARE(subtitle_text::parseCues(subtitle_text::decode(bytes)).size(), whole.size());
        // One cue at a time and a thousand at a time must give the same list: how much is asked
        // for must not change what is read.
        for (qsizetype portion : {1, 1000}) {
            const QList<subtitle_text::Cue> read = streamed(path, portion);
            QCOMPARE(read.size(), whole.size());
            // Compared cue by cue, so that a failure names the first differing cue instead of
            // printing megabytes of text.
            for (qsizetype i = 0; i < whole.size(); ++i)
                if (read[i].english != whole[i].english || read[i].chinese != whole[i].chinese ||
                    read[i].startMs != whole[i].startMs || read[i].endMs != whole[i].endMs)
                    QFAIL(qPrintable(QStringLiteral("cue %1 differs: %2 / %3")
                                         .arg(i)
                                         .arg(read[i].chinese, whole[i].chinese)));
        }
    }

    // A file whose later part is in another set: the decision made on the first window is made
    // again for the window it cannot decode.
    void laterPartInAnotherSetIsDecodedInIt() {
        // The UTF-8 part fills the first window exactly. Its size in bytes is counted as it
        // grows (converting the whole text again for every entry took seconds, minutes under the
        // sanitizers).
        QString first;
        qsizetype firstBytes = 0;
        // An entry is far shorter than 2000 bytes, so the loop stops with nearly that much room
        // left for the filler cue.
        for (int i = 0; firstBytes < subtitle_text::TextDecoder::kWindowBytes - 2000; ++i) {
            const QString entry =
                QStringLiteral("%1\n00:00:01,000 --> 00:00:02,000\nPart one\n我们明天一起去学校\n\n")
                    .arg(i + 1);
            first += entry;
            firstBytes += entry.toUtf8().size();
        }
        // The filler cue is pure ASCII, so its length in characters is its length in bytes. With
        // 1950 bytes left, the head takes 32 and the final line breaks 2, which leaves 1916 for
        // the x characters.
        const QString head = QStringLiteral("0\n00:00:01,000 --> 00:00:02,000\n");
        first += head +
                 QString(subtitle_text::TextDecoder::kWindowBytes - firstBytes - head.size() - 2,
                         QLatin1Char('x')) +
                 QStringLiteral("\n\n");
        // The test depends on this: the change of set must fall exactly on the window border,
        // between two entries.
        QCOMPARE(first.toUtf8().size(), subtitle_text::TextDecoder::kWindowBytes);
        QString second;
        for (int i = 0; second.size() < 200'000; ++i)
            second += QStringLiteral("%1\n00:00:03,000 --> 00:00:04,000\nPart two\n我们今天一起回家了\n\n")
                          .arg(i + 1);
        const QByteArray bytes = first.toUtf8() + encoded("GBK", second);
        QCOMPARE(subtitle_text::decode(bytes), first + second);
    }

    void noControlCharactersFromLegacyBytes() {
        // Whatever set is chosen, 0x80-0x9F never become C1 control characters.
        QByteArray bytes = encoded("ISO-8859-1", threeEntries(QStringLiteral("très"), QStringLiteral("déjà"),
                                                              QStringLiteral("à bientôt")));
        // Only "très" contains "tr", so the two bytes go in once. In windows-1252 they are an
        // ellipsis and an opening quote. The test does not say which set must be chosen, only what
        // must not come out.
        bytes.replace("tr", "tr\x85\x93");
        for (QChar c : subtitle_text::decode(bytes))
            QVERIFY2(c.unicode() < 0x80 || c.unicode() > 0x9F, qPrintable(QString::number(c.unicode(), 16)));
    }

    void garbageNeverFails() {
        // Whatever the bytes, decoding gives some text (lenient UTF-8 at the latest).
        QByteArray bytes;
        // 7919 is odd, so every run of 256 steps yields each byte value once, in scattered order:
        // 00, EF, DE and so on. The sequence is fixed, which makes a failure repeatable.
        for (int i = 0; i < 4096; ++i)
            bytes += char((i * 7919) & 0xFF);
        QVERIFY(!subtitle_text::decode(bytes).isEmpty());
    }

    // Expected values are in the format of describe(); an empty one means that no entry may come
    // out.
    void parserEdgeCases_data() {
        QTest::addColumn<QString>("srt");
        QTest::addColumn<QString>("expected");
        // The common beginning of the expected row for a cue from 1 s to 2 s; rows append the
        // English text, a bar and the Chinese text.
        const QString one = QStringLiteral("00:00:01,000|00:00:02,000|1000|2000|");
        QTest::newRow("plain") << kSample << one + QStringLiteral("Hello there|你好");
        QTest::newRow("crlf and cr")
            << QStringLiteral(
                   "1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\r2\r00:00:03,000 --> 00:00:04,000\rB")
            << one + QStringLiteral("A|\n00:00:03,000|00:00:04,000|3000|4000|B|");
        QTest::newRow("mark before first block")
            << QStringLiteral("\uFEFF") + kSample << one + QStringLiteral("Hello there|你好");
        QTest::newRow("two lines only") << QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n") << QString();
        QTest::newRow("index 1a") << QStringLiteral("1a\n00:00:01,000 --> 00:00:02,000\nA") << QString();
        // A dot before the milliseconds is accepted, and the stored stamp is written with a comma.
        QTest::newRow("dot stamps") << QStringLiteral("1\n00:00:01.500 --> 00:00:02,000\nA")
                                    << QStringLiteral("00:00:01,500|00:00:02,000|1500|2000|A|");
        QTest::newRow("one-digit hours") << QStringLiteral("1\n0:00:01,000 --> 0:00:02,000\nA") << QString();
        // A separator line of blanks ends the entry like an empty line; the next entry is kept.
        QTest::newRow("space line ends a block")
            << QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nA\n \n2\n00:00:03,000 --> 00:00:04,000\nB")
            << one + QStringLiteral("A|\n00:00:03,000|00:00:04,000|3000|4000|B|");
        QTest::newRow("tab and crlf blank line ends a block")
            << QStringLiteral("1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\n\t \r\n2\r\n00:00:03,000 --> "
                              "00:00:04,000\r\nB")
            << one + QStringLiteral("A|\n00:00:03,000|00:00:04,000|3000|4000|B|");
        QTest::newRow("several empty lines between blocks")
            << QStringLiteral(
                   "1\n00:00:01,000 --> 00:00:02,000\nA\n\n\n\n2\n00:00:03,000 --> 00:00:04,000\nB\n\n")
            << one + QStringLiteral("A|\n00:00:03,000|00:00:04,000|3000|4000|B|");
        // A line with any Chinese character goes to the Chinese side as a whole, its Latin letters
        // included, and several such lines are joined by a blank.
        QTest::newRow("comma text and mixed han")
            << QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nHello, world\nOK 好\n你好")
            << one + QStringLiteral("Hello, world|OK 好 你好");
        // Text without Chinese characters counts as English, even when it has no letters.
        QTest::newRow("music note") << QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n♪")
                                    << one + QStringLiteral("♪|");
        QTest::newRow("only blank text")
            << QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n   \n") << QString();
        // Times that cannot be right: out of range or negative is unreadable, an end before the
        // start ends at the start.
        QTest::newRow("minutes and seconds out of range")
            << QStringLiteral("1\n00:99:99,999 --> 01:00:00,000\nA\n\n2\n00:00:03,000 --> 00:00:04,000\nB")
            << QStringLiteral("00:00:03,000|00:00:04,000|3000|4000|B|");
        // An impossible end drops the entry; it is not mended the way an end before the start is.
        QTest::newRow("end out of range")
            << QStringLiteral("1\n00:00:01,000 --> 99:99:99,999\nA") << QString();
        QTest::newRow("negative start")
            << QStringLiteral("1\n-00:00:01,000 --> 00:00:02,000\nA") << QString();
        QTest::newRow("negative end") << QStringLiteral("1\n00:00:01,000 --> -00:00:02,000\nA") << QString();
        QTest::newRow("end before start") << QStringLiteral("1\n00:00:05,000 --> 00:00:04,500\nA")
                                          << QStringLiteral("00:00:05,000|00:00:05,000|5000|5000|A|");
        // 99 h 59 min 59 s are 359,999 seconds, hence 359999999 ms. An end equal to the start is
        // valid.
        QTest::newRow("largest valid time")
            << QStringLiteral("1\n99:59:59,999 --> 99:59:59.999\nA")
            << QStringLiteral("99:59:59,999|99:59:59,999|359999999|359999999|A|");
        // The stamps are looked for within the line, so other words around them and missing blanks
        // at the arrow do no harm.
        QTest::newRow("stamp inside text")
            << QStringLiteral("7\nat 00:00:01,000-->00:00:02,000 x\nA") << one + QStringLiteral("A|");
        QTest::newRow("bad block skipped, next kept")
            << QStringLiteral("x\n00:00:01,000 --> 00:00:02,000\nA\n\n2\n00:00:03,000 --> 00:00:04,000\nB")
            << QStringLiteral("00:00:03,000|00:00:04,000|3000|4000|B|");
    }
    void parserEdgeCases() {
        QFETCH(QString, srt);
        QFETCH(QString, expected);
        const auto lines = subtitle_text::parseSrt(srt, QStringLiteral("v1"));
        QCOMPARE(describe(lines), expected);
        // Each entry must carry the id of the video file handed to parseSrt().
        for (const auto& l : lines)
            QCOMPARE(l.value(QStringLiteral("video_file_id")).toString(), QStringLiteral("v1"));
    }

    void wordsOfALine_data() {
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("expected");
        // Words are lowercased and split at the apostrophe, and come out in order of first
        // appearance: sorted by name, stop would stand before t.
        QTest::newRow("apostrophes") << QStringLiteral("Don't stop, don't!")
                                     << QStringLiteral("don:2 t:2 stop:1");
        QTest::newRow("letters outside a-z split")
            << QStringLiteral("Café naïve") << QStringLiteral("caf:1 na:1 ve:1");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("music note") << QStringLiteral("♪") << QString();
    }
    void wordsOfALine() {
        QFETCH(QString, english);
        QFETCH(QString, expected);
        QStringList parts;
        // Takes two steps: the line is first segmented into words, then equal words are counted
        // together.
        for (const auto& [word, num] : subtitle_text::countWords(SubtitleApi::_segmentEnglish(english)))
            parts << word + QLatin1Char(':') + QString::number(num);
        QCOMPARE(parts.join(QLatin1Char(' ')), expected);
    }

    // The text is wrapped in double quotes and each quote inside it is doubled. OR and the
    // asterisk then count as ordinary text of a phrase instead of as search operators.
    void ftsPhraseQuotesUserText() {
        QCOMPARE(SubtitleApi::ftsPhrase(QStringLiteral("say \"hi\" OR x*")),
                 QStringLiteral("\"say \"\"hi\"\" OR x*\""));
    }
};

// Supplies main(). The moc output is included below because the class with Q_OBJECT is declared in
// a source file, not in a header.
QTEST_MAIN(TestSubtitleText)
#include "test_subtitle_text.moc"
