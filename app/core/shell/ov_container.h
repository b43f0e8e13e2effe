#pragma once
#include <QWidget>

namespace orvan {

class LeftSider;

// The two-column layout of the library and the word-association page.
class OvContainer : public QWidget {
    Q_OBJECT
public:
    OvContainer(QWidget* leftSider, QWidget* content, bool showLeftSider, bool isFullScreen,
                QWidget* parent = nullptr);
    void setLayoutFlags(bool showLeftSider, bool isFullScreen);
    LeftSider* sider() const { return sider_; }

private:
    LeftSider* sider_;
};

} // namespace orvan
