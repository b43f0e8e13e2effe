/*
 * Tries the versioned file name before the plain one and reports only the second attempt's error;
 * requireAll() belongs after the last resolve(), so that one exception names every missing
 * function.
 */
#include "core/base/lazy_library.h"

namespace orvan {

LibraryLoader::LibraryLoader(const QString& name, int version, QString failure)
    : failure_(std::move(failure)) {
    library_.setFileNameAndVersion(name, version);
    if (library_.load()) return;
    library_.setFileName(name);
    if (!library_.load()) throw std::runtime_error((failure_ + library_.errorString()).toStdString());
}

void LibraryLoader::requireAll() const {
    if (!missing_.isEmpty())
        throw std::runtime_error(
            (failure_ + QStringLiteral("缺少函数 ") + missing_.join(QStringLiteral(", "))).toStdString());
}

} // namespace orvan
