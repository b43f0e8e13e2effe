/*
 * Converts collection, study-history and word-count records to JSON, the first two also from it,
 * and renders some as one-line text. Reading insists on an object first, then fills field by
 * field, with a default where a key may be absent. Writing leaves out some keys that reading
 * takes, so a record sent through JSON can come back with defaults in those fields.
 */
#include "collect_records.h"

#include "learned_item_fields.h"

namespace orvan {
using namespace json;

CollectListDto CollectListDto::fromJson(const Json& j) {
    requireObject(j);
    CollectListDto c;
    c.ucid = optText(j, "ucid").value_or(QString());
    readLearnedItem(j, c);
    c.typeName = optText(j, "typeName").value_or(QString());
    c.suffixName = optText(j, "suffixName").value_or(QString());
    c.size = optReal(j, "size").value_or(0.0);
    c.isPlay = optBool(j, "isPlay").value_or(false);
    return c;
}

Json CollectListDto::toJson() const {
    Json j;
    j["ucid"] = textJson(ucid);
    // The shared helpers write only head and tail keys; duration, url and cover, which
    // readLearnedItem reads, belong to neither and must be written between them.
    writeLearnedItemHead(j, *this);
    j["suffixName"] = textJson(suffixName);
    j["size"] = size;
    j["duration"] = duration;
    j["url"] = textJson(url);
    j["cover"] = textJson(cover);
    j["isPlay"] = isPlay;
    writeLearnedItemTail(j, *this);
    return j;
}

QString CollectDto::toString() const {
    // One arg call fills in the three texts together, so a message that holds "%4" keeps it
    // instead of taking the path.
    return QStringLiteral("CollectResponse{status: %1, message: %2, timestamp: %3, path: %4}")
        .arg(status)
        .arg(message, timestamp, path);
}

StudyRecordDto StudyRecordDto::fromJson(const Json& j) {
    requireObject(j);
    StudyRecordDto s;
    s.id = reqText(j, "id");
    s.rid = optText(j, "rid").value_or(QString());
    s.name = reqText(j, "name");
    s.cover = reqText(j, "cover");
    s.url = optText(j, "url").value_or(QString());
    s.duration = optInt(j, "duration").value_or(0);
    s.createTime = optText(j, "createTime").value_or(QString());
    s.studiesTime = optText(j, "studiesTime").value_or(QString());
    s.pId = reqText(j, "pId");
    s.learningTime = reqInt(j, "learningTime");
    s.startTime = reqText(j, "startTime");
    s.lastTime = reqInt(j, "lastTime");
    s.browseNum = optInt(j, "browseNum").value_or(0);
    // -100 is also the field's initial value and keeps a missing type apart from a sent 0.
    s.type = optInt(j, "type").value_or(-100);
    s.isFinish = reqBool(j, "isFinish");
    s.classify = optText(j, "classify").value_or(QString());
    s.typeName = optText(j, "typeName").value_or(QString());
    // A missing studiesCount stays none, while a missing reviewCount becomes 0.
    s.studiesCount = optInt(j, "studiesCount");
    s.reviewCount = optInt(j, "reviewCount").value_or(0);
    return s;
}

std::vector<StudyRecordDto> StudyRecordDto::fromJsonList(const Json& array) {
    return listOf<StudyRecordDto>(array);
}

// Writes the keys that fromJson reads without a default, but not type or browseNum: an entry with
// type 2 and browseNum 7 reads back with -100 and 0.
Json StudyRecordDto::toJson() const {
    Json j;
    j["id"] = textJson(id);
    j["name"] = textJson(name);
    j["cover"] = textJson(cover);
    j["url"] = textJson(url);
    j["duration"] = duration;
    j["createTime"] = textJson(createTime);
    j["pId"] = textJson(pId);
    j["learningTime"] = learningTime;
    j["startTime"] = textJson(startTime);
    j["lastTime"] = lastTime;
    j["isFinish"] = isFinish;
    j["classify"] = textJson(classify);
    return j;
}

QString StudyRecordDto::toString() const {
    return QStringLiteral("LearningItem{id: %1, name: %2, duration: %3, classify: %4}")
        .arg(id, name)
        .arg(duration)
        .arg(classify);
}

Json WordLogDto::toMap() const {
    Json j;
    j["Word"] = text(word);
    j["Count"] = count;
    return j;
}

QString WordLogDto::toString() const {
    return QStringLiteral("{Word: %1, Count: %2}").arg(word.value_or(QStringLiteral("null"))).arg(count);
}

} // namespace orvan
