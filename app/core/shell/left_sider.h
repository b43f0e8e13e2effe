#pragma once
#include <QWidget>

class QLabel;

namespace orvan {

// The side column of the two-column layout: content, then the logo and the version text.
class LeftSider : public QWidget {
    Q_OBJECT
public:
    explicit LeftSider(QWidget* content, QWidget* parent = nullptr);
    QString versionText() const;

private:
    QLabel* version_;
};

} // namespace orvan
