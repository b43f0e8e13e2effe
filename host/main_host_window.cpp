#include "main_host_window.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlatformSurfaceEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {
constexpr int kResizeMargin = 6;
// After the new window's first paint, the time for that frame to reach the screen.
constexpr int kCurtainAfterPaintMs = 60;
// The longest the curtain stays, whatever happens to the new window.
constexpr int kCurtainBoundMs = 4000;

// A still picture of what the window showed, in a window of its own over it: no window manager
// frame, above the main window, input passing through to the window beneath.
class Curtain : public QWidget {
public:
    Curtain(QPixmap picture, const QRect& geometry)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                               Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                               Qt::WindowDoesNotAcceptFocus),
          picture_(std::move(picture)) {
        setObjectName(QStringLiteral("recreationCurtain"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_DeleteOnClose);
        setGeometry(geometry);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawPixmap(rect(), picture_); }

private:
    QPixmap picture_;
};
} // namespace

MainHostWindow::MainHostWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowFlag(Qt::FramelessWindowHint, true);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, true);
    setStyleSheet(QStringLiteral("MainHostWindow { background-color: #121212; }"));
    // A thin band around the content where the pointer reaches the resize edges.
    applyEdgeBand();
}

void MainHostWindow::applyEdgeBand() {
    // A maximised or full-screen window has no resize edges: its content reaches the screen's
    // edges, so the close button sits in the very corner.
    const int band = (isMaximized() || isFullScreen()) ? 0 : kResizeMargin - 2;
    setContentsMargins(band, band, band, band);
}

void MainHostWindow::closeEvent(QCloseEvent* event) {
    // The close is not delayed: the window goes away and the library runs its shut-down.
    event->accept();
    if (onWindowEvent) onWindowEvent(QStringLiteral("close"));
}

void MainHostWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange && onWindowEvent) {
        const Qt::WindowStates now = windowState();
        if ((now & Qt::WindowMinimized) && !(lastState_ & Qt::WindowMinimized))
            onWindowEvent(QStringLiteral("minimize"));
        if ((now & Qt::WindowMaximized) && !(lastState_ & Qt::WindowMaximized))
            onWindowEvent(QStringLiteral("maximize"));
        if (!(now & Qt::WindowMaximized) && (lastState_ & Qt::WindowMaximized))
            onWindowEvent(QStringLiteral("unmaximize"));
        if ((now & Qt::WindowFullScreen) && !(lastState_ & Qt::WindowFullScreen))
            onWindowEvent(QStringLiteral("enter-full-screen"));
        if (!(now & Qt::WindowFullScreen) && (lastState_ & Qt::WindowFullScreen))
            onWindowEvent(QStringLiteral("leave-full-screen"));
        if (!(now & Qt::WindowMinimized) && (lastState_ & Qt::WindowMinimized))
            onWindowEvent(QStringLiteral("restore"));
        lastState_ = now;
    }
    if (event->type() == QEvent::WindowStateChange) applyEdgeBand();
    QMainWindow::changeEvent(event);
}

void MainHostWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (onWindowEvent) onWindowEvent(QStringLiteral("resize"));
}

void MainHostWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (onWindowEvent) onWindowEvent(QStringLiteral("move"));
}

bool MainHostWindow::event(QEvent* event) {
    if (onWindowEvent) {
        if (event->type() == QEvent::WindowActivate) onWindowEvent(QStringLiteral("focus"));
        if (event->type() == QEvent::WindowDeactivate) onWindowEvent(QStringLiteral("blur"));
    }
    // The first GL widget in the window (the video view) switches it to GL composition, for
    // which Qt destroys the native window and makes a new one. The new one would come up as a
    // normal window in the maximised window's size; it gets the state the old one had before it
    // is mapped, so the window manager keeps it maximised (or full screen) throughout, and the
    // normal frame to return to.
    if (event->type() == QEvent::PlatformSurface) {
        const auto change = static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType();
        if (change == QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
            recreatedState_ = windowState();
            raiseCurtain();
        } else if (recreatedState_ && windowHandle()) {
            // Made in the normal frame, so that un-maximising later returns there.
            if ((*recreatedState_ & (Qt::WindowMaximized | Qt::WindowFullScreen)) &&
                normalGeometry().isValid())
                windowHandle()->setGeometry(normalGeometry());
            windowHandle()->setWindowStates(*recreatedState_);
            recreatedState_.reset();
            lowerCurtainOnceDrawn();
        }
    }
    if (event->type() == QEvent::HoverMove) {
        const Qt::Edges edges = edgesAt(static_cast<QHoverEvent*>(event)->position().toPoint());
        if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
            setCursor(Qt::SizeFDiagCursor);
        else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
            setCursor(Qt::SizeBDiagCursor);
        else if (edges & (Qt::LeftEdge | Qt::RightEdge))
            setCursor(Qt::SizeHorCursor);
        else if (edges & (Qt::TopEdge | Qt::BottomEdge))
            setCursor(Qt::SizeVerCursor);
        else
            unsetCursor();
    }
    return QMainWindow::event(event);
}

// The new native window is black until its first frame with GL composition is drawn (about
// 1.5 s with a software GL driver): what the old window showed stays on the screen meanwhile.
void MainHostWindow::raiseCurtain() {
    if (curtain_ || !isVisible() || isMinimized() || !internalWinId() || !screen()) return;
    // internalWinId(): winId() would make a native window again while this one is being destroyed.
    const QPixmap picture = screen()->grabWindow(internalWinId());
    if (picture.isNull()) return;
    auto* curtain = new Curtain(picture, geometry());
    curtain->show();
    // Drawn before the old window goes: the X server handles the requests in order.
    curtain->repaint();
    curtain_ = curtain;
    QTimer::singleShot(kCurtainBoundMs, curtain, &QWidget::close);
}

void MainHostWindow::lowerCurtainOnceDrawn() {
    if (curtain_) curtainWaitsForPaint_ = true;
}

void MainHostWindow::paintEvent(QPaintEvent* event) {
    QMainWindow::paintEvent(event);
    if (!curtainWaitsForPaint_) return;
    curtainWaitsForPaint_ = false;
    // This paint is composed and shown right after it; the curtain goes then.
    if (curtain_) QTimer::singleShot(kCurtainAfterPaintMs, curtain_.data(), &QWidget::close);
}

Qt::Edges MainHostWindow::edgesAt(const QPoint& pos) const {
    Qt::Edges edges;
    if (isMaximized() || isFullScreen()) return edges;
    if (pos.x() <= kResizeMargin) edges |= Qt::LeftEdge;
    if (pos.x() >= width() - kResizeMargin) edges |= Qt::RightEdge;
    if (pos.y() <= kResizeMargin) edges |= Qt::TopEdge;
    if (pos.y() >= height() - kResizeMargin) edges |= Qt::BottomEdge;
    return edges;
}

void MainHostWindow::mouseMoveEvent(QMouseEvent* event) {
    QMainWindow::mouseMoveEvent(event);
}

void MainHostWindow::mousePressEvent(QMouseEvent* event) {
    // The resize edges of a frameless window.
    const Qt::Edges edges = edgesAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && edges && windowHandle()) {
        windowHandle()->startSystemResize(edges);
        return;
    }
    QMainWindow::mousePressEvent(event);
}
