#pragma once
// The learning catalogue of the stand-in server: the two video catalogues (三千词, type 1, and
// Orvan学, type 6) with levels, folders and videos, the graded reading tree, the video courses,
// the level progress, the last-learned positions, resource details, the collected flag, the
// collections, the study log and the learning reports. Answers depend on the query and ids agree across
// records; the reports change the progress and the last position, as the real server does.
#include "stand_in_server.h"

#include <memory>
#include <string>
#include <vector>

namespace orvan::test {

class StandInAccounts;

class StandInCatalogue {
public:
    // The routes on this server; the catalogue lives as long as the server's routes use it.
    // Without accounts every request reads and changes one sample learner, who starts with
    // made-up progress, positions and a study log (below). With them, each account has its own
    // learning, which starts empty and is kept by the accounts: the videos' progress, the last
    // positions, the texts read, the collections and the study log follow only what the
    // account's reports and collections told; a request without a known token reads nothing
    // learned, and a change from it answers 401.
    static std::shared_ptr<StandInCatalogue> install(StandInServer& server);
    static std::shared_ptr<StandInCatalogue> install(StandInServer& server,
                                                     std::shared_ptr<StandInAccounts> accounts);

    // Ids of the fixed data set, for tests.
    static constexpr const char* kRoot = "100000";
    // 三千词: level "1001" ("L1 启航") has five folders "1001-1".."1001-5"; "1001-5" is empty;
    // level "1005" has no folders. Each video "<folder>-vN".
    // Orvan学: levels "6001".."6004"; "6004" has no folders.
    // Reading: levels "R1".."R3" ("R3" without folders), second-level "R1-A", third-level
    // "R1-A-1", eight texts in each third-level folder (readingTextId), the texts of
    // stand_in_reading.h in turn, with details, the category path, the neighbours in the folder
    // and the collection (type 2).
    // Courses: categories "C1".."C3" ("C3" empty), videos "C1-e1"...

    // A JSON list of n videos in the folder, as the list request answers it (the bench's large
    // folder).
    static std::string videoListJson(const std::string& folderId, int count);

    // The id of a folder's n-th video (from 1). Video ids are numbers, as the server's are: the
    // program reports learning time only under a numeric id. The folder's digits come first
    // ("1001-2", 4 gives "100120004").
    static std::string videoId(const std::string& folderId, int index);

    // The id of a third-level folder's n-th text (from 1): numbers, as the server's are ("R1-B-2",
    // 5 gives "8122" + "05"). The program reports only numeric ids.
    static std::string readingTextId(const std::string& folderId, int index);
    // The text ids the learning reports named, in order.
    std::vector<std::string> readReports() const;
    bool isCollected(const std::string& id) const;
    // Collects five 三千词 videos, three Orvan学 videos and four texts (the run command's data).
    void collectSamples();

    // The study log ("/apic/play/log/getstudylog"): 95 records dated relative to "today" (the
    // local date of each request until a test pins it), six of them today, the rest on earlier days
    // thinning out up to 3000 days back: 21 within 7 days, 37 within 30, 81 within 365. Each names
    // a real video or text of the catalogue with its present progress; the log's type is 1 for
    // 三千词 (typeName "3000词" or "三千词" in turn), 2 for Orvan学 and 3 for 大阅读; 三千词 records
    // carry their video's class ("音乐", "学习" or ""); some were reviewed. The answer honours
    // type, classify ("" for all), isReview, startDate and endDate (days, both included) and the
    // page, newest first.
    void setToday(int year, unsigned month, unsigned day);
    std::string today() const; // "yyyy-MM-dd"
    // The log's answer to a request body (for a test's own route in front of it).
    ScriptedResponse studyLogAnswer(const std::string& body) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace orvan::test
