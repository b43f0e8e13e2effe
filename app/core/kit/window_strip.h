#pragma once
#include <QPoint>
#include <QWidget>

#include <optional>

namespace orvan {

class WindowButtons;

// The 30-pixel top strip of a page that fills the frameless window without the home page's
// title bar (sign-in road, error page, crash logs): a drag moves the window, a double click
// maximises or restores it (asking the window for its state), the application's name sits in
// the middle and the window's buttons in the right corner.
class WindowStrip : public QWidget {
    Q_OBJECT
public:
    explicit WindowStrip(QWidget* parent = nullptr);
    WindowButtons* windowButtons() const { return buttons_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    WindowButtons* buttons_;
    std::optional<QPoint> pressAt_;
};

} // namespace orvan
