/*
 * Turns the JSON of resource answers into records and back, with a strictness that differs by
 * type. Some records insist on their members, others fill in defaults, and the safe readers of
 * BeatTheLevelListByLevelDto give none for a value they cannot convert instead of raising. Members
 * of no fixed kind are either kept as raw JSON (anyValue) or turned into text (optAnyText). Check
 * which of these a member uses before relying on its type.
 */
#include "resource_records.h"

#include "learned_item_fields.h"

namespace orvan {
using namespace json;

// Has no object check of its own; within this code it is reached through listOf, which makes that
// check first.
PlayFolder PlayFolder::fromJsonMap(const Json& j) {
    PlayFolder f;
    f.id = reqText(j, "id");
    f.name = reqText(j, "name");
    f.browseNum = reqInt(j, "browseNum");
    // Kept as raw JSON, null when absent, so whoever reads it must test its kind first.
    f.cover = anyValue(j, "cover");
    f.isPaperFile = reqBool(j, "isPaperFile");
    f.duration = anyValue(j, "duration");
    f.finallyTime = anyValue(j, "finallyTime");
    f.isFinish = reqBool(j, "isFinish");
    f.isPlay = reqBool(j, "isPlay");
    f.classify = anyValue(j, "classify");
    f.isNextFolder = reqBool(j, "isNextFolder");
    return f;
}

// Only id, pId and name are required here; a missing count or flag does not reject the entry.
NewFileResourceDto NewFileResourceDto::fromJsonMap(const Json& j) {
    requireObject(j);
    NewFileResourceDto d;
    d.id = reqText(j, "id");
    d.pId = reqText(j, "pId");
    d.name = reqText(j, "name");
    d.browseNum = optInt(j, "browseNum");
    d.cover = optText(j, "cover");
    d.isPaperFile = optBool(j, "isPaperFile");
    d.duration = optInt(j, "duration");
    d.learningTime = optInt(j, "learningTime").value_or(0);
    d.isFinish = optBool(j, "isFinish").value_or(false);
    d.isPlay = optBool(j, "isPlay");
    // A number 3 becomes "3" and an absent member an empty text, whereas PlayFolder keeps its
    // member of this name as raw JSON.
    d.classify = optAnyText(j, "classify").value_or(QString());
    d.isNextFolder = optBool(j, "isNextFolder");
    // Absent folders leave the list empty, but each folder present must satisfy PlayFolder's
    // stricter rules or the whole record is refused.
    if (const Json* folders = member(j, "playFolders")) d.playFolders = listOf<PlayFolder>(*folders);
    d.ucid = optText(j, "ucid");
    return d;
}

std::vector<NewFileResourceDto> NewFileResourceDto::listFromJsonString(const Json& array) {
    return listOf<NewFileResourceDto>(array);
}

// No member is required: an empty object gives empty texts, zeros and a null lastTime.
DriverResourceDto DriverResourceDto::fromJsonMap(const Json& j) {
    requireObject(j);
    DriverResourceDto d;
    d.id = optText(j, "id").value_or(QString());
    d.pId = optText(j, "pId").value_or(QString());
    d.name = optText(j, "name").value_or(QString());
    d.url = optText(j, "url").value_or(QString());
    d.cover = optText(j, "cover").value_or(QString());
    d.duration = optInt(j, "duration").value_or(0);
    d.type = optInt(j, "type").value_or(0);
    d.lastTime = anyValue(j, "lastTime");
    return d;
}

Json DriverResourceDto::toJsonMap() const {
    Json j;
    j["id"] = textJson(id);
    j["name"] = textJson(name);
    j["url"] = textJson(url);
    j["cover"] = textJson(cover);
    j["duration"] = duration;
    // Goes out as the raw JSON it was read as, so a number stays a number and a text stays a text.
    j["lastTime"] = lastTime;
    j["pId"] = textJson(pId);
    j["type"] = type;
    return j;
}

QString DriverResourceDto::toJsonString() const {
    return QString::fromStdString(toJsonMap().dump());
}

ResourceIdModel ResourceIdModel::fromJson(const Json& j) {
    // Positional: fileResource first, then pId. Both are texts, so the compiler would not notice a
    // swap.
    return {optText(j, "fileResource").value_or(QString()), optText(j, "pId").value_or(QString())};
}
Json ResourceIdModel::toJson() const {
    Json j;
    j["fileResource"] = textJson(fileResource);
    j["pId"] = textJson(pId);
    return j;
}

RecentrecordsLevelsModel RecentrecordsLevelsModel::fromJson(const Json& j) {
    requireObject(j);
    RecentrecordsLevelsModel m;
    m.isLog = optBool(j, "isLog").value_or(false);
    m.resourceId = optRecord<ResourceIdModel>(j, "resourceId");
    if (const Json* pids = member(j, "pids")) {
        if (!pids->is_array()) fail("pids", "列表");
        // Elements may be of mixed kinds: [12, "a"] becomes "12" and "a". toJson then writes both
        // as strings, so the number does not come back as a number.
        for (const Json& v : *pids)
            m.pids.push_back(textForm(v));
    }
    return m;
}
Json RecentrecordsLevelsModel::toJson() const {
    Json j;
    j["isLog"] = isLog;
    j["resourceId"] = record(resourceId);
    j["pids"] = textList(pids);
    return j;
}

ResourceClassRoomContentDto ResourceClassRoomContentDto::fromJson(const Json& j) {
    ResourceClassRoomContentDto c;
    readLearnedItem(j, c);
    return c;
}
Json ResourceClassRoomContentDto::toJson() const {
    Json j;
    writeLearnedItemHead(j, *this);
    j["url"] = textJson(url);
    j["cover"] = textJson(cover);
    writeLearnedItemTail(j, *this);
    return j;
}

ResourceClassRoomDto ResourceClassRoomDto::fromJson(const Json& j) {
    requireObject(j);
    const Json* content = member(j, "content");
    if (!content) missing("content");
    // Only content is required. A total of 0 can also mean that the answer gave none, so it does
    // not prove the list is empty.
    return {listOf<ResourceClassRoomContentDto>(*content), optInt(j, "totalElements").value_or(0)};
}
Json ResourceClassRoomDto::toJson() const {
    Json j;
    j["content"] = listJson(content);
    j["totalElements"] = totalElements;
    return j;
}

All3000Dto All3000Dto::fromJson(const Json& j) {
    // All five members are required and are matched to the struct by position.
    return {reqText(j, "name"), reqText(j, "url"), reqText(j, "cover"), reqInt(j, "duration"),
            reqText(j, "suffixName")};
}
Json All3000Dto::toJson() const {
    Json j;
    j["name"] = textJson(name);
    j["url"] = textJson(url);
    j["cover"] = textJson(cover);
    j["duration"] = duration;
    j["suffixName"] = textJson(suffixName);
    return j;
}
QString All3000Dto::toString() const {
    return QStringLiteral("All3000Dto{name: %1, url: %2, cover: %3, duration: %4, suffixName: %5}")
        .arg(name, url, cover)
        .arg(duration)
        .arg(suffixName);
}
size_t qHash(const All3000Dto& v, size_t seed) {
    // The leading :: is needed, because this function's own name hides the global qHash overloads
    // inside the namespace. A member added to the record's equality can be added here as well; one
    // hashed here but not compared would break hash lookups.
    return ::qHash(v.name, seed) ^ ::qHash(v.url, seed) ^ ::qHash(v.cover, seed) ^ ::qHash(v.duration, seed) ^
           ::qHash(v.suffixName, seed);
}

// Accepts whole numbers, fractions and texts: 3.9 gives 3, -3.9 gives -3 and " 12 " gives 12. The
// text "3.9" gives none because toLongLong takes only whole numbers, and so do true, null and
// lists.
std::optional<qint64> BeatTheLevelListByLevelDto::safeInt(const Json& v) {
    if (v.is_number_integer()) return v.get<qint64>();
    if (v.is_number_float()) return qint64(v.get<double>()); // truncated toward zero
    if (v.is_string()) {
        bool ok = false;
        const qint64 n = QString::fromStdString(v.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok) return n;
    }
    return std::nullopt;
}

// Differs from safeInt in that fractions survive: both 2.5 and the text "2.5" give 2.5.
std::optional<double> BeatTheLevelListByLevelDto::safeDouble(const Json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
        bool ok = false;
        const double d = QString::fromStdString(v.get<std::string>()).trimmed().toDouble(&ok);
        if (ok) return d;
    }
    return std::nullopt;
}

