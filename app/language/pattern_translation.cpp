/*
 * Turns a Perl-flavoured phrase pattern into a QRegularExpression in two text passes. The first
 * rewrites Perl-style groups and flags as ECMAScript text and collects the multi-line and dot-all
 * modes. The second walks that text once and writes PCRE2 text, giving no result when it meets a
 * form it does not carry over. Compilation then takes that text or, when there is none or PCRE2
 * refuses it, the escaped ECMAScript text as a literal. The order matters, because the second pass
 * refuses forms such as "(?>" and "\p" that the first one removes.
 */
#include "pattern_translation.h"

namespace orvan {

namespace {

// ECMAScript's white space and line terminators, written for PCRE2 (inside a class).
const QString kEcmaSpaceSet = QStringLiteral(
    "\\t\\n\\x0B\\f\\r "
    "\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}");
const QString kLineTerminators = QStringLiteral("\\n\\r\\x{2028}\\x{2029}");

// The ASCII ranges are spelled out, here and in the two helpers below, because QChar's own tests
// also accept letters and digits of other scripts.
bool isHex(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}
bool isAsciiLetter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}
bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}
bool hexRun(const QString& s, qsizetype from, int n) {
    if (from + n > s.size()) return false;
    for (int k = 0; k < n; ++k)
        if (!isHex(s[from + k])) return false;
    return true;
}

// Length of a braced quantifier "{n}", "{n,}" or "{n,m}" at i, or 0 when the brace is a literal.
qsizetype bracedQuantifierLength(const QString& s, qsizetype i) {
    // i is the index of the opening brace. For "{2,5}" j stops on the closing brace at i + 4, so
    // the result is 5; "{,5}" has no digit after the brace and gives 0.
    qsizetype j = i + 1;
    const qsizetype digitsStart = j;
    while (j < s.size() && isDigit(s[j]))
        ++j;
    if (j == digitsStart) return 0;
    if (j < s.size() && s[j] == QLatin1Char(',')) {
        ++j;
        while (j < s.size() && isDigit(s[j]))
            ++j;
    }
    if (j < s.size() && s[j] == QLatin1Char('}')) return j - i + 1;
    return 0;
}

QString replaceAll(QString text, const QString& pattern, const QString& with) {
    static thread_local QHash<QString, QRegularExpression> cache;
    auto it = cache.find(pattern);
    if (it == cache.end()) it = cache.insert(pattern, QRegularExpression(pattern));
    return text.replace(*it, with);
}

} // namespace

QString PatternTranslation::stripExtendedMode(const QString& pattern) {
    // A comment ends at the first closing parenthesis after it. "(?#note)a b" becomes "a b" here,
    // and the loop then makes it "ab".
    const QString text = replaceAll(pattern, QStringLiteral("\\(\\?#.*?\\)"), QString());
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // The backslash and the character after it are copied as a pair, so an escaped blank
        // survives and the second half of "\\" is not taken for the start of a new escape.
        if (c == QLatin1Char('\\')) {
            out += c;
            if (i + 1 < text.size()) out += text[++i];
            continue;
        }
        if (c.isSpace()) continue;
        out += c;
    }
    return out;
}

ConvertedPattern PatternTranslation::convertLibraryPattern(const QString& pattern) {
    ConvertedPattern result;
    QString p = pattern;
    bool extended = false;

    // Reads a flag group at the very start only. "(?mx)a b" sets multiLine, loses its five leading
    // characters and then its blank, which leaves "ab". An i sets no mode, since compileEcma makes
    // every pattern case-insensitive.
    static const QRegularExpression leadingFlags(QStringLiteral("^\\(\\?([imsx]+)\\)"));
    const QRegularExpressionMatch lead = leadingFlags.match(p);
    if (lead.hasMatch()) {
        const QString flags = lead.captured(1);
        p.remove(0, lead.capturedLength(0));
        if (flags.contains(QLatin1Char('m'))) result.modes.multiLine = true;
        if (flags.contains(QLatin1Char('s'))) result.modes.dotAll = true;
        if (flags.contains(QLatin1Char('x'))) extended = true;
    }
    if (extended) p = stripExtendedMode(p);

    p = replaceAll(p, QStringLiteral("\\(\\?i:"), QStringLiteral("("));
    p = replaceAll(p, QStringLiteral("\\(\\?m:"), QStringLiteral("("));
    p = replaceAll(p, QStringLiteral("\\(\\?s:"), QStringLiteral("("));

    if (p.contains(QLatin1String("(?x:"))) {
        p = replaceAll(p, QStringLiteral("\\(\\?x:"), QStringLiteral("("));
        p = stripExtendedMode(p);
    }

    if (p.contains(QLatin1String("(?i)"))) p.remove(QStringLiteral("(?i)"));
    // A switch found further in becomes a mode of the whole pattern, because PatternModes is held
    // per pattern and not per position.
    if (p.contains(QLatin1String("(?m)"))) {
        p.remove(QStringLiteral("(?m)"));
        result.modes.multiLine = true;
    }
    if (p.contains(QLatin1String("(?s)"))) {
        p.remove(QStringLiteral("(?s)"));
        result.modes.dotAll = true;
    }
    if (p.contains(QLatin1String("(?x)"))) {
        p.remove(QStringLiteral("(?x)"));
        p = stripExtendedMode(p);
    }

    // The name must begin with a letter or an underscore, so the lookbehinds "(?<=" and "(?<!" are
    // not touched.
    p = replaceAll(p, QStringLiteral("\\(\\?<([A-Za-z_]\\w*)>"), QStringLiteral("("));
    p = replaceAll(p, QStringLiteral("\\\\k<([A-Za-z_]\\w*)>"), QString());
    p = replaceAll(p, QStringLiteral("\\\\p\\{L\\}"),
                   QStringLiteral("[A-Za-z\\u00C0-\\u024F\\u1E00-\\u1EFF]"));
    p = replaceAll(p, QStringLiteral("\\\\p\\{Nd\\}"), QStringLiteral("[0-9]"));
    // "(?>a|b)" becomes "(a|b)", which can be backtracked into; the match limit bounds the extra
    // work.
    p.replace(QStringLiteral("(?>"), QStringLiteral("("));

    result.text = p;
    return result;
}

