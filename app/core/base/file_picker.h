#pragma once
// The file-open dialog, reached through the platform's file selector. Tests put their own picker
// in front of it.
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>

namespace orvan {

class FilePicker {
public:
    // `several` is false for a one-file pick; the answer then holds at most one path.
    using OpenFiles =
        std::function<QCoro::Task<QStringList>(QString title, QStringList extensions, bool several)>;
    // Several files of the given extensions (compared ignoring case), the dialog opening in
    // `startFolder` (the home folder when empty); empty when cancelled.
    static QCoro::Task<QStringList> openFiles(QString title, QStringList extensions,
                                              QString startFolder = {});
    // One file, or an empty text when cancelled.
    static QCoro::Task<QString> openFile(QString title, QStringList extensions, QString startFolder = {});
    // nullptr restores the platform's dialog.
    static void setOverride(OpenFiles picker);
};

} // namespace orvan
