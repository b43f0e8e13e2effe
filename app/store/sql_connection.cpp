/*
 * Runs SQL text on one SQLite connection and turns the rows into Qt values, reporting failures as
 * DatabaseError. Text is assembled as Sql, compiled by prepare, bound by position and stepped
 * until SQLite reports the end. One-off statements are finalized when their call ends, while
 * SqlStatement borrows a compiled one through take and returns it through giveBack, so loops skip
 * the compiling. The batch calls compile once and reset for each row. Runs other than the quiet
 * rollback pass through countStatement, where a test can make one fail.
 */
#include "sql_connection.h"

#include <algorithm>

#include <sqlite3.h>

#include <memory>
#include <vector>

namespace orvan {

// Static, so one countdown covers the statements of every connection in the process.
std::atomic<int> SqlConnection::failCountdown_{0};

Sql operator""_sql(const char* text, std::size_t length) {
    return Sql(QString::fromUtf8(text, qsizetype(length)));
}

Sql Sql::placeholders(qsizetype n) {
    // A caller with an empty list has to drop the clause itself, as readAnalysisPass does with NOT
    // IN.
    if (n < 1) throw DatabaseError(SQLITE_MISUSE, QStringLiteral("占位符数量必须大于 0"));
    QString text = QStringLiteral("?");
    for (qsizetype i = 1; i < n; ++i)
        text += QStringLiteral(", ?");
    return Sql(text);
}

Sql Sql::identifier(const QString& name) {
    // Letters, digits and "_" of ASCII, not starting with a digit.
    const auto word = [](QChar c) { return c.unicode() < 128 && (c.isLetterOrNumber() || c == u'_'); };
    // The name goes into the SQL unquoted, so this check is what keeps spaces, quotes and
    // punctuation out. A keyword such as "order" passes here and fails only when the statement is
    // compiled.
    if (name.isEmpty() || name.front().isDigit() || !std::all_of(name.begin(), name.end(), word))
        throw DatabaseError(SQLITE_MISUSE, QStringLiteral("非法的表名或字段名: ") + name);
    return Sql(name);
}

Sql Sql::identifiers(const QStringList& names) {
    if (names.isEmpty()) throw DatabaseError(SQLITE_MISUSE, QStringLiteral("字段列表为空"));
    Sql out = identifier(names.first());
    for (qsizetype i = 1; i < names.size(); ++i)
        out += Sql(QStringLiteral(", ")) + identifier(names[i]);
    return out;
}

Sql Sql::integer(qint64 value) {
    return Sql(QString::number(value));
}

SqlConnection::~SqlConnection() {
    close();
}

void SqlConnection::open(const QString& path) {
    close();
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // The message belongs to the handle, so it is copied before the close. SQLite can return a
        // handle even when opening fails, and that handle must be closed too.
        const QString message =
            handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QStringLiteral("out of memory");
        sqlite3_close_v2(handle);
        throw DatabaseError(rc, QStringLiteral("打开数据库失败: ") + message);
    }
    db_ = handle;
    sqlite3_extended_result_codes(db_, 1);
    // Another process (or a crashed one's recovery) may hold the file for a moment.
    sqlite3_busy_timeout(db_, 5000);
}

void SqlConnection::close() {
    // Kept statements belong to this handle and must be finalized before it goes. One still lent
    // to a SqlStatement is not in kept_; giveBack finalizes it once db_ is null.
    finalizeKept();
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

void SqlConnection::finalizeKept() {
    for (sqlite3_stmt* stmt : std::as_const(kept_))
        sqlite3_finalize(stmt);
    kept_.clear();
}

void SqlConnection::failAfterStatements(int n) {
    failCountdown_.store(n);
}

void SqlConnection::countStatement() {
    int current = failCountdown_.load();
    // A failed exchange reloads current, so each count is taken by exactly one caller. With a
    // countdown of 2, the first statement stores 1 and runs; the second stores 0 and throws, after
    // which the hook is off.
    while (current > 0 && !failCountdown_.compare_exchange_weak(current, current - 1)) {
    }
    if (current == 1) throw DatabaseError(SQLITE_IOERR, QStringLiteral("注入的数据库故障"));
}

void SqlConnection::raise(const QString& what) {
    // SQLite keeps only the state of the latest call on the connection, so raise must come
    // straight after the call that failed.
    throw DatabaseError(sqlite3_extended_errcode(db_),
                        what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db_)));
}

