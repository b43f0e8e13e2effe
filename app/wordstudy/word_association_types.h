#pragma once
// The plain parts of the word-association page: list types, option items, the subtitle modes,
// how stored settings are read (bad or out-of-range text gives the default or is clamped), the
// clips as control-bar segments and the names of their thumbnail files.
#include "language/parsed_subtitle_segment.h"
#include "store/entity_records.h"

#include <QList>
#include <QString>

#include <optional>

namespace orvan {

enum class WordAssociationType { allWord, history };

namespace word_association {

// One option of the page's pickers (the local-file player page keeps a record of its own).
struct DialogItem {
    QString label;
    QString value;
    // The first item whose value equals the text, else an item with every field empty.
    static DialogItem fromValue(const QList<DialogItem>& items, const QString& value);
    bool operator==(const DialogItem&) const = default;
};

inline constexpr int kDefaultClipCount = 5;
inline constexpr int kMinClipCount = 1;
inline constexpr int kMaxClipCount = 10;
inline constexpr double kDefaultFontSize = 15;
inline constexpr double kMinFontSize = 15;
inline constexpr double kMaxFontSize = 30;
inline constexpr double kDefaultPanelWidth = 400;
inline constexpr double kMinPanelWidth = 320;
inline constexpr double kMaxPanelWidth = 1800;

// "双语" 3, "中文" 0, "英文" 1, "隐藏" 2, in this order.
const QList<DialogItem>& subtitleModes();
// The mode item of a stored value; the first mode (both lines) for anything unknown or none.
DialogItem subtitleModeOf(const std::optional<QString>& stored);
// Key H: "3" -> "0" -> "1" -> "2" -> "3"; anything else gives "3".
QString nextSubtitleMode(const QString& mode);

// A stored clip count: an integer text within 1..10 (clamped), else 5.
int clipCountOf(const std::optional<QString>& stored);
// The stored font size: a real within 15..30 in whole steps, else 15.
double fontSizeOf(const std::optional<QString>& stored);
// The stored relation panel width: a real within 320..1800, else 400.
double panelWidthOf(const std::optional<QString>& stored);
double clampPanelWidth(double width);
// A real as stored text with a fractional part: 400 -> "400.0", 16 -> "16.0", 412.5 -> "412.5".
QString realText(double value);

// Clip i as the control bar's segment i (the media path kept only when playable).
QList<ParsedSubtitleSegment> clipsToSegments(const QList<Subtitle>& clips);
// The clip can be played: it has a media path and is of the pack or its file exists.
bool clipPlayable(const Subtitle& clip);
bool isPackClip(const Subtitle& clip);
// The thumbnail's file name of a line: "<id>.jpg" for an all-digit id, else a hash of the id
// (pack ids are outside input and never become path parts).
QString thumbnailFileName(const QString& lineId);

} // namespace word_association
} // namespace orvan
