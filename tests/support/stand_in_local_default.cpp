#include "stand_in_local_default.h"

#include "stand_in_accounts.h"
#include "stand_in_catalogue.h"
#include "stand_in_catalogue_media.h"
#include "stand_in_defaults.h"
#include "stand_in_dictionary.h"
#include "stand_in_media.h"
#include "stand_in_packages.h"
#include "stand_in_reading.h"
#include "stand_in_speech.h"
#include "stand_in_typing.h"

#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <sys/resource.h>

namespace orvan::test {

std::vector<std::string> installLocalDefaultRoutes(StandInServer& server,
                                                   const LocalDefaultOptions& options) {
    std::vector<std::string> missing;
    installDefaultRoutes(server);

    const std::string lexicon = options.lexiconFolder.empty() ? builtLexiconFolder() : options.lexiconFolder;
    if (lexicon.empty() || !std::ifstream(lexicon + "/lexicon.json"))
        missing.push_back("没有短语和词联数据包（" + lexicon + "），短语不会标出，词联没有关系");
    installPackageRoutes(server, lexicon);

    // WordNet is read beside the serving (one to two seconds of work): a few seconds after the
    // start, so that the program starting beside the stand-in has the machine first, or at once
    // when a word is looked up before that; the look-ups wait for it, nothing else does.
    const std::string wordnet = options.wordnetFolder.empty() ? builtWordNetFolder() : options.wordnetFolder;
    if (!std::ifstream(wordnet + "/data.noun")) {
        missing.push_back("无法读取 WordNet（" + wordnet + "），词典使用示例词条");
    } else {
        auto wake = std::make_shared<std::promise<void>>();
        auto woken = std::make_shared<std::once_flag>();
        auto read = std::make_shared<std::promise<std::shared_ptr<const StandInDictionary>>>();
        installDictionaryRoutes(server, read->get_future().share(),
                                [wake, woken] { std::call_once(*woken, [&wake] { wake->set_value(); }); });
        // Detached, like the reading texts' speech below: a stand-in that stops does not wait for it.
        // The Chinese meanings the build made from CC-CEDICT (tools/chinese/ATTRIBUTION.md).
        const std::string chinese = lexicon + "/chinese/meanings.tsv";
        if (!std::ifstream(chinese))
            missing.push_back("没有中文释义数据（" + chinese + "），词典只有英文释义");
        std::thread([wordnet, chinese, read, start = wake->get_future(), delay = options.dictionaryDelay] {
            start.wait_for(delay);
            setpriority(PRIO_PROCESS, 0, 10); // on Linux a nice value is the calling thread's own
            try {
                read->set_value(std::make_shared<StandInDictionary>(wordnet, chinese));
            } catch (const std::exception& e) {
                std::fprintf(stderr, "本地模拟服务器：无法读取 WordNet（%s），查词会失败\n", e.what());
                read->set_value(nullptr);
            }
        }).detach();
    }

    installSpeechRoutes(server, {options.speechAppKey, {}});
    // The typing-practice site at "<address>/typing".
    installTypingRoutes(server);

    // Covers, clips and subtitle files: made the first time (ten seconds and more) beside the
    // serving, then taken from the cache; a request for one not made yet waits for it.
    const std::string mediaDir = StandInMedia::cacheDir();
    StandInMedia::prepareInBackground(mediaDir, [mediaDir](bool ok) {
        if (!ok)
            std::fprintf(stderr, "本地模拟服务器：部分示例媒体无法生成（%s），相应的封面或视频不可用\n",
                         mediaDir.c_str());
    });
    StandInMedia::install(server, mediaDir);
    // The reading texts' speech, word by word from flite, made once and cached beside the media.
    // It is made beside the serving: a text asked for before it is ready has estimated times and
    // no sound yet (the detail reads the times at each request).
    // At a lower priority, like WordNet's reading (ffmpeg inherits it): the program starting beside
    // it comes first. Said when done, so that a bench can let a first start finish it.
    std::thread([mediaDir] {
        setpriority(PRIO_PROCESS, 0, 10);
        if (StandInReading::prepare(mediaDir))
            std::fprintf(stderr, "本地模拟服务器：阅读文章的朗读已就绪\n");
        else
            std::fprintf(stderr, "本地模拟服务器：部分阅读文章的朗读无法生成（%s），这些文章没有声音\n",
                         mediaDir.c_str());
    }).detach();
    StandInReading::install(server, mediaDir);
    // The translation panel's example videos (spelling, picture, words) play real clips with
    // their subtitles instead of the default routes' placeholder bytes.
    const std::pair<const char*, const char*> examples[] = {
        {"/apic/resource/search/spelling", catalogue_media::kClipA},
        {"/apic/resource/search/pict", catalogue_media::kClipB},
        {"/apic/resource/search/wrods", catalogue_media::kClipA}};
    for (const auto& [path, clip] : examples) {
        ScriptedResponse answer;
        answer.body = std::string(R"({"cover":")") + catalogue_media::kCoverPrefix +
                      R"(example.jpg","url":")" + clip + R"("})";
        server.route("GET", path, answer);
    }
    // The accounts, and a filled learning catalogue whose progress, collections and study log are
    // each account's own.
    std::shared_ptr<StandInAccounts> accounts =
        options.accounts ? options.accounts
                         : std::make_shared<StandInAccounts>(StandInAccounts::defaultFolder());
    accounts->install(server);
    StandInCatalogue::install(server, accounts);
    return missing;
}

} // namespace orvan::test
