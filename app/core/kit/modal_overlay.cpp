#include "core/kit/modal_overlay.h"

#include "core/kit/overlay_host.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <coroutine>
#include <memory>

namespace orvan {

namespace {
// Resumes the waiter from a zero timer of its own, so neither the closing call nor the overlay's
// destructor runs the rest of the waiting coroutine, and a deleted overlay cannot drop it. A
// waiter destroyed meanwhile is not resumed.
struct ClosedAwaiter {
    explicit ClosedAwaiter(ModalOverlay* o) : overlay(o) {}
    ModalOverlay* overlay;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    QMetaObject::Connection connection;
    ~ClosedAwaiter() { QObject::disconnect(connection); }
    bool await_ready() const noexcept { return overlay->isClosed(); }
    void await_suspend(std::coroutine_handle<> waiter) {
        std::weak_ptr<bool> weak = alive;
        connection = QObject::connect(overlay, &ModalOverlay::closed, [waiter, weak] {
            QTimer::singleShot(0, [waiter, weak] {
                if (weak.lock()) waiter.resume();
            });
        });
    }
    void await_resume() const noexcept {}
};
} // namespace

ModalOverlay::ModalOverlay(QWidget* panel, QColor barrier, bool dismissOnBarrierTap, Placement placement)
    : panel_(panel), barrier_(barrier), dismissOnBarrierTap_(dismissOnBarrierTap), placement_(placement) {
    panel_->setParent(this);
    setFocusPolicy(Qt::StrongFocus); // keys typed while it is open do not reach the page below
}

ModalOverlay::~ModalOverlay() {
    finish();
}

bool ModalOverlay::open() {
    const bool ok = OverlayHost::insert(this);
    if (!ok) return false;
    // Esc does what a tap on the barrier does; a dialog that a barrier tap does not close sets
    // its own escape action (its cancel) or none.
    if (dismissOnBarrierTap_) OverlayHost::setEscapeAction(this, [this] { close(); });
    place();
    return true;
}

void ModalOverlay::finish() {
    if (closed_) return;
    closed_ = true;
    Q_EMIT closed();
    if (onClosed_) {
        auto callback = std::move(onClosed_);
        callback();
    }
}

QCoro::Task<void> ModalOverlay::untilClosed() {
    ClosedAwaiter awaiter(this); // named: GCC 12 destroys a temporary awaiter twice
    co_await awaiter;
}

void ModalOverlay::close() {
    finish();
    OverlayHost::remove(this);
}

void ModalOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), barrier_);
}

void ModalOverlay::mousePressEvent(QMouseEvent* event) {
    if (dismissOnBarrierTap_ && !panel_->geometry().contains(event->position().toPoint())) close();
}

void ModalOverlay::resizeEvent(QResizeEvent*) {
    place();
}

void ModalOverlay::place() {
    if (placement_ == Placement::free) return;
    QSize s;
    if (sizer_) {
        s = sizer_(size());
    } else {
        panel_->adjustSize();
        s = panel_->size();
    }
    s = s.boundedTo(size());
    panel_->resize(s);
    const int x = (width() - s.width()) / 2;
    const int y = placement_ == Placement::centre ? (height() - s.height()) / 2 : height() - s.height();
    panel_->move(x, y);
    panel_->show();
}

} // namespace orvan
