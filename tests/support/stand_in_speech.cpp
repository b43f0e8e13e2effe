/*
 * Turns text into audio by running espeak-ng for the speech and ffmpeg for volume and encoding,
 * and answers HTTP routes with the result. synthesize checks its input, then looks in a cache
 * shared by the whole process, and runs the two programs on a miss. A failed check or program ends
 * the call with a JSON refusal, which is not cached. The streaming route tests the app key and
 * token before it synthesizes; the server's own speech path goes straight to synthesis with a
 * fixed voice, format and volume.
 */
#include "stand_in_speech.h"

#include "stand_in_process.h"

#include <deque>
#include <map>
#include <mutex>
#include <random>

namespace orvan::test {
namespace {

// The status goes into both the HTTP answer and the JSON body. The message is inserted without
// escaping, so it must hold no quote or backslash.
SpeechAnswer speechRefusal(int status, const std::string& message) {
    return {status, R"({"status":)" + std::to_string(status) + R"(,"message":")" + message + R"("})",
            "application/json"};
}

// The code points of a UTF-8 text; false when it is not UTF-8.
bool decodeUtf8(const std::string& text, std::vector<char32_t>& out) {
    // The lead byte gives the sequence length and the top bits; each following byte adds six more.
    // "é" is C3 A9: C3 leaves 3, then (3 << 6) | 0x29 = 0xE9. Points are appended to out, and
    // those before a bad byte stay there on failure.
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            // A sequence cut off by the end of the text is refused before its missing byte is
            // read.
            if (i + size_t(k) >= text.size()) return false;
            const unsigned char d = static_cast<unsigned char>(text[i + size_t(k)]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        out.push_back(cp);
        i += size_t(extra) + 1;
    }
    return true;
}

bool hasChinese(const std::vector<char32_t>& text) {
    for (char32_t c : text)
        if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF)) return true;
    return false;
}

// Text of ASCII punctuation and spaces alone, such as "?!", is not speakable; any code point from
// U+00C0 up counts as speakable, Chinese included.
bool hasSpeakable(const std::vector<char32_t>& text) {
    for (char32_t c : text)
        if ((c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || c >= 0xC0)
            return true;
    return false;
}

// Answers already made, by request; the oldest go first.
class SpeechCache {
public:
    bool find(const std::string& key, SpeechAnswer& out) {
        std::lock_guard lock(mutex_);
        auto it = answers_.find(key);
        if (it == answers_.end()) return false;
        out = it->second;
        return true;
    }
    void keep(const std::string& key, const SpeechAnswer& answer) {
        std::lock_guard lock(mutex_);
        // The lock is not held between find and keep, so two equal requests can both synthesize.
        // The first answer stays, and order_ gets a key just once, which keeps it in step with
        // answers_ during eviction.
        if (answers_.emplace(key, answer).second) order_.push_back(key);
        while (order_.size() > 256) {
            answers_.erase(order_.front());
            order_.pop_front();
        }
    }

private:
    std::mutex mutex_;
    std::map<std::string, SpeechAnswer> answers_;
    std::deque<std::string> order_;
};

// A function-local static is built once even when server threads arrive together.
SpeechCache& cache() {
    static SpeechCache c;
    return c;
}

std::string randomToken() {
    std::random_device device;
    std::string token = "standin-";
    const char* hex = "0123456789abcdef";
    for (int i = 0; i < 32; ++i)
        token += hex[device() % 16];
    return token;
}

} // namespace

std::string StandInSpeech::espeakVoice(const std::string& voice, const std::string& text) {
    static const std::map<std::string, std::string> voices{
        {"luna", "en-gb+f3"}, {"annie", "en-us+f4"}, {"abby", "en-us+f2"}, {"eva", "en-us+f5"}};
    auto it = voices.find(voice);
    if (it == voices.end()) return {};
    std::vector<char32_t> points;
    // The voice name is checked before the text, so an unknown voice stays refused even for
    // Chinese text. One Chinese character is enough to switch the whole text to Mandarin.
    if (decodeUtf8(text, points) && hasChinese(points)) return "cmn";
    return it->second;
}

