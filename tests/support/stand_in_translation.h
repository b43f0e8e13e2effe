#pragma once
#include "stand_in_server.h"

#include <string>

namespace orvan::test {

// Small media the translation panel's routes serve (made by ffmpeg at test time).
struct TranslationStandInMedia {
    std::string syllableWav; // the syllable recording
    std::string speechMp3;   // text-to-speech answers
    std::string video;       // the example videos under "/oss/video/"
};

// Every operation the translation panel calls, for the word "hello" (all sections and pages)
// and the word "integral" (a syllable document with a whole-number start). Storage paths are
// under "/oss/": the syllable documents under "/oss/syllable/", the recordings beside them.
// The speech gateway answers "/stream/v1/tts" and the server "/apic/sys/texttospeech"; signing
// gives a screenshot key. Uploads and the word list are the default routes' (installed first).
void installTranslationPanelRoutes(StandInServer& server, TranslationStandInMedia media = {});

} // namespace orvan::test
