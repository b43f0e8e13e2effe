/*
 * Fills a test server with fixed good answers, so a client can sign in, browse, play, read and
 * upload with no backend. Most routes return a constant text chosen at installation; the ones that
 * depend on the request (account checks, signing, uploads, storage) are handlers run for each
 * call. Signing, upload and download share one counter and one map behind a mutex, held through a
 * shared pointer. A download looks among the uploads first and otherwise gets an answer made up
 * from the key's extension.
 */
#include "stand_in_defaults.h"

#include "stand_in_picture.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <map>
#include <memory>
#include <mutex>

namespace orvan::test {
namespace {
// Sets the body alone; status and content type stay at the defaults of ScriptedResponse.
ScriptedResponse json(std::string body) {
    ScriptedResponse r;
    r.body = std::move(body);
    return r;
}
// Serves bare tokens and also the sign-in record, whose body is JSON under a text/plain type, so a
// client has to pick its parser by route and not by content type.
ScriptedResponse text(std::string body) {
    ScriptedResponse r;
    r.body = std::move(body);
    r.contentType = "text/plain; charset=utf-8";
    return r;
}

const char* kStatusOk = kStandInStatusOk;

// The one account record, returned by sign-in, registration and recovery alike: a newly registered
// phone still gets the sample phone back. That phone must stay equal to kStandInPhone, which the
// account checks compare with.
const char* kSignIn =
    R"({"user":{"user":{"username":"13800000000","nickName":"小明","phone":"13800000000",)"
    R"("gender":"男","birthDate":"2000-01-01","avatarPath":"avatar/1.png","isAdmin":false,)"
    R"("enabled":true,"tenantId":1,"id":"1001","useInfo":{"learningTime":3600,"id":"u1"}},)"
    R"("roles":[{"id":"r1","name":"学员","level":3,"validityTime":"2030-01-01 00:00:00"}],)"
    R"("dataScopes":[],"dataScopeTypes":[1]},)"
    R"("token":{"access_token":"standin-token-1","expires_in":7200,"token_type":"Bearer"}})";

// The same entry for whatever word is asked. StandInDictionary::translateAnswer builds the same
// dict/base nesting from real data, so a change of shape belongs in both.
const char* kDictionary =
    R"({"dict":{"base":{"explain":{"word_means":[{"part":"int.","means":["你好","喂"]}],)"
    R"("case_word":["hellos"]},"pron_am":{"text":"həˈloʊ"},"pron_en":{"text":"həˈləʊ"}}},)"
    R"("newWord":"hello","Types":"word","syllable":[{"text":"hel","phonetic":"hə","start":0.0,"end":0.3}]})";

// The second entry leaves out cover, duration and playFolders, and the nested folder has a null
// finallyTime, so this list also exercises a reader's handling of absent and null fields.
const char* kResourceList =
    R"([{"id":"11","pId":"100000","name":"第一关","cover":"cover/11.jpg","duration":120,)"
    R"("learningTime":30,"isFinish":false,"classify":"学习","playFolders":[{"id":"111","name":"单元一",)"
    R"("browseNum":5,"cover":"cover/111.jpg","isPaperFile":false,"duration":60,"finallyTime":null,)"
    R"("isFinish":false,"isPlay":true,"classify":"学习","isNextFolder":true}]},)"
    R"({"id":"12","pId":"100000","name":"第二关","classify":"音乐"}])";

// Item 21 under parent 11 is also what kRecent, kCollectList and kStudyLog point at; change the
// ids together or the lists lead to a different record.
const char* kDetails =
    R"({"id":"21","pId":"11","name":"Hello song","url":"video/21.mp4","cover":"cover/21.jpg",)"
    R"("duration":95,"type":1,"lastTime":12})";

// Unlike the bare arrays around it, this list is wrapped in a page object, and totalElements has
// to match the number of entries in content.
const char* kClassroom = R"({"content":[{"id":"31","pId":"30","name":"语音入门","type":1,"duration":600,)"
                         R"("url":"course/31.mp4","cover":"cover/31.jpg"}],"totalElements":1})";

const char* kAll3000 =
    R"([{"name":"Lesson 1","url":"all3000/1.mp4","cover":"all3000/1.jpg","duration":61,"suffixName":".mp4"},)"
    R"({"name":"Lesson 2","url":"all3000/2.mp4","cover":"all3000/2.jpg","duration":62,"suffixName":".mp4"},)"
    R"({"name":"Lesson 3","url":"all3000/3.mp4","cover":"all3000/3.jpg","duration":63,"suffixName":".mp4"}])";

// Served for both the resource and the read history routes, so the reading side is also told about
// item 21.
const char* kRecent =
    R"({"isLog":true,"resourceId":{"fileResource":"21","pId":"11"},"pids":["11","100000"]})";

const char* kBeatTheLevel =
    R"([{"id":"11","pId":"100000","name":"第一关","size":10,"browseNum":4,"isPaperFile":false}])";

const char* kReadList =
    R"([{"id":"r1","url":"","name":"一级","isPaperFile":false,"isNextFolder":true,"isRead":false,)"
    R"("readFolders":[{"id":"r2","url":"read/r2","name":"The Fox","isPaperFile":true,)"
    R"("isNextFolder":false,"isRead":true,"pId":"r1"}]}])";

const char* kReadCategory =
    R"([{"pId":null,"isPlatform":true,"isPaperFile":false,"url":"","name":"大阅读",)"
    R"("tenant":"ORVANENGDESKTOP","id":"100000"},{"pId":"100000","isPlatform":true,)"
    R"("isPaperFile":false,"url":"","name":"一级","tenant":"ORVANENGDESKTOP","id":"r1"}])";

// The time field is JSON text inside a JSON string: the client parses it a second time, and the
// start and end values in it are strings, not numbers.
const char* kReadDetail =
    R"({"pId":"r1","name":"The Fox","sort":1.0,"id":"r2","contents":[)"
    R"({"readList":"1","type":2,"content":"The fox runs.","audio":"read/r2/1.mp3",)"
    R"("time":"[{\"word\":\"The\",\"start\":\"0.0\",\"end\":\"0.2\"},{\"word\":\"fox\",\"start\":\"0.2\",\"end\":\"0.5\"}]",)"
    R"("sort":1,"createBy":"admin","createTime":"2024-01-01 08:00:00","isDeleted":false,"id":"c1"}]})";

const char* kCollectList =
    R"([{"id":"21","pId":"11","type":1,"name":"Hello song","size":12.5,"duration":95,)"
    R"("url":"video/21.mp4","cover":"cover/21.jpg","useCollectCreateTime":"2024-01-02 09:00:00"}])";

const char* kStudyLog =
    R"([{"id":"s1","rid":"21","name":"Hello song","cover":"cover/21.jpg","pId":"11","learningTime":30,)"
    R"("startTime":"2024-01-02 09:00:00","lastTime":12,"type":1,"isFinish":false,)"
    R"("studiesTime":"2024-01-02 09:00:00","classify":"学习"}])";
// The kinds of object the stand-in storage holds, told by the key's extension.
enum class StoredKind { none, picture, audio, video, subtitle };

// Looks at the last extension only and ignores its case: "/oss/cover/11.JPG" gives "jpg" and so a
// picture, while a key ending in a dot gives "", which is not in the table.
StoredKind storedKindOf(const std::string& path) {
    const size_t dot = path.rfind('.');
    // A slash after the last dot means the dot belongs to a folder name: "/oss/v1.2/readme" has no
    // extension.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return StoredKind::none;
    std::string ext = path.substr(dot + 1);
    // The cast matters for non-ASCII bytes in a key: std::tolower is undefined for negative char
    // values.
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const std::map<std::string, StoredKind> kinds{
        {"png", StoredKind::picture}, {"jpg", StoredKind::picture}, {"jpeg", StoredKind::picture},
        {"mp3", StoredKind::audio},   {"wav", StoredKind::audio},   {"m4a", StoredKind::audio},
        {"aac", StoredKind::audio},   {"mp4", StoredKind::video},   {"mov", StoredKind::video},
        {"mkv", StoredKind::video},   {"srt", StoredKind::subtitle}};
    auto it = kinds.find(ext);
    return it == kinds.end() ? StoredKind::none : it->second;
}

// A storage object: pictures, sounds, videos and subtitles exist under any key; anything else
// (the libraries' numbered package archives above all) is not held and answers 404, as a real
// storage does. The package updates read that 404 as "no newer package".
ScriptedResponse storedObject(const RecordedRequest& r) {
    ScriptedResponse file;
    switch (storedKindOf(r.path)) {
    case StoredKind::picture:
        // The customer-service code and covers: a real picture, so no screen shows a broken one.
        file.body = standInPicturePng();
        file.contentType = "image/png";
        return file;
    case StoredKind::audio:
    case StoredKind::video:
        // The path is part of the body, so a test can tell from the bytes which key was served.
        file.body = "ID3 stand-in audio for " + r.path;
        file.contentType = "audio/mpeg";
        return file;
    case StoredKind::subtitle:
        // One cue from 0 to 2 seconds with an English and a Chinese line, enough to exercise
        // two-language display.
        file.body = "1\n00:00:00,000 --> 00:00:02,000\nHello.\n你好。\n";
        file.contentType = "application/x-subrip";
        return file;
    // Naming this case instead of using a default lets the compiler warn when a new kind has no
    // answer.
    case StoredKind::none:
        break;
    }
    file.status = 404;
    file.body = "<Error><Code>NoSuchKey</Code></Error>";
    file.contentType = "application/xml";
    return file;
}
// What the stand-in storage was given, by request path.
struct Uploads {
    // Guards both members below, since requests may be handled on different threads.
    std::mutex mutex;
    // Signings so far; the trailing underscore is needed because "signed" is a keyword.
    int signed_ = 0;
    // Keys carry the "/oss/" prefix, so a download can look up its request path unchanged.
    std::map<std::string, std::string> objects;
};

ScriptedResponse defaultsRefusal(int status, const std::string& message) {
    return standInRefusal(status, message);
}

// Registration (newAccount) and recovery: the documented code, and a phone that has no account
// or has one.
ScriptedResponse accountChange(const RecordedRequest& r, bool newAccount) {
    // With exceptions turned off, malformed JSON yields a discarded value, which is_object()
    // rejects together with arrays and plain values. The check must come first because value()
    // throws on anything but an object.
    const nlohmann::json body = nlohmann::json::parse(r.body, nullptr, false);
    if (!body.is_object()) return defaultsRefusal(400, "错误请求，请检查参数");
    const std::string phone = body.value("phone", std::string());
    // The code is checked before the phone, so a wrong code gets the same message whether or not
    // the phone has an account.
    if (body.value("code", std::string()) != kStandInSmsCode) return defaultsRefusal(400, "验证码错误");
    const bool known = phone == kStandInPhone;
    if (newAccount && known) return defaultsRefusal(400, "该用户已存在");
    if (!newAccount && !known) return defaultsRefusal(400, "该用户不存在");
    // Nothing is recorded: a phone registered here is still unknown to a later recovery or
    // accountinfo call.
    return text(kSignIn);
}
} // namespace

// The status goes both into the HTTP answer and into the body, so the two agree. The message must
// be valid UTF-8, as dump() throws otherwise.
ScriptedResponse standInRefusal(int status, const std::string& message) {
    ScriptedResponse r;
    r.status = status;
    r.body = nlohmann::json{{"status", status}, {"message", message}}.dump();
    return r;
}

// The result becomes part of a storage key, so only one to five ASCII letters or digits pass.
// "photo.JPG" gives "JPG" with its case kept; "jpg" without a dot, "x." and a six-letter extension
// all give "png".
std::string standInStorageExtension(const std::string& suffix) {
    const size_t dot = suffix.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : suffix.substr(dot + 1);
    if (ext.empty() || ext.size() > 5 ||
        ext.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") !=
            std::string::npos)
        return "png";
    return ext;
}

void installDefaultRoutes(StandInServer& s) {
    s.route("GET", "/apic/user/loginpass", text(kSignIn));
    s.route("POST", "/apic/user/register", [](const RecordedRequest& r) { return accountChange(r, true); });
    s.route("POST", "/apic/user/forgotppassword",
            [](const RecordedRequest& r) { return accountChange(r, false); });
    s.route("GET", "/apic/user/smscode", json(kStatusOk));
    // These changes are acknowledged but not stored; a later sign-in returns the unchanged record.
    for (const char* p : {"/apic/user/upbirthdate", "/apic/user/upavatarpath", "/apic/user/upnickname",
                          "/apic/user/upgender", "/apic/user/cancelaccount"})
        s.route("GET", p, json(kStatusOk));
    s.route("GET", "/apic/user/accountinfo", [](const RecordedRequest& r) {
        if (r.queryValue("phone") == kStandInPhone) return json(R"({"exists":true})");
        return defaultsRefusal(404, "该用户不存在");
    });
    // Differs from the token in kSignIn, so later requests show whether the client took up the
    // refreshed one.
    s.route("POST", "/apic/user/refreshToken", text("standin-token-2"));

    // Each signing names a new key with the suffix's extension; an upload is kept under its key
    // and served back from "/oss/<key>".
    auto uploads = std::make_shared<Uploads>();
    // Each handler copies the shared pointer, which keeps the upload store alive after this
    // function has returned.
    s.route("GET", "/apic/sys/oss/sign", [uploads](const RecordedRequest& r) {
        const std::string ext = standInStorageExtension(r.queryValue("suffix"));
        int n = 0;
        {
            std::lock_guard lock(uploads->mutex);
            // The number is copied out under the lock, so two signings at once still get different
            // keys.
            n = ++uploads->signed_;
        }
        // The first signing with suffix ".jpg" gives "avatar/standin-1.jpg".
        const std::string dir = "avatar/standin-" + std::to_string(n) + "." + ext;
        // The upload address is built from the request's own Host header, so the client comes back
        // to the address and port it already uses. The upload route reads only the key and file
        // parts.
        return json(nlohmann::json{{"host", "http://" + r.header("Host") + "/oss-upload"},
                                   {"dir", dir},
                                   {"policy", "cG9saWN5"},
                                   {"accessid", "standin-id"},
                                   {"signature", "c2lnbmF0dXJl"}}
                        .dump());
    });
    s.route("POST", "/oss-upload", [uploads](const RecordedRequest& r) {
        std::string key, content;
        // Kept apart from the content so that an empty file counts as an upload while a missing
        // file part is refused.
        bool hasFile = false;
        for (const FormPart& part : r.formParts) {
            if (part.name == "key") key = part.content;
            if (part.name == "file") {
                content = part.content;
                hasFile = true;
            }
        }
        if (key.empty() || !hasFile) return defaultsRefusal(400, "missing key or file");
        {
            std::lock_guard lock(uploads->mutex);
            // A second upload to the same key replaces the first.
            uploads->objects["/oss/" + key] = content;
        }
        ScriptedResponse stored;
        stored.status = 204;
        stored.body.clear();
        return stored;
    });
    for (const char* method : {"GET", "HEAD"})
        s.routePrefix(method, "/oss/", [uploads](const RecordedRequest& r) {
            {
                // The lock covers the copy of the stored bytes and is released before
                // storedObject, which uses no shared state.
                std::lock_guard lock(uploads->mutex);
                auto it = uploads->objects.find(r.path);
                if (it != uploads->objects.end()) {
                    ScriptedResponse file;
                    file.body = it->second;
                    // Uploads are served with this generic type whatever their extension, unlike
                    // the made-up objects.
                    file.contentType = "application/octet-stream";
                    return file;
                }
            }
            return storedObject(r);
        });
    s.route("GET", "/apic/sys/speech/synthesis/token", text("standin-speech-token"));
    s.route("GET", "/apic/sys/checkversion2", json("{}"));

    // These five look-up paths are the ones installDictionaryRoutes also installs, with answers
    // from real word data.
    s.route("GET", "/apic/sys/translate", json(kDictionary));
    s.route("GET", "/apic/sys/ai/zh", json(R"(["你好"])"));
    s.route("GET", "/apic/sys/ai/explain", json(R"(["Hello, how are you?"])"));
    s.route("GET", "/apic/sys/WordFrequency", json(R"({"word":"hello","frequency":120})"));
    s.route("GET", "/apic/sys/WordSentenceTranslate", json(R"({"translate":"你好"})"));
    for (const char* p :
         {"/apic/resource/search/spelling", "/apic/resource/search/pict", "/apic/resource/search/wrods"})
        s.route("GET", p, json(R"({"cover":"cover/s.jpg","url":"video/s.mp4"})"));

    s.route("GET", "/apic/resource/resourcelist", json(kResourceList));
    s.route("GET", "/apic/resource/resourcedetails", json(kDetails));
    s.route("GET", "/apic/resource/classroom", json(kClassroom));
    s.route("GET", "/apic/resource/All3000", json(kAll3000));
    s.route("GET", "/apic/resource/recentrecordslevels", json(kRecent));
    // This path starts with "/api/", not "/apic/" like its neighbours.
    s.route("GET", "/api/BeatTheLevel/GetBeatTheLevelList", json(kBeatTheLevel));

    s.route("GET", "/apic/read/readlist", json(kReadList));
    s.route("GET", "/apic/read/readparentcategory", json(kReadCategory));
    s.route("GET", "/apic/read/readdetail", json(kReadDetail));
    // The detail record is r2, so the neighbours named here are r3 and r1.
    s.route("GET", "/apic/read/next", json(R"({"tid":"r3","msg":"下一篇"})"));
    s.route("GET", "/apic/read/last", json(R"({"tid":"r1","msg":"上一篇"})"));
    s.route("GET", "/apic/read/recentrecordslevels", json(kRecent));

    s.route("GET", "/apic/collect/list", json(kCollectList));
    // Collecting keeps no state: this answers true before and after a call to collect.
    s.route("GET", "/apic/collect/iscollect", json("true"));
    s.route("GET", "/apic/collect/collect", json(kStatusOk));
    s.route("POST", "/apic/play/log/getstudylog", json(kStudyLog));
    s.route("GET", "/apic/play/log/add", json(kStatusOk));
    s.route("POST", "/apic/play/log/add/word/log", json(kStatusOk));
    // The word list is fixed too; dele and AddWord answer true and leave it as it is.
    s.route("GET", "/apic/new/word/list", json(R"([{"word":"Apple"},{"word":"fox"}])"));
    s.route("GET", "/apic/new/word/dele", json("true"));
    s.route("POST", "/apic/new/word/AddWord", json("true"));
}

} // namespace orvan::test
