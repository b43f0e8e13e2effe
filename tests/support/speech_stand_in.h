#pragma once
// The cloud streaming text-to-speech service, on a stand-in server.
#include "stand_in_server.h"

#include <QByteArray>
#include <QString>

namespace orvan::test {

class SpeechStandIn {
public:
    // The speech token the default routes hand out ("/apic/sys/speech/synthesis/token").
    static constexpr const char* token = "standin-speech-token";

    // GET "/stream/v1/tts" answers a short MP3 (made by ffmpeg once per process) when the query's
    // appkey is `appKey` and its token is `acceptedToken`; anything else is refused with 403, as
    // the real service refuses a request without a valid token.
    static void install(StandInServer& server, const QString& appKey, const QString& acceptedToken = token);

    // The MP3 the service answers: `seconds` of a tone.
    static QByteArray mp3(double seconds = 0.6);
};

} // namespace orvan::test
