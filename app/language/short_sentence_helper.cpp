/*
 * Finds the longest known phrase in a sentence and keeps the library behind that search filled.
 * Rows are grouped into buckets by the stem of the prototype's first word; a sentence is cut into
 * words and stems, and the buckets they name are tried, or a fallback list when none is hit.
 * Initialization first imports the next numbered package into the database, then reads the rows
 * back, compiles them on a worker and swaps the buckets in. Matching reads these process-wide
 * buckets, so it finds nothing before a load has finished.
 */
#include "short_sentence_helper.h"

#include "device_settings.h"
#include "library_package.h"
#include "pattern_translation.h"

#include "core/base/backstage_job.h"
#include "core/base/build_settings.h"
#include "core/base/log.h"
#include "core/base/path_converter.h"
#include "core/base/server_reachability.h"
#include "core/base/spawn.h"
#include "store/database_helper.h"
#include "store/entity_records.h"
#include "store/worker_result.h"

#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

namespace orvan {

namespace {

// A word may carry one apostrophe part and then any number of hyphenated parts, so "don't" and
// "well-known" are one match each.
const QRegularExpression& wordPattern() {
    static const QRegularExpression re(QStringLiteral("[A-Za-z]+(?:'[A-Za-z]+)?(?:-[A-Za-z]+)*"));
    return re;
}

const QRegularExpression& tokenPattern() {
    // Written for the ECMAScript engine the overlay shares; translated once.
    static const QRegularExpression re = [] {
        QRegularExpression r =
            PatternTranslation::compileEcma(QStringLiteral("\\b\\w+\\b|[^\\w\\s]|\\s+"), PatternModes{});
        // compileEcma adds the case-insensitive option, which is taken off again here; the
        // translated text and its match limit stay.
        r.setPatternOptions(QRegularExpression::NoPatternOption);
        return r;
    }();
    return re;
}

// The entries are lower case and looked up exactly, so callers have to pass lower-case words.
const QSet<QString>& stopWords() {
    static const QSet<QString> words = [] {
        QSet<QString> s;
        for (const char* w : {"a",     "an",    "the",   "to",  "of",  "in",   "on",   "at",   "for", "with",
                              "by",    "as",    "and",   "or",  "but", "if",   "then", "than", "so",  "that",
                              "this",  "these", "those", "is",  "are", "am",   "was",  "were", "be",  "been",
                              "being", "do",    "does",  "did", "has", "have", "had"})
            s.insert(QString::fromLatin1(w));
        return s;
    }();
    return words;
}

// The apostrophe and the hyphen count as part of a word, which keeps "well" from matching inside
// "well-known". Digits do not count.
bool isBoundaryWordChar(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c == QLatin1Char('\'') ||
           c == QLatin1Char('-');
}

// One listed character is enough: a prototype ending in a full stop is compiled as a pattern, not
// searched for as plain text.
bool hasPatternCharacter(const QString& pattern) {
    static const QString special = QStringLiteral(".^$*+?()[]{}|\\");
    for (QChar c : pattern)
        if (special.contains(c)) return true;
    return false;
}

// The one set that matching reads, empty until the first installBuckets. It holds no lock, so
// replacing it and reading it rely on sharing a thread.
ShortSentenceBuckets& liveBuckets() {
    static ShortSentenceBuckets buckets;
    return buckets;
}

// Keeps a database NULL apart from an empty text; buildBuckets needs the difference to choose
// between regex and prototype.
std::optional<QString> textField(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return std::nullopt;
    return v.toString();
}

} // namespace

// ---------------------------------------------------------------- matcher

QString ShortSentenceHelper::stemKey(const QString& word) {
    const QString w = word.toLower();
    const qsizetype n = w.size();
    if (n < 4) return w;
    // Longer endings are tested first, since "ies" also ends in "es" and "s". "studies" gives
    // "study", "boxes" gives "box" and "looks" gives "look". The length limits leave short words
    // such as "ties" and "being" whole. The stem need not be a real word ("running" gives "runn"),
    // as it is only compared with other stems from this function.
    if (w.endsWith(QLatin1String("ies")) && n >= 5) return w.left(n - 3) + QLatin1Char('y');
    if (w.endsWith(QLatin1String("ing")) && n >= 6) return w.left(n - 3);
    if (w.endsWith(QLatin1String("ed")) && n >= 5) return w.left(n - 2);
    if (w.endsWith(QLatin1String("es")) && n >= 5) return w.left(n - 2);
    if (w.endsWith(QLatin1String("s")) && n >= 5) return w.left(n - 1);
    return w;
}

QStringList ShortSentenceHelper::extractKeysFromSentence(const QString& sentence) {
    // Bounds the bucket lookups for a long sentence. The size is tested before each add, so the
    // list never exceeds 16, and words beyond that point contribute no keys.
    constexpr int kMaxKeys = 16;
    QStringList keys;
    QSet<QString> seen;
    auto add = [&](const QString& key) {
        if (!seen.contains(key)) {
            seen.insert(key);
            keys << key;
        }
    };
    QRegularExpressionMatchIterator it = wordPattern().globalMatch(sentence);
    while (it.hasNext()) {
        const QString word = it.next().captured(0).toLower();
        if (word.isEmpty()) continue;
        if (keys.size() >= kMaxKeys) break;
        // The word goes in ahead of its stem, and repeats are dropped: "Looking up words" gives
        // looking, look, up, words, word. This order later decides the order of the candidates.
        add(word);
        if (keys.size() >= kMaxKeys) break;
        add(stemKey(word));
        if (keys.size() >= kMaxKeys) break;
    }
    return keys;
}

QString ShortSentenceHelper::anchorKeyFromText(const QString& prototype) {
    // Only the first word anchors a phrase. "Looking forward to" is filed under "look", which a
    // sentence with "looks" also yields as a key.
    const QRegularExpressionMatch m = wordPattern().match(prototype);
    if (!m.hasMatch()) return {};
    return stemKey(m.captured(0).toLower());
}

bool ShortSentenceHelper::hasWordBoundaries(const QString& s, int start, int end) {
    // end is exclusive, so s[end] is the first character after the match. Offsets at or beyond the
    // ends of the text count as boundaries, which also keeps both index accesses in range.
    const bool startOk = start <= 0 || start > s.size() || !isBoundaryWordChar(s[start - 1]);
    const bool endOk = end >= s.size() || end < 0 || !isBoundaryWordChar(s[end]);
    return startOk && endOk;
}

int ShortSentenceHelper::nonStopwordTokenCount(const QString& lowerText) {
    int count = 0;
    QRegularExpressionMatchIterator it = wordPattern().globalMatch(lowerText);
    // "take care" counts 2 and "in the end" counts 1. matchSentence uses this to drop matches made
    // up of filler words.
    while (it.hasNext())
        if (!stopWords().contains(it.next().captured(0))) ++count;
    return count;
}

QList<SentenceToken> ShortSentenceHelper::tokenize(const QString& sentence) {
    QList<SentenceToken> tokens;
    QRegularExpressionMatchIterator it = tokenPattern().globalMatch(sentence);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedLength(0) == 0) continue;
        tokens.append({m.captured(0), int(m.capturedStart(0)), int(m.capturedEnd(0))});
    }
    return tokens;
}

