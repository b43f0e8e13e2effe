#pragma once
// Real speech for the stand-in: espeak-ng speaks, ffmpeg encodes. It answers the streaming
// text-to-speech request form ("/stream/v1/tts" with appkey, token, text, format, voice and
// volume), hands out the token that form needs, and answers the server's own text-to-speech
// path ("/apic/sys/texttospeech?text=") with MP3.
#include "stand_in_server.h"

#include <string>

namespace orvan::test {

struct SpeechRouteOptions {
    std::string appKey; // the key a request must carry; empty: any non-empty key
    std::string token;  // the token handed out and required; empty: a random one
};

// One synthesis as the routes answer it: 200 with audio, or an error status with a JSON body.
struct SpeechAnswer {
    int status = 200;
    std::string body;
    std::string contentType;
};

class StandInSpeech {
public:
    // The voices of the request form: luna speaks British English, eva, abby and annie American
    // English; a text with Chinese characters is spoken with the Mandarin voice.
    static SpeechAnswer synthesize(const std::string& text, const std::string& voice,
                                   const std::string& format, const std::string& volume);
    // The espeak-ng voice for a request's voice and text; "" for a voice the service lacks.
    static std::string espeakVoice(const std::string& voice, const std::string& text);
};

void installSpeechRoutes(StandInServer& server, SpeechRouteOptions options = {});

} // namespace orvan::test
