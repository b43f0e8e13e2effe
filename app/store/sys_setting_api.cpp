/*
 * Reads and writes per-user settings in the sys_setting table, as coroutines that hand their SQL
 * to DatabaseHelper as a job. The signed-in user's id is fetched first, the module enum is turned
 * into the text stored in the table, and the job then looks rows up by module, name and user. Keys
 * are compared with surrounding blanks removed on both sides, so a stray space in a stored row
 * does not hide it. Exceptions end in the log and callers see an empty result or false. The
 * autoPlayAfter pair is a thin layer over the general read and save.
 */
#include "sys_setting_api.h"

#include "database_helper.h"
#include "entity_records.h"

#include "core/base/log.h"
#include "core/base/window_size_manager.h"
#include "core/session/prefs_manager.h"

namespace orvan {

// These texts are the values of the module column, so changing one leaves the rows already stored
// under the old text unmatched. There is no default label; a value outside the enum drops through
// to the empty string.
QString SysSettingApi::moduleName(Module module) {
    switch (module) {
    case Module::system:
        return QStringLiteral("system");
    case Module::word_association:
        return QStringLiteral("word_association");
    case Module::resource:
        return QStringLiteral("resource");
    case Module::big_read:
        return QStringLiteral("big_read");
    case Module::translation:
        return QStringLiteral("translation");
    case Module::short_sentence:
        return QStringLiteral("short_sentence");
    case Module::all3000:
        return QStringLiteral("all3000");
    case Module::courseware:
        return QStringLiteral("courseware");
    case Module::python_run_env:
        return QStringLiteral("python_run_env");
    case Module::words_couplet:
        return QStringLiteral("words_couplet");
    }
    return {};
}

QCoro::Task<std::optional<QString>> SysSettingApi::getSysSetting(Module module, QString name, bool isUserId) {
    try {
        const QString userId = co_await PrefsManager::getUserId();
        const QString moduleText = moduleName(module).trimmed();
        // With the TRIM in the SQL, " volume" asked for here finds a row stored as "volume " and
        // the other way round. The characters 32, 9, 10 and 13 are space, tab, line feed and
        // carriage return; SQLite's TRIM without a list strips spaces alone.
        const QString key = name.trimmed();
        auto job = [=](SqlConnection& db) {
            if (isUserId)
                return db.query("SELECT value FROM sys_setting WHERE TRIM(module, char(32, 9, 10, 13)) = ? "
                                "AND TRIM(name, char(32, 9, 10, 13)) = ? "
                                "AND user_id = ? AND enabled = ? LIMIT 1"_sql,
                                {moduleText, key, userId, 1});
            // This form filters by neither user nor enabled and has no ORDER BY, so with several
            // matching rows the choice among them is not fixed.
            return db.query(
                "SELECT value FROM sys_setting WHERE TRIM(module, char(32, 9, 10, 13)) = ? AND TRIM(name, char(32, 9, 10, 13)) = ? LIMIT 1"_sql,
                {moduleText, key});
        };
        const Rows rows = co_await DatabaseHelper::instance().run(job);
        if (rows.isEmpty()) co_return std::nullopt;
        const QVariant value = rows.first().value(QStringLiteral("value"));
        // A stored NULL is reported like a missing row, while an empty text comes back as an empty
        // string.
        if (value.isNull()) co_return std::nullopt;
        co_return value.toString();
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("查询系统参数失败: ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<QMap<QString, QString>> SysSettingApi::getSysSettingsByModule(Module module) {
    try {
        const QString userId = co_await PrefsManager::getUserId();
        const QString moduleText = moduleName(module).trimmed();
        auto job = [=](SqlConnection& db) {
            return db.query(
                "SELECT name, value FROM sys_setting WHERE TRIM(module, char(32, 9, 10, 13)) = ? AND user_id = ? AND enabled = ?"_sql,
                {moduleText, userId, 1});
        };
        const Rows rows = co_await DatabaseHelper::instance().run(job);
        QMap<QString, QString> out;
        for (const Row& row : rows) {
            const QVariant name = row.value(QStringLiteral("name"));
            const QVariant value = row.value(QStringLiteral("value"));
            // One row with a non-text name or value throws, which drops the whole module's result:
            // the catch below logs it and the caller gets an empty map, not a partial one.
            if (name.typeId() != QMetaType::QString || value.typeId() != QMetaType::QString)
                throw EntityTypeError("设置项的名称或值不是文本");
            // Names go in as stored, without trimming. If two rows have the same name, the later
            // one replaces the earlier.
            out.insert(name.toString(), value.toString());
        }
        co_return out;
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("查询系统参数失败: ") + QString::fromUtf8(e.what()));
    }
    co_return {};
}

QCoro::Task<bool> SysSettingApi::saveSysSetting(Module module, QString name, QString value,
                                                std::optional<QString> description) {
    try {
        const QString userId = co_await PrefsManager::getUserId();
        const QString moduleText = moduleName(module);
        QVariantMap row{{QStringLiteral("module"), moduleText},
                        {QStringLiteral("name"), name},
                        {QStringLiteral("value"), value},
                        {QStringLiteral("user_id"), userId},
                        {QStringLiteral("enabled"), 1}};
        if (description) row.insert(QStringLiteral("description"), *description);
        // The match values are trimmed but the row keeps the name as given, so an update also
        // rewrites the stored name to the caller's spelling.
        const QVariantList match{moduleText.trimmed(), name.trimmed(), userId};
        // The look-up and its write are one job in one transaction: two saves of one key, even
        // from two places at once, end with one row.
        auto job = [row, match, userId](SqlConnection& db) {
            return db.transaction([&] {
                const Rows found =
                    db.query("SELECT name FROM sys_setting WHERE TRIM(module, char(32, 9, 10, 13)) = ? AND "
                             "TRIM(name, char(32, 9, 10, 13)) = ? AND user_id = ? LIMIT 1"_sql,
                             match);
                if (!found.isEmpty())
                    return DatabaseHelper::updateRows(
                               db, QStringLiteral("sys_setting"), row,
                               "TRIM(module, char(32, 9, 10, 13)) = ? AND TRIM(name, char(32, 9, 10, 13)) = ? AND user_id = ?"_sql,
                               match) > 0;
                // Checked on the insert path only; the exception reaches the catch below and the
                // caller gets false.
                if (userId.isEmpty()) throw std::runtime_error("用户ID为空，无法构建通用字段");
                const QVariantMap full = DatabaseHelper::withCommonFields(row, userId);
                DatabaseHelper::insertRow(db, QStringLiteral("sys_setting"), full, true);
                return !full.value(QStringLiteral("id")).toString().isEmpty();
            });
        };
        co_return co_await DatabaseHelper::instance().run(job);
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("保存系统参数失败: ") + QString::fromUtf8(e.what()));
    }
    co_return false;
}

QCoro::Task<std::optional<QString>> SysSettingApi::readAutoPlayAfter() {
    // Must stay the same text as in writeAutoPlayAfter, or the stored value is no longer found.
    const QString key = QStringLiteral("autoPlayAfter");
    co_return co_await getSysSetting(Module::system, key);
}

QCoro::Task<void> SysSettingApi::writeAutoPlayAfter(QString value) {
    const QString key = QStringLiteral("autoPlayAfter");
    // The result of the save is dropped, so a failed write shows up in the log and not at the
    // caller.
    co_await saveSysSetting(Module::system, key, value);
}

QCoro::Task<void> SysSettingApi::reloadAfterSignIn() {
    co_await SysSetting::init();
}

} // namespace orvan
