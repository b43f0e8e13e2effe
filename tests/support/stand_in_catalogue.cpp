#include "stand_in_catalogue.h"

#include "stand_in_accounts.h"
#include "stand_in_catalogue_media.h"
#include "stand_in_media.h"
#include "stand_in_reading.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace orvan::test {
namespace {
using Json = nlohmann::ordered_json;
namespace media = catalogue_media;

// Encodes any JSON value as the body, so a bare true or an array goes out just as an object does.
// Text that is already JSON must not pass through here, as it would be quoted as a string.
ScriptedResponse answer(const Json& body) {
    ScriptedResponse r;
    r.body = body.dump();
    return r;
}

// The server's plain success answer, whole: the program decodes every field of it.
Json ok() {
    return {{"status", 200}, {"message", "成功"}, {"timestamp", "2024-01-01 08:00:00"}, {"path", "/apic"}};
}

// Derives the picture path from the id alone, so videos, courses and reading nodes need not store
// one. Only Folder keeps the result, which lets State give a single folder another path.
std::string cover(const std::string& id) {
    return std::string(media::kCoverPrefix) + id + ".jpg";
}

// A catalogue entry shared by the learners. folderId must be a key of State::folders, because
// position looks the folder up with at().
struct Video {
    std::string id;
    std::string folderId;
    std::string name;
    std::string classify;
    std::string url;
    int duration = 0;
    // This field and the next two are starting values: addVideos copies them into the sample's
    // VideoProgress. Answers read progress from Learning, so changing them afterwards alters no
    // response.
    int learningTime = 0;
    bool isFinish = false;
    int lastTime = 0;
};

struct Folder {
    std::string id;
    std::string levelId;
    std::string name;
    std::string cover; // "" for none
    int type = 0;
    // Video ids in listing order; resourceList resolves them with at(), so they must exist in
    // State::videos.
    std::vector<std::string> videos;
};

// Holds folder ids instead of folders, so an edit in State::folders, such as the replaced cover of
// 1001-4, also shows in the level's answer.
struct Level {
    std::string id;
    std::string name;
    std::vector<std::string> folders;
};

// The reading tree: every node with its children.
struct ReadNode {
    std::string id;
    std::string name;
    // Only a starting value for the sample's readTexts; readNode takes the answer from the
    // learner's set.
    bool isRead = false;
    bool hasCover = true;
    std::vector<std::string> children;
    // Filled in by the addRead call of the parent. It stays "" for a level, which is where the
    // upward walks of readPosition and readCategory end.
    std::string parent;
    int text = -1; // a text's index among StandInReading's texts; -1 for a folder
};

// One line of the study log: what was studied (a video of either catalogue or a reading text),
// how many days before "today" and at what time of that day.
struct StudyEntry {
    std::string id;
    std::string rid;
    int type = 0; // as the log counts: 1 三千词, 2 Orvan学, 3 大阅读
    int daysAgo = 0;
    // Counted from midnight, so 1150 is 19:10. It matters only while when is empty, and toJson
    // leaves it out because stored entries carry a full time.
    int minuteOfDay = 0;
    int reviewCount = 0;
    int browseNum = 0;
    std::string when; // "yyyy-MM-dd HH:mm:ss" of a reported study; "" for a sample dated by daysAgo
};

// addVideos and fromJson fill this by position, in the order learned time, finished, last
// position. Swapping the two ints here would still compile and would mix up the values.
struct VideoProgress {
    int learningTime = 0;
    bool isFinish = false;
    int lastTime = 0;
};

// Filled by position in State's constructor, browseNum first. A learner without an entry gets the
// zeros of a default one.
struct CourseProgress {
    int browseNum = 0;
    int lastTime = 0;
};

// What one learner did: the progress of videos and texts, the last positions, the collections
// and the study log. The sample learner of the tests starts with made-up progress; an account
// starts with nothing.
struct Learning {
    std::map<std::string, VideoProgress> videos;
    // Ids of texts reported or seeded as read. Being a set, it takes a repeated report without
    // growing, unlike readReports below.
    std::set<std::string> readTexts;
    std::map<int, std::string> positions; // by catalogue type: the video learned last
    std::string lastRead;                 // "" for none
    std::set<std::string> collected;
    std::vector<StudyEntry> studyLog;
    // One entry per report of a text, repeats included and in order of arrival. It is not part of
    // toJson, so it does not survive a restart.
    std::vector<std::string> readReports;
    // Only the sample gets entries here, from State's constructor. Reports do not reach it and
    // toJson omits it, so an account's course list shows zeros.
    std::map<std::string, CourseProgress> courses;
    // The number of the next log entry, starting at 1. It is stored with the account so that ids
    // given before a restart are not given again.
    int nextEntry = 1;

    // Returns a copy, and zeros for a video never studied. It looks up with find because
    // operator[] would insert an entry and could not be used on a const Learning.
    VideoProgress video(const std::string& id) const {
        auto it = videos.find(id);
        return it == videos.end() ? VideoProgress{} : it->second;
    }

    // The stored form of an account's learning, which fromJson reads back; a field added to one
    // needs its counterpart in the other. daysAgo and minuteOfDay are left out, since they only
    // date sample entries and the sample is not stored.
    Json toJson() const {
        Json j;
        Json v = Json::object();
        for (const auto& [id, p] : videos)
            v[id] = {{"learningTime", p.learningTime}, {"isFinish", p.isFinish}, {"lastTime", p.lastTime}};
        j["videos"] = v;
        j["readTexts"] = readTexts;
        // JSON object keys are strings, so the catalogue type 6 becomes "6" here and fromJson
        // turns it back into a number.
        Json pos = Json::object();
        for (const auto& [type, id] : positions)
            pos[std::to_string(type)] = id;
        j["positions"] = pos;
        j["lastRead"] = lastRead;
        j["collected"] = collected;
        Json log = Json::array();
        for (const StudyEntry& e : studyLog)
            log.push_back({{"id", e.id},
                           {"rid", e.rid},
                           {"type", e.type},
                           {"when", e.when},
                           {"reviewCount", e.reviewCount},
                           {"browseNum", e.browseNum}});
        j["studyLog"] = log;
        j["nextEntry"] = nextEntry;
        return j;
    }

