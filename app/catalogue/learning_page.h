#pragma once
// The learning module's content: the learning menu at the left and, filling the rest, the
// nested navigator on which every catalogue screen and the players it opens live.
#include "core/base/event_bus.h"
#include "learning_items.h"

#include <QPointer>
#include <QWidget>

class QFrame;
class QHBoxLayout;

namespace orvan {

class NestedNavigator;

class LearningPage : public QWidget, public AppEventLisenterMixin {
    Q_OBJECT
public:
    explicit LearningPage(QWidget* parent = nullptr);
    ~LearningPage() override;

    bool sidebarShown() const { return sidebar_; }
    LearningItems* menu() const { return menu_; }
    NestedNavigator* navigator() const { return navigator_; }
    QWidget* navigatorArea() const { return area_; }

protected:
    void onToggleAppSidebar(bool value) override;
    void showEvent(QShowEvent* event) override;

    // The player pages, which take the keyboard themselves when they open.
    static bool isPlayer(const QWidget* page);

private:
    void applySidebar();
    void keyboardToNewScreen();

    bool sidebar_ = true;
    QPointer<LearningItems> menu_;
    QWidget* area_ = nullptr;
    NestedNavigator* navigator_ = nullptr;
    QHBoxLayout* row_ = nullptr;
};

} // namespace orvan
