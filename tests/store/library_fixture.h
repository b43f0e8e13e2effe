/*
 * Builds and inspects library rows directly through the SQL helpers of StoreFixture, so a test can
 * prepare or check state without relying on the code it is testing. The two add functions insert
 * one undeleted row apiece, and librarySnapshot turns both tables into text lines that compare as
 * a whole. failEveryStatementInTurn uses that snapshot to show that a failed operation changed
 * nothing in it. The inserts need a live StoreFixture, whose database they write to.
 */
#pragma once
// Rows of the library store made directly, and a text picture of both tables to compare.
#include "store_fixture.h"

#include "store/resource_database_helper.h"

namespace orvan::test {

inline void addFolder(const QString& id, const QString& owner, const QString& name, int status, QVariant sort,
                      const QString& createTime = QStringLiteral("2024-01-01 00:00:00")) {
    // sort is bound as a QVariant, so a default-constructed one stores NULL, a row without a
    // position; librarySnapshot prints that as "-".
    StoreFixture::exec(
        "INSERT INTO resource_directory (id, user_id, name, status, sort, create_time, is_deleted) "
        "VALUES (?, ?, ?, ?, ?, ?, 0)"_sql,
        {id, owner, name, status, sort, createTime});
}

inline void addFile(const QString& id, const QString& owner, const QString& folder, int status, QVariant sort,
                    const QString& name = {}, const QString& type = QStringLiteral("video")) {
    // An empty name falls back to the id. The made-up path reads as a missing file until a test
    // points file_path at a real one.
    StoreFixture::exec("INSERT INTO resource_file (id, user_id, directory_id, status, sort, name, file_type, "
                       "file_path, is_deleted) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)"_sql,
                       {id, owner, folder, status, sort, name.isEmpty() ? id : name, type,
                        QStringLiteral("/nowhere/") + id + QStringLiteral(".mp4")});
}

// "folder id:name:status:sort" and "file id@folder:status:sort" lines, sorted.
inline QStringList librarySnapshot() {
    QStringList lines;
    for (const Row& r :
         StoreFixture::rows("SELECT id, name, status, sort, update_time FROM resource_directory"_sql))
        lines << QStringLiteral("folder %1:%2:%3:%4")
                     .arg(r.value(QStringLiteral("id")).toString(),
                          r.value(QStringLiteral("name")).toString(),
                          r.value(QStringLiteral("status")).toString(),
                          r.value(QStringLiteral("sort")).isNull()
                              ? QStringLiteral("-")
                              : r.value(QStringLiteral("sort")).toString());
    for (const Row& r : StoreFixture::rows("SELECT id, directory_id, status, sort FROM resource_file"_sql))
        lines << QStringLiteral("file %1@%2:%3:%4")
                     .arg(r.value(QStringLiteral("id")).toString(),
                          r.value(QStringLiteral("directory_id")).toString(),
                          r.value(QStringLiteral("status")).toString(),
                          r.value(QStringLiteral("sort")).isNull()
                              ? QStringLiteral("-")
                              : r.value(QStringLiteral("sort")).toString());
    // Neither query has an ORDER BY, so sorting is what makes two snapshots comparable.
    lines.sort();
    return lines;
}

// Runs op with a failure injected at every statement in turn until it succeeds; after each
// failed attempt the library must be exactly as before. Returns how many attempts failed.
template <typename Setup, typename Op, typename Failed>
int failEveryStatementInTurn(Setup setup, Op op, Failed failed) {
    for (int n = 1; n < 200; ++n) {
        StoreFixture f;
        StoreFixture::signIn(QStringLiteral("u"));
        setup();
        // Taken before the failure is armed, so the count covers only the statements of op.
        const QStringList before = librarySnapshot();
        SqlConnection::failAfterStatements(n);
        const auto result = op();
        SqlConnection::failAfterStatements(0);
        // An op of 7 statements fails for n = 1 to 7 and gets through at n = 8, which returns 7.
        if (!failed(result)) return n - 1;
        if (librarySnapshot() != before) {
            qWarning("statement %d left a change behind", n);
            return -1;
        }
    }
    return -1;
}

} // namespace orvan::test