    // Rebuilds a learning from stored text and tolerates gaps: a value that is not an object,
    // which includes a failed parse of "", gives an empty learning, and missing keys keep their
    // defaults.
    static Learning fromJson(const Json& j) {
        Learning l;
        if (!j.is_object()) return l;
        // contains must come before o[key]: on a const JSON object the operator requires the key
        // to exist. A missing or differently typed value becomes "".
        const auto text = [](const Json& o, const char* key) {
            return o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : std::string();
        };
        const auto number = [](const Json& o, const char* key) {
            return o.contains(key) && o[key].is_number_integer() ? o[key].get<int>() : 0;
        };
        if (j.contains("videos") && j["videos"].is_object())
            for (const auto& [id, p] : j["videos"].items())
                if (p.is_object())
                    l.videos[id] = {number(p, "learningTime"), p.value("isFinish", false),
                                    number(p, "lastTime")};
        // Both keys hold plain arrays of ids, so one loop reads them and the key picks the target
        // set. Elements that are not strings are passed over.
        for (const char* key : {"readTexts", "collected"})
            if (j.contains(key) && j[key].is_array())
                for (const Json& id : j[key])
                    if (id.is_string())
                        (std::string(key) == "readTexts" ? l.readTexts : l.collected)
                            .insert(id.get<std::string>());
        // Only keys made of digits reach stoi, which would throw on a text such as "x".
        if (j.contains("positions") && j["positions"].is_object())
            for (const auto& [type, id] : j["positions"].items())
                if (id.is_string() && !type.empty() &&
                    type.find_first_not_of("0123456789") == std::string::npos)
                    l.positions[std::stoi(type)] = id.get<std::string>();
        l.lastRead = text(j, "lastRead");
        if (j.contains("studyLog") && j["studyLog"].is_array())
            for (const Json& e : j["studyLog"])
                if (e.is_object()) {
                    StudyEntry entry;
                    entry.id = text(e, "id");
                    entry.rid = text(e, "rid");
                    entry.type = number(e, "type");
                    entry.when = text(e, "when");
                    entry.reviewCount = number(e, "reviewCount");
                    entry.browseNum = number(e, "browseNum");
                    // An entry needs a thing it is about and at least the ten characters of
                    // "yyyy-MM-dd", because logStudy and studyLogPage take the day from that
                    // prefix.
                    if (!entry.rid.empty() && entry.when.size() >= 10) l.studyLog.push_back(entry);
                }
        // Never below 1, so a missing number starts the ids where a new account does.
        l.nextEntry = std::max(1, number(j, "nextEntry"));
        return l;
    }
};

// Today as days since 1970-01-01, local time.
int localToday() {
    // The local calendar date is counted as if it were a UTC date. The result is therefore a day
    // number that dayText turns back into the same date, whatever the time zone, and not the
    // current time divided by 24 hours.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    using namespace std::chrono;
    // tm counts years from 1900 and months from 0, while chrono expects the real year and months
    // from 1.
    const year_month_day ymd{year{local.tm_year + 1900}, month{unsigned(local.tm_mon + 1)},
                             day{unsigned(local.tm_mday)}};
    return int(sys_days(ymd).time_since_epoch().count());
}

// The inverse of localToday's counting: 0 gives "1970-01-01" and 31 gives "1970-02-01". The zero
// padding matters, as the study log compares and sorts dates as text.
std::string dayText(int daysSinceEpoch) {
    using namespace std::chrono;
    const year_month_day ymd{sys_days(days(daysSinceEpoch))};
    char out[16];
    std::snprintf(out, sizeof out, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()));
    return out;
}

// A lesson of a course category. browseNum and lastTime are copied to the sample's CourseProgress,
// and classroom reads them from there.
struct CourseVideo {
    std::string id;
    std::string name;
    int duration = 0;
    int browseNum = 0;
    int lastTime = 0;
};

// Twelve titles, used in rotation by addVideos and videoListJson. Both index with % 12, so a
// change in the number of titles must be made there too.
const char* kVideoTitles[] = {"Say hello",         "Good morning song", "Where is the station",
                              "At the market",     "Counting to ten",   "My family",
                              "Rainy day",         "Birthday party",    "The lost key",
                              "A trip to the zoo", "Breakfast time",    "Summer holiday"};
} // namespace

// The tables, the learners and the routes' working methods. These methods do not lock; their
// callers hold mutex throughout, because even a reading request may add an entry to learners.
struct StandInCatalogue::State {
    mutable std::mutex mutex;
    std::map<int, std::vector<Level>> levels; // by type
    std::map<std::string, Folder> folders;
    std::map<std::string, Video> videos;
    // The catalogue type of a video, 1 or 6, by its id. It saves the walk from video to folder,
    // and makeStudyLog goes through it to collect ids per catalogue.
    std::map<std::string, int> videoType;
    std::map<std::string, ReadNode> reading;
    // Level ids in listing order. The reading map cannot supply them directly, as it mixes levels,
    // folders and texts.
    std::vector<std::string> readLevels;
    std::vector<std::pair<std::string, std::string>> courseCategories;
    std::map<std::string, std::vector<CourseVideo>> courses;
    // The learner of the tests' catalogue, with made-up progress and study log.
    Learning sample;
    // With accounts: each account's own learning, read from the accounts when first asked for.
    std::shared_ptr<StandInAccounts> accounts;
    std::map<std::string, Learning> learners;
    // "Today" of the study log: pinned by a test, else the local date of each request (a stand-in
    // left running past midnight moves its log with the day).
    std::optional<int> pinnedToday;
    int today() const { return pinnedToday.value_or(localToday()); }

    // The learning a request acts on: the sample learner's without accounts; the account's of the
    // request's token with them, or none (nothing learned, nothing kept) for an unknown token.
    Learning* learnerOf(const RecordedRequest& r, std::string* account = nullptr) {
        // Without accounts the token is not looked at, and account stays "" so that keep has
        // nothing to store.
        if (!accounts) return &sample;
        const std::optional<std::string> id = accounts->accountOf(r);
        if (!id) return nullptr;
        if (account) *account = *id;
        auto it = learners.find(*id);
        // The stored text is parsed once per account; later requests use the entry in learners. A
        // new account's "" does not parse, and with exceptions turned off that yields a value
        // fromJson treats as empty.
        if (it == learners.end()) {
            const std::string stored = accounts->learning(*id);
            it = learners.emplace(*id, Learning::fromJson(Json::parse(stored, nullptr, false))).first;
        }
        // The pointer stays valid when other accounts are added, because std::map does not move
        // its elements. It may be used only while the mutex is held.
        return &it->second;
    }
    // Writes an account's learning after a change (nothing for the sample learner).
    void keep(const std::string& account) {
        // An empty account means the sample, which is not stored. For an account the whole
        // learning is written anew, not just the change.
        if (!accounts || account.empty()) return;
        auto it = learners.find(account);
        if (it != learners.end()) accounts->setLearning(account, it->second.toJson().dump());
    }

