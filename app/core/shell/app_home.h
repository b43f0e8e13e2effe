#pragma once
#include "core/base/event_bus.h"
#include "core/kit/backstage_ticker.h"
#include "core/shell/app_controller.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

namespace orvan {

class TopNavigation;
class WindowButtons;

// The home page's own 30-pixel title bar: window drag, double-click to maximise or restore,
// the job ticker, "客服", "设置" and the window buttons of the frameless window.
class AppTitleBar : public QWidget {
    Q_OBJECT
public:
    // jobs: the collection the ticker shows (the process's own by default).
    explicit AppTitleBar(BackstageJobCollection* jobs = nullptr, QWidget* parent = nullptr);
    QToolButton* serviceButton() const { return service_; }
    QToolButton* settingButton() const { return setting_; }
    BackstageTicker* ticker() const { return ticker_; }
    WindowButtons* windowButtons() const { return windowButtons_; }
    // The ticker lives only while the bar is shown; a new one starts counting from 0.
    void setTickerActive(bool active);

Q_SIGNALS:
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* iconButton(int icon, const QString& tooltip);
    // Places the centred title and the right-hand group; the ticker gets the width between them.
    void relayout();
    BackstageJobCollection* jobs_;
    QWidget* title_;
    QWidget* right_;
    QHBoxLayout* rightLayout_;
    QPointer<BackstageTicker> ticker_;
    QToolButton* service_;
    QToolButton* setting_;
    WindowButtons* windowButtons_;
    std::optional<QPoint> pressAt_;
};

// Route "/": title bar, top navigation and the module of the current tab.
class AppHome : public QWidget, public AppEventLisenterMixin {
    Q_OBJECT
public:
    explicit AppHome(int fullScreenDelayMs = 100, QWidget* parent = nullptr);

    bool isFullScreen() const { return isFullScreen_; }
    // Whether the window is maximised (as its window buttons show it).
    bool isMaximized() const;
    AppTitleBar* titleBar() const { return titleBar_; }
    TopNavigation* navigation() const { return navigation_; }
    QWidget* content() const { return module_; }
    AppPage shownPage() const { return shownPage_; }
    // Double-click on the title bar.
    QCoro::Task<void> toggleMaximize();

protected:
    void onToggleFullScreen(bool value) override;

private:
    void showModule();
    void applyLayout();

    int fullScreenDelayMs_;
    bool isFullScreen_ = false;
    AppTitleBar* titleBar_;
    QWidget* navBox_;
    TopNavigation* navigation_;
    QWidget* contentBox_;
    QVBoxLayout* contentLayout_;
    QPointer<QWidget> module_;
    AppPage shownPage_ = AppPage::resource;
};

} // namespace orvan
