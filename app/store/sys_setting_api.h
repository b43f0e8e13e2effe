#pragma once
#include <QMap>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace orvan {

enum class Module {
    system,
    word_association,
    resource,
    big_read,
    translation,
    short_sentence,
    all3000,
    courseware,
    python_run_env,
    words_couplet,
};

// The per-user settings of the application (table sys_setting). None of the operations fails
// to its caller: reads give none or an empty map, saves give false.
class SysSettingApi {
public:
    static QString moduleName(Module module);

    // Per-user read (enabled rows of the signed-in user) or, with isUserId false, any row.
    static QCoro::Task<std::optional<QString>> getSysSetting(Module module, QString name,
                                                             bool isUserId = true);
    static QCoro::Task<QMap<QString, QString>> getSysSettingsByModule(Module module);
    // Looks the row up and updates or inserts it as one step, so one key never gets two rows.
    static QCoro::Task<bool> saveSysSetting(Module module, QString name, QString value,
                                            std::optional<QString> description = std::nullopt);

    // The stored form of SysSetting::autoPlayAfter (module system, "autoPlayAfter").
    static QCoro::Task<std::optional<QString>> readAutoPlayAfter();
    static QCoro::Task<void> writeAutoPlayAfter(QString value);
    // Loads SysSetting::autoPlayAfter again for the user who just signed in.
    static QCoro::Task<void> reloadAfterSignIn();
};

} // namespace orvan
