#pragma once
#include <QSizeF>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace orvan {

// Remembers the window size across runs in "window_size.json" of the data folder, and whether
// the window was maximised when it closed (the member "maximized", which older files lack).
class WindowSizeManager {
public:
    static inline const QString kFileName = QStringLiteral("window_size.json");
    static constexpr double kDefaultWidth = 1280, kDefaultHeight = 720;

    static QCoro::Task<std::optional<QSizeF>> loadWindowSize();
    // Whether the file read by the last loadWindowSize said the window was maximised.
    static bool loadedMaximized();
    static bool isValidSize(const std::optional<QSizeF>& size);
    // size is the window's normal (not maximised) size.
    static void saveWindowSizeSync(const QSizeF& size, bool maximized = false);
    static void resetForTest();
};

// App-wide playback flag: after a sentence the player paused on, play on to the next one.
// Its stored form lives in the settings table (module system, name "autoPlayAfter").
class SysSetting {
public:
    static bool autoPlayAfter();
    // Sets the flag at once and stores it without waiting.
    static void setAutoPlayAfter(bool value);
    // Loads the flag for the signed-in user.
    static QCoro::Task<void> init();

    // The settings table lives in the store; it installs how to read and write the row.
    struct Backend {
        std::function<QCoro::Task<std::optional<QString>>()> read;
        std::function<QCoro::Task<void>(QString)> write;
    };
    static void setBackend(Backend backend);
};

} // namespace orvan
