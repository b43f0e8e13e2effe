#pragma once
// The keep-awake plug-in: the freedesktop screen-saver inhibition over D-Bus. "enable" with true
// takes the inhibition (once), with false releases it with the cookie it was given. Calls are
// served in order. Without a session bus or screen-saver service it does nothing and says so once.
#include <QDBusConnection>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace orvan::host {

class ScreenSaverInhibitor {
public:
    // The session bus, connected in the background from here on.
    ScreenSaverInhibitor();
    explicit ScreenSaverInhibitor(QDBusConnection bus);
    ~ScreenSaverInhibitor();

    QCoro::Task<QVariant> call(QString method, QVariantList args);
    bool isHeld() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace orvan::host
