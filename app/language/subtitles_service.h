#pragma once
// The light SRT parser of the players that read a subtitle file directly. The subtitle store's
// import has its own, stricter parser; the two accept different things and stay apart.
#include "parsed_subtitle_segment.h"
#include "subtitle_model.h"

#include <QList>

namespace orvan {

class SubtitlesService {
public:
    // The blocks of an SRT text in file order; never fails. A byte-order mark is removed first, and
    // a line of digits alone starts a new block only when a time line follows it (so a subtitle
    // text such as "2024" stays text).
    static QList<SubtitleModel> parseSrtContainChinese(const QString& text);
    // The same blocks as segments: key n, id "n", chinese "" when none, no file path.
    static QList<ParsedSubtitleSegment> transitionSrtContainChinese(const QString& text);
};

} // namespace orvan
