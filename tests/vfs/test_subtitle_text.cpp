// Character-set detection and the SRT parser of the subtitle import.
#include "store/subtitle_api.h"
#include "store/subtitle_text.h"

#include <QStringEncoder>
#include <QTest>

using namespace orvan;

namespace {
const QString kSample = QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nHello there\n你好\n");

QByteArray utf16(const QString& text, bool littleEndian) {
    QByteArray out = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    for (QChar c : text) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        out.append(littleEndian ? lo : hi);
        out.append(littleEndian ? hi : lo);
    }
    return out;
}

QByteArray encoded(const char* set, const QString& text) {
    QStringEncoder encoder(set);
    return encoder.encode(text);
}

// Three entries of a subtitle file with the given texts.
QString threeEntries(const QString& a, const QString& b, const QString& c) {
    return QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n") + a +
           QStringLiteral("\n\n2\n00:00:03,000 --> 00:00:04,000\n") + b +
           QStringLiteral("\n\n3\n00:00:05,000 --> 00:00:06,000\n") + c + QStringLiteral("\n");
}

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
} // namespace

class TestSubtitleText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decodesByTheOrderOfAttempts_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("utf-8") << kSample.toUtf8() << kSample;
        // The decoder drops the mark; the parser would trim it anyway.
        QTest::newRow("utf-8 with mark") << QByteArray("\xEF\xBB\xBF") + kSample.toUtf8() << kSample;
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
        QByteArray stray = chinese.toUtf8();
        stray.replace("Don't", "Don\x92t");
        QTest::newRow("utf-8 with a stray windows-1252 apostrophe")
            << stray << QString(chinese).replace(QStringLiteral("Don't"), QStringLiteral("Don\u2019t"));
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
        QTest::newRow("latin-1 subtitle") << encoded("ISO-8859-1", french) << french;
        // Bytes 0x80-0x9F in a Latin-1 text are windows-1252 punctuation, never control characters.
        const QString quoted = threeEntries(QStringLiteral("Il a dit \u201Cnon\u201D \u2014 très bien."),
                                            QStringLiteral("C'est l\u2019été, déjà\u2026"),
                                            QStringLiteral("Ça va très bien, merci."));
        QTest::newRow("windows-1252 punctuation") << encoded("windows-1252", quoted) << quoted;
    }
    void decodesByTheOrderOfAttempts() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QCOMPARE(subtitle_text::decode(bytes), expected);
    }

    void noControlCharactersFromLegacyBytes() {
        // Whatever set is chosen, 0x80-0x9F never become C1 control characters.
        QByteArray bytes = encoded("ISO-8859-1", threeEntries(QStringLiteral("très"), QStringLiteral("déjà"),
                                                              QStringLiteral("à bientôt")));
        bytes.replace("tr", "tr\x85\x93");
        for (QChar c : subtitle_text::decode(bytes))
            QVERIFY2(c.unicode() < 0x80 || c.unicode() > 0x9F, qPrintable(QString::number(c.unicode(), 16)));
    }

    void garbageNeverFails() {
        // Whatever the bytes, decoding gives some text (lenient UTF-8 at the latest).
        QByteArray bytes;
        for (int i = 0; i < 4096; ++i)
            bytes += char((i * 7919) & 0xFF);
        QVERIFY(!subtitle_text::decode(bytes).isEmpty());
    }

    void parserEdgeCases_data() {
        QTest::addColumn<QString>("srt");
        QTest::addColumn<QString>("expected");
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
        QTest::newRow("comma text and mixed han")
            << QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nHello, world\nOK 好\n你好")
            << one + QStringLiteral("Hello, world|OK 好 你好");
        QTest::newRow("music note") << QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n♪")
                                    << one + QStringLiteral("♪|");
        QTest::newRow("only blank text")
            << QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n   \n") << QString();
        QTest::newRow("unchecked minutes") << QStringLiteral("1\n00:99:99,999 --> 01:00:00,000\nA")
                                           << QStringLiteral("00:99:99,999|01:00:00,000|6039999|3600000|A|");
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
        for (const auto& l : lines)
            QCOMPARE(l.value(QStringLiteral("video_file_id")).toString(), QStringLiteral("v1"));
    }

    void wordsOfALine_data() {
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("expected");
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
        for (const auto& [word, num] : subtitle_text::countWords(SubtitleApi::_segmentEnglish(english)))
            parts << word + QLatin1Char(':') + QString::number(num);
        QCOMPARE(parts.join(QLatin1Char(' ')), expected);
    }

    void ftsPhraseQuotesUserText() {
        QCOMPARE(SubtitleApi::ftsPhrase(QStringLiteral("say \"hi\" OR x*")),
                 QStringLiteral("\"say \"\"hi\"\" OR x*\""));
    }
};

QTEST_MAIN(TestSubtitleText)
#include "test_subtitle_text.moc"
