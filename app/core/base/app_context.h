#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <map>

namespace orvan {

// Owns the long-lived controllers, registered under a tag, for the life of the process.
class AppContext {
public:
    static AppContext& instance();

    void put(const QString& tag, QObject* controller); // takes ownership
    bool isRegistered(const QString& tag) const;
    QObject* findObject(const QString& tag) const;
    template <typename T>
    T* find(const QString& tag) const {
        return qobject_cast<T*>(findObject(tag));
    }
    void remove(const QString& tag);

private:
    std::map<QString, QObject*> controllers_;
};

} // namespace orvan
