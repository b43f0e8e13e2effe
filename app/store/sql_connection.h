#pragma once
// The SQLite connection as the database worker uses it, and the SQL text type every statement
// is built from. SQL text comes only from literals ("..."_sql), placeholder lists and checked
// identifiers, so a value from outside can never become part of a statement.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace orvan {

using Row = QVariantMap;
using Rows = QList<QVariantMap>;

// A failure reported by SQLite (or by the statement checks before it).
class DatabaseError : public std::runtime_error {
public:
    DatabaseError(int code, const QString& message)
        : std::runtime_error(message.toStdString()), code_(code), message_(message) {}
    int code() const { return code_; }
    const QString& message() const { return message_; }

private:
    int code_;
    QString message_;
};

class Sql {
public:
    const QString& text() const { return text_; }
    Sql operator+(const Sql& other) const { return Sql(text_ + other.text_); }
    Sql& operator+=(const Sql& other) {
        text_ += other.text_;
        return *this;
    }

    // "?, ?, ?" with n placeholders (n >= 1).
    static Sql placeholders(qsizetype n);
    // A table or column name: letters, digits and underscores only, not starting with a digit.
    static Sql identifier(const QString& name);
    // Identifiers joined by ", ".
    static Sql identifiers(const QStringList& names);
    // A whole number as SQL text, for the values of pragmas, which take no bound values.
    static Sql integer(qint64 value);

    friend Sql operator""_sql(const char* text, std::size_t length);

private:
    explicit Sql(QString text) : text_(std::move(text)) {}
    QString text_;
};

// Only a string literal can be turned into SQL text.
Sql operator""_sql(const char* text, std::size_t length);

// Values bound in one "IN (...)" list stay far below SQLite's limit on bound parameters
// (32766), so a long id list is cut into statements of this many values.
inline constexpr qsizetype kMaxValuesPerList = 500;

// Calls fn(part) for each consecutive part of at most kMaxValuesPerList values, in order.
template <typename F>
void forEachValueChunk(const QStringList& values, F&& fn) {
    for (qsizetype first = 0; first < values.size(); first += kMaxValuesPerList)
        fn(values.mid(first, kMaxValuesPerList));
}

// Rows of values already encoded for binding (text as UTF-8), filled on any thread so that the
// database worker only binds and steps. Values are added row by row, column by column.
class EncodedRows {
public:
    explicit EncodedRows(int columns) : columns_(columns) {}
    void addNull() { values_.push_back({Kind::Null, 0, 0}); }
    void addInt(qint64 value) { values_.push_back({Kind::Int, value, 0}); }
    void addText(const QString& value) {
        const qsizetype offset = text_.size();
        text_ += value.toUtf8();
        values_.push_back({Kind::Text, offset, text_.size() - offset});
    }
    int columns() const { return columns_; }
    qsizetype rowCount() const { return columns_ ? qsizetype(values_.size()) / columns_ : 0; }
    void reserveRows(qsizetype rows) { values_.reserve(size_t(rows * columns_)); }

private:
    friend class SqlConnection;
    enum class Kind : quint8 { Null, Int, Text };
    struct Value {
        Kind kind;
        qint64 integer; // the value, or the offset of the text
        qsizetype length;
    };
    int columns_;
    QByteArray text_;
    std::vector<Value> values_;
};

// One open SQLite connection. Used only on the database worker thread.
class SqlConnection {
public:
    SqlConnection() = default;
    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    // Opens (and creates) the file; raises DatabaseError.
    void open(const QString& path);
    void close();
    bool isOpen() const { return db_ != nullptr; }

    // Runs one statement with bound values and returns its rows (column name to value).
    Rows query(const Sql& sql, const QVariantList& args = {});
    // The same, handing fn each row's values in the statement's column order (with the column
    // names) instead of building a map per row: for lists of thousands of rows.
    void queryEach(const Sql& sql, const QVariantList& args,
                   const std::function<void(const QStringList& names, const QVariantList& values)>& fn);
    // Runs one statement with bound values; returns the number of changed rows.
    qint64 execute(const Sql& sql, const QVariantList& args = {});
    // Runs one INSERT statement; returns the new row id.
    qint64 insert(const Sql& sql, const QVariantList& args = {});
    // Runs one statement once per argument list, prepared once (bulk writes); the number of
    // changed rows in total.
    qint64 executeBatch(const Sql& sql, const QList<QVariantList>& argumentLists);
    qint64 executeBatch(const Sql& sql, const EncodedRows& rows);
    // Runs statements without values (schema text, pragmas, transaction control).
    void exec(const Sql& sql);

    // Runs fn inside one transaction: committed when fn returns, rolled back when it throws.
    template <typename F>
    auto transaction(F&& fn) -> decltype(fn()) {
        exec("BEGIN IMMEDIATE"_sql);
        try {
            if constexpr (std::is_void_v<decltype(fn())>) {
                fn();
                exec("COMMIT"_sql);
            } else {
                auto result = fn();
                exec("COMMIT"_sql);
                return result;
            }
        } catch (...) {
            rollbackQuietly();
            throw;
        }
    }

    // Test hook: the n-th statement from now (counting from 1) fails with an error; 0 switches it off.
    static void failAfterStatements(int n);

private:
    friend class SqlStatement;
    // The statement prepared (null for empty text); raises DatabaseError.
    sqlite3_stmt* prepare(const Sql& sql);
    // A statement of SqlStatement: the one kept from its last use, or prepared; given back reset.
    sqlite3_stmt* take(const Sql& sql);
    void giveBack(const Sql& sql, sqlite3_stmt* stmt);
    void finalizeKept();
    void rollbackQuietly();
    void countStatement();
    [[noreturn]] void raise(const QString& what);
    sqlite3* db_ = nullptr;
    QHash<QString, sqlite3_stmt*> kept_;
    static std::atomic<int> failCountdown_;
};

// One statement run again and again within a job (a look-up per file or per line), its columns
// read in place. For loops of small look-ups, where preparing the statement and building a value
// per column cost more than the look-up itself. The connection keeps the prepared statement for
// the next SqlStatement of the same text.
class SqlStatement {
public:
    SqlStatement(SqlConnection& db, const Sql& sql);
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    // Starts a run with these values bound; the run before, finished or not, ends.
    void run(const QVariantList& args);
    // Steps to the next row; false when there is none.
    bool next();
    bool isNull(int column) const;
    qint64 integer(int column) const;
    // The column's text as UTF-8 (empty for NULL).
    QByteArray text(int column) const;
    // The column's value as SqlConnection::query gives it.
    QVariant value(int column) const;
    // The row's values by column name, as SqlConnection::query gives them.
    Row row() const;

private:
    SqlConnection& db_;
    Sql sql_;
    sqlite3_stmt* stmt_ = nullptr;
    mutable QStringList names_;
    mutable std::vector<int> order_; // the columns by name, for row()
};

} // namespace orvan
