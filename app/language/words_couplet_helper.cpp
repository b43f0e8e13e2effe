/*
 * Brings the word library up to date one numbered package at a time. A step reads the stored
 * version, probes for the package after it and spawns a job, which downloads, unpacks and parses
 * the package, stores its rows together with the new version, and then takes the next step. The
 * chain ends when the probe does not answer 200, when a step fails or when a package was not
 * imported. The stored version is what links the steps, so it must be written before the next one
 * begins; a shared count of running jobs tells waitForIdle when the chain is over.
 */
#include "words_couplet_helper.h"

#include "device_settings.h"
#include "language_settings.h"
#include "library_package.h"
#include "package_transfer.h"

#include "core/base/backstage_job.h"
#include "core/base/log.h"
#include "core/base/path_converter.h"
#include "core/base/server_reachability.h"
#include "core/base/spawn.h"
#include "store/database_helper.h"
#include "store/entity_records.h"
#include "store/worker_result.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorotimer.h>

#include <optional>
#include <stdexcept>

namespace orvan {

namespace {

// Jobs spawned and not yet ended. A job takes the next step before its own count is given back, so
// between two packages the count goes 1, 2, 1 and does not touch 0.
int& activeSteps() {
    static int n = 0;
    return n;
}

// Gives any JSON value a text form, so a number where a word was expected is still stored. Null
// and undefined become empty text.
QString valueAsText(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Whole numbers are written without a fraction or exponent: 3.0 becomes "3". The bound
        // keeps this to sizes a double holds exactly.
        if (d == double(qint64(d)) && std::abs(d) < 9e15) return QString::number(qint64(d));
        // 17 significant digits are enough to read the same double back, at the price of 0.1
        // becoming "0.10000000000000001".
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    default:
        return {};
    }
}

// An absent or null list gives empty text, but any other non-list raises and so ends the reading
// of that file. A null item still takes its place: ["a", null, "b"] gives "a, , b".
QString joinedList(const QJsonObject& entry, const char* key) {
    const QJsonValue v = entry.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return {};
    if (!v.isArray()) throw std::runtime_error(std::string("字段 ") + key + " 不是列表");
    QStringList parts;
    for (const QJsonValue& item : v.toArray())
        parts << valueAsText(item);
    return parts.join(QStringLiteral(", "));
}

struct PackageRows {
    QList<QVariantMap> rows;
    int files = 0;
};

// Runs on a worker thread. Each file has its own handler, so one bad file is logged and the rest
// are still read; rows it had appended before the error stay in the result.
PackageRows readPackage(const QString& folder) {
    PackageRows out;
    const QStringList files = LibraryPackage::topLevelFiles(folder);
    out.files = int(files.size());
    for (const QString& path : files) {
        try {
            const QJsonObject object = LibraryPackage::readJsonObject(path);
            WordsCoupletHelper::appendRowsOfFile(object, out.rows);
        } catch (const std::exception& e) {
            Log::error(QStringLiteral("词库包处理错误: ") + path + QLatin1Char(' ') +
                       QString::fromUtf8(e.what()));
        }
    }
    return out;
}

QCoro::Task<void> step();

// Carries one package from download to import. The package object is declared outside the try so
// that the clean-up after a failure can still reach it; it is empty when making the folder was
// what failed.
QCoro::Task<void> runStepTask(BackstageJobPtr job, qint64 n) {
    const QString label = QStringLiteral("词库包版本v") + QString::number(n);
    // Making the folder is inside the try as well: a job left "running" would stay in the ticker.
    std::optional<LibraryPackage> package;
    bool imported = false;
    bool failed = false;
    try {
        const QString folder =
            co_await PathConverter::buildAbsolutePathAndCreate(QStringLiteral("words_couplet"));
        package.emplace(folder, n, WordsCoupletHelper::kMaxPackageEntries,
                        WordsCoupletHelper::kMaxPackageBytes);
        job->emitJobChange(BackstageJobStatus::running, label + QStringLiteral("下载中..."));
        const QString url = WordsCoupletHelper::packageUrl(n);
        const bool downloaded = co_await package->download(url);
        bool unpacked = false;
        if (downloaded) {
            // An archive that cannot be unpacked is handled here and not by the outer handler:
            // imported stays false, the version does not move, the folder is still cleaned up and
            // no further step follows.
            try {
                unpacked = co_await package->unpack();
            } catch (const std::exception& e) {
                Log::error(QStringLiteral("词库包解压失败: ") + QString::fromUtf8(e.what()));
            }
        }
        if (unpacked) {
            const int listed = co_await LibraryPackage::countTopLevelFiles(package->unpackFolder());
            job->emitJobChange(BackstageJobStatus::running, QStringLiteral("词库包处理中...(") +
                                                                QString::number(listed) + QLatin1Char(')'));
            // Parsing is done before the database is asked for, so the write holds it only for the
            // inserts.
            QFuture<PackageRows> reading = QtConcurrent::run(readPackage, package->unpackFolder());
            const PackageRows read = co_await awaitWorker(reading);
            // The rows and the version number are one transaction: a package is stored whole, once.
            auto write = [rows = read.rows, n](SqlConnection& db) {
                db.transaction([&] {
                    // One prepared statement for the rows of the package's shape: a package of
                    // tens of thousands of words held the database for a minute row by row.
                    QList<QVariantList> batch;
                    // The map keeps its keys sorted, so keys() and values() of a row run in the
                    // same order and the values line up with the columns. The first row sets the
                    // shape of the batch.
                    const QStringList columns = rows.isEmpty() ? QStringList() : rows.first().keys();
                    for (const QVariantMap& row : rows) {
                        // A row with other columns cannot share the prepared statement and is
                        // inserted singly, within the same transaction.
                        if (row.keys() == columns)
                            batch << row.values();
                        else
                            DatabaseHelper::insertRow(db, QStringLiteral("words_couplet"), row, false);
                    }
                    if (!batch.isEmpty())
                        db.executeBatch("INSERT INTO words_couplet ("_sql + Sql::identifiers(columns) +
                                            ") VALUES ("_sql + Sql::placeholders(columns.size()) + ")"_sql,
                                        batch);
                    // Written even when the package gave no rows; otherwise the next step would
                    // fetch the same package again.
                    DeviceSettings::writeVersion(db, Module::words_couplet, WordsCoupletHelper::kVersionName,
                                                 n, WordsCoupletHelper::kVersionDescription);
                });
            };
            co_await DatabaseHelper::instance().run(write);
            Log::info(QStringLiteral("词库包 v") + QString::number(n) + QStringLiteral(" 导入 ") +
                      QString::number(read.rows.size()) + QStringLiteral(" 条"));
            imported = true;
        }
        co_await package->cleanUp();
        job->emitJobChange(BackstageJobStatus::running, label + QStringLiteral("下载完成"));
    } catch (const std::exception& e) {
        // Offline or a failed write: the job says so; the library and its version stay as they were.
        Log::error(QStringLiteral("词库包更新失败: ") + Log::redact(QString::fromUtf8(e.what())));
        failed = true;
    }
    // The retry goes through initialize, which reads the stored version afresh instead of reusing
    // this n.
    if (failed) {
        // (No waiting inside a handler: the removal comes after it.)
        co_await LibraryPackage::cleanUpAfterFailure(package);
        // In plain words what failed and why; it starts again once the server answers again.
        job->retry = [] { spawn(WordsCoupletHelper::initialize(), QStringLiteral("词库包更新")); };
        job->fail(QStringLiteral("词联库更新失败"), ServerReachability::instance().explain(QStringLiteral(
                                                        "词联库更新包无法读取或保存，下次启动时会再试。")));
        co_return;
    }
    if (imported) {
        // The import is reported before the next step, so this job does not look busy while the
        // next package is probed. The step returns once the next job is spawned and does not wait
        // for that job's import.
        job->emitJobChange(BackstageJobStatus::success, label + QStringLiteral("下载完成"));
        co_await step();
    }
    job->emitJobChange(BackstageJobStatus::success, label + QStringLiteral("处理完成"));
}

// Gives back the count taken in step() on both ways out; without the handler an exception would
// leave waitForIdle waiting for ever.
QCoro::Task<void> trackedTask(BackstageJobPtr job, qint64 n) {
    try {
        co_await runStepTask(job, n);
    } catch (...) {
        --activeSteps();
        throw;
    }
    --activeSteps();
}

QCoro::Task<void> step() {
    const qint64 stored =
        co_await DeviceSettings::readVersion(Module::words_couplet, WordsCoupletHelper::kVersionName);
    // With version 4 stored, package 5 is asked for; packages are therefore taken in order,
    // without skipping a number.
    const qint64 n = stored + 1;
    const QString url = WordsCoupletHelper::packageUrl(n);
    int status = 0;
    try {
        status = co_await PackageTransfer::probe(url);
    } catch (const std::exception& e) {
        // No network: the library stays as it is until a later start.
        Log::warn(QStringLiteral("词库包检查失败: ") + Log::redact(QString::fromUtf8(e.what())));
        co_return;
    }
    // The usual end of the chain: no package with this number is on offer, and no job is shown.
    if (status != 200) co_return;
    auto job = std::make_shared<BackstageJob>(QStringLiteral("词库包更新中v") + QString::number(n) +
                                              QStringLiteral("..."));
    backstageJobs().addJob(job);
    // The job owns its task, so a strong pointer captured in the task would keep the job alive in
    // a circle. While it runs, the task holds the strong pointer it got from lock().
    std::weak_ptr<BackstageJob> weak = job;
    job->task = [weak, n]() -> QCoro::Task<void> {
        if (BackstageJobPtr j = weak.lock()) co_await trackedTask(j, n);
    };
    // Counted before the task starts, so that its decrement has something to take back.
    ++activeSteps();
    spawn(job->task(), QStringLiteral("词库包更新"));
}

} // namespace