std::optional<QString> PatternTranslation::ecmaToPcre(const QString& s, PatternModes modes) {
    QString out;
    out.reserve(s.size() + 16);
    bool inClass = false;
    // Whether the last thing written can take a quantifier suffix (for the possessive check).
    bool afterQuantifier = false;
    bool lazy = false;
    // Each branch leaves i on the last character it consumed, so the loop's own step moves to the
    // next one. A branch that reads ahead must keep to this.
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        // 0: the previous item is no quantifier, 1: a quantifier, 2: a lazy quantifier.
        const int quantifierState = lazy ? 2 : afterQuantifier ? 1 : 0;
        // Both flags are cleared before any branch runs, so only a quantifier branch can leave one
        // set for the next character.
        afterQuantifier = false;
        lazy = false;
        if (c == QLatin1Char('\\')) {
            if (i + 1 >= s.size()) return std::nullopt; // a trailing backslash is an error in ECMAScript
            const QChar e = s[++i];
            const char16_t u = e.unicode();
            switch (u) {
            case u'u':
                if (!hexRun(s, i + 1, 4)) return std::nullopt;
                out += QStringLiteral("\\x{") + s.mid(i + 1, 4) + QLatin1Char('}');
                i += 4;
                break;
            case u'x':
                if (!hexRun(s, i + 1, 2)) return std::nullopt;
                out += QStringLiteral("\\x") + s.mid(i + 1, 2);
                i += 2;
                break;
            case u's':
                // Inside a class the bare list joins the class already open; outside one it needs
                // its own brackets.
                out += inClass ? kEcmaSpaceSet : QLatin1Char('[') + kEcmaSpaceSet + QLatin1Char(']');
                break;
            case u'S':
                // A negated list cannot be spliced into an open class, so a negated space property
                // is used there.
                out += inClass ? QStringLiteral("\\P{Xsp}")
                               : QStringLiteral("[^") + kEcmaSpaceSet + QLatin1Char(']');
                break;
            case u'v':
                // PCRE2 reads "\v" as any vertical white space, ECMAScript as U+000B alone.
                out += QStringLiteral("\\x0B");
                break;
            case u'c':
                if (i + 1 >= s.size() || !isAsciiLetter(s[i + 1])) return std::nullopt;
                out += QStringLiteral("\\c") + s[++i];
                break;
            case u'0':
                if (i + 1 < s.size() && isDigit(s[i + 1])) return std::nullopt; // legacy octal
                // Both hex digits are written out, so a following letter such as "a" cannot be
                // read as part of the number.
                out += QStringLiteral("\\x00");
                break;
            case u'd':
            case u'D':
            case u'w':
            case u'W':
            case u'b':
            case u'B':
            case u'f':
            case u'n':
            case u'r':
            case u't':
                out += QLatin1Char('\\') + e;
                break;
            default:
                if (isAsciiLetter(e)) return std::nullopt; // \e \a \A \z \Z \G \h \R \Q \E \K \p ...
                if (isDigit(e)) {
                    if (inClass) return std::nullopt; // octal inside a class
                    out += QLatin1Char('\\') + e;
                    break;
                }
                out += QLatin1Char('\\') + e; // identity escape of a symbol: the same in both
                break;
            }
            continue;
        }
        if (inClass) {
            if (c == QLatin1Char('[') && i + 1 < s.size() &&
                (s[i + 1] == QLatin1Char(':') || s[i + 1] == QLatin1Char('.') ||
                 s[i + 1] == QLatin1Char('=')))
                return std::nullopt; // a POSIX class to PCRE2, plain characters to ECMAScript
            if (c == QLatin1Char('[')) {
                out += QStringLiteral("\\[");
                continue;
            }
            if (c == QLatin1Char(']')) inClass = false;
            out += c;
            continue;
        }
        switch (c.unicode()) {
        case u'[':
            // PCRE2 takes a "]" in first place as a member of the class. ECMAScript closes the
            // class there, so "[^]" matches any character and "[]" matches nothing, which "(?!)"
            // expresses.
            if (s.mid(i, 3) == QLatin1String("[^]")) {
                out += QStringLiteral("[\\s\\S]");
                i += 2;
                break;
            }
            if (s.mid(i, 2) == QLatin1String("[]")) {
                out += QStringLiteral("(?!)");
                i += 1;
                break;
            }
            inClass = true;
            out += c;
            if (i + 1 < s.size() && s[i + 1] == QLatin1Char('^')) out += s[++i];
            // A "]" right after the opening closes an empty class in ECMAScript; handled above.
            break;
        case u'(':
            if (i + 1 < s.size() && s[i + 1] == QLatin1Char('*')) return std::nullopt; // verbs
            if (i + 1 < s.size() && s[i + 1] == QLatin1Char('?')) {
                const QString head = s.mid(i + 2, 2);
                if (head.startsWith(QLatin1Char(':')) || head.startsWith(QLatin1Char('=')) ||
                    head.startsWith(QLatin1Char('!')) || head == QLatin1String("<=") ||
                    head == QLatin1String("<!")) {
                    // Only the parenthesis is written here. The "?" comes round next and is
                    // counted as a quantifier, but the ":", "=", "!" or "<" after it clears that
                    // state again.
                    out += c;
                    break;
                }
                return std::nullopt; // (?| (?R) (?1) (?P (?' (?# (?flags ...
            }
            out += c;
            break;
        case u'*':
        case u'+':
        case u'?':
            // "a+?" is lazy in both; "a++" and "a*+" are possessive in PCRE2 and errors in
            // ECMAScript, as is any further quantifier.
            if (quantifierState == 2 || (quantifierState == 1 && c != QLatin1Char('?'))) return std::nullopt;
            out += c;
            afterQuantifier = quantifierState == 0;
            lazy = quantifierState == 1;
            break;
        case u'{': {
            const qsizetype n = bracedQuantifierLength(s, i);
            // A brace that opens no quantifier is escaped, so PCRE2 cannot give "x{,5}" a meaning
            // of its own.
            if (n == 0) {
                out += QStringLiteral("\\{");
                break;
            }
            if (quantifierState != 0) return std::nullopt;
            out += s.mid(i, n);
            i += n - 1;
            afterQuantifier = true;
            break;
        }
        case u'}':
            out += QStringLiteral("\\}");
            break;
        case u'$':
            // A bare "$" in PCRE2 also matches before a final newline; "\z" holds only at the very
            // end. In multi-line mode the lookahead adds the place before each of the four
            // terminators.
            out += modes.multiLine ? QStringLiteral("(?=[") + kLineTerminators + QStringLiteral("]|\\z)")
                                   : QStringLiteral("\\z");
            break;
        case u'^':
            // The double negative reads "not preceded by a character other than a terminator",
            // which is true at the start of the text and right after a terminator.
            out += modes.multiLine ? QStringLiteral("(?<![^") + kLineTerminators + QStringLiteral("])")
                                   : QStringLiteral("^");
            break;
        case u'.':
            // The terminators are listed because PCRE2's own dot does not leave out the same four
            // characters.
            out += modes.dotAll ? QStringLiteral("[\\s\\S]")
                                : QStringLiteral("[^") + kLineTerminators + QLatin1Char(']');
            break;
        default:
            out += c;
            break;
        }
    }
    if (inClass) return std::nullopt; // an unterminated class is an error in ECMAScript
    return out;
}

QRegularExpression PatternTranslation::compileEcma(const QString& ecma, PatternModes modes, bool* literal) {
    // PCRE2 accepts this setting only at the very start of a pattern, so it goes in front of both
    // the translated and the escaped text.
    const QString limit = QStringLiteral("(*LIMIT_MATCH=%1)").arg(kMatchLimit);
    if (const std::optional<QString> pcre = ecmaToPcre(ecma, modes)) {
        QRegularExpression re(limit + *pcre, QRegularExpression::CaseInsensitiveOption);
        // The translation does not check that parentheses balance: "a(b" passes through it
        // unchanged and is caught here, then matched as plain text.
        if (re.isValid()) {
            if (literal) *literal = false;
            return re;
        }
    }
    if (literal) *literal = true;
    return QRegularExpression(limit + QRegularExpression::escape(ecma),
                              QRegularExpression::CaseInsensitiveOption);
}

QRegularExpression PatternTranslation::compileLibraryPattern(const QString& pattern, bool* literal) {
    const ConvertedPattern converted = convertLibraryPattern(pattern);
    return compileEcma(converted.text, converted.modes, literal);
}

} // namespace orvan
