/*
 * Asks the platform for files to import and remembers the folder of the first one chosen for the
 * next time. An installed override takes the place of both the dialog and the remembered folder.
 */
#include "file_picker.h"

#include "core/base/host_channels.h"
#include "core/session/prefs_manager.h"

#include <QFileInfo>

namespace orvan {

namespace {
// An empty function means that no override is set.
FilePicker::OpenFiles& overridePicker() {
    static FilePicker::OpenFiles picker;
    return picker;
}
} // namespace

void FilePicker::setOverride(OpenFiles picker) {
    overridePicker() = std::move(picker);
}

QCoro::Task<QStringList> FilePicker::openFiles(QString title, QStringList extensions) {
    if (overridePicker()) {
        // A copy, so that replacing the override during the wait does not destroy the function
        // being run.
        FilePicker::OpenFiles picker = overridePicker();
        QStringList chosen = co_await picker(title, extensions);
        co_return chosen;
    }
    // The dialog opens where files were chosen last time (the home folder at first).
    const std::optional<QString> kept = co_await PrefsManager::getImportFolder();
    // A remembered folder that has since gone is passed as empty text.
    const QString start = kept && QFileInfo(*kept).isDir() ? *kept : QString();
    QVariantList args;
    args << title << QVariant(extensions) << start;
    const QString method = QStringLiteral("openFiles");
    const QVariant answer = co_await HostChannels::invoke(channel::fileSelector, method, args);
    const QStringList chosen = answer.toStringList();
    // Cancelling leaves the remembered folder as it was.
    if (!chosen.isEmpty()) {
        const QString folder = QFileInfo(chosen.first()).absolutePath();
        co_await PrefsManager::setImportFolder(folder);
    }
    co_return chosen;
}

} // namespace orvan