// The storage folder is already percent-encoded and must not be encoded again.
QString WordsCoupletHelper::packageUrl(qint64 n) {
    return LanguageConfig::wordsCoupletBaseUrl() + QStringLiteral("OrvanEngDesktop/") + kStorageFolder +
           QLatin1Char('/') + QString::number(n) + QStringLiteral(".zip");
}

void WordsCoupletHelper::appendRowsOfFile(const QJsonObject& file, QList<QVariantMap>& rows) {
    const QJsonValue valid = file.value(QStringLiteral("valid"));
    // An absent flag counts as valid and false skips the file, but any other type, null included,
    // raises.
    if (!valid.isUndefined() && !valid.isBool()) throw std::runtime_error("字段 valid 类型错误");
    const QString word = valueAsText(file.value(QStringLiteral("word"))).trimmed();
    if ((valid.isBool() && !valid.toBool()) || word.isEmpty()) return;
    const QJsonValue data = file.value(QStringLiteral("data"));
    if (!data.isUndefined() && !data.isArray()) throw std::runtime_error("字段 data 不是列表");
    for (const QJsonValue& item : data.toArray()) {
        if (!item.isObject()) continue;
        const QJsonObject entry = item.toObject();
        const QJsonValue pos = entry.value(QStringLiteral("pos"));
        const QString type = pos.isString() ? pos.toString().trimmed() : QString();
        // An entry without a textual part of speech is skipped, and the entries after it are still
        // read.
        if (type.isEmpty()) continue;
        // The id is random, not derived from the word, so two entries for one word become two
        // separate rows.
        WordsCouplet row(QUuid::createUuid().toString(QUuid::WithoutBraces));
        row.word = word;
        row.type = type;
        row.inflections = joinedList(entry, "inflections");
        row.collocations = joinedList(entry, "collocations");
        row.synonyms = joinedList(entry, "synonyms");
        row.antonyms = joinedList(entry, "antonyms");
        row.word_family = joinedList(entry, "word_family");
        rows << row.toDatabaseMap();
    }
}

QCoro::Task<void> WordsCoupletHelper::initialize() {
    co_await step();
}

// Looks at the count every 10 ms. The count does not cover the first probe, so await initialize()
// before calling this.
QCoro::Task<void> WordsCoupletHelper::waitForIdle() {
    while (activeSteps() > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
}

} // namespace orvan
