#pragma once
// What the language service's parts share: its log line and the ids of the rows it writes.
#include <QString>

namespace orvan {

// A line of the service's log, marked as the analysis service's.
void nlpLogLine(const QString& text);
// A new analysis row's id: a time-ordered UUID, so a large write appends to the key's index.
QString nlpTimeOrderedId();

} // namespace orvan