    // Appends count videos to folder and registers them by id and type. It also seeds the sample's
    // progress, so with 12 videos the first has a last position, the second is finished and the
    // fourth is partly learned.
    void addVideos(int type, Folder& folder, int count) {
        for (int i = 1; i <= count; ++i) {
            Video v;
            v.id = StandInCatalogue::videoId(folder.id, i);
            v.folderId = folder.id;
            // i starts at 1, so i - 1 selects the title; with more than 12 videos the titles would
            // repeat. The class below rotates by three: videos 1 and 4 share one, and 3 and 6 have
            // none.
            v.name = kVideoTitles[(i - 1) % 12];
            static const char* classes[] = {"音乐", "学习", ""};
            v.classify = classes[(i - 1) % 3];
            // The first video of every folder is the long clip with a last position past 60 s;
            // the third has no subtitles; the rest alternate between the two short clips.
            if (i == 1) {
                v.url = media::kLongClip;
                v.duration = media::kLongClipSeconds;
                v.lastTime = media::kLongClipLastPosition;
                v.learningTime = 30;
            } else if (i == 3) {
                v.url = media::kClipWithoutSubtitles;
                v.duration = media::kShortClipSeconds;
            } else {
                v.url = i % 2 == 0 ? media::kClipA : media::kClipB;
                v.duration = media::kShortClipSeconds;
            }
            if (i == 2) v.isFinish = true, v.learningTime = 3;
            if (i == 4) v.learningTime = 4;
            // Progress is kept apart from the catalogue entry so that an account sees the same
            // video without the sample's progress.
            sample.videos[v.id] = {v.learningTime, v.isFinish, v.lastTime};
            folder.videos.push_back(v.id);
            videoType[v.id] = type;
            videos[v.id] = v;
        }
    }

    // Makes the folders from name and video count pairs, numbered from 1: the second folder of
    // 1001 is 1001-2. A count of 0 gives an empty folder, and an empty list a level without
    // folders.
    void addLevel(int type, const std::string& id, const std::string& name,
                  const std::vector<std::pair<std::string, int>>& folderNames) {
        Level level{id, name, {}};
        int n = 0;
        for (const auto& [folderName, count] : folderNames) {
            Folder f;
            f.id = id + "-" + std::to_string(++n);
            f.levelId = id;
            f.name = folderName;
            f.cover = cover(f.id);
            f.type = type;
            addVideos(type, f, count);
            level.folders.push_back(f.id);
            // This stores a copy, so it has to follow addVideos; placed earlier, the stored folder
            // would have no videos.
            folders[f.id] = f;
        }
        levels[type].push_back(level);
    }

    // Adds a node and links its children to it. Nodes may come in either order: the loop creates a
    // child not added yet, and the child's own call later keeps the parent noted here.
    void addRead(const std::string& id, const std::string& name, std::vector<std::string> children = {},
                 bool isRead = false, int text = -1) {
        for (const auto& c : children)
            reading[c].parent = id;
        ReadNode& n = reading[id];
        // Saved as a copy because the assignment below replaces the whole node, including the
        // parent set by an earlier call.
        const std::string parent = n.parent;
        n = ReadNode{id, name, isRead, true, std::move(children), parent, text};
    }

    State() {
        addLevel(
            1, "1001", "L1 启航",
            {{"问候与介绍", 12}, {"数字与时间", 6}, {"家庭成员", 6}, {"日常饮食", 6}, {"天气与季节", 0}});
        addLevel(1, "1002", "L2 远航", {{"校园生活", 8}, {"购物出行", 6}});
        addLevel(1, "1003", "L3 探索", {{"自然科学", 6}, {"城市文化", 6}, {"节日习俗", 6}});
        addLevel(1, "1004", "L4 进阶", {{"职场交流", 6}});
        addLevel(1, "1005", "L5 冲刺", {});
        // Has to come after addLevel, which stores the folder with its usual cover.
        folders["1001-4"].cover = media::kMissingCover;
        addLevel(6, "6001", "Everyday English", {{"Greetings", 6}, {"Small talk", 6}, {"Directions", 6}});
        addLevel(6, "6002", "Movie Lines", {{"Comedy", 6}, {"Adventure", 6}});
        addLevel(6, "6003", "Travel Talk", {{"Airport", 6}, {"Hotel", 6}});
        addLevel(6, "6004", "Coming Soon", {});
        // The sample's last videos: "100120004" in catalogue 1 and "600210002" in catalogue 6.
        // Both must exist, otherwise position reports that nothing was learned.
        sample.positions[1] = StandInCatalogue::videoId("1001-2", 4);
        sample.positions[6] = StandInCatalogue::videoId("6002-1", 2);

        // Reading: levels, second-level folders, third-level folders, items.
        const std::vector<std::pair<std::string, std::string>> levelNames{
            {"R1", "一级 200L"}, {"R2", "二级 400L"}, {"R3", "三级 600L"}};
        const std::vector<std::string> seconds{"童话故事", "科普百科", "名人传记"};
        const std::vector<std::string> thirds{"第一册", "第二册", "第三册", "第四册"};
        for (const auto& [levelId, levelName] : levelNames) {
            readLevels.push_back(levelId);
            std::vector<std::string> secondIds;
            // R3 stays without children, so asking readList for it answers an empty array.
            if (levelId != "R3") {
                for (size_t s = 0; s < seconds.size(); ++s) {
                    const std::string sid = levelId + "-" + char('A' + s);
                    std::vector<std::string> thirdIds;
                    for (size_t t = 0; t < thirds.size(); ++t) {
                        const std::string tid = sid + "-" + std::to_string(t + 1);
                        std::vector<std::string> itemIds;
                        for (int i = 1; i <= 8; ++i) {
                            const std::string iid = StandInCatalogue::readingTextId(tid, i);
                            // The eight items take the available texts in turn and start over when
                            // there are fewer than eight. count() must not be 0 here.
                            const int text = (i - 1) % StandInReading::count();
                            // i % 3 == 1 marks items 1, 4 and 7 as read, three of the eight in a
                            // folder.
                            addRead(iid, StandInReading::text(text, {}).title, {}, i % 3 == 1, text);
                            itemIds.push_back(iid);
                        }
                        addRead(tid, thirds[t], itemIds);
                        thirdIds.push_back(tid);
                    }
                    addRead(sid, seconds[s], thirdIds);
                    secondIds.push_back(sid);
                }
            }
            addRead(levelId, levelName, secondIds);
        }
        // The text "811102" is the one without a cover. The line must follow the loops, as addRead
        // sets hasCover to true.
        reading[StandInCatalogue::readingTextId("R1-A-1", 2)].hasCover = false;
        // Moves the read marks into the sample's set, from which the answers are made; an account
        // starts without them.
        for (const auto& [id, node] : reading)
            if (node.isRead) sample.readTexts.insert(id);
        // This is "812205", the fifth item of folder R1-B-2.
        sample.lastRead = StandInCatalogue::readingTextId("R1-B-2", 5);

        // Courses.
        courseCategories = {{"C1", "发音课"}, {"C2", "语法课"}, {"C3", "口语课"}};
        const char* lessons[] = {
            "元音 /iː/ 与 /ɪ/", "元音 /e/ 与 /æ/", "辅音 /θ/ 与 /ð/", "连读与弱读", "重音与节奏", "语调",
            "现在时",           "过去时",          "将来时",          "完成时",     "被动语态",   "从句"};
        for (int i = 0; i < 12; ++i) {
            // The first lesson lasts 600 and has browseNum 0; the last, with i = 11, lasts 930 and
            // has 880. The second gets last position 0 just below, while the others get 1200.
            CourseVideo v{"C1-e" + std::to_string(i + 1), lessons[i], 600 + i * 30, i * 80, 0};
            v.lastTime = i == 1 ? 0 : 1200;
            if (i == 2) v.browseNum = 5000; // more than the duration: counted as the duration
            courses["C1"].push_back(v);
        }
        for (int i = 0; i < 4; ++i)
            courses["C2"].push_back({"C2-e" + std::to_string(i + 1), lessons[6 + i], 900, 300, 900});
        // Only the sample receives these values. C3 is a category without an entry in courses, so
        // classroom lists nothing under it.
        for (const auto& [category, list] : courses)
            for (const CourseVideo& c : list)
                sample.courses[c.id] = {c.browseNum, c.lastTime};
        // Comes last because it picks its records from the video and reading tables filled above.
        makeStudyLog();
    }

