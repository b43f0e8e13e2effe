/*
 * Turns stored text into values the page can use, and numbers back into text. The readers fall
 * back to a default when the text is missing or can't be parsed, while a number outside its range
 * moves to the nearest limit. The clip helpers build player segments, test whether a clip can be
 * played and name thumbnail files.
 */
#include "word_association_types.h"

#include "store/subtitle_api.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace orvan {

namespace word_association {

DialogItem DialogItem::fromValue(const QList<DialogItem>& items, const QString& value) {
    for (const DialogItem& item : items)
        if (item.value == value) return item;
    return {};
}

const QList<DialogItem>& subtitleModes() {
    static const QList<DialogItem> modes{{QStringLiteral("双语"), QStringLiteral("3")},
                                         {QStringLiteral("中文"), QStringLiteral("0")},
                                         {QStringLiteral("英文"), QStringLiteral("1")},
                                         {QStringLiteral("隐藏"), QStringLiteral("2")}};
    return modes;
}

DialogItem subtitleModeOf(const std::optional<QString>& stored) {
    const DialogItem item = DialogItem::fromValue(subtitleModes(), stored.value_or(QStringLiteral("3")));
    // An unknown text such as "7" comes back from fromValue with an empty value, which no listed
    // mode has, so it marks the failed lookup.
    return item.value.isEmpty() ? subtitleModes().first() : item;
}

QString nextSubtitleMode(const QString& mode) {
    if (mode == QLatin1String("3")) return QStringLiteral("0");
    if (mode == QLatin1String("0")) return QStringLiteral("1");
    if (mode == QLatin1String("1")) return QStringLiteral("2");
    return QStringLiteral("3");
}

int clipCountOf(const std::optional<QString>& stored) {
    bool ok = false;
    const int value = stored ? stored->trimmed().toInt(&ok) : 0;
    // Missing text, "abc" and "3.5" end here and give 5, and so does a number too large for int.
    // "0" parses and becomes 1, "25" becomes 10.
    if (!ok) return kDefaultClipCount;
    return std::clamp(value, kMinClipCount, kMaxClipCount);
}

namespace {
std::optional<double> realOf(const std::optional<QString>& stored) {
    if (!stored) return std::nullopt;
    bool ok = false;
    const double value = stored->trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}
} // namespace

double fontSizeOf(const std::optional<QString>& stored) {
    const std::optional<double> value = realOf(stored);
    if (!value) return kDefaultFontSize;
    // Both limits are whole, so the result is too: "16.4" gives 16, "14.6" gives 15 and "42" gives
    // 30.
    return std::clamp(std::round(*value), kMinFontSize, kMaxFontSize);
}

double panelWidthOf(const std::optional<QString>& stored) {
    const std::optional<double> value = realOf(stored);
    return value ? clampPanelWidth(*value) : kDefaultPanelWidth;
}

double clampPanelWidth(double width) {
    return std::clamp(width, kMinPanelWidth, kMaxPanelWidth);
}

QString realText(double value) {
    QString text = QString::number(value, 'g', 15);
    // Text with an exponent, such as "1e+20", already reads as a real and gets no suffix.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
    return text;
}

QList<ParsedSubtitleSegment> clipsToSegments(const QList<Subtitle>& clips) {
    QList<ParsedSubtitleSegment> out;
    // No clip is skipped, even one without times, which become 0; leaving one out would shift the
    // later indexes.
    for (qsizetype i = 0; i < clips.size(); ++i) {
        const Subtitle& c = clips[i];
        out << ParsedSubtitleSegment(std::chrono::milliseconds(c.startMillisecond.value_or(0)),
                                     std::chrono::milliseconds(c.endMillisecond.value_or(0)),
                                     c.english.value_or(QString()), c.chinese.value_or(QString()), i,
                                     std::nullopt, c.mediaPath);
    }
    return out;
}

bool isPackClip(const Subtitle& clip) {
    return clip.userId.value_or(QString()) == SubtitleApi::kBuiltInPackUser;
}

bool clipPlayable(const Subtitle& clip) {
    if (!clip.mediaPath || clip.mediaPath->isEmpty()) return false;
    // A pack clip is accepted without looking for its path on disk.
    return isPackClip(clip) || QFileInfo::exists(*clip.mediaPath);
}

QString thumbnailFileName(const QString& lineId) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,40}$"));
    if (digits.match(lineId).hasMatch()) return lineId + QStringLiteral(".jpg");
    // An id such as "a/b" becomes 40 hex digits, so its slash can't act as a path separator, and
    // the same id gives the same name each time.
    return QString::fromLatin1(QCryptographicHash::hash(lineId.toUtf8(), QCryptographicHash::Sha1).toHex()) +
           QStringLiteral(".jpg");
}

} // namespace word_association
} // namespace orvan
