#pragma once
#include <QWidget>

namespace orvan {

// A calm page for a module that is not part of this build yet.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    PlaceholderPage(const QString& title, const QString& text, QWidget* parent = nullptr);
};

} // namespace orvan
