#pragma once
// A transparent area that runs a handler on a throttled left click.
#include <QWidget>

#include <functional>
#include <optional>

namespace orvan {

// A transparent area that runs its handler on a left click anywhere inside it, through the tap
// throttle: a tap at most 200 ms after the last accepted one is ignored.
class TapArea : public QWidget {
    Q_OBJECT
public:
    explicit TapArea(QWidget* child, std::function<void()> handler, QWidget* parent = nullptr);
    void setHandler(std::function<void()> handler) { handler_ = std::move(handler); }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> handler_;
    qint64 intervalMs_ = 200;
    std::optional<qint64> lastAccepted_;
};

} // namespace orvan
