/*
 * Keeps learner accounts and their sign-in tokens in memory, mirrors them to state.json in a data
 * folder, and answers the account, word-list and avatar-storage requests of a StandInServer from
 * them. A request's bearer token leads to a phone number and that to the account, whose JSON a
 * handler reads or changes before the state is saved. The object and its routes share one State,
 * guarded by one mutex. Uploaded pictures lie as separate files beside the state file, while
 * initial avatars are drawn from their path alone.
 */
#include "stand_in_accounts.h"

#include "stand_in_defaults.h"
#include "stand_in_picture.h"
#include "stand_in_process.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <sstream>

namespace orvan::test {
namespace {
using Json = nlohmann::ordered_json;

constexpr size_t kTokensPerAccount = 8; // sign-ins an account keeps valid at once

ScriptedResponse jsonAnswer(const Json& body) {
    ScriptedResponse r;
    r.body = body.dump();
    return r;
}

ScriptedResponse textAnswer(std::string body) {
    ScriptedResponse r;
    r.body = std::move(body);
    r.contentType = "text/plain; charset=utf-8";
    return r;
}

ScriptedResponse refusal(int status, const std::string& message) {
    return standInRefusal(status, message);
}

Json statusOk() {
    return Json::parse(kStandInStatusOk);
}

// Errors are dropped here because the write that follows fails too: save() then prints a message
// and the upload route answers 500.
void makeDirs(const std::string& path) {
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
}

// Each byte gives two digits, so randomHex(16) is 32 characters long. The random device is shared
// by all callers, hence the lock of its own.
std::string randomHex(size_t bytes) {
    static std::mutex mutex;
    static std::random_device device;
    std::lock_guard lock(mutex);
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes; ++i) {
        const unsigned v = device() & 0xFFu;
        out += digits[v >> 4];
        out += digits[v & 0xF];
    }
    return out;
}

std::string nowText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &local);
    return out;
}

// The prefix is compared with its case and its one space. Any other header gives an empty token,
// which accountOfToken() treats as unknown.
std::string bearerOf(const RecordedRequest& r) {
    const std::string header = r.header("Authorization");
    const std::string prefix = "Bearer ";
    return header.compare(0, prefix.size(), prefix) == 0 ? header.substr(prefix.size()) : std::string();
}

// The first character (UTF-8) of a text; "?" for an empty one.
std::string firstCharacter(const std::string& text) {
    if (text.empty()) return "?";
    const unsigned char lead = static_cast<unsigned char>(text[0]);
    // The lead byte tells the length: 0xE5, for example, shifted right by 4 is 0xE, so the
    // character has 3 bytes. A stray continuation byte counts as 1, and the min() below keeps a
    // cut-off character within the text.
    const size_t n = lead < 0x80           ? 1
                     : (lead >> 5) == 0x6  ? 2
                     : (lead >> 4) == 0xE  ? 3
                     : (lead >> 3) == 0x1E ? 4
                                           : 1;
    return text.substr(0, std::min(n, text.size()));
}

// Two lower-case digits per byte: "学" is E5 AD A6 in UTF-8 and becomes "e5ada6".
std::string hexOf(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

// The reverse of hexOf(). A last single digit is ignored, and std::stoi throws on a pair that does
// not start with a hex digit, so callers check the text first.
std::string unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int v = std::stoi(hex.substr(i, 2), nullptr, 16);
        out.push_back(char(v));
    }
    return out;
}

// Quiet colours that white text reads well on.
const char* kDiscColours[] = {"3B7DD8", "2F9E8F", "8E5CC2", "D0743C", "C2456B", "4C8C3A", "5A6FD6", "B5882E"};

// The key is appended to the uploads folder to form a file path. So it must be relative, without
// "..", at most 200 bytes long and made of letters, digits and the four signs listed below.
bool keyIsSafe(const std::string& key) {
    if (key.empty() || key.size() > 200 || key.find("..") != std::string::npos || key.front() == '/')
        return false;
    for (char c : key)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '-' || c == '_'))
            return false;
    return true;
}

} // namespace

