#pragma once
// Small rules the parts of the reading page share.
#include <QString>

#include <exception>

namespace orvan {

// True when the text holds a letter a to z (either case): a word worth translating or recording.
bool readingHasAsciiLetter(const QString& text);
// A failure's text for the log and the page's message.
QString readingErrorText(std::exception_ptr e);

} // namespace orvan
