#pragma once
// The translation panel's pictures, drawn in code so they follow any size and colour: the collect
// marks, the speaker with its animation, the ranking and level marks, the drag handle and the
// fold chevrons.
#include <QColor>
#include <QPixmap>
#include <QWidget>

class QTimer;

namespace orvan {

enum class TranslationPicture {
    collectOff,
    collectOn,
    ranking,
    level,
    dragHandle,
    chevronRight,
    chevronDown
};

class TranslationPictures {
public:
    static QPixmap pixmap(TranslationPicture picture, int size, const QColor& color = QColor(Qt::white));
    // A speaker with `waves` sound waves (0 to 3); the animation cycles through 1, 2, 3.
    static QPixmap speaker(int size, const QColor& color, int waves = 3);
};

// A speaker that animates its waves while playing and stands still otherwise.
class SpeakerIcon : public QWidget {
    Q_OBJECT
public:
    SpeakerIcon(int size, QWidget* parent = nullptr);
    void setPlaying(bool playing);
    void setColor(const QColor& color);
    bool isPlaying() const { return playing_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int size_;
    QColor color_ = QColor(0x85, 0x8F, 0xA1);
    bool playing_ = false;
    int frame_ = 0;
    QTimer* timer_ = nullptr;
};

} // namespace orvan
