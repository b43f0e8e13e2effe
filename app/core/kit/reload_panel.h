#pragma once
// Where a page could not load what it shows: what happened ("加载失败" unless told) and
// "重新加载", which asks the page to load again. The page keeps its own spinner where it has
// one and puts this beside it once the request has failed.
#include <QList>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QLabel;
class QPushButton;

namespace orvan {

class ReloadPanel : public QWidget {
    Q_OBJECT
public:
    explicit ReloadPanel(QWidget* parent = nullptr);
    // A hidden panel added to a page's column, centred in the room of what it stands in for. The
    // page shows it (hiding that content) when a load failed; "重新加载" hides it, shows the
    // content again and runs reload.
    static ReloadPanel* inColumn(QBoxLayout* column, QList<QWidget*> content, std::function<void()> reload,
                                 QWidget* parent);
    // Shows the panel in place of the content.
    void standIn();

    void setText(const QString& text);
    QString text() const;
    QPushButton* button() const { return button_; }

Q_SIGNALS:
    // "重新加载" was pressed (a second press within the tap guard's time is dropped).
    void reloadRequested();

private:
    QList<QWidget*> content_;
    QLabel* label_;
    QPushButton* button_;
};

} // namespace orvan
