#pragma once
// Records of the signed-in user, as the server sends them and as the preferences keep them.
#include "core/base/json_fields.h"

#include <QDateTime>

namespace orvan {

struct Token {
    std::optional<QString> access_token;
    std::optional<qint64> expires_in;
    std::optional<QString> token_type;
    std::optional<QString> refresh_token;
    std::optional<qint64> refresh_token_expires_in;
    static Token fromJson(const json::Json& j);
    json::Json toJson() const;
};

struct Role {
    std::optional<QString> id, name, permission;
    std::optional<qint64> level, dataScopeType;
    std::optional<QDateTime> validityTime;
    static Role fromJson(const json::Json& j);
    json::Json toJson() const;
};

struct Dept {
    std::optional<QString> id, name;
    static Dept fromJson(const json::Json& j);
    json::Json toJson() const;
};
using Job = Dept;

struct UseInfo {
    std::optional<qint64> learningTime;
    std::optional<QString> id;
    static UseInfo fromJson(const json::Json& j);
    json::Json toJson() const;
};

struct User {
    std::optional<QString> username, birthDate, avatarPath, nickName, email;
    std::optional<bool> isAdmin, enabled;
    std::optional<QString> deptId, phone, gender;
    std::optional<std::vector<Role>> roles;
    std::optional<Dept> dept;
    std::optional<std::vector<Job>> jobs;
    std::optional<qint64> tenantId;
    std::optional<UseInfo> useInfo;
    std::optional<qint64> tokenVersion;
    std::optional<bool> isDeleted;
    std::optional<QString> id, createTime;
    static User fromJson(const json::Json& j);
    json::Json toJson() const;
};

struct UserModel {
    std::optional<User> user;
    std::vector<Role> roles;
    std::optional<json::Json> dataScopes;
    std::optional<std::vector<qint64>> dataScopeTypes;
    static UserModel fromJson(const json::Json& j);
    json::Json toJson() const;
};

struct ResponseModel {
    std::optional<UserModel> user;
    std::optional<Token> token;
    static ResponseModel fromJson(const json::Json& j);
    json::Json toJson() const;

    // The longest user id or access token taken (UTF-8 bytes): a longer one is no credential,
    // and the token would go out with every request.
    static constexpr qsizetype kMaxCredentialBytes = 4096;
    static bool isCredential(const std::optional<QString>& value);
    // Whether the answer can sign somebody in: a user with an id and an access token, both
    // credentials by the rule above.
    bool canSignIn() const;
};

} // namespace orvan
