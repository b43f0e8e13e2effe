/*
 * Turns Qt critical and fatal messages, terminate calls and manually reported errors into one JSON
 * file each, and reads those files back for listing, statistics, export and deletion. The
 * reporting methods build a JSON object, commonTail() adds version and platform, and writeEntry()
 * puts it on disk, either directly or on a pool thread through writeAsync(). All of them share one
 * State, whose folder must be set before an entry can be written. initialize() sets it and then
 * installs the hooks; logError() and getCrashLogFiles() set it themselves when it is still empty.
 */
#include "core/base/crash_handler.h"

#include "core/base/build_settings.h"
#include "core/base/clock.h"
#include "core/base/host_channels.h"
#include "core/base/log.h"
#include "core/base/path_converter.h"
#include "core/base/spawn.h"
#include "core/base/time_utils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <mutex>

namespace orvan {
namespace {
using Json = nlohmann::ordered_json;

// Reports can come from several threads, so folder, version and build number are read and written
// under the mutex. It is not recursive: a method that holds it must not call folder() or
// commonTail().
struct State {
    std::mutex mutex;
    QString folder;
    std::optional<QString> version;
    std::optional<QString> buildNumber;
    bool hooksInstalled = false;
    QtMessageHandler previousHandler = nullptr;
};
State& state() {
    static State s;
    return s;
}

Json textOrNull(const std::optional<QString>& v) {
    return v ? Json(v->toStdString()) : Json(nullptr);
}
Json textOrNull(const QString& v, bool emptyIsNull = true) {
    return (v.isEmpty() && emptyIsNull) ? Json(nullptr) : Json(v.toStdString());
}

QString folder() {
    std::lock_guard lock(state().mutex);
    return state().folder;
}

// Writes one entry. The text goes to a hidden temporary file first and is then renamed into
// place, so a reader never sees half an entry; two entries of the same millisecond get distinct
// names (a suffix on the second), so neither overwrites the other.
bool writeEntry(const QString& dir, const QByteArray& json) {
    // With an empty folder the paths below would start at the root of the file system.
    if (dir.isEmpty()) {
        Log::error(QStringLiteral("崩溃日志目录未设置，无法写入"));
        return false;
    }
    if (!QDir(dir).exists()) {
        QDir().mkpath(dir);
        Log::debug(QStringLiteral("日志目录已创建: ") + dir);
    }
    QTemporaryFile temp(dir + QStringLiteral("/.crash_XXXXXX"));
    // A short write counts as failure, and flush() brings out errors of bytes still buffered, such
    // as a full disk, before the entry gets its final name.
    if (!temp.open() || temp.write(json) != json.size() || !temp.flush()) {
        Log::error(QStringLiteral("保存崩溃日志失败: ") + temp.errorString());
        return false;
    }
    temp.close();
    const qint64 ms = Clock::instance().nowMs();
    // For ms = 1700000000000 the names tried are crash_1700000000000.json, then
    // crash_1700000000000_1.json, and so on up to _999.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString name = attempt == 0 ? QStringLiteral("crash_%1.json").arg(ms)
                                          : QStringLiteral("crash_%1_%2.json").arg(ms).arg(attempt);
        const QString path = dir + QLatin1Char('/') + name;
        if (QFileInfo::exists(path)) continue;
        Log::debug(QStringLiteral("准备写入文件: ") + path);
        // rename never replaces an existing file, so a name taken meanwhile is skipped too.
        if (!temp.rename(path)) continue;
        // Auto-removal stays on until the rename has worked, so a failure before this point
        // deletes the temporary file; left on any longer, it would delete the finished entry.
        temp.setAutoRemove(false);
        Log::info(QStringLiteral("崩溃日志已保存: ") + name);
        Log::debug(QStringLiteral("文件创建成功，大小: %1 bytes").arg(QFileInfo(path).size()));
        return true;
    }
    Log::error(QStringLiteral("保存崩溃日志失败: 同一毫秒内的日志过多"));
    return false;
}

QByteArray dump(const Json& j) {
    // The output is one compact line. Invalid UTF-8 is replaced by U+FFFD, because the default
    // handler would throw and the entry would be lost.
    return QByteArray::fromStdString(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Called last, so these keys close each entry: ordered_json keeps the order of insertion.
Json commonTail(Json j) {
    std::lock_guard lock(state().mutex);
    j["appVersion"] = textOrNull(state().version);
    j["buildNumber"] = textOrNull(state().buildNumber);
    j["platform"] = CrashHandler::platformName().toStdString();
    return j;
}

// The JSON is taken by value because the coroutine can outlive its caller's temporaries. The
// folder is read before the work moves to the pool, and a failed write shows only in the log.
QCoro::Task<void> writeAsync(QByteArray json) {
    const QString dir = folder();
    // The future is a named local: GCC 12 destroys temporaries of a co_await expression twice.
    QFuture<void> done = QtConcurrent::run([dir, json] { writeEntry(dir, json); });
    co_await done;
}

// Never throws. The state is assigned after both awaits, so when one of them fails the folder
// keeps its earlier value, and callers test folder() rather than a result.
QCoro::Task<void> ensureInitialized() {
    try {
        QString version = QString::fromUtf8(ORVAN_CFG_APP_VERSION);
        QString build = QString::fromUtf8(ORVAN_CFG_BUILD_NUMBER);
        if (HostChannels::registry().has(channel::packageInfo)) {
            const QVariantMap info =
                (co_await HostChannels::invoke(channel::packageInfo, QString::fromUtf8("getInfo"))).toMap();
            version = info.value(QString::fromUtf8("version"), version).toString();
            build = info.value(QString::fromUtf8("buildNumber"), build).toString();
        }
        Log::debug(QString::fromUtf8("应用信息获取完成: %1 (%2)").arg(version, build));
        const QString dir =
            co_await PathConverter::buildAbsolutePathAndCreate(QString::fromUtf8("crash_logs"));
        {
            // The lock is taken only after the awaits, since a mutex held across a suspension
            // could block other reports or be released on another thread.
            std::lock_guard lock(state().mutex);
            state().version = version;
            state().buildNumber = build;
            state().folder = dir;
        }
        Log::debug(QString::fromUtf8("日志目录: ") + dir);
    } catch (...) {
        Log::error(QString::fromUtf8("重新初始化崩溃处理器失败: ") +
                   GuardedScope::describe(std::current_exception()));
    }
}

// True on a thread whose event loop runs, where a queued write will be picked up. Elsewhere
// (worker threads, start-up before the loop) a coroutine would never resume.
bool threadRunsEventLoop() {
    // A dispatcher alone is not enough: the main thread has one once the application object
    // exists, but loopLevel() stays 0 until exec() runs.
    QThread* thread = QThread::currentThread();
    return thread && thread->eventDispatcher() && thread->loopLevel() > 0;
}

// Qt's critical and fatal messages are the framework's error reports; warnings and below
// only go to the console. Every message is redacted before printing. A fatal message is
// written before returning (Qt aborts right after), and so is one from a thread without an
// event loop.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
    const QString text = Log::redact(msg);
    QtMessageHandler previous = state().previousHandler;
    if (previous) previous(type, context, text);
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        // Qt passes a null file when message context is compiled out; where then stays empty.
        // Otherwise it reads like main.cpp:42 followed by the function.
        const QString where = context.file
                                  ? QString::fromUtf8("%1:%2 %3")
                                        .arg(QString::fromUtf8(context.file))
                                        .arg(context.line)
                                        .arg(QString::fromUtf8(context.function ? context.function : ""))
                                  : QString();
        CrashHandler::reportFrameworkError(text, QString::fromUtf8(context.category ? context.category : ""),
                                           where, {}, type == QtFatalMsg || !threadRunsEventLoop());
    }
}

void terminateHandler() {
    QString text = QString::fromUtf8("std::terminate");
    // There is no current exception when terminate is called for another reason, such as
    // destroying a joinable thread; the fixed text is kept then.
    if (auto e = std::current_exception()) text = GuardedScope::describe(e);
    // Written synchronously, because abort() follows and no event loop will run again.
    CrashHandler::handlePlatformError(text, GuardedScope::currentStackTrace(), true);
    std::abort();
}
} // namespace

