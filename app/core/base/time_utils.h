#pragma once
#include <QDateTime>
#include <QString>

namespace orvan {

class TimeUtils {
public:
    // Local ISO-8601 without zone: milliseconds always, microseconds when not zero.
    static QString now();
    static QString isoLocal(qint64 epochMicros);
};

class DatetimeExtension {
public:
    // "yyyy-MM-dd HH:mm:ss" in the value's own zone.
    static QString formatDateTimeStr(const QDateTime& time);
    // The database's current-time text.
    static QString nowText();
};

} // namespace orvan