    // The study log: six records today, then fewer and fewer per day further back, 95 in all
    // within ten years, so that every date preset lists something and "全部时间" takes two pages.
    // Each record names a real video or text, so that it opens in its player.
    void makeStudyLog() {
        // The ids are collected in map order, which is fixed, so the same records come out on
        // every run.
        std::vector<std::string> word3000, orvan, texts;
        for (const auto& [id, type] : videoType)
            (type == 1 ? word3000 : orvan).push_back(id);
        for (const auto& [id, node] : reading)
            if (node.text >= 0) texts.push_back(id);
        // The counts add up as 6 today, 5 days of 3, 8 days of 2, 22 days of 2 and 14 days of 1,
        // which makes 95. Changing a range changes that total.
        std::vector<std::pair<int, int>> days; // days ago, records that day
        days.push_back({0, 6});
        for (int d : {1, 2, 3, 5, 6})
            days.push_back({d, 3});
        for (int d = 8; d <= 29; d += 3)
            days.push_back({d, 2});
        for (int d = 35; d <= 360; d += 15)
            days.push_back({d, 2});
        for (int d = 400; d <= 3000; d += 200)
            days.push_back({d, 1});
        // Of six records in a row, three are type 1, one is type 2 and two are type 3.
        static const int kTypes[] = {1, 1, 3, 2, 1, 3};
        size_t n = 0, w = 0, o = 0, t = 0;
        for (const auto& [ago, count] : days)
            for (int i = 0; i < count; ++i, ++n) {
                StudyEntry e;
                e.id = std::to_string(50001 + n);
                e.type = kTypes[n % 6];
                // Each kind steps through its ids with its own counter and stride, so neighbouring
                // records differ. Strides 7, 5 and 11 share no factor with the 68, 42 and 192 ids,
                // so no id returns before its whole list is used, and none of the three kinds
                // needs that many records.
                e.rid = e.type == 1   ? word3000[(w++ * 7) % word3000.size()]
                        : e.type == 2 ? orvan[(o++ * 5) % orvan.size()]
                                      : texts[(t++ * 11) % texts.size()];
                e.daysAgo = ago;
                // The first record of a day is near 21:00 and later ones are about 97 minutes
                // earlier. The lowest value with six records is above 12:00, so no record slips
                // into the day before.
                e.minuteOfDay = 21 * 60 - i * 97 - int(n % 5) * 13;
                // Records 1, 5, 9 and so on count as reviews, with 2, 3 and 1 repeats in turn; the
                // isReview filter thus has entries on both sides.
                e.reviewCount = n % 4 == 1 ? int(n % 3) + 1 : 0;
                e.browseNum = int(n * 37 % 500);
                sample.studyLog.push_back(e);
            }
    }

    // Builds one log row from the entry, the catalogue and the learner's present progress, so an
    // old entry shows what is learned now, not then. rid must be a key of reading for type 3 and
    // of videos for other types, because at() throws otherwise.
    Json studyJson(const Learning& l, const StudyEntry& e) const {
        Json j;
        j["id"] = e.id;
        j["rid"] = e.rid;
        std::string name, classify, typeName;
        int duration = 0, learningTime = 0;
        bool isFinish = false;
        if (e.type == 3) {
            const ReadNode& node = reading.at(e.rid);
            name = node.name;
            duration = 60;
            // Texts have no measured time: a read one shows 60 of 60 and an unread one 20 of 60.
            const bool read = l.readTexts.count(e.rid) > 0;
            learningTime = read ? 60 : 20;
            isFinish = read;
            typeName = "大阅读";
        } else {
            const Video& v = videos.at(e.rid);
            name = v.name;
            duration = v.duration;
            learningTime = l.video(e.rid).learningTime;
            isFinish = l.video(e.rid).isFinish;
            // The server names 三千词 records in both forms.
            typeName = e.type == 2 ? "Orvan学" : (std::stoi(e.id) % 2 == 0 ? "3000词" : "三千词");
            // Only type 1 rows carry a class, so a classify filter leaves out the other two types.
            if (e.type == 1) classify = v.classify;
        }
        // Keeps the hour within 0 to 23. The seconds come from browseNum: minute 1150 with
        // browseNum 37 gives " 19:10:19", as 259 % 60 is 19.
        const int minute = std::clamp(e.minuteOfDay, 0, 24 * 60 - 1);
        char time[16];
        std::snprintf(time, sizeof time, " %02d:%02d:%02d", minute / 60, minute % 60, (e.browseNum * 7) % 60);
        // A reported study keeps its own time. A sample entry is dated back from today, so pinning
        // today moves the sample log but no reported entry.
        const std::string when = e.when.empty() ? dayText(today() - e.daysAgo) + time : e.when;
        j["name"] = name;
        j["cover"] = cover(e.rid);
        j["url"] = nullptr;
        j["duration"] = duration;
        j["createTime"] = when;
        j["studiesTime"] = when;
        j["pId"] = e.type == 3 ? reading.at(e.rid).parent : videos.at(e.rid).folderId;
        j["learningTime"] = learningTime;
        j["startTime"] = when;
        j["lastTime"] = 0;
        j["browseNum"] = e.browseNum;
        j["type"] = e.type;
        j["isFinish"] = isFinish;
        j["classify"] = classify;
        j["typeName"] = typeName;
        // The first study counts too, so an entry with two reviews shows three.
        j["studiesCount"] = e.reviewCount + 1;
        j["reviewCount"] = e.reviewCount;
        return j;
    }

