#include "word_relation_queries.h"

#include "database_helper.h"
#include "subtitle_api.h"

namespace orvan {

namespace {
QStringList distinctNonEmpty(const QStringList& items) {
    QStringList out;
    for (const QString& item : items)
        if (!item.isEmpty() && !out.contains(item)) out << item;
    return out;
}
} // namespace

QCoro::Task<QList<WordsCouplet>> WordRelationQueries::coupletRows(QString word, std::optional<QString> type) {
    QVariantList args{word};
    Sql sql = "SELECT * FROM words_couplet WHERE word = ? "_sql;
    if (type && !type->isEmpty()) {
        sql += "AND type = ? "_sql;
        args << *type;
    }
    sql += "ORDER BY rowid"_sql;
    const Rows rows = co_await DatabaseHelper::instance().rawQuery(sql, args);
    QList<WordsCouplet> out;
    for (const Row& r : rows) {
        WordsCouplet c;
        c.fromDatabaseMap(r);
        out << c;
    }
    co_return out;
}

QCoro::Task<QStringList> WordRelationQueries::analysedWords(QStringList items, std::optional<QString> abbr,
                                                            QString userId) {
    const QStringList words = distinctNonEmpty(items);
    if (words.isEmpty() || userId.isEmpty()) co_return QStringList{};
    // One row per word; the test of each reads the word's entries of the clip index (with the
    // abbreviation, only those) and stops at the first row of the user.
    Sql sql = "WITH items(word) AS (VALUES "_sql;
    QVariantList args;
    for (qsizetype i = 0; i < words.size(); ++i) {
        sql += i ? ", (?)"_sql : "(?)"_sql;
        args << words[i];
    }
    sql += ") SELECT i.word AS word FROM items i WHERE EXISTS (SELECT 1 FROM subtitle_nlp_analysis a "
           "WHERE a.word = i.word AND a.user_id = ? "_sql;
    args << userId;
    if (abbr && !abbr->isEmpty()) {
        sql += "AND a.abbr = ? "_sql;
        args << *abbr;
    }
    sql += ")"_sql;
    const Rows rows = co_await DatabaseHelper::instance().rawQuery(sql, args);
    // In the order of the items, whatever order the rows come in (the query names none).
    QSet<QString> found;
    for (const Row& r : rows)
        found.insert(r.value(QStringLiteral("word")).toString());
    QStringList out;
    for (const QString& w : words)
        if (found.contains(w)) out << w;
    co_return out;
}

QCoro::Task<QStringList> WordRelationQueries::phrasesInSubtitles(QStringList items, QString userId) {
    const QStringList phrases = distinctNonEmpty(items);
    if (phrases.isEmpty() || userId.isEmpty()) co_return QStringList{};
    // One row per item with its position, its text and its phrase; the existence test runs the
    // full-text index once per item and stops at the first line of the user.
    Sql sql = "WITH items(pos, item, phrase) AS (VALUES "_sql;
    QVariantList args;
    for (qsizetype i = 0; i < phrases.size(); ++i) {
        sql += i ? ", (?, ?, ?)"_sql : "(?, ?, ?)"_sql;
        args << qint64(i) << phrases[i] << SubtitleApi::ftsPhrase(phrases[i]);
    }
    sql += ") SELECT item FROM items WHERE EXISTS (SELECT 1 FROM subtitle_fts5 f WHERE "
           "f.subtitle_fts5 MATCH items.phrase AND f.user_id = ?) ORDER BY pos"_sql;
    args << userId;
    const Rows rows = co_await DatabaseHelper::instance().rawQuery(sql, args);
    QStringList out;
    for (const Row& r : rows)
        out << r.value(QStringLiteral("item")).toString();
    co_return out;
}

} // namespace orvan