// Digits only, without spaces or a plus sign. An empty globe code means China, where exactly 11
// digits are asked for; other countries may have 5 to 15.
bool standInPhoneValid(const std::string& globeCode, const std::string& phone) {
    if (phone.empty() || phone.find_first_not_of("0123456789") != std::string::npos) return false;
    const bool china = globeCode.empty() || globeCode == "86" || globeCode == "+86";
    return china ? phone.size() == 11 : phone.size() >= 5 && phone.size() <= 15;
}

// The methods here take no lock: apart from load(), which runs in the constructor, they expect the
// caller to hold the mutex. Since it is not recursive, locking it inside them would deadlock.
struct StandInAccounts::State {
    std::string folder;
    mutable std::mutex mutex;
    Json accounts = Json::object(); // by phone
    Json tokens = Json::object();   // token -> phone
    // Saved with the accounts, so that an id is not given out a second time after a restart.
    long long nextId = 20000001;
    int port = 0;

    std::string stateFile() const { return folder + "/state.json"; }
    std::string uploadsFolder() const { return folder + "/uploads"; }

    // Parsing runs without exceptions: text that is not JSON gives a value that is no object, and
    // the defaults stay. Each member is checked by itself, so one of the wrong type does not cost
    // the others.
    void load() {
        const Json j = Json::parse(readFileBytes(stateFile()), nullptr, false);
        if (!j.is_object()) return;
        if (j.contains("accounts") && j["accounts"].is_object()) accounts = j["accounts"];
        if (j.contains("tokens") && j["tokens"].is_object()) tokens = j["tokens"];
        if (j.contains("nextId") && j["nextId"].is_number_integer()) nextId = j["nextId"].get<long long>();
        if (j.contains("port") && j["port"].is_number_integer()) port = j["port"].get<int>();
    }
    // Under the lock.
    void save() const {
        makeDirs(folder);
        const Json j{{"nextId", nextId}, {"port", port}, {"accounts", accounts}, {"tokens", tokens}};
        // A failed save is only reported; the server carries on with the state in memory.
        if (!writeFileAtomically(stateFile(), j.dump(1)))
            std::fprintf(stderr, "本地模拟服务器：无法保存账户数据（%s）\n", stateFile().c_str());
    }

    // Accounts are keyed by phone, so an id needs a walk through all of them. The pointer holds
    // only until an account is added or erased, because ordered_json keeps its members in a vector
    // and moves them.
    Json* accountById(const std::string& id) {
        for (auto& [phone, a] : accounts.items())
            if (a.value("id", std::string()) == id) return &a;
        return nullptr;
    }
    // Both steps ask contains() first, since operator[] would insert a null entry for an unknown
    // key. A token whose account is gone gives null as well.
    Json* accountOfToken(const std::string& token) {
        if (token.empty() || !tokens.contains(token)) return nullptr;
        const std::string phone = tokens[token].get<std::string>();
        return accounts.contains(phone) ? &accounts[phone] : nullptr;
    }

    // The colour depends on the id, not on the nickname, so a renamed learner keeps it. The
    // nickname "学员0042" with the first colour gives "avatar/initial/e5ada6-3B7DD8.png", the form
    // that the drawing route takes apart again.
    static std::string initialAvatar(const Json& account) {
        const std::string nick = account.value("nickName", std::string());
        const std::string id = account.value("id", std::string());
        const size_t colour = std::hash<std::string>{}(id) % std::size(kDiscColours);
        return "avatar/initial/" + hexOf(firstCharacter(nick)) + "-" + kDiscColours[colour] + ".png";
    }
    static bool hasInitialAvatar(const Json& account) {
        return account.value("avatarPath", std::string()).rfind("avatar/initial/", 0) == 0;
    }

    // The phone must not have an account yet, or that one is overwritten. Nothing is saved here;
    // the sign-in handlers go on to signedIn(), which does it.
    Json& create(const std::string& globeCode, const std::string& phone, const std::string& password) {
        Json a;
        a["id"] = std::to_string(nextId++);
        a["globeCode"] = globeCode.empty() ? "86" : globeCode;
        a["password"] = password;
        // The last four digits make the name: a number ending in 0042 becomes "学员0042".
        a["nickName"] = "学员" + phone.substr(phone.size() >= 4 ? phone.size() - 4 : 0);
        a["gender"] = nullptr;
        a["birthDate"] = nullptr;
        a["createTime"] = nowText();
        a["words"] = Json::array();
        // Comes after id and nickName, from which the path is built.
        a["avatarPath"] = initialAvatar(a);
        accounts[phone] = a;
        return accounts[phone];
    }