std::pair<int, int> ShortSentenceHelper::charSpanToTokenSpan(const QString& s, int a, int b) {
    const int length = int(s.size());
    // Offsets outside the text are pulled to its ends, and a reversed span becomes an empty one at
    // a.
    a = std::clamp(a, 0, length);
    b = std::clamp(b, 0, length);
    if (b < a) b = a;
    const QList<SentenceToken> tokens = tokenize(s);
    std::optional<int> first;
    std::optional<int> last;
    // The result is inclusive at both ends. In "Look it up" the span 5 to 10 starts in token 2
    // ("it", 5 to 7) and ends in token 4 ("up", 8 to 10), which gives {2, 4}.
    for (int i = 0; i < tokens.size(); ++i) {
        const int h = tokens[i].start;
        const int l = tokens[i].end;
        if (!first && h <= a && a < l) first = i;
        if (!last) {
            if (h < b && b <= l)
                last = i;
            else if (h >= b)
                last = i - 1;
        }
        if (first && last) break;
    }
    // Without a containing token the span widens to the first or last token; an empty sentence
    // gives {0, -1}.
    return {first.value_or(0), last.value_or(int(tokens.size()) - 1)};
}

ShortSentenceEntry ShortSentenceHelper::matchSentence(const QString& s) {
    const ShortSentenceBuckets& buckets = liveBuckets();
    const QString lower = s.toLower();

    QList<ShortSentenceEntry> candidates;
    // Several keys can lead to the same entry, so entries are told apart by address and each is
    // tried once.
    QSet<const ShortSentenceWithRegex*> seen;
    for (const QString& key : extractKeysFromSentence(s)) {
        auto it = buckets.byKey.constFind(key);
        if (it == buckets.byKey.cend()) continue;
        for (const ShortSentenceEntry& e : *it)
            if (!seen.contains(e.get())) {
                seen.insert(e.get());
                candidates << e;
            }
    }
    // Entries without an anchor word are tried only when no key hit a bucket, not in addition to
    // keyed ones.
    if (candidates.isEmpty()) candidates = buckets.fallback;

    ShortSentenceEntry best;
    int bestLength = -1;
    bool bestIsRegex = false;
    QString bestText;
    // Patterns are tried before plain phrases, and a pattern match of any length wins over every
    // plain one, as bestIsRegex blocks the second loop.
    for (const ShortSentenceEntry& e : candidates) {
        if (e->isPlain || !e->compiled) continue;
        QRegularExpressionMatchIterator it = e->compiled->globalMatch(s);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const int p = int(m.capturedStart(0));
            const int q = int(m.capturedEnd(0));
            if (!hasWordBoundaries(s, p, q)) continue;
            const QString matched = m.captured(0);
            if (nonStopwordTokenCount(matched.toLower()) < 1) continue;
            // Strictly longer wins, so among equal lengths the earlier candidate stays. The
            // offsets are written into the shared library entry itself, and a later match of that
            // entry overwrites them.
            if (q - p > bestLength) {
                e->matchStart = p;
                e->matchEnd = q;
                bestText = matched;
                bestLength = q - p;
                bestIsRegex = true;
                best = e;
            }
        }
    }
    for (const ShortSentenceEntry& e : candidates) {
        if (!e->isPlain) continue;
        // A plain phrase needs two words outside the stop list where a pattern match needs one.
        // This also skips an empty text, which indexOf would find at every position.
        if (nonStopwordTokenCount(e->text) < 2) continue;
        const int n = int(e->text.size());
        // The search moves on by one character, so an occurrence rejected for its boundaries does
        // not hide a later one. Once one is accepted, n <= bestLength turns down repeats, and the
        // first valid position stays.
        for (qsizetype i = lower.indexOf(e->text); i >= 0; i = lower.indexOf(e->text, i + 1)) {
            if (!hasWordBoundaries(s, int(i), int(i) + n) || bestIsRegex || n <= bestLength) continue;
            e->matchStart = int(i);
            e->matchEnd = int(i) + n;
            bestText = s.mid(i, n);
            bestLength = n;
            best = e;
        }
    }
    if (!best) return nullptr;
    // The text and the token span are filled in for the winner only, after both loops have settled
    // it.
    best->matchText = bestText;
    const auto [first, last] =
        charSpanToTokenSpan(s, best->matchStart.value_or(0), best->matchEnd.value_or(0));
    best->tokenStart = first;
    best->tokenEnd = last;
    return best;
}

