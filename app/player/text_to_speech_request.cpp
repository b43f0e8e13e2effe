#include "text_to_speech_request.h"

#include "core/base/build_settings.h"
#include "core/base/log.h"
#include "player/player.h"
#include "server/common_api.h"

#include <QUrl>

namespace orvan {
namespace {
QString encoded(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}
} // namespace

QString TextToSpeechRequest::gateway() {
    QString gateway = AppConfig::ttsEndpoint().trimmed();
    while (gateway.endsWith(QLatin1Char('/')))
        gateway.chop(1);
    // Without a web address the request would be a relative path that a player opens as a file.
    const QUrl url(gateway);
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("https") && scheme != QLatin1String("http")) || url.host().isEmpty())
        throw PlayerError(QStringLiteral("未配置语音服务地址"));
    return gateway;
}

QString TextToSpeechRequest::address(const QString& text, const QString& token, const SpeechVoice& voice) {
    const QString gateway = TextToSpeechRequest::gateway();
    const QString appKey = AppConfig::ttsAppKey();
    // The key is constant for the build: any line that might carry it prints "***" instead.
    Log::addSecret(appKey);
    return gateway + QStringLiteral("/stream/v1/tts?appkey=") + encoded(appKey) + QStringLiteral("&token=") +
           encoded(token) + QStringLiteral("&text=") + encoded(text) + QStringLiteral("&format=mp3&voice=") +
           encoded(voice.voice) + QStringLiteral("&volume=") + QString::number(voice.volume);
}

QCoro::Task<QString> TextToSpeechRequest::create(QString text, SpeechVoice voice) {
    gateway(); // no token is asked for a request that cannot be made
    const QString token = co_await CommonApi::getSynthesisToken();
    co_return address(text, token, voice);
}

} // namespace orvan
