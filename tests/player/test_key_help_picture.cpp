// The key-help picture is drawn in its 700 x 500 design space and scales with its widget: a
// smaller card (a small player area) shows all of it, smaller, instead of a cut-off corner.
#include "player/key_help_picture.h"

#include <QImage>
#include <QTest>

using namespace orvan;

namespace {
KeyHelpLook marked() {
    KeyHelpLook l;
    l.cardBorder = QColor(0x44, 0x44, 0x4A);
    l.cardFill = QColor(0x10, 0x10, 0x10);
    l.capBorder = QColor(0x20, 0x20, 0x20);
    l.capFill = QColor(0xFF, 0x00, 0x00); // the caps' insides are easy to find
    l.meaningColor = Qt::white;
    l.hintColor = Qt::white;
    l.capsPerColumn = 2;
    return l;
}
} // namespace

class TestKeyHelpPicture : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void capsLandAtTheirScaledPlaces_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("design size") << QSize(700, 500);
        QTest::newRow("half") << QSize(350, 250);
        QTest::newRow("a third") << QSize(233, 167);
    }
    void capsLandAtTheirScaledPlaces() {
        QFETCH(QSize, size);
        KeyHelpPicture picture({{QStringLiteral("A"), QStringLiteral("一")},
                                {QStringLiteral("B"), QStringLiteral("二")},
                                {QStringLiteral("C"), QStringLiteral("三")}},
                               {QStringLiteral("提示")}, marked());
        picture.resize(size);
        const QImage image = picture.grab().toImage();
        const qreal sx = size.width() / 700.0;
        const qreal sy = size.height() / 500.0;
        // Near the left end of each cap (away from its centred letter), in design coordinates:
        // caps at (50, 80) and (50, 142) in the first column, (370, 80) in the second.
        for (const QPointF design : {QPointF(58, 98), QPointF(58, 160), QPointF(378, 98)}) {
            const QPoint at(qRound(design.x() * sx), qRound(design.y() * sy));
            QCOMPARE(image.pixelColor(at), QColor(0xFF, 0x00, 0x00));
        }
        // Below the caps the card's own ground: nothing drawn out of place.
        const QPoint below(qRound(58 * sx), qRound(300 * sy));
        QCOMPARE(image.pixelColor(below), QColor(0x10, 0x10, 0x10));
        // The hint line sits just above the bottom edge.
        bool hintDrawn = false;
        const int hintTop = qRound(460 * sy), hintBottom = qRound(484 * sy);
        for (int y = hintTop; y < hintBottom && !hintDrawn; ++y)
            for (int x = 0; x < image.width() && !hintDrawn; ++x)
                hintDrawn = image.pixelColor(x, y).lightness() > 0x80;
        QVERIFY(hintDrawn);
    }
};

QTEST_MAIN(TestKeyHelpPicture)
#include "test_key_help_picture.moc"
