#pragma once
// The relation panel at the right of the word-association page: the graph, "无词联数据" when it has
// no nodes, or "正在生成关系网..." while a rebuild runs; and the width handle between it and the
// video (drag to the left widens the panel, 320..1800, saved as "400.0"-style text at the end).
#include <QWidget>

#include <functional>

class QLabel;
class QStackedLayout;

namespace orvan {

class RelationGraphView;

class RelationPanel : public QWidget {
    Q_OBJECT
public:
    explicit RelationPanel(RelationGraphView* graph, QWidget* parent = nullptr);
    // "graph", "empty" or "building".
    QString shown() const;
    void setBuilding(bool building);
    // Shows the graph when it has nodes, else the empty text.
    void refresh();
    RelationGraphView* graph() const { return graph_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RelationGraphView* graph_;
    QStackedLayout* stack_;
    QWidget* building_;
    QLabel* empty_;
    bool isBuilding_ = false;
};

class RelationPanelResizer : public QWidget {
    Q_OBJECT
public:
    // width() gives the panel's width; onWidth sets it (already clamped); onSave stores it.
    RelationPanelResizer(std::function<double()> width, std::function<void(double)> onWidth,
                         std::function<void(double)> onSave, QWidget* parent = nullptr);
    bool isResizing() const { return resizing_; }
    // The drag as its three steps (the mouse handlers call these; tests too).
    void dragStart(qreal globalX);
    void dragUpdate(qreal globalX);
    void dragEnd();
    void dragCancel();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<double()> width_;
    std::function<void(double)> onWidth_;
    std::function<void(double)> onSave_;
    bool resizing_ = false;
    qreal lastX_ = 0;
};

} // namespace orvan