    // One page of the log for the request's filters, newest first. A filter of null (or an empty
    // class) asks for all; the dates are whole days, both included.
    Json studyLogPage(const Learning& l, const Json& body) const {
        const auto number = [](const Json& v, int fallback) {
            return v.is_number_integer() ? v.get<int>() : fallback;
        };
        const auto textOf = [](const Json& v) {
            return v.is_string() ? v.get<std::string>() : std::string();
        };
        // body must be an object, which studyLogAnswer checks beforehand, as value() throws on
        // anything else.
        const Json pagination = body.value("pagination", Json::object());
        const int page = std::max(1, number(pagination.value("PageIndex", Json()), 1));
        // Page size defaults to 80 and stays within 1 to 1000, so it can never be zero. The 95
        // sample records then fill one page of 80 and leave 15 for the second.
        const int size = std::clamp(number(pagination.value("PageSize", Json()), 80), 1, 1000);
        const Json type = body.value("type", Json());
        const std::string classify = textOf(body.value("classify", Json()));
        const Json review = body.value("isReview", Json());
        const std::string start = textOf(body.value("startDate", Json()));
        const std::string end = textOf(body.value("endDate", Json()));
        std::vector<Json> kept;
        for (const StudyEntry& e : l.studyLog) {
            // Type and review can be judged from the entry alone, so they are tested before the
            // row is built. Class and day are only worked out by studyJson.
            if (type.is_number_integer() && type.get<int>() != e.type) continue;
            if (review.is_boolean() && review.get<bool>() != (e.reviewCount > 0)) continue;
            Json j = studyJson(l, e);
            if (!classify.empty() && j["classify"] != classify) continue;
            // Dates written as yyyy-MM-dd sort as text in calendar order. Cutting both sides to
            // ten characters lets a filter that also carries a time still include the whole day.
            const std::string day = j["studiesTime"].get<std::string>().substr(0, 10);
            if (!start.empty() && day < start.substr(0, 10)) continue;
            if (!end.empty() && day > end.substr(0, 10)) continue;
            kept.push_back(std::move(j));
        }
        // The newest time comes first, again by text comparison. The stable sort leaves rows with
        // the same second in log order.
        std::stable_sort(kept.begin(), kept.end(), [](const Json& a, const Json& b) {
            return a["studiesTime"].get<std::string>() > b["studiesTime"].get<std::string>();
        });
        Json out = Json::array();
        // Page 2 of size 80 starts at index 80. The product is formed in size_t, where int could
        // overflow for a huge page number, and a page past the end gives an empty array.
        for (size_t i = size_t(page - 1) * size_t(size); i < kept.size() && out.size() < size_t(size); ++i)
            out.push_back(kept[i]);
        return out;
    }

    ScriptedResponse studyLogAnswer(const Learning& l, const std::string& body) const {
        // Parsing runs without exceptions; broken text yields a value that is not an object and so
        // takes the same 400 answer as an array or a number.
        const Json request = Json::parse(body, nullptr, false);
        if (!request.is_object()) {
            ScriptedResponse bad;
            bad.status = 400;
            bad.body = R"({"status":400,"message":"错误请求，请检查参数"})";
            return bad;
        }
        return answer(studyLogPage(l, request));
    }

    // The list form of a video. It carries no url: details gives one for a single video, and
    // collectList adds it to its own rows.
    Json videoJson(const Learning& l, const Video& v) const {
        Json j;
        j["id"] = v.id;
        j["pId"] = v.folderId;
        j["name"] = v.name;
        j["cover"] = cover(v.id);
        j["duration"] = v.duration;
        j["learningTime"] = l.video(v.id).learningTime;
        j["isFinish"] = l.video(v.id).isFinish;
        j["classify"] = v.classify;
        return j;
    }

    Json folderJson(const Folder& f) const {
        Json j;
        j["id"] = f.id;
        j["pId"] = f.levelId;
        j["name"] = f.name;
        // The key is left out when there is no cover, whereas levelJson sends null for the same
        // case.
        if (!f.cover.empty()) j["cover"] = f.cover;
        return j;
    }

    // A level with its folders embedded. The folder rows carry fixed values for progress, which
    // the learner's levelProgress answer supplies separately.
    Json levelJson(const Level& level) const {
        Json j;
        j["id"] = level.id;
        j["pId"] = kRoot;
        j["name"] = level.name;
        Json list = Json::array();
        for (const auto& id : level.folders) {
            const Folder& f = folders.at(id);
            Json pf;
            pf["id"] = f.id;
            pf["name"] = f.name;
            pf["browseNum"] = 0;
            pf["cover"] = f.cover.empty() ? Json() : Json(f.cover);
            pf["isPaperFile"] = false;
            pf["duration"] = nullptr;
            pf["finallyTime"] = nullptr;
            pf["isFinish"] = false;
            pf["isPlay"] = false;
            pf["classify"] = nullptr;
            pf["isNextFolder"] = true;
            list.push_back(pf);
        }
        j["playFolders"] = list;
        return j;
    }

    // The children of one entry of a video catalogue.
    Json resourceList(const Learning& l, int type, const std::string& fileId) const {
        Json out = Json::array();
        // An unknown type, including the 0 that typeOf gives for a missing one, ends here with an
        // empty array.
        auto levelsIt = levels.find(type);
        if (levelsIt == levels.end()) return out;
        // fileId decides the depth: the root lists levels, a level its folders and a folder its
        // videos. An id matching none of these gives an empty array.
        if (fileId == kRoot) {
            for (const Level& l : levelsIt->second)
                out.push_back(levelJson(l));
            return out;
        }
        for (const Level& l : levelsIt->second)
            if (l.id == fileId) {
                for (const auto& id : l.folders)
                    out.push_back(folderJson(folders.at(id)));
                return out;
            }
        // From here l is the learner again; in the loops above the name stood for a level. The
        // type must match as well, so folder 6001-1 asked for under type 1 lists nothing.
        auto f = folders.find(fileId);
        if (f != folders.end() && f->second.type == type)
            for (const auto& id : f->second.videos)
                out.push_back(videoJson(l, videos.at(id)));
        return out;
    }

    Json position(const Learning& l, int type) const {
        auto it = l.positions.find(type);
        Json j;
        // A stored position whose video is not in the catalogue counts as none, which also
        // protects the at() below.
        if (it == l.positions.end() || !videos.count(it->second)) {
            j["isLog"] = false;
            return j;
        }
        const Video& v = videos.at(it->second);
        j["isLog"] = true;
        j["resourceId"] = {{"fileResource", v.id}, {"pId", v.folderId}};
        // Innermost first: for the sample's "100120004" this is 1001-2, then 1001.
        j["pids"] = {v.folderId, folders.at(v.folderId).levelId};
        return j;
    }

    // One row per folder of both catalogues, where browseNum is the number of finished videos. At
    // the start the sample has one finished video in 1001-1, so that row says 1 of size 12.
    Json levelProgress(const Learning& l) const {
        Json out = Json::array();
        for (const auto& [id, f] : folders) {
            if (id == "1001-3") continue; // a folder without an entry: an empty bar
            int finished = 0;
            for (const auto& v : f.videos)
                finished += l.video(v).isFinish ? 1 : 0;
            out.push_back({{"id", id},
                           {"pId", f.levelId},
                           {"name", f.name},
                           {"size", int(f.videos.size())},
                           {"browseNum", finished},
                           {"isPaperFile", false}});
        }
        return out;
    }

