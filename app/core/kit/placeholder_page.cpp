/*
 * Builds a static page that shows a heading above a wrapped line of text, centred both ways; the
 * labels belong to the page and go with it.
 */
#include "core/kit/placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace orvan {

PlaceholderPage::PlaceholderPage(const QString& title, const QString& text, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("placeholderPage"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto* heading = new QLabel(title, this);
    // QLabel's default guesses the format, so a title with tags in it would be rendered as rich
    // text.
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignCenter);
    heading->setStyleSheet(QStringLiteral("color:#FFFFFF;font-size:28px;font-weight:600;"));
    auto* body = new QLabel(text, this);
    body->setTextFormat(Qt::PlainText);
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    body->setStyleSheet(QStringLiteral("color:#8A8D93;font-size:15px;"));
    layout->addWidget(heading);
    layout->addSpacing(12);
    layout->addWidget(body);
    // Equal to the stretch at the top, so spare height splits evenly.
    layout->addStretch(1);
}

} // namespace orvan
