#pragma once
// Probing and downloading the numbered packages of the language libraries and the analysis
// runtime. A download streams to a temporary name beside the target and is renamed only when
// complete; a connection that does not open in time or a transfer that stalls ends with an error.
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <stdexcept>

namespace orvan {

class PackageTransferError : public std::runtime_error {
public:
    enum class Kind { connectTimeout, stalled, transport, file };
    PackageTransferError(Kind kind, const QString& message)
        : std::runtime_error(message.toStdString()), kind_(kind), message_(message) {}
    Kind kind() const { return kind_; }
    const QString& message() const { return message_; }

private:
    Kind kind_;
    QString message_;
};

struct PackageTransferOptions {
    int connectTimeoutMs = 30000;
    int stallTimeoutMs = 60000; // longest pause between two pieces of the answer
    int maxRedirects = 5;
    // (received, total or -1) on every piece of the body.
    std::function<void(qint64, qint64)> progress;
};

class PackageTransfer {
public:
    // HEAD: the status (0 never: a transport failure raises PackageTransferError).
    static QCoro::Task<int> probe(QString url, PackageTransferOptions options = {});
    // GET into savePath. On 200 the body is written and the status returned; on any other status
    // nothing is written and the status returned. Transport failures raise.
    static QCoro::Task<int> download(QString url, QString savePath, PackageTransferOptions options = {});
};

} // namespace orvan
