#pragma once
// Records of the learning-resource answers: catalogue entries, resource details, the
// last-learned position, video courses, the 3000-word pack's files and the level challenge.
#include "record_fields.h"

#include <QDateTime>
#include <QHash>

namespace orvan {

// One sub-folder of a level.
struct PlayFolder {
    QString id;
    QString name;
    qint64 browseNum = 0;
    json::Json cover;
    bool isPaperFile = false;
    json::Json duration;
    json::Json finallyTime;
    bool isFinish = false;
    bool isPlay = false;
    json::Json classify;
    bool isNextFolder = false;
    static PlayFolder fromJsonMap(const json::Json& j);
    static PlayFolder fromJson(const json::Json& j) { return fromJsonMap(j); }
};

// One entry of a catalogue list: a level, a folder or a video.
struct NewFileResourceDto {
    QString id;
    QString pId;
    QString name;
    std::optional<qint64> browseNum;
    std::optional<QString> cover;
    std::optional<bool> isPaperFile;
    std::optional<qint64> duration;
    qint64 learningTime = 0;
    bool isFinish = false;
    std::optional<bool> isPlay;
    QString classify;
    std::optional<bool> isNextFolder;
    std::vector<PlayFolder> playFolders;
    std::optional<QString> ucid;
    static NewFileResourceDto fromJsonMap(const json::Json& j);
    static NewFileResourceDto fromJson(const json::Json& j) { return fromJsonMap(j); }
    // Maps an already decoded JSON array element by element, in server order.
    static std::vector<NewFileResourceDto> listFromJsonString(const json::Json& array);
};

// The details of one playable server resource.
struct DriverResourceDto {
    QString id;
    QString pId;
    QString name;
    QString url;
    QString cover;
    qint64 duration = 0;
    qint64 type = 0;
    json::Json lastTime; // null when the server sent none
    static DriverResourceDto fromJsonMap(const json::Json& j);
    json::Json toJsonMap() const;
    QString toJsonString() const;
};

struct ResourceIdModel {
    QString fileResource;
    QString pId;
    static ResourceIdModel fromJson(const json::Json& j);
    json::Json toJson() const;
};

// The last-learned position in a catalogue.
struct RecentrecordsLevelsModel {
    bool isLog = false;
    std::optional<ResourceIdModel> resourceId;
    std::vector<QString> pids;
    static RecentrecordsLevelsModel fromJson(const json::Json& j);
    json::Json toJson() const;
};

// A course category or a course video.
struct ResourceClassRoomContentDto {
    qint64 duration = 0;
    QString id;
    QString pId;
    qint64 type = 0;
    bool isPaperFile = false;
    QString name;
    qint64 browseNum = 0;
    QString url;
    QString cover;
    qint64 learningTime = 0;
    QString startTime;
    qint64 lastTime = 0;
    bool isFinish = false;
    QString useCollectCreateTime;
    static ResourceClassRoomContentDto fromJson(const json::Json& j);
    json::Json toJson() const;
};

struct ResourceClassRoomDto {
    std::vector<ResourceClassRoomContentDto> content;
    qint64 totalElements = 0;
    static ResourceClassRoomDto fromJson(const json::Json& j);
    json::Json toJson() const;
};

// One file of the built-in 3000-word pack.
struct All3000Dto {
    QString name;
    QString url;
    QString cover;
    qint64 duration = 0;
    QString suffixName;
    static All3000Dto fromJson(const json::Json& j);
    json::Json toJson() const;
    QString toString() const;
    bool operator==(const All3000Dto&) const = default;
};
size_t qHash(const All3000Dto& v, size_t seed = 0);

// One entry of the level-challenge list; most keys convert leniently.
struct BeatTheLevelListByLevelDto {
    bool isPaperFile = false;
    QString url;
    QString name;
    std::optional<QString> pId;
    QString id;
    std::optional<QString> cover;
    std::optional<qint64> layer;
    std::optional<double> sort;
    bool isSuccess = false;
    std::optional<QString> tag;
    std::optional<QDateTime> updateTime;
    qint64 size = 0;
    qint64 browseNum = 0;
    std::optional<QString> relationId;
    static BeatTheLevelListByLevelDto fromJson(const json::Json& j);
    json::Json toJson() const;

    static std::optional<qint64> safeInt(const json::Json& value);
    static std::optional<double> safeDouble(const json::Json& value);
    static std::optional<QDateTime> parseUpdateTime(const json::Json& value);
};

} // namespace orvan
