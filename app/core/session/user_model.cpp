/*
 * Converts the sign-in answer between JSON and nested structs: a ResponseModel holds a UserModel
 * and a Token, and a UserModel holds the User with its roles and data scopes. PrefsManager stores
 * the text of UserModel::toJson() and reads it back through UserModel::fromJson(), so the key
 * names on both sides must stay the same. Most fields are optional, and canSignIn() decides
 * afterwards whether an answer holds enough to sign in with.
 */
#include "core/session/user_model.h"

#include "core/base/time_utils.h"

namespace orvan {
using namespace json;

// The values are matched to the fields by position. Two neighbours of the same type could be
// swapped without a compile error, so the order here must follow the struct.
Token Token::fromJson(const Json& j) {
    return {optText(j, "access_token"), optInt(j, "expires_in"), optText(j, "token_type"),
            optText(j, "refresh_token"), optInt(j, "refresh_token_expires_in")};
}
Json Token::toJson() const {
    Json j;
    j["access_token"] = text(access_token);
    j["expires_in"] = value(expires_in);
    j["token_type"] = text(token_type);
    j["refresh_token"] = text(refresh_token);
    j["refresh_token_expires_in"] = value(refresh_token_expires_in);
    return j;
}

Role Role::fromJson(const Json& j) {
    // The closing nullopt is validityTime, which is filled in below when the key holds text.
    Role r{optText(j, "id"),   optText(j, "name"),         optText(j, "permission"),
           optInt(j, "level"), optInt(j, "dataScopeType"), std::nullopt};
    if (auto t = optText(j, "validityTime")) {
        // Two spellings are tried, ISO first. Text that fits neither raises an error instead of
        // passing for a role without a time limit.
        QDateTime dt = QDateTime::fromString(*t, Qt::ISODateWithMs);
        if (!dt.isValid()) dt = QDateTime::fromString(*t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!dt.isValid()) throw DecodeError("字段 validityTime 不是有效时间");
        r.validityTime = dt;
    }
    return r;
}
Json Role::toJson() const {
    Json j;
    j["id"] = text(id);
    j["name"] = text(name);
    j["permission"] = text(permission);
    j["level"] = value(level);
    j["dataScopeType"] = value(dataScopeType);
    // Both branches are spelled as Json because the conditional operator needs one common type; a
    // missing time is written as null.
    j["validityTime"] = validityTime ? Json(DatetimeExtension::formatDateTimeStr(*validityTime).toStdString())
                                     : Json(nullptr);
    return j;
}

Dept Dept::fromJson(const Json& j) {
    return {optText(j, "id"), optText(j, "name")};
}
Json Dept::toJson() const {
    Json j;
    j["id"] = text(id);
    j["name"] = text(name);
    return j;
}

UseInfo UseInfo::fromJson(const Json& j) {
    return {optInt(j, "learningTime"), optText(j, "id")};
}
Json UseInfo::toJson() const {
    Json j;
    j["learningTime"] = value(learningTime);
    j["id"] = text(id);
    return j;
}

User User::fromJson(const Json& j) {
    User u;
    u.username = optText(j, "username");
    u.birthDate = optText(j, "birthDate");
    u.avatarPath = optText(j, "avatarPath");
    u.nickName = optText(j, "nickName");
    u.email = optText(j, "email");
    u.isAdmin = optBool(j, "isAdmin");
    u.enabled = optBool(j, "enabled");
    u.deptId = optText(j, "deptId");
    u.phone = optText(j, "phone");
    u.gender = optText(j, "gender");
    u.roles = optList<Role>(j, "roles");
    u.dept = optRecord<Dept>(j, "dept");
    u.jobs = optList<Job>(j, "jobs");
    u.tenantId = optInt(j, "tenantId");
    u.useInfo = optRecord<UseInfo>(j, "useInfo");
    u.tokenVersion = optInt(j, "tokenVersion");
    u.isDeleted = optBool(j, "isDeleted");
    u.id = optText(j, "id");
    u.createTime = optText(j, "createTime");
    return u; // a "password" member is never read
}
// Writes the same 19 keys that fromJson() reads. A field added on one side alone would be lost
// when the stored record is read back. No password is among them.
Json User::toJson() const {
    Json j;
    j["username"] = text(username);
    j["birthDate"] = text(birthDate);
    j["avatarPath"] = text(avatarPath);
    j["nickName"] = text(nickName);
    j["email"] = text(email);
    j["isAdmin"] = value(isAdmin);
    j["enabled"] = value(enabled);
    j["deptId"] = text(deptId);
    j["phone"] = text(phone);
    j["gender"] = text(gender);
    j["roles"] = list(roles);
    j["dept"] = record(dept);
    j["jobs"] = list(jobs);
    j["tenantId"] = value(tenantId);
    j["useInfo"] = record(useInfo);
    j["tokenVersion"] = value(tokenVersion);
    j["isDeleted"] = value(isDeleted);
    j["id"] = text(id);
    j["createTime"] = text(createTime);
    return j;
}

UserModel UserModel::fromJson(const Json& j) {
    UserModel m;
    m.user = optRecord<User>(j, "user");
    auto roles = optList<Role>(j, "roles");
    // This list is required, while the roles inside the User are a separate, optional one.
    if (!roles) throw DecodeError("缺少必需字段 roles");
    m.roles = std::move(*roles);
    // The elements stay raw JSON: the value has to be an array, but what it holds is not examined.
    if (const Json* ds = member(j, "dataScopes")) {
        if (!ds->is_array()) fail("dataScopes", "列表");
        m.dataScopes = *ds;
    }
    if (const Json* dst = member(j, "dataScopeTypes")) {
        if (!dst->is_array()) fail("dataScopeTypes", "列表");
        std::vector<qint64> types;
        for (const Json& v : *dst) {
            // The check goes by the JSON type: 3 passes, while 3.0 and "3" are refused.
            if (!v.is_number_integer()) fail("dataScopeTypes", "整数列表");
            types.push_back(v.get<qint64>());
        }
        m.dataScopeTypes = std::move(types);
    }
    return m;
}
Json UserModel::toJson() const {
    Json j;
    j["user"] = record(user);
    // Starts as an explicit array because a default Json is null: a user without roles must be
    // written as [], or the required list would be missing on reading.
    Json r = Json::array();
    for (const Role& role : roles)
        r.push_back(role.toJson());
    j["roles"] = r;
    j["dataScopes"] = dataScopes ? *dataScopes : Json(nullptr);
    j["dataScopeTypes"] = dataScopeTypes ? Json(*dataScopeTypes) : Json(nullptr);
    return j;
}

// Either half may be absent without an error here; canSignIn() looks at that later.
ResponseModel ResponseModel::fromJson(const Json& j) {
    return {optRecord<UserModel>(j, "user"), optRecord<Token>(j, "token")};
}
Json ResponseModel::toJson() const {
    Json j;
    j["user"] = record(user);
    j["token"] = record(token);
    return j;
}

// Blank text is refused, and the limit, itself allowed, counts UTF-8 bytes rather than characters:
// a Chinese character such as 中 counts as 3. Spaces around the value are not cut off and count
// too.
bool ResponseModel::isCredential(const std::optional<QString>& value) {
    if (!value || value->trimmed().isEmpty()) return false;
    return value->toUtf8().size() <= kMaxCredentialBytes;
}

// The first line must stay ahead of the second, which dereferences all three optionals.
bool ResponseModel::canSignIn() const {
    if (!user || !user->user || !token) return false;
    return isCredential(user->user->id) && isCredential(token->access_token);
}

} // namespace orvan
