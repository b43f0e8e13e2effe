/*
 * Turns numbers, play times and failure messages into display text with three independent
 * functions that keep no state.
 */
#include "player_text.h"

#include <charconv>
#include <cmath>

namespace orvan {

QString PlayerText::decimal(double value) {
    // Infinity and NaN leave here, as "inf" would otherwise pass the test below and become
    // "inf.0".
    if (!std::isfinite(value)) return QString::number(value);
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    // Only plain whole numbers gain the suffix: 35 comes out of to_chars as "35", while "1e+30"
    // has an exponent and stays.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
    return text;
}

QString PlayerText::time(qint64 milliseconds) {
    const qint64 totalSeconds = std::max<qint64>(milliseconds, 0) / 1000;
    const qint64 hours = totalSeconds / 3600;
    const qint64 minutes = totalSeconds / 60 % 60;
    const qint64 seconds = totalSeconds % 60;
    auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    // 3,661,999 ms is cut to 3661 s and gives "01:01:01".
    if (hours > 0) return two(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(seconds);
    return two(minutes) + QLatin1Char(':') + two(seconds);
}

QString PlayerText::failureReason(const QString& failure) {
    for (const QString& prefix : {QStringLiteral("播放失败: "), QStringLiteral("打开媒体失败: ")})
        if (failure.startsWith(prefix)) return failure.mid(prefix.size());
    return failure;
}

} // namespace orvan
