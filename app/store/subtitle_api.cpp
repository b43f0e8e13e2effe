#include "subtitle_api.h"

#include "clip_picker.h"
#include "database_helper.h"
#include "resource_store_jobs.h"
#include "subtitle_text.h"
#include "virtual_file_system.h"
#include "worker_result.h"

#include "core/base/app_exception.h"
#include "core/base/log.h"
#include "core/base/snowflake_id_generator.h"
#include "core/base/time_utils.h"
#include "core/session/prefs_manager.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <qcoro/qcorofuture.h>

namespace orvan {

namespace {

const QString kId = QStringLiteral("id");
const QString kUserId = QStringLiteral("user_id");
const QString kCreateTime = QStringLiteral("create_time");
const QString kIsDeleted = QStringLiteral("is_deleted");
const QString kEnglish = QStringLiteral("english");
const QString kVideoFileId = QStringLiteral("video_file_id");

const Sql& insertLineSql() {
    static const Sql sql =
        "INSERT INTO subtitle (id, user_id, create_time, is_deleted, start_time, end_time, "
        "start_millisecond, end_millisecond, chinese, english, video_file_id) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_sql;
    return sql;
}
// Each full-text row takes the rowid of its own line (written just before), so that a word's
// lines are reached from the full-text index by rowid. A row already there under that rowid can
// only be left from a line that is gone: it is replaced.
const Sql& insertFtsSql() {
    static const Sql sql =
        "INSERT OR REPLACE INTO subtitle_fts5 (rowid, id, user_id, create_time, is_deleted, start_time, "
        "end_time, start_millisecond, end_millisecond, chinese, english, video_file_id) "
        "VALUES ((SELECT rowid FROM subtitle WHERE id = ?1), ?1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_sql;
    return sql;
}
const Sql& insertWordSql() {
    static const Sql sql =
        "INSERT INTO subtitle_word (id, user_id, create_time, is_deleted, subtitle_id, word, num, "
        "video_file_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"_sql;
    return sql;
}

// Part of one file's lines that goes into a run.
struct Segment {
    qsizetype fileIndex = 0;
    QString videoFileId;
    QList<subtitle_text::Cue> cues;
    bool firstOfFile = false, lastOfFile = false;
};

// One run of up to kLinesPerTransaction lines, possibly from several files, ready to bind: the
// rows of subtitle (and subtitle_fts5) and of the word index, made and encoded on a worker so
// the database worker only binds and steps.
struct PreparedRun {
    QList<Segment> segments; // the cues are dropped once encoded
    QList<qsizetype> segmentSizes;
    EncodedRows lines{11};
    EncodedRows words{8};
};

void insertRows(SqlConnection& db, const PreparedRun& run) {
    db.executeBatch(insertLineSql(), run.lines);
    db.executeBatch(insertFtsSql(), run.lines);
    db.executeBatch(insertWordSql(), run.words);
}

// Ids come from the process-wide generator, so concurrent imports never make equal ids.
PreparedRun prepareRun(QList<Segment> segments, const QString& userId, const QString& createTime) {
    PreparedRun run;
    qsizetype total = 0;
    for (const Segment& segment : segments)
        total += segment.cues.size();
    run.lines.reserveRows(total);
    run.words.reserveRows(total * 8);
    for (Segment& segment : segments) {
        for (const subtitle_text::Cue& cue : segment.cues) {
            const QString id = SnowflakeIdGenerator::generateIdString();
            // Column order of insertLineSql.
            run.lines.addText(id);
            run.lines.addText(userId);
            run.lines.addText(createTime);
            run.lines.addInt(0);
            run.lines.addText(cue.startTime);
            run.lines.addText(cue.endTime);
            run.lines.addInt(cue.startMs);
            run.lines.addInt(cue.endMs);
            run.lines.addText(cue.chinese);
            run.lines.addText(cue.english);
            run.lines.addText(segment.videoFileId);
            for (const auto& [word, num] :
                 subtitle_text::countWords(subtitle_text::segmentEnglish(cue.english))) {
                // Column order of insertWordSql.
                run.words.addText(SnowflakeIdGenerator::generateIdString());
                run.words.addText(userId);
                run.words.addText(createTime);
                run.words.addInt(0);
                run.words.addText(id);
                run.words.addText(word);
                run.words.addInt(num);
                run.words.addText(segment.videoFileId);
            }
        }
        run.segmentSizes.append(segment.cues.size());
        segment.cues.clear();
    }
    run.segments = std::move(segments);
    return run;
}

// A portion of one subtitle file's cues, read, decoded and parsed on a worker. A file is read a
// portion at a time, so a file of any size needs memory for a portion only.
struct FileCues {
    std::shared_ptr<subtitle_text::CueReader> reader;
    QList<subtitle_text::Cue> cues;
    bool last = false;               // no cue of the file comes after these
    subtitle_text::CueCounts counts; // of the file up to here
    QString error;                   // set when the file could not be read
};

FileCues nextPortion(std::shared_ptr<subtitle_text::CueReader> reader, qsizetype max) {
    FileCues out;
    out.cues = reader->next(max);
    out.last = reader->atEnd();
    out.counts = reader->counts();
    out.reader = std::move(reader);
    return out;
}

FileCues openFile(const SubtitleDto& dto, qsizetype max) {
    FileCues out;
    if (!QFileInfo::exists(dto.srtFilePath)) {
        Log::info(QStringLiteral("  ✗ 文件不存在，跳过: ") + dto.srtFilePath);
        out.error = SubtitleApi::kFileMissing;
        return out;
    }
    auto reader = std::make_shared<subtitle_text::CueReader>(dto.srtFilePath);
    QString error;
    if (!reader->open(&error)) {
        Log::info(QStringLiteral("  ✗ 文件读取失败: ") + dto.srtFilePath + QStringLiteral(", 错误: ") +
                  error);
        out.error = SubtitleApi::kFileUnreadable;
        return out;
    }
    return nextPortion(std::move(reader), max);
}

// Every cue of one file (the built-in pack's files are stored in one transaction each).
FileCues readWholeFile(const SubtitleDto& dto) {
    FileCues out = openFile(dto, SubtitleApi::kLinesPerTransaction);
    while (out.error.isEmpty() && !out.last) {
        FileCues more = nextPortion(out.reader, SubtitleApi::kLinesPerTransaction);
        out.cues += more.cues;
        out.last = more.last;
        out.counts = more.counts;
    }
    return out;
}

void logParsed(qsizetype count, const subtitle_text::CueCounts& counts) {
    QString line = QStringLiteral("  解析到 ") + QString::number(count) + QStringLiteral(" 条字幕");
    if (counts.skippedTimes > 0)
        line +=
            QStringLiteral("，") + QString::number(counts.skippedTimes) + QStringLiteral(" 条时间无效已跳过");
    if (counts.mendedEnds > 0)
        line +=
            QStringLiteral("，") + QString::number(counts.mendedEnds) + QStringLiteral(" 条结束时间已修正");
    Log::info(line);
}

QString elapsedText(const QElapsedTimer& timer) {
    const qint64 us = timer.nsecsElapsed() / 1000;
    const qint64 h = us / 3600000000LL, m = us / 60000000LL % 60, s = us / 1000000 % 60, f = us % 1000000;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(h)
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'))
        .arg(f, 6, 10, QLatin1Char('0'));
}

QString rangeText(qsizetype first, qsizetype last) {
    return QString::number(first) + QStringLiteral("..") + QString::number(last);
}

QCoro::Task<QString> currentUserId() {
    co_return co_await PrefsManager::getUserId();
}

} // namespace

// ---------------------------------------------------------------- steps

QCoro::Task<QString> SubtitleApi::_readFileWithEncodingAsync(QString filePath) {
    QFuture<QString> future = QtConcurrent::run([filePath]() {
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
        return subtitle_text::decode(file.readAll());
    });
    co_return co_await awaitWorker(future);
}

QList<QVariantMap> SubtitleApi::_parseSrtContent(const QString& content, const QString& videoFileId) {
    return subtitle_text::parseSrt(content, videoFileId);
}
QVariantMap SubtitleApi::_separateChineseAndEnglish(const QStringList& lines) {
    return subtitle_text::separateChineseAndEnglish(lines);
}
qint64 SubtitleApi::_timeToMilliseconds(const QString& stamp) {
    return subtitle_text::timeToMilliseconds(stamp);
}
QStringList SubtitleApi::_segmentEnglish(const QString& english) {
    return subtitle_text::segmentEnglish(english);
}

QString SubtitleApi::ftsPhrase(const QString& text) {
    QString inner = text;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

// ---------------------------------------------------------------- import

namespace {
// How many files are read and parsed ahead, and how many runs are encoded ahead, of the run
// being written. Memory stays bounded by these, whatever the size of the batch.
constexpr qsizetype kFilesAhead = 3;
constexpr qsizetype kRunsAhead = 2;
} // namespace

QCoro::Task<SubtitleImportResult> SubtitleApi::batchInsertSubtitleBySrtFilePath(QList<SubtitleDto> files) {
    std::exception_ptr failure;
    SubtitleImportResult result;
    for (const SubtitleDto& dto : files)
        result.files.append({dto.videoFileId, dto.srtFilePath, false, 0, kNotReached});
    // Media files with some of their lines committed but not yet the last: if the import fails
    // now, their partial lines are removed again.
    QSet<QString> unfinished;
    int stored = 0;
    try {
        QElapsedTimer timer;
        timer.start();
        auto& helper = DatabaseHelper::instance();
        co_await helper.database();
        const QString userId = co_await currentUserId();
        Log::info(QStringLiteral("开始处理字幕数据"));

        // Files are read and parsed on workers a few files ahead. Their lines are cut into runs
        // of kLinesPerTransaction lines (a run may hold the end of one file and the start of
        // the next), each encoded on a worker while the run before it is written. A run is one
        // transaction with its full-text rows and word rows; a media file is unmarked in the
        // run holding its first lines and marked in the run holding its last, so it is marked
        // exactly when all its rows are in.
        QList<QFuture<FileCues>> ahead;
        qsizetype nextToRead = 0;
        auto readMore = [&ahead, &nextToRead, &files] {
            while (ahead.size() < kFilesAhead && nextToRead < files.size())
                ahead.append(
                    QtConcurrent::run(openFile, files[nextToRead++], qsizetype(kLinesPerTransaction)));
        };
        readMore();
        QList<QFuture<PreparedRun>> encoding;
        std::optional<std::pair<QFuture<void>, std::shared_ptr<const PreparedRun>>> inFlight;
        auto aborted = std::make_shared<std::atomic<bool>>(false);
        int runNumber = 0;
        qsizetype firstLine = 0;
        // Bookkeeping once a run is committed.
        auto committed = [&](const PreparedRun& run) {
            const qsizetype size = run.lines.rowCount();
            ++runNumber;
            stored += int(size);
            for (qsizetype i = 0; i < run.segments.size(); ++i) {
                const Segment& segment = run.segments[i];
                SubtitleFileResult& fileResult = result.files[segment.fileIndex];
                fileResult.count += int(run.segmentSizes[i]);
                if (segment.lastOfFile) {
                    unfinished.remove(segment.videoFileId);
                    fileResult.imported = true;
                    fileResult.error.clear();
                } else {
                    unfinished.insert(segment.videoFileId);
                }
            }
            Log::info(QStringLiteral("    - 字幕批次 #") + QString::number(runNumber) +
                      QStringLiteral(" 插入 ") + QString::number(size) + QStringLiteral(" 条（范围: ") +
                      rangeText(firstLine, firstLine + size - 1) + QStringLiteral("），单词 ") +
                      QString::number(run.words.rowCount()) + QStringLiteral(" 条"));
            firstLine += size;
        };
        // The file being cut into runs: its current portion, how much of it is used, and its
        // following portion, read ahead on a worker.
        std::optional<FileCues> current;
        std::optional<QFuture<FileCues>> following;
        qsizetype currentIndex = -1, consumed = 0, nextFile = 0, fileTotal = 0;
        bool fileStarted = false;
        auto fileCounts = [&](const FileCues& portion) {
            SubtitleFileResult& r = result.files[currentIndex];
            r.skippedCues = int(portion.counts.skippedTimes);
            r.mendedCues = int(portion.counts.mendedEnds);
            if (portion.last) logParsed(fileTotal, portion.counts);
        };
        for (;;) {
            while (encoding.size() < kRunsAhead && (current || nextFile < files.size())) {
                QList<Segment> segments;
                qsizetype planned = 0;
                while (planned < kLinesPerTransaction) {
                    if (!current) {
                        if (nextFile == files.size()) break;
                        QFuture<FileCues> next = ahead.takeFirst();
                        readMore();
                        FileCues opened = co_await next;
                        currentIndex = nextFile++;
                        fileTotal = opened.cues.size();
                        if (opened.error.isEmpty()) fileCounts(opened);
                        if (!opened.error.isEmpty() || opened.cues.isEmpty()) {
                            result.files[currentIndex].error =
                                opened.error.isEmpty() ? kNoCues : opened.error;
                            continue;
                        }
                        current = std::move(opened);
                        consumed = 0;
                        fileStarted = false;
                        if (!current->last)
                            following = QtConcurrent::run(nextPortion, current->reader,
                                                          qsizetype(kLinesPerTransaction));
                    } else if (consumed == current->cues.size()) {
                        // The portion is used up and the file goes on (a last portion is never
                        // left here): its next portion, read while this one was cut.
                        QFuture<FileCues> more = *following;
                        following.reset();
                        FileCues portion = co_await more;
                        fileTotal += portion.cues.size();
                        fileCounts(portion);
                        current->cues = std::move(portion.cues);
                        current->last = portion.last;
                        consumed = 0;
                        if (!current->last)
                            following = QtConcurrent::run(nextPortion, current->reader,
                                                          qsizetype(kLinesPerTransaction));
                    }
                    const qsizetype size = current->cues.size();
                    const qsizetype take = std::min(kLinesPerTransaction - planned, size - consumed);
                    const bool lastOfFile = current->last && consumed + take == size;
                    segments.append({currentIndex, files[currentIndex].videoFileId,
                                     current->cues.mid(consumed, take), !fileStarted, lastOfFile});
                    fileStarted = true;
                    consumed += take;
                    planned += take;
                    if (lastOfFile) current.reset();
                }
                if (segments.isEmpty()) break;
                encoding.append(QtConcurrent::run(prepareRun, std::move(segments), userId,
                                                  DatabaseHelper::getCurrentTime()));
            }
            if (encoding.isEmpty()) break;
            QFuture<PreparedRun> encoded = encoding.takeFirst();
            PreparedRun prepared = co_await encoded;
            auto run = std::make_shared<const PreparedRun>(std::move(prepared));
            // The run is queued while the one before it is still being written, so the database
            // worker never waits for this thread. Should that earlier run fail, this one must
            // not commit a file's last lines without its first: it sees the flag and gives up.
            auto job = [run, userId, aborted](SqlConnection& db) {
                if (aborted->load()) throw std::runtime_error("前一批字幕写入失败");
                try {
                    db.transaction([&] {
                        const Sql mark =
                            "UPDATE resource_file SET subtitle_status = ? WHERE id = ? AND user_id = ?"_sql;
                        for (const Segment& segment : run->segments)
                            if (segment.firstOfFile && !segment.lastOfFile)
                                db.execute(mark, {0, segment.videoFileId, userId});
                        insertRows(db, *run);
                        for (const Segment& segment : run->segments)
                            if (segment.lastOfFile) db.execute(mark, {1, segment.videoFileId, userId});
                    });
                } catch (...) {
                    aborted->store(true);
                    throw;
                }
            };
            QFuture<void> writing = helper.enqueue(job);
            if (inFlight) {
                QFuture<void> previous = inFlight->first;
                co_await previous;
                committed(*inFlight->second);
            }
            inFlight = std::make_pair(writing, run);
        }
        if (inFlight) {
            QFuture<void> previous = inFlight->first;
            co_await previous;
            committed(*inFlight->second);
            inFlight.reset();
        }
        Log::info(QStringLiteral("处理字幕数据完成，时间：") + elapsedText(timer));
        Log::info(QStringLiteral("  ✓ 成功插入 ") + QString::number(stored) + QStringLiteral(" 条字幕"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!unfinished.isEmpty()) {
            // Best effort: if this fails too, the next start clears the unmarked lines.
            const QStringList partial(unfinished.begin(), unfinished.end());
            co_await deleteSubtitleByVideoFileIds(partial);
            for (SubtitleFileResult& r : result.files)
                if (!r.imported && unfinished.contains(r.videoFileId)) r.count = 0;
        }
        const QString text = AppException::handle(
            failure, AppException(QStringLiteral("字幕插入失败"), QStringLiteral("32001")), true);
        for (SubtitleFileResult& r : result.files)
            if (!r.imported && r.error == kNotReached) {
                r.error = text;
                r.count = 0;
            }
        result.success = false;
        result.count = 0;
        result.error = text;
        co_return result;
    }
    result.success = true;
    result.count = stored;
    co_return result;
}

QCoro::Task<void> SubtitleApi::insertSubtitleBySrtFilePath(QString videoFileId, QString srtFilePath) {
    try {
        auto& helper = DatabaseHelper::instance();
        co_await helper.database();
        if (!QFileInfo::exists(srtFilePath)) {
            Log::info(QStringLiteral("  ✗ 文件不存在，跳过"));
            co_return;
        }
        // The common fields need somebody signed in, although the rows belong to the pack.
        const QString userId = co_await currentUserId(); // never inside the condition
        if (userId.isEmpty()) co_return;
        // Reading, parsing and the row building run on a worker, never on the UI thread.
        const QString createTime = DatabaseHelper::getCurrentTime();
        QFuture<PreparedRun> preparing = QtConcurrent::run([srtFilePath, videoFileId, createTime] {
            FileCues parsed = readWholeFile({videoFileId, srtFilePath});
            if (!parsed.error.isEmpty()) throw std::runtime_error(parsed.error.toStdString());
            logParsed(parsed.cues.size(), parsed.counts);
            const QList<Segment> whole{{0, videoFileId, std::move(parsed.cues), true, true}};
            return prepareRun(whole, kBuiltInPackUser, createTime);
        });
        PreparedRun prepared = co_await awaitWorker(preparing);
        auto run = std::make_shared<const PreparedRun>(std::move(prepared));
        auto job = [run](SqlConnection& db) { db.transaction([&] { insertRows(db, *run); }); };
        co_await helper.run(job);
        Log::info(QStringLiteral("  ✓ 成功插入 ") + QString::number(run->lines.rowCount()) +
                  QStringLiteral(" 条字幕"));
    } catch (...) {
        // The pack import goes on with its next file; nothing of this one was stored.
    }
}

// ---------------------------------------------------------------- deletion and reading

QCoro::Task<qint64> SubtitleApi::deleteSubtitleByVideoFileIds(QStringList videoFileIds) {
    if (videoFileIds.isEmpty()) co_return 0;
    try {
        auto job = [videoFileIds](SqlConnection& db) {
            return resource_jobs::deleteSubtitlesOf(db, videoFileIds);
        };
        co_return co_await DatabaseHelper::instance().run(job);
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("删除字幕失败: ") + QString::fromUtf8(e.what()));
    }
    co_return 0;
}

QCoro::Task<void> SubtitleApi::deleteSubtitleByVideoFileId(QString videoFileId) {
    try {
        auto job = [videoFileId](SqlConnection& db) {
            const QVariantList args{videoFileId};
            if (db.query("SELECT id FROM subtitle WHERE video_file_id = ? LIMIT 1"_sql, args).isEmpty())
                return;
            db.execute("DELETE FROM subtitle_word WHERE subtitle_id IN "
                       "(SELECT id FROM subtitle WHERE video_file_id = ?)"_sql,
                       args);
            db.execute("DELETE FROM subtitle_nlp_analysis WHERE subtitle_id IN "
                       "(SELECT id FROM subtitle WHERE video_file_id = ?)"_sql,
                       args);
            db.execute("DELETE FROM subtitle WHERE video_file_id = ?"_sql, args);
            db.execute("DELETE FROM subtitle_fts5 WHERE video_file_id = ?"_sql, args);
        };
        co_await DatabaseHelper::instance().run(job);
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("删除字幕失败: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<QList<Subtitle>> SubtitleApi::getSubtitlesByVideoFileId(QString videoFileId) {
    const QString userId = co_await currentUserId();
    const QVariantList args{videoFileId, userId};
    const Rows rows = co_await DatabaseHelper::instance().rawQuery(
        "SELECT * FROM subtitle WHERE video_file_id = ? AND user_id = ? ORDER BY start_time ASC"_sql, args);
    QList<Subtitle> out;
    for (const Row& r : rows)
        out.append(Subtitle::fromJson(r));
    co_return out;
}

// ---------------------------------------------------------------- collected words

namespace {
// "word = ? AND user_id = ?" plus the abbreviation condition when one is given.
Sql wordCondition(const std::optional<QString>& abbr) {
    return abbr ? "word = ? AND user_id = ? AND abbr = ?"_sql : "word = ? AND user_id = ?"_sql;
}
QVariantList wordArgs(const QString& word, const QString& userId, const std::optional<QString>& abbr) {
    QVariantList args{word, userId};
    if (abbr) args << *abbr;
    return args;
}
QString rowText(const QVariantMap& map) {
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}
} // namespace

QCoro::Task<QString> SubtitleApi::addWordResource(AddWordResourceArgs args) {
    std::exception_ptr failure;
    QString id;
    try {
        auto& helper = DatabaseHelper::instance();
        co_await helper.database();
        const QString userId = co_await currentUserId();
        if (userId.isEmpty()) throw std::runtime_error("用户ID为空");
        WordResource resource;
        resource.word = args.word.toLower();
        resource.subtitleId = args.subtitleId;
        resource.videoFileId = args.videoFileId;
        resource.abbr = args.abbr;
        resource.prototypeWord = args.prototypeWord;
        resource.subtitle = args.subtitle;
        QVariantMap row = resource.toDatabaseMap();
        // Only the columns this operation writes; the common fields come with the insert.
        for (const QString& key : row.keys())
            if (!row.value(key).isValid() || row.value(key).isNull()) row.remove(key);
        Log::info(QStringLiteral("WordResource数据: ") + rowText(row));
        co_await forceDeleteWord(args.word, args.abbr);
        id = co_await helper.insertWithCommonFields(QStringLiteral("word_resource"), row);
        Log::info(QStringLiteral("插入后的ID: ") + id);
        Log::info(QStringLiteral("成功添加词联单词: ") + args.word + QStringLiteral(", ID: ") + id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            Log::error(QStringLiteral("添加词联单词失败: ") + QString::fromUtf8(e.what()));
        } catch (...) {
            Log::error(QStringLiteral("添加词联单词失败"));
        }
        std::rethrow_exception(failure);
    }
    co_return id;
}

QCoro::Task<void> SubtitleApi::forceDeleteWord(QString word, std::optional<QString> abbr) {
    try {
        const QString userId = co_await currentUserId();
        co_await DatabaseHelper::instance().deleteRows(QStringLiteral("word_resource"), wordCondition(abbr),
                                                       wordArgs(word.toLower(), userId, abbr));
        Log::info(QStringLiteral("成功直接删除词联单词: ") + word);
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("直接删除词联单词失败: ") + QString::fromUtf8(e.what()));
        throw;
    }
}

QCoro::Task<bool> SubtitleApi::checkWordResourceExists(std::optional<QString> abbr, QString word) {
    const QString userId = co_await currentUserId();
    const Rows rows = co_await DatabaseHelper::instance().rawQuery("SELECT id FROM word_resource WHERE "_sql +
                                                                       wordCondition(abbr) + " LIMIT 1"_sql,
                                                                   wordArgs(word.toLower(), userId, abbr));
    co_return !rows.isEmpty();
}

QCoro::Task<std::optional<WordResource>> SubtitleApi::getWordResource(QString word,
                                                                      std::optional<QString> abbr) {
    const QString userId = co_await currentUserId();
    const Rows rows = co_await DatabaseHelper::instance().rawQuery(
        "SELECT * FROM word_resource WHERE "_sql + wordCondition(abbr), wordArgs(word, userId, abbr));
    if (rows.isEmpty()) co_return std::nullopt;
    co_return WordResource::fromJson(rows.first());
}

QCoro::Task<QList<WordResource>> SubtitleApi::queryWordResources(int isDeleted, std::optional<QString> word) {
    QList<WordResource> out;
    try {
        const QString userId = co_await currentUserId();
        const bool byWord = word && !word->isEmpty();
        const Sql sql = byWord
                            ? "SELECT * FROM word_resource WHERE word = ? AND user_id = ? AND is_deleted = ? "
                              "ORDER BY create_time ASC"_sql
                            : "SELECT * FROM word_resource WHERE user_id = ? AND is_deleted = ? "
                              "ORDER BY create_time ASC"_sql;
        QVariantList args;
        if (byWord) args << *word;
        args << userId << isDeleted;
        const Rows rows = co_await DatabaseHelper::instance().rawQuery(sql, args);
        for (const Row& r : rows) {
            WordResource w;
            w.fromDatabaseMap(r);
            out.append(w);
        }
        const QString tail = QStringLiteral("用户=") + userId + QStringLiteral(", is_deleted=") +
                             QString::number(isDeleted) + QStringLiteral(", 结果数=") +
                             QString::number(out.size());
        Log::info(byWord ? QStringLiteral("查询词联单词: 单词=") + *word + QStringLiteral(", ") + tail
                         : QStringLiteral("查询词联单词: ") + tail);
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("查询词联单词失败: ") + QString::fromUtf8(e.what()));
        out.clear();
    }
    co_return out;
}

bool SubtitleApi::isWordListEntry(const QString& entry) {
    // Letters, with spaces and hyphens inside and apostrophes anywhere: "look up", "e-mail",
    // "don't", "'cause".
    static const QRegularExpression pattern(
        QStringLiteral("^(?=.*[A-Za-z])[A-Za-z'](?:[A-Za-z' -]*[A-Za-z'])?$"));
    return entry.size() <= kMaxWordListEntry && !entry.contains(QLatin1String("  ")) &&
           pattern.match(entry).hasMatch();
}

QCoro::Task<void> SubtitleApi::initWorAssociationWords(QStringList serverWords) {
    QString listed = serverWords.join(QStringLiteral(", "));
    if (listed.size() > 2000) listed = listed.left(2000) + QStringLiteral("…");
    Log::info(QStringLiteral("wordList: ") + listed);
    auto& helper = DatabaseHelper::instance();
    const QString userId = co_await currentUserId();
    const QVariantList args{userId};
    const Rows stored = co_await helper.rawQuery(
        "SELECT word FROM word_resource WHERE user_id = ? ORDER BY create_time ASC"_sql, args);
    QSet<QString> known;
    for (const Row& r : stored)
        known.insert(r.value(QStringLiteral("word")).toString());
    QList<QVariantMap> rows;
    int refused = 0;
    for (const QString& listedWord : serverWords) {
        const QString word = listedWord.trimmed();
        if (known.contains(word)) continue;
        if (!isWordListEntry(word)) {
            ++refused;
            continue;
        }
        QVariantMap row{{QStringLiteral("word"), word}};
        rows.append(co_await helper.buildCommonFields(row));
        known.insert(word); // a word listed twice by the server is inserted once
    }
    if (refused > 0) Log::warn(QStringLiteral("服务器生词列表中 %1 项不是单词或词组，未保存").arg(refused));
    if (rows.isEmpty()) co_return;
    auto job = [rows](SqlConnection& db) {
        db.transaction([&] {
            for (const QVariantMap& row : rows)
                DatabaseHelper::insertRow(db, QStringLiteral("word_resource"), row, false);
        });
    };
    co_await helper.run(job);
}

// ---------------------------------------------------------------- clips

namespace {

enum class ClipKind { learned, unlearned };

std::optional<QString> optText(const QVariantMap& row, const QString& key) {
    const QVariant v = row.value(key);
    if (!v.isValid() || v.isNull()) return std::nullopt;
    return v.toString();
}

std::optional<QString> mediaPathOf(const QVariantMap& row) {
    const std::optional<QString> filePath = optText(row, QStringLiteral("file_path"));
    if (row.value(kUserId).toString() == SubtitleApi::kBuiltInPackUser) {
        if (!filePath || filePath->isEmpty()) return std::nullopt;
        return VirtualFileSystem::getFileUrl(*filePath);
    }
    if (!filePath) return std::nullopt;
    return SubtitleApi::getFilePath(*filePath, optText(row, QStringLiteral("mac_bookmark")));
}

Subtitle clipOf(const QVariantMap& row, LearningTag tag) {
    Subtitle s;
    s.fromDatabaseMap(row);
    s.learningTag = tag;
    s.mediaPath = mediaPathOf(row);
    return s;
}

QCoro::Task<QList<Subtitle>> clipQuery(WordResource word, int num, std::optional<QString> abbr,
                                       ClipKind kind) {
    const QString userId = co_await currentUserId();
    const bool byAnalysis = abbr && !abbr->isEmpty();
    ClipRequest request;
    request.word = word.word.value_or(QString());
    request.abbr = byAnalysis ? *abbr : QString();
    request.userId = userId;
    request.learned = kind == ClipKind::learned;
    request.limit = num + 1;
    // A named job: GCC 12 destroys a lambda's captures twice when it is made inside co_await.
    auto job = [request](SqlConnection& db) { return ClipPicker::pick(db, request); };
    Rows rows = co_await DatabaseHelper::instance().run(job);
    if (kind == ClipKind::learned) {
        if (!rows.isEmpty()) Log::info(QStringLiteral("第一条记录: ") + rowText(rows.first()));
        std::reverse(rows.begin(), rows.end());
    }
    const LearningTag tag = kind == ClipKind::learned ? LearningTag::learned : LearningTag::unlearned;
    QList<Subtitle> clips;
    qsizetype collected = -1;
    for (const Row& r : rows) {
        clips.append(clipOf(r, tag));
        if (word.subtitleId && clips.last().id == word.subtitleId) collected = clips.size() - 1;
    }
    if (!clips.isEmpty()) {
        if (collected >= 0)
            clips.removeAt(collected);
        else if (clips.size() == num + 1)
            clips.removeAt(kind == ClipKind::learned ? 0 : clips.size() - 1);
    }
    co_return clips;
}

} // namespace

QCoro::Task<QList<Subtitle>> SubtitleApi::getLearnedSubtitleBySql(WordResource word, int num,
                                                                  std::optional<QString> abbr) {
    co_return co_await clipQuery(std::move(word), num, std::move(abbr), ClipKind::learned);
}

QCoro::Task<QList<Subtitle>> SubtitleApi::getUnLearnSubtitleBySql(WordResource word, int num,
                                                                  std::optional<QString> abbr) {
    co_return co_await clipQuery(std::move(word), num, std::move(abbr), ClipKind::unlearned);
}

QCoro::Task<QList<Subtitle>> SubtitleApi::getWordAssociationSubtitle(WordResource word, int learnedNum,
                                                                     int unLearnNum,
                                                                     std::optional<QString> abbr) {
    QList<Subtitle> clips = co_await getLearnedSubtitleBySql(word, learnedNum, abbr);
    const QString userId = co_await currentUserId();
    const QVariantList args{word.subtitleId.value_or(QString()), userId, userId};
    const Rows current = co_await DatabaseHelper::instance().rawQuery(
        "SELECT s.*, f.file_path, f.mac_bookmark FROM subtitle s JOIN resource_file f ON f.id = "
        "s.video_file_id "
        "WHERE s.id = ? AND s.user_id IN (?, '3000') AND f.user_id IN (?, '3000')"_sql,
        args);
    if (!current.isEmpty()) clips.append(clipOf(current.first(), LearningTag::current));
    clips += co_await getUnLearnSubtitleBySql(word, unLearnNum, abbr);
    co_return clips;
}

std::optional<QString> SubtitleApi::getFilePath(const QString& filePath,
                                                const std::optional<QString>& bookmark) {
    if (!QFileInfo::exists(filePath)) return std::nullopt;
    // Security-scoped bookmarks exist only on the sandboxed desktop platform; here the stored
    // path is what a player opens.
    Q_UNUSED(bookmark);
    return filePath;
}

// ---------------------------------------------------------------- analysis queue

namespace {
// The user's lines that wait for analysis: English text, no mark and no analysis row of the user.
// The test for rows stops at the first one and never multiplies a line; resource_file is joined
// by its key, so it never does either. Both placeholders take the user.
const Sql& waitingLines() {
    static const Sql sql =
        "FROM subtitle s LEFT JOIN resource_file f ON f.id = s.video_file_id "
        "WHERE s.user_id = ? AND s.english != '' AND s.need_nlp_analysis IS NULL AND NOT EXISTS "
        "(SELECT 1 FROM subtitle_nlp_analysis a WHERE a.subtitle_id = s.id AND a.user_id = ?) "_sql;
    return sql;
}
QCoro::Task<qint64> countOf(Sql sql, QVariantList args) {
    const Rows rows = co_await DatabaseHelper::instance().rawQuery(std::move(sql), std::move(args));
    co_return rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("cnt")).toLongLong();
}
} // namespace

GetUnAnalyzedSubtitleDto GetUnAnalyzedSubtitleDto::fromJson(const QVariantMap& map) {
    return {map.value(kId).toString(), map.value(kEnglish).toString(),
            map.value(QStringLiteral("is_3000_word")).isNull()
                ? 0
                : map.value(QStringLiteral("is_3000_word")).toInt()};
}

QCoro::Task<qint64> SubtitleApi::getUnAnalyzedSubtitleCount() {
    const QString userId = co_await currentUserId();
    const QVariantList args{userId, userId};
    co_return co_await countOf("SELECT COUNT(*) AS cnt "_sql + waitingLines(), args);
}

QCoro::Task<QList<GetUnAnalyzedSubtitleDto>> SubtitleApi::getUnAnalyzedSubtitle() {
    const QString userId = co_await currentUserId();
    const QVariantList args{userId, userId};
    const Rows rows = co_await DatabaseHelper::instance().rawQuery(
        "SELECT s.id, s.english, f.is_3000_word "_sql + waitingLines() +
            "ORDER BY f.sort, f.name LIMIT 500"_sql,
        args);
    QList<GetUnAnalyzedSubtitleDto> out;
    for (const Row& r : rows)
        out.append(GetUnAnalyzedSubtitleDto::fromJson(r));
    co_return out;
}

AnalysisPassLines SubtitleApi::readAnalysisPass(SqlConnection& db, const QString& userId,
                                                const QStringList& excluding) {
    if (excluding.size() > 1000) throw std::invalid_argument("too many lines left out");
    AnalysisPassLines out;
    auto count = [](const Rows& rows) {
        return rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("cnt")).toLongLong();
    };
    Sql sql = "SELECT s.id, s.english, f.is_3000_word "_sql + waitingLines();
    QVariantList args{userId, userId};
    if (!excluding.isEmpty()) {
        sql += "AND s.id NOT IN ("_sql + Sql::placeholders(excluding.size()) + ") "_sql;
        for (const QString& id : excluding)
            args << id;
    }
    constexpr int kPassLines = 500;
    for (const Row& r : db.query(sql + "ORDER BY f.sort, f.name LIMIT "_sql + Sql::integer(kPassLines), args))
        out.lines.append(GetUnAnalyzedSubtitleDto::fromJson(r));
    // The counts are for the progress of a pass: a read without lines (every job's last) leaves
    // them at 0 rather than reading each of the user's lines once more.
    if (out.lines.isEmpty()) return out;
    out.total = count(
        db.query("SELECT COUNT(*) AS cnt FROM subtitle WHERE user_id = ? AND english != ''"_sql, {userId}));
    // Without lines left out, a pass short of the limit holds every waiting line: counting them
    // again would test each line for rows once more (the first read of every job shorter than a
    // pass).
    if (excluding.isEmpty() && out.lines.size() < kPassLines)
        out.waiting = out.lines.size();
    else
        out.waiting = count(db.query("SELECT COUNT(*) AS cnt "_sql + waitingLines(), {userId, userId}));
    return out;
}

QCoro::Task<qint64> SubtitleApi::getAllAnalyzedSubtitleCount() {
    const QString userId = co_await currentUserId();
    const QVariantList args{userId};
    co_return co_await countOf("SELECT COUNT(*) AS cnt FROM subtitle WHERE user_id = ? AND english != ''"_sql,
                               args);
}

} // namespace orvan
