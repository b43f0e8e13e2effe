#pragma once
// A one-line label for text of any length (a file name): it takes the room its layout gives
// it, never more, shows the text cut with an ellipsis when it does not fit, and then offers the
// whole text as its tooltip.
#include <QLabel>

namespace orvan {

class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    // Whether the text shown is cut.
    bool elided() const { return text() != full_; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relayout();
    QString full_;
};

} // namespace orvan