QString CrashHandler::platformName() {
    return QString::fromUtf8("linux");
}

QString CrashHandler::logDirectory() {
    return folder();
}

void CrashHandler::resetForTest() {
    std::lock_guard lock(state().mutex);
    state().folder.clear();
    state().version.reset();
    state().buildNumber.reset();
}

QCoro::Task<void> CrashHandler::initialize() {
    try {
        if (!QCoreApplication::instance()) {
            Log::warn(QString::fromUtf8("界面框架尚未就绪，等待 100ms"));
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(100);
            co_await timer;
        }
        // The folder comes before the hooks, so the first hooked message already has a place to
        // go. A failure in there is swallowed, and the hooks are installed all the same.
        co_await ensureInitialized();
        Log::debug(QString::fromUtf8("日志目录设置完成: ") + folder());
        // A second installation would return messageHandler itself as the previous handler, and it
        // would then call itself without end.
        if (!state().hooksInstalled) {
            state().hooksInstalled = true;
            state().previousHandler = qInstallMessageHandler(messageHandler);
            std::set_terminate(terminateHandler);
        }
    } catch (...) {
        Log::error(QString::fromUtf8("崩溃处理器初始化失败: ") +
                   GuardedScope::describe(std::current_exception()) + QString::fromUtf8("\n错误堆栈: ") +
                   GuardedScope::currentStackTrace());
    }
}

