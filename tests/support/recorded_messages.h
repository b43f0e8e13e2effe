#pragma once
// The application's messages as a test sees them: every success, error and warning kept in order.
#include "core/base/message_sink.h"

#include <QList>
#include <QPair>
#include <QStringList>

namespace orvan::test {

struct RecordedMessages : MessageSink {
    QStringList successes, errors;
    QList<QPair<QString, int>> warnings; // text and duration in ms
    void success(const QString& text) override { successes << text; }
    void error(const QString& text) override { errors << text; }
    void warning(const QString& text, int durationMs) override { warnings << qMakePair(text, durationMs); }
};

// The same, installed as the application's message sink for its life.
struct InstalledMessages : RecordedMessages {
    InstalledMessages() { MessageSink::setInstance(this); }
    ~InstalledMessages() override { MessageSink::setInstance(nullptr); }
};

} // namespace orvan::test