SpeechAnswer StandInSpeech::synthesize(const std::string& text, const std::string& voice,
                                       const std::string& format, const std::string& volume) {
    std::vector<char32_t> points;
    if (!decodeUtf8(text, points)) return speechRefusal(400, "文本不是 UTF-8");
    if (points.empty() || !hasSpeakable(points)) return speechRefusal(400, "缺少要朗读的文本");
    // Counts code points, not bytes: 300 Chinese characters pass although they take 900 bytes.
    if (points.size() > 300) return speechRefusal(400, "文本超过 300 个字符");
    const std::string espeak = espeakVoice(voice, text);
    if (espeak.empty()) return speechRefusal(400, "不支持的发音人");
    if (format != "mp3" && format != "wav") return speechRefusal(400, "不支持的音频格式");
    int level = 50;
    if (!volume.empty()) {
        // At most three digits reach std::stoi, so it can neither throw nor overflow; a sign or a
        // space is refused here.
        if (volume.size() > 3 || volume.find_first_not_of("0123456789") != std::string::npos)
            return speechRefusal(400, "音量应为 0 到 100");
        level = std::stoi(volume);
        if (level > 100) return speechRefusal(400, "音量应为 0 到 100");
    }
    // The level is keyed as a number, so an empty volume, "50" and "050" share one entry. The text
    // comes last because it may itself contain line breaks, while the fields before it have been
    // checked.
    const std::string key = voice + '\n' + format + '\n' + std::to_string(level) + '\n' + text;
    SpeechAnswer answer;
    if (cache().find(key, answer)) return answer;

    ScratchFolder scratch;
    const std::string wav = scratch.file("speech.wav");
    // For WAV the output needs a name of its own, since ffmpeg reads speech.wav while it writes.
    const std::string encoded = scratch.file(format == "mp3" ? "speech.mp3" : "out.wav");
    // The text goes in on standard input: a text that begins with "-" is never an option.
    if (runProgram({"espeak-ng", "-b", "1", "-v", espeak, "-w", wav, "--stdin"}, text).exitCode != 0)
        return speechRefusal(500, "语音合成失败");
    char gain[32];
    // Level 50 leaves the loudness as spoken: 0 gives 0.00 (silence), 50 gives 1.00 and 100 gives
    // 2.00.
    std::snprintf(gain, sizeof(gain), "volume=%.2f", double(level) / 50.0);
    std::vector<std::string> ffmpeg{"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", wav, "-af", gain};
    if (format == "mp3")
        ffmpeg.insert(ffmpeg.end(), {"-codec:a", "libmp3lame", "-b:a", "64k", "-f", "mp3", encoded});
    else
        ffmpeg.insert(ffmpeg.end(), {"-codec:a", "pcm_s16le", "-f", "wav", encoded});
    if (runProgram(ffmpeg).exitCode != 0) return speechRefusal(500, "音频编码失败");
    answer.body = readFileBytes(encoded);
    // An empty file counts as a failure even after exit code 0, so it never enters the cache.
    if (answer.body.empty()) return speechRefusal(500, "音频编码失败");
    answer.contentType = format == "mp3" ? "audio/mpeg" : "audio/wav";
    cache().keep(key, answer);
    return answer;
}

void installSpeechRoutes(StandInServer& server, SpeechRouteOptions options) {
    // Chosen once per installation and copied into both handlers, so the token handed out is the
    // one the streaming route compares with.
    const std::string token = options.token.empty() ? randomToken() : options.token;
    server.route("GET", "/apic/sys/speech/synthesis/token", [token](const RecordedRequest&) {
        ScriptedResponse r;
        r.body = token;
        r.contentType = "text/plain; charset=utf-8";
        return r;
    });
    auto toResponse = [](const SpeechAnswer& a) {
        ScriptedResponse r;
        r.status = a.status;
        r.body = a.body;
        r.contentType = a.contentType;
        return r;
    };
    server.route(
        "GET", "/stream/v1/tts", [token, key = options.appKey, toResponse](const RecordedRequest& r) {
            // A missing key is refused even when no particular key is configured.
            const std::string appKey = r.queryValue("appkey");
            if (appKey.empty() || (!key.empty() && appKey != key))
                return toResponse(speechRefusal(403, "应用密钥无效"));
            if (r.queryValue("token") != token) return toResponse(speechRefusal(403, "令牌无效"));
            return toResponse(StandInSpeech::synthesize(r.queryValue("text"), r.queryValue("voice"),
                                                        r.queryValue("format"), r.queryValue("volume")));
        });
    // The server's own speech of a text (the translation panel's AI lines), always MP3.
    server.route("GET", "/apic/sys/texttospeech", [toResponse](const RecordedRequest& r) {
        return toResponse(StandInSpeech::synthesize(r.queryValue("text"), "eva", "mp3", "100"));
    });
}

} // namespace orvan::test
