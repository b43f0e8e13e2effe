#include "text_to_speech_request.h"

#include "core/base/build_settings.h"
#include "core/base/log.h"
#include "server/common_api.h"

#include <QUrl>

namespace orvan {
namespace {
QString encoded(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}
} // namespace

QString TextToSpeechRequest::address(const QString& text, const QString& token, const SpeechVoice& voice) {
    QString gateway = AppConfig::ttsEndpoint();
    while (gateway.endsWith(QLatin1Char('/')))
        gateway.chop(1);
    const QString appKey = AppConfig::ttsAppKey();
    // The key is constant for the build: any line that might carry it prints "***" instead.
    Log::addSecret(appKey);
    return gateway + QStringLiteral("/stream/v1/tts?appkey=") + encoded(appKey) + QStringLiteral("&token=") +
           encoded(token) + QStringLiteral("&text=") + encoded(text) + QStringLiteral("&format=mp3&voice=") +
           encoded(voice.voice) + QStringLiteral("&volume=") + QString::number(voice.volume);
}

QCoro::Task<QString> TextToSpeechRequest::create(QString text, SpeechVoice voice) {
    const QString token = co_await CommonApi::getSynthesisToken();
    co_return address(text, token, voice);
}

} // namespace orvan
