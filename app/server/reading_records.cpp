/*
 * Turns the JSON of reading answers into records and back. Each fromJson goes member by member:
 * the req readers raise DecodeError for an absent member, while the opt readers leave the optional
 * empty. Lists go through listOf, so a single bad element rejects the whole answer rather than
 * being skipped. The toJson forms are not all complete mirrors: some leave out children or derived
 * members.
 */
#include "reading_records.h"

namespace orvan {
using namespace json;

// listOf calls this again for each child, so the tree is built depth first and one bad descendant
// rejects all of it.
ReadingListDto ReadingListDto::fromJson(const Json& j) {
    requireObject(j);
    ReadingListDto d;
    d.id = reqText(j, "id");
    d.url = reqText(j, "url");
    d.name = reqText(j, "name");
    d.cover = optText(j, "cover");
    d.isPaperFile = reqBool(j, "isPaperFile");
    d.isNextFolder = reqBool(j, "isNextFolder");
    d.isRead = reqBool(j, "isRead");
    d.pId = optText(j, "pId");
    // Recursion is bounded: documents deeper than json::kMaxDepth are refused when parsed.
    if (const Json* children = member(j, "readFolders")) d.readFolders = listOf<ReadingListDto>(*children);
    return d;
}
// Writes the node by itself, without pId and readFolders, so the log line from toString stays
// short even for a folder with many descendants.
Json ReadingListDto::toJson() const {
    Json j;
    j["id"] = textJson(id);
    j["url"] = textJson(url);
    j["name"] = textJson(name);
    j["cover"] = text(cover);
    j["isPaperFile"] = isPaperFile;
    j["isNextFolder"] = isNextFolder;
    j["isRead"] = isRead;
    return j;
}
QString ReadingListDto::toString() const {
    return describe("ReadingListDto", toJson());
}

ReadCategoryDto ReadCategoryDto::fromJson(const Json& j) {
    requireObject(j);
    ReadCategoryDto d;
    d.pId = optText(j, "pId");
    d.isPlatform = reqBool(j, "isPlatform");
    d.isPaperFile = reqBool(j, "isPaperFile");
    d.url = reqText(j, "url");
    d.name = reqText(j, "name");
    d.cover = optText(j, "cover");
    d.tenant = reqText(j, "tenant");
    d.id = reqText(j, "id");
    return d;
}
// Unlike the catalogue node above, this writes every member of the record, pId included.
Json ReadCategoryDto::toJson() const {
    Json j;
    j["pId"] = text(pId);
    j["isPlatform"] = isPlatform;
    j["isPaperFile"] = isPaperFile;
    j["url"] = textJson(url);
    j["name"] = textJson(name);
    j["cover"] = text(cover);
    j["tenant"] = textJson(tenant);
    j["id"] = textJson(id);
    return j;
}
QString ReadCategoryDto::toString() const {
    return describe("ReadCategoryDto", toJson());
}

ReadingResourceDto ReadingResourceDto::fromJson(const Json& j) {
    requireObject(j);
    // Filled by position: the order must follow the struct, and as both members have the same type
    // a swap would still compile.
    return {optText(j, "tid"), optText(j, "msg")};
}
Json ReadingResourceDto::toJson() const {
    Json j;
    j["tid"] = text(tid);
    j["msg"] = text(msg);
    return j;
}
QString ReadingResourceDto::toString() const {
    return describe("ReadingResourceDto", toJson());
}

WordDto WordDto::fromJson(const Json& j) {
    WordDto w;
    // Must precede requireObject, which refuses null. An element without a word thus keeps its
    // place in the list.
    if (j.is_null()) return w;
    requireObject(j);
    w.word = optText(j, "word");
    // Times stay text and are not converted here, so the fallback is the text "0.0" too.
    w.start = optText(j, "start").value_or(QStringLiteral("0.0"));
    w.end = optText(j, "end").value_or(QStringLiteral("0.0"));
    return w;
}
Json WordDto::toJson() const {
    Json j;
    // Without a word the key is left out altogether. The selected flag is neither read nor
    // written; it exists only in memory.
    if (word) j["word"] = textJson(*word);
    j["start"] = textJson(start);
    j["end"] = textJson(end);
    return j;
}

ContentItem ContentItem::fromJson(const Json& j) {
    requireObject(j);
    ContentItem c;
    c.readList = reqText(j, "readList");
    c.type = reqInt(j, "type");
    c.content = reqText(j, "content");
    c.audio = optText(j, "audio");
    c.time = optText(j, "time");
    c.sort = reqInt(j, "sort");
    c.createBy = reqText(j, "createBy");
    c.createTime = reqText(j, "createTime");
    c.isDeleted = reqBool(j, "isDeleted");
    c.id = reqText(j, "id");
    // The timings arrive as JSON inside a string and need a second parse. The text
    // [{"word":"cat","start":"0.5","end":"0.9"},null] gives two words, the second without text and
    // with times "0.0". Without a time member, words stays empty.
    if (c.time) {
        // Has to be a named variable that outlives the loop, because requireArray returns a
        // reference to it.
        Json timings;
        try {
            timings = parse(c.time->toStdString());
        } catch (const Json::exception&) {
            // Turns the parser's own exception into DecodeError, so callers meet one error type
            // for a malformed record.
            throw DecodeError("字段 time 不是有效的 JSON 文本");
        }
        for (const Json& item : requireArray(timings))
            c.words.push_back(WordDto::fromJson(item));
    }
    return c;
}
// The words list is not written: it is derived from time, which goes out as received. A change
// made to words alone does not show up here.
Json ContentItem::toJson() const {
    Json j;
    j["readList"] = textJson(readList);
    j["type"] = type;
    j["content"] = textJson(content);
    j["audio"] = text(audio);
    j["time"] = text(time);
    j["sort"] = sort;
    j["createBy"] = textJson(createBy);
    j["createTime"] = textJson(createTime);
    j["isDeleted"] = isDeleted;
    j["id"] = textJson(id);
    return j;
}

ReadingContent ReadingContent::fromJson(const Json& j) {
    requireObject(j);
    ReadingContent r;
    r.pId = optText(j, "pId");
    r.isPlatform = optBool(j, "isPlatform");
    r.isPaperFile = optBool(j, "isPaperFile");
    r.url = optText(j, "url");
    r.name = optText(j, "name");
    r.cover = optText(j, "cover");
    r.readingStyle = optInt(j, "readingStyle");
    // Inside this struct the name describe means the member and hides the json::describe function
    // that the toString methods above use.
    r.describe = optText(j, "describe");
    r.sort = optReal(j, "sort");
    const Json* contents = member(j, "contents");
    // The one member this record insists on. An empty array is accepted; an absent one raises, and
    // as missing() never returns, the dereference below is sound.
    if (!contents) missing("contents");
    r.contents = listOf<ContentItem>(*contents);
    r.createBy = optText(j, "createBy");
    r.createTime = optText(j, "createTime");
    r.updateBy = optText(j, "updateBy");
    r.updateTime = optText(j, "updateTime");
    r.isDeleted = optBool(j, "isDeleted");
    r.id = optText(j, "id");
    return r;
}
Json ReadingContent::toJson() const {
    Json j;
    j["pId"] = text(pId);
    j["isPlatform"] = value(isPlatform);
    j["isPaperFile"] = value(isPaperFile);
    j["url"] = text(url);
    j["name"] = text(name);
    j["cover"] = text(cover);
    j["readingStyle"] = value(readingStyle);
    j["describe"] = text(describe);
    j["sort"] = value(sort);
    j["contents"] = listJson(contents);
    j["createBy"] = text(createBy);
    j["createTime"] = text(createTime);
    j["updateBy"] = text(updateBy);
    j["updateTime"] = text(updateTime);
    j["isDeleted"] = value(isDeleted);
    j["id"] = text(id);
    return j;
}

} // namespace orvan
