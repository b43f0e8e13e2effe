#include "clip_picker.h"

#include "entity_records.h"
#include "subtitle_api.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace orvan {

namespace {

// A word with at most this many lines is answered by the joined statement: each line's file and
// folder looked up costs less than walking the files.
constexpr int kFewLines = 64;
// The walk gives up after this many files without filling the list (the word's lines lie in the
// last of many folders) and the joined statement answers instead.
constexpr int kMostFilesWalked = 64;
// Full-text searches within one file's rowids before the word's rowids are read all at once.
constexpr int kSearchesBeforeReadingAll = 4;

QVariant statusOf(bool learned) {
    return int(learned ? ResourceStatus::learned : ResourceStatus::unlearned);
}

// A line that holds the word, in the file being walked.
struct Line {
    qint64 rowid = 0;
    std::optional<QByteArray> id; // null sorts first, as in SQLite
    qsizetype file = 0;           // its file among those walked
};

// A file walked: the columns the clip list takes from it and its folder.
struct File {
    QVariant id, folderId, folderSort, sort, path, bookmark;
};

bool idBefore(const Line& a, const Line& b) {
    if (!a.id || !b.id) return !a.id && b.id;
    return *a.id < *b.id; // byte order: SQLite's BINARY order of UTF-8 text
}

Line lineOf(const SqlStatement& stmt, qsizetype file) {
    Line line;
    line.rowid = stmt.integer(0);
    if (!stmt.isNull(1)) line.id = stmt.text(1);
    line.file = file;
    return line;
}

// The lines' rows in the shape of the joined statement: the whole line, its file's and folder's
// columns as the walk read them.
Rows rowsOf(SqlConnection& db, const std::vector<Line>& lines, const std::vector<File>& files) {
    SqlStatement line(db, "SELECT * FROM subtitle WHERE rowid = ?"_sql);
    Rows rows;
    for (const Line& picked : lines) {
        line.run({picked.rowid});
        if (!line.next()) continue;
        Row row = line.row();
        const File& file = files[size_t(picked.file)];
        row.insert(QStringLiteral("f_id"), file.id);
        row.insert(QStringLiteral("d_id"), file.folderId);
        row.insert(QStringLiteral("d_sort"), file.folderSort);
        row.insert(QStringLiteral("f_sort"), file.sort);
        row.insert(QStringLiteral("file_path"), file.path);
        row.insert(QStringLiteral("mac_bookmark"), file.bookmark);
        rows.append(std::move(row));
    }
    return rows;
}

} // namespace

Sql ClipPicker::joinedSql(bool byAnalysis, bool learned) {
    // The lines are picked first from indexes alone (the word's lines, each line's owner, state
    // and file, the small file and folder tables) and only the few kept are read whole. The
    // joins run in the order written: the word's lines lead, as they are the fewest. A full-text
    // row has its line's rowid (the file's version 2).
    Sql sql = "WITH picked AS MATERIALIZED (SELECT s1.rowid AS srow, s1.id AS sid, f.id AS fid, d.id AS did, "
              "d.sort AS dsort, f.sort AS fsort "_sql;
    sql += byAnalysis ? "FROM subtitle_nlp_analysis s2 CROSS JOIN subtitle s1 ON s1.id = s2.subtitle_id "
                        "AND s2.word = ? AND s2.abbr = ? "_sql
                      : "FROM subtitle_fts5 s2 CROSS JOIN subtitle s1 ON s1.rowid = s2.rowid "_sql;
    sql += "CROSS JOIN resource_file f ON f.id = s1.video_file_id AND f.user_id IN (?, '3000') "
           "AND f.is_deleted = 0 "
           "CROSS JOIN resource_directory d ON d.id = f.directory_id AND d.user_id IN (?, '3000') "
           "AND d.is_deleted = 0 AND d.status = ? "
           "WHERE s1.user_id IN (?, '3000') AND s1.is_deleted = 0 "_sql;
    // The word is one quoted phrase: whatever it holds never becomes query syntax.
    if (!byAnalysis) sql += "AND s2.subtitle_fts5 MATCH ? "_sql;
    const Sql order = learned ? "ORDER BY dsort DESC, fsort DESC, sid DESC"_sql
                              : "ORDER BY dsort ASC, fsort ASC, sid ASC"_sql;
    sql += order +
           " LIMIT ?) "
           "SELECT p.fid AS f_id, p.did AS d_id, p.dsort AS d_sort, p.fsort AS f_sort, f.file_path, "
           "f.mac_bookmark, s1.* FROM picked p CROSS JOIN subtitle s1 ON s1.rowid = p.srow "
           "CROSS JOIN resource_file f ON f.id = p.fid "_sql +
           order;
    return sql;
}