// ---------------------------------------------------------------- buckets

ShortSentenceBuckets ShortSentenceHelper::buildBuckets(const Rows& rows) {
    ShortSentenceBuckets buckets;
    for (const Row& row : rows) {
        auto entry = std::make_shared<ShortSentenceWithRegex>();
        entry->prototype = textField(row.value(QStringLiteral("prototype"))).value_or(QString());
        const std::optional<QString> regex = textField(row.value(QStringLiteral("regex")));
        // Only a NULL regex falls back to the prototype. The anchor key below comes from the
        // prototype in either case, so a pattern is found through the first word of its readable
        // form.
        const QString pattern = regex ? *regex : entry->prototype;
        entry->isPlain = !hasPatternCharacter(pattern);
        if (!entry->isPlain) {
            QRegularExpression compiled = PatternTranslation::compileLibraryPattern(pattern);
            // Has the expression prepared here, on the worker that runs buildBuckets, instead of
            // during the first match.
            compiled.optimize();
            entry->compiled = std::move(compiled);
        }
        entry->text = pattern.toLower();
        const QString key = anchorKeyFromText(entry->prototype);
        if (key.isEmpty())
            buckets.fallback << entry;
        else
            buckets.byKey[key] << entry;
    }
    return buckets;
}

void ShortSentenceHelper::installBuckets(ShortSentenceBuckets buckets) {
    // The new set is complete before it is moved in, so matching never meets a half-filled one.
    // Entries handed out earlier stay alive through their shared pointers.
    liveBuckets() = std::move(buckets);
}

