/*
 * Keeps numbers as text in sys_setting, in a row picked by module, name and the fixed owner.
 * Reading logs a std::exception and turns anything unusable into 0, so 0 cannot be told apart from
 * a missing row. Writing updates first and inserts when no row changed; saveVersion wraps that
 * pair in its own transaction, while writeVersion relies on one the caller has opened.
 */
#include "device_settings.h"

#include "store/database_helper.h"

#include "core/base/log.h"

namespace orvan {

QCoro::Task<qint64> DeviceSettings::readVersion(Module module, QString name) {
    try {
        const QVariantList args{SysSettingApi::moduleName(module), name, kOwner};
        const Rows rows = co_await DatabaseHelper::instance().rawQuery(
            "SELECT value FROM sys_setting WHERE module = ? AND name = ? AND user_id = ? LIMIT 1"_sql, args);
        if (rows.isEmpty()) co_return 0;
        bool ok = false;
        const qint64 value = rows.first().value(QStringLiteral("value")).toString().trimmed().toLongLong(&ok);
        // The text " 12 " is trimmed and gives 12; "abc", "0" and "-3" all give 0.
        co_return ok&& value > 0 ? value : 0;
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("查询系统参数失败: ") + QString::fromUtf8(e.what()));
    }
    co_return 0;
}

void DeviceSettings::writeVersion(SqlConnection& db, Module module, const QString& name, qint64 value,
                                  const QString& description) {
    const QString moduleText = SysSettingApi::moduleName(module);
    const QVariantMap values{{QStringLiteral("module"), moduleText},
                             {QStringLiteral("name"), name},
                             {QStringLiteral("value"), QString::number(value)},
                             {QStringLiteral("description"), description},
                             {QStringLiteral("enabled"), 1},
                             {QStringLiteral("user_id"), kOwner}};
    const QVariantList match{moduleText, name, kOwner};
    const qint64 changed = DatabaseHelper::updateRows(db, QStringLiteral("sys_setting"), values,
                                                      "module = ? AND name = ? AND user_id = ?"_sql, match);
    // No changed row is taken to mean that the setting does not exist yet, so the update has to
    // come first.
    if (changed == 0)
        DatabaseHelper::insertRow(db, QStringLiteral("sys_setting"),
                                  DatabaseHelper::withCommonFields(values, kOwner), false);
}

QCoro::Task<void> DeviceSettings::saveVersion(Module module, QString name, qint64 value,
                                              QString description) {
    // The job holds copies of the arguments, because it runs on the database worker and not in
    // this coroutine.
    auto job = [=](SqlConnection& db) {
        db.transaction([&] { writeVersion(db, module, name, value, description); });
    };
    co_await DatabaseHelper::instance().run(job);
}

} // namespace orvan
