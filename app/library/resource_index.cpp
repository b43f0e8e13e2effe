/*
 * Hosts the library module: it reads the signed-in user, then shows either a request to sign in or
 * the folder panel beside a nested navigator. The constructor registers the module with
 * LibraryRouter and PageKeys and starts loadUser(), whose result leads to the first rebuild().
 * Full-screen and panel toggles store a flag and call rebuild() too, which creates the container
 * once and afterwards only updates its layout. buildRoute() makes the navigator's pages, and the
 * static navigation methods forward to LibraryRouter.
 */
#include "resource_index.h"

#include "core/base/log.h"
#include "core/base/spawn.h"
#include "core/kit/ov_input_field.h"
#include "core/kit/page_keys.h"
#include "core/session/prefs_manager.h"
#include "core/shell/nested_navigator.h"
#include "core/shell/ov_container.h"
#include "library_router.h"
#include "resource_detail.h"
#include "resource_last_learn.h"
#include "resource_left.h"
#include "resource_list.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvan {

namespace {

// Returns a reference to the pointer so that the constructor and destructor can assign through it.
ResourceIndex*& currentModule() {
    static ResourceIndex* module = nullptr;
    return module;
}

} // namespace

ResourceIndex::Hooks& ResourceIndex::hooks() {
    static Hooks h;
    return h;
}

ResourceIndex* ResourceIndex::current() {
    return currentModule();
}

ResourceIndex::ResourceIndex(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("resourceIndex"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setupAppEventListeners();
    currentModule() = this;
    // The navigator is handed over as a function because it does not exist yet; until rebuild()
    // creates it, the function answers null.
    LibraryRouter::install(this, {[this] { return navigator_.data(); }, &ResourceIndex::buildRoute,
                                  [this] {
                                      // The player page hides the folder panel once it shows; it is
                                      // hidden first and the room it leaves given to the navigator.
                                      onToggleAppHeaderLeft(false);
                                      // Applies the new layout at once instead of on a later
                                      // event, so the navigator has its final width when the
                                      // player page appears.
                                      if (container_ && container_->layout())
                                          container_->layout()->activate();
                                  }});
    // Tab walks the folder panel, then the page beside it (the player page walks its own buttons
    // and leaves the player its keys while none of them has the keyboard).
    PageKeys::install(this, [this]() -> QList<QWidget*> {
        if (!navigator_) return {};
        return {left_.data(), navigator_->currentWidget()};
    });
    if (hooks().afterFirstFrame) hooks().afterFirstFrame(this);
    spawn(loadUser(), QStringLiteral("资源库读取用户"));
}

ResourceIndex::~ResourceIndex() {
    // A newer module may have registered itself before this one is destroyed; its entry must
    // survive.
    if (currentModule() == this) currentModule() = nullptr;
    LibraryRouter::uninstall(this);
    clearSubscriptions();
}

QCoro::Task<void> ResourceIndex::loadUser() {
    // The widget can be destroyed during the wait, so members are touched only after this pointer
    // has been tested.
    QPointer<ResourceIndex> self(this);
    const QString id = co_await PrefsManager::getUserId();
    if (!self) co_return;
    userId_ = id;
    userLoaded_ = true;
    rebuild();
}

// May be called at any time. Before the user is known it does nothing, and the flags stored by the
// toggles are used when the container is created.
void ResourceIndex::rebuild() {
    if (!userLoaded_) return;
    if (userId_.isEmpty()) {
        if (body_) return;
        body_ = new EmptyWidget(QString::fromUtf8("请先登录"), nullptr, this);
        layout()->addWidget(body_);
        return;
    }
    if (container_) {
        // The container is kept rather than built anew, so the navigator and its open pages
        // survive a toggle.
        container_->setLayoutFlags(showLeft_, isFullScreen_);
        return;
    }
    if (body_) {
        body_->deleteLater();
        body_ = nullptr;
    }
    left_ = new ResourceLeft;
    navigator_ = new NestedNavigator(buildRoute(QStringLiteral("/"), {}));
    container_ = new OvContainer(left_, navigator_, showLeft_, isFullScreen_, this);
    body_ = container_;
    layout()->addWidget(body_);
}

QWidget* ResourceIndex::buildRoute(const QString& name, const QVariant& argument) {
    if (name == QLatin1String("/list")) {
        std::optional<ResourceBaseOptionItem> folder;
        // An argument of another type leaves folder empty, which opens the list without a folder.
        if (argument.canConvert<ResourceBaseOptionItem>()) folder = argument.value<ResourceBaseOptionItem>();
        return new ResourceList(folder);
    }
    if (name == QLatin1String("/detail")) {
        return hooks().detailPage ? hooks().detailPage(argument) : ResourceDetail::fromRoute(argument);
    }
    // Reached for "/" and for names not handled above, so an unknown route shows the last-learned
    // card.
    if (hooks().lastLearnPage) return hooks().lastLearnPage(argument);
    return new ResourceLastLearn;
}

void ResourceIndex::onToggleFullScreen(bool value) {
    isFullScreen_ = value;
    rebuild();
}

void ResourceIndex::onToggleAppHeaderLeft(bool value) {
    showLeft_ = value;
    rebuild();
}

QCoro::Task<std::optional<QVariantMap>> ResourceIndex::navigateToDetail(QString fileId, bool isBackList,
                                                                        std::optional<qint64> startAt) {
    return LibraryRouter::navigateToDetail(std::move(fileId), isBackList, startAt);
}

void ResourceIndex::navigateToList(std::optional<ResourceBaseOptionItem> folder) {
    LibraryRouter::navigateToList(std::move(folder));
}

void ResourceIndex::pop(const QVariantMap& result) {
    LibraryRouter::pop(result);
}

} // namespace orvan
