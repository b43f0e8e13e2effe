#pragma once
// Records of the graded-reading answers: the catalogue tree, category paths, one text with its
// paragraphs and word timings, and the neighbouring text.
#include "record_fields.h"

namespace orvan {

// One node of the reading catalogue: a level, a folder or a text, with its children.
struct ReadingListDto {
    QString id;
    QString url;
    QString name;
    std::optional<QString> cover;
    bool isPaperFile = false;
    bool isNextFolder = false;
    bool isRead = false;
    std::optional<QString> pId;
    std::vector<ReadingListDto> readFolders;
    static ReadingListDto fromJson(const json::Json& j);
    json::Json toJson() const;
    QString toString() const;
};

// One category of a folder's category path.
struct ReadCategoryDto {
    std::optional<QString> pId;
    bool isPlatform = false;
    bool isPaperFile = false;
    QString url;
    QString name;
    std::optional<QString> cover;
    QString tenant;
    QString id;
    static ReadCategoryDto fromJson(const json::Json& j);
    json::Json toJson() const;
    QString toString() const;
    bool operator==(const ReadCategoryDto&) const = default;
};

// The neighbour of a text.
struct ReadingResourceDto {
    std::optional<QString> tid;
    std::optional<QString> msg;
    static ReadingResourceDto fromJson(const json::Json& j);
    json::Json toJson() const;
    QString toString() const;
};

// One timed word of a paragraph.
struct WordDto {
    std::optional<QString> word;
    QString start = QStringLiteral("0.0");
    QString end = QStringLiteral("0.0");
    bool selected = false;
    // A null element gives a word with no text and zero times.
    static WordDto fromJson(const json::Json& j);
    json::Json toJson() const;
};

// One item of a text: a page picture (type 1) or a paragraph (type 2) with its word timings.
struct ContentItem {
    QString readList;
    qint64 type = 0;
    QString content;
    std::optional<QString> audio;
    std::optional<QString> time; // the word timings as JSON text, as received
    qint64 sort = 0;
    QString createBy;
    QString createTime;
    bool isDeleted = false;
    QString id;
    std::vector<WordDto> words;
    static ContentItem fromJson(const json::Json& j);
    json::Json toJson() const;
};

// One entry of the reading page's content list.
struct ReadingContentListDto {
    QString id;
    QString name;
    QString cover;
};

// One reading text.
struct ReadingContent {
    std::optional<QString> pId;
    std::optional<bool> isPlatform;
    std::optional<bool> isPaperFile;
    std::optional<QString> url;
    std::optional<QString> name;
    std::optional<QString> cover;
    std::optional<qint64> readingStyle;
    std::optional<QString> describe;
    std::optional<double> sort;
    std::vector<ContentItem> contents;
    std::optional<QString> createBy;
    std::optional<QString> createTime;
    std::optional<QString> updateBy;
    std::optional<QString> updateTime;
    std::optional<bool> isDeleted;
    std::optional<QString> id;
    static ReadingContent fromJson(const json::Json& j);
    json::Json toJson() const;
};

} // namespace orvan
