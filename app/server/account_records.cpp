/*
 * Converts the account records to and from JSON, strictly for a status, whose members are read as
 * required, and leniently for a user's flags, each of which falls back to false.
 */
#include "account_records.h"

namespace orvan {
using namespace json;

StatusDto StatusDto::fromJson(const Json& j) {
    requireObject(j);
    // The values fill the fields in declaration order; the last three are all QString, so swapping
    // two would still compile.
    return {reqInt(j, "status"), reqText(j, "message"), reqText(j, "timestamp"), reqText(j, "path")};
}

Json StatusDto::toJson() const {
    Json j;
    j["status"] = status;
    j["message"] = textJson(message);
    j["timestamp"] = textJson(timestamp);
    j["path"] = textJson(path);
    return j;
}

UserConfig UserConfig::fromJson(const Json& j) {
    UserConfig c;
    c.translationFlag = optBool(j, "translationFlag").value_or(false);
    c.autoPlayAfter = optBool(j, "autoPlayAfter").value_or(false);
    c.isPad = optBool(j, "isPad").value_or(false);
    c.syllableAutoPlayback = optBool(j, "syllableAutoPlayback").value_or(false);
    c.openChuangguan = optBool(j, "openChuangguan").value_or(false);
    return c;
}

Json UserConfig::toJson() const {
    Json j;
    j["translationFlag"] = translationFlag;
    j["autoPlayAfter"] = autoPlayAfter;
    j["isPad"] = isPad;
    j["syllableAutoPlayback"] = syllableAutoPlayback;
    j["openChuangguan"] = openChuangguan;
    return j;
}

// Leaves out syllableAutoPlayback and openChuangguan, so two configs unequal under == can print
// the same text.
QString UserConfig::toString() const {
    auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("UserConfig(translationFlag: %1, autoPlayAfter: %2, isPad: %3)")
        .arg(flag(translationFlag), flag(autoPlayAfter), flag(isPad));
}

} // namespace orvan
