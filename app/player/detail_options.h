#pragma once
// The option lists of the player page (subtitle modes and loop modes) and the rules that move
// between them: key H, the mode derived from the lines, the stored font size.
#include <QList>
#include <QString>

#include <optional>

namespace orvan {

// One option of a list. Every field may be absent: an item made for a value that matches no
// option has none of them.
struct DialogItem {
    std::optional<QString> label;
    std::optional<QString> value;
    std::optional<QString> image;
    std::optional<QString> imageSelected;
    std::optional<QString> icon;
    std::optional<QString> iconSelected;
    std::optional<QString> extra;

    // The first item of that value, or an item with no fields.
    static DialogItem fromValue(const QList<DialogItem>& items, const QString& value);
    // "DialogItem(label: ..., value: ..., ...)" with "null" for an absent field (console lines).
    QString toString() const;
    QString valueText() const { return value.value_or(QString()); }
};

class DetailOptions {
public:
    // "双语" 3, "中文" 0, "英文" 1, "隐藏" 2, in the order of their menu.
    static const QList<DialogItem>& subtitleModes();
    // "单集播放" 0, "单集循环" 2, "顺序循环" 3, "列表循环" 1, in the order of their menu.
    static const QList<DialogItem>& loopModes();

    // The mode that shows what the lines hold: both "3", only Chinese "0", only English "1",
    // neither "2".
    static QString derivedSubtitleMode(const QString& english, const QString& chinese);
    // Key H: the mode after the current one for a sentence with these lines (blank lines count
    // as empty).
    static QString nextSubtitleMode(const std::optional<QString>& current, const QString& english,
                                    const QString& chinese);
    // {showEnglish, showChinese} of a mode; an absent or unknown value hides both lines.
    static std::pair<bool, bool> lineFlags(const std::optional<QString>& mode);

    static constexpr double kMinFontSize = 15;
    static constexpr double kMaxFontSize = 30;
    // A stored font size: clamped to 15..30; the default 15 when absent or not a number.
    static double parseFontSize(const std::optional<QString>& stored);
    // How a font size is stored: "18.0", "15.5".
    static QString fontSizeText(double size);
};

} // namespace orvan
