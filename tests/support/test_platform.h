#pragma once
// In-process stand-ins for the host's platform plug-ins, registered on the same channels.
#include "host_api.h"

#include <QSize>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <map>
#include <memory>

namespace orvan::test {

class TestPlatform {
public:
    // Registers every channel and points the data folder at a fresh temporary folder.
    TestPlatform();
    ~TestPlatform();

    ChannelRegistry& registry() { return registry_; }
    QString documentsDir() const { return documents_.path(); }
    QString dataDir() const; // <documents>/orvan_english_desktop

    // The in-memory stores, inspectable by tests.
    std::map<QString, QVariant> preferences;
    std::map<QString, QString> secure;
    // Every secure-store call as "method key".
    QStringList secureCalls;
    // When true the secure store answers with an error, as with no credential store.
    bool secureFails = false;

    // The fake window.
    QSize windowSize{1280, 720};
    QStringList windowCalls;
    bool destroyed = false;
    // Sends a window event ("close", "maximize", ...) to the library's listeners.
    void emitWindowEvent(const QString& event);

private:
    ChannelRegistry registry_;
    QTemporaryDir documents_;
};

} // namespace orvan::test
