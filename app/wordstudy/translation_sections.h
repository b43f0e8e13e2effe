#pragma once
// The translation panel's main page: the tool row, the headword with its speaker, base-form link
// and part-of-speech chip, the pronunciation buttons and the user-ordered, foldable explanation
// sections. Built from the panel's state; taps call the panel's operations.
#include "translation_setting_item.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPropertyAnimation;
class QScrollArea;
class QVBoxLayout;

namespace orvan {

class TranslationView;
class SpeakerIcon;

// The text with a zero-width space between every two characters, so it may break anywhere.
QString safeText(const QString& text);
// A line of the AI explanations without its own leading number ("2. Run fast" -> "Run fast" for
// line 2); "2.50" keeps its digits.
QString stripLineNumber(const QString& line, int number);

class TranslationMainPage : public QWidget {
    Q_OBJECT
public:
    explicit TranslationMainPage(TranslationView& view, QWidget* parent = nullptr);
    // Builds every part again from the panel's state; the scroll position stays.
    void refresh();
    // Colours of hovered and playing lines, speaker animations and the highlighted syllable.
    void refreshMarks();
    QScrollArea* scrollArea() const { return scroll_; }
    // Run after a section was unfolded: the last visible section scrolls into view.
    void scrollToShowExpandedContent(TranslationKey key);
    // The header of a section (for tests and the fold tap), or nullptr when it is not shown.
    QWidget* sectionHeader(TranslationKey key) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Line {
        QString kind; // "simple", "sentence", "chinese"
        int index;
        QList<QPointer<QWidget>> texts;
        QPointer<SpeakerIcon> speaker;
    };
    QWidget* buildToolRow();
    void updateToolRow();
    QWidget* buildHeadwordRow();
    QWidget* buildPronButtons();
    QWidget* buildSection(const TranslationSettingItem& item);
    QWidget* sectionContent(TranslationKey key);
    QWidget* syllableContent();
    QWidget* wordFrequencyContent();
    QWidget* chineseContent();
    QWidget* sentenceContent();
    QWidget* simpleContent();
    QWidget* placeholder(const QString& text);
    QWidget* explanationRow(const QString& kind, int index, const QString& shown, std::function<void()> play,
                            const QString& number = QString());
    QColor lineColour(const QString& kind, int index) const;

    TranslationView& view_;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QPointer<QWidget> body_;
    QWidget* settingsIcon_ = nullptr;
    QWidget* collectIcon_ = nullptr;
    QLabel* collectStar_ = nullptr;
    QWidget* collectDisc_ = nullptr;
    QList<Line> lines_;
    QList<QPair<QPointer<QWidget>, int>> syllableLabels_;
    QPointer<SpeakerIcon> wordSpeaker_, ukSpeaker_, usSpeaker_, syllableSpeaker_;
    QHash<int, QPointer<QWidget>> headers_;
    QPointer<QPropertyAnimation> unfoldScroll_;
};

} // namespace orvan
