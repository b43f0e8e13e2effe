#include "core/kit/app_style.h"

#include <utility>
#include <vector>

namespace orvan {
namespace {
std::vector<std::pair<QString, QString>>& registry() {
    static std::vector<std::pair<QString, QString>> r;
    return r;
}
} // namespace

bool AppStyle::addRules(const QString& name, const QString& rules) {
    for (auto& [key, value] : registry()) {
        if (key == name) {
            value = rules;
            return true;
        }
    }
    registry().emplace_back(name, rules);
    return true;
}

QString AppStyle::rules() {
    QString out;
    for (const auto& [key, value] : registry())
        out += value + QLatin1Char('\n');
    return out;
}

} // namespace orvan
