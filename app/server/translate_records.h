/*
 * Value types that nest as the server's answer does: SearchTranslateDogDto holds Dict, then Base,
 * Explain and a list of WordMean. The sense groups are also kept beside dict, so they remain
 * available when dict could not be read in full. Each fromJson builds a complete value or throws,
 * and toJson leaves the record unchanged.
 */
#pragma once
// Records of the dictionary, translation and example-media answers.
#include "record_fields.h"

#include <QHash>

namespace orvan {

// One example video.
struct SearchWordsDto {
    QString cover;
    QString url;
    static SearchWordsDto fromJson(const json::Json& j);
    json::Json toJson() const;
    QString toString() const;
    bool operator==(const SearchWordsDto&) const = default;
};
size_t qHash(const SearchWordsDto& v, size_t seed = 0);

// One syllable with its transcription and its span in the pronounced audio.
struct SyllableDto {
    QString text;
    QString phonetic;
    double start = 0;
    double end = 0;
    static SyllableDto fromJson(const json::Json& j);
    json::Json toJson() const;
};

struct PronModel {
    QString text;
    static PronModel fromJson(const json::Json& j);
    json::Json toJson() const;
};

// One group of senses.
struct WordMean {
    // Also the heading WordMean::fromJson gives a group that names no part.
    QString part = QStringLiteral("翻译");
    std::vector<QString> means;
    static WordMean fromJson(const json::Json& j);
    json::Json toJson() const;
};

struct Explain {
    std::vector<WordMean> word_means;
    std::vector<QString> case_word;
    static Explain fromJson(const json::Json& j);
    json::Json toJson() const;
};

struct Base {
    Explain explain;
    PronModel pron_am;
    PronModel pron_en;
    static Base fromJson(const json::Json& j);
    json::Json toJson() const;
};

struct Dict {
    Base base;
    static Dict fromJson(const json::Json& j);
    json::Json toJson() const;
};

// The dictionary answer.
struct SearchTranslateDogDto {
    // None when the answer has no entry or the entry lacks a required member.
    std::optional<Dict> dict;
    // Comes from the entry's word_means, else from transResult, or from the AI translation in
    // TranslateApi. Can be empty.
    std::vector<WordMean> senseGroups;
    std::optional<QString> newWord;
    std::optional<QString> Types;
    // Elements stay raw JSON objects and are not read as SyllableDto. None means the answer had no
    // array.
    std::optional<std::vector<json::Json>> syllable;
    static SearchTranslateDogDto fromJson(const json::Json& j);
    json::Json toJson() const;
};

} // namespace orvan
