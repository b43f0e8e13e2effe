/*
 * Loads Qt's own Chinese texts and installs them once per process. After a success later calls
 * return true and ignore their directory; a failed load leaves installed null, so another call
 * tries again.
 */
#include "core/base/qt_translations.h"

#include "core/base/log.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace orvan {

bool QtTranslations::install(const QString& directory) {
    static QTranslator* installed = nullptr;
    if (installed) return true;
    const QString dir = directory.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : directory;
    // The application owns the translator, as installTranslator() does not.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), dir)) {
        delete translator;
        Log::warn(QStringLiteral("未找到 Qt 的中文翻译（qtbase_zh_CN），系统对话框将显示英文: ") + dir);
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

} // namespace orvan
