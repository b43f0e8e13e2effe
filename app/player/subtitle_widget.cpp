/*
 * Shows an English and a Chinese subtitle line, each on its own panel, and turns a drag over the
 * English tokens into a reported selection. New arguments are split into tokens and matched
 * against a phrase, then a relayout measures both panels and places the two child widgets. The
 * children keep little state of their own: they paint from the owner's tokens, selection and hover
 * flag, and pass the pointer back to it. When a drag ends, a coroutine works on copies of the
 * selection and tokens, may wait for a database query, calls the selection callback and then
 * clears the selection.
 */
#include "subtitle_widget.h"

#include "core/base/log.h"
#include "core/base/spawn.h"
#include "language/short_sentence_helper.h"
#include "store/database_helper.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <exception>

namespace orvan {
namespace {

constexpr qreal kPanelRadius = 12;
// Padding applies on both sides, so a widget 632 wide leaves 632 - 2 * 16 = 600 for the tokens.
constexpr qreal kEnglishPadH = 16, kEnglishPadV = 6;
constexpr qreal kChinesePadH = 16, kChinesePadV = 6;
constexpr qreal kLineGap = 8;
constexpr int kDragThreshold = 4; // pixels moved with the button held before a drag begins
constexpr qreal kBackgroundRadius = 8;
// Alpha 204 of 255 lets a fifth of the picture behind show through.
const QColor kPanelColour(0, 0, 0, 204);
const QColor kAmber(0xFF, 0xC1, 0x07);
const QColor kHighlight(0xFE, 0x42, 0x42, 0x80);
const QColor kPhraseLine(0x00, 0x82, 0xF9);

QFont chineseFont() {
    QFont font;
    font.setPixelSize(14);
    return font;
}

// The Chinese text broken into centred lines of at most the given width, line height 1.4.
struct ChineseText {
    QList<QPair<QString, qreal>> lines; // text and its width
    qreal width = 0;
    qreal lineHeight = 0;
};

// Each line's natural width is kept beside its text, so painting can centre it without measuring
// again.
ChineseText breakChinese(const QString& text, qreal maxWidth) {
    ChineseText out;
    const QFont font = chineseFont();
    // Rounded up to whole pixels: 14 * 1.4 = 19.6 becomes 20.
    out.lineHeight = std::ceil(font.pixelSize() * 1.4);
    QTextLayout layout(text, font);
    QTextOption option;
    // Chinese has no blanks to wrap at, so a break inside a run of characters must be allowed when
    // no word boundary fits.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the line's text range is read, since it decides how many
        // characters the line takes.
        line.setLineWidth(std::max<qreal>(maxWidth, 1));
        const QString part = text.mid(line.textStart(), line.textLength());
        const qreal w = line.naturalTextWidth();
        out.lines << qMakePair(part, w);
        out.width = std::max(out.width, w);
    }
    layout.endLayout();
    return out;
}

void fillPanel(QPainter& p, const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, kPanelRadius, kPanelRadius);
    p.fillPath(path, kPanelColour);
}

void fillRounded(QPainter& p, const QRectF& rect, const QColor& colour) {
    QPainterPath path;
    path.addRoundedRect(rect, kBackgroundRadius, kBackgroundRadius);
    p.fillPath(path, colour);
}

} // namespace

// Any value other than "0", "1" or "2", an empty one included, gives true for both flags.
std::pair<bool, bool> subtitleModeFlags(const QString& mode) {
    if (mode == QLatin1String("0")) return {false, true};
    if (mode == QLatin1String("1")) return {true, false};
    if (mode == QLatin1String("2")) return {false, false};
    return {true, true};
}