bool CrashHandler::shouldIgnoreError(const QString& errorText) {
    // Harmless reports of the toolkit itself: X protocol noise while the pointer is tracked,
    // geometry that does not fit the screen, and paint or update requests that arrive for a
    // widget that is already gone or hidden.
    static const QStringList fragments = {
        QString::fromUtf8("QXcbConnection: XCB error"),
        QString::fromUtf8("qt.qpa.xcb: internal error"),
        QString::fromUtf8("Unable to set geometry"),
        QString::fromUtf8("setGeometry: Unable to"),
        QString::fromUtf8("QWidget::repaint: Recursive repaint detected"),
        QString::fromUtf8("QPainter::begin: Paint device returned engine == 0"),
    };
    for (const QString& f : fragments)
        if (errorText.contains(f)) return true;
    return false;
}

void CrashHandler::reportFrameworkError(const QString& exception, const QString& library,
                                        const QString& context, const QString& stack, bool synchronous) {
    if (shouldIgnoreError(exception)) return;
    Json j;
    j["type"] = "FrameworkError";
    j["timestamp"] = TimeUtils::now().toStdString();
    j["exception"] = Log::redact(exception).toStdString();
    j["library"] = textOrNull(library);
    // An empty context is stored as the text "null", while an empty library or stack becomes a
    // JSON null.
    j["context"] = context.isEmpty() ? std::string("null") : Log::redact(context).toStdString();
    j["stack"] = textOrNull(stack);
    j = commonTail(std::move(j));
    // The entry is complete by now in both modes, so its timestamp is the time of the report, not
    // of the write.
    if (synchronous)
        writeEntry(folder(), dump(j));
    else
        spawn(writeAsync(dump(j)), QString::fromUtf8("framework-error"));
}

void CrashHandler::handlePlatformError(const QString& exception, const QString& stack, bool synchronous) {
    Json j;
    j["type"] = "PlatformError";
    j["timestamp"] = TimeUtils::now().toStdString();
    j["exception"] = Log::redact(exception).toStdString();
    j["stack"] = stack.toStdString();
    j = commonTail(std::move(j));
    if (synchronous)
        writeEntry(folder(), dump(j));
    else
        spawn(writeAsync(dump(j)), QString::fromUtf8("platform-error"));
    Log::error(QString::fromUtf8("平台错误: ") + exception);
}

// The parameters are values because they are used again after suspensions, when the caller's own
// strings may be gone.
QCoro::Task<void> CrashHandler::logError(QString message, QString error, QString stackTrace,
                                         QVariantMap additionalInfo) {
    try {
        Log::debug(QString::fromUtf8("开始手动记录错误: ") + message + QString::fromUtf8("\n异常信息: ") +
                   error + QString::fromUtf8("\n堆栈跟踪: ") + stackTrace);
        // Lets an error be recorded before initialize() has run; this sets the folder but installs
        // no hooks.
        if (folder().isEmpty()) {
            Log::warn(QString::fromUtf8("崩溃日志目录未设置，正在初始化"));
            co_await ensureInitialized();
        }
        Json j;
        j["type"] = "ManualError";
        j["timestamp"] = TimeUtils::now().toStdString();
        j["message"] = message.toStdString();
        j["exception"] = Log::redact(error).toStdString();
        j["stack"] = textOrNull(stackTrace);
        if (additionalInfo.isEmpty()) {
            j["additionalInfo"] = nullptr;
        } else {
            Json info = Json::object();
            // Values are flattened by toString(): the number 3 is stored as "3", and a nested map
            // as empty text.
            for (auto it = additionalInfo.cbegin(); it != additionalInfo.cend(); ++it)
                info[it.key().toStdString()] = Log::redact(it.value().toString()).toStdString();
            j["additionalInfo"] = info;
        }
        j = commonTail(std::move(j));
        co_await writeAsync(dump(j));
        Log::info(QString::fromUtf8("手动记录错误完成: ") + message);
    } catch (...) {
        Log::error(QString::fromUtf8("保存崩溃日志失败: ") +
                   GuardedScope::describe(std::current_exception()));
    }
}

