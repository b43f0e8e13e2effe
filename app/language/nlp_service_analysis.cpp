// The language service's analysis: one line on demand, and a subtitle's lines in passes whose
// answers are decoded off the main thread and written in batches.
#include "nlp_service.h"

#include "nlp_service_support.h"

#include "device_settings.h"
#include "language_settings.h"
#include "nlp_labels.h"
#include "package_transfer.h"

#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/base/path_converter.h"
#include "core/base/thread_scheduling.h"
#include "core/base/time_utils.h"
#include "core/session/prefs_manager.h"
#include "store/database_helper.h"
#include "store/subtitle_api.h"
#include "store/worker_result.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QUuid>
#include <QtConcurrent/QtConcurrent>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcoroprocess.h>

#include <algorithm>
#include <csignal>
#include <limits>
#include <memory>
#include <stdexcept>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace orvan {

// ---------------------------------------------------------------- analysis

namespace {
// A line's request path, after the service's base address.
QByteArray analyzeTarget(const QString& english) {
    return "/analyze?text=" + NlpService::encodeQueryValue(english);
}
} // namespace

QCoro::Task<LineReply> NlpService::fetchLine(QString english) {
    QByteArray target = baseAddress().toUtf8() + analyzeTarget(english);
    AnalysisTransport::Pending pending = transport_->get(std::move(target), timings_.requestTimeoutMs);
    co_return co_await pending;
}

QCoro::Task<LineAnalysis> NlpService::analyzeLine(QString subtitleId, QString english, QString ownerId) {
    const LineReply reply = co_await fetchLine(english);
    LineAnalysis out;
    out.answered = reply.status != 0;
    out.error = reply.error;
    if (reply.status != 200) co_return out;
    try {
        out.rows = rowsOfAnswer(reply.body, reply.contentType, subtitleId, ownerId);
    } catch (const std::exception& e) {
        out.error = QString::fromUtf8(e.what());
        out.rows.clear();
    }
    co_return out;
}

