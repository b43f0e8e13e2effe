#pragma once
#include <QPointer>
#include <QWidget>

#include <optional>

namespace orvan {

// A button a page adds to the control bar's right side: inserted at `order` among the bar's
// buttons as the row is at that moment, or appended when it has no order.
struct RightButtonModel {
    std::optional<int> order;
    QPointer<QWidget> button;
};

} // namespace orvan
