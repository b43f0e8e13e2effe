#pragma once
// Settings that belong to the device rather than to a user: the versions of the downloaded
// libraries and of the analysis runtime. They are stored in sys_setting under a fixed owner, so
// they can be read and written with nobody signed in and one device never imports a package twice.
#include "store/sql_connection.h"
#include "store/sys_setting_api.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace orvan {

class DeviceSettings {
public:
    static inline const QString kOwner = QStringLiteral("device");

    // The stored number, 0 when absent or unreadable.
    static QCoro::Task<qint64> readVersion(Module module, QString name);
    // Writes the number inside the caller's transaction (on the database worker).
    static void writeVersion(SqlConnection& db, Module module, const QString& name, qint64 value,
                             const QString& description);
    // Writes the number in a transaction of its own.
    static QCoro::Task<void> saveVersion(Module module, QString name, qint64 value, QString description);
};

} // namespace orvan