namespace {
struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

void bindValue(sqlite3_stmt* stmt, int index, const QVariant& value) {
    int rc = SQLITE_OK;
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(stmt, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            rc = sqlite3_bind_int64(stmt, index, value.toLongLong());
            break;
        case QMetaType::ULongLong:
        case QMetaType::ULong:
            // SQLite integers are signed 64-bit, so values above 2^63-1 wrap: 18446744073709551615
            // is stored as -1.
            rc = sqlite3_bind_int64(stmt, index, qint64(value.toULongLong()));
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite take its own copy, because bytes is gone before the
            // statement is stepped.
            rc = sqlite3_bind_blob64(stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                                     SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray text = value.toString().toUtf8();
            rc = sqlite3_bind_text64(stmt, index, text.constData(), sqlite3_uint64(text.size()),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        }
    }
    if (rc != SQLITE_OK) throw DatabaseError(rc, QStringLiteral("绑定参数失败: ") + QString::number(index));
}

QVariant columnValue(sqlite3_stmt* stmt, int column) {
    // The switch follows the type of the stored value, not the declared column type, so one column
    // can give different QVariant types from row to row.
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                          sqlite3_column_bytes(stmt, column)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, column)),
                                   sqlite3_column_bytes(stmt, column)));
    default:
        // NULL becomes an invalid QVariant, which bindValue writes back as NULL.
        return QVariant();
    }
}

// Binds the values after checking their number against the statement's placeholders.
void bindAll(sqlite3_stmt* stmt, const QVariantList& args) {
    // This is the highest parameter index, so a reused number counts once: the full-text insert
    // names ?1 twice and still expects 11 values.
    const int expected = sqlite3_bind_parameter_count(stmt);
    if (expected != args.size())
        throw DatabaseError(
            SQLITE_RANGE,
            QStringLiteral("参数个数不匹配: 需要 %1 个, 实际 %2 个").arg(expected).arg(args.size()));
    for (int i = 0; i < args.size(); ++i)
        bindValue(stmt, i + 1, args[i]);
}

QStringList columnNames(sqlite3_stmt* stmt) {
    QStringList names;
    for (int c = 0, n = sqlite3_column_count(stmt); c < n; ++c)
        names << QString::fromUtf8(sqlite3_column_name(stmt, c));
    return names;
}

// The columns in the order of their names: a row's map is filled in key order, every key placed
// at the end (a list of thousands of rows otherwise spends most of its time searching the map for
// where each column goes). Of two columns with one name the later one is kept.
std::vector<int> nameOrder(const QStringList& names) {
    std::vector<int> order(size_t(names.size()));
    for (qsizetype c = 0; c < names.size(); ++c)
        order[size_t(c)] = int(c);
    // Columns id, english, chinese give the order 2, 1, 0. The sort must be stable: equal names
    // stay in column order, so the later column is inserted last and overwrites the earlier.
    std::stable_sort(order.begin(), order.end(), [&names](int a, int b) { return names[a] < names[b]; });
    return order;
}
} // namespace

sqlite3_stmt* SqlConnection::prepare(const Sql& sql) {
    if (!db_) throw DatabaseError(SQLITE_MISUSE, QStringLiteral("数据库未打开"));
    const QByteArray text = sql.text().toUtf8();
    sqlite3_stmt* raw = nullptr;
    // With no tail pointer requested, only the first statement of the text is compiled and
    // anything after it is ignored; exec is the call for several statements.
    if (sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &raw, nullptr) != SQLITE_OK)
        raise(QStringLiteral("SQL 语句错误"));
    return raw;
}

