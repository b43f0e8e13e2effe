#pragma once
// The local text-analysis service: its runtime's numbered packages (probe, download, verify,
// unpack), the service process (start with a readiness wait, watch, stop), and the background
// analysis of the user's subtitle lines into subtitle_nlp_analysis rows.
#include "analysis_transport.h"

#include "core/base/backstage_job.h"
#include "store/package_helper.h"
#include "store/subtitle_api.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvan {

// Delays and limits of the service; the product's values are the defaults.
struct NlpServiceTimings {
    int healthTimeoutMs = 500;
    int healthPauseMs = 200;
    int readinessMs = 120000;
    int requestTimeoutMs = 30000;
    int shutdownGraceMs = 1500;
    int earlierProcessWaitMs = 3000;
    int downloadConnectTimeoutMs = 30000;
    int downloadStallTimeoutMs = 60000;
    int maxInFlight = 100;
    int passSize = 500; // informative: the store hands out at most this many lines per pass
    int strikesBeforeGivingUp = 3;
    int silentTicksBeforeStopping = 3;
    // Whether the job that leaves no line pending asks the service to end (it is started again
    // for the next lines). A bench keeps it, to time every side against one warmed process.
    bool stopServiceWhenDone = true;
    // Tests: runs on the database worker as each write of analysis rows begins.
    std::function<void()> beforePassWrite;
};

// One answer of the service for a line as it came over the wire: the line task keeps only this,
// and the rows are made from it off the user-interface thread.
using LineReply = TransportReply;

// One analysed answer of the service for a line: its rows (all or none) or why it gave none.
struct LineAnalysis {
    bool answered = false;   // an HTTP answer arrived (any status)
    QList<QVariantMap> rows; // subtitle_nlp_analysis rows
    QString error;           // set when no rows were made from an answer with status 200
};

class NlpService {
public:
    static inline const QString kVersionName = QStringLiteral("version");
    static inline const QString kVersionDescription = QStringLiteral("python 服务包版本号");
    static inline const QString kJobMessage = QStringLiteral("准备AI神经网络解析资源 ...");
    // The launcher's exit code when the machine has no interpreter for the service.
    static constexpr int kLauncherNoInterpreter = 4;

    static NlpService& instance();
    // Tests: a fresh service with these timings (the old one's process is stopped first).
    static void resetForTest(NlpServiceTimings timings = {});

    // One tick of the start-up schedule: the runtime's update chain, then, when the signed-in
    // user has pending lines, the analysis job. Never raises: failures end up in the job and on
    // the console; errors that cannot heal by themselves stop analysis for this run.
    static QCoro::Task<void> start();
    QCoro::Task<void> tick();

    // The runtime's packages: installs every newer trusted package in order. Gives the folder of
    // the runtime to run: a downloaded package newer than 1, else the service installed with the
    // program (which counts as package 1), else a downloaded package 1; none when there is none.
    QCoro::Task<std::optional<QString>> updateChain();
    // Starts the service when it is not running and waits until it answers; raises on failure.
    QCoro::Task<void> startService(QString runtimeFolder);
    // Asks the service to end and clears the started flag.
    void stopService();
    // At quit: the shutdown request, then the process group after the grace period.
    QCoro::Task<void> stopAtQuit();
    // Ends the process group at once (no event loop needed).
    void killProcessGroup();

    // One analysis run under the job: passes until no line is pending.
    QCoro::Task<void> analyzeSubtitle(BackstageJobPtr job, QString runtimeFolder);
    // One request for one line, decoded into rows.
    QCoro::Task<LineAnalysis> analyzeLine(QString subtitleId, QString english, QString ownerId);
    // One request for one line, its answer left undecoded.
    QCoro::Task<LineReply> fetchLine(QString english);

    bool isStarted() const { return started_; }
    qint64 processId() const;
    bool stoppedForRun() const { return stoppedForRun_; }
    const NlpServiceTimings& timings() const { return timings_; }

