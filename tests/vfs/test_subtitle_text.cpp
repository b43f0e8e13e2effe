// Character-set detection and the SRT parser of the subtitle import.
#include "store/subtitle_api.h"
#include "store/subtitle_text.h"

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
    }
    void decodesByTheOrderOfAttempts() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QCOMPARE(subtitle_text::decode(bytes), expected);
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
