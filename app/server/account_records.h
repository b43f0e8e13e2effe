#pragma once
// Records of the account operations beside the user records of core/user_model.h.
#include "record_fields.h"

namespace orvan {

// A status answer of the server: all four members required.
struct StatusDto {
    qint64 status = 0;
    QString message;
    QString timestamp;
    QString path;
    static StatusDto fromJson(const json::Json& j);
    json::Json toJson() const;
    bool operator==(const StatusDto&) const = default;
};

// The answer of the SMS-code call.
using SmscodeDto = StatusDto;

// The five display flags of a user, all false when created.
struct UserConfig {
    bool translationFlag = false;
    bool autoPlayAfter = false;
    bool isPad = false;
    bool syllableAutoPlayback = false;
    bool openChuangguan = false;
    static UserConfig fromJson(const json::Json& j);
    json::Json toJson() const;
    QString toString() const;
    bool operator==(const UserConfig&) const = default;
};

} // namespace orvan
