/*
 * Keeps account, sign-in and player settings in two stores reached over host channels: preferences
 * for plain values, secureStorage for the access token and the password. The public methods are
 * mostly thin calls to the coroutines in the unnamed namespace, which put the prefix of
 * PrefsManager::key() before each name. Those readers give none for a missing value, and the
 * public getters pass that on or choose a default. The user record, the token and the stored-token
 * mark belong together: setUser() writes them and clearUserInfo() removes them, in an order that
 * lets a later start notice a sign-in left halfway.
 */
#include "core/session/prefs_manager.h"

#include "core/base/host_channels.h"
#include "core/base/log.h"
#include "core/base/spawn.h"

namespace orvan {
namespace {
const QString kUserInfo = QString::fromUtf8("UserInfo");
const QString kUserToken = QString::fromUtf8("UserToken");
// Set in the plain store before a token goes into the credential store, removed once it is
// deleted there: a start reads it instead of opening the credential store.
const QString kUserTokenStored = QString::fromUtf8("UserTokenStored");
const QString kUserPhone = QString::fromUtf8("UserPhone");
const QString kUserNickName = QString::fromUtf8("UserNickName");
const QString kUserAvatar = QString::fromUtf8("UserAvatar");
const QString kUserBirthDate = QString::fromUtf8("UserBirthDate");
const QString kUserGender = QString::fromUtf8("UserGender");
const QString kUserPassWord = QString::fromUtf8("UserPassWord");
const QString kGlobeCode = QString::fromUtf8("globeCode");
const QString kRememberPassWord = QString::fromUtf8("RememberPassWord");
const QString kAutoLogin = QString::fromUtf8("AutoLogin");
const QString kUpgradeSkipVersion = QString::fromUtf8("UpgradeSkipVersion");
const QString kImportFolder = QString::fromUtf8("ImportFolder");
const QString kBigReadAutoPlay = QString::fromUtf8("BigReadAutoPlay");
const QString kBigReadNotShowGesture = QString::fromUtf8("BigReadNotShowGesture");
const QString kBigReadPlaySpeed = QString::fromUtf8("BigReadPlaySpeed");

// The coroutines here take their arguments by value: the frame then owns a copy, where a reference
// to a caller's temporary could dangle after a suspension.
QCoro::Task<QVariant> prefs(QString method, QVariantList args) {
    co_return co_await HostChannels::invoke(channel::preferences, method, args);
}
QCoro::Task<std::optional<QString>> getText(QString name) {
    const QVariant v = co_await prefs(QString::fromUtf8("get"), argList(PrefsManager::key(name)));
    if (!v.isValid() || v.isNull()) co_return std::nullopt;
    co_return v.toString();
}
// An invalid QVariant would turn into false in toBool(), so the check is what keeps "not set"
// apart from a stored false. getAutoPlay() depends on it: not set gives true, a stored false gives
// false.
QCoro::Task<std::optional<bool>> getFlag(QString name) {
    const QVariant v = co_await prefs(QString::fromUtf8("get"), argList(PrefsManager::key(name)));
    if (!v.isValid() || v.isNull()) co_return std::nullopt;
    co_return v.toBool();
}
QCoro::Task<void> set(QString name, QVariant value) {
    co_await prefs(QString::fromUtf8("set"), argList(PrefsManager::key(name), value));
}
QCoro::Task<void> remove(QString name) {
    co_await prefs(QString::fromUtf8("remove"), argList(PrefsManager::key(name)));
}

QCoro::Task<std::optional<QString>> secureRead(QString name) {
    const QVariant v = co_await HostChannels::invoke(channel::secureStorage, QString::fromUtf8("read"),
                                                     argList(PrefsManager::key(name)));
    if (!v.isValid() || v.isNull()) co_return std::nullopt;
    co_return v.toString();
}
// True when the value outlives this run; false when the desktop has no usable credential
// store and the value is kept in memory only.
QCoro::Task<bool> secureWrite(QString name, QString value) {
    const QVariant kept = co_await HostChannels::invoke(channel::secureStorage, QString::fromUtf8("write"),
                                                        argList(PrefsManager::key(name), value));
    co_return !kept.isValid() || kept.toBool(); // a store that answers nothing keeps it
}
QCoro::Task<void> secureDelete(QString name) {
    co_await HostChannels::invoke(channel::secureStorage, QString::fromUtf8("delete"),
                                  argList(PrefsManager::key(name)));
}
} // namespace

// A failed read and a damaged record are handled differently. When the read fails the store is
// left as it is, since the record may be fine; when the text does not decode, the record is
// removed so that the next call does not meet it again. Both give none.
QCoro::Task<std::optional<UserModel>> PrefsManager::getUserInfo() {
    std::optional<QString> text;
    try {
        text = co_await getText(kUserInfo);
    } catch (...) {
        Log::error(QString::fromUtf8("获取用户信息失败: ") +
                   GuardedScope::describe(std::current_exception()));
        co_return std::nullopt;
    }
    // Empty text counts as no record and is not reported as damage.
    if (!text || text->isEmpty()) co_return std::nullopt;
    try {
        const json::Json j = json::parse(text->toStdString());
        // The text "null", which setUser() stores for an answer without a user, parses as JSON but
        // is refused here.
        if (!j.is_object()) throw json::DecodeError("用户信息不是 JSON 对象");
        co_return UserModel::fromJson(j);
    } catch (const std::exception& e) {
        Log::error(QString::fromUtf8("用户信息 JSON 解析失败，清除损坏数据: ") + QString::fromUtf8(e.what()));
    }
    // Reached after a decoding failure alone, as the other paths have returned. It stands outside
    // the handler because C++ does not allow co_await inside a catch block.
    co_await remove(kUserInfo);
    co_return std::nullopt;
}

// An empty string stands for no record, a record without a user and a user without an id. Each
// call reads and decodes the stored record again.
QCoro::Task<QString> PrefsManager::getUserId() {
    const auto model = co_await getUserInfo();
    if (!model || !model->user || !model->user->id) co_return QString();
    co_return *model->user->id;
}

// Stores the whole user record and, under keys of their own, the fields that are also read singly.
// A field missing from the answer is written as an empty string, so a nickname of the account
// before does not stay behind.
QCoro::Task<void> PrefsManager::setUser(ResponseModel answer) {
    // Values are computed before each co_await: a conditional inside a co_await expression
    // is miscompiled by GCC 12.
    const User user = (answer.user && answer.user->user) ? *answer.user->user : User{};
    const QString info =
        answer.user ? QString::fromStdString(answer.user->toJson().dump()) : QString::fromUtf8("null");
    const QString gender = user.gender.value_or(QString());
    const QString birthDate = user.birthDate.value_or(QString());
    const QString avatar = user.avatarPath.value_or(QString());
    const QString nickName = user.nickName.value_or(QString());
    const QString phone = user.phone.value_or(QString());
    const QString token =
        (answer.token && answer.token->access_token) ? *answer.token->access_token : QString();
    // The record goes in before the token: if the run ends between the two, clearLeftOverSignIn()
    // still finds the record.
    co_await set(kUserInfo, info);
    co_await set(kUserGender, gender);
    co_await set(kUserBirthDate, birthDate);
    co_await set(kUserAvatar, avatar);
    co_await set(kUserNickName, nickName);
    // Without a token neither the credential store nor the mark is touched.
    if (!token.isEmpty()) co_await setUserToken(token);
    co_await set(kUserPhone, phone);
}

// The mark goes last. If deleting the token throws, the mark stays and the next
// clearLeftOverSignIn() tries again. The phone, nickname, avatar, birth date, gender and password
// keep their own keys and are not removed here.
QCoro::Task<void> PrefsManager::clearUserInfo() {
    co_await remove(kUserInfo);
    co_await secureDelete(kUserToken);
    co_await remove(kUserTokenStored);
}

// Presence of the record is enough, so a damaged one or the text "null" leads to clearing as well.
// When the mark is true the record is not even read.
QCoro::Task<void> PrefsManager::clearLeftOverSignIn() {
    // An older build stored the user record before the token and left no mark.
    const bool mayHoldToken =
        (co_await getFlag(kUserTokenStored)).value_or(false) || (co_await getText(kUserInfo)).has_value();
    if (mayHoldToken) co_await clearUserInfo();
}

// The token is made known to Log as a secret before the caller receives it.
QCoro::Task<std::optional<QString>> PrefsManager::getUserToken() {
    auto token = co_await secureRead(kUserToken);
    if (token) Log::addSecret(*token);
    co_return token;
}
// The mark must come before the token. If the run ends in between, a mark without a token costs
// one needless clearing; in the opposite order a token could stay behind with no mark to tell of
// it.
QCoro::Task<void> PrefsManager::setUserToken(QString token) {
    Log::addSecret(token);
    co_await set(kUserTokenStored, true);
    co_await secureWrite(kUserToken, token);
}

QCoro::Task<std::optional<QString>> PrefsManager::getPhone() {
    co_return co_await getText(kUserPhone);
}
// This setter and those for nickname, avatar, birth date and gender change a single key. The copy
// inside the record that getUserInfo() returns keeps its old value until the next setUser().
QCoro::Task<void> PrefsManager::setPhone(QString value) {
    co_await set(kUserPhone, value);
}
QCoro::Task<std::optional<QString>> PrefsManager::getNickName() {
    co_return co_await getText(kUserNickName);
}
QCoro::Task<void> PrefsManager::setNickName(QString value) {
    co_await set(kUserNickName, value);
}
QCoro::Task<std::optional<QString>> PrefsManager::getAvatar() {
    co_return co_await getText(kUserAvatar);
}
QCoro::Task<void> PrefsManager::setAvatar(QString value) {
    co_await set(kUserAvatar, value);
}
QCoro::Task<std::optional<QString>> PrefsManager::getBirthDate() {
    co_return co_await getText(kUserBirthDate);
}
QCoro::Task<void> PrefsManager::setBirthDate(QString value) {
    co_await set(kUserBirthDate, value);
}
QCoro::Task<std::optional<QString>> PrefsManager::getGender() {
    co_return co_await getText(kUserGender);
}
QCoro::Task<void> PrefsManager::setGender(QString value) {
    co_await set(kUserGender, value);
}

QCoro::Task<std::optional<QString>> PrefsManager::getPassWord() {
    auto pw = co_await secureRead(kUserPassWord);
    if (pw) Log::addSecret(*pw);
    co_return pw;
}
// The answer of secureWrite() is handed on, so the caller can tell a password that lasts from one
// held for this run.
QCoro::Task<bool> PrefsManager::setPassWord(QString value) {
    Log::addSecret(value);
    co_return co_await secureWrite(kUserPassWord, value);
}
// clearUserInfo() leaves the password in place, so forgetting it takes this separate call.
QCoro::Task<void> PrefsManager::removePassWord() {
    co_await secureDelete(kUserPassWord);
}

QCoro::Task<std::optional<QString>> PrefsManager::getGlobeCode() {
    co_return co_await getText(kGlobeCode);
}
QCoro::Task<void> PrefsManager::setGlobeCode(QString value) {
    co_await set(kGlobeCode, value);
}
// None means that no choice was stored, and the caller decides what that stands for;
// getAutoLogin() settles the same case itself as false.
QCoro::Task<std::optional<bool>> PrefsManager::getRememberPassWord() {
    co_return co_await getFlag(kRememberPassWord);
}
QCoro::Task<void> PrefsManager::setRememberPassWord(bool value) {
    co_await set(kRememberPassWord, value);
}
QCoro::Task<bool> PrefsManager::getAutoLogin() {
    co_return (co_await getFlag(kAutoLogin)).value_or(false);
}
QCoro::Task<void> PrefsManager::setAutoLogin(bool value) {
    co_await set(kAutoLogin, value);
}
// Afterwards getAutoLogin() gives false, as it does after setAutoLogin(false), but no value is
// left in the store.
QCoro::Task<void> PrefsManager::clearAutoLogin() {
    co_await remove(kAutoLogin);
}
QCoro::Task<std::optional<QString>> PrefsManager::getImportFolder() {
    co_return co_await getText(kImportFolder);
}
QCoro::Task<void> PrefsManager::setImportFolder(QString value) {
    co_await set(kImportFolder, value);
}
QCoro::Task<std::optional<QString>> PrefsManager::getUpgradeSkipVersion() {
    co_return co_await getText(kUpgradeSkipVersion);
}
QCoro::Task<void> PrefsManager::setUpgradeSkipVersion(QString value) {
    co_await set(kUpgradeSkipVersion, value);
}
// Not set counts as on, unlike the other flags with a default here, which count as off.
QCoro::Task<bool> PrefsManager::getAutoPlay() {
    co_return (co_await getFlag(kBigReadAutoPlay)).value_or(true);
}
QCoro::Task<bool> PrefsManager::getNotShowGesture() {
    co_return (co_await getFlag(kBigReadNotShowGesture)).value_or(false);
}
// Takes no value: the flag can be switched on here but not back off.
QCoro::Task<void> PrefsManager::setNotShowGesture() {
    co_await set(kBigReadNotShowGesture, true);
}
QCoro::Task<void> PrefsManager::setSpeed(double value) {
    co_await set(kBigReadPlaySpeed, value);
}

} // namespace orvan
