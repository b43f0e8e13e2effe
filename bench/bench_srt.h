/*
 * Builds numbered subtitle cues from the caller's random generator, so the same seed gives the
 * same text and further calls carry on its sequence. Each cue draws its English words first, then
 * its Chinese characters; changing that order changes the generated text. Cue numbers and times
 * start again with each call.
 */
#pragma once
// Generated bilingual SRT text for the bench programs: English lines of 4 to 11 common words and
// Chinese lines of 4 to 13 characters, one cue every two seconds.
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <iterator>

namespace orvan::bench {

inline QString bilingualSrt(int lines, QRandomGenerator& random) {
    static const char* words[] = {
        "the",       "quick", "brown", "fox",  "jumps", "over",    "lazy",   "dog",   "don't",  "stop",
        "believing", "hold",  "on",    "to",   "that",  "feeling", "street", "light", "people", "living",
        "just",      "a",     "small", "town", "girl",  "city",    "boy",    "born",  "and",    "raised"};
    static const char* han[] = {"我", "们", "你", "好", "世", "界", "今",
                                "天", "学", "习", "英", "语", "电", "影"};
    QString out;
    for (int i = 0; i < lines; ++i) {
        QStringList english, chinese;
        for (int w = 0, n = 4 + int(random.bounded(8)); w < n; ++w)
            english << QString::fromLatin1(words[random.bounded(int(std::size(words)))]);
        for (int c = 0, n = 4 + int(random.bounded(10)); c < n; ++c)
            chinese << QString::fromUtf8(han[random.bounded(int(std::size(han)))]);
        const int s = i * 2;
        // Each .arg() fills both places of a repeated marker, so start and end share one second.
        // For i = 1800, s is 3600 and cue 1801 runs 01:00:00,000 to 01:00:00,900.
        out += QStringLiteral("%1\n%2:%3:%4,000 --> %2:%3:%4,900\n%5\n%6\n\n")
                   .arg(i + 1)
                   .arg(s / 3600, 2, 10, QLatin1Char('0'))
                   .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                   .arg(s % 60, 2, 10, QLatin1Char('0'))
                   .arg(english.join(QLatin1Char(' ')), chinese.join(QString()));
    }
    return out;
}

} // namespace orvan::bench
