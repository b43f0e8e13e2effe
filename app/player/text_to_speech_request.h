#pragma once
// The request of the cloud streaming text-to-speech service: an HTTPS GET whose answer is an MP3
// stream that a player opens directly from the address. The gateway address and the application
// key are build settings (ORVAN_TTS_ENDPOINT, ORVAN_TTS_APP_KEY). The address carries a token and
// the key: it is never logged (the log's redaction removes them should it reach a line).
#include <QString>
#include <qcoro/qcorotask.h>

namespace orvan {

// A voice and its volume (0-100), fixed by where the speech is used.
struct SpeechVoice {
    QString voice;
    int volume = 100;

    static SpeechVoice readAloud() { return {QStringLiteral("eva"), 100}; }              // a subtitle line
    static SpeechVoice word() { return {QStringLiteral("abby"), 50}; }                   // a word
    static SpeechVoice britishPronunciation() { return {QStringLiteral("luna"), 20}; }   // "英"
    static SpeechVoice americanPronunciation() { return {QStringLiteral("annie"), 20}; } // "美"
};

class TextToSpeechRequest {
public:
    // The configured gateway without a trailing "/"; raises PlayerError "未配置语音服务地址" when
    // it is not an http(s) address (none configured, say).
    static QString gateway();

    // The address for `text` with `token`: gateway + "/stream/v1/tts" and the query keys appkey,
    // token, text, format ("mp3"), voice, volume in this order. Every value is percent-encoded as
    // one query component, so no text can change another key. Raises as gateway() does.
    static QString address(const QString& text, const QString& token, const SpeechVoice& voice);

    // Fetches a fresh speech token from the server (a new one for every call; "" when that fails,
    // and the request is made anyway: the service refuses it and nothing is heard) and gives the
    // address. Raises only as gateway() does, before asking for a token.
    static QCoro::Task<QString> create(QString text, SpeechVoice voice);
};

} // namespace orvan
