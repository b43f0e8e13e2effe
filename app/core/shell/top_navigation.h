#pragma once
#include "core/base/event_bus.h"
#include "core/kit/kit_icons.h"
#include "core/shell/app_controller.h"
#include "core/shell/main_button_widget.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;

namespace orvan {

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

} // namespace orvan
