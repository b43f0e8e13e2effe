/*
 * Holds the subtitle and loop option lists and the rules that work on their values. A mode travels
 * as the short string stored in an item's value, so the digits in the lists and in the comparisons
 * must stay in step. The functions keep no state of their own: the caller passes the current mode
 * or stored text and gets the new one back.
 */
#include "detail_options.h"

#include <QStringList>

#include <cmath>

namespace orvan {

namespace {
DialogItem item(const char* label, const char* value, std::optional<QString> image = std::nullopt) {
    DialogItem d;
    d.label = QString::fromUtf8(label);
    d.value = QString::fromUtf8(value);
    d.image = std::move(image);
    return d;
}
QString field(const std::optional<QString>& v) {
    return v ? *v : QStringLiteral("null");
}
} // namespace

DialogItem DialogItem::fromValue(const QList<DialogItem>& items, const QString& value) {
    // An item with an absent value is passed over, even when the value sought is empty.
    for (const DialogItem& d : items)
        if (d.value && *d.value == value) return d;
    return {};
}

QString DialogItem::toString() const {
    // One arg() call fills all the places in a single pass, so a "%1" inside a field's text is not
    // replaced in turn.
    return QStringLiteral("DialogItem(label: %1, value: %2, image: %3, imageSelected: %4, icon: %5, "
                          "iconSelected: %6, extra: %7)")
        .arg(field(label), field(value), field(image), field(imageSelected), field(icon), field(iconSelected),
             field(extra));
}

const QList<DialogItem>& DetailOptions::subtitleModes() {
    // Built at the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const QList<DialogItem> items{item("双语", "3"), item("中文", "0"), item("英文", "1"),
                                         item("隐藏", "2")};
    return items;
}

const QList<DialogItem>& DetailOptions::loopModes() {
    static const QList<DialogItem> items{
        item("单集播放", "0", QStringLiteral("assets/resource/danjibofang.png")),
        item("单集循环", "2", QStringLiteral("assets/resource/danjixunhuan.png")),
        item("顺序循环", "3", QStringLiteral("assets/resource/shunxuxunhuan.png")),
        item("列表循环", "1", QStringLiteral("assets/resource/liebiaoxunhuan.png"))};
    return items;
}

QString DetailOptions::derivedSubtitleMode(const QString& english, const QString& chinese) {
    // Lines are tested untrimmed here, so one holding only spaces counts as present, while
    // nextSubtitleMode treats it as empty.
    const bool e = !english.isEmpty();
    const bool c = !chinese.isEmpty();
    if (e && c) return QStringLiteral("3");
    if (c) return QStringLiteral("0");
    if (e) return QStringLiteral("1");
    return QStringLiteral("2");
}

QString DetailOptions::nextSubtitleMode(const std::optional<QString>& current, const QString& english,
                                        const QString& chinese) {
    const bool e = !english.trimmed().isEmpty();
    const bool c = !chinese.trimmed().isEmpty();
    const QString mode = current.value_or(QString());
    // With both lines the modes go 3, 0, 1, 2 and back to 3. With only Chinese they alternate
    // between 0 and 2, with only English between 1 and 2, and with neither between 3 and 2.
    if (mode == QLatin1String("3"))
        return c ? QStringLiteral("0") : e ? QStringLiteral("1") : QStringLiteral("2");
    if (mode == QLatin1String("0")) return e ? QStringLiteral("1") : QStringLiteral("2");
    if (mode == QLatin1String("1")) return QStringLiteral("2");
    if (mode == QLatin1String("2")) {
        if (c && e) return QStringLiteral("3");
        if (c) return QStringLiteral("0");
        if (e) return QStringLiteral("1");
        return QStringLiteral("3");
    }
    // An absent or unknown mode enters the cycle at "3", whatever the lines hold.
    return QStringLiteral("3");
}

std::pair<bool, bool> DetailOptions::lineFlags(const std::optional<QString>& mode) {
    // "3" gives {true, true} and "0" gives {false, true}; an absent mode becomes an empty string,
    // which matches nothing.
    const QString m = mode.value_or(QString());
    return {m == QLatin1String("1") || m == QLatin1String("3"),
            m == QLatin1String("0") || m == QLatin1String("3")};
}

double DetailOptions::parseFontSize(const std::optional<QString>& stored) {
    if (!stored) return kMinFontSize;
    bool ok = false;
    const double v = stored->trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return kMinFontSize;
    return std::clamp(v, kMinFontSize, kMaxFontSize);
}

QString DetailOptions::fontSizeText(double size) {
    // One decimal at least, as the value was always written ("18.0", "15.5").
    QString text = QString::number(size, 'f', 2);
    // 18 starts as "18.00" and stops at "18.0", where the second test keeps the last zero; 15.5
    // goes from "15.50" to "15.5".
    while (text.endsWith(QLatin1Char('0')) && !text.endsWith(QLatin1String(".0")))
        text.chop(1);
    return text;
}

} // namespace orvan