    // Looks for a video first and then for a course lesson. A null value means neither was found,
    // and the route turns it into a 404.
    Json details(const Learning& l, const std::string& id) const {
        Json j;
        auto v = videos.find(id);
        if (v != videos.end()) {
            j["id"] = v->second.id;
            j["pId"] = v->second.folderId;
            j["name"] = v->second.name;
            j["url"] = v->second.url;
            j["cover"] = cover(id);
            j["duration"] = v->second.duration;
            j["type"] = videoType.at(id);
            // A last position of 0 is left out, so the key appears only where there is a place to
            // resume from.
            if (l.video(id).lastTime > 0) j["lastTime"] = l.video(id).lastTime;
            return j;
        }
        for (const auto& [category, list] : courses)
            for (const CourseVideo& c : list)
                if (c.id == id) {
                    j["id"] = c.id;
                    j["pId"] = category;
                    j["name"] = c.name;
                    j["url"] = media::kCourseClip;
                    j["cover"] = cover(c.id);
                    // The length of the shared clip, and not the lesson's own duration that
                    // classroom lists.
                    j["duration"] = media::kCourseClipSeconds;
                    j["type"] = 1;
                    return j;
                }
        return Json();
    }

    // A node with its children one level deep: the inner calls pass false, which stops the
    // recursion. id must exist, as at() throws.
    Json readNode(const Learning& l, const std::string& id, bool withChildren) const {
        const ReadNode& n = reading.at(id);
        Json j;
        j["id"] = n.id;
        j["url"] = "";
        j["name"] = n.name;
        if (n.hasCover) j["cover"] = cover(n.id);
        j["isPaperFile"] = n.children.empty();
        j["isNextFolder"] = !n.children.empty();
        j["isRead"] = l.readTexts.count(id) > 0;
        if (withChildren) {
            Json list = Json::array();
            for (const auto& c : n.children)
                list.push_back(readNode(l, c, false));
            j["readFolders"] = list;
        }
        return j;
    }

    // The root answers the levels with their children nested inside, any other id just its direct
    // children. A text or an unknown id gives an empty array.
    Json readList(const Learning& l, const std::string& rid) const {
        Json out = Json::array();
        if (rid == kRoot) {
            for (const auto& id : readLevels)
                out.push_back(readNode(l, id, true));
            return out;
        }
        auto it = reading.find(rid);
        if (it == reading.end()) return out;
        for (const auto& c : it->second.children)
            out.push_back(readNode(l, c, false));
        return out;
    }

    Json readPosition(const Learning& l) const {
        Json j;
        const std::string& lastRead = l.lastRead;
        // "" is no key of reading, so a learner who has read nothing takes this branch too.
        if (!reading.count(lastRead)) {
            j["isLog"] = false;
            return j;
        }
        // The text read last: pids innermost first (third-level folder, second-level folder, level).
        j["isLog"] = true;
        Json pids = Json::array();
        // Climbs until a level's empty parent. For "812205" the result is R1-B-2, R1-B, R1.
        for (std::string p = reading.at(lastRead).parent; !p.empty(); p = reading.at(p).parent)
            pids.push_back(p);
        j["resourceId"] = {{"fileResource", lastRead}, {"pId", reading.at(lastRead).parent}};
        j["pids"] = pids;
        return j;
    }

    // The category path of a folder, from the root down.
    Json readCategory(const std::string& id) const {
        std::vector<Json> chain;
        // The walk goes upwards, so each step is put in front. It ends at a level, because its
        // empty parent is not found.
        for (auto it = reading.find(id); it != reading.end(); it = reading.find(it->second.parent))
            chain.insert(chain.begin(),
                         Json{{"pId", it->second.parent.empty() ? Json(kRoot) : Json(it->second.parent)},
                              {"isPlatform", true},
                              {"isPaperFile", false},
                              {"url", ""},
                              {"name", it->second.name},
                              {"tenant", "ORVANENGDESKTOP"},
                              {"id", it->second.id}});
        // Tested before the root is added; otherwise an unknown id would answer with the root
        // alone.
        if (chain.empty()) return Json::array();
        chain.insert(chain.begin(), Json{{"pId", nullptr},
                                         {"isPlatform", true},
                                         {"isPaperFile", false},
                                         {"url", ""},
                                         {"name", "大阅读"},
                                         {"tenant", "ORVANENGDESKTOP"},
                                         {"id", kRoot}});
        return Json(chain);
    }

    // The text before (step -1) or after (+1) a text in its folder; none at the folder's ends.
    Json neighbour(const std::string& id, int step) const {
        auto it = reading.find(id);
        if (it != reading.end() && it->second.text >= 0) {
            const auto& siblings = reading.at(it->second.parent).children;
            const auto at = std::find(siblings.begin(), siblings.end(), id) - siblings.begin();
            const auto n = at + step;
            if (n >= 0 && n < std::ptrdiff_t(siblings.size()))
                return {{"tid", siblings[size_t(n)]}, {"msg", step > 0 ? "下一篇" : "上一篇"}};
        }
        return {{"tid", nullptr}, {"msg", step > 0 ? "已经是最后一篇了" : "已经是第一篇了"}};
    }

    // The user's collection of one type: reading texts (2) or videos.
    Json collectList(const Learning& l, int type) const {
        Json out = Json::array();
        // The ids come in the set's text order, not in the order of collecting. The collect route
        // accepts any rid, so ids that fit nothing of the asked kind are skipped here.
        for (const auto& id : l.collected) {
            auto text = reading.find(id);
            if (type == 2 && text != reading.end() && text->second.text >= 0) {
                out.push_back({{"id", id},
                               {"pId", text->second.parent},
                               {"type", 2},
                               {"name", text->second.name},
                               {"cover", cover(id)},
                               {"useCollectCreateTime", "2024-01-02 09:00:00"}});
            } else if (type != 2) {
                auto v = videos.find(id);
                if (v == videos.end()) continue;
                Json j = videoJson(l, v->second);
                // The videos of both catalogues come under kind 1, each with its own type
                // (三千词 1, Orvan学 6).
                j["type"] = videoType.at(id);
                j["url"] = v->second.url;
                j["useCollectCreateTime"] = "2024-01-02 09:00:00";
                out.push_back(j);
            }
        }
        return out;
    }

