#pragma once
// Records of the collections, the study history and the learning reports.
#include "account_records.h"

namespace orvan {

// One collected resource; every key optional.
struct CollectListDto {
    QString ucid;
    QString id;
    QString pId;
    qint64 type = 0;
    QString typeName;
    bool isPaperFile = false;
    QString name;
    qint64 browseNum = 0;
    QString suffixName;
    double size = 0.0;
    qint64 duration = 0;
    QString url;
    QString cover;
    bool isPlay = false;
    qint64 learningTime = 0;
    QString startTime;
    qint64 lastTime = 0;
    bool isFinish = false;
    QString useCollectCreateTime;
    static CollectListDto fromJson(const json::Json& j);
    json::Json toJson() const;
};

// The status answer to a collect toggle.
struct CollectDto : StatusDto {
    static CollectDto fromJson(const json::Json& j) { return {StatusDto::fromJson(j)}; }
    QString toString() const;
};

// One entry of the study history.
struct StudyRecordDto {
    QString id;
    QString rid;
    QString name;
    QString cover;
    QString url;
    qint64 duration = 0;
    QString createTime;
    QString studiesTime;
    QString pId;
    qint64 learningTime = 0;
    QString startTime;
    qint64 lastTime = 0;
    qint64 browseNum = 0;
    qint64 type = -100;
    bool isFinish = false;
    QString classify;
    QString typeName;
    std::optional<qint64> studiesCount;
    qint64 reviewCount = 0;
    static StudyRecordDto fromJson(const json::Json& j);
    static std::vector<StudyRecordDto> fromJsonList(const json::Json& array);
    json::Json toJson() const;
    QString toString() const;
};

// One word-count entry of a learning report.
struct WordLogDto {
    std::optional<QString> word;
    qint64 count = 0;
    json::Json toMap() const;
    QString toString() const;
};

} // namespace orvan
