/*
 * Records learning time and played words locally and reports them to the server. Played words go
 * through the store first: recordStudyPlayLogToDB adds rows, and submitRecordStudyPlayLog later
 * reads them, sends counts per word and deletes the rows the server accepted. A shared in-flight
 * state keeps word reports from overlapping and folds calls made meanwhile into a further round.
 * Learning time is sent directly, without passing through the store. Most failures end in the log,
 * but the calls that fetch or delete local learn records pass theirs on to the caller.
 */
#include "learn_helper.h"

#include "core/base/click_utils.h"
#include "core/base/log.h"
#include "server/play_api.h"
#include "store/learn_record_store.h"

#include <exception>

namespace orvan {

namespace {

// Rethrows the stored exception to get at its type, so the pointer must not be null. Anything not
// derived from std::exception gets the fixed text.
QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("未知错误");
}

// The one word report in flight, and whether a call arrived while it ran.
struct WordReportState {
    bool running = false;
    bool again = false;
};
// One state for the whole process, with plain flags and no lock: word reports have to be submitted
// from a single thread.
WordReportState& wordReport() {
    static WordReportState state;
    return state;
}

// Clears the in-flight mark however the report ends.
struct RunningMark {
    RunningMark() { wordReport().running = true; }
    ~RunningMark() { wordReport().running = false; }
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;
};

// Groups the rows by exact spelling, in order of first appearance: cat, dog, cat gives cat 2, dog
// 1. Upper and lower case count as different words.
std::vector<WordLogDto> countWords(const QList<WordLearnRow>& rows) {
    std::vector<WordLogDto> counts;
    QHash<QString, size_t> index;
    for (const WordLearnRow& row : rows) {
        auto it = index.constFind(row.word);
        if (it == index.constEnd()) {
            // Stores the position the entry is about to take, so this must come before the push. A
            // position stays valid when the vector grows, where a pointer would not.
            index.insert(row.word, counts.size());
            counts.push_back({row.word, 1});
        } else {
            ++counts[*it].count;
        }
    }
    return counts;
}

QString describeCounts(const std::vector<WordLogDto>& counts) {
    QStringList parts;
    for (const WordLogDto& c : counts)
        parts << c.toString();
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// One report: read, send, and delete what was sent once the server accepted it.
QCoro::Task<void> reportWordsOnce() {
    std::exception_ptr failure;
    try {
        const QList<WordLearnRow> rows = co_await LearnRecordStore::wordRecords();
        if (rows.isEmpty()) co_return;
        const std::vector<WordLogDto> counts = countWords(rows);
        Log::info(QStringLiteral("单词播放日志请求数据是：") + describeCounts(counts));
        // Ids are taken per row, not per word, and from the same rows that were counted. Words
        // recorded while the request is out are therefore neither counted nor deleted, and wait
        // for the next round.
        QStringList ids;
        ids.reserve(rows.size());
        for (const WordLearnRow& row : rows)
            ids << row.id;
        bool accepted = false;
        try {
            accepted = co_await PlayApi::AddPlayWordLog(counts);
        } catch (...) {
            // Returning here leaves the rows in the store, so the next report counts them again.
            Log::warn(QStringLiteral("单词播放日志记录失败：") + errorText(std::current_exception()));
            co_return;
        }
        if (!accepted) {
            Log::warn(QStringLiteral("单词播放日志记录失败：服务器未接受，记录保留到下次上报"));
            co_return;
        }
        // Deletion waits for the server's acceptance; the other way round, a failed request would
        // lose the counts.
        co_await LearnRecordStore::deleteWordRecords(ids);
        Log::info(QStringLiteral("单词播放日志记录成功"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) Log::error(QStringLiteral("单词播放日志记录失败未知异常：") + errorText(failure));
}

} // namespace

const QStringList& LearnHelper::specialChars() {
    static const QStringList chars{
        QStringLiteral("?"),      QStringLiteral("!"),      QStringLiteral(","),
        QStringLiteral("~"),      QStringLiteral("@"),      QStringLiteral("#"),
        QStringLiteral("&"),      QStringLiteral("*"),      QStringLiteral("\uFF1F"),
        QStringLiteral("\uFF0C"), QStringLiteral("\u3002"), QStringLiteral("\u00B7"),
        QStringLiteral("\u00B7"), QStringLiteral("."),      QStringLiteral("\"")};
    return chars;
}

// Drops the listed characters and keeps everything else, spaces and apostrophes included: "Hello,
// world!" becomes "Hello world".
QString LearnHelper::removeSpecialCharacters(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!specialChars().contains(QString(c))) out += c;
    return out;
}

// Keeps a to z in either case: "don't" becomes "dont", and "42" becomes an empty string.
QString LearnHelper::asciiLetters(const QString& word) {
    QString out;
    for (const QChar c : word)
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
            (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            out += c;
    return out;
}

QCoro::Task<void> LearnHelper::saveLocalLearnRecord(qint64 seconds, QString fileId, qint64 positionSeconds) {
    std::exception_ptr failure;
    try {
        co_await LearnRecordStore::addLearnTime(fileId, seconds, positionSeconds);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) Log::error(QStringLiteral("保存本地学习记录失败：") + errorText(failure));
}

QCoro::Task<QList<ResourceLearnRecordDto>> LearnHelper::getLocalLearnRecords(QStringList fileIds) {
    co_return co_await LearnRecordStore::getLocalLearnRecords(fileIds);
}

QCoro::Task<void> LearnHelper::deleteLocalLearnRecord(QStringList fileIds) {
    co_await LearnRecordStore::deleteLocalLearnRecord(fileIds);
}

// An empty optional can also mean that the query failed; the log tells the difference.
QCoro::Task<std::optional<LastLearnResourceDto>> LearnHelper::getLatestLearnFileResource() {
    std::exception_ptr failure;
    try {
        co_return co_await LearnRecordStore::latestLearnFile();
    } catch (...) {
        failure = std::current_exception();
    }
    Log::error(QStringLiteral("查询最新的学习文件资源失败：") + errorText(failure));
    co_return std::nullopt;
}

QCoro::Task<void> LearnHelper::recordStudyPlayLogToDB(QStringList words, QString contentId) {
    if (words.isEmpty()) co_return;
    // The log messages show the words as given, while the store receives them reduced to letters.
    const QString joined = words.join(QString());
    QStringList letters;
    letters.reserve(words.size());
    // A word without ASCII letters stays in the list as an empty string, so both lists have the
    // same length.
    for (const QString& w : words)
        letters << asciiLetters(w);
    std::exception_ptr failure;
    try {
        co_await LearnRecordStore::addWordRecords(letters, contentId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        Log::error(QStringLiteral("句子[") + joined + QStringLiteral("]学习单词插入本地数据库失败：") +
                   errorText(failure));
    else
        Log::debug(QStringLiteral("句子[") + joined + QStringLiteral("]学习单词插入本地数据库成功"));
}

QCoro::Task<void> LearnHelper::submitRecordStudyPlayLog() {
    Log::debug(QStringLiteral("记录提交 submitRecordStudyPlayLog "));
    WordReportState& state = wordReport();
    if (state.running) {
        // The report in flight runs once more when it is done, with the rows recorded meanwhile.
        state.again = true;
        co_return;
    }
    // Lives in the coroutine frame, so the mark holds across every suspension below and is cleared
    // when the frame goes.
    RunningMark mark;
    do {
        // Cleared before the report starts, so that a call arriving during it is seen by the loop
        // condition; clearing it afterwards would lose that call. Three calls during one report
        // lead to one more round, not three.
        state.again = false;
        co_await reportWordsOnce();
    } while (state.again);
}

QCoro::Task<void> LearnHelper::submitLearningTime(QString frid, bool isFinish, qint64 positionSeconds,
                                                  qint64 learnedSeconds) {
    if (frid.isEmpty()) co_return;
    // The key is the same for all files, so the duplicate check does not tell one frid from
    // another.
    if (ClickUtils::isDuplicatedClickByKey(QStringLiteral("video_submitLearningTime"))) co_return;
    Log::info(QStringLiteral("记录提交 不要学习记录了 id:%1 isFinish:%2  lastTime:%3 learningTime:%4")
                  .arg(frid, isFinish ? QStringLiteral("true") : QStringLiteral("false"))
                  .arg(positionSeconds)
                  .arg(learnedSeconds));
    bool numeric = false;
    const qint64 id = frid.toLongLong(&numeric);
    // The whole text must be a number: "12a" is logged and not sent.
    if (!numeric) {
        Log::error(QStringLiteral("学习记录 添加学习记录未知异常：资源ID不是数字: ") + frid);
        co_return;
    }
    const ApiQuery query{{QStringLiteral("frid"), id},
                         {QStringLiteral("learningTime"), learnedSeconds},
                         {QStringLiteral("type"), 1},
                         {QStringLiteral("lastTime"), positionSeconds},
                         {QStringLiteral("isFinish"), isFinish}};
    std::exception_ptr failure;
    try {
        // A false result is logged like a true one; it is not retried or returned to the caller.
        const bool result = co_await PlayApi::AddPlayLog(query);
        Log::info(QStringLiteral("学习记录 添加学习记录成功：  ") +
                  (result ? QStringLiteral("true") : QStringLiteral("false")));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) Log::warn(QStringLiteral("学习记录 添加学习记录失败：") + errorText(failure));
}

QCoro::Task<void> LearnHelper::saveNewwrokLearnRecord(qint64 learnedSeconds, QString frid, qint64 position) {
    // Zero or negative time is dropped before the id is even checked.
    if (learnedSeconds <= 0) co_return;
    bool numeric = false;
    const qint64 id = frid.toLongLong(&numeric);
    if (!numeric) {
        Log::error(QStringLiteral("添加学习记录未知异常：资源ID不是数字: ") + frid);
        co_return;
    }
    // Differs from submitLearningTime in type 2 and in sending no isFinish; there is no duplicate
    // check here either.
    const ApiQuery query{{QStringLiteral("frid"), id},
                         {QStringLiteral("learningTime"), learnedSeconds},
                         {QStringLiteral("type"), 2},
                         {QStringLiteral("lastTime"), position}};
    std::exception_ptr failure;
    try {
        co_await PlayApi::AddPlayLog(query);
        Log::info(QStringLiteral("添加学习记录成功:学习时间：%1 s,最后学习时间 %2")
                      .arg(learnedSeconds)
                      .arg(position));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) Log::warn(QStringLiteral("添加学习记录失败：") + errorText(failure));
}

} // namespace orvan
