// The phrase matcher on a generated library: 20,000 entries over a vocabulary of 3,000 words, of
// which 30 % are patterns. Prints
// the load (compile and bucket) time and the time per subtitle line over 5,000 generated lines,
// beside the time the overlay's own tokenising of the same lines takes (the baseline).
#include "language/short_sentence_helper.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cstdio>

using namespace orvan;

namespace {

// A vocabulary of 3,000 letter-only words ("baa", "bab", ...), as a library's first words spread.
constexpr int kWordCount = 3000;
QString wordAt(int i) {
    QString w;
    for (int k = 0; k < 3; ++k, i /= 26)
        w.prepend(QChar(u'a' + i % 26));
    return QStringLiteral("w") + w;
}
constexpr int kEntries = 20000;
constexpr double kRegexShare = 0.3;
constexpr int kLines = 5000;

QString words(QRandomGenerator& rng, int n) {
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << wordAt(int(rng.bounded(kWordCount)));
    return out.join(QLatin1Char(' '));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QRandomGenerator rng(42);
    Rows rows;
    for (int i = 0; i < kEntries; ++i) {
        const QString prototype = words(rng, 2 + rng.bounded(3));
        QVariant regex;
        if (rng.generateDouble() < kRegexShare) {
            QStringList parts = prototype.split(QLatin1Char(' '));
            regex = parts.join(QStringLiteral("(?:s|ed|ing)?\\s+(?:\\w+\\s+)?"));
        }
        rows << Row{{QStringLiteral("prototype"), prototype}, {QStringLiteral("regex"), regex}};
    }
    QStringList lines;
    for (int i = 0; i < kLines; ++i)
        lines << words(rng, 6 + rng.bounded(10)) + QStringLiteral(".");

    QElapsedTimer timer;
    timer.start();
    ShortSentenceHelper::installBuckets(ShortSentenceHelper::buildBuckets(rows));
    const double loadMs = timer.nsecsElapsed() / 1e6;

    timer.restart();
    qsizetype tokens = 0;
    for (const QString& line : lines)
        tokens += ShortSentenceHelper::tokenize(line).size();
    const double tokenizeUs = timer.nsecsElapsed() / 1e3 / kLines;

    timer.restart();
    int matched = 0;
    for (const QString& line : lines)
        if (ShortSentenceHelper::matchSentence(line)) ++matched;
    const double matchUs = timer.nsecsElapsed() / 1e3 / kLines;

    std::printf("library %d entries (%.0f %% patterns), %d lines, %d matched, %lld tokens\n", kEntries,
                kRegexShare * 100, kLines, matched, static_cast<long long>(tokens));
    std::printf("baseline: tokenising %.1f us per line\n", tokenizeUs);
    std::printf("GOAL phrase_load_ms %.0f <= 5000\n", loadMs);
    std::printf("GOAL phrase_match_us_per_line %.1f <= 2000\n", matchUs);
    return 0;
}