// The English line: the panel, the backgrounds, the tokens and the drag.
class SubtitleWidget::EnglishLine : public QWidget {
public:
    explicit EnglishLine(SubtitleWidget* owner) : QWidget(owner), owner_(owner) {
        setObjectName(QStringLiteral("subtitleEnglishLine"));
        setMouseTracking(false);
        setCursor(Qt::IBeamCursor);
    }
    // Child coordinates include the panel padding while token boxes do not. Painting shifts by
    // this point and the mouse handlers subtract it; both must use the same value or hits drift
    // from the drawn words.
    QPointF origin() const { return {kEnglishPadH, kEnglishPadV}; }

protected:
    void paintEvent(QPaintEvent*) override {
        // A line hidden by its flag is painted with nothing at all but keeps taking the pointer.
        if (!owner_->englishDrawn()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        fillPanel(p, rect());
        p.translate(origin());
        const QList<EnglishWord>& tokens = owner_->tokens_;
        if (tokens.isEmpty()) return;
        // Backgrounds go down before the text so that the words stay on top.
        for (const QRectF& r : SubtitleTokens::selectionRects(tokens, owner_->selection_))
            fillRounded(p, r, kAmber);
        for (const QRectF& r :
             SubtitleTokens::highlightRects(tokens, owner_->highlightMarks_, owner_->selection_))
            fillRounded(p, r, kHighlight);

        const QFont font = SubtitleTokens::englishFont(owner_->args_.fontSize);
        p.setFont(font);
        const QFontMetricsF metrics(font);
        for (const EnglishWord& t : tokens) {
            const bool selected = owner_->selection_.contains(t.index);
            // drawText wants the baseline, so the text is centred in the box first. With y 0, box
            // height 40, font height 30 and ascent 24 the baseline is 5 + 24 = 29.
            const qreal baseline = t.y + (t.height - metrics.height()) / 2 + metrics.ascent();
            if (!t.word.trimmed().isEmpty()) {
                p.setPen(selected ? Qt::black : Qt::white);
                p.drawText(QPointF(t.x, baseline), t.word);
            }
            // Outside the blank test above, so the line also runs under the blanks of a phrase and
            // is not cut between words.
            if (t.isSentence) {
                // Along the bottom of the box, below the descenders.
                p.fillRect(QRectF(t.x, t.y + t.height - 2, t.width, 2), kPhraseLine);
            }
        }
    }
    // A press only records its position. Nothing reaches the owner until the pointer has moved far
    // enough, so a plain click leaves the selection alone.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        pressPos_ = event->position();
        pressed_ = true;
        dragging_ = false;
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return;
        const QPointF pos = event->position();
        if (!dragging_) {
            // The distance is the sum of both axes: a move of 2 and 1 pixels gives 3 and is
            // ignored, 2 and 2 gives 4 and begins the drag.
            if ((pos - pressPos_).manhattanLength() < kDragThreshold) return;
            dragging_ = true;
            // Starts from the press position, not the present one, so the anchor is the token that
            // was pressed even if the pointer has already left it. The same event then goes on to
            // the update below.
            owner_->handlePanStart(pressPos_ - origin());
        }
        owner_->handlePanUpdate(pos - origin());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        // Read before the flags are cleared, as it decides whether the owner hears of the release.
        const bool wasDragging = dragging_;
        pressed_ = dragging_ = false;
        // A plain click selects nothing.
        if (wasDragging) owner_->handlePanEnd();
    }
    void enterEvent(QEnterEvent*) override { owner_->setHovered(true); }
    void leaveEvent(QEvent*) override { owner_->setHovered(false); }

private:
    SubtitleWidget* owner_;
    QPointF pressPos_;
    bool pressed_ = false;
    bool dragging_ = false;
};