    Json classroom(const Learning& l, const std::string& fileId) const {
        Json content = Json::array();
        // Without fileId the categories are listed, otherwise the lessons of one category. An
        // unknown one gives empty content with a total of 0.
        if (fileId.empty()) {
            for (const auto& [id, name] : courseCategories)
                content.push_back({{"id", id}, {"pId", "0"}, {"name", name}, {"cover", cover(id)}});
        } else if (auto it = courses.find(fileId); it != courses.end()) {
            for (const CourseVideo& c : it->second) {
                // Progress comes from the learner. The find keeps the const Learning unchanged and
                // gives zeros where nothing is recorded.
                const auto watched = l.courses.find(c.id);
                const CourseProgress p = watched == l.courses.end() ? CourseProgress{} : watched->second;
                content.push_back({{"id", c.id},
                                   {"pId", fileId},
                                   {"name", c.name},
                                   {"cover", cover(c.id)},
                                   {"url", media::kCourseClip},
                                   {"duration", c.duration},
                                   {"browseNum", p.browseNum},
                                   {"lastTime", p.lastTime}});
            }
        }
        return {{"content", content}, {"totalElements", int(content.size())}};
    }

    // A learning report: the video's progress and the catalogue's last position follow it.
    void report(Learning& l, const RecordedRequest& r) {
        // Texts are looked up first and need only their id: a report marks the text as read at
        // once, whatever else it says.
        if (auto text = reading.find(r.queryValue("frid")); text != reading.end() && text->second.text >= 0) {
            l.readTexts.insert(text->first);
            l.lastRead = text->first;
            l.readReports.push_back(r.queryValue("frid"));
            // Only accounts log their studies; the sample's log stays as makeStudyLog built it.
            if (accounts) logStudy(l, text->first, 3);
            return;
        }
        auto v = videos.find(r.queryValue("frid"));
        // An id that is no video, a course lesson for example, changes nothing, and the route
        // still answers success.
        if (v == videos.end()) return;
        VideoProgress& p = l.videos[v->first];
        // stoi throws for a missing, non-numeric or too large value; such a report counts as 0.
        const auto number = [&](const char* key) {
            try {
                return std::stoi(r.queryValue(key));
            } catch (...) {
                return 0;
            }
        };
        // Learned time adds up while the position is replaced: 30 learned plus a report of 15
        // gives 45, and a last position of 20 overwrites a 70. Negative values count as 0.
        p.learningTime += std::max(0, number("learningTime"));
        p.lastTime = std::max(0, number("lastTime"));
        // Finishing is only ever set; a later report without it leaves the video finished.
        if (r.queryValue("isFinish") == "true") p.isFinish = true;
        l.positions[videoType.at(v->first)] = v->first;
        // The log has its own type numbers: catalogue 1 stays 1, and 6 becomes 2.
        if (accounts) logStudy(l, v->first, videoType.at(v->first) == 1 ? 1 : 2);
    }

    // A reported study in the log: one record per thing and day, at the time of its latest
    // report; studying it again on a later day counts as a review.
    void logStudy(Learning& l, const std::string& rid, int type) {
        // The entry takes the real local time, even when today is pinned for the sample log.
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char when[32];
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
        const std::string day = std::string(when).substr(0, 10);
        int earlierDays = 0;
        for (StudyEntry& e : l.studyLog) {
            if (e.rid != rid) continue;
            // Entries are the same day if their first ten characters agree. Returning here keeps
            // one record per day, so the counter below counts earlier days and not reports.
            if (e.when.compare(0, 10, day) == 0) {
                e.when = when;
                e.browseNum += 1;
                return;
            }
            ++earlierDays;
        }
        StudyEntry e;
        // The first entry of an account gets 70001.
        e.id = std::to_string(70000 + l.nextEntry++);
        e.rid = rid;
        e.type = type;
        e.when = when;
        // Something studied on two earlier days gets reviewCount 2, which studyJson shows as three
        // studies.
        e.reviewCount = earlierDays;
        e.browseNum = 1;
        l.studyLog.push_back(e);
    }
};

std::shared_ptr<StandInCatalogue> StandInCatalogue::install(StandInServer& server) {
    // Without accounts the requests share the sample learner and no token is asked for.
    return install(server, nullptr);
}

std::shared_ptr<StandInCatalogue> StandInCatalogue::install(StandInServer& server,
                                                            std::shared_ptr<StandInAccounts> accounts) {
    auto catalogue = std::make_shared<StandInCatalogue>();
    catalogue->state_ = std::make_shared<State>();
    // The handlers hold their own share of the State, so the routes go on working after the
    // returned catalogue is released. Changes made through its methods show in their answers.
    std::shared_ptr<State> s = catalogue->state_;
    s->accounts = std::move(accounts);
    // A reading of the request's learner; a request of nobody known reads an empty learning.
    const auto reading = [s](auto f) {
        return [s, f](const RecordedRequest& r) {
            // Held while f runs, so f must use State's methods and not the public ones, which lock
            // the same non-recursive mutex and would block.
            std::lock_guard lock(s->mutex);
            // One empty learning shared by requests with an unknown token; being const, it cannot
            // collect anything.
            static const Learning nothing;
            const Learning* l = s->learnerOf(r);
            return f(*s, l ? *l : nothing, r);
        };
    };
    // A change of the request's learner, kept for its account; 401 for a token never given.
    const auto changing = [s](auto f) {
        return [s, f](const RecordedRequest& r) {
            // The lock covers lookup, change and storing, so two requests of one account cannot
            // overwrite each other's change.
            std::lock_guard lock(s->mutex);
            std::string account;
            Learning* l = s->learnerOf(r, &account);
            if (!l) {
                ScriptedResponse expired;
                expired.status = 401;
                expired.body = R"({"status":401,"message":"登录已过期，请重新登录"})";
                return expired;
            }
            // keep must follow f, as it stores the learning the way f left it.
            ScriptedResponse out = f(*s, *l, r);
            s->keep(account);
            return out;
        };
    };
    const auto typeOf = [](const RecordedRequest& r) {
        try {
            return std::stoi(r.queryValue("type"));
        } catch (...) {
            return 0;
        }
    };
    server.route("GET", "/apic/resource/resourcelist",
                 reading([typeOf](State& st, const Learning& l, const RecordedRequest& r) {
                     return answer(st.resourceList(l, typeOf(r), r.queryValue("fileId")));
                 }));
    server.route("GET", "/apic/resource/recentrecordslevels",
                 reading([typeOf](State& st, const Learning& l, const RecordedRequest& r) {
                     return answer(st.position(l, typeOf(r)));
                 }));
    server.route("GET", "/api/BeatTheLevel/GetBeatTheLevelList",
                 reading([](State& st, const Learning& l, const RecordedRequest&) {
                     return answer(st.levelProgress(l));
                 }));
    server.route("GET", "/apic/resource/resourcedetails",
                 reading([](State& st, const Learning& l, const RecordedRequest& r) {
                     Json j = st.details(l, r.queryValue("frid"));
                     if (j.is_null()) {
                         ScriptedResponse missing;
                         missing.status = 404;
                         missing.body = R"({"status":404,"message":"资源不存在"})";
                         return missing;
                     }
                     return answer(j);
                 }));
    // The answer is a bare true or false, not an object.
    server.route("GET", "/apic/collect/iscollect",
                 reading([](State&, const Learning& l, const RecordedRequest& r) {
                     return answer(Json(l.collected.count(r.queryValue("rid")) > 0));
                 }));
    server.route("GET", "/apic/collect/collect", changing([](State&, Learning& l, const RecordedRequest& r) {
                     // "isCollect" is the state the resource has now: the request turns it over.
                     const std::string rid = r.queryValue("rid");
                     // As the request names the state it starts from, sending it twice has the
                     // same effect as sending it once.
                     if (r.queryValue("isCollect") == "true")
                         l.collected.erase(rid);
                     else
                         l.collected.insert(rid);
                     return answer(ok());
                 }));
    // A GET that alters the learner, so it goes through changing; under reading the report could
    // not be applied or stored.
    server.route("GET", "/apic/play/log/add", changing([](State& st, Learning& l, const RecordedRequest& r) {
                     st.report(l, r);
                     return answer(ok());
                 }));
    server.route("GET", "/apic/read/readlist",
                 reading([](State& st, const Learning& l, const RecordedRequest& r) {
                     return answer(st.readList(l, r.queryValue("rid")));
                 }));
    server.route("GET", "/apic/read/readdetail",
                 reading([](State& st, const Learning&, const RecordedRequest& r) {
                     auto it = st.reading.find(r.queryValue("id"));
                     // Folders have text -1 and are refused like unknown ids, which keeps a
                     // negative index away from detailJson.
                     if (it == st.reading.end() || it->second.text < 0) {
                         ScriptedResponse missing;
                         missing.status = 404;
                         missing.body = R"({"status":404,"message":"文章不存在"})";
                         return missing;
                     }
                     ScriptedResponse out;
                     // Already JSON text, so it becomes the body as it is.
                     out.body = StandInReading::detailJson(it->second.text, it->first, it->second.parent,
                                                           StandInMedia::cacheDir());
                     return out;
                 }));
    server.route("GET", "/apic/read/readparentcategory",
                 reading([](State& st, const Learning&, const RecordedRequest& r) {
                     return answer(st.readCategory(r.queryValue("id")));
                 }));
    server.route("GET", "/apic/read/next", reading([](State& st, const Learning&, const RecordedRequest& r) {
                     return answer(st.neighbour(r.queryValue("id"), 1));
                 }));
    server.route("GET", "/apic/read/last", reading([](State& st, const Learning&, const RecordedRequest& r) {
                     return answer(st.neighbour(r.queryValue("id"), -1));
                 }));
    server.route("GET", "/apic/collect/list",
                 reading([typeOf](State& st, const Learning& l, const RecordedRequest& r) {
                     return answer(st.collectList(l, typeOf(r)));
                 }));
    server.route("POST", "/apic/play/log/getstudylog",
                 reading([](State& st, const Learning& l, const RecordedRequest& r) {
                     return st.studyLogAnswer(l, r.body);
                 }));
    server.route("GET", "/apic/read/recentrecordslevels",
                 reading([](State& st, const Learning& l, const RecordedRequest&) {
                     return answer(st.readPosition(l));
                 }));
    server.route("GET", "/apic/resource/classroom",
                 reading([](State& st, const Learning& l, const RecordedRequest& r) {
                     return answer(st.classroom(l, r.queryValue("fileId")));
                 }));
    return catalogue;
}

