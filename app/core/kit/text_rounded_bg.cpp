/*
 * Puts a label into a new padded box, which takes over the label and is handed to the caller
 * without a parent.
 */
#include "core/kit/text_rounded_bg.h"

#include <QVBoxLayout>

namespace orvan {

QWidget* TextRoundedBg::withRoundedBg(QLabel* label, const QColor& background, bool plain, const QString& key,
                                      const QMargins& padding) {
    auto* box = new QWidget;
    box->setObjectName(key);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(padding);
    layout->addWidget(label);
    if (!plain) {
        box->setAttribute(Qt::WA_StyledBackground, true);
        // Selecting by object name keeps the background off the label inside; HexArgb preserves a
        // translucent colour's alpha.
        box->setStyleSheet(QStringLiteral("QWidget#%1 { background:%2; border-radius:0; }")
                               .arg(key, background.name(QColor::HexArgb)));
    }
    return box;
}

} // namespace orvan
