/*
 * Plays a text-to-speech endpoint on a StandInServer: a generated tone clip is read into memory,
 * and a GET route hands it out when the query carries the expected key and token. The clip is made
 * while the route is being installed, so a failure to read it shows up there and not during a
 * request.
 */
#include "speech_stand_in.h"

#include "test_media.h"

#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <stdexcept>

namespace orvan::test {

QByteArray SpeechStandIn::mp3(double seconds) {
    // Kept by duration for the rest of the process; the bytes are held in memory because the
    // temporary folder goes away with this call.
    static std::map<double, QByteArray> made;
    auto it = made.find(seconds);
    if (it != made.end()) return it->second;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("speech.mp3"));
    ClipParams params;
    params.seconds = seconds;
    params.video = false;
    makeClip(path, params);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("speech mp3 not readable");
    return made[seconds] = file.readAll();
}

void SpeechStandIn::install(StandInServer& server, const QString& appKey, const QString& acceptedToken) {
    const QByteArray audio = mp3();
    server.route("GET", "/stream/v1/tts",
                 [audio = audio.toStdString(), key = appKey.toStdString(),
                  accepted = acceptedToken.toStdString()](const RecordedRequest& r) {
                     ScriptedResponse answer;
                     // The last test refuses an empty token even when acceptedToken is itself
                     // empty.
                     if (r.queryValue("appkey") != key || r.queryValue("token") != accepted ||
                         r.queryValue("token").empty()) {
                         answer.status = 403;
                         answer.body = R"({"status":40000001,"message":"Token invalid"})";
                         return answer;
                     }
                     answer.body = audio;
                     answer.contentType = "audio/mpeg";
                     return answer;
                 });
}

} // namespace orvan::test