// The Chinese line: centred text on the same kind of panel.
class SubtitleWidget::ChineseLine : public QWidget {
public:
    explicit ChineseLine(SubtitleWidget* owner) : QWidget(owner), owner_(owner) {
        setObjectName(QStringLiteral("subtitleChineseLine"));
    }
    // The lines as broken at the last layout (never measured while painting).
    void setText(ChineseText text) {
        text_ = std::move(text);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!owner_->chineseDrawn()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        fillPanel(p, rect());
        const ChineseText& text = text_;
        const QFont font = chineseFont();
        p.setFont(font);
        p.setPen(QColor(255, 255, 255, 179));
        const QFontMetricsF metrics(font);
        qreal y = kChinesePadV;
        for (const auto& [line, w] : text.lines) {
            const qreal baseline = y + (text.lineHeight - metrics.height()) / 2 + metrics.ascent();
            // Centred on the widget with the width stored at layout time.
            p.drawText(QPointF((width() - w) / 2, baseline), line);
            y += text.lineHeight;
        }
    }
    void enterEvent(QEnterEvent*) override { owner_->setHovered(true); }
    void leaveEvent(QEvent*) override { owner_->setHovered(false); }

private:
    SubtitleWidget* owner_;
    ChineseText text_;
};

// Both children belong to this widget through Qt's parent link and stay hidden until relayout
// finds text for them.
SubtitleWidget::SubtitleWidget(QWidget* parent)
    : QWidget(parent), analysisQuery_(&SubtitleWidget::queryAnalysisRows) {
    setObjectName(QStringLiteral("subtitleWidget"));
    setAttribute(Qt::WA_TranslucentBackground);
    english_ = new EnglishLine(this);
    chinese_ = new ChineseLine(this);
    english_->hide();
    chinese_->hide();
}

SubtitleWidget::~SubtitleWidget() = default;

void SubtitleWidget::setArguments(const SubtitleArguments& arguments) {
    // The ready flag forces the first split even when the new text equals the stored one, as two
    // empty texts do.
    const bool textChanged = arguments.english != tokensText_ || !tokensReady_;
    args_ = arguments;
    args_.fontSize = std::clamp(args_.fontSize, 15.0, 30.0);
    if (textChanged) {
        // Split and match once per English text, never per frame.
        tokens_ = SubtitleTokens::split(args_.english);
        tokensText_ = args_.english;
        tokensReady_ = true;
        // The phrase and the selected indexes refer to the old tokens and would point at wrong
        // words in the new list.
        phraseText_.reset();
        selection_.clear();
        if (!args_.english.isEmpty()) {
            if (ShortSentenceEntry match = ShortSentenceHelper::matchSentence(args_.english)) {
                // The entry is shared with later calls: copy what is needed now.
                if (match->matchStart && match->matchEnd)
                    for (int i = std::max(0, match->tokenStart); i <= match->tokenEnd && i < tokens_.size();
                         ++i)
                        tokens_[i].isSentence = true;
                phraseText_ = match->matchText;
            }
        }
    }
    // Done on every call, because the highlight words can change while the English text stays the
    // same.
    highlightMarks_ = SubtitleTokens::highlightMarks(tokens_, args_.highlightWords);
    updateGeometry();
    // Called directly, since new text that leaves the widget's size unchanged brings no resize
    // event.
    relayout();
}

// The id is taken by value so that it lives in the coroutine's frame across the wait.
QCoro::Task<QList<AnalysisRow>> SubtitleWidget::queryAnalysisRows(QString subtitleId) {
    QueryOptions options;
    options.columns = {QStringLiteral("word"), QStringLiteral("abbr")};
    options.where = "subtitle_id = ?"_sql;
    options.whereArgs = {subtitleId};
    const Rows rows =
        co_await DatabaseHelper::instance().query(QStringLiteral("subtitle_nlp_analysis"), options);
    QList<AnalysisRow> out;
    out.reserve(rows.size());
    for (const QVariantMap& row : rows) {
        AnalysisRow r;
        const QVariant word = row.value(QStringLiteral("word"));
        const QVariant abbr = row.value(QStringLiteral("abbr"));
        // A database null stays an unset optional and so remains distinct from an empty string.
        if (!word.isNull()) r.word = word.toString();
        if (!abbr.isNull()) r.abbr = abbr.toString();
        out << r;
    }
    co_return out;
}

bool SubtitleWidget::englishDrawn() const {
    return args_.showEnglish || hovered_;
}

bool SubtitleWidget::chineseDrawn() const {
    return args_.showChinese || hovered_;
}

