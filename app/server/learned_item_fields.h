#pragma once
// The fields a collected resource and a course video share (where it sits, what it is, how far it
// was learned), read and written once for both records. Every key is optional on reading.
#include "record_fields.h"

namespace orvan::json {

// Reads id, pId, type, isPaperFile, name, browseNum, url, cover and the learning fields.
template <class Item>
void readLearnedItem(const Json& j, Item& c) {
    c.id = optText(j, "id").value_or(QString());
    c.pId = optText(j, "pId").value_or(QString());
    c.type = optInt(j, "type").value_or(0);
    c.isPaperFile = optBool(j, "isPaperFile").value_or(false);
    c.name = optText(j, "name").value_or(QString());
    c.browseNum = optInt(j, "browseNum").value_or(0);
    c.duration = optInt(j, "duration").value_or(0);
    c.url = optText(j, "url").value_or(QString());
    c.cover = optText(j, "cover").value_or(QString());
    c.learningTime = optInt(j, "learningTime").value_or(0);
    c.startTime = optText(j, "startTime").value_or(QString());
    c.lastTime = optInt(j, "lastTime").value_or(0);
    c.isFinish = optBool(j, "isFinish").value_or(false);
    c.useCollectCreateTime = optText(j, "useCollectCreateTime").value_or(QString());
}

// The keys that lead the written record, in the order the server's answers give them.
template <class Item>
void writeLearnedItemHead(Json& j, const Item& c) {
    j["id"] = textJson(c.id);
    j["pId"] = textJson(c.pId);
    j["type"] = c.type;
    j["isPaperFile"] = c.isPaperFile;
    j["name"] = textJson(c.name);
    j["browseNum"] = c.browseNum;
}

// The learning keys that close the written record.
template <class Item>
void writeLearnedItemTail(Json& j, const Item& c) {
    j["learningTime"] = c.learningTime;
    j["startTime"] = textJson(c.startTime);
    j["lastTime"] = c.lastTime;
    j["isFinish"] = c.isFinish;
    j["useCollectCreateTime"] = textJson(c.useCollectCreateTime);
}

} // namespace orvan::json
