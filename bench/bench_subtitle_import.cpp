// Import of 150,000 synthetic bilingual lines in 300 SRT files, end to end, against a minimal
// C loop that writes the same rows with prepared statements in one transaction. Also prints the
// worst lateness of a 10 ms timer on the UI thread while the import runs.
#include "test_async.h"
#include "test_platform.h"

#include "core/session/prefs_manager.h"
#include "store/database_helper.h"
#include "store/subtitle_api.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>

#include <sqlite3.h>

#include <cstdio>

using namespace orvan;

namespace {

constexpr int kFiles = 300;
constexpr int kLinesPerFile = 500;

const char* kWords[] = {"the",    "quick", "brown",     "fox",    "jumps", "over",  "lazy",  "dog",
                        "don't",  "stop",  "believing", "hold",   "on",    "to",    "that",  "feeling",
                        "street", "light", "people",    "living", "just",  "a",     "small", "town",
                        "girl",   "city",  "boy",       "born",   "and",   "raised"};
const char* kHan[] = {"我", "们", "你", "好", "世", "界", "今", "天", "学", "习", "英", "语", "电", "影"};

QString srtFile(QRandomGenerator& random) {
    QString out;
    for (int i = 0; i < kLinesPerFile; ++i) {
        QStringList english, chinese;
        for (int w = 0, n = 4 + int(random.bounded(8)); w < n; ++w)
            english << QString::fromLatin1(kWords[random.bounded(30)]);
        for (int c = 0, n = 4 + int(random.bounded(10)); c < n; ++c)
            chinese << QString::fromUtf8(kHan[random.bounded(14)]);
        const int s = i * 2;
        out += QStringLiteral("%1\n%2:%3:%4,000 --> %2:%3:%4,900\n%5\n%6\n\n")
                   .arg(i + 1)
                   .arg(s / 3600, 2, 10, QLatin1Char('0'))
                   .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                   .arg(s % 60, 2, 10, QLatin1Char('0'))
                   .arg(english.join(QLatin1Char(' ')), chinese.join(QString()));
    }
    return out;
}

void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

void bindText(sqlite3_stmt* s, int i, const QVariant& v) {
    if (v.isNull()) {
        sqlite3_bind_null(s, i);
    } else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
        sqlite3_bind_int64(s, i, v.toLongLong());
    } else {
        const QByteArray t = v.toString().toUtf8();
        sqlite3_bind_text(s, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
    }
}

// Writes the stored rows again into a fresh database of the same schema: prepared statements,
// one transaction, nothing else.
double baselineSeconds(const QString& path, const Rows& schema, const Rows& lines, const Rows& words) {
    sqlite3* db = nullptr;
    check(sqlite3_open(QFile::encodeName(path).constData(), &db), db, "open");
    check(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), db, "wal");
    for (const Row& r : schema)
        check(sqlite3_exec(db, r.value(QStringLiteral("sql")).toString().toUtf8().constData(), nullptr,
                           nullptr, nullptr),
              db, "schema");
    const char* lineColumns =
        "id, user_id, create_time, is_deleted, start_time, end_time, start_millisecond, "
        "end_millisecond, chinese, english, video_file_id";
    const QStringList lineKeys = QString::fromLatin1(lineColumns).split(QStringLiteral(", "));
    const QStringList wordKeys{"id",          "user_id", "create_time", "is_deleted",
                               "subtitle_id", "word",    "num",         "video_file_id"};
    sqlite3_stmt *sub = nullptr, *fts = nullptr, *word = nullptr;
    const QByteArray subSql =
        QByteArray("INSERT INTO subtitle (") + lineColumns + ") VALUES (?,?,?,?,?,?,?,?,?,?,?)";
    const QByteArray ftsSql =
        QByteArray("INSERT INTO subtitle_fts5 (") + lineColumns + ") VALUES (?,?,?,?,?,?,?,?,?,?,?)";
    const QByteArray wordSql =
        "INSERT INTO subtitle_word (id, user_id, create_time, is_deleted, subtitle_id, word, num, "
        "video_file_id) VALUES (?,?,?,?,?,?,?,?)";
    QElapsedTimer timer;
    timer.start();
    check(sqlite3_prepare_v2(db, subSql.constData(), -1, &sub, nullptr), db, "prepare");
    check(sqlite3_prepare_v2(db, ftsSql.constData(), -1, &fts, nullptr), db, "prepare");
    check(sqlite3_prepare_v2(db, wordSql.constData(), -1, &word, nullptr), db, "prepare");
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    for (const Row& r : lines) {
        for (sqlite3_stmt* s : {sub, fts}) {
            for (int i = 0; i < lineKeys.size(); ++i)
                bindText(s, i + 1, r.value(lineKeys[i]));
            check(sqlite3_step(s), db, "insert line");
            sqlite3_reset(s);
        }
    }
    for (const Row& r : words) {
        for (int i = 0; i < wordKeys.size(); ++i)
            bindText(word, i + 1, r.value(wordKeys[i]));
        check(sqlite3_step(word), db, "insert word");
        sqlite3_reset(word);
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    const double seconds = timer.nsecsElapsed() / 1e9;
    sqlite3_finalize(sub);
    sqlite3_finalize(fts);
    sqlite3_finalize(word);
    sqlite3_close(db);
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    test::TestPlatform platform;
    DatabaseHelper::resetForTest();
    {
        ResponseModel answer;
        answer.user = UserModel{};
        answer.user->user = User{};
        answer.user->user->id = QStringLiteral("bench-user");
        test::await(PrefsManager::setUser(answer));
    }
    auto& db = DatabaseHelper::instance();
    QDir().mkpath(platform.documentsDir() + QStringLiteral("/srt"));
    QRandomGenerator random(42);
    QList<SubtitleDto> files;
    QVariantList mediaIds;
    for (int f = 0; f < kFiles; ++f) {
        const QString path = platform.documentsDir() + QStringLiteral("/srt/%1.srt").arg(f);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return 1;
        file.write(srtFile(random).toUtf8());
        files.append({QStringLiteral("media%1").arg(f), path});
        mediaIds << QStringLiteral("media%1").arg(f);
    }
    auto addMedia = [mediaIds](SqlConnection& c) {
        c.transaction([&] {
            for (const QVariant& id : mediaIds)
                c.execute(
                    "INSERT INTO resource_file (id, user_id, is_deleted, subtitle_status) VALUES (?, 'bench-user', 0, 0)"_sql,
                    {id});
        });
    };
    test::await(db.run(addMedia));
    // Keep the import's own console lines out of the figures' way.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    // The UI thread's liveness: a 10 ms timer's worst lateness during the import.
    QElapsedTimer since;
    qint64 last = 0, worst = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = since.nsecsElapsed();
        worst = std::max(worst, now - last - 10'000'000);
        last = now;
    });
    QElapsedTimer timer;
    timer.start();
    since.start();
    tick.start();
    const SubtitleImportResult result = test::await(SubtitleApi::batchInsertSubtitleBySrtFilePath(files));
    const double importSeconds = timer.nsecsElapsed() / 1e9;
    tick.stop();
    if (!result.success) {
        std::fprintf(stderr, "import failed\n");
        return 1;
    }
    const Rows schema = test::await(db.rawQuery(
        "SELECT sql FROM sqlite_master WHERE name IN ('subtitle', 'subtitle_fts5', 'subtitle_word') ORDER BY name"_sql));
    const Rows lines = test::await(db.rawQuery("SELECT * FROM subtitle"_sql));
    const Rows words = test::await(db.rawQuery("SELECT * FROM subtitle_word"_sql));
    const double baseline =
        baselineSeconds(platform.documentsDir() + QStringLiteral("/baseline.db"), schema, lines, words);

    const double importRate = result.count / importSeconds, baseRate = lines.size() / baseline;
    std::printf("subtitle import: %d lines in %d files, %lld word rows\n", result.count, kFiles,
                qlonglong(words.size()));
    std::printf("  import end to end : %8.2f s  %10.0f lines/s\n", importSeconds, importRate);
    std::printf("  baseline C loop   : %8.2f s  %10.0f lines/s\n", baseline, baseRate);
    std::printf("  ratio import/baseline: %.2f\n", importRate / baseRate);
    std::printf("  UI thread worst 10 ms timer lateness: %.1f ms\n", worst / 1e6);
    return 0;
}