QWidget* SubtitleWidget::englishLine() const {
    return args_.english.isEmpty() ? nullptr : english_;
}

QWidget* SubtitleWidget::chineseLine() const {
    return args_.chinese.isEmpty() ? nullptr : chinese_;
}

QPointF SubtitleWidget::tokenOrigin() const {
    return english_->origin();
}

// Only a repaint is needed: layout reserves room for a line whether or not it is drawn, so
// hovering moves nothing.
void SubtitleWidget::setHovered(bool hovered) {
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    english_->update();
    chinese_->update();
}

// Lays out the caller's tokens and writes their boxes, or, given null, a scratch copy, so that a
// height query for some other width cannot disturb the boxes now used for painting and hit tests.
// An empty text gives a zero size, which callers read as "no panel" and then leave out the gap.
QSizeF SubtitleWidget::englishPanelSize(qreal width, QList<EnglishWord>* tokens) const {
    if (args_.english.isEmpty()) return {0, 0};
    QList<EnglishWord> scratch;
    QList<EnglishWord>& target = tokens ? *tokens : scratch;
    if (!tokens) scratch = tokens_;
    const QSizeF area = SubtitleTokens::layout(target, SubtitleTokens::englishFont(args_.fontSize),
                                               std::max<qreal>(width - 2 * kEnglishPadH, 1));
    return {area.width() + 2 * kEnglishPadH, area.height() + 2 * kEnglishPadV};
}

QSizeF SubtitleWidget::chinesePanelSize(qreal width) const {
    if (args_.chinese.isEmpty()) return {0, 0};
    const ChineseText text = breakChinese(args_.chinese, std::max<qreal>(width - 2 * kChinesePadH, 1));
    return {std::ceil(text.width) + 2 * kChinesePadH, text.lines.size() * text.lineHeight + 2 * kChinesePadV};
}

int SubtitleWidget::heightForWidth(int width) const {
    const QSizeF e = englishPanelSize(width, nullptr);
    const QSizeF c = chinesePanelSize(width);
    const qreal gap = (!e.isEmpty() && !c.isEmpty()) ? kLineGap : 0;
    return int(std::ceil(e.height() + gap + c.height()));
}

QSize SubtitleWidget::sizeHint() const {
    const int w = parentWidget() ? parentWidget()->width() : 800;
    return {w, heightForWidth(w)};
}

void SubtitleWidget::resizeEvent(QResizeEvent*) {
    relayout();
}

// The one place that writes the boxes of the live tokens, so it must run after every change of
// text, font size or width.
void SubtitleWidget::relayout() {
    const QSizeF e = englishPanelSize(width(), &tokens_);
    const QSizeF c = chinesePanelSize(width());
    const qreal gap = (!e.isEmpty() && !c.isEmpty()) ? kLineGap : 0;
    const qreal total = e.height() + gap + c.height();
    // Centres the pair vertically: height 200 and total 120 start at 40. When the lines are too
    // tall they start at the top edge instead of above it.
    qreal y = std::max<qreal>(0, (height() - total) / 2);
    if (!e.isEmpty()) {
        // The aligned rectangle grows outwards to whole pixels, so rounding does not cut the
        // panel.
        english_->setGeometry(QRectF((width() - e.width()) / 2, y, e.width(), e.height()).toAlignedRect());
        english_->show();
        y += e.height() + gap;
    } else {
        english_->hide();
    }
    if (!c.isEmpty()) {
        // Must use the same width as chinesePanelSize, or the breaks would not fit the panel
        // measured above.
        chinese_->setText(breakChinese(args_.chinese, std::max<qreal>(width() - 2 * kChinesePadH, 1)));
        chinese_->setGeometry(QRectF((width() - c.width()) / 2, y, c.width(), c.height()).toAlignedRect());
        chinese_->show();
    } else {
        chinese_->hide();
    }
    // A line that went away while the pointer was on it no longer holds the other one shown.
    if (hovered_ && !english_->underMouse() && !chinese_->underMouse()) hovered_ = false;
    english_->update();
    chinese_->update();
}

