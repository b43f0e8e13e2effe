/*
 * Holds the one installed library module and sends the screens' routes to its navigator. Opening
 * the player page suspends the caller until that page is popped or destroyed; the other routes
 * return at once. Without an installed module or a navigator, a route does nothing and a detail
 * route answers none.
 */
#include "library_router.h"

#include "core/shell/nested_navigator.h"

#include <QPointer>
#include <qcoro/qcorosignal.h>

#include <memory>

namespace orvan {

namespace {

struct InstalledLibrary {
    // Turns null when the owner is destroyed, so callbacks left behind without an uninstall are no
    // longer called.
    QPointer<QObject> owner;
    LibraryRouter::Module module;
};

InstalledLibrary& installedLibrary() {
    static InstalledLibrary installed;
    return installed;
}

// The navigator of the installed module, or none.
NestedNavigator* libraryNavigator() {
    InstalledLibrary& installed = installedLibrary();
    if (!installed.owner || !installed.module.navigator) return nullptr;
    return installed.module.navigator();
}

// The answer of one pushed route: the result it was popped with, or none once the page is gone.
class LibraryRouteResult : public QObject {
    Q_OBJECT
public:
    void finish(std::optional<QVariantMap> result) {
        // The first answer wins: a popped page reports its result and later its destruction, and
        // the second must not overwrite the first.
        if (done_) return;
        done_ = true;
        result_ = std::move(result);
        Q_EMIT finished();
    }
    bool done() const { return done_; }
    std::optional<QVariantMap> result() const { return result_; }
Q_SIGNALS:
    void finished();

private:
    bool done_ = false;
    std::optional<QVariantMap> result_;
};

} // namespace

void LibraryRouter::install(QObject* owner, Module module) {
    installedLibrary() = {owner, std::move(module)};
}

void LibraryRouter::uninstall(QObject* owner) {
    // A module that closes after another has installed itself must not remove the newer one's
    // routes.
    if (installedLibrary().owner == owner) installedLibrary() = {};
}

QCoro::Task<std::optional<QVariantMap>> LibraryRouter::navigateToDetail(QString fileId, bool isBackList,
                                                                        std::optional<qint64> startAt) {
    NestedNavigator* navigator = libraryNavigator();
    if (!navigator) co_return std::nullopt;
    // A copy, so the callbacks stay alive even if the installed module is replaced while they run.
    const Module module = installedLibrary().module;
    auto answer = std::make_shared<LibraryRouteResult>();
    QVariantMap argument{{QStringLiteral("fileId"), fileId}, {QStringLiteral("isBackList"), isBackList}};
    // The key is left out when there is no start, which lets the page tell "none" from 0.
    if (startAt) argument.insert(QStringLiteral("startAt"), *startAt);
    QWidget* page = module.build(QStringLiteral("/detail"), argument);
    if (module.beforeDetail) module.beforeDetail();
    // The callbacks hold the answer weakly, so only this coroutine keeps it alive and a late call
    // finds nothing.
    std::weak_ptr<LibraryRouteResult> weak = answer;
    // A page removed without a result (another route replaced it, the module closed) answers none.
    QObject::connect(page, &QObject::destroyed, answer.get(), [weak] {
        if (auto a = weak.lock()) a->finish(std::nullopt);
    });
    navigator->push(page, [weak](const QVariantMap& result) {
        if (auto a = weak.lock()) a->finish(result);
    });
    // If the answer came during the push, the signal has already been sent and waiting for it
    // would never end.
    if (!answer->done()) co_await qCoro(answer.get(), &LibraryRouteResult::finished);
    co_return answer->result();
}

void LibraryRouter::navigateToList(std::optional<ResourceBaseOptionItem> folder) {
    NestedNavigator* navigator = libraryNavigator();
    if (!navigator) return;
    // Stays an invalid QVariant when no folder is given.
    QVariant argument;
    if (folder) argument = QVariant::fromValue(*folder);
    navigator->pushAndRemoveAll(installedLibrary().module.build(QStringLiteral("/list"), argument));
}

void LibraryRouter::pop(const QVariantMap& result) {
    if (NestedNavigator* navigator = libraryNavigator()) navigator->back(result);
}

} // namespace orvan

#include "library_router.moc"