    // Building blocks.
    static std::optional<QString> platformName(SystemArchitecture architecture);
    static QString packageUrl(const QString& platform, qint64 n);
    static QByteArray encodeQueryValue(const QString& text);
    static QString baseAddress();
    // The rows of an answer body (status 200) decoded by its content type; raises on a body that
    // is no JSON object or an item that is no object.
    static QList<QVariantMap> rowsOfAnswer(const QByteArray& body, const QString& contentType,
                                           const QString& subtitleId, const QString& ownerId);
    // The same with a given create_time for every row (one answer's rows share it).
    static QList<QVariantMap> rowsOfAnswer(const QByteArray& body, const QString& contentType,
                                           const QString& subtitleId, const QString& ownerId,
                                           const QString& createTime);
    static QString wordOfToken(const QString& token);
    // One analysed token of an answer: the columns of its row that come from the service.
    struct AnswerToken {
        QString word;
        std::optional<QString> tag, tagZh, pos, posZh;
        QString abbr, abbrZh;
    };
    // The analysed tokens of an answer body (status 200), in order; raises as rowsOfAnswer does.
    static std::vector<AnswerToken> tokensOfAnswer(const QByteArray& body, const QString& contentType);

private:
    explicit NlpService(NlpServiceTimings timings);
    ~NlpService();

    QCoro::Task<void> installPackage(qint64 n, QString platform, QString runtimeFolder);
    QCoro::Task<int> healthStatus();
    QCoro::Task<void> awaitEarlierProcess();
    void launch(const QString& runtimeFolder);
    // Passes overlap on the database worker. The lines of the pass after next are read as soon
    // as the next pass's lines are in, leaving out the lines of this pass and the next (their
    // rows are not written yet), and ahead of any write of this pass: a write that takes longer
    // than a pass's requests then holds up neither the next read nor the next pass's requests.
    // After that read, a pass's answered lines go to the database whenever the worker has
    // finished the write before, so the writes keep pace with the answers and the run ends one
    // short write after the last answer. Writes run in order.
    // Passes overlap on the wire too: once a pass has sent all its lines, the next pass's first
    // lines go out as the pass's own answers come in, so the service does not wait for the turn
    // from one pass to the next (not after a failed answer, nor while a pass sends lines one at
    // a time).
    struct PassPipeline {
        std::deque<QFuture<void>> writes;
        std::optional<QFuture<AnalysisPassLines>> next;      // the next pass's lines
        std::optional<QFuture<AnalysisPassLines>> afterNext; // the lines of the pass after it
        struct EarlyRequests {
            std::unique_ptr<AnalysisTransport::Batch> batch;
            QStringList ids; // the next pass's first fresh lines, in the order sent
        };
        std::optional<EarlyRequests> early; // the next pass's requests sent so far
    };
    struct PassOutcome {
        bool progressed = false; // any line got an answer or was given up
        AnalysisPassLines next;  // the lines of the next pass
    };
    // One pass's requests; its rows are handed to the pipeline's writes.
    QCoro::Task<PassOutcome> runPass(BackstageJobPtr job, AnalysisPassLines pass, QString userId,
                                     std::shared_ptr<PassPipeline> pipe);
    // Waits until at most `keep` writes are queued (ended ones are always taken); a failed write
    // fails the job and raises.
    static QCoro::Task<void> finishWrites(BackstageJobPtr job, std::shared_ptr<PassPipeline> pipe,
                                          size_t keep = 0);
    void stopForRun(const QString& why);

    NlpServiceTimings timings_;
    bool started_ = false;
    bool stoppedForRun_ = false;
    bool platformReported_ = false;
    qint64 unverifiedReported_ = 0;
    int silentTicks_ = 0;
    QHash<QString, int> strikes_;
    QString runtimeFolder_;
    qint64 runtimeVersion_ = 0;
    int lastExitCode_ = 0;
    QPointer<QProcess> process_;
    qint64 processId_ = 0;
    // Made once per program run and handed to the service in its environment; only a request
    // that carries it may end the service. Never logged.
    QByteArray shutdownSecret_;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::unique_ptr<AnalysisTransport> transport_; // the analysis requests' network thread
    // Receiver of the process's signals: destroying the service disconnects them.
    std::unique_ptr<QObject> context_;
};

} // namespace orvan
