/*
 * Moves the senses of one part of speech to the front of a list and leaves the order otherwise as
 * it came. Both reordering methods reduce the shown part to a canonical short form and return the
 * list unchanged when that form is empty. Otherwise they run a stable partition whose test puts
 * each entry's own part through the same reduction, so both sides compare in one spelling. They
 * work on by-value parameters, so the result is the returned list.
 */
#include "translation_sense_order.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace orvan {

QString TranslationSenseOrder::canonicalPart(const QString& part) {
    static const QHash<QString, QString> names{{"n", "n"},
                                               {"noun", "n"},
                                               {"v", "v"},
                                               {"vt", "v"},
                                               {"vi", "v"},
                                               {"verb", "v"},
                                               {"adj", "adj"},
                                               {"a", "adj"},
                                               {"adjective", "adj"},
                                               {"adv", "adv"},
                                               {"ad", "adv"},
                                               {"d", "adv"},
                                               {"adverb", "adv"},
                                               {"prep", "prep"},
                                               {"preposition", "prep"},
                                               {"conj", "conj"},
                                               {"conjunction", "conj"},
                                               {"pron", "pron"},
                                               {"pronoun", "pron"},
                                               {"int", "intj"},
                                               {"interj", "intj"},
                                               {"intj", "intj"},
                                               {"num", "num"},
                                               {"det", "det"},
                                               {"modal", "modal"}};
    // Outer spaces go first, then every trailing dot, so " Adj. " and "adj.." both become "adj". A
    // word missing from the table yields an empty string from value(), which the callers treat as
    // no part.
    QString key = part.trimmed().toLower();
    while (key.endsWith(QLatin1Char('.')))
        key.chop(1);
    return names.value(key);
}

namespace {
// `shown` must be canonical and not empty, since an unknown piece reduces to "" and would equal an
// empty `shown`. "adj. / n." splits into "adj. " and " n."; canonicalPart trims the leftover
// spaces.
bool partsContain(const QString& parts, const QString& shown) {
    for (const QString& p : parts.split(QRegularExpression(QStringLiteral("[/,&]")), Qt::SkipEmptyParts))
        if (TranslationSenseOrder::canonicalPart(p) == shown) return true;
    return false;
}
} // namespace

std::vector<WordMean> TranslationSenseOrder::meansFirst(std::vector<WordMean> means,
                                                        const std::optional<QString>& shown) {
    const QString part = shown ? canonicalPart(*shown) : QString();
    if (part.isEmpty()) return means;
    // With "n" shown, v1, n1, adj1, n2 becomes n1, n2, v1, adj1.
    std::stable_partition(means.begin(), means.end(),
                          [&part](const WordMean& m) { return partsContain(m.part, part); });
    return means;
}

QStringList TranslationSenseOrder::linesFirst(QStringList lines, const std::optional<QString>& shown) {
    const QString part = shown ? canonicalPart(*shown) : QString();
    if (part.isEmpty()) return lines;
    // A leading mark: "(adj.)", "[adj.]" or "adj." before the text.
    static const QRegularExpression mark(QStringLiteral("^\\s*[(\\[]?\\s*([A-Za-z]+\\.?)\\s*[)\\]]?\\s"));
    // Whitespace must follow the mark, so "adj.quick" stays in the second group. An ordinary first
    // word such as "quick" does match the pattern, but reduces to "" and cannot equal the
    // non-empty part.
    std::stable_partition(lines.begin(), lines.end(), [&part](const QString& line) {
        const QRegularExpressionMatch m = mark.match(line);
        return m.hasMatch() && canonicalPart(m.captured(1)) == part;
    });
    return lines;
}

} // namespace orvan