namespace {

// The columns of an analysis row, in the order of the prepared insert.
const QStringList& analysisColumns() {
    static const QStringList columns{
        QStringLiteral("id"),          QStringLiteral("create_time"), QStringLiteral("user_id"),
        QStringLiteral("subtitle_id"), QStringLiteral("word"),        QStringLiteral("tag"),
        QStringLiteral("tagZh"),       QStringLiteral("pos"),         QStringLiteral("posZh"),
        QStringLiteral("abbr"),        QStringLiteral("abbrZh")};
    return columns;
}

const Sql& analysisInsert() {
    static const Sql sql = "INSERT INTO subtitle_nlp_analysis ("_sql + Sql::identifiers(analysisColumns()) +
                           ") VALUES ("_sql + Sql::placeholders(analysisColumns().size()) + ")"_sql;
    return sql;
}

// An answer with status 200 as the line task got it. Decoding it, building its rows (a random
// id and the labels per word) and encoding them take longer than sending the request: on the
// user-interface thread they held up the next requests, and on the database worker they made
// the pass's write longer than its requests. They are decoded on the thread pool in small
// groups while the pass's requests are still out.
struct AnswerToDecode {
    QString subtitleId;
    QString ownerId;
    QByteArray body;
    QString contentType;
    qint64 answeredAtMicros = 0;
};

// The tokens of one answer, all or none; an answer that gives none is said on the console.
std::vector<NlpService::AnswerToken> decodeAnswer(const AnswerToDecode& answer) {
    try {
        return NlpService::tokensOfAnswer(answer.body, answer.contentType);
    } catch (const std::exception& e) {
        nlpLogLine(QStringLiteral("分析字幕失败 (subtitleId=") + answer.subtitleId + QStringLiteral("): ") +
                   QString::fromUtf8(e.what()));
        return {};
    }
}

// An answer's create_time as TimeUtils::isoLocal writes it. The date and time of day are written
// once a second per thread (a local time zone moves only by whole seconds): converting each
// answer's instant to local time took an eighth of the decoding.
QString createTimeText(qint64 micros) {
    thread_local qint64 second = std::numeric_limits<qint64>::min();
    thread_local QString prefix; // yyyy-MM-ddTHH:mm:ss.
    const qint64 s = micros >= 0 ? micros / 1000000 : -((-micros + 999999) / 1000000);
    if (s != second) {
        const QString whole = TimeUtils::isoLocal(s * 1000000);
        prefix = whole.left(whole.size() - 3);
        second = s;
    }
    const qint64 within = micros - s * 1000000; // 0 .. 999,999
    const int ms = int(within / 1000), us = int(within % 1000);
    const char digits[] = {char('0' + ms / 100), char('0' + ms / 10 % 10), char('0' + ms % 10),
                           char('0' + us / 100), char('0' + us / 10 % 10), char('0' + us % 10)};
    return prefix + QLatin1StringView(digits, us != 0 ? 6 : 3);
}

// A group's rows, in the order the answers arrived, ready for one prepared insert (the columns
// of analysisColumns()). Encoded straight from the tokens: a map per row cost more than the
// parsing.
EncodedRows encodedAnalysisRows(const QList<AnswerToDecode>& answers) {
    // Decoded rows wait for a write of several hundred lines anyway: the decoding yields to the
    // threads that others wait on (the network thread, which the service waits on; the user
    // interface).
    const BatchWorkScope batchWork;
    std::vector<std::vector<NlpService::AnswerToken>> decoded;
    decoded.reserve(size_t(answers.size()));
    qsizetype total = 0;
    for (const AnswerToDecode& answer : answers) {
        decoded.push_back(decodeAnswer(answer));
        total += qsizetype(decoded.back().size());
    }
    EncodedRows out(int(analysisColumns().size()));
    out.reserveRows(total);
    auto optional = [&out](const std::optional<QString>& value) {
        if (value)
            out.addText(*value);
        else
            out.addNull();
    };
    for (qsizetype a = 0; a < answers.size(); ++a) {
        const AnswerToDecode& answer = answers[a];
        if (decoded[size_t(a)].empty()) continue;
        const QString createTime = createTimeText(answer.answeredAtMicros);
        for (const NlpService::AnswerToken& t : decoded[size_t(a)]) {
            out.addText(nlpTimeOrderedId());
            out.addText(createTime);
            out.addText(answer.ownerId);
            out.addText(answer.subtitleId);
            out.addText(t.word);
            optional(t.tag);
            optional(t.tagZh);
            optional(t.pos);
            optional(t.posZh);
            out.addText(t.abbr);
            out.addText(t.abbrZh);
        }
    }
    return out;
}

constexpr int kDecodeGroup = 25;

// Answers taken in one turn of the job's thread: the transport wakes the thread once this many
// are in, or half of those still out when fewer are (an answer that is slow to come then holds
// back at most half of the rest). A thread with nothing else to do was woken for every answer or
// two, and a pause on a timer to gather more woke it twice per turn and held the last answers of
// a pass for nothing.
constexpr qsizetype kGatheredAnswers = 16;

struct PassBatch {
    QList<AnswerToDecode> answers;       // not yet handed to the thread pool
    QList<QFuture<EncodedRows>> decoded; // groups being decoded, in order
    void decodeWaiting() {
        if (answers.isEmpty()) return;
        decoded << QtConcurrent::run(encodedAnalysisRows, std::exchange(answers, {}));
    }
    QStringList marked; // subtitle ids answered (or given up) in this pass, not yet handed to a write
    int answered = 0;
    bool wroteEarly = false; // some lines went to the database before the pass's end
};

// The fewest answered lines that go to the database while a pass's requests are out; the rest of
// a pass goes with its end. A commit writes out every page it touched, and the analysis rows
// touch pages all over their indexes: writes as small as an idle worker allowed (often under 20
// lines) cost the worker a third more time per line than writes of whole passes. With at least
// 200 lines a write, the copies of those pages into the write-ahead log were still a fifth of the
// worker's time per line; 300 keeps a write early in a pass whose last answers are slow (a pass
// holds at most 500 lines) with fewer commits per pass.
constexpr int kSmallestWrite = 300;

// The same in the run's last pass, until its lines are all sent. There the worker has no next
// pass to catch up in: a write of 300 lines (30 ms) started late in the pass was often still
// running when the last answers came in, and the run's end waited for it and then for the write
// of every line answered meanwhile: for 5,000 lines the job ended a median 19 ms after the last
// answer, 6 ms with writes of 100 lines.
constexpr int kSmallestLastPassWrite = 100;

// Analysis rows can always be made again: a line whose rows and mark a power cut takes away
// (they are in one transaction, never one without the other) is pending again and is analysed
// once more. So their commits do not wait for the disk (with the write-ahead log, synchronous
// NORMAL still keeps the file whole); on a busy disk a commit's wait took up to 160 ms and held
// up every write behind it. The connection's own setting comes back after each write, before any other
// statement runs.
class CommitWithoutDiskWait {
public:
    explicit CommitWithoutDiskWait(SqlConnection& db) : db_(db) {
        const Rows rows = db_.query("PRAGMA synchronous"_sql);
        before_ = rows.isEmpty() ? 2 : rows.first().value(QStringLiteral("synchronous")).toLongLong();
        db_.exec("PRAGMA synchronous = NORMAL"_sql);
    }
    ~CommitWithoutDiskWait() {
        try {
            db_.exec("PRAGMA synchronous = "_sql + Sql::integer(before_));
        } catch (...) {
        }
    }
    CommitWithoutDiskWait(const CommitWithoutDiskWait&) = delete;
    CommitWithoutDiskWait& operator=(const CommitWithoutDiskWait&) = delete;

private:
    SqlConnection& db_;
    qint64 before_ = 2;
};

// One transaction: the rows of the decoded groups, then the marks of their lines (a line's rows
// and its mark are always written together).
QFuture<void> enqueueWrite(QList<QFuture<EncodedRows>> decoded, QStringList marked, QString userId,
                           std::function<void()> hook) {
    auto write = [decoded = std::move(decoded), marked = std::move(marked), userId,
                  hook = std::move(hook)](SqlConnection& db) {
        if (hook) hook();
        // One prepared statement per group of rows: a statement per row made the write take
        // about as long as the pass's requests. The groups are decoded by now or nearly so.
        QList<EncodedRows> groups;
        for (const QFuture<EncodedRows>& group : decoded)
            groups << group.result();
        const CommitWithoutDiskWait noDiskWait(db);
        db.transaction([&] {
            for (const EncodedRows& rows : groups)
                if (rows.rowCount() > 0) db.executeBatch(analysisInsert(), rows);
            QList<QVariantList> marks;
            for (const QString& id : marked)
                marks << QVariantList{1, id, userId};
            if (!marks.isEmpty())
                db.executeBatch("UPDATE subtitle SET need_nlp_analysis = ? WHERE id = ? AND user_id = ?"_sql,
                                marks);
        });
    };
    return DatabaseHelper::instance().enqueue(write);
}

} // namespace

