#pragma once
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace orvan {

// A library folder or a learn-status choice as the screens and resource events carry it.
struct ResourceBaseOptionItem {
    QString id;
    QString name;
    std::optional<int> status; // 10001 learned, 10002 unlearned
    std::optional<int> count;  // number of files of the folder
    QVariant data;             // per-item screen state of the library screens

    // "id" and "name" are required text; "status" and "count" integers or absent/null.
    static ResourceBaseOptionItem fromJson(const QVariantMap& map);
    QVariantMap toJson() const;
    ResourceBaseOptionItem copyWith(std::optional<QVariant> data = std::nullopt,
                                    std::optional<QString> id = std::nullopt,
                                    std::optional<QString> name = std::nullopt,
                                    std::optional<std::optional<int>> status = std::nullopt) const;
    QString toString() const;

    // Two items are the same option when their ids are equal; the screens mark the chosen
    // option by this. Code that must tell a renamed or moved folder apart compares the fields.
    bool operator==(const ResourceBaseOptionItem& o) const { return id == o.id; }
};

} // namespace orvan