// An absent, non-text or unreadable time gives none rather than an error, so a bad time does not
// cost the whole entry. Text without an offset is taken as local time.
std::optional<QDateTime> BeatTheLevelListByLevelDto::parseUpdateTime(const Json& v) {
    if (!v.is_string()) return std::nullopt;
    const QDateTime dt =
        QDateTime::fromString(QString::fromStdString(v.get<std::string>()), Qt::ISODateWithMs);
    if (!dt.isValid()) return std::nullopt;
    return dt;
}

BeatTheLevelListByLevelDto BeatTheLevelListByLevelDto::fromJson(const Json& j) {
    requireObject(j);
    BeatTheLevelListByLevelDto d;
    d.isPaperFile = optBool(j, "isPaperFile").value_or(false);
    d.url = optText(j, "url").value_or(QString());
    d.name = optText(j, "name").value_or(QString());
    d.pId = optAnyText(j, "pId");
    d.id = optText(j, "id").value_or(QString());
    d.cover = optAnyText(j, "cover");
    // anyValue supplies null for an absent member, which the safe readers turn into none. layer
    // and sort keep that none, while size and browseNum below fall back to 0.
    d.layer = safeInt(anyValue(j, "layer"));
    d.sort = safeDouble(anyValue(j, "sort"));
    d.tag = optAnyText(j, "tag");
    d.updateTime = parseUpdateTime(anyValue(j, "updateTime"));
    d.size = safeInt(anyValue(j, "size")).value_or(0);
    d.browseNum = safeInt(anyValue(j, "browseNum")).value_or(0);
    d.relationId = optAnyText(j, "relationId");
    return d;
}

Json BeatTheLevelListByLevelDto::toJson() const {
    Json j;
    j["isPaperFile"] = isPaperFile;
    j["url"] = textJson(url);
    j["name"] = textJson(name);
    j["pId"] = text(pId);
    j["id"] = textJson(id);
    j["cover"] = text(cover);
    j["layer"] = value(layer);
    j["sort"] = value(sort);
    // fromJson does not read this member; it is written as the record holds it at this moment.
    j["isSuccess"] = isSuccess;
    j["tag"] = text(tag);
    // Written in the format parseUpdateTime reads, with milliseconds: 10:00:00 goes out as
    // 10:00:00.000.
    j["updateTime"] =
        updateTime ? Json(updateTime->toString(Qt::ISODateWithMs).toStdString()) : Json(nullptr);
    j["size"] = size;
    j["browseNum"] = browseNum;
    j["relationId"] = text(relationId);
    return j;
}

} // namespace orvan
