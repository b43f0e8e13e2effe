#pragma once
// The panel's senses in the order of the part of speech it shows: the selected word's own part
// (the analysis of its line gave it, the chip beside the headword) first, the others after it,
// each still marked with its part. Without a part, or with senses that name none, the order is
// the server's.
#include "server/translate_records.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace orvan {

class TranslationSenseOrder {
public:
    // A part of speech as a learner's dictionaries write it, made comparable: "adj.", "a.",
    // "adjective" -> "adj"; "v.", "vt.", "vi." -> "v"; "" for none.
    static QString canonicalPart(const QString& part);
    // The Chinese meanings whose part (or one of the parts of "adj. / n.") is the shown one first.
    static std::vector<WordMean> meansFirst(std::vector<WordMean> means, const std::optional<QString>& shown);
    // The lines that open with the shown part's mark ("(adj.) quick to act", "adj. quick") first.
    static QStringList linesFirst(QStringList lines, const std::optional<QString>& shown);
};

} // namespace orvan
