/*
 * Scripts the translation panel's operations with canned JSON and with media supplied by the
 * caller. Most answers are fixed; the dictionary picks one by word, and the video searches build a
 * file name from the requested key. The relative paths in these answers lead to the "/oss/" prefix
 * routes, which serve the syllable documents, recordings and videos. Handlers keep no state
 * between requests, so the order of calls does not matter.
 */
#include "stand_in_translation.h"

namespace orvan::test {
namespace {

// Status 200 and the JSON content type come from the defaults of ScriptedResponse.
ScriptedResponse jsonAnswer(std::string body) {
    ScriptedResponse r;
    r.body = std::move(body);
    return r;
}

// Without supplied bytes the body is a short placeholder text, so a test that needs no playable
// media still gets a non-empty answer under the right type.
ScriptedResponse mediaAnswer(const std::string& bytes, const char* type) {
    ScriptedResponse r;
    r.body = bytes.empty() ? std::string("stand-in media") : bytes;
    r.contentType = type;
    return r;
}

// Matches the word exactly, including case, so "Run" gets the entry for hello. "running" names
// "run" in newWord, and looking that up gives an entry with neither newWord nor syllable, which
// covers a client's handling of absent fields.
std::string dictionaryFor(const std::string& word) {
    if (word == "integral")
        return R"({"dict":{"base":{"explain":{"word_means":[{"part":"adj.","means":["必需的","完整的"]}],)"
               R"("case_word":[]},"pron_am":{"text":"ˈɪntɪɡrəl"},"pron_en":{"text":"ˈɪntɪɡrəl"}}},)"
               R"("newWord":"integral","Types":"word","syllable":[{"url":"syllable/integral.json"},)"
               R"({"url":"syllable/integral.wav"}]})";
    if (word == "running")
        return R"({"dict":{"base":{"explain":{"word_means":[{"part":"v.","means":["跑"]}],"case_word":[]},)"
               R"("pron_am":{"text":"ˈrʌnɪŋ"},"pron_en":{"text":"ˈrʌnɪŋ"}}},"newWord":"run","Types":"word",)"
               R"("syllable":[{"url":"syllable/running.json"},{"url":"syllable/running.wav"}]})";
    if (word == "run")
        return R"({"dict":{"base":{"explain":{"word_means":[{"part":"v.","means":["跑","经营"]}],"case_word":[]},)"
               R"("pron_am":{"text":"rʌn"},"pron_en":{"text":"rʌn"}}},"Types":"word"})";
    // hello and anything else: every part of an entry.
    return R"({"dict":{"base":{"explain":{"word_means":[{"part":"int.","means":["你好","喂"]},)"
           R"({"part":"n.","means":["招呼","问候"]},{"part":"phrase","means":["打招呼"]}],"case_word":["hellos"]},)"
           R"("pron_am":{"text":"həˈloʊ"},"pron_en":{"text":"həˈləʊ"}}},"newWord":"hello","Types":"word",)"
           R"("syllable":[{"url":"syllable/hello.json"},{"url":"syllable/hello.wav"}]})";
}

// Reals written with ".0", as the storage keeps them.
const char* kSyllables = R"({"audio_offset":[{"text":"hello","phonetic":"həˈləʊ","start":0.0,"end":200.0},)"
                         R"({"text":"hel","phonetic":"hə","start":300.0,"end":600.0},)"
                         R"({"text":"lo","phonetic":"ləʊ","start":650.0,"end":900.0},)"
                         R"({"text":"hello","phonetic":"həˈləʊ","start":1000.0,"end":1500.0}]})";
// The first start is 1, not 1.0: a reader that takes offsets only as reals would stumble on it.
const char* kWholeNumberSyllables =
    R"({"audio_offset":[{"text":"integral","phonetic":"ˈɪntɪɡrəl","start":1,"end":200.0},)"
    R"({"text":"in","phonetic":"ɪn","start":300.0,"end":600.0},)"
    R"({"text":"integral","phonetic":"ˈɪntɪɡrəl","start":700.0,"end":900.0}]})";

} // namespace

// Handlers run after this call has returned, so those that serve media capture their own copy of
// m.
void installTranslationPanelRoutes(StandInServer& s, TranslationStandInMedia m) {
    s.route("GET", "/apic/sys/translate",
            [](const RecordedRequest& r) { return jsonAnswer(dictionaryFor(r.queryValue("word"))); });
    s.route("GET", "/apic/sys/ai/zh", jsonAnswer(R"(["你好"])"));
    // The second line holds "2.50" after its list number "2.", and the last line is empty: cases
    // for code that strips numbering or splits at full stops.
    s.route(
        "GET", "/apic/sys/ai/explain",
        jsonAnswer(
            R"(["1. Hello is what you say when you meet someone.","2. The card costs 2.50 and says hello.",""])"));
    s.route("GET", "/apic/sys/WordSentenceTranslate",
            jsonAnswer(R"({"contents":["1. 这里的 hello 是见面时的问候。","2. 语气友好。"]})"));
    // rank is a string while level is a number, and tem4 is the one flag that is false.
    s.route(
        "GET", "/apic/sys/WordFrequency",
        jsonAnswer(
            R"({"rank":"1520","level":3,"cet4":true,"cet6":true,"tem4":false,"examPostgr":true,"ielts":true})"));
    // The key "hello" gives "video/spelling_hello.mp4". It is inserted unescaped, so a key with a
    // quote would break the JSON.
    s.route("GET", "/apic/resource/search/spelling", [](const RecordedRequest& r) {
        return jsonAnswer(R"({"cover":"cover/spelling.jpg","url":"video/spelling_)" + r.queryValue("key") +
                          R"(.mp4"})");
    });
    s.route("GET", "/apic/resource/search/pict", [](const RecordedRequest& r) {
        return jsonAnswer(R"({"cover":"cover/pict.jpg","url":"video/pict_)" + r.queryValue("key") +
                          R"(.mp4"})");
    });
    s.route("GET", "/apic/resource/search/wrods", [](const RecordedRequest& r) {
        return jsonAnswer(R"({"cover":"cover/words.jpg","url":"video/words_)" + r.queryValue("key") +
                          R"(.mp4"})");
    });
    // Recordings and documents share this prefix and are told apart by the ending, which works
    // because path excludes the query. The size test keeps size() - 4 from wrapping around.
    // "integral.json" gets the whole-number document; other names, "running.json" among them, get
    // the one for hello.
    s.routePrefix("GET", "/oss/syllable/", [m](const RecordedRequest& r) {
        if (r.path.size() > 4 && r.path.compare(r.path.size() - 4, 4, ".wav") == 0)
            return mediaAnswer(m.syllableWav, "audio/wav");
        if (r.path.find("integral") != std::string::npos) return jsonAnswer(kWholeNumberSyllables);
        return jsonAnswer(kSyllables);
    });
    // The same bytes answer every video name, so the names built by the searches need no files.
    s.routePrefix("GET", "/oss/video/",
                  [m](const RecordedRequest&) { return mediaAnswer(m.video, "video/mp4"); });
    s.route("GET", "/apic/sys/speech/synthesis/token", [](const RecordedRequest&) {
        ScriptedResponse r;
        r.body = "standin-speech-token";
        r.contentType = "text/plain; charset=utf-8";
        return r;
    });
    // Neither the app key nor the token is checked here, and the text does not change the audio.
    s.route("GET", "/stream/v1/tts",
            [m](const RecordedRequest&) { return mediaAnswer(m.speechMp3, "audio/mpeg"); });
    s.route("GET", "/apic/sys/texttospeech",
            [m](const RecordedRequest&) { return mediaAnswer(m.speechMp3, "audio/mpeg"); });
    // The upload host repeats the request's Host header, so the client uploads to the address and
    // port it has just used, whatever port the system chose.
    s.route("GET", "/apic/sys/oss/sign", [](const RecordedRequest& r) {
        return jsonAnswer(
            R"({"host":"http://)" + r.header("Host") +
            R"(/oss-upload","dir":"video_screenshot/standin.jpg","policy":"cG9saWN5","accessid":"standin-id","signature":"c2lnbmF0dXJl"})");
    });
}

} // namespace orvan::test
