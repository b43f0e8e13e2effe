/*
 * Turns hexadecimal text into colours and strips punctuation from text. The stripping works in
 * three passes: joined words are replaced by tokens, each remaining code point is filtered through
 * isRemovable, and the words are put back before lower-casing.
 */
#include "core/kit/string_extension.h"

#include <QRegularExpression>

namespace orvan {

QColor StringExtension::hexToColor(const QString& text) {
    QString digits = text;
    digits.remove(QLatin1Char('#'));
    // Six digits get an opaque alpha in front: "#0082F9" becomes FF0082F9, giving alpha 255, red
    // 0, green 130, blue 249. Shorter text is not widened, so "FFF" gives alpha 0, red 0, green
    // 15, blue 255.
    if (digits.size() == 6) digits.prepend(QStringLiteral("FF"));
    bool ok = false;
    const qulonglong v = digits.toULongLong(&ok, 16);
    // A sign is refused separately, since a number parser can accept a leading plus.
    if (!ok || digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-')))
        throw FormatException("Invalid radix-16 number: " + text.toStdString());
    return QColor::fromRgb(int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF), int((v >> 24) & 0xFF));
}

namespace {

bool isRemovable(char32_t c) {
    // These three ranges go whole, whatever the category, so the ideographic space and full-width
    // letters and digits are removed too. An ordinary space matches nothing here and stays.
    if (c >= 0x2000 && c <= 0x206F) return true;
    if (c >= 0x3000 && c <= 0x303F) return true;
    if (c >= 0xFF00 && c <= 0xFFEF) return true;
    switch (QChar::category(c)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other:
        return true;
    default:
        return false;
    }
}

QStringList findWords(const QString& text, const QString& pattern) {
    QStringList words;
    auto it = QRegularExpression(pattern).globalMatch(text);
    while (it.hasNext())
        words << it.next().captured(0);
    return words;
}

} // namespace

QString StringExtension::removePunctuation(const QString& text) {
    // Protected words are swapped for tokens that the cleaning keeps and that cannot run into
    // the text around them (private-use delimiters), then put back.
    struct Kind {
        QString pattern;
        QChar tag;
    };
    const QList<Kind> kinds = {
        {QStringLiteral("[A-Za-z]+'[A-Za-z]*"), QLatin1Char('A')},
        {QString::fromUtf8("[A-Za-z]+[-\u2014][A-Za-z]+"), QLatin1Char('H')},
        {QStringLiteral("[A-Za-z]+_[A-Za-z]+"), QLatin1Char('U')},
    };
    const QChar open(0xE000), close(0xE001);
    auto token = [&](QChar tag, int i) { return QString(open) + tag + QString::number(i) + close; };

    QList<QStringList> words;
    for (const Kind& k : kinds)
        words << findWords(text, k.pattern);

    QString current = text;
    // A repeated word is replaced everywhere by its first token; its later entries then find
    // nothing, which does no harm.
    for (int k = 0; k < kinds.size(); ++k)
        for (int i = 0; i < words[k].size(); ++i)
            current.replace(words[k][i], token(kinds[k].tag, i));

    QString cleaned;
    cleaned.reserve(current.size());
    // Going by code points keeps a surrogate pair together, so its category is judged as one
    // character.
    for (char32_t c : current.toUcs4())
        if (!isRemovable(c)) cleaned += QString::fromUcs4(&c, 1);

    for (int k = 0; k < kinds.size(); ++k)
        for (int i = int(words[k].size()) - 1; i >= 0; --i)
            cleaned.replace(token(kinds[k].tag, i), words[k][i]);
    // Lower-casing must come last, because the tokens carry upper-case tags and would no longer
    // match. "Don't stop!" becomes a token plus " stop", then "don't stop".
    return cleaned.toLower();
}

} // namespace orvan
