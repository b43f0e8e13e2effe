#pragma once
// A text chip: a label with padding on a background.
#include <QColor>
#include <QLabel>
#include <QMargins>
#include <QString>
#include <QWidget>

namespace orvan {

// A text chip: the label with padding, on a square background unless plain.
class TextRoundedBg {
public:
    static QWidget* withRoundedBg(QLabel* label, const QColor& background, bool plain, const QString& key,
                                  const QMargins& padding);
};

} // namespace orvan
