#pragma once
#include <QString>

namespace orvan {

// Qt's own texts (the context menu of a text field, the file dialogs, the standard buttons) in
// Chinese: loads Qt's zh_CN translation of its base module (Debian's qt6-translations-l10n) into
// the application. Returns false, with a warning, when the translation is not installed; the
// texts then stay English and nothing else changes.
class QtTranslations {
public:
    static bool install(const QString& directory = QString());
};

} // namespace orvan
