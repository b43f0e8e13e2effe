#pragma once
// The settings the library's player page keeps: their names, and the write that does not wait.
#include <QString>

namespace orvan {

inline const QString kDetailFontSizeSetting = QStringLiteral("font_size");
inline const QString kDetailSubtitleModeSetting = QStringLiteral("subtitle_mode");

// Writes a setting without waiting; shut-down still lets it finish. what names it in the log.
void saveDetailSetting(const QString& name, const QString& value, const QString& what);

} // namespace orvan
