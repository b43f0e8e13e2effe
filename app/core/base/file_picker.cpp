/*
 * Asks the user for files through the host's file selector, or through a replacement function when
 * one is set; openFile() and openFiles() differ only in the several flag and the shape of the
 * result.
 */
#include "core/base/file_picker.h"

#include "core/base/host_channels.h"

namespace orvan {

namespace {
FilePicker::OpenFiles& overridePicker() {
    static FilePicker::OpenFiles picker;
    return picker;
}

QCoro::Task<QStringList> pick(QString title, QStringList extensions, QString startFolder, bool several) {
    if (overridePicker()) {
        // The function is copied, so a setOverride() call during the await cannot destroy the one
        // that is running.
        FilePicker::OpenFiles picker = overridePicker();
        QStringList chosen = co_await picker(title, extensions, several);
        co_return chosen;
    }
    QVariantList args;
    args << title << QVariant(extensions) << startFolder;
    const QString method = several ? QStringLiteral("openFiles") : QStringLiteral("openFile");
    const QVariant answer = co_await HostChannels::invoke(channel::fileSelector, method, args);
    co_return answer.toStringList();
}
} // namespace

void FilePicker::setOverride(OpenFiles picker) {
    overridePicker() = std::move(picker);
}

QCoro::Task<QStringList> FilePicker::openFiles(QString title, QStringList extensions, QString startFolder) {
    QStringList chosen = co_await pick(std::move(title), std::move(extensions), std::move(startFolder), true);
    co_return chosen;
}

QCoro::Task<QString> FilePicker::openFile(QString title, QStringList extensions, QString startFolder) {
    const QStringList chosen =
        co_await pick(std::move(title), std::move(extensions), std::move(startFolder), false);
    // value(0) gives an empty string when the list is empty, where at(0) would be out of range.
    co_return chosen.value(0);
}

} // namespace orvan
