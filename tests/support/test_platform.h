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
    // When false the secure store keeps values in memory only and says so on each write, as the
    // host does when the desktop has no unlocked credential store.
    bool securePersistent = true;

    // The fake window: maximise and un-maximise change its state and send the window's events.
    QSize windowSize{1280, 720};
    bool maximized = false;
    QStringList windowCalls;
    // The options of the last waitUntilReadyToShow.
    QVariantMap showOptions;
    bool destroyed = false;
    // Sends a window event ("close", "maximize", ...) to the library's listeners.
    void emitWindowEvent(const QString& event);

private:
    ChannelRegistry registry_;
    QTemporaryDir documents_;
};

} // namespace orvan::test
