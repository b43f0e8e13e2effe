/*
 * Turns times into text, either from microseconds since the epoch or from the shared Clock's
 * current reading.
 */
#include "core/base/time_utils.h"

#include "core/base/clock.h"

namespace orvan {

QString TimeUtils::isoLocal(qint64 epochMicros) {
    const qint64 ms = epochMicros / 1000;
    const int micros = int(epochMicros % 1000);
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
    QString text = t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Padded to three digits to continue the milliseconds: 1500007 gives ms 1500 and micros 7, so
    // the text ends in .500007.
    if (micros != 0) text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text;
}

QString TimeUtils::now() {
    return isoLocal(Clock::instance().nowMicros());
}

QString DatetimeExtension::formatDateTimeStr(const QDateTime& time) {
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString DatetimeExtension::nowText() {
    return formatDateTimeStr(Clock::instance().now());
}

} // namespace orvan
