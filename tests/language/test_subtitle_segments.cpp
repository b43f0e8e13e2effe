// The players' SRT parser and the segment type.
#include "language/subtitles_service.h"

#include <QTemporaryDir>
#include <QTest>

using namespace orvan;

namespace {
// "start-end|english|chinese" per block, chinese "-" for none.
QStringList describe(const QList<SubtitleModel>& models) {
    QStringList out;
    // The two texts go into one arg() call so that both places are filled in a single pass. With
    // separate calls, a "%5" inside the English text would be replaced by the Chinese.
    for (const auto& m : models)
        out << QStringLiteral("%1:%2-%3|%4|%5")
                   .arg(m.id)
                   .arg(m.start.count())
                   .arg(m.end.count())
                   .arg(m.english, m.chinese.value_or(QStringLiteral("-")));
    return out;
}
} // namespace

class SubtitleSegmentsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // Times are in milliseconds: 00:01:02,500 is 62 seconds and 500, so 62500. Ids count the
        // kept blocks from 0 and ignore the numbers written in the text.
        QTest::newRow("two blocks, times")
            << QStringLiteral("1\n00:01:02,500 --> 00:01:04,000\nHello there\n你好\n\n2\n00:01:05,000 --> "
                              "00:01:06,000\nBye\n")
            << QStringList{QStringLiteral("0:62500-64000|Hello there|你好"),
                           QStringLiteral("1:65000-66000|Bye|-")};
        // No carriage return may survive in the text, or the comparison would fail.
        QTest::newRow("crlf") << QStringLiteral("1\r\n00:00:01,000 --> 00:00:02,000\r\nA line\r\n\r\n2\r\n"
                                                "00:00:03,000 --> 00:00:04,000\r\nB\r\n")
                              << QStringList{QStringLiteral("0:1000-2000|A line|-"),
                                             QStringLiteral("1:3000-4000|B|-")};
        // The mark is removed first, so the first block is kept.
        QTest::newRow("byte-order mark")
            << QStringLiteral("\uFEFF1\n00:00:01,000 --> 00:00:02,000\nFirst\n\n2\n"
                              "00:00:03,000 --> 00:00:04,000\nSecond\n")
            << QStringList{QStringLiteral("0:1000-2000|First|-"), QStringLiteral("1:3000-4000|Second|-")};
        // A line of digits is text unless a time line follows it.
        QTest::newRow("digits text line")
            << QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nIn\n2024\nwe met\n\n"
                              "2\n00:00:03,000 --> 00:00:04,000\nNext\n")
            << QStringList{QStringLiteral("0:1000-2000|In 2024 we met|-"),
                           QStringLiteral("1:3000-4000|Next|-")};
        // A block without text or without two stamps is dropped and uses no ordinal.
        QTest::newRow("dropped blocks")
            << QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n\n2\n00:00:03.000 --> "
                              "00:00:04.000\nfull stops\n\n3\n00:00:05,000 --> "
                              "00:00:06,000\nkept\n")
            << QStringList{QStringLiteral("0:5000-6000|kept|-")};
        // Without a Latin line the English text is empty, not absent, and the Chinese lines are
        // joined with a space.
        QTest::newRow("chinese only")
            << QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n只有中文\n第二行\n")
            << QStringList{QStringLiteral("0:1000-2000||只有中文 第二行")};
        // Simple brace groups such as {i} and { an8 } are removed. Groups like {\pos(1,2)} and
        // angle-bracket tags are left in the text.
        QTest::newRow("braces and tags")
            << QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n{i}<b>Bold</b>{ an8 } "
                              "text {\\pos(1,2)}\n")
            << QStringList{QStringLiteral("0:1000-2000|<b>Bold</b> text {\\pos(1,2)}|-")};
        // The first line becomes empty once its braces are gone but still takes part in the join,
        // which explains the space before "Word".
        QTest::newRow("brace only line") << QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n{x}\nWord\n")
                                         << QStringList{QStringLiteral("0:1000-2000| Word|-")};
        // The parser neither swaps nor rejects reversed times, so users of the segments must cope
        // with an end before the start.
        QTest::newRow("end before start kept") << QStringLiteral("1\n00:00:05,000 --> 00:00:01,000\nback\n")
                                               << QStringList{QStringLiteral("0:5000-1000|back|-")};
        // Text without time lines gives an empty list, just as empty input does.
        QTest::newRow("nothing valid") << QStringLiteral("just some text\nwithout times") << QStringList{};
        QTest::newRow("empty") << QString() << QStringList{};
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(describe(SubtitlesService::parseSrtContainChinese(text)), expected);
    }

    void segments() {
        const auto segments = SubtitlesService::transitionSrtContainChinese(QStringLiteral(
            "1\n00:00:01,500 --> 00:00:03,000\nOne\n\n2\n00:00:04,000 --> 00:00:05,000\nTwo\n两个\n"));
        QCOMPARE(segments.size(), 2);
        QCOMPARE(segments[0].key(), 0);
        // The key is the ordinal as a number, the id the same ordinal as text in an optional.
        QCOMPARE(segments[0].id(), std::optional<QString>(QStringLiteral("0")));
        QCOMPARE(segments[0].startMs(), 1500);
        // Segments count in microseconds while the parsed models use milliseconds, so 1500 ms
        // becomes 1500000. startMs() gives the smaller unit count back.
        QCOMPARE(segments[0].start().count(), 1500000);
        // A missing translation, which the model holds as an empty optional, reads as an empty
        // string in the segment.
        QCOMPARE(segments[0].chinese(), QString());
        QCOMPARE(segments[1].key(), 1);
        QCOMPARE(segments[1].chinese(), QStringLiteral("两个"));
        QCOMPARE(segments[1].filePath(), std::nullopt);
    }

    void filePath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("kept");
        QTest::newRow("empty") << QString() << false;
        // Web addresses are kept without any look-up, whereas a local path survives only if the
        // file exists.
        QTest::newRow("https, unchecked") << QStringLiteral("https://example.invalid/v.mp4") << true;
        QTest::newRow("http") << QStringLiteral("http://example.invalid/v.mp4") << true;
        QTest::newRow("missing local") << QStringLiteral("/nonexistent/v.mp4") << false;
        // The temporary path is known only at run time, so this marker is swapped for the real one
        // in filePath().
        QTest::newRow("existing local") << QStringLiteral("EXISTING") << true;
    }
    void filePath() {
        QFETCH(QString, path);
        QFETCH(bool, kept);
        // The directory and its contents are deleted when this object goes out of scope, so it has
        // to outlive the checks on the segment.
        QTemporaryDir dir;
        if (path == QLatin1String("EXISTING")) {
            path = dir.filePath(QStringLiteral("v.mp4"));
            QFile f(path);
            // Opening for writing creates the file. It stays empty, because only its existence
            // matters here.
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // The "empty" row fetches a null QString, so the segment receives no path at all rather
        // than an empty one.
        const ParsedSubtitleSegment s(std::chrono::microseconds(0), std::chrono::microseconds(1), {}, {}, 0,
                                      {}, path.isNull() ? std::nullopt : std::optional<QString>(path));
        QCOMPARE(s.filePath().has_value(), kept);
        // Dereferencing an empty optional is undefined, so the text is compared only for rows that
        // keep their path.
        if (kept) QCOMPARE(*s.filePath(), path);
    }
};

QTEST_MAIN(SubtitleSegmentsTest)
#include "test_subtitle_segments.moc"