void SqlConnection::queryEach(const Sql& sql, const QVariantList& args,
                              const std::function<void(const QStringList&, const QVariantList&)>& fn) {
    if (!db_) throw DatabaseError(SQLITE_MISUSE, QStringLiteral("数据库未打开"));
    countStatement();
    // Owned by the smart pointer, so the statement is finalized even when binding, stepping or fn
    // throws.
    Statement stmt(prepare(sql));
    if (!stmt) return; // empty statement text
    sqlite3_stmt* raw = stmt.get();
    bindAll(raw, args);
    const QStringList names = columnNames(raw);
    const int columns = int(names.size());
    QVariantList values;
    values.reserve(columns);
    for (;;) {
        const int rc = sqlite3_step(raw);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) raise(QStringLiteral("执行 SQL 失败"));
        values.clear();
        for (int c = 0; c < columns; ++c)
            values.append(columnValue(raw, c));
        // The same list is refilled for the next row, so fn must copy what it wants to keep.
        fn(names, values);
    }
}

Rows SqlConnection::query(const Sql& sql, const QVariantList& args) {
    Rows rows;
    std::vector<int> order;
    queryEach(sql, args, [&rows, &order](const QStringList& names, const QVariantList& values) {
        if (order.empty()) order = nameOrder(names);
        Row row;
        for (const int c : order)
            row.insert(row.cend(), names[c], values[c]);
        rows.append(std::move(row));
    });
    return rows;
}

qint64 SqlConnection::execute(const Sql& sql, const QVariantList& args) {
    query(sql, args);
    // The count belongs to the last INSERT, UPDATE or DELETE on the connection; after any other
    // kind of statement it is still the older number.
    return sqlite3_changes64(db_);
}

qint64 SqlConnection::insert(const Sql& sql, const QVariantList& args) {
    query(sql, args);
    // An INSERT that adds no row leaves the previous row id here.
    return sqlite3_last_insert_rowid(db_);
}

// No transaction is opened here: outside one, rows written before a failure stay, so callers that
// need all or nothing wrap the call in transaction.
qint64 SqlConnection::executeBatch(const Sql& sql, const QList<QVariantList>& argumentLists) {
    if (!db_) throw DatabaseError(SQLITE_MISUSE, QStringLiteral("数据库未打开"));
    if (argumentLists.isEmpty()) return 0;
    Statement stmt(prepare(sql));
    sqlite3_stmt* raw = stmt.get();
    qint64 changed = 0;
    for (const QVariantList& args : argumentLists) {
        countStatement();
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        sqlite3_reset(raw);
        bindAll(raw, args);
        int rc;
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) raise(QStringLiteral("执行 SQL 失败"));
        changed += sqlite3_changes64(db_);
    }
    return changed;
}

qint64 SqlConnection::executeBatch(const Sql& sql, const EncodedRows& rows) {
    if (!db_) throw DatabaseError(SQLITE_MISUSE, QStringLiteral("数据库未打开"));
    if (rows.rowCount() == 0) return 0;
    Statement stmt(prepare(sql));
    sqlite3_stmt* raw = stmt.get();
    // One check serves the whole batch, since every row has the same number of columns.
    if (sqlite3_bind_parameter_count(raw) != rows.columns())
        throw DatabaseError(SQLITE_RANGE, QStringLiteral("参数个数不匹配: 需要 %1 个, 实际 %2 个")
                                              .arg(sqlite3_bind_parameter_count(raw))
                                              .arg(rows.columns()));
    const char* arena = rows.text_.constData();
    qint64 changed = 0;
    // Values lie in one flat list: with 11 columns the third row starts at index 22. The last row
    // must have been filled completely.
    for (size_t first = 0; first < rows.values_.size(); first += size_t(rows.columns())) {
        countStatement();
        sqlite3_reset(raw);
        for (int c = 0; c < rows.columns(); ++c) {
            const EncodedRows::Value& v = rows.values_[first + size_t(c)];
            int rc = SQLITE_OK;
            switch (v.kind) {
            case EncodedRows::Kind::Null:
                rc = sqlite3_bind_null(raw, c + 1);
                break;
            case EncodedRows::Kind::Int:
                rc = sqlite3_bind_int64(raw, c + 1, v.integer);
                break;
            case EncodedRows::Kind::Text:
                // The rows outlive the step, so SQLite may read the text in place.
                rc = sqlite3_bind_text64(raw, c + 1, arena + v.integer, sqlite3_uint64(v.length),
                                         SQLITE_STATIC, SQLITE_UTF8);
                break;
            }
            if (rc != SQLITE_OK)
                throw DatabaseError(rc, QStringLiteral("绑定参数失败: ") + QString::number(c + 1));
        }
        int rc;
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) raise(QStringLiteral("执行 SQL 失败"));
        changed += sqlite3_changes64(db_);
    }
    return changed;
}

