#pragma once
#include <QPixmap>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace orvan {

class NetworkImage {
public:
    // Downloads and decodes a picture; none when the address is empty, unreachable or not a picture.
    static QCoro::Task<std::optional<QPixmap>> fetch(QString url);
};

} // namespace orvan