QVariantList ClipPicker::joinedArgs(const ClipRequest& request) {
    const QString& user = request.userId;
    QVariantList args;
    if (!request.abbr.isEmpty()) args << request.word << request.abbr;
    args << user << user << statusOf(request.learned) << user;
    if (request.abbr.isEmpty()) args << SubtitleApi::ftsPhrase(request.word);
    args << request.limit;
    return args;
}

Sql ClipPicker::filesInOrderSql(bool learned) {
    // Folders come by their sort from its index and each folder's files by theirs, so SQLite
    // sorts one folder sort's files at a time and the walk reads no further than it needs.
    return "SELECT f.id, d.sort, f.sort, d.id, f.file_path, f.mac_bookmark FROM resource_directory d "
           "CROSS JOIN resource_file f ON f.directory_id = d.id "
           "WHERE d.user_id IN (?1, '3000') AND d.is_deleted = 0 AND d.status = ?2 "
           "AND f.user_id IN (?1, '3000') AND f.is_deleted = 0 "_sql +
           (learned ? "ORDER BY d.sort DESC, f.sort DESC"_sql : "ORDER BY d.sort ASC, f.sort ASC"_sql);
}

Sql ClipPicker::analysisLinesOfFileSql() {
    // A file's lines hold ids from its smallest to its largest (two steps in the index of the
    // lines by file and id); the word's analysis rows in that span come from their covering
    // index, and each is checked against its line (owner, state and file).
    return "SELECT s1.rowid, s1.id FROM subtitle_nlp_analysis s2 "
           "CROSS JOIN subtitle s1 ON s1.id = s2.subtitle_id "
           "WHERE s2.word = ?1 AND s2.abbr = ?2 "
           "AND s2.subtitle_id BETWEEN (SELECT min(id) FROM subtitle WHERE video_file_id = ?3) "
           "AND (SELECT max(id) FROM subtitle WHERE video_file_id = ?3) "
           "AND s1.video_file_id = ?3 AND s1.user_id IN (?4, '3000') AND s1.is_deleted = 0"_sql;
}

Sql ClipPicker::fullTextLinesInRangeSql() {
    return "SELECT rowid FROM subtitle_fts5 WHERE subtitle_fts5 MATCH ?1 AND rowid BETWEEN ?2 AND ?3 "
           "ORDER BY rowid"_sql;
}

Sql ClipPicker::fullTextRangeOfFileSql() {
    return "SELECT (SELECT min(rowid) FROM subtitle WHERE video_file_id = ?1), "
           "(SELECT max(rowid) FROM subtitle WHERE video_file_id = ?1)"_sql;
}

