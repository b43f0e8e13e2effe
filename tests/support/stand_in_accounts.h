#pragma once
// The accounts of the stand-in as the run command starts it, kept the way a real server keeps
// them: an account is made by registering on it (or by the first sign-in of a phone number) and
// keeps its own password (the digest the program sends), profile, sign-in tokens, collected words
// and the catalogue learning that StandInCatalogue records for it. Everything is held in memory
// and written to one small file (`state.json` of the data folder) after each change, so that a
// restarted stand-in still knows the learner and the tokens the running program holds.
//
// The rules a real server applies are applied here with its own refusals: a phone number that is
// not 11 digits (country code 86; 5 to 15 digits for another) gets no SMS code and no account
// ("手机号格式不正确"); the SMS code is kStandInSmsCode, as no message is really sent ("验证码错误");
// registering a known phone is refused ("该用户已存在"), recovering an unknown one too
// ("该用户不存在"); a known phone with another password does not sign in ("手机号或密码错误").
// Requests with a token the stand-in never gave answer 401.
//
// The avatar of a new account is drawn by the stand-in: the nickname's first character on a
// coloured disc ("avatar/initial/..."), following the nickname until the learner uploads one.
#include "stand_in_server.h"

#include <memory>
#include <optional>
#include <string>

namespace orvan::test {

class StandInAccounts {
public:
    // Reads the accounts of the data folder (none when it holds no state yet).
    explicit StandInAccounts(std::string dataFolder);
    ~StandInAccounts();

    // $ORVAN_STANDIN_DATA_DIR, else "orvan-standin" in the user's cache folder.
    static std::string defaultFolder();
    const std::string& folder() const;

    // The routes of the accounts, the profile, the storage signing and uploads (kept in the data
    // folder), the drawn avatars and the word list, on this server. The accounts must outlive
    // the server's routes.
    void install(StandInServer& server);

    // The account a request's bearer token belongs to (its id), or none.
    std::optional<std::string> accountOf(const RecordedRequest& request) const;
    // What the catalogue keeps for an account, as JSON text ("" when nothing yet); a change is
    // written to the file at once.
    std::string learning(const std::string& account) const;
    void setLearning(const std::string& account, const std::string& json);

    // The port the stand-in had at its last start (0: none remembered), and the one it has now.
    int rememberedPort() const;
    void rememberPort(int port);

    struct State;

private:
    std::shared_ptr<State> state_;
};

// The phone number rule of the accounts: 11 digits for country code 86 (also "+86" or none),
// 5 to 15 digits for any other.
bool standInPhoneValid(const std::string& globeCode, const std::string& phone);

} // namespace orvan::test
