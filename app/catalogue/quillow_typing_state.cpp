/*
 * Keeps what is known about the typing site and turns calls of its bridge into answers.
 * setPageAddress() fixes the origin, and hostHandler() checks the main frame against it before
 * reading an argument. The load and full-screen setters fill the fields that a "getData" call
 * reports back. In the other direction fullScreenChange() builds a message and hostDataScript()
 * wraps such a map in a script; neither touches the state.
 */
#include "quillow_typing_state.h"

#include "quillow_typing_rules.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace orvan {

void QuillowTypingState::setPageAddress(std::optional<QUrl> address) {
    pageAddress_ = std::move(address);
    // Derived from the stored copy, since the parameter has been moved from. Both fields change
    // together here, so the origin cannot outlive its address.
    origin_ = pageAddress_ ? QuillowTypingRules::origin(*pageAddress_) : QString();
}

void QuillowTypingState::loadStarted(const QUrl& url) {
    currentUrl_ = url.toString();
}

void QuillowTypingState::loadStopped(const QUrl& url) {
    currentUrl_ = url.toString();
}

void QuillowTypingState::progress(int percent) {
    // Stored as a fraction: 37 becomes 0.37, and 150 is first bounded to 100 and becomes 1.0.
    loadingProgress_ = qBound(0, percent, 100) / 100.0;
}

bool QuillowTypingState::toggleFullScreen() {
    isFullScreen_ = !isFullScreen_;
    return isFullScreen_;
}

bool QuillowTypingState::maySpeakWith(const QUrl& mainFrameUrl) const {
    return QuillowTypingRules::sameOrigin(mainFrameUrl, origin_);
}

QString QuillowTypingState::acknowledgement(const QString& first) {
    return QString::fromUtf8("宿主应用已收到数据: ") + first;
}

QuillowTypingState::Answer QuillowTypingState::hostHandler(const QUrl& mainFrameUrl, const QVariantList& args,
                                                           qint64 nowMs) const {
    // The default answer carries an invalid QVariant and no full-screen request.
    if (!maySpeakWith(mainFrameUrl) || args.isEmpty()) return {};
    const QString first = args.first().toString();
    if (first == QLatin1String("getData"))
        return {QVariantMap{{QStringLiteral("isFullScreen"), isFullScreen_},
                            {QStringLiteral("currentUrl"), currentUrl_},
                            {QStringLiteral("loadingProgress"), loadingProgress_},
                            {QStringLiteral("timestamp"), nowMs}},
                false};
    // Every first argument other than "getData" is acknowledged, even an unknown one. The method
    // is const, so "fullScreen" only raises the flag and the caller has to do the switch.
    return {acknowledgement(first), first == QLatin1String("fullScreen")};
}

QVariantMap QuillowTypingState::fullScreenChange(bool on, qint64 nowMs) {
    return {{QStringLiteral("type"), QStringLiteral("fullScreenChange")},
            {QStringLiteral("isFullScreen"), on},
            {QStringLiteral("timestamp"), nowMs}};
}

QString QuillowTypingState::hostDataScript(const QVariantMap& data) {
    // The object travels as JSON, which is also a valid script expression.
    const QString json =
        QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(data)).toJson(QJsonDocument::Compact));
    return QStringLiteral(
               "(function (data) {"
               " if (typeof window.receiveHostData === 'function') { window.receiveHostData(data); }"
               " else { console.warn('页面未定义 receiveHostData'); }"
               " window.dispatchEvent(new CustomEvent('hostData', { detail: data }));"
               "})(%1);")
        .arg(json);
}

} // namespace orvan