void SubtitleWidget::handlePanStart(const QPointF& point) {
    // Counted before the hit test, so even a drag that begins between tokens stops an earlier
    // finishDrag from clearing the selection.
    ++dragGeneration_;
    const std::optional<int> hit = SubtitleTokens::hitTest(tokens_, point);
    if (!hit) return;
    for (EnglishWord& t : tokens_)
        t.isStart = false;
    tokens_[*hit].isStart = true;
    selection_ = {*hit};
    english_->update();
    if (onPanStart_) onPanStart_();
}

void SubtitleWidget::handlePanUpdate(const QPointF& point) {
    if (tokens_.isEmpty()) return;
    // Stays 0 when no token is marked as the start, so a drag that began off the tokens selects
    // from the first one.
    int anchor = 0;
    for (const EnglishWord& t : tokens_)
        if (t.isStart) {
            anchor = t.index;
            break;
        }
    const std::optional<int> hit = SubtitleTokens::hitTest(tokens_, point);
    // Off the tokens the last selection is kept, so crossing a gap does not make it flicker.
    if (!hit) return;
    selection_ = SubtitleTokens::selectionBetween(anchor, *hit);
    english_->update();
}

void SubtitleWidget::handlePanEnd() {
    if (onPanEnd_) onPanEnd_();
    if (tokens_.isEmpty()) return;
    for (EnglishWord& t : tokens_)
        if (t.isStart) {
            t.isStart = false;
            break;
        }
    // The coroutine gets copies of the selection and tokens, because new arguments may replace
    // both while the query runs.
    spawn(finishDrag(dragGeneration_, selection_, tokens_, args_.subtitleId), QStringLiteral("字幕选词"));
}

QCoro::Task<void> SubtitleWidget::finishDrag(quint64 drag, QList<int> selection, QList<EnglishWord> tokens,
                                             std::optional<QString> subtitleId) {
    // The widget can be destroyed during the wait or inside the callback; this pointer then turns
    // null and must be checked before members are touched again.
    QPointer<SubtitleWidget> self(this);
    QList<int> ordered = selection;
    // A drag to the left lists its tokens from the anchor backwards, such as 4, 3, 2. Sorting
    // restores reading order for the texts and meets the sorted input that the calls below expect.
    std::sort(ordered.begin(), ordered.end());
    QStringList texts;
    for (int i : ordered)
        if (i >= 0 && i < tokens.size()) texts << tokens[i].word;

    // "One word" and its part of speech are decided without the blanks and punctuation at the
    // selection's ends; the texts reported keep them.
    const QList<int> core = SubtitleTokens::trimmedSelection(tokens, ordered);
    std::optional<QString> abbreviation;
    if (SubtitleTokens::looksUp(tokens, core) && subtitleId && !subtitleId->isEmpty()) {
        QList<AnalysisRow> rows;
        bool answered = true;
        try {
            // The local copy keeps the callable alive in this frame until the awaited query is
            // done.
            auto query = analysisQuery_;
            rows = co_await query(*subtitleId);
        } catch (...) {
            // No abbreviation then; the drag still reports and clears.
            answered = false;
            Log::warn(QStringLiteral("查询字幕词性失败: ") +
                      GuardedScope::describe(std::current_exception()));
        }
        if (!self) co_return;
        if (answered) abbreviation = SubtitleTokens::pickSelectionAbbreviation(rows, tokens, core);
    }

    const bool phrase = SubtitleTokens::isSentence(texts, phraseText_);
    if (onSelectionEnd_) {
        // Calls a copy, so the callable outlives the call even if the callback replaces the member
        // or deletes the widget.
        auto callback = onSelectionEnd_;
        callback(texts, phrase, abbreviation);
    }
    if (!self) co_return;
    // A drag that began meanwhile owns the selection now.
    if (dragGeneration_ == drag) {
        selection_.clear();
        english_->update();
    }
}

} // namespace orvan
