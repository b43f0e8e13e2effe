#pragma once
#include "stand_in_server.h"

namespace orvan::test {

// Answers every operation of the server API with a small good record, so a test scripts only
// the route it is about. The version check answers 200; unknown paths answer 404 with a JSON
// body. Each object-storage signing names a new key ("avatar/standin-<n>.<extension of the
// suffix>"); the storage answers uploads on "/oss-upload" with 204 and keeps them, serving each
// back from "/oss/<key>". Other downloads under "/oss/" (GET and HEAD) act like a real storage
// that holds every media object and nothing else: a PNG picture
// for keys ending in .png, .jpg or .jpeg, a few audio bytes for sound and video keys (.mp3, .wav,
// .m4a, .aac, .mp4, .mov, .mkv), a one-line subtitle for .srt, and 404 for every other key, the
// numbered package archives of the libraries among them.
//
// Accounts: only the sample phone kStandInPhone has an account ("/apic/user/accountinfo" answers
// 404 with a message for any other), and registration and recovery accept only the SMS code
// kStandInSmsCode (400 "验证码错误" otherwise); registration refuses the sample phone, recovery
// every other phone. Signing in accepts any phone and password.
void installDefaultRoutes(StandInServer& server);

// The server's refusal: the status with a JSON body {"status", "message"}.
ScriptedResponse standInRefusal(int status, const std::string& message);
// The server's plain success answer, whole.
inline constexpr const char* kStandInStatusOk =
    R"({"status":200,"message":"成功","timestamp":"2024-01-01 08:00:00","path":"/apic"})";
// The extension of an object-storage key for the suffix a signing asks for: letters and digits
// only, "png" for anything else.
std::string standInStorageExtension(const std::string& suffix);

inline constexpr const char* kStandInPhone = "13800000000";
inline constexpr const char* kStandInSmsCode = "123456";

} // namespace orvan::test
