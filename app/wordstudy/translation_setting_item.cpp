/*
 * Converts stored name and text rows into the panel's section settings and font size, and back
 * into rows. Reading starts from a full set of defaults and overlays the stored rows, so an
 * unreadable row costs only its own value. The resulting list can hold repeated indexes and is not
 * sorted; fixDuplicateIndexes belongs before sortByIndex when its repairs are used, because they
 * name list positions that sorting changes. Reordering touches only the list in memory, and
 * writing goes through the separate save coroutines.
 */
#include "translation_setting_item.h"

#include "core/base/json_fields.h"
#include "core/base/log.h"
#include "store/sys_setting_api.h"

#include <QMap>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

namespace orvan {
namespace {

struct KeyInfo {
    TranslationKey key;
    const char* name;
    const char* title;
};
// Lookups by key use int(key) as the position here, so the rows must stand in the order of the
// enum's values. The names are also the row names in storage; renaming one would orphan its saved
// row.
const KeyInfo kKeys[kTranslationKeyCount] = {
    {TranslationKey::Syllable_Dictionary, "Syllable_Dictionary", "音节词典"},
    {TranslationKey::Word_Frequency_Dictionary, "Word_Frequency_Dictionary", "词频词典"},
    {TranslationKey::Chinese_Explanation, "Chinese_Explanation", "AI中文释义"},
    {TranslationKey::Sentence_Explanation, "Sentence_Explanation", "AI当前释义"},
    {TranslationKey::Simple_Explanation, "Simple_Explanation", "AI简单释义"},
};

// Exact, case-sensitive match. The pointer refers to the static table, so it stays valid; nullptr
// means the name is no section.
const KeyInfo* infoOf(const QString& name) {
    for (const KeyInfo& k : kKeys)
        if (name == QLatin1String(k.name)) return &k;
    return nullptr;
}

const QString kFontSizeName = QStringLiteral("fontsize");
const QString kFontSizeDescription = QStringLiteral("翻译字体大小");

} // namespace

QString translationKeyName(TranslationKey key) {
    return QString::fromLatin1(kKeys[int(key)].name);
}

QString translationKeyText(TranslationKey key) {
    return QStringLiteral("TranslationKey.") + translationKeyName(key);
}

// The key's enum value doubles as its default index, which keeps the defaults free of duplicates.
TranslationSettingItem TranslationSettingItem::defaults(TranslationKey key) {
    TranslationSettingItem item;
    item.index = int(key);
    item.key = key;
    item.description = QString::fromUtf8(kKeys[int(key)].title);
    return item;
}

QList<TranslationSettingItem> TranslationSettingItem::defaultItems() {
    QList<TranslationSettingItem> items;
    for (const KeyInfo& k : kKeys)
        items << defaults(k.key);
    return items;
}

QString TranslationSettingItem::getDescription(const QString& name) {
    const KeyInfo* info = infoOf(name);
    return info ? QString::fromUtf8(info->title) : QString();
}

// An unknown name silently becomes the word frequency key, so code that must tell unknown names
// apart has to check infoOf first, as fromRows does.
TranslationKey TranslationSettingItem::stringToTranslationKey(const QString& name) {
    const KeyInfo* info = infoOf(name);
    return info ? info->key : TranslationKey::Word_Frequency_Dictionary;
}

std::optional<TranslationSettingItem> TranslationSettingItem::parse(const QString& name,
                                                                    const QString& text) {
    json::Json j;
    try {
        j = json::Json::parse(text.toStdString());
    } catch (const std::exception& e) {
        Log::warn(QStringLiteral("翻译设置项 JSON 解析失败，使用默认配置: ") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
    if (!j.is_object()) {
        Log::warn(QStringLiteral("翻译设置项 JSON 解析失败，使用默认配置: 不是对象"));
        return std::nullopt;
    }
    TranslationSettingItem item;
    item.key = stringToTranslationKey(name);
    item.description = getDescription(name);
    try {
        // Missing fields are accepted: "{}" gives index 0, shown and open. That 0 can collide with
        // another section's index, which fixDuplicateIndexes resolves later.
        item.index = int(json::optInt(j, "index").value_or(0));
        item.isShow = json::optBool(j, "isShow").value_or(true);
        item.isFold = json::optBool(j, "isFold").value_or(false);
    } catch (const std::exception& e) {
        Log::warn(QStringLiteral("翻译设置项字段类型不对，使用默认配置: ") + name + QStringLiteral(" ") +
                  QString::fromUtf8(e.what()));
        return std::nullopt;
    }
    return item;
}

TranslationSettingItem TranslationSettingItem::getItem(const QString& name, const QString& text) {
    if (auto item = parse(name, text)) return *item;
    return defaults(stringToTranslationKey(name));
}

// Holds just the three fields parse reads back. The key travels as the row's name and the
// description as its title.
QString TranslationSettingItem::storedValue() const {
    json::Json j = json::Json::object();
    j["isFold"] = isFold;
    j["index"] = index;
    j["isShow"] = isShow;
    return QString::fromStdString(j.dump());
}

QCoro::Task<bool> TranslationSettingItem::save() const {
    // Every member is read into locals before the co_await, so nothing of the item is needed once
    // the coroutine has suspended.
    const QString name = translationKeyName(key);
    const QString value = storedValue();
    const QString title = description;
    co_return co_await SysSettingApi::saveSysSetting(Module::translation, name, value, title);
}

double TranslationFontSize::clamp(double size) {
    return std::clamp(size, kMin, kMax);
}

QString TranslationFontSize::text(double size) {
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back to the same double,
    // with a dot in any locale: 16.0 gives "16", 16.5 gives "16.5".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, size);
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

double TranslationFontSize::rounded(double size) {
    // Halves go up: 16.5 becomes 17, 16.4 becomes 16.
    return std::floor(size + 0.5);
}

QCoro::Task<bool> TranslationFontSize::save(QString text) {
    co_return co_await SysSettingApi::saveSysSetting(Module::translation, kFontSizeName, text,
                                                     kFontSizeDescription);
}

TranslationSettings TranslationSettings::fromRows(const QMap<QString, QString>& rows) {
    TranslationSettings out;
    out.items = TranslationSettingItem::defaultItems();
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        const QString& name = it.key();
        if (name == QLatin1String("autoPlayAfter")) continue;
        if (name == kFontSizeName) {
            bool ok = false;
            const double size = it.value().trimmed().toDouble(&ok);
            if (ok && std::isfinite(size))
                out.fontSize = TranslationFontSize::clamp(size);
            else
                out.problems << QStringLiteral("翻译字体大小不是数字，使用默认值: ") + it.value();
            continue;
        }
        const KeyInfo* info = infoOf(name);
        if (!info) continue;
        std::optional<TranslationSettingItem> item = TranslationSettingItem::parse(name, it.value());
        if (!item) {
            // Only this key falls back: its own index, shown and open.
            out.problems << QStringLiteral("翻译设置项无法读取，使用默认配置: ") + name;
            item = TranslationSettingItem::defaults(info->key);
        }
        // Replacing the default keeps one item per key, but the new one goes to the end. The list
        // therefore runs from untouched defaults to stored items in name order, whatever their
        // indexes say.
        out.items.erase(std::remove_if(out.items.begin(), out.items.end(),
                                       [&](const TranslationSettingItem& i) { return i.key == info->key; }),
                        out.items.end());
        out.items << *item;
    }
    return out;
}

QCoro::Task<TranslationSettings> TranslationSettings::read() {
    const QMap<QString, QString> rows = co_await SysSettingApi::getSysSettingsByModule(Module::translation);
    TranslationSettings settings = fromRows(rows);
    for (const QString& line : settings.problems)
        Log::warn(line);
    co_return settings;
}

// Gives every item that shares an index a new free one, the first holder included, and leaves
// unique indexes alone. Indexes 0, 1, 1, 3, 4 become 0, 2, 5, 3, 4. Each repair records list
// position, old index and new index.
QList<IndexRepair> fixDuplicateIndexes(QList<TranslationSettingItem>& items) {
    std::set<int> seen;
    std::set<int> duplicated;
    for (const TranslationSettingItem& item : items) {
        if (!seen.insert(item.index).second) {
            duplicated.insert(item.index);
            Log::warn(QStringLiteral("⚠️ 发现重复索引: ") + translationKeyName(item.key) +
                      QStringLiteral(" -> index: ") + QString::number(item.index));
        }
    }
    QList<IndexRepair> repairs;
    if (duplicated.empty()) return repairs;
    Log::info(QStringLiteral("🔧 开始修复重复索引..."));
    int counter = 0;
    for (int pos = 0; pos < items.size(); ++pos) {
        TranslationSettingItem& item = items[pos];
        if (!duplicated.count(item.index)) continue;
        int next = counter;
        // `seen` still holds the duplicated value and all unique ones, so a new index cannot clash
        // with an item further down the list. The counter only moves forward, which keeps repaired
        // items in their relative order.
        while (seen.count(next))
            ++next;
        seen.insert(next);
        counter = next + 1;
        Log::info(QStringLiteral("🔧 修复索引: ") + translationKeyName(item.key) + QLatin1Char(' ') +
                  QString::number(item.index) + QStringLiteral(" -> ") + QString::number(next));
        repairs << IndexRepair{pos, item.index, next};
        item.index = next;
    }
    return repairs;
}

void sortByIndex(QList<TranslationSettingItem>& items) {
    std::stable_sort(
        items.begin(), items.end(),
        [](const TranslationSettingItem& a, const TranslationSettingItem& b) { return a.index < b.index; });
}

bool reorderItems(QList<TranslationSettingItem>& items, int oldIndex, int newIndex) {
    if (oldIndex < 0 || oldIndex >= items.size()) {
        Log::error(QStringLiteral("ERROR: oldIndex %1 is out of bounds!").arg(oldIndex));
        return false;
    }
    const TranslationSettingItem moved = items.takeAt(oldIndex);
    // newIndex counts gaps in the list before removal, so a move downwards loses one place. In A B
    // C D E, moving 1 to 4 inserts at 3 and gives A C D B E; moving 3 to 1 needs no shift.
    int target = oldIndex < newIndex ? newIndex - 1 : newIndex;
    target = std::clamp(target, 0, int(items.size()));
    items.insert(target, moved);
    // Indexes are rewritten from positions, so the list must already be in display order when this
    // is called. Afterwards they run from 0 without gaps or repeats.
    for (int i = 0; i < items.size(); ++i)
        items[i].index = i;
    return true;
}

} // namespace orvan
