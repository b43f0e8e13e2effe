#pragma once
// The clips of a collected word: the lines that hold it (through its analysis rows when a part of
// speech is given, else through the full-text index) in the learned or the unlearned folders, in
// folder, file and line order, the first few of them.
#include "sql_connection.h"

#include <QString>
#include <QVariantList>

namespace orvan {

struct ClipRequest {
    QString word;
    QString abbr; // empty: every line holding the word, through the full-text index
    QString userId;
    bool learned = false;
    int limit = 0;
};

class ClipPicker {
public:
    // The rows of the clip list: the folder's and file's id and sort, the file's path and bookmark
    // and the whole line, ordered by folder sort, file sort and line id (descending for the
    // learned list), at most request.limit of them. Runs on the database worker.
    static Rows pick(SqlConnection& db, const ClipRequest& request);

    // The same list as one statement that joins every line holding the word to its file and
    // folder and sorts them all: what pick() runs when the word has few lines, and the plan the
    // bench prints beside it.
    static Sql joinedSql(bool byAnalysis, bool learned);
    static QVariantList joinedArgs(const ClipRequest& request);
    // The statements of the walk through the files, for the bench's plans.
    static Sql filesInOrderSql(bool learned);
    static Sql analysisLinesOfFileSql();
    static Sql fullTextRangeOfFileSql();
    static Sql fullTextLinesInRangeSql();
};

} // namespace orvan