// Joins the digits of the folder id with the index padded to four places: folder 1001-2 and index
// 4 give "100120004". Ids seeded in State and those made by the tests agree only because both use
// this method.
std::string StandInCatalogue::videoId(const std::string& folderId, int index) {
    std::string digits;
    for (char c : folderId)
        if (c >= '0' && c <= '9') digits += c;
    // A folder id without digits gets "9", so index 7 gives "90007".
    if (digits.empty()) digits = "9";
    std::string n = std::to_string(index);
    // The test keeps the unsigned subtraction from wrapping for an index of five or more digits,
    // which is then written in full.
    return digits + std::string(n.size() < 4 ? 4 - n.size() : 0, '0') + n;
}

std::string StandInCatalogue::readingTextId(const std::string& folderId, int index) {
    std::string digits = "8";
    for (char c : folderId) {
        if (c >= '0' && c <= '9') digits += c;
        if (c >= 'A' && c <= 'I') digits += char('1' + (c - 'A'));
    }
    return digits + (index < 10 ? "0" : "") + std::to_string(index);
}

// Returns a copy made under the lock, so the caller can read it while requests go on. Reports of
// accounts are not included.
std::vector<std::string> StandInCatalogue::readReports() const {
    std::lock_guard lock(state_->mutex);
    return state_->sample.readReports;
}

void StandInCatalogue::setToday(int year, unsigned month, unsigned day) {
    using namespace std::chrono;
    // The parameters hide the chrono types of the same names, so the types are written in full.
    // The date must exist in the calendar.
    const year_month_day ymd{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    std::lock_guard lock(state_->mutex);
    state_->pinnedToday = int(sys_days(ymd).time_since_epoch().count());
}

// The answer the route would give the sample learner, without a server request; accounts are not
// consulted.
ScriptedResponse StandInCatalogue::studyLogAnswer(const std::string& body) const {
    std::lock_guard lock(state_->mutex);
    return state_->studyLogAnswer(state_->sample, body);
}

std::string StandInCatalogue::today() const {
    std::lock_guard lock(state_->mutex);
    return dayText(state_->today());
}

// Marks 5 videos of catalogue 1, 3 of catalogue 6 and 4 texts, so collectList then shows 4 entries
// for type 2 and 8 for the videos. Calling it again adds nothing, as the ids go into a set.
void StandInCatalogue::collectSamples() {
    std::lock_guard lock(state_->mutex);
    for (int i = 1; i <= 5; ++i)
        state_->sample.collected.insert(videoId("1001-1", i));
    for (int i = 1; i <= 3; ++i)
        state_->sample.collected.insert(videoId("6001-1", i));
    for (int i = 1; i <= 4; ++i)
        state_->sample.collected.insert(readingTextId("R1-A-1", i));
}

bool StandInCatalogue::isCollected(const std::string& id) const {
    std::lock_guard lock(state_->mutex);
    return state_->sample.collected.count(id) > 0;
}

// Makes a list of any length from its arguments alone, reading no State and taking no lock. The
// number in the name keeps repeated titles apart: video 13 is "Say hello 13" with learningTime 31,
// from 91 % 60, and every fifth one is finished.
std::string StandInCatalogue::videoListJson(const std::string& folderId, int count) {
    Json out = Json::array();
    for (int i = 1; i <= count; ++i) {
        const std::string id = videoId(folderId, i);
        out.push_back({{"id", id},
                       {"pId", folderId},
                       {"name", std::string(kVideoTitles[(i - 1) % 12]) + " " + std::to_string(i)},
                       {"cover", cover(id)},
                       {"duration", 60},
                       {"learningTime", (i * 7) % 60},
                       {"isFinish", i % 5 == 0},
                       {"classify", ""}});
    }
    return out.dump();
}

} // namespace orvan::test
