#pragma once
// What the language service's parts share: its log line and the ids of the rows it writes.
#include <QByteArray>
#include <QString>

namespace orvan {

// A line of the service's log, marked as the analysis service's.
void nlpLogLine(const QString& text);
// A new analysis row's id: a time-ordered UUID, so a large write appends to the key's index.
QString nlpTimeOrderedId();
// The same id as UTF-8 text, for rows encoded for the database.
QByteArray nlpTimeOrderedIdText();

} // namespace orvan
