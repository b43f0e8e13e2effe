/*
 * Names the platform plug-ins and forwards calls to them through one replaceable registry. A
 * caller picks a name from channel, may ask registry() whether it is there, and awaits invoke(),
 * which looks the registry up at the moment of the call.
 */
#pragma once
#include "host_api.h"

namespace orvan {

// Names of the platform plug-ins, in the order the host registers them.
namespace channel {
inline const QString deviceInfo = QStringLiteral("device_info");
inline const QString mediaConversion = QStringLiteral("media_conversion");
inline const QString fileSelector = QStringLiteral("file_selector");
inline const QString secureStorage = QStringLiteral("secure_storage");
inline const QString engineContext = QStringLiteral("engine_context");
inline const QString bookmarks = QStringLiteral("security_bookmarks");
inline const QString videoLibraries = QStringLiteral("video_libraries");
inline const QString videoOutput = QStringLiteral("video_output");
inline const QString packageInfo = QStringLiteral("package_info");
inline const QString pathProvider = QStringLiteral("path_provider");
inline const QString audioRecorder = QStringLiteral("audio_recorder");
inline const QString screenInfo = QStringLiteral("screen_info");
inline const QString preferences = QStringLiteral("preferences");
inline const QString dragAndDrop = QStringLiteral("drag_and_drop");
inline const QString urlLauncher = QStringLiteral("url_launcher");
inline const QString systemVolume = QStringLiteral("system_volume");
inline const QString keepAwake = QStringLiteral("keep_awake");
inline const QString windowManager = QStringLiteral("window_manager");

// Repeats the constants above in their declared order; a new name has to be added in both places,
// since nothing links the two.
inline QStringList all() {
    return {deviceInfo,     mediaConversion, fileSelector, secureStorage, engineContext, bookmarks,
            videoLibraries, videoOutput,     packageInfo,  pathProvider,  audioRecorder, screenInfo,
            preferences,    dragAndDrop,     urlLauncher,  systemVolume,  keepAwake,     windowManager};
}
} // namespace channel

// The registry the library talks to: the host's in the program, a test's own in tests.
class HostChannels {
public:
    static ChannelRegistry& registry();
    // nullptr goes back to the built-in fallback. The registry must outlive every invoke() still
    // suspended in it.
    static void setRegistry(ChannelRegistry* registry); // not owned
    // Tells only that a registry was set, not that a given plug-in is in it.
    static bool available();
    static QCoro::Task<QVariant> invoke(QString name, QString method, QVariantList args = {});
};

} // namespace orvan