QCoro::Task<QList<QFileInfo>> CrashHandler::getCrashLogFiles() {
    try {
        if (folder().isEmpty()) {
            Log::warn(QString::fromUtf8("崩溃日志目录未设置，正在初始化"));
            co_await ensureInitialized();
            if (folder().isEmpty()) {
                Log::error(QString::fromUtf8("崩溃日志目录不可用"));
                co_return {};
            }
        }
        const QString dir = folder();
        if (!QDir(dir).exists()) {
            Log::warn(QString::fromUtf8("日志目录不存在: ") + dir);
            co_return {};
        }
        // Hidden files are not listed, which keeps out temporary files still being written. Names
        // sort by time while their millisecond counts have equally many digits.
        const QList<QFileInfo> files =
            QDir(dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        Log::debug(QString::fromUtf8("找到 %1 个崩溃日志文件").arg(files.size()));
        co_return files;
    } catch (...) {
        Log::error(QString::fromUtf8("获取崩溃日志文件失败: ") +
                   GuardedScope::describe(std::current_exception()));
        co_return {};
    }
}

QCoro::Task<std::optional<QString>> CrashHandler::readCrashLog(QFileInfo file) {
    const QString path = file.absoluteFilePath();
    // Only the path is captured for the pool thread. A file that cannot be opened gives nullopt,
    // an empty one an empty string.
    QFuture<std::optional<QString>> reading = QtConcurrent::run([path]() -> std::optional<QString> {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
        return QString::fromUtf8(f.readAll());
    });
    const std::optional<QString> text = co_await reading;
    if (!text) Log::error(QString::fromUtf8("读取崩溃日志失败: ") + path);
    co_return text;
}

QCoro::Task<QVariantMap> CrashHandler::getCrashStats() {
    try {
        const auto files = co_await getCrashLogFiles();
        QVariantMap stats;
        stats.insert(QString::fromUtf8("totalCrashes"), int(files.size()));
        // folder() takes the mutex itself, so it must be called before the lock below.
        stats.insert(QString::fromUtf8("logDirectory"), folder());
        std::lock_guard lock(state().mutex);
        stats.insert(QString::fromUtf8("appVersion"), state().version.value_or(QString()));
        stats.insert(QString::fromUtf8("buildNumber"), state().buildNumber.value_or(QString()));
        stats.insert(QString::fromUtf8("platform"), platformName());
        co_return stats;
    } catch (...) {
        Log::error(QString::fromUtf8("获取崩溃统计失败: ") +
                   GuardedScope::describe(std::current_exception()));
        co_return {};
    }
}

QCoro::Task<std::optional<QString>> CrashHandler::exportAllCrashLogs() {
    try {
        const auto files = co_await getCrashLogFiles();
        if (files.isEmpty()) co_return std::nullopt;
        Json logs = Json::array();
        for (const QFileInfo& f : files) {
            const auto text = co_await readCrashLog(f);
            // Unreadable and malformed files are left out, so totalLogs counts exported entries:
            // five files with one unreadable and one broken give 3.
            if (!text) continue;
            try {
                Json parsed = Json::parse(text->toStdString());
                if (!parsed.is_object()) throw std::runtime_error("不是 JSON 对象");
                logs.push_back(std::move(parsed));
            } catch (const std::exception& e) {
                Log::error(QString::fromUtf8("解析崩溃日志失败: ") + QString::fromUtf8(e.what()));
            }
        }
        Json out;
        out["exportTime"] = TimeUtils::now().toStdString();
        // The size must be taken before logs is moved from.
        out["totalLogs"] = logs.size();
        out["logs"] = std::move(logs);
        co_return QString::fromUtf8(dump(out));
    } catch (...) {
        Log::error(QString::fromUtf8("导出崩溃日志失败: ") +
                   GuardedScope::describe(std::current_exception()));
        co_return std::nullopt;
    }
}

QCoro::Task<void> CrashHandler::cleanOldCrashLogs() {
    auto files = co_await getCrashLogFiles();
    if (files.isEmpty()) co_return;
    // Oldest first, with ties left in name order. Removal stops at the first failure, so the
    // failed file and those after it remain.
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() < b.lastModified();
    });
    int removed = 0;
    for (const QFileInfo& f : files) {
        if (!QFile::remove(f.absoluteFilePath())) {
            Log::error(QString::fromUtf8("清理崩溃日志失败: 无法删除 ") + f.fileName());
            co_return;
        }
        ++removed;
    }
    Log::info(QString::fromUtf8("已清理 %1 个旧崩溃日志").arg(removed));
}

} // namespace orvan
