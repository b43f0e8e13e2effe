// The console's redaction: exact results for the lines that matter, and the same result as the
// rules written as regular expressions over many made-up lines.
#include "core/base/log.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

using namespace orvan;

namespace {

// The rules as regular expressions, applied in this order: what the scanner must do.
QString redactByPatterns(const QString& text) {
    static const QRegularExpression urlQuery(
        QStringLiteral("(\\b(?:https?|wss?)://[^\\s?#\"'<>]*)\\?[^\\s\"'<>]*"));
    // Needs white space and at least one character of value. There is no \b in front, so the word
    // also counts at the end of a longer one. The white space is not captured: a tab or several
    // spaces become one space.
    static const QRegularExpression bearer(QStringLiteral("(Bearer)\\s+[^\\s\"',]+"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Group 2 takes the separator with the quotes and spaces around it, so a JSON pair matches as
    // well as name=value, and it is put back unchanged. The value needs at least one character and
    // ends at a space, quote, &, comma, semicolon or closing brace.
    static const QRegularExpression pairs(
        QStringLiteral("\\b(token|access_token|refresh_token|password|passWord|pwd|appkey|app_key|signature|"
                       "Authorization|OSSAccessKeyId|policy)([\"']?\\s*[:=]\\s*[\"']?)([^\\s\"'&,;}]+)"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    // The order matters for "Authorization: Bearer abc". The bearer rule first gives
    // "Authorization: Bearer ***", then the pair rule takes "Bearer" as the value and leaves
    // "Authorization: *** ***". The other way round, the word Bearer would be gone before its rule
    // ran, and abc would stay readable.
    out.replace(urlQuery, QStringLiteral("\\1?***"));
    out.replace(bearer, QStringLiteral("\\1 ***"));
    out.replace(pairs, QStringLiteral("\\1\\2***"));
    return out;
}

} // namespace

class TestLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this first and then runs redactsLines() once for each row.
    void redactsLines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shown");
        const auto row = [](const char* name, const char* line, const char* shown) {
            QTest::newRow(name) << QString::fromUtf8(line) << QString::fromUtf8(shown);
        };
        // The name is followed by a space and no colon or equals sign, so it is ordinary text and
        // stays.
        row("plain line", "正在启动 v1.2 (token 无)", "正在启动 v1.2 (token 无)");
        row("url query", "GET https://h.example/spell?token=abcd1234&x=1 200",
            "GET https://h.example/spell?*** 200");
        row("websocket query", "打开 wss://h/s?appkey=k1&sig=2", "打开 wss://h/s?***");
        row("query after a fragment is kept", "http://h/a#x?y", "http://h/a#x?y");
        // Between x and h there is no word boundary, so this is not taken for a URL.
        row("scheme inside a word", "xhttp://h/?q=1", "xhttp://h/?q=1");
        row("quoted url", "\"https://h/p?a=1\" next", "\"https://h/p?***\" next");
        row("bearer", "Authorization: Bearer eyJhbGciOi.x.y", "Authorization: *** ***");
        row("bearer any case", "bearer\tabc,rest", "bearer ***,rest");
        // The quote cannot begin a value, so nothing matches and both spaces stay as they are.
        row("bearer without value", "Bearer  \"x\"", "Bearer  \"x\"");
        row("json pair", "{\"password\":\"e14fcd72fc01736928c70c08a0328de5\"}", "{\"password\":\"***\"}");
        // The & and the ; end a value, so each pair is matched separately, and the spaces around
        // the last equals sign are kept.
        row("query pairs", "access_token=a1&refresh_token=b2;pwd = c3",
            "access_token=***&refresh_token=***;pwd = ***");
        row("names in any case", "OSSACCESSKEYID: k, Policy=p, Signature='s'",
            "OSSACCESSKEYID: ***, Policy=***, Signature='***'");
        // In mytoken there is no word boundary before the name, and in pwds a letter stands
        // between the name and the equals sign.
        row("name inside a word", "mytoken=abc pwds=x", "mytoken=abc pwds=x");
        row("empty value", "token=\"\" token=", "token=\"\" token=");
        // Without the Unicode option only ASCII letters, digits and the underscore are word
        // characters, so there is a boundary between 牌 and t.
        row("after Chinese text", "令牌token=abc", "令牌token=***");
        // Ignoring case, K also matches the Kelvin sign and s the long s, so the first name is
        // found. The long s is not a word character, though, so there is no boundary before it
        // after a space, and the second name is left alone.
        row("Kelvin sign and long s", "app\u212Aey=v ſignature=w", "app\u212Aey=*** ſignature=w");
    }
    void redactsLines() {
        QFETCH(QString, line);
        QFETCH(QString, shown);
        QCOMPARE(Log::redact(line), shown);
        // Holds the patterns to the same expected text, so the comparison with random lines below
        // rests on a reference that is itself checked.
        QCOMPARE(redactByPatterns(line), shown);
    }

    // Lines put together from the pieces the rules look at, compared with the patterns.
    void agreesWithThePatterns() {
        // Names, separators and near misses that the rules could confuse when they meet. U+00A0,
        // U+0085 and U+3000 are spaces in Unicode but not for \s as used here, and the emoji takes
        // two UTF-16 units, which tries out a scanner that steps through a QString unit by unit.
        const QStringList pieces = {QStringLiteral("https://"),
                                    QStringLiteral("http://"),
                                    QStringLiteral("ws://"),
                                    QStringLiteral("wss://"),
                                    QStringLiteral("h.example/p"),
                                    QStringLiteral("?"),
                                    QStringLiteral("#"),
                                    QStringLiteral("&"),
                                    QStringLiteral("="),
                                    QStringLiteral(":"),
                                    QStringLiteral("\""),
                                    QStringLiteral("'"),
                                    QStringLiteral(" "),
                                    QStringLiteral("\t"),
                                    QStringLiteral("\n"),
                                    QStringLiteral(","),
                                    QStringLiteral(";"),
                                    QStringLiteral("}"),
                                    QStringLiteral("<"),
                                    QStringLiteral(">"),
                                    QStringLiteral("Bearer"),
                                    QStringLiteral("bEaReR"),
                                    QStringLiteral("token"),
                                    QStringLiteral("TOKEN"),
                                    QStringLiteral("access_token"),
                                    QStringLiteral("refresh_token"),
                                    QStringLiteral("password"),
                                    QStringLiteral("passWord"),
                                    QStringLiteral("pwd"),
                                    QStringLiteral("appkey"),
                                    QStringLiteral("app_key"),
                                    QStringLiteral("signature"),
                                    QStringLiteral("Authorization"),
                                    QStringLiteral("OSSAccessKeyId"),
                                    QStringLiteral("policy"),
                                    QStringLiteral("x"),
                                    QStringLiteral("_"),
                                    QStringLiteral("7"),
                                    QStringLiteral("令牌"),
                                    QStringLiteral("é"),
                                    QString(QChar(0x212A)),
                                    QString(QChar(0x017F)),
                                    QString(QChar(0x00A0)),
                                    QString(QChar(0x0085)),
                                    QString(QChar(0x3000)),
                                    QStringLiteral("😀"),
                                    QStringLiteral("ſignature"),
                                    QStringLiteral("appKey"),
                                    QStringLiteral("/"),
                                    QStringLiteral("-")};
        // A fixed seed gives the same lines in each run, so a failure can be repeated.
        QRandomGenerator random(20261215);
        for (int round = 0; round < 20000; ++round) {
            QString line;
            // bounded(12) gives 0 to 11, so a line has 1 to 12 pieces, and a piece may come up
            // more than once.
            const int count = 1 + random.bounded(12);
            for (int k = 0; k < count; ++k)
                line += pieces[random.bounded(int(pieces.size()))];
            const QString expected = redactByPatterns(line);
            // Stops at the first difference and shows the line with both results, as the round
            // number alone would say little.
            if (Log::redact(line) != expected)
                QFAIL(qPrintable(
                    QStringLiteral("line %1: %2 instead of %3").arg(line, Log::redact(line), expected)));
        }
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "test_log.moc"
