#pragma once
#include "core/kit/kit_icons.h"

#include <QWidget>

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

} // namespace orvan
