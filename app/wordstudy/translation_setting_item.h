#pragma once
// The translation panel's section settings: which sections the main page shows, in which order,
// folded or open, and the font size of their texts, stored per user under the module
// "translation".
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace orvan {

enum class TranslationKey {
    Syllable_Dictionary = 0,
    Word_Frequency_Dictionary = 1,
    Chinese_Explanation = 2,
    Sentence_Explanation = 3,
    Simple_Explanation = 4,
};
inline constexpr int kTranslationKeyCount = 5;

// The settings name of a key ("Chinese_Explanation").
QString translationKeyName(TranslationKey key);
// "TranslationKey.Chinese_Explanation".
QString translationKeyText(TranslationKey key);

struct TranslationSettingItem {
    int index = 0;
    TranslationKey key = TranslationKey::Syllable_Dictionary;
    QString description;
    bool isFold = false;
    bool isShow = true;

    // The default of a key: its own index, shown and open.
    static TranslationSettingItem defaults(TranslationKey key);
    static QList<TranslationSettingItem> defaultItems();
    // The setting of section `name` from its stored value. A value that is not a JSON object, or
    // whose members have the wrong type, gives none (the caller falls back to the key's default).
    static std::optional<TranslationSettingItem> parse(const QString& name, const QString& text);
    // As the server-video page reads it: a value that does not parse gives the key's default.
    static TranslationSettingItem getItem(const QString& name, const QString& text);
    static QString getDescription(const QString& name);
    static TranslationKey stringToTranslationKey(const QString& name);

    // {"isFold":false,"index":2,"isShow":true}, members in this order, no spaces.
    QString storedValue() const;
    // Writes the item's row; the outcome is not looked at by the panel.
    QCoro::Task<bool> save() const;

    bool operator==(const TranslationSettingItem&) const = default;
};

// The font size of the section texts.
struct TranslationFontSize {
    static constexpr double kDefault = 14.0;
    static constexpr double kMin = 10.0;
    static constexpr double kMax = 30.0;
    static double clamp(double size);
    // The shortest decimal text that reads back as the same value ("17.53125", "18").
    static QString text(double size);
    // Whole points, halves up (17.5 -> 18).
    static double rounded(double size);
    static QCoro::Task<bool> save(QString text);
};

// What the stored rows of the module say.
struct TranslationSettings {
    QList<TranslationSettingItem> items; // in the order the rows applied them (see read)
    double fontSize = TranslationFontSize::kDefault;
    QStringList problems; // console lines about rows that did not parse

    // Applies the rows to the five defaults: a section row replaces its key's item and moves it
    // to the end; "fontsize" sets the size (clamped to 10..30, the default when not a number);
    // "autoPlayAfter" and unknown names are ignored.
    static TranslationSettings fromRows(const QMap<QString, QString>& rows);
    static QCoro::Task<TranslationSettings> read();
};

// One index repair: the item at `position` changes its index.
struct IndexRepair {
    int position;
    int from;
    int to;
};
// Gives every holder of a duplicated index (the first holder included) the smallest free index
// at or above a running counter, walking the list in order. Returns what changed.
QList<IndexRepair> fixDuplicateIndexes(QList<TranslationSettingItem>& items);
// The sort of the main page: by index, ascending, stable.
void sortByIndex(QList<TranslationSettingItem>& items);
// A dropped row of the settings list: the list reports the new position as the gap it was
// dropped into, so moving down lands at newIndex - 1. Every index becomes the item's position.
// False (nothing changed) when oldIndex is outside the list.
bool reorderItems(QList<TranslationSettingItem>& items, int oldIndex, int newIndex);

} // namespace orvan
