#pragma once
// The queries behind the word-association relation graph: the word-relation library rows of a
// word, and which related words or phrases occur in the user's own analysed subtitles.
#include "entity_records.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace orvan {

class WordRelationQueries {
public:
    // The words_couplet rows of `word`, only those of `type` when one is given, in stored order.
    static QCoro::Task<QList<WordsCouplet>> coupletRows(QString word, std::optional<QString> type);

    // Each distinct analysed word among `items` that the user's subtitle_nlp_analysis rows hold,
    // with `abbr` when one is given. The built-in pack's rows never count.
    static QCoro::Task<QStringList> analysedWords(QStringList items, std::optional<QString> abbr,
                                                  QString userId);

    // Those of `items` (once each, in the given order) that occur as a full-text phrase in at least
    // one of the user's lines. Every item is one quoted, bound phrase: its text is never query
    // syntax, and a word without letters simply matches nothing.
    static QCoro::Task<QStringList> phrasesInSubtitles(QStringList items, QString userId);
};

} // namespace orvan
