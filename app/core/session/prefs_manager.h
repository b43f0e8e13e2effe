#pragma once
#include "core/session/user_model.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace orvan {

// Device-wide values. The remembered password and the access token live in the system's
// secure credential store; every other key in the plain preference store.
class PrefsManager {
public:
    static inline const QString kPrefix = QStringLiteral("Halvorn.OrvanEnglish.V2.");
    static QString key(const QString& name) { return kPrefix + name; }

    static QCoro::Task<std::optional<UserModel>> getUserInfo();
    static QCoro::Task<QString> getUserId();
    static QCoro::Task<void> setUser(ResponseModel answer);
    static QCoro::Task<void> clearUserInfo();
    // What a start does to begin signed out: clearUserInfo() when a sign-in of an earlier run
    // may have been left behind (the user record, or the mark set before a token is stored and
    // removed after it is deleted); otherwise nothing, and the credential store stays closed.
    static QCoro::Task<void> clearLeftOverSignIn();

    static QCoro::Task<std::optional<QString>> getUserToken();
    static QCoro::Task<void> setUserToken(QString token);
    static QCoro::Task<std::optional<QString>> getPhone();
    static QCoro::Task<void> setPhone(QString value);
    static QCoro::Task<std::optional<QString>> getNickName();
    static QCoro::Task<void> setNickName(QString value);
    static QCoro::Task<std::optional<QString>> getAvatar();
    static QCoro::Task<void> setAvatar(QString value);
    static QCoro::Task<std::optional<QString>> getBirthDate();
    static QCoro::Task<void> setBirthDate(QString value);
    static QCoro::Task<std::optional<QString>> getGender();
    static QCoro::Task<void> setGender(QString value);
    static QCoro::Task<std::optional<QString>> getPassWord();
    // True when the password is remembered beyond this run (false: no usable credential store).
    static QCoro::Task<bool> setPassWord(QString value);
    // Removes a remembered password (sign-in with remember-password off).
    static QCoro::Task<void> removePassWord();
    static QCoro::Task<std::optional<QString>> getGlobeCode();
    static QCoro::Task<void> setGlobeCode(QString value);
    static QCoro::Task<std::optional<bool>> getRememberPassWord();
    static QCoro::Task<void> setRememberPassWord(bool value);
    static QCoro::Task<bool> getAutoLogin();
    static QCoro::Task<void> setAutoLogin(bool value);
    static QCoro::Task<void> clearAutoLogin();
    // The folder the file-open dialog of the import showed last.
    static QCoro::Task<std::optional<QString>> getImportFolder();
    static QCoro::Task<void> setImportFolder(QString value);
    static QCoro::Task<std::optional<QString>> getUpgradeSkipVersion();
    static QCoro::Task<void> setUpgradeSkipVersion(QString value);
    static QCoro::Task<bool> getAutoPlay();
    static QCoro::Task<bool> getNotShowGesture();
    static QCoro::Task<void> setNotShowGesture();
    static QCoro::Task<void> setSpeed(double value);
};

} // namespace orvan
