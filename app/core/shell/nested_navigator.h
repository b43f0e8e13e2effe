#pragma once
#include <QStackedWidget>
#include <QVariantMap>

#include <functional>

namespace orvan {

// The navigator inside a module (library, learning): pages pushed over each other; a page can
// hand a result map back to whoever pushed it.
class NestedNavigator : public QStackedWidget {
    Q_OBJECT
public:
    using OnBack = std::function<void(const QVariantMap& result)>;
    explicit NestedNavigator(QWidget* root = nullptr, QWidget* parent = nullptr);

    void push(QWidget* page, OnBack onBack = {});
    // Closes the top page (never the root) and hands the result to its onBack in a later step of
    // the event loop, before the page is deleted. False when only the root is left.
    bool back(const QVariantMap& result = {});
    // Closes every page and shows this one as the only page.
    void pushAndRemoveAll(QWidget* page);
    int depth() const { return count(); }
    bool canPop() const { return count() > 1; }
    // The navigator that holds this widget, or nullptr.
    static NestedNavigator* of(QWidget* widget);

private:
    QList<OnBack> onBacks_;
};

} // namespace orvan