void SqlConnection::exec(const Sql& sql) {
    if (!db_) throw DatabaseError(SQLITE_MISUSE, QStringLiteral("数据库未打开"));
    countStatement();
    char* error = nullptr;
    // Statements run in order up to the first failure, yet the whole text counts as one for the
    // test countdown.
    const int rc = sqlite3_exec(db_, sql.text().toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : QString();
        sqlite3_free(error);
        throw DatabaseError(rc, QStringLiteral("执行 SQL 失败: ") + message);
    }
}

sqlite3_stmt* SqlConnection::take(const Sql& sql) {
    // Taking removes the entry, so two live SqlStatements with the same text never share a cursor.
    if (sqlite3_stmt* stmt = kept_.take(sql.text())) return stmt;
    return prepare(sql);
}

void SqlConnection::giveBack(const Sql& sql, sqlite3_stmt* stmt) {
    // A handful of texts run in loops; a connection that met many more starts its keep anew.
    constexpr qsizetype kMostKept = 32;
    // Resetting ends a half-read run, which would otherwise keep its read transaction open while
    // the statement sits in the cache.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    // With two users of one text, the first to return is kept and the second is finalized here.
    if (!db_ || kept_.contains(sql.text())) {
        sqlite3_finalize(stmt);
        return;
    }
    if (kept_.size() >= kMostKept) finalizeKept();
    kept_.insert(sql.text(), stmt);
}

SqlStatement::SqlStatement(SqlConnection& db, const Sql& sql) : db_(db), sql_(sql), stmt_(db.take(sql)) {
    // A throwing constructor skips the destructor, so a null statement never reaches giveBack.
    if (!stmt_) throw DatabaseError(SQLITE_MISUSE, QStringLiteral("SQL 语句为空"));
}

SqlStatement::~SqlStatement() {
    db_.giveBack(sql_, stmt_);
}

void SqlStatement::run(const QVariantList& args) {
    db_.countStatement();
    // The result is ignored because a reset only repeats the error of the run before.
    sqlite3_reset(stmt_);
    bindAll(stmt_, args);
}

bool SqlStatement::next() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) db_.raise(QStringLiteral("执行 SQL 失败"));
    // Call run before stepping again: SQLite restarts a finished statement from its first row.
    return false;
}

bool SqlStatement::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

qint64 SqlStatement::integer(int column) const {
    // NULL reads as 0, so ask isNull where the difference matters.
    return sqlite3_column_int64(stmt_, column);
}

QByteArray SqlStatement::text(int column) const {
    // The text is fetched before its size because the fetch may convert the value: the integer 42
    // becomes "42", 2 bytes.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return QByteArray(data, data ? sqlite3_column_bytes(stmt_, column) : 0);
}

QVariant SqlStatement::value(int column) const {
    return columnValue(stmt_, column);
}

Row SqlStatement::row() const {
    // Names and order are worked out on the first call and reused for later rows and runs.
    if (names_.isEmpty()) {
        names_ = columnNames(stmt_);
        order_ = nameOrder(names_);
    }
    Row row;
    for (const int c : order_)
        row.insert(row.cend(), names_[c], columnValue(stmt_, c));
    return row;
}

void SqlConnection::rollbackQuietly() {
    // Some errors make SQLite roll back by itself, and autocommit is then on again. Calling
    // sqlite3_exec directly keeps the countdown and a second exception from hiding the original
    // error.
    if (db_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace orvan
