// The relationship diagram page: the centre word, four titled circles at ±70 and four lines, with
// every category empty; zoom held within 0.05..10; taps change nothing.
#include "wordstudy/relationship_diagram_page.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QTest>
#include <QWheelEvent>

using namespace orvan;

// Builds the diagram page for one word and reads its geometry, scene items and zoom back through
// the page's own accessors. One case shows the page first, because the layout is measured against
// the viewport's size; the other leaves it hidden and drives zoom through the setter, then through
// wheel events. Each case makes its own page, so no state passes between them.
class TestRelationshipDiagram : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void drawsTheWordFourCirclesAndFourLines() {
        WordAssociationRelationshipDiagram page(QStringLiteral("go"));
        page.resize(800, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QPointF c = page.centre();
        QCOMPARE(c, QPointF(page.viewport()->width() / 2.0, page.viewport()->height() / 2.0));
        QStringList titles;
        for (const auto& [title, at] : page.categories()) {
            titles << title;
            // The absolute value drops the side, so a circle in any quadrant passes here; the sign
            // checks below place the first and last.
            QCOMPARE(std::abs(at.x() - c.x()), 70.0);
            QCOMPARE(std::abs(at.y() - c.y()), 70.0);
        }
        QCOMPARE(titles, (QStringList{"同义词", "反义词", "派生词", "词组"}));
        // Upper left, upper right, lower left, lower right.
        QVERIFY(page.categories()[0].second.x() < c.x() && page.categories()[0].second.y() < c.y());
        QVERIFY(page.categories()[3].second.x() > c.x() && page.categories()[3].second.y() > c.y());
        QCOMPARE(page.lines().size(), 4);
        for (const LinePainter& line : page.lines())
            QCOMPARE(line.start(), c);
        // Nothing else: 4 lines, the centre and 4 circles.
        QCOMPARE(page.scene()->items().size(), 9);
        QVERIFY(page.synonyms().isEmpty() && page.antonyms().isEmpty() && page.derivatives().isEmpty() &&
                page.phrases().isEmpty());
        // A tap on the centre changes nothing.
        QTest::mouseClick(page.viewport(), Qt::LeftButton, {}, c.toPoint());
        QCOMPARE(page.scene()->items().size(), 9);
    }

    void zoomStaysWithinItsBounds() {
        WordAssociationRelationshipDiagram page(QStringLiteral("go"));
        page.resize(400, 300);
        page.setZoom(50);
        QCOMPARE(page.zoom(), 10.0);
        page.setZoom(0.001);
        QCOMPARE(page.zoom(), 0.05);
        // Restarts from 1 instead of the 0.05 left above: 40 wheel events then need about 6%
        // growth each to reach 10 (1.06^40 ≈ 10.3).
        page.setZoom(1);
        for (int i = 0; i < 40; ++i) {
            QWheelEvent wheel(QPointF(200, 150), page.mapToGlobal(QPointF(200, 150)), QPoint(),
                              QPoint(0, 480), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            // Sent synchronously, so the zoom can be read straight after the loop.
            QCoreApplication::sendEvent(page.viewport(), &wheel);
        }
        QCOMPARE(page.zoom(), 10.0);
    }
};

QTEST_MAIN(TestRelationshipDiagram)
#include "test_relationship_diagram.moc"