namespace {
QCoro::Task<void> waitQuietly(QFuture<void> future) {
    try {
        co_await future;
    } catch (...) {
    }
}

// The analysis rows' indexes take their entries all over the index (by word and function), so
// with SQLite's default page cache of 2 MB a write spilled pages in the middle of its
// transaction, wrote them again at its commit and read them back for the next rows (for 5,000
// lines: 20,000 page reads and 32,000 page writes; 4,800 and 17,700 with this cache). The job
// runs with a page cache of this size, and the connection gets its own size back after the job
// (the cache shrinks again).
constexpr qint64 kJobPageCacheKb = 32 * 1024;

// A commit that takes the write-ahead log past SQLite's checkpoint threshold (1,000 pages, every
// two or three writes of the job) copies the log into the file and waits for the disk; on a busy
// disk such commits took 50-150 ms where the others took 20-30 ms, and the read of the next
// pass's lines, queued behind them on the worker, left the service without requests between
// passes. The job checkpoints past this many pages instead (64 MB of log with 4 KB pages); the
// connection gets its own threshold back after the job, and its next commit past that
// threshold checkpoints as before.
constexpr qint64 kJobCheckpointPages = 16384;

// The connection's settings the job changes, as they were before it.
struct JobSettingsBefore {
    qint64 cacheSize = -2000;      // in SQLite's terms
    qint64 checkpointPages = 1000; // the write-ahead log's checkpoint threshold
};

qint64 pragmaValue(SqlConnection& db, const Sql& pragma, const QString& column, qint64 fallback) {
    const Rows rows = db.query(pragma);
    return rows.isEmpty() ? fallback : rows.first().value(column).toLongLong();
}

// Gives the connection's settings before it widens the page cache and raises the checkpoint
// threshold for the job.
JobSettingsBefore widenForJob(SqlConnection& db) {
    JobSettingsBefore before;
    before.cacheSize = pragmaValue(db, "PRAGMA cache_size"_sql, QStringLiteral("cache_size"), -2000);
    before.checkpointPages =
        pragmaValue(db, "PRAGMA wal_autocheckpoint"_sql, QStringLiteral("wal_autocheckpoint"), 1000);
    db.exec("PRAGMA cache_size = "_sql + Sql::integer(-kJobPageCacheKb));
    db.exec("PRAGMA wal_autocheckpoint = "_sql + Sql::integer(kJobCheckpointPages));
    return before;
}

// Gives the connection its settings back when the job ends, however it ends; queued behind the
// job's last statement.
struct JobSettings {
    std::optional<JobSettingsBefore> before;
    JobSettings() = default;
    JobSettings(const JobSettings&) = delete;
    JobSettings& operator=(const JobSettings&) = delete;
    ~JobSettings() {
        if (!before) return;
        try {
            DatabaseHelper::instance().enqueue([was = *before](SqlConnection& db) {
                db.exec("PRAGMA cache_size = "_sql + Sql::integer(was.cacheSize));
                db.exec("PRAGMA wal_autocheckpoint = "_sql + Sql::integer(was.checkpointPages));
            });
        } catch (...) {
        }
    }
};
} // namespace

