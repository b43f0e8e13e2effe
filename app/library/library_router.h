#pragma once
// The one way in which the library's screens reach the library's nested navigator: the file list
// ("/list"), the player page ("/detail") and the last-learned card ("/"). The open library module
// installs its navigator and the builder of its pages; the screens name a route, never each other.
#include "store/resource_base_option_item.h"

#include <QObject>
#include <QVariantMap>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace orvan {

class NestedNavigator;

class LibraryRouter {
public:
    struct Module {
        // The navigator the routes go to; none while the module shows no library (no user).
        std::function<NestedNavigator*()> navigator;
        // A page for a route name and argument.
        std::function<QWidget*(const QString& name, const QVariant& argument)> build;
        // Runs before the player page is pushed: the room the page needs is made first, so its
        // first frame is its full layout.
        std::function<void()> beforeDetail;
    };
    // The module owner's routes, until it uninstalls them or another module installs its own.
    static void install(QObject* owner, Module module);
    static void uninstall(QObject* owner);

    // Pushes "/detail" and answers the result the player page was popped with; none when no
    // module is open, or when the page was removed another way (navigateToList, disposal).
    // startAt (seconds): where the file starts instead of its beginning.
    static QCoro::Task<std::optional<QVariantMap>>
    navigateToDetail(QString fileId, bool isBackList = false, std::optional<qint64> startAt = std::nullopt);
    // Makes a file list of this folder (or of none) the navigator's only page.
    static void navigateToList(std::optional<ResourceBaseOptionItem> folder = std::nullopt);
    static void pop(const QVariantMap& result = {});
};

} // namespace orvan
