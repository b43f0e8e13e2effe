#pragma once
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <optional>

// The main window: frameless, with the application's own title bar drawn by the library.
// It reports its events to the window-manager plug-in.
class MainHostWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainHostWindow(QWidget* parent = nullptr);
    std::function<void(const QString& event)> onWindowEvent;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool event(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

    void paintEvent(QPaintEvent* event) override;

private:
    void applyEdgeBand();
    Qt::Edges edgesAt(const QPoint& pos) const;
    void raiseCurtain();
    void lowerCurtainOnceDrawn();
    Qt::WindowStates lastState_;
    std::optional<Qt::WindowStates> recreatedState_;
    // The picture of the old window, shown above the new one until it has drawn.
    QPointer<QWidget> curtain_;
    bool curtainWaitsForPaint_ = false;
};
