#pragma once
// A transparent area that runs a handler on a throttled left click.
#include <QPointer>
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
    // Makes it a button that Tab can reach in a popup (PopupKeys): while it has the keyboard it
    // shows the popup's focus frame, its corners rounded by frameRadius. A click never gives it
    // the keyboard, so the frame shows only for those who use the keyboard.
    void setKeyboardReachable(int frameRadius);
    // Where the frame goes: round what it shows (the area may be stretched by its row).
    QRect frameRect() const;
    // A tap from the keyboard (Enter or Space on it): the handler, through the same throttle.
    void tap();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::function<void()> handler_;
    qint64 intervalMs_ = 200;
    std::optional<qint64> lastAccepted_;
    int frameRadius_ = 0;
    bool ownFrame_ = false;
    QPointer<QWidget> frame_;
};

} // namespace orvan
