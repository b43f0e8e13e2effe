#pragma once
// Phrase patterns are written for an ECMAScript engine; QRegularExpression is PCRE2. This file
// holds the conversion of a library pattern into a compiled QRegularExpression that reads it the
// way an ECMAScript engine would, with a bounded amount of backtracking.
#include <QRegularExpression>
#include <QString>

#include <optional>

namespace orvan {

// Modes an ECMAScript pattern is compiled with.
struct PatternModes {
    bool multiLine = false;
    bool dotAll = false;
};

// The phrase library's pattern clean-up: removes the Perl-style forms (flag groups, named
// groups and back-references, property escapes, atomic groups, extended-mode blanks) that an
// ECMAScript engine does not have. The result is ECMAScript text plus its modes.
struct ConvertedPattern {
    QString text;
    PatternModes modes;
};

class PatternTranslation {
public:
    // Every compiled pattern stops after this many backtracking steps; a pattern that would
    // need more finds no match (never a frozen user interface).
    static constexpr int kMatchLimit = 200000;

    // The phrase library's conversion steps, in order.
    static ConvertedPattern convertLibraryPattern(const QString& pattern);
    // Extended-mode stripping: removes "(?#...)" comments and every unescaped white space.
    static QString stripExtendedMode(const QString& pattern);

    // ECMAScript (no unicode flag) to PCRE2 text with the same meaning. None when the text holds
    // a form that ECMAScript rejects or reads differently from PCRE2 (possessive quantifiers,
    // \Q..\E, \K, verbs, branch reset, recursion, escapes such as \e \A \z \h \R ...).
    static std::optional<QString> ecmaToPcre(const QString& ecma, PatternModes modes);

    // The compiled pattern: case-insensitive, with the modes, carrying the match limit. When
    // the ECMAScript text cannot be read the same way here, or does not compile, the text is
    // matched literally (with every pattern character escaped). Never an invalid expression.
    static QRegularExpression compileEcma(const QString& ecma, PatternModes modes, bool* literal = nullptr);

    // A library pattern through convertLibraryPattern and compileEcma.
    static QRegularExpression compileLibraryPattern(const QString& pattern, bool* literal = nullptr);
};

} // namespace orvan