    // A new token for the account; its oldest tokens beyond kTokensPerAccount are dropped.
    std::string signIn(const std::string& phone) {
        // ordered_json keeps the order of insertion, also through saving and loading, so the first
        // token found is the oldest. They are collected before any is erased, as erasing would
        // upset the loop over tokens.
        std::vector<std::string> own;
        for (auto& [t, p] : tokens.items())
            if (p == phone) own.push_back(t);
        // Makes room for the new one: with 8 tokens present the oldest goes, 7 remain, and the new
        // token brings the count back to 8.
        while (own.size() >= kTokensPerAccount) {
            tokens.erase(own.front());
            own.erase(own.begin());
        }
        const std::string token = "standin-" + randomHex(16);
        tokens[token] = phone;
        return token;
    }

    // The sign-in answer (ResponseModel) of an account with a new token.
    std::string signedIn(const std::string& phone) {
        // The account must exist already. The reference stays good through signIn() below, which
        // changes only the tokens.
        const Json& a = accounts[phone];
        Json user;
        user["username"] = phone;
        user["nickName"] = a["nickName"];
        user["phone"] = phone;
        user["gender"] = a["gender"];
        user["birthDate"] = a["birthDate"];
        user["avatarPath"] = a["avatarPath"];
        user["isAdmin"] = false;
        user["enabled"] = true;
        user["tenantId"] = 1;
        user["id"] = a["id"];
        user["createTime"] = a["createTime"];
        user["useInfo"] = {{"learningTime", 0}, {"id", "u" + a["id"].get<std::string>()}};
        Json model;
        model["user"] = user;
        model["roles"] = Json::array({{{"id", "r1"}, {"name", "学员"}, {"level", 3}}});
        model["dataScopes"] = Json::array();
        model["dataScopeTypes"] = Json::array({1});
        Json answer;
        answer["user"] = model;
        // The 7200 seconds are only announced. Nothing here ends a token by time; it goes when
        // newer sign-ins push it out, when it is refreshed or when its account is cancelled.
        answer["token"] = {{"access_token", signIn(phone)}, {"expires_in", 7200}, {"token_type", "Bearer"}};
        // Has to follow signIn(), so that the new token is in the file too, together with an
        // account or password the caller has just changed.
        save();
        return answer.dump();
    }
};

StandInAccounts::StandInAccounts(std::string dataFolder) : state_(std::make_shared<State>()) {
    state_->folder = std::move(dataFolder);
    state_->load();
}

StandInAccounts::~StandInAccounts() = default;

// A variable that is set but empty counts as unset. ORVAN_STANDIN_DATA_DIR is taken as the folder
// itself, while the other bases get "/orvan-standin" appended.
std::string StandInAccounts::defaultFolder() {
    if (const char* dir = std::getenv("ORVAN_STANDIN_DATA_DIR"); dir && *dir) return dir;
    std::string base;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.cache";
    else
        base = "/tmp";
    return base + "/orvan-standin";
}

const std::string& StandInAccounts::folder() const {
    return state_->folder;
}

// Gives the account's id, not its phone; learning() and setLearning() look accounts up by that id.
std::optional<std::string> StandInAccounts::accountOf(const RecordedRequest& request) const {
    std::lock_guard lock(state_->mutex);
    if (Json* a = state_->accountOfToken(bearerOf(request))) return (*a)["id"].get<std::string>();
    return std::nullopt;
}

// An unknown account and one with nothing stored both give an empty string.
std::string StandInAccounts::learning(const std::string& account) const {
    std::lock_guard lock(state_->mutex);
    Json* a = state_->accountById(account);
    return a && a->contains("learning") ? (*a)["learning"].dump() : std::string();
}

void StandInAccounts::setLearning(const std::string& account, const std::string& json) {
    std::lock_guard lock(state_->mutex);
    Json* a = state_->accountById(account);
    // An unknown id is ignored and creates no account.
    if (!a) return;
    (*a)["learning"] = Json::parse(json, nullptr, false);
    state_->save();
}

int StandInAccounts::rememberedPort() const {
    std::lock_guard lock(state_->mutex);
    return state_->port;
}