QCoro::Task<void> NlpService::finishWrites(BackstageJobPtr job, std::shared_ptr<PassPipeline> pipe,
                                           size_t keep) {
    // A write that has ended is looked at at once, so that its failure ends the job early.
    while (!pipe->writes.empty() && (pipe->writes.size() > keep || pipe->writes.front().isFinished())) {
        QFuture<void> future = pipe->writes.front();
        pipe->writes.pop_front();
        try {
            co_await future;
        } catch (const std::exception& e) {
            const QString message =
                QStringLiteral("AI神经网络正在进行字幕解析资源处理失败: ") + QString::fromUtf8(e.what());
            job->emitJobChange(BackstageJobStatus::failed, message);
            throw;
        }
    }
}

QCoro::Task<NlpService::PassOutcome> NlpService::runPass(BackstageJobPtr job, AnalysisPassLines pass,
                                                         QString userId, std::shared_ptr<PassPipeline> pipe) {
    const QList<GetUnAnalyzedSubtitleDto>& lines = pass.lines;
    co_await startService(runtimeFolder_);
    const double done = pass.total > 0 ? double(pass.total - pass.waiting) / double(pass.total) * 100.0 : 0.0;
    job->emitJobChange(BackstageJobStatus::running,
                       QStringLiteral("AI神经网络正在进行字幕解析:") +
                           QString::number(std::clamp(done, 0.0, 100.0), 'f', 2) + QLatin1Char('%'));
    QStringList inPass;
    for (const GetUnAnalyzedSubtitleDto& line : lines)
        inPass << line.id;
    auto readExcluding = [userId](QStringList excluding) {
        auto read = [userId, excluding](SqlConnection& db) {
            return SubtitleApi::readAnalysisPass(db, userId, excluding);
        };
        return DatabaseHelper::instance().enqueue(read);
    };
    // The first pass reads the next one's lines now; later passes find them read already.
    if (!pipe->next) pipe->next = readExcluding(inPass);

    auto batch = std::make_shared<PassBatch>();
    nlpLogLine(QStringLiteral("开始并发分析 ") + QString::number(lines.size()) +
               QStringLiteral(" 个字幕（并发数: ") + QString::number(timings_.maxInFlight) +
               QStringLiteral("）..."));

    // Whether the next pass's lines are in: then the pass after it is read at once (not in the
    // last pass, whose next one has no lines), ahead of this pass's writes, which may start.
    auto readAheadQueued = [pipe, inPass, readExcluding] {
        if (pipe->afterNext) return true;
        if (!pipe->next || !pipe->next->isFinished()) return false;
        AnalysisPassLines next;
        try {
            next = pipe->next->result();
        } catch (...) {
            return false; // the pass's end says why
        }
        if (next.lines.isEmpty()) return true;
        QStringList excluding = inPass;
        for (const GetUnAnalyzedSubtitleDto& line : next.lines)
            excluding << line.id;
        pipe->afterNext = readExcluding(excluding);
        return true;
    };
    auto writeGroup = [batch, pipe, userId, hook = timings_.beforePassWrite] {
        batch->decodeWaiting();
        batch->wroteEarly = true;
        pipe->writes.push_back(
            enqueueWrite(std::exchange(batch->decoded, {}), std::exchange(batch->marked, {}), userId, hook));
    };
    // The lines answered so far go to the database when the worker is done with the write
    // before and kSmallestWrite lines are waiting (kSmallestLastPassWrite in the run's last
    // pass): the writes grow while the database is the slower side. In the run's last stretch
    // (the last pass, its lines all sent) any number goes: the run ends with the write of the
    // lines answered last, and a write of the lines answered while the one before ran is shorter
    // than one of a pass's last few hundred.
    auto writeWhenIdle = [batch, pipe, readAheadQueued, writeGroup](bool allSent) {
        if (!readAheadQueued()) return;
        // With the read-ahead queued, no read of the pass after next means no next pass.
        const bool lastPass = !pipe->afterNext;
        const qsizetype smallest = !lastPass ? kSmallestWrite : allSent ? 1 : kSmallestLastPassWrite;
        if (batch->marked.size() < smallest) return;
        if (pipe->writes.empty() || pipe->writes.back().isFinished()) writeGroup();
    };
    // An unanswered line counts against itself only while the service is still there; a
    // service that went away is restarted by the next pass or tick instead.
    auto handle = [this, batch](const GetUnAnalyzedSubtitleDto& line, const QString& owner, LineReply& reply,
                                bool serviceAlive) {
        if (reply.status != 0) {
            ++batch->answered;
            batch->marked << line.id;
            if (!strikes_.isEmpty()) strikes_.remove(line.id);
            // Any other status marks the line without rows.
            if (reply.status == 200)
                batch->answers << AnswerToDecode{line.id, owner, std::move(reply.body), reply.contentType,
                                                 Clock::instance().nowMicros()};
            if (batch->answers.size() >= kDecodeGroup) batch->decodeWaiting();
            return;
        }
        nlpLogLine(QStringLiteral("分析字幕失败 (subtitleId=") + line.id + QStringLiteral("): ") +
                   reply.error);
        if (!serviceAlive) return;
        const int strikes = ++strikes_[line.id];
        if (strikes >= timings_.strikesBeforeGivingUp) {
            // A line the service never answers is not sent for ever: it is marked without rows.
            nlpLogLine(QStringLiteral("字幕多次无应答，标记为已解析 (subtitleId=") + line.id +
                       QLatin1Char(')'));
            batch->marked << line.id;
            strikes_.remove(line.id);
        }
    };
    const QString shared3000 = QStringLiteral("3000");
    auto ownerOf = [&shared3000, &userId](const GetUnAnalyzedSubtitleDto& line) -> const QString& {
        return line.is3000Word == 1 ? shared3000 : userId;
    };
    auto attempt = [this, handle, ownerOf](GetUnAnalyzedSubtitleDto line) -> QCoro::Task<bool> {
        LineReply reply = co_await fetchLine(line.english);
        bool alive = true;
        if (reply.status == 0) {
            const int health = co_await healthStatus();
            alive = health != 0;
        }
        const bool answered = reply.status != 0;
        handle(line, ownerOf(line), reply, alive);
        co_return answered;
    };

    // Lines that went unanswered before are sent one at a time after the others, and only while
    // the service is alive, so one line that breaks the service takes no other line with it.
    QList<GetUnAnalyzedSubtitleDto> fresh;
    QList<GetUnAnalyzedSubtitleDto> suspects;
    for (const GetUnAnalyzedSubtitleDto& line : lines)
        (strikes_.contains(line.id) ? suspects : fresh) << line;

    // The fresh lines go out together, at most maxInFlight at a time; each batch of answers that
    // came in meanwhile is taken in one turn, the requests that take their places first.
    {
        auto newBatch = [this] {
            return std::make_unique<AnalysisTransport::Batch>(*transport_, baseAddress().toUtf8(),
                                                              timings_.requestTimeoutMs);
        };
        std::unique_ptr<AnalysisTransport::Batch> requests;
        qsizetype sent = 0;
        qsizetype out = 0;
        // The requests the pass before sent for this pass's first fresh lines are this pass's own
        // (their answers may be in already). Should those lines not be this pass's first fresh
        // ones (never seen so far), their answers go nowhere and the lines are sent again.
        if (std::optional<PassPipeline::EarlyRequests> early = std::exchange(pipe->early, std::nullopt)) {
            bool same = early->ids.size() <= fresh.size();
            for (qsizetype i = 0; same && i < early->ids.size(); ++i)
                same = fresh[i].id == early->ids[i];
            if (same) {
                requests = std::move(early->batch);
                sent = out = early->ids.size();
            }
        }
        if (!requests) requests = newBatch();
        auto sendMore = [&] {
            std::vector<std::pair<quint64, QByteArray>> targets;
            for (; out < timings_.maxInFlight && sent < fresh.size(); ++sent, ++out)
                targets.emplace_back(quint64(sent), analyzeTarget(fresh[sent].english));
            if (!targets.empty()) requests->send(std::move(targets));
        };
        // With all of this pass's lines sent, the next pass's first fresh lines take the places
        // of this pass's answers, in their own batch, when the next pass's lines are read. Not
        // while this pass has lines sent one at a time (one may break the service, and it takes
        // no other line with it), nor once an answer failed (the service may be going).
        bool answerFailed = false;
        std::optional<QList<GetUnAnalyzedSubtitleDto>> nextFresh;
        auto sendNextPassEarly = [&] {
            if (sent < fresh.size() || !suspects.isEmpty() || answerFailed) return;
            if (!nextFresh) {
                if (!pipe->next || !pipe->next->isFinished()) return;
                nextFresh.emplace();
                AnalysisPassLines next;
                try {
                    next = pipe->next->result();
                } catch (...) {
                    return; // the pass's end says why
                }
                for (const GetUnAnalyzedSubtitleDto& line : next.lines)
                    if (!strikes_.contains(line.id)) *nextFresh << line;
                if (nextFresh->isEmpty()) return;
                pipe->early.emplace(PassPipeline::EarlyRequests{newBatch(), {}});
            }
            if (!pipe->early) return;
            QStringList& ids = pipe->early->ids;
            std::vector<std::pair<quint64, QByteArray>> targets;
            for (qsizetype next = ids.size();
                 out + ids.size() < timings_.maxInFlight && next < nextFresh->size(); ++next) {
                targets.emplace_back(quint64(next), analyzeTarget((*nextFresh)[next].english));
                ids << (*nextFresh)[next].id;
            }
            if (!targets.empty()) pipe->early->batch->send(std::move(targets));
        };
        sendMore();
        sendNextPassEarly();
        while (out > 0) {
            // The transport holds the requests queued behind the ones on the wire meanwhile, so
            // the service waits for none.
            std::vector<AnalysisTransport::Batch::Answer> answers =
                co_await requests->answers(size_t(std::clamp<qsizetype>(out / 2, 1, kGatheredAnswers)));
            out -= qsizetype(answers.size());
            for (const AnalysisTransport::Batch::Answer& answer : answers)
                answerFailed = answerFailed || answer.reply.status == 0;
            sendMore();
            sendNextPassEarly();
            bool alive = true;
            for (const AnalysisTransport::Batch::Answer& answer : answers)
                if (answer.reply.status == 0) {
                    alive = (co_await healthStatus()) != 0;
                    break;
                }
            for (AnalysisTransport::Batch::Answer& answer : answers) {
                const GetUnAnalyzedSubtitleDto& line = fresh[qsizetype(answer.tag)];
                handle(line, ownerOf(line), answer.reply, alive);
            }
            writeWhenIdle(sent == fresh.size() && suspects.isEmpty());
        }
    }
    for (const GetUnAnalyzedSubtitleDto& line : suspects) {
        if (!started_) break;
        const bool answered = co_await attempt(line);
        writeWhenIdle(false);
        if (!answered) break; // the rest wait for a service that answers
    }

    nlpLogLine(QStringLiteral("所有分析任务完成，开始提交数据库..."));
    PassOutcome outcome;
    outcome.progressed = batch->answered > 0 || !batch->marked.isEmpty() || batch->wroteEarly;
    // The next pass's lines were read before this pass's writes; the pass after that was read
    // during this pass as soon as they were in, or is read now, ahead of this pass's last write.
    QFuture<AnalysisPassLines> next = *pipe->next;
    outcome.next = co_await next;
    readAheadQueued();
    pipe->next = std::exchange(pipe->afterNext, std::nullopt);
    // Writes run in order; a write of this pass and the last one of the pass before may still
    // be waiting, and the pass after next need not wait for them.
    co_await finishWrites(job, pipe, 2);
    batch->decodeWaiting();
    if (!batch->marked.isEmpty() || !batch->decoded.isEmpty()) writeGroup();
    co_return outcome;
}

