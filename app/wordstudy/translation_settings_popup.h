#pragma once
// The content of the translation panel's settings popup: the font slider and the list of the
// five sections, each with a drag handle, its title and a switch.
#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;

#include <functional>

namespace orvan {

class TranslationView;

// A slider over 10..30 without steps: any real value the pointer gives.
class RealSlider : public QWidget {
    Q_OBJECT
public:
    RealSlider(double minimum, double maximum, QWidget* parent = nullptr);
    double value() const { return value_; }
    void setValue(double value); // no signal
    // The value for a pointer at x (the track runs between the handle's half widths).
    double valueAt(double x) const;
    QSize sizeHint() const override { return {140, 22}; }

Q_SIGNALS:
    void valueChanged(double value);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    double minimum_, maximum_, value_;
};

// A small on/off switch.
class SectionSwitch : public QWidget {
    Q_OBJECT
public:
    explicit SectionSwitch(bool on, QWidget* parent = nullptr);
    bool isOn() const { return on_; }

Q_SIGNALS:
    void toggled(bool on);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool on_;
};

class TranslationSettingsPanel : public QWidget {
    Q_OBJECT
public:
    explicit TranslationSettingsPanel(TranslationView& view, QWidget* parent = nullptr);
    // Follows the panel's font size and section list.
    void refresh();
    RealSlider* slider() const { return slider_; }
    QList<QWidget*> rows() const;
    // The list's report for a row dropped at y (in the list's coordinates): the gap it lands in,
    // counted in the list before the move.
    int dropIndexFor(int oldIndex, double y) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    // A press anywhere on the panel stays on it (it never reaches the popup's outside-click close).
    void mousePressEvent(QMouseEvent* event) override;

private:
    void rebuildRows();
    void layoutRows();
    int rowTop(int position) const;

    TranslationView& view_;
    RealSlider* slider_ = nullptr;
    QLabel* sizeLabel_ = nullptr;
    QWidget* list_ = nullptr;
    QList<QPointer<QWidget>> rows_;
    QList<int> rowKeys_;
    int dragging_ = -1;
    double pressY_ = 0;
    int dragStartTop_ = 0;
};

} // namespace orvan
