#include "file_picker.h"

#include "core/base/host_channels.h"

namespace orvan {

namespace {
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
        FilePicker::OpenFiles picker = overridePicker();
        QStringList chosen = co_await picker(title, extensions);
        co_return chosen;
    }
    QVariantList args;
    args << title << QVariant(extensions);
    const QString method = QStringLiteral("openFiles");
    const QVariant answer = co_await HostChannels::invoke(channel::fileSelector, method, args);
    co_return answer.toStringList();
}

} // namespace orvan