const ShortSentenceBuckets& ShortSentenceHelper::buckets() {
    return liveBuckets();
}

// ---------------------------------------------------------------- update and load

QString ShortSentenceHelper::packageUrl(qint64 n) {
    // Packages are numbered files: for n = 3 the address ends in "/3.zip".
    return AppConfig::ossBaseUrl() + kStorageFolder + QLatin1Char('/') + QString::number(n) +
           QStringLiteral(".zip");
}

namespace {

// The rows of one unpacked package: every plain file is one JSON object of six text-or-null keys.
QList<QVariantMap> readPhraseFiles(const QString& folder) {
    QList<QVariantMap> rows;
    for (const QString& path : LibraryPackage::topLevelFiles(folder)) {
        const QVariantMap object = LibraryPackage::readJsonObject(path).toVariantMap();
        const ShortSentence s = ShortSentence::fromJson(object);
        rows << QVariantMap{{QStringLiteral("id"), entity_field::value(s.id)},
                            {QStringLiteral("create_time"), entity_field::value(s.createTime)},
                            {QStringLiteral("user_id"), entity_field::value(s.userId)},
                            {QStringLiteral("update_time"), entity_field::value(s.updateTime)},
                            {QStringLiteral("prototype"), entity_field::value(s.prototype)},
                            {QStringLiteral("regex"), entity_field::value(s.regex)}};
    }
    return rows;
}

// The job is held by value for the whole run. Its task is a lambda stored inside it, and that
// lambda's capture has to outlive the coroutine started from it.
QCoro::Task<void> runJob(BackstageJobPtr job) {
    backstageJobs().addJob(job);
    co_await job->task();
}

} // namespace

