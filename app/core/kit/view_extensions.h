#pragma once
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <stdexcept>

namespace orvan {

// Raised by hexToColor for a text that is not hexadecimal.
class FormatException : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class StringExtension {
public:
    // "#RRGGBB" or "RRGGBB" is opaque; eight digits carry their own alpha in front; any other
    // length is read as the number it is. Throws FormatException for a text that is not hex.
    static QColor hexToColor(const QString& text);
    // Lower-cased text without punctuation and symbols; words joined by an apostrophe, a hyphen
    // (or em dash) or an underscore keep their joining character.
    static QString removePunctuation(const QString& text);
};

class TextUtils {
public:
    // Breaks the text into at most maxLines lines of at most width pixels; the last line ends
    // with an ellipsis when text was left over. Lines are joined with '\n'.
    static QString elideLines(const QString& text, const QFont& font, int width, int maxLines);
    // The text cut to its first maxChars characters followed by "..." when it is longer.
    static QString truncate(const QString& text, int maxChars);
};

// A transparent area that runs its handler on a left click anywhere inside it, through the tap
// throttle: a tap at most 200 ms after the last accepted one is ignored.
class TapArea : public QWidget {
    Q_OBJECT
public:
    explicit TapArea(QWidget* child, std::function<void()> handler, QWidget* parent = nullptr);
    void setHandler(std::function<void()> handler) { handler_ = std::move(handler); }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> handler_;
    qint64 intervalMs_ = 200;
    std::optional<qint64> lastAccepted_;
};

class WidgetExtension {
public:
    static QWidget* addGestureDetector(QWidget* view, std::function<void()> handler);
    static QWidget* addPadding(QWidget* view, const QMargins& padding);
    static QWidget* addCenter(QWidget* view);
    static QWidget* addMargin(QWidget* view);
    // A card 70 high of the given width (colour #191919, radius 10) holding the row.
    static QWidget* addCard(QWidget* row, int width, const QMargins& padding = QMargins(10, 10, 10, 10));
};

class TextFontExtensions {
public:
    static QLabel* englishFont(QLabel* label);
    static QLabel* titleFont(QLabel* label);
};

// A text chip: the label with padding, on a square background unless plain.
class TextRoundedBg {
public:
    static QWidget* withRoundedBg(QLabel* label, const QColor& background, bool plain, const QString& key,
                                  const QMargins& padding);
};

// Paints a soft shadow under a rounded panel (graphics effects cannot be nested with a fade).
void paintSoftShadow(class QPainter& painter, const QRectF& panel, qreal radius, int blur, int offsetY,
                     QColor color);

// A plain-text label in one call: colour, pixel size, weight.
QLabel* makeLabel(const QString& text, const QString& color, int pixelSize, int weight = 400,
                  QWidget* parent = nullptr);

} // namespace orvan