void StandInAccounts::rememberPort(int port) {
    std::lock_guard lock(state_->mutex);
    // Avoids rewriting the state file when the port is the one already remembered.
    if (state_->port == port) return;
    state_->port = port;
    state_->save();
}

void StandInAccounts::install(StandInServer& server) {
    // The handlers capture this pointer by value, so the state lives on for them even if the
    // StandInAccounts object is destroyed before the server.
    std::shared_ptr<State> s = state_;
    // Gives a discarded value instead of throwing on malformed JSON; the handlers notice it with
    // is_object().
    const auto body = [](const RecordedRequest& r) { return Json::parse(r.body, nullptr, false); };
    // An operation of the signed-in account; 401 for a token the stand-in never gave.
    const auto ofAccount = [s](auto f) {
        // The lock is held from the token lookup to the save, so the account reference passed to f
        // stays valid. For that reason f must neither lock the mutex itself nor add or erase
        // accounts. The save follows every call, also one that only read or refused.
        return [s, f](const RecordedRequest& r) {
            std::lock_guard lock(s->mutex);
            Json* a = s->accountOfToken(bearerOf(r));
            if (!a) return refusal(401, "登录已过期，请重新登录");
            ScriptedResponse out = f(*a, r);
            s->save();
            return out;
        };
    };

    server.route("GET", "/apic/user/loginpass", [s](const RecordedRequest& r) {
        const std::string phone = r.queryValue("phone");
        const std::string globeCode = r.queryValue("globeCode");
        const std::string password = r.queryValue("password");
        if (!standInPhoneValid(globeCode, phone)) return refusal(400, "手机号格式不正确");
        if (password.empty()) return refusal(400, "请输入密码");
        // Held over both the lookup and the creation, so two first sign-ins at once cannot both
        // create the account.
        std::lock_guard lock(s->mutex);
        // A phone number that signs in for the first time gets its account with this password.
        if (!s->accounts.contains(phone))
            s->create(globeCode, phone, password);
        else if (s->accounts[phone].value("password", std::string()) != password)
            return refusal(400, "手机号或密码错误");
        return textAnswer(s->signedIn(phone));
    });
    // Registering and resetting a password take the same body and checks and differ in one
    // condition: the first needs a phone without an account, the second a phone with one. Both end
    // signed in.
    for (const bool newAccount : {true, false})
        server.route("POST", newAccount ? "/apic/user/register" : "/apic/user/forgotppassword",
                     [s, body, newAccount](const RecordedRequest& r) {
                         const Json b = body(r);
                         if (!b.is_object()) return refusal(400, "错误请求，请检查参数");
                         const std::string phone = b.value("phone", std::string());
                         const std::string globeCode = b.value("globeCode", std::string());
                         const std::string password = b.value("password", std::string());
                         if (!standInPhoneValid(globeCode, phone)) return refusal(400, "手机号格式不正确");
                         if (b.value("code", std::string()) != kStandInSmsCode)
                             return refusal(400, "验证码错误");
                         if (password.empty()) return refusal(400, "请输入密码");
                         std::lock_guard lock(s->mutex);
                         const bool known = s->accounts.contains(phone);
                         if (newAccount && known) return refusal(400, "该用户已存在");
                         if (!newAccount && !known) return refusal(400, "该用户不存在");
                         if (newAccount)
                             s->create(globeCode, phone, password);
                         else
                             s->accounts[phone]["password"] = password;
                         return textAnswer(s->signedIn(phone));
                     });
    // No message is sent and no code is stored; the two routes above compare with the constant
    // kStandInSmsCode.
    server.route("GET", "/apic/user/smscode", [](const RecordedRequest& r) {
        if (!standInPhoneValid(r.queryValue("globeCode"), r.queryValue("phone")))
            return refusal(400, "手机号格式不正确");
        return jsonAnswer(statusOk());
    });
    server.route("GET", "/apic/user/accountinfo", [s](const RecordedRequest& r) {
        std::lock_guard lock(s->mutex);
        if (s->accounts.contains(r.queryValue("phone"))) return jsonAnswer(Json{{"exists", true}});
        return refusal(404, "该用户不存在");
    });
    // Makes the handler for one text field: key names the query parameter, field the account's
    // member. Both pointers are captured as they are, so they must outlive the routes, as string
    // literals do.
    const auto update = [ofAccount](const char* key, const char* field) {
        return ofAccount([key, field](Json& a, const RecordedRequest& r) {
            const std::string value = r.queryValue(key);
            a[field] = value;
            // The drawn avatar follows the nickname; an uploaded one stays.
            if (std::string(field) == "nickName" && State::hasInitialAvatar(a))
                a["avatarPath"] = State::initialAvatar(a);
            return jsonAnswer(statusOk());
        });
    };
    server.route("GET", "/apic/user/upnickname", update("nickname", "nickName"));
    server.route("GET", "/apic/user/upgender", update("gender", "gender"));
    server.route("GET", "/apic/user/upbirthdate", update("birthDate", "birthDate"));
    // Once this stores a path outside "avatar/initial/", later nickname changes leave the avatar
    // alone.
    server.route("GET", "/apic/user/upavatarpath", update("avatarPath", "avatarPath"));
    // Written without ofAccount, because it erases the very account that the wrapper would hold a
    // reference to.
    server.route("GET", "/apic/user/cancelaccount", [s](const RecordedRequest& r) {
        std::lock_guard lock(s->mutex);
        const std::string token = bearerOf(r);
        if (!s->accountOfToken(token)) return refusal(401, "登录已过期，请重新登录");
        // A copy, since the token entry it comes from is erased in the loop below.
        const std::string phone = s->tokens[token].get<std::string>();
        s->accounts.erase(phone);
        // Ends all sign-ins of the account, not just the one asking. erase() returns the next
        // position, so the loop steps forward only over the tokens it keeps.
        for (auto it = s->tokens.begin(); it != s->tokens.end();)
            it = it.value() == phone ? s->tokens.erase(it) : std::next(it);
        s->save();
        return jsonAnswer(statusOk());
    });
    server.route("POST", "/apic/user/refreshToken", [s, body](const RecordedRequest& r) {
        const Json b = body(r);
        // The old token comes in the body here, not in the Authorization header.
        const std::string old = b.is_object() ? b.value("token", std::string()) : std::string();
        std::lock_guard lock(s->mutex);
        if (!s->accountOfToken(old)) return refusal(401, "登录已过期，请重新登录");
        const std::string phone = s->tokens[old].get<std::string>();
        // Erased before signIn() counts the tokens: an account with 8 drops to 7 and gets its new
        // one without losing another sign-in.
        s->tokens.erase(old);
        const std::string fresh = s->signIn(phone);
        s->save();
        return textAnswer(fresh);
    });

    // The word list of word association.
    server.route("GET", "/apic/new/word/list", ofAccount([](Json& a, const RecordedRequest&) {
                     Json list = Json::array();
                     // Only the word itself is listed; the stored sentence and picture are left
                     // out of the answer.
                     for (const Json& w : a.value("words", Json::array()))
                         list.push_back({{"word", w.value("word", std::string())}});
                     return jsonAnswer(list);
                 }));
    server.route("POST", "/apic/new/word/AddWord", ofAccount([body](Json& a, const RecordedRequest& r) {
                     const Json b = body(r);
                     const std::string word = b.is_object() ? b.value("word", std::string()) : std::string();
                     if (word.empty()) return refusal(400, "错误请求，请检查参数");
                     Json& words = a["words"];
                     if (!words.is_array()) words = Json::array();
                     // A word already in the list counts as added, and its first sentence and
                     // picture stay.
                     for (const Json& w : words)
                         if (w.value("word", std::string()) == word) return jsonAnswer(true);
                     words.push_back({{"word", word},
                                      {"sentence", b.value("Subtitle", std::string())},
                                      {"picture", b.value("VideoPrintscreen", std::string())}});
                     return jsonAnswer(true);
                 }));
    server.route("GET", "/apic/new/word/dele", ofAccount([](Json& a, const RecordedRequest& r) {
                     const std::string word = r.queryValue("word");
                     // Rebuilds the list without the word, so a word that was not there also
                     // answers true.
                     Json kept = Json::array();
                     for (const Json& w : a.value("words", Json::array()))
                         if (w.value("word", std::string()) != word) kept.push_back(w);
                     a["words"] = kept;
                     return jsonAnswer(true);
                 }));

    // The storage: each signing names a new random key; uploads are kept in the data folder and
    // served back, so an uploaded avatar survives a restart.
    server.route("GET", "/apic/sys/oss/sign", [](const RecordedRequest& r) {
        const std::string ext = standInStorageExtension(r.queryValue("suffix"));
        // The upload address repeats the Host header, so the client comes back by the address it
        // already used. The dir value is a whole key with its file name: "avatar/", 24 hex digits
        // and the extension.
        return jsonAnswer(Json{{"host", "http://" + r.header("Host") + "/oss-upload"},
                               {"dir", "avatar/" + randomHex(12) + "." + ext},
                               {"policy", "cG9saWN5"},
                               {"accessid", "standin-id"},
                               {"signature", "c2lnbmF0dXJl"}});
    });
    server.route("POST", "/oss-upload", [s](const RecordedRequest& r) {
        std::string key, content;
        // Tells an empty file, which is accepted, from a form without a file part.
        bool hasFile = false;
        for (const FormPart& part : r.formParts) {
            if (part.name == "key") key = part.content;
            if (part.name == "file") {
                content = part.content;
                hasFile = true;
            }
        }
        // Uploads must lie below "avatar/", the prefix served back, but not below
        // "avatar/initial/", whose pictures are drawn and not read from the folder.
        if (!hasFile || !keyIsSafe(key) || key.rfind("avatar/", 0) != 0 ||
            key.rfind("avatar/initial/", 0) == 0)
            return refusal(400, "missing key or file");
        const std::string path = s->uploadsFolder() + "/" + key;
        // A key may contain further slashes, so the folder is taken up to the last one.
        makeDirs(path.substr(0, path.rfind('/')));
        if (!writeFileAtomically(path, content)) return refusal(500, "storage error");
        ScriptedResponse stored;
        stored.status = 204;
        stored.body.clear();
        return stored;
    });
    for (const char* method : {"GET", "HEAD"}) {
        server.routePrefix(method, "/oss/avatar/", [s](const RecordedRequest& r) {
            // Cutting off "/oss/" leaves the key as it was uploaded, "avatar/..." included.
            const std::string key = r.path.substr(std::string("/oss/").size());
            ScriptedResponse file;
            if (keyIsSafe(key)) {
                std::ifstream in(s->uploadsFolder() + "/" + key, std::ios::binary);
                if (in) {
                    std::ostringstream bytes;
                    bytes << in.rdbuf();
                    file.body = bytes.str();
                    // The type sent with the upload is not kept, so stored files go out as plain
                    // bytes.
                    file.contentType = "application/octet-stream";
                    return file;
                }
            }
            file.status = 404;
            file.body = "<Error><Code>NoSuchKey</Code></Error>";
            file.contentType = "application/xml";
            return file;
        });
        // "avatar/initial/<character as UTF-8 hex>-<RRGGBB>.png": drawn on request.
        server.routePrefix(method, "/oss/avatar/initial/", [](const RecordedRequest& r) {
            const std::string name = r.path.substr(std::string("/oss/avatar/initial/").size());
            const size_t dash = name.find('-');
            ScriptedResponse file;
            // In "e5ada6-3B7DD8.png" the dash is at 6 and the size is 17: 6, plus 11 for the dash,
            // six colour digits and ".png". One UTF-8 character has at most 4 bytes, hence at most
            // 8 digits before the dash. The size is tested before compare(), which throws when its
            // start lies past the end.
            if (dash == std::string::npos || dash == 0 || dash > 8 || name.size() != dash + 11 ||
                name.compare(dash + 7, 4, ".png") != 0 ||
                name.find_first_not_of("0123456789abcdefABCDEF", 0) < dash ||
                name.substr(dash + 1, 6).find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                file.status = 404;
                file.body = "<Error><Code>NoSuchKey</Code></Error>";
                file.contentType = "application/xml";
                return file;
            }
            // Both conversions throw on text that is not hex, so they rely on the checks above.
            // "3B7DD8" becomes the number 0x3B7DD8, with red in the highest byte.
            file.body = standInAvatarPng(unhex(name.substr(0, dash)),
                                         std::stoul(name.substr(dash + 1, 6), nullptr, 16));
            file.contentType = "image/png";
            return file;
        });
    }
}

} // namespace orvan::test
