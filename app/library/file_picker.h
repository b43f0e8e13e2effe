#pragma once
// The file-open dialog of the import, reached through the platform's file selector. Tests put
// their own picker in front of it.
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>

namespace orvan {

class FilePicker {
public:
    using OpenFiles = std::function<QCoro::Task<QStringList>(QString title, QStringList extensions)>;
    // Several files of the given extensions (compared ignoring case); empty when cancelled.
    static QCoro::Task<QStringList> openFiles(QString title, QStringList extensions);
    // nullptr restores the platform's dialog.
    static void setOverride(OpenFiles picker);
};

} // namespace orvan
