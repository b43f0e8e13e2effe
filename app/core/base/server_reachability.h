#pragma once
// Whether the servers answer. Every reply of a watched network manager tells: an HTTP status
// means they answer; a refused, reset or timed-out connection or an unknown host means they do
// not. When they answer again after they did not, answeredAgain() is emitted. While some work
// waits for that, a small request goes to the server every period, so that the return is noticed
// also while nothing else asks the servers.
#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace orvan {

class ServerReachability : public QObject {
    Q_OBJECT
public:
    explicit ServerReachability(int probePeriodMs = 15000, QObject* parent = nullptr);

    // The process-wide one; the network manager of the user-interface thread reports to it.
    static ServerReachability& instance();

    void watch(QNetworkAccessManager* manager);
    bool answering() const { return answering_; }
    // A reply's word on the servers (the watched managers call it for every reply).
    void noteReply(QNetworkReply* reply);
    // Probing runs while someone waits for the servers to answer again.
    void setWaiting(bool waiting);
    bool waiting() const;
    // Where the probe asks (the configured server when not set).
    void setProbeUrl(const QUrl& url) { probeUrl_ = url; }
    void setProbePeriodMs(int ms);
    // The reason of a failed piece of work for the learner: the servers' silence when they do
    // not answer, else the given text.
    QString explain(const QString& otherwise) const;

Q_SIGNALS:
    void answeredAgain();

private:
    void probe();

    bool answering_ = true;
    QTimer* timer_;
    QUrl probeUrl_;
};

} // namespace orvan
