/*
 * Converts an option item to and from a JSON-style map, copies it with changes and prints it.
 * Reading insists on id and name, while status, count and data may be missing, and that absence is
 * carried through to the written map.
 */
#include "resource_base_option_item.h"

#include "entity_records.h"

namespace orvan {

namespace {
// An absent value stays absent instead of turning into 0. A present one is narrowed to int, so it
// has to fit that range.
std::optional<int> optionalInt(const std::optional<qint64>& v) {
    return v ? std::optional<int>(int(*v)) : std::nullopt;
}
QString required(const QVariantMap& map, const QString& key) {
    const auto v = entity_field::text(map, key);
    if (!v) throw EntityTypeError((QStringLiteral("缺少必需字段 ") + key).toStdString());
    return *v;
}
} // namespace

ResourceBaseOptionItem ResourceBaseOptionItem::fromJson(const QVariantMap& map) {
    ResourceBaseOptionItem item;
    item.id = required(map, QStringLiteral("id"));
    item.name = required(map, QStringLiteral("name"));
    item.status = optionalInt(entity_field::integer(map, QStringLiteral("status")));
    item.count = optionalInt(entity_field::integer(map, QStringLiteral("count")));
    // Taken as it is, without a type check; a missing key gives an invalid QVariant.
    item.data = map.value(QStringLiteral("data"));
    return item;
}

// All five keys are written even when a value is absent; an absent status or count becomes an
// invalid QVariant.
QVariantMap ResourceBaseOptionItem::toJson() const {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("status"), status ? QVariant(*status) : QVariant()},
            {QStringLiteral("count"), count ? QVariant(*count) : QVariant()},
            {QStringLiteral("data"), data}};
}

// An empty outer optional keeps the current value. For status, std::nullopt therefore keeps it,
// while an empty std::optional<int> clears it. The count is carried over unchanged.
ResourceBaseOptionItem ResourceBaseOptionItem::copyWith(std::optional<QVariant> newData,
                                                        std::optional<QString> newId,
                                                        std::optional<QString> newName,
                                                        std::optional<std::optional<int>> newStatus) const {
    ResourceBaseOptionItem out = *this;
    if (newData) out.data = *newData;
    if (newId) out.id = *newId;
    if (newName) out.name = *newName;
    if (newStatus) out.status = *newStatus;
    return out;
}

// Leaves data out and prints an absent number as null, for example "status: null, count: 3".
QString ResourceBaseOptionItem::toString() const {
    auto number = [](const std::optional<int>& v) {
        return v ? QString::number(*v) : QStringLiteral("null");
    };
    return QStringLiteral("ResourceBaseOptionItem(id: ") + id + QStringLiteral(", name: ") + name +
           QStringLiteral(", status: ") + number(status) + QStringLiteral(", count: ") + number(count) +
           QStringLiteral(")");
}

} // namespace orvan
