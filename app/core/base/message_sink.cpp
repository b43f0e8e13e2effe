/*
 * Hands out the installed sink, or a console one that prints through Log and ignores a warning's
 * duration. As the installed sink is not owned, setInstance(nullptr) must come before it is
 * destroyed.
 */
#include "core/base/message_sink.h"

#include "core/base/log.h"

namespace orvan {
namespace {
class ConsoleSink : public MessageSink {
public:
    void success(const QString& text) override { Log::info(QStringLiteral("提示: ") + text); }
    void error(const QString& text) override { Log::error(QStringLiteral("提示: ") + text); }
    void warning(const QString& text, int) override { Log::warn(QStringLiteral("提示: ") + text); }
};
ConsoleSink consoleSink;
MessageSink* current = nullptr;
} // namespace

MessageSink& MessageSink::instance() {
    return current ? *current : consoleSink;
}
void MessageSink::setInstance(MessageSink* sink) {
    current = sink;
}

} // namespace orvan
