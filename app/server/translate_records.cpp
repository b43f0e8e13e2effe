/*
 * Converts the dictionary and example answers between JSON and records. The small readers are
 * strict: a required member that is missing or of the wrong type rejects the record being read.
 * SearchTranslateDogDto::fromJson sits on top and softens this by reading the nested dictionary
 * entry and the sense groups in separate try blocks, so that one can survive without the other.
 * Errors outside those blocks still reject the whole answer.
 */
#include "translate_records.h"

namespace orvan {
using namespace json;

namespace {
// An absent or null list is empty unless isRequired is set. A single element that is not text
// rejects the list as a whole.
std::vector<QString> texts(const Json& o, const char* key, bool isRequired) {
    const Json* v = member(o, key);
    if (!v) {
        if (isRequired) missing(key);
        return {};
    }
    if (!v->is_array()) fail(key, "文本列表");
    std::vector<QString> out;
    for (const Json& item : *v) {
        if (!item.is_string()) fail(key, "文本列表");
        out.push_back(QString::fromStdString(item.get<std::string>()));
    }
    return out;
}
// Returns a reference into o, so the result must not outlive the object it was read from. The code
// relies on missing and fail not returning, since v is dereferenced right after them.
const Json& requiredObject(const Json& o, const char* key) {
    const Json* v = member(o, key);
    if (!v) missing(key);
    if (!v->is_object()) fail(key, "对象");
    return *v;
}
// A member on the way to the sense groups: absent or null gives none, another type than an
// object rejects the record.
const Json* chainStep(const Json& o, const char* key) {
    const Json* v = member(o, key);
    if (v && !v->is_object()) fail(key, "对象");
    return v;
}
} // namespace

SearchWordsDto SearchWordsDto::fromJson(const Json& j) {
    // The braces fill the fields by position. Both are QString, so reordering them in the struct
    // would still compile but swap cover and url.
    return {reqText(j, "cover"), reqText(j, "url")};
}
Json SearchWordsDto::toJson() const {
    Json j;
    j["cover"] = textJson(cover);
    j["url"] = textJson(url);
    return j;
}
QString SearchWordsDto::toString() const {
    return QStringLiteral("SearchWordsDto{cover: %1, url: %2}").arg(cover, url);
}
// Covers the same two fields that operator== compares, so equal records hash alike; a field added
// to the struct belongs here too.
size_t qHash(const SearchWordsDto& v, size_t seed) {
    return qHashMulti(seed, v.cover, v.url);
}

SyllableDto SyllableDto::fromJson(const Json& j) {
    // Both ends of the span must be present: required turns an absent number into a failure, so
    // the struct's zeros never stand in for one.
    return {reqText(j, "text"), reqText(j, "phonetic"), required(optStrictReal(j, "start"), "start"),
            required(optStrictReal(j, "end"), "end")};
}
Json SyllableDto::toJson() const {
    Json j;
    j["text"] = textJson(text);
    j["phonetic"] = textJson(phonetic);
    j["start"] = start;
    j["end"] = end;
    return j;
}

PronModel PronModel::fromJson(const Json& j) {
    return {reqText(j, "text")};
}
Json PronModel::toJson() const {
    Json j;
    j["text"] = textJson(text);
    return j;
}

WordMean WordMean::fromJson(const Json& j) {
    WordMean w;
    // A group without a part takes the same default heading as the struct's own initialiser; keep
    // the two texts equal.
    w.part = optText(j, "part").value_or(QStringLiteral("翻译"));
    w.means = texts(j, "means", false);
    return w;
}
Json WordMean::toJson() const {
    Json j;
    j["part"] = textJson(part);
    j["means"] = textList(means);
    return j;
}

Explain Explain::fromJson(const Json& j) {
    // The list itself is required here, whereas a single group may lack its means and then simply
    // has none.
    const Json* means = member(j, "word_means");
    if (!means) missing("word_means");
    return {listOf<WordMean>(*means), texts(j, "case_word", true)};
}
Json Explain::toJson() const {
    Json j;
    j["word_means"] = listJson(word_means);
    j["case_word"] = textList(case_word);
    return j;
}

// All three objects must be there. If only pron_en is missing, Base and with it Dict are rejected,
// and SearchTranslateDogDto then goes on without its dict.
Base Base::fromJson(const Json& j) {
    return {Explain::fromJson(requiredObject(j, "explain")),
            PronModel::fromJson(requiredObject(j, "pron_am")),
            PronModel::fromJson(requiredObject(j, "pron_en"))};
}
Json Base::toJson() const {
    Json j;
    j["explain"] = explain.toJson();
    return j;
}

Dict Dict::fromJson(const Json& j) {
    return {Base::fromJson(requiredObject(j, "base"))};
}
Json Dict::toJson() const {
    Json j;
    j["base"] = base.toJson();
    return j;
}

// Reads the plain texts, walks down to word_means by pointer, then tries the strict Dict and the
// sense groups independently. For an entry that has explain with one group but no pron_am, dict
// ends up none while senseGroups still holds that group.
SearchTranslateDogDto SearchTranslateDogDto::fromJson(const Json& a) {
    requireObject(a);
    SearchTranslateDogDto d;
    const std::optional<QString> transResult = optText(a, "transResult");
    // The results of these two calls are dropped; they can matter only by raising an exception,
    // which would reject the record.
    optText(a, "oldWord");
    optText(a, "type");
    d.newWord = optText(a, "newWord");
    d.Types = optText(a, "Types");

    const Json* dict = chainStep(a, "dict");
    // Each step runs only if the one before found an object, so a gap anywhere leaves wordMeans
    // null. The walk stands outside the try blocks: a link of the wrong type rejects the whole
    // answer.
    const Json* base = dict ? chainStep(*dict, "base") : nullptr;
    const Json* explain = base ? chainStep(*base, "explain") : nullptr;
    const Json* wordMeans = explain ? member(*explain, "word_means") : nullptr;
    if (dict) {
        try {
            d.dict = Dict::fromJson(*dict);
        } catch (const DecodeError&) {
            d.dict = std::nullopt; // an incomplete entry still gives its sense groups below
        }
    }
    // transResult is used only when word_means is absent or null. A transResult of "你好" then
    // becomes one group with part "phrase" and the single meaning "你好".
    if (wordMeans) {
        try {
            d.senseGroups = listOf<WordMean>(*wordMeans);
        } catch (const DecodeError&) {
            d.senseGroups.clear();
        }
    } else if (transResult) {
        WordMean phrase;
        phrase.part = QStringLiteral("phrase");
        phrase.means = {*transResult};
        d.senseGroups = {phrase};
    }
    // Anything but an array is ignored, and an empty array gives an empty list, not none. The
    // elements are checked outside any try block, so a bad one rejects the whole record, which
    // sends searchTranslateDog to its AI translation.
    if (const Json* syllable = member(a, "syllable"); syllable && syllable->is_array()) {
        std::vector<Json> items;
        for (const Json& item : *syllable)
            items.push_back(requireObject(item));
        d.syllable = std::move(items);
    }
    return d;
}
Json SearchTranslateDogDto::toJson() const {
    Json j;
    j["Types"] = text(Types);
    j["dict"] = record(dict);
    return j;
}

} // namespace orvan