QCoro::Task<void> ShortSentenceHelper::runUpdate() {
    auto job = std::make_shared<BackstageJob>(QStringLiteral("短语句库初始化..."));
    // The task is stored in the job, so capturing the job strongly would make it own itself and
    // never be freed.
    std::weak_ptr<BackstageJob> weak = job;
    job->task = [weak]() -> QCoro::Task<void> {
        BackstageJobPtr job = weak.lock();
        if (!job) co_return;
        // Every step, the version read and the folder included, ends the job: a job left
        // "running" would stay in the ticker for the rest of the run.
        QString label = QStringLiteral("短语句库初始化");
        // Declared outside the try block so that the clean-up after a failure can reach it. It is
        // still empty when the version read or the folder step was what failed.
        std::optional<LibraryPackage> package;
        bool failed = false;
        try {
            const qint64 stored = co_await DeviceSettings::readVersion(Module::short_sentence, kVersionName);
            // Each run fetches a single package, the one after the stored version: with version 3
            // stored, it asks for 4.
            const qint64 n = stored + 1;
            // The parenthesis stays open on purpose; each status text below closes it with its own
            // ending.
            label = QStringLiteral("短语句库初始化 (v") + QString::number(n);
            const QString folder =
                co_await PathConverter::buildAbsolutePathAndCreate(QStringLiteral("short_sentence"));
            package.emplace(folder, n, kMaxPackageEntries, kMaxPackageBytes);
            job->emitJobChange(BackstageJobStatus::running, label + QStringLiteral(")..."));
            const QString url = packageUrl(n);
            const bool unpacked = co_await package->fetchAndUnpack(url);
            // A false result is not treated as an error: no rows and no version are written, the
            // job still ends in success, and the next run asks for the same number.
            if (unpacked) {
                QFuture<QList<QVariantMap>> reading =
                    QtConcurrent::run(readPhraseFiles, package->unpackFolder());
                const QList<QVariantMap> rows = co_await awaitWorker(reading);
                // The rows and the version number are one transaction: a package is stored
                // whole, once.
                auto write = [rows, n](SqlConnection& db) {
                    db.transaction([&] {
                        for (const QVariantMap& row : rows)
                            DatabaseHelper::insertRow(db, QStringLiteral("short_sentence"), row, false);
                        DeviceSettings::writeVersion(db, Module::short_sentence, kVersionName, n,
                                                     kVersionDescription);
                    });
                };
                // The closure holds its own copies of the rows and the number, so it does not
                // depend on this scope's variables.
                co_await DatabaseHelper::instance().run(write);
                Log::info(QStringLiteral("短语句库 v") + QString::number(n) + QStringLiteral(" 导入 ") +
                          QString::number(rows.size()) + QStringLiteral(" 条"));
            }
            co_await package->cleanUp();
            job->emitJobChange(BackstageJobStatus::running, label + QStringLiteral(") 下载完成"));
            job->emitJobChange(BackstageJobStatus::success, label + QStringLiteral(") 完成"));
        } catch (const std::exception& e) {
            Log::error(QStringLiteral("短语句库初始化失败: ") + Log::redact(QString::fromUtf8(e.what())));
            failed = true;
        }
        if (failed) {
            // (No waiting inside a handler: the removal comes after it.)
            co_await LibraryPackage::cleanUpAfterFailure(package);
            // The failed job stays in the ticker, so it says in plain words what failed; it starts
            // again (with the load that follows) once the server answers again.
            job->retry = [] { spawn(ShortSentenceHelper::initialize(), QStringLiteral("短语句库初始化")); };
            // retry is set before this call, so whatever reacts to the failure already finds it.
            // It runs initialize, which repeats the load as well as the update.
            job->fail(QStringLiteral("短语句库更新失败"),
                      ServerReachability::instance().explain(
                          QStringLiteral("短语句库更新包无法读取或保存，下次启动时会再试。")));
        }
    };
    co_await runJob(job);
}

QCoro::Task<void> ShortSentenceHelper::runLoad() {
    auto job = std::make_shared<BackstageJob>(QStringLiteral("短语句库预编译..."));
    std::weak_ptr<BackstageJob> weak = job;
    job->task = [weak]() -> QCoro::Task<void> {
        BackstageJobPtr job = weak.lock();
        if (!job) co_return;
        try {
            job->emitJobChange(BackstageJobStatus::running, QStringLiteral("短语句库预编译..."));
            // Row order fixes the order inside each bucket, and with it which of two equally long
            // matches wins.
            const Rows rows = co_await DatabaseHelper::instance().rawQuery(
                "SELECT prototype, regex FROM short_sentence ORDER BY rowid"_sql);
            QFuture<ShortSentenceBuckets> building =
                QtConcurrent::run(&ShortSentenceHelper::buildBuckets, rows);
            ShortSentenceBuckets buckets = co_await awaitWorker(building);
            // Comes last, after everything that can throw, so a failed load leaves the previous
            // buckets in use.
            installBuckets(std::move(buckets));
            job->emitJobChange(BackstageJobStatus::success, QStringLiteral("短语句库预编译完成"));
        } catch (const std::exception& e) {
            Log::error(QStringLiteral("短语句库预编译失败: ") + QString::fromUtf8(e.what()));
            job->emitJobChange(BackstageJobStatus::failed, QStringLiteral("短语句库预编译失败"));
        }
    };
    co_await runJob(job);
}

QCoro::Task<void> ShortSentenceHelper::initialize() {
    auto both = []() -> QCoro::Task<void> {
        // The load waits for the update so that it reads freshly imported rows. runUpdate handles
        // standard exceptions inside its job, so after such a failure the rows already stored are
        // still loaded.
        co_await runUpdate();
        co_await runLoad();
    };
    // The work is started and not awaited: initialize returns at once, and its completion does not
    // mean that the library is ready. The lambda captures nothing, so it may go out of scope while
    // its coroutine is still running.
    spawn(both(), QStringLiteral("短语句库初始化"));
    co_return;
}

} // namespace orvan
