#pragma once
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <functional>

namespace orvan {

// The library's side of the window-manager plug-in.
class WindowManager {
public:
    static QCoro::Task<void> ensureInitialized();
    static QCoro::Task<void> setTitle(QString title);
    // Applies the options (size, centre, minimum size, title bar style, task bar) once the
    // window is ready to be shown, then runs onReady.
    static QCoro::Task<void> waitUntilReadyToShow(QVariantMap options,
                                                  std::function<QCoro::Task<void>()> onReady);
    static QCoro::Task<void> show();
    static QCoro::Task<void> focus();
    static QCoro::Task<QSize> getSize();
    // The size the window returns to when it is neither maximised nor full screen, and whether
    // it is maximised (also while full screen over a maximised window): what the next start restores.
    struct Placement {
        QSize normalSize;
        bool maximized = false;
    };
    static QCoro::Task<Placement> getPlacement();
    static QCoro::Task<void> setFullScreen(bool on);
    static QCoro::Task<bool> isFullScreen();
    static QCoro::Task<void> maximize();
    static QCoro::Task<void> unmaximize();
    static QCoro::Task<bool> isMaximized();
    static QCoro::Task<void> minimize();
    static QCoro::Task<void> startDragging();
    static QCoro::Task<void> startResizing(QString edge);
    static QCoro::Task<void> close();
    static QCoro::Task<void> destroy();

    // Window events ("close", "maximize", "unmaximize", "minimize", "enter-full-screen", ...).
    static int addListener(std::function<void(const QString& event)> listener);
    static void removeListener(int id);
};

} // namespace orvan
