// Any bytes as a subtitle file: decoding and parsing never crash, and every parsed line
// satisfies the parser's promises.
#include "store/subtitle_text.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
void silence(QtMsgType, const QMessageLogContext&, const QString&) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The fuzzer calls this function once per input, so a static initialiser installs the silent
    // handler on the first call only.
    static const bool quiet = [] {
        qInstallMessageHandler(silence);
        return true;
    }();
    (void)quiet;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = orvan::subtitle_text::decode(bytes);
    for (const QVariantMap& line : orvan::subtitle_text::parseSrt(text, QStringLiteral("v"))) {
        const QString english = line.value(QStringLiteral("english")).toString();
        const QString chinese = line.value(QStringLiteral("chinese")).toString();
        // One language may be missing from a parsed line, but not both.
        if (english.isEmpty() && chinese.isEmpty()) std::abort();
        // A start time that keeps a dot, such as 00:00:01.500, ends the run.
        if (line.value(QStringLiteral("start_time")).toString().contains(QLatin1Char('.'))) std::abort();
        // Segmented words may hold only a to z: a capital, digit or apostrophe left in one aborts,
        // while an empty word passes.
        for (const QString& word : orvan::subtitle_text::segmentEnglish(english))
            for (QChar c : word)
                if (c < QLatin1Char('a') || c > QLatin1Char('z')) std::abort();
    }
    return 0;
}
