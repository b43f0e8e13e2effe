#pragma once
// The clip time line above the word-association video: a row of clip cards (tag dot, thumbnail
// or its state, the playing clip framed in blue, the others veiled) that scrolls sideways with
// two arrows, and a toggle that collapses the strip to its toggle alone.
#include "store/entity_records.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QScrollArea;
class QToolButton;
class QVariantAnimation;
class QPropertyAnimation;
class QTimer;

namespace orvan {

class ClipStrip;

class ClipTimeline : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kExpandedHeight = 139.75;
    static constexpr int kCollapsedHeight = 50;
    static constexpr int kCardWidth = 124;
    static constexpr int kCardStep = 134; // card and gap
    static constexpr int kScrollStep = 200;

    explicit ClipTimeline(QWidget* parent = nullptr, int animationMs = 300);

    void setClips(const QList<Subtitle>& clips);
    const QList<Subtitle>& clips() const;
    void setCurrentIndex(int index);
    int currentIndex() const;
    void setThumbnailLoading(const QHash<QString, bool>& loading);
    bool isLoading(const QString& lineId) const;

    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);
    // Scroll the row by 200 to the left or right, or so that the clip is in view (20 from the
    // edge); clamped to the row, animated. Nothing while the row is not on screen.
    void scrollLeft();
    void scrollRight();
    void ensureItemVisible(int index);
    // Where the row's scroll is, and where its running animation goes.
    int scrollValue() const;
    int scrollTarget() const { return scrollTarget_; }
    int scrollMaximum() const;

    QToolButton* toggleButton() const { return toggle_; }
    QToolButton* leftArrow() const { return left_; }
    QToolButton* rightArrow() const { return right_; }
    ClipStrip* strip() const { return strip_; }
    QScrollArea* row() const { return area_; }

Q_SIGNALS:
    void clipTapped(int index);
    void expandedChanged(bool expanded);

private:
    void animateScrollTo(int value);
    void placeChildren();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int animationMs_;
    bool expanded_ = true;
    int scrollTarget_ = 0;
    QScrollArea* area_;
    ClipStrip* strip_;
    QToolButton* left_;
    QToolButton* right_;
    QToolButton* toggle_;
    QVariantAnimation* heightAnimation_;
    QPropertyAnimation* scrollAnimation_;
};

// The cards of the row, painted in one widget.
class ClipStrip : public QWidget {
    Q_OBJECT
public:
    explicit ClipStrip(QWidget* parent = nullptr);
    void setClips(const QList<Subtitle>& clips);
    const QList<Subtitle>& clips() const { return clips_; }
    void setCurrentIndex(int index);
    int currentIndex() const { return current_; }
    void setLoading(const QHash<QString, bool>& loading);
    bool isLoading(const QString& lineId) const { return loading_.value(lineId, false); }
    // The card under a point, -1 for none.
    int indexAt(const QPoint& point) const;
    // What a card shows: "loading", "missing" or "cover".
    QString cardState(int index) const;

Q_SIGNALS:
    void tapped(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QList<Subtitle> clips_;
    int current_ = 0;
    QHash<QString, bool> loading_;
    QTimer* spin_;
    int angle_ = 0;
};

} // namespace orvan
