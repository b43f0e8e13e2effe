#pragma once
#include <QString>

namespace orvan {

// Where success and error messages for the user go. The toast overlay installs itself here;
// until it does, messages are only printed.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void success(const QString& text) = 0;
    virtual void error(const QString& text) = 0;
    // A warning shown for the given time (a refused action, such as a tap repeated too fast).
    virtual void warning(const QString& text, int durationMs) = 0;

    static MessageSink& instance();
    static void setInstance(MessageSink* sink); // not owned; nullptr restores the console sink
};

} // namespace orvan
