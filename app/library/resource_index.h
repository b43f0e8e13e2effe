#pragma once
// The resource library's module: the folder panel beside a nested navigator whose routes are
// the file list ("/list"), the player page ("/detail") and the last-learned card ("/").
#include "core/base/event_bus.h"
#include "core/shell/nested_navigator.h"
#include "core/shell/ov_container.h"
#include "store/resource_base_option_item.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace orvan {

class ResourceIndex : public QWidget, public AppEventLisenterMixin {
    Q_OBJECT
public:
    // A page of the nested navigator made from its route argument.
    using PageFactory = std::function<QWidget*(const QVariant& argument)>;
    struct Hooks {
        // Given each new module; schedules the work that follows its first frame (the silent
        // update check).
        std::function<void(QWidget* module)> afterFirstFrame;
        // Replace the player page ("/detail", argument {"fileId", "isBackList", "startAt"}) and the
        // last-learned card ("/" and every other name) in tests.
        PageFactory detailPage;
        PageFactory lastLearnPage;
    };
    static Hooks& hooks();

    explicit ResourceIndex(QWidget* parent = nullptr);
    ~ResourceIndex() override;

    // The library's routes (the screens use LibraryRouter; these forward to it).
    static QCoro::Task<std::optional<QVariantMap>>
    navigateToDetail(QString fileId, bool isBackList = false, std::optional<qint64> startAt = std::nullopt);
    // Makes a file list of this folder (or of none) the navigator's only page.
    static void navigateToList(std::optional<ResourceBaseOptionItem> folder = std::nullopt);
    static void pop(const QVariantMap& result = {});

    // The open module, if any (tests).
    static ResourceIndex* current();
    NestedNavigator* navigator() const { return navigator_; }
    QWidget* folderPanel() const { return left_; }
    bool userLoaded() const { return userLoaded_; }
    QString userId() const { return userId_; }
    // A page for a route name and argument, as the navigator builds it.
    static QWidget* buildRoute(const QString& name, const QVariant& argument);

protected:
    void onToggleFullScreen(bool value) override;
    void onToggleAppHeaderLeft(bool value) override;

private:
    QCoro::Task<void> loadUser();
    void rebuild();

    bool isFullScreen_ = false;
    bool showLeft_ = true;
    bool userLoaded_ = false;
    QString userId_;
    QWidget* body_ = nullptr;
    QPointer<NestedNavigator> navigator_;
    QPointer<QWidget> left_;
    QPointer<OvContainer> container_;
};

} // namespace orvan
