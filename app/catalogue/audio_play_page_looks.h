#pragma once
// The looks the parts of the reading page share: its colours, its flat buttons and a sentence's
// shown text.
#include "server/reading_records.h"

#include <QColor>
#include <QString>

class QPushButton;
class QWidget;

namespace orvan {

inline const QColor kReadingAccent(0x46, 0x7D, 0xFB);
inline const QColor kReadingAmber(0xFA, 0xC4, 0x17);
inline const QColor kReadingDarkText(0x12, 0x12, 0x12);

// A flat button named for the page's style rules. A click leaves the keys to the page.
QPushButton* readingFlatButton(const QString& text, const char* name, QWidget* parent);
// A sentence as plain text: the blanks it may begin with (after a quote that closed the
// sentence before it) are not drawn.
QString readingShownText(const SegmentItemDto& s);

} // namespace orvan
