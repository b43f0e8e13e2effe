#include "core/kit/view_extensions.h"

#include "core/base/clock.h"
#include "core/base/log.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>
#include <QVBoxLayout>

namespace orvan {

QColor StringExtension::hexToColor(const QString& text) {
    QString digits = text;
    digits.remove(QLatin1Char('#'));
    if (digits.size() == 6) digits.prepend(QStringLiteral("FF"));
    bool ok = false;
    const qulonglong v = digits.toULongLong(&ok, 16);
    if (!ok || digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-')))
        throw FormatException("Invalid radix-16 number: " + text.toStdString());
    return QColor::fromRgb(int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF), int((v >> 24) & 0xFF));
}

namespace {

bool isRemovable(char32_t c) {
    if (c >= 0x2000 && c <= 0x206F) return true;
    if (c >= 0x3000 && c <= 0x303F) return true;
    if (c >= 0xFF00 && c <= 0xFFEF) return true;
    switch (QChar::category(c)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other:
        return true;
    default:
        return false;
    }
}

QStringList findWords(const QString& text, const QString& pattern) {
    QStringList words;
    auto it = QRegularExpression(pattern).globalMatch(text);
    while (it.hasNext())
        words << it.next().captured(0);
    return words;
}

} // namespace

QString StringExtension::removePunctuation(const QString& text) {
    // Protected words are swapped for tokens that the cleaning keeps and that cannot run into
    // the text around them (private-use delimiters), then put back.
    struct Kind {
        QString pattern;
        QChar tag;
    };
    const QList<Kind> kinds = {
        {QStringLiteral("[A-Za-z]+'[A-Za-z]*"), QLatin1Char('A')},
        {QString::fromUtf8("[A-Za-z]+[-\u2014][A-Za-z]+"), QLatin1Char('H')},
        {QStringLiteral("[A-Za-z]+_[A-Za-z]+"), QLatin1Char('U')},
    };
    const QChar open(0xE000), close(0xE001);
    auto token = [&](QChar tag, int i) { return QString(open) + tag + QString::number(i) + close; };

    QList<QStringList> words;
    for (const Kind& k : kinds)
        words << findWords(text, k.pattern);

    QString current = text;
    for (int k = 0; k < kinds.size(); ++k)
        for (int i = 0; i < words[k].size(); ++i)
            current.replace(words[k][i], token(kinds[k].tag, i));

    QString cleaned;
    cleaned.reserve(current.size());
    for (char32_t c : current.toUcs4())
        if (!isRemovable(c)) cleaned += QString::fromUcs4(&c, 1);

    for (int k = 0; k < kinds.size(); ++k)
        for (int i = int(words[k].size()) - 1; i >= 0; --i)
            cleaned.replace(token(kinds[k].tag, i), words[k][i]);
    return cleaned.toLower();
}

QString TextUtils::elideLines(const QString& text, const QFont& font, int width, int maxLines) {
    QStringList lines;
    QFontMetrics fm(font);
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (int p = 0; p < paragraphs.size(); ++p) {
        const QString& paragraph = paragraphs[p];
        QTextLayout layout(paragraph, font);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            if (lines.size() == maxLines - 1) {
                const QString rest = paragraph.mid(line.textStart());
                const bool more = p + 1 < paragraphs.size() || fm.horizontalAdvance(rest) > width;
                lines << (more ? fm.elidedText(rest + QString::fromUtf8("…"), Qt::ElideRight, width) : rest);
                layout.endLayout();
                return lines.join(QLatin1Char('\n'));
            }
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        if (paragraph.isEmpty()) lines << QString();
    }
    return lines.join(QLatin1Char('\n'));
}

QString TextUtils::truncate(const QString& text, int maxChars) {
    return text.size() > maxChars ? text.left(maxChars) + QStringLiteral("...") : text;
}

TapArea::TapArea(QWidget* child, std::function<void()> handler, QWidget* parent)
    : QWidget(parent), handler_(std::move(handler)) {
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) layout->addWidget(child);
}

void TapArea::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    const qint64 now = Clock::instance().nowMs();
    if (lastAccepted_ && now - *lastAccepted_ <= intervalMs_) {
        Log::debug(QString::fromUtf8("点击过于频繁，忽略此次点击"));
        return;
    }
    lastAccepted_ = now;
    if (handler_) handler_();
}

QWidget* WidgetExtension::addGestureDetector(QWidget* view, std::function<void()> handler) {
    return new TapArea(view, std::move(handler));
}

QWidget* WidgetExtension::addPadding(QWidget* view, const QMargins& padding) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(padding);
    layout->addWidget(view);
    return box;
}

QWidget* WidgetExtension::addCenter(QWidget* view) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view, 0, Qt::AlignCenter);
    return box;
}

QWidget* WidgetExtension::addMargin(QWidget* view) {
    return addPadding(view, QMargins(8, 8, 8, 8));
}

QWidget* WidgetExtension::addCard(QWidget* row, int width, const QMargins& padding) {
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("ovCard"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(QStringLiteral("#ovCard { background:#191919; border-radius:10px; }"));
    if (width > 0) card->setFixedWidth(width);
    card->setFixedHeight(70);
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(padding);
    layout->addWidget(row);
    return card;
}

QLabel* TextFontExtensions::englishFont(QLabel* label) {
    QFont f = label->font();
    f.setFamilies({QStringLiteral("Roboto"), QStringLiteral("Noto Sans CJK SC")});
    label->setFont(f);
    return label;
}

QLabel* TextFontExtensions::titleFont(QLabel* label) {
    QFont f = label->font();
    f.setFamilies({QStringLiteral("SourceHan"), QStringLiteral("Noto Sans CJK SC")});
    label->setFont(f);
    return label;
}

QWidget* TextRoundedBg::withRoundedBg(QLabel* label, const QColor& background, bool plain, const QString& key,
                                      const QMargins& padding) {
    auto* box = new QWidget;
    box->setObjectName(key);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(padding);
    layout->addWidget(label);
    if (!plain) {
        box->setAttribute(Qt::WA_StyledBackground, true);
        box->setStyleSheet(QStringLiteral("QWidget#%1 { background:%2; border-radius:0; }")
                               .arg(key, background.name(QColor::HexArgb)));
    }
    return box;
}

void paintSoftShadow(QPainter& painter, const QRectF& panel, qreal radius, int blur, int offsetY,
                     QColor color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int steps = std::max(1, blur / 2);
    const int alpha = color.alpha();
    for (int i = steps; i >= 1; --i) {
        QColor c = color;
        c.setAlpha(alpha * (steps - i + 1) / (steps * steps));
        painter.setBrush(c);
        const qreal grow = i * qreal(blur) / steps / 2;
        painter.drawRoundedRect(panel.translated(0, offsetY).adjusted(-grow, -grow, grow, grow),
                                radius + grow, radius + grow);
    }
    painter.restore();
}

QLabel* makeLabel(const QString& text, const QString& color, int pixelSize, int weight, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color:%1; font-size:%2px; font-weight:%3; background:transparent;")
                             .arg(color)
                             .arg(pixelSize)
                             .arg(weight));
    return label;
}

} // namespace orvan
