#pragma once
#include "host_api.h"

#include <QApplication>
#include <QEvent>

namespace orvan {

// QApplication whose notify never lets an exception unwind through Qt: it hands it to the
// library's guarded scope, which records it and keeps the program running.
class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    HostHooks hooks;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            if (hooks.keyEvent && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease ||
                                   event->type() == QEvent::ShortcutOverride)) {
                if (hooks.keyEvent(receiver, event)) return true;
            }
            return QApplication::notify(receiver, event);
        } catch (...) {
            if (hooks.uncaught) hooks.uncaught(std::current_exception());
            return false;
        }
    }
};

} // namespace orvan
