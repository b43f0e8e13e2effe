#pragma once
// Reading rules shared by the server records: required members, kinds that keep any value,
// and lists of records. A violation raises json::DecodeError, which is distinct from the
// pipeline's errors.
#include "core/base/json_fields.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace orvan::json {

[[noreturn]] inline void missing(const char* key) {
    throw DecodeError(std::string("缺少必需字段 ") + key);
}

template <typename V>
V required(std::optional<V> value, const char* key) {
    if (!value) missing(key);
    return std::move(*value);
}
inline QString reqText(const Json& o, const char* key) {
    return required(optText(o, key), key);
}
inline qint64 reqInt(const Json& o, const char* key) {
    return required(optInt(o, key), key);
}
inline bool reqBool(const Json& o, const char* key) {
    return required(optBool(o, key), key);
}

// A real number written with a fraction or an exponent; an integral JSON number is refused.
inline std::optional<double> optStrictReal(const Json& o, const char* key) {
    const Json* v = member(o, key);
    if (!v) return std::nullopt;
    if (!v->is_number_float()) fail(key, "实数");
    return v->get<double>();
}

// A bare JSON true or false.
inline bool asFlag(const Json& answer) {
    if (!answer.is_boolean()) throw DecodeError("应答不是 true 或 false");
    return answer.get<bool>();
}

inline QString textForm(const Json& v) {
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
}
// A member of kind "any" turned into its text form (a number 1 becomes "1").
inline std::optional<QString> optAnyText(const Json& o, const char* key) {
    const Json* v = member(o, key);
    if (!v) return std::nullopt;
    return textForm(*v);
}
// A member of kind "any", kept as the server sent it (null when absent).
inline Json anyValue(const Json& o, const char* key) {
    const Json* v = member(o, key);
    return v ? *v : Json(nullptr);
}

inline const Json& requireObject(const Json& j) {
    if (!j.is_object()) throw DecodeError("应答不是 JSON 对象");
    return j;
}
inline const Json& requireArray(const Json& j) {
    if (!j.is_array()) throw DecodeError("应答不是 JSON 数组");
    return j;
}

// Every element must be an object; server order is kept.
template <typename T>
std::vector<T> listOf(const Json& array) {
    std::vector<T> out;
    for (const Json& item : requireArray(array))
        out.push_back(T::fromJson(requireObject(item)));
    return out;
}

template <typename T>
Json listJson(const std::vector<T>& items) {
    Json arr = Json::array();
    for (const T& item : items)
        arr.push_back(item.toJson());
    return arr;
}

// "Name{key: value, ...}" from a record's JSON form, for log lines.
inline QString describe(const char* className, const Json& j) {
    QStringList parts;
    for (auto it = j.begin(); it != j.end(); ++it)
        parts << QString::fromStdString(it.key()) + QStringLiteral(": ") +
                     (it->is_null() ? QStringLiteral("null") : textForm(*it));
    return QString::fromUtf8(className) + QLatin1Char('{') + parts.join(QStringLiteral(", ")) +
           QLatin1Char('}');
}

inline Json textJson(const QString& v) {
    return Json(v.toStdString());
}
inline Json textList(const std::vector<QString>& items) {
    Json arr = Json::array();
    for (const QString& s : items)
        arr.push_back(s.toStdString());
    return arr;
}

} // namespace orvan::json
