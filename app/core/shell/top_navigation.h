#pragma once
#include "core/base/event_bus.h"
#include "core/kit/kit_icons.h"
#include "core/shell/app_controller.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;

namespace orvan {

// One module tab of the top navigation: picture, label, and a blue underline when selected.
class MainButtonWidget : public QWidget {
    Q_OBJECT
public:
    MainButtonWidget(const QString& label, KitIcon icon, std::optional<KitIcon> selectedIcon,
                     std::function<void()> onTap, bool selected, QWidget* parent = nullptr);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    QString label() const { return text_; }
    // What the picture shows now: "normal", "tinted" (normal picture in blue) or "selectedPicture".
    QString pictureState() const { return pictureState_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    QString text_;
    KitIcon icon_;
    std::optional<KitIcon> selectedIcon_;
    std::function<void()> onTap_;
    bool selected_;
    QString pictureState_;
    QLabel* picture_;
    QLabel* caption_;
};

// The bar under the title bar: the user card on the left, the module tabs on the right.
class TopNavigation : public QWidget, public AppEventLisenterMixin {
    Q_OBJECT
public:
    explicit TopNavigation(QWidget* parent = nullptr);

    QString userId() const { return userId_; }
    QString nickname() const { return nickname_; }
    QString shownName() const;
    MainButtonWidget* tab(AppPage page) const;
    // Reads the stored user into the card.
    QCoro::Task<void> loadUserData();
    // The user card's tap: the personal page when signed in, the sign-in page otherwise.
    void onUserCardTap();

protected:
    void onAppHeaderLeftRefresh(bool) override;

private:
    void refreshUserCard();
    void refreshTabs();
    QCoro::Task<void> loadAvatar(QString url, int generation);

    QString userId_, avatar_, nickname_;
    int avatarGeneration_ = 0;
    QLabel* avatarLabel_;
    QLabel* nameLabel_;
    QList<QPair<AppPage, MainButtonWidget*>> tabs_;
};

// The side column of the two-column layout: content, then the logo and the version text.
class LeftSider : public QWidget {
    Q_OBJECT
public:
    explicit LeftSider(QWidget* content, QWidget* parent = nullptr);
    QString versionText() const;

private:
    QLabel* version_;
};

// The two-column layout of the library and the word-association page.
class OvContainer : public QWidget {
    Q_OBJECT
public:
    OvContainer(QWidget* leftSider, QWidget* content, bool showLeftSider, bool isFullScreen,
                QWidget* parent = nullptr);
    void setLayoutFlags(bool showLeftSider, bool isFullScreen);
    LeftSider* sider() const { return sider_; }

private:
    LeftSider* sider_;
};

} // namespace orvan