QCoro::Task<void> NlpService::analyzeSubtitle(BackstageJobPtr job, QString runtimeFolder) {
    Q_UNUSED(runtimeFolder);
    auto pipe = std::make_shared<PassPipeline>();
    JobSettings settings;
    std::exception_ptr failure;
    try {
        co_await DatabaseHelper::instance().database();
        settings.before = co_await DatabaseHelper::instance().run(widenForJob);
        const QString userId = co_await PrefsManager::getUserId();
        auto readAll = [userId](SqlConnection& db) { return SubtitleApi::readAnalysisPass(db, userId, {}); };
        AnalysisPassLines pass = co_await DatabaseHelper::instance().run(readAll);
        for (;;) {
            if (pass.lines.isEmpty()) {
                // Nothing beside lines whose answers are still out or being written: once they
                // are in, look once more.
                co_await finishWrites(job, pipe);
                pipe->next.reset();
                pass = co_await DatabaseHelper::instance().run(readAll);
            }
            if (pass.lines.isEmpty()) {
                job->emitJobChange(BackstageJobStatus::success,
                                   QStringLiteral("AI神经网络正在进行字幕解析完成"));
                if (started_ && timings_.stopServiceWhenDone) stopService();
                silentTicks_ = 0;
                co_return;
            }
            PassOutcome outcome = co_await runPass(job, std::move(pass), userId, pipe);
            if (!outcome.progressed) {
                co_await finishWrites(job, pipe);
                // No line got an answer: the service is ended so the next tick starts a fresh one.
                killProcessGroup();
                started_ = false;
                job->emitJobChange(BackstageJobStatus::failed,
                                   QStringLiteral("AI神经网络解析服务无响应，稍后重试"));
                if (++silentTicks_ >= timings_.silentTicksBeforeStopping)
                    stopForRun(QStringLiteral("分析服务连续 ") + QString::number(silentTicks_) +
                               QStringLiteral(" 次无应答"));
                co_return;
            }
            silentTicks_ = 0;
            pass = std::move(outcome.next);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A pass that fails leaves no read or write running behind the job.
    for (std::optional<QFuture<AnalysisPassLines>>* read : {&pipe->next, &pipe->afterNext})
        if (*read) {
            QFuture<AnalysisPassLines> next = **read;
            read->reset();
            co_await waitQuietly(QFuture<void>(next));
        }
    while (!pipe->writes.empty()) {
        QFuture<void> write = pipe->writes.front();
        pipe->writes.pop_front();
        co_await waitQuietly(write);
    }
    std::rethrow_exception(failure);
}

} // namespace orvan
