#pragma once
// The two-line subtitle overlay over a video: the English line as tokens that the learner selects
// by dragging, the matched phrase underlined and given words painted red, and the Chinese line
// below it. A line hidden by the subtitle mode shows while the pointer is over either line.
#include "subtitle_tokens.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace orvan {

// What the page gives the overlay; the page sets it again whenever the sentence or a setting
// changes.
struct SubtitleArguments {
    QString english;     // "" shows no English line
    QString chinese;     // "" shows no Chinese line
    qreal fontSize = 20; // 15..30; the English tokens are drawn 10 px larger
    bool showEnglish = true;
    bool showChinese = true;
    QStringList highlightWords;        // words, or the parts of a phrase, painted red
    std::optional<QString> subtitleId; // the stored line: a single selected word gets its part of speech
};

// The subtitle display mode of the local-file player and the word-association page: "0" Chinese,
// "1" English, "2" none, "3" both. Gives {showEnglish, showChinese}.
std::pair<bool, bool> subtitleModeFlags(const QString& mode);

class SubtitleWidget : public QWidget {
    Q_OBJECT
public:
    // The selected token texts in line order (blanks and punctuation included), whether they are
    // the line's phrase, and the part-of-speech abbreviation of a single selected word (or none).
    using SelectionEnd = std::function<void(QStringList, bool, std::optional<QString>)>;
    // The analysis rows of a stored line, in the store's order.
    using AnalysisQuery = std::function<QCoro::Task<QList<AnalysisRow>>(QString subtitleId)>;

    explicit SubtitleWidget(QWidget* parent = nullptr);
    ~SubtitleWidget() override;

    void setArguments(const SubtitleArguments& arguments);
    const SubtitleArguments& arguments() const { return args_; }
    void setOnSelectionEnd(SelectionEnd callback) { onSelectionEnd_ = std::move(callback); }
    void setOnPanStart(std::function<void()> callback) { onPanStart_ = std::move(callback); }
    void setOnPanEnd(std::function<void()> callback) { onPanEnd_ = std::move(callback); }
    // Where the part of speech comes from (tests); by default table subtitle_nlp_analysis.
    void setAnalysisQuery(AnalysisQuery query) { analysisQuery_ = std::move(query); }
    static QCoro::Task<QList<AnalysisRow>> queryAnalysisRows(QString subtitleId);

    // The tokens of the English line with their boxes in token-area coordinates.
    const QList<EnglishWord>& tokens() const { return tokens_; }
    const QList<int>& selection() const { return selection_; }
    const std::optional<QString>& phraseText() const { return phraseText_; }
    bool hovered() const { return hovered_; }
    // The line is drawn (shown by its flag or while hovered); a line not drawn still takes the pointer.
    bool englishDrawn() const;
    bool chineseDrawn() const;
    // The two line panels (null when their text is "") and the token area's origin in the English one.
    QWidget* englishLine() const;
    QWidget* chineseLine() const;
    QPointF tokenOrigin() const;

    // The drag, in token-area coordinates (the mouse handlers call these).
    void handlePanStart(const QPointF& point);
    void handlePanUpdate(const QPointF& point);
    void handlePanEnd();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class EnglishLine;
    class ChineseLine;
    friend class EnglishLine;
    friend class ChineseLine;

    void setHovered(bool hovered);
    void relayout();
    // The sizes of the two panels for a width of the overlay.
    QSizeF englishPanelSize(qreal width, QList<EnglishWord>* tokens) const;
    QSizeF chinesePanelSize(qreal width) const;
    QCoro::Task<void> finishDrag(quint64 drag, QList<int> selection, QList<EnglishWord> tokens,
                                 std::optional<QString> subtitleId);

    SubtitleArguments args_;
    QString tokensText_;
    bool tokensReady_ = false;
    QList<EnglishWord> tokens_;
    std::optional<QString> phraseText_;
    QList<int> selection_;
    QSet<int> highlightMarks_;
    bool hovered_ = false;
    quint64 dragGeneration_ = 0;

    EnglishLine* english_ = nullptr;
    ChineseLine* chinese_ = nullptr;
    SelectionEnd onSelectionEnd_;
    std::function<void()> onPanStart_;
    std::function<void()> onPanEnd_;
    AnalysisQuery analysisQuery_;
};

} // namespace orvan
