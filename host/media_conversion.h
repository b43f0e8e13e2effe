#pragma once
// The media-conversion plug-in: runs "ffmpeg" or "ffprobe" with an argument list (never a shell),
// at most for a time limit, and answers {"returnCode", "log"}. A run that could not start or was
// stopped at the limit answers returnCode -1 and a Chinese text in the log.
#include <QStringList>
#include <QVariant>
#include <qcoro/qcorotask.h>

namespace orvan::host {

// The limit when the caller gives none.
inline constexpr int kDefaultConversionLimitMs = 120000;

QCoro::Task<QVariant> runMediaConversion(QString program, QStringList arguments,
                                         int limitMs = kDefaultConversionLimitMs);

// The channel's "execute" method: (program, arguments, optional limit in milliseconds).
QCoro::Task<QVariant> mediaConversionChannel(QString method, QVariantList args);

} // namespace orvan::host