Rows ClipPicker::pick(SqlConnection& db, const ClipRequest& request) {
    // The list needs only its first few lines in folder, file and line order, so the files are
    // walked in that order and the walk stops once a file sort's lines fill it: the lines of the
    // word in the other files are never looked up. Joining every line holding the word to its
    // file and folder and sorting them all cost 16 times the match itself for a word in 1 % of
    // 150,000 lines.
    if (request.limit <= 0) return {};
    const bool byAnalysis = !request.abbr.isEmpty();
    auto joined = [&] { return db.query(joinedSql(byAnalysis, request.learned), joinedArgs(request)); };

    // A word with few lines: the joined statement. Counting stops past that many.
    const QString phrase = SubtitleApi::ftsPhrase(request.word);
    SqlStatement few(db, byAnalysis ? "SELECT count(*) FROM (SELECT 1 FROM subtitle_nlp_analysis "
                                      "WHERE word = ? AND abbr = ? LIMIT ?)"_sql
                                    : "SELECT count(*) FROM (SELECT 1 FROM subtitle_fts5 "
                                      "WHERE subtitle_fts5 MATCH ? LIMIT ?)"_sql);
    few.run(byAnalysis ? QVariantList{request.word, request.abbr, kFewLines + 1}
                       : QVariantList{phrase, kFewLines + 1});
    if (few.next() && few.integer(0) <= kFewLines) return joined();

    // Full-text rows hold no file that could be looked up by index: a file's lines holding the
    // word are those the full-text index finds within the file's rowids, each checked against its
    // line. Each such search reads the word's entries up to the file's place among them, so after
    // a few files they are all read once and each later file takes its own from them.
    std::optional<SqlStatement> lines, range, probe;
    std::optional<std::vector<qint64>> matches;
    int probed = 0;
    if (byAnalysis) {
        lines.emplace(db, analysisLinesOfFileSql());
    } else {
        lines.emplace(db, "SELECT rowid, id FROM subtitle WHERE rowid = ?1 AND video_file_id = ?2 "
                          "AND user_id IN (?3, '3000') AND is_deleted = 0"_sql);
        range.emplace(db, fullTextRangeOfFileSql());
        probe.emplace(db, fullTextLinesInRangeSql());
    }
    auto fullTextLines = [&](qint64 from, qint64 to) {
        std::vector<qint64> found;
        if (!matches && probed < kSearchesBeforeReadingAll) {
            ++probed;
            probe->run({phrase, from, to});
            while (probe->next())
                found.push_back(probe->integer(0));
            return found;
        }
        if (!matches) {
            matches.emplace();
            SqlStatement all(db, fullTextLinesInRangeSql());
            all.run({phrase, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()});
            while (all.next())
                matches->push_back(all.integer(0));
        }
        const auto first = std::lower_bound(matches->begin(), matches->end(), from);
        found.assign(first, std::upper_bound(first, matches->end(), to));
        return found;
    };

    // The lines of the files walked so far, in list order; those of the file sort being walked.
    std::vector<Line> taken, sameSort;
    auto closeSort = [&] {
        std::stable_sort(sameSort.begin(), sameSort.end(), [&](const Line& a, const Line& b) {
            return request.learned ? idBefore(b, a) : idBefore(a, b);
        });
        taken.insert(taken.end(), sameSort.begin(), sameSort.end());
        sameSort.clear();
    };
    SqlStatement files(db, filesInOrderSql(request.learned));
    files.run({request.userId, statusOf(request.learned)});
    std::vector<File> walked;
    while (files.next()) {
        File file{files.value(0), files.value(3), files.value(1),
                  files.value(2), files.value(4), files.value(5)};
        // Files of one folder sort and file sort are one step: their lines are ordered by id together.
        if (!walked.empty() &&
            (file.folderSort != walked.back().folderSort || file.sort != walked.back().sort)) {
            closeSort();
            if (taken.size() >= size_t(request.limit)) break;
        }
        if (walked.size() >= size_t(kMostFilesWalked)) return joined();
        walked.push_back(std::move(file));
        const qsizetype at = qsizetype(walked.size()) - 1;
        const QVariant& fileId = walked.back().id;
        if (byAnalysis) {
            lines->run({request.word, request.abbr, fileId, request.userId});
            while (lines->next())
                sameSort.push_back(lineOf(*lines, at));
            continue;
        }
        range->run({fileId});
        if (!range->next() || range->isNull(0)) continue;
        for (const qint64 rowid : fullTextLines(range->integer(0), range->integer(1))) {
            lines->run({rowid, fileId, request.userId});
            if (lines->next()) sameSort.push_back(lineOf(*lines, at));
        }
    }
    closeSort();
    if (taken.size() > size_t(request.limit)) taken.resize(size_t(request.limit));
    return rowsOf(db, taken, walked);
}

} // namespace orvan
