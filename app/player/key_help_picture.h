#pragma once
#include <QColor>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <utility>

namespace orvan {

// How a key-help picture looks, in its 700 x 500 design space.
struct KeyHelpLook {
    // The card.
    QColor cardBorder;
    QColor cardFill;
    qreal cardRadius = 14;
    // The title "键盘快捷键", centred in a band from titleTop.
    int titlePx = 20;
    qreal titleTop = 22;
    qreal titleHeight = 30;
    // The key caps, filled column by column from firstCap; each key's meaning right of its cap.
    int keyPx = 14;
    int capsPerColumn = 6;
    QPointF firstCap{50, 80};
    qreal columnStep = 320;
    qreal rowStep = 62;
    QSizeF capSize{100, 36};
    QColor capBorder;
    qreal capBorderWidth = 1;
    QColor capFill;
    qreal capRadius = 6;
    QColor meaningColor;
    qreal meaningGap = 16; // between the cap and its meaning
    qreal meaningWidth = 190;
    // The hint lines at the bottom, 24 apart; the last one starts lastHintFromBottom above the edge.
    int hintPx = 12;
    QColor hintColor;
    qreal lastHintFromBottom = 40;
};

// A player page's keys and what they do, drawn as key caps on a dark card with hint lines under
// them. The picture is designed at 700 x 500 and scales (same shape) to the widget's size.
class KeyHelpPicture : public QWidget {
public:
    using Keys = QList<std::pair<QString, QString>>;
    static constexpr int kDesignWidth = 700;
    static constexpr int kDesignHeight = 500;

    KeyHelpPicture(Keys keys, QStringList hints, KeyHelpLook look, QWidget* parent = nullptr);
    const Keys& keys() const { return keys_; }
    void setKeys(Keys keys) {
        keys_ = std::move(keys);
        update();
    }

    // Shows `card` over `area` in a modal layer of black at 70 % (a tap on the layer closes it),
    // centred on the area and shrunk in the same shape when the area is smaller; onClosed runs
    // once when the layer goes. The layer, or nullptr when there is no window to show it in.
    static QWidget* showOver(QWidget* area, KeyHelpPicture* card, std::function<void()> onClosed);
    const QStringList& hints() const { return hints_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Keys keys_;
    QStringList hints_;
    KeyHelpLook look_;
};

} // namespace orvan
