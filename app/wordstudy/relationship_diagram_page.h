#pragma once
// The relationship diagram page (home module 2): one word in the middle of a dark drawing area
// and the four relation categories around it, one per quadrant, each a titled circle joined to
// the centre by a line. The drawing pans and zooms (0.05 to 10 times). No source of related
// words exists for this page, so every category is empty.
#include <QGraphicsView>
#include <QStringList>

class QGraphicsScene;

namespace orvan {

// One straight line, 2 wide, colour #242425.
class LinePainter {
public:
    LinePainter(QPointF start, QPointF end) : start_(start), end_(end) {}
    void paint(QPainter* painter) const;
    QPointF start() const { return start_; }
    QPointF end() const { return end_; }

private:
    QPointF start_, end_;
};

class WordAssociationRelationshipDiagram : public QGraphicsView {
    Q_OBJECT
public:
    static constexpr double kMinZoom = 0.05;
    static constexpr double kMaxZoom = 10;
    static constexpr int kCircleSize = 60;
    static constexpr int kOffset = 70;

    explicit WordAssociationRelationshipDiagram(QString word, QWidget* parent = nullptr);

    const QString& word() const { return word_; }
    QStringList synonyms() const { return synonyms_; }
    QStringList antonyms() const { return antonyms_; }
    QStringList derivatives() const { return derivatives_; }
    QStringList phrases() const { return phrases_; }
    double zoom() const { return zoom_; }
    void setZoom(double zoom);
    QPointF centre() const { return {centerX_, centerY_}; }
    // The lines and the four categories with the centres of their circles, as drawn.
    QList<LinePainter> lines() const;
    QList<std::pair<QString, QPointF>> categories() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void drawBackground(QPainter* painter, const QRectF& rect) override;

private:
    void loadData();
    void layoutScene();

    QString word_;
    QStringList synonyms_, antonyms_, derivatives_, phrases_;
    QGraphicsScene* scene_;
    QSizeF canvasSize_;
    double centerX_ = 0, centerY_ = 0;
    double zoom_ = 1;
};

} // namespace orvan
