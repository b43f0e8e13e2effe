/*
 * Converts between optional C++ values and members of JSON objects. The opt readers share
 * member(), which turns absent and null alike into std::nullopt, and then check the JSON type
 * before converting, so a mismatch throws DecodeError instead of being coerced. Nested records go
 * through T::fromJson and T::toJson, and the writers turn an empty optional into null, which the
 * readers take as none again.
 */
#pragma once
// Strict readers for server records: an absent or null member gives none, a member of the
// wrong JSON type rejects the whole record.
#include <QString>
#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvan::json {

using Json = nlohmann::ordered_json;

// Nesting deeper than this is refused instead of recursing without bound.
constexpr int kMaxDepth = 64;

class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Does not return: the readers go straight on to convert the value after calling it.
inline void fail(const char* key, const char* expected) {
    throw DecodeError(std::string("字段 ") + key + " 类型错误，应为 " + expected);
}

// The pointer refers into obj, so it is valid only while obj lives unchanged.
inline const Json* member(const Json& obj, const char* key) {
    if (!obj.is_object()) throw DecodeError("记录不是 JSON 对象");
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

inline std::optional<QString> optText(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) fail(key, "文本");
    return QString::fromStdString(v->get<std::string>());
}

// The number must be written as an integer: 3 is accepted, 3.0 is refused.
inline std::optional<qint64> optInt(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) return std::nullopt;
    if (!v->is_number_integer()) fail(key, "整数");
    return v->get<qint64>();
}

// Integers pass as well, so 3 reads as 3.0.
inline std::optional<double> optReal(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) return std::nullopt;
    if (!v->is_number()) fail(key, "数字");
    return v->get<double>();
}

inline std::optional<bool> optBool(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) fail(key, "布尔值");
    return v->get<bool>();
}

template <typename T>
std::optional<T> optRecord(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) return std::nullopt;
    if (!v->is_object()) fail(key, "对象");
    return T::fromJson(*v);
}

// An empty array gives an empty vector, distinct from none. One item that is not an object, null
// included, rejects the whole list.
template <typename T>
std::optional<std::vector<T>> optList(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) return std::nullopt;
    if (!v->is_array()) fail(key, "列表");
    std::vector<T> out;
    for (const Json& item : *v) {
        if (!item.is_object()) fail(key, "对象列表");
        out.push_back(T::fromJson(item));
    }
    return out;
}

inline Json text(const std::optional<QString>& v) {
    return v ? Json(v->toStdString()) : Json(nullptr);
}
template <typename N>
Json value(const std::optional<N>& v) {
    return v ? Json(*v) : Json(nullptr);
}
template <typename T>
Json record(const std::optional<T>& v) {
    return v ? v->toJson() : Json(nullptr);
}
template <typename T>
Json list(const std::optional<std::vector<T>>& v) {
    if (!v) return Json(nullptr);
    Json arr = Json::array();
    for (const T& item : *v)
        arr.push_back(item.toJson());
    return arr;
}

// Parses a text, refusing documents nested deeper than kMaxDepth.
inline Json parse(const std::string& text) {
    int depth = 0;
    bool tooDeep = false;
    Json result = Json::parse(
        text,
        [&](int d, Json::parse_event_t event, Json&) {
            if (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) {
                // d counts the containers already open, so the outermost has d = 0 and depth 1.
                // The 64th level passes; the 65th gives 65 and sets tooDeep.
                depth = d + 1;
                if (depth > kMaxDepth) tooDeep = true;
            }
            // Returning false only discards values and parsing runs on, so the refusal is thrown
            // afterwards. Malformed text throws the library's own parse_error instead.
            return !tooDeep;
        },
        true);
    if (tooDeep) throw DecodeError("JSON 嵌套层级过深");
    return result;
}

} // namespace orvan::json
