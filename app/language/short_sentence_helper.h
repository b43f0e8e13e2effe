#pragma once
// The phrase library: its update from numbered packages, the compiled patterns filed in buckets
// by the stem of their first word, and the matcher that finds the longest phrase of a subtitle
// line. The subtitle overlay tokenises lines with tokenize() so token numbers agree.
#include "store/sql_connection.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace orvan {

// One library row in compiled form. The five match fields describe the entry's latest match and
// are overwritten by each later call of the matcher: read them at once.
struct ShortSentenceWithRegex {
    QString prototype;
    bool isPlain = false;
    QString text; // the pattern lower-cased
    std::optional<QRegularExpression> compiled;

    std::optional<QString> matchText;
    std::optional<int> matchStart;
    std::optional<int> matchEnd;
    int tokenStart = 0;
    int tokenEnd = 0;
};
using ShortSentenceEntry = std::shared_ptr<ShortSentenceWithRegex>;

// One token of a line: a run of word characters, one symbol, or a run of white space.
struct SentenceToken {
    QString text;
    int start = 0; // UTF-16 units, end exclusive
    int end = 0;
};

struct ShortSentenceBuckets {
    QHash<QString, QList<ShortSentenceEntry>> byKey;
    QList<ShortSentenceEntry> fallback;
};

class ShortSentenceHelper {
public:
    static inline const QString kVersionName = QStringLiteral("short_sentence_version");
    static inline const QString kVersionDescription = QStringLiteral("短语句库版本号");
    static inline const QString kStorageFolder =
        QStringLiteral("%E7%9F%AD%E8%AF%AD%E4%BF%9A%E8%AF%AD%E5%8F%98%E5%BD%A2%E8%AF%8D%E8%AF%AD");
    // Caps on one package archive.
    static constexpr qint64 kMaxPackageEntries = 200000;
    static constexpr qint64 kMaxPackageBytes = 256LL << 20;

    // Starts the update job and, after it, the load job; returns at once.
    static QCoro::Task<void> initialize();
    // The two steps, awaitable (initialize runs them in order without waiting).
    static QCoro::Task<void> runUpdate();
    static QCoro::Task<void> runLoad();
    // Address of package n.
    static QString packageUrl(qint64 n);

    // The longest phrase of the line, or none. The entry is shared: see ShortSentenceWithRegex.
    static ShortSentenceEntry matchSentence(const QString& sentence);
    // The line's tokens, numbered as matchSentence's token spans.
    static QList<SentenceToken> tokenize(const QString& sentence);

    // Compiles rows {prototype, regex} into buckets (pure; runs on any thread).
    static ShortSentenceBuckets buildBuckets(const Rows& rows);
    // Replaces the live buckets in one step.
    static void installBuckets(ShortSentenceBuckets buckets);
    static const ShortSentenceBuckets& buckets();

    // The matcher's building blocks.
    static QString stemKey(const QString& word);
    static QStringList extractKeysFromSentence(const QString& sentence);
    static QString anchorKeyFromText(const QString& prototype);
    static bool hasWordBoundaries(const QString& sentence, int start, int end);
    static int nonStopwordTokenCount(const QString& lowerText);
    static std::pair<int, int> charSpanToTokenSpan(const QString& sentence, int start, int end);
};

} // namespace orvan
