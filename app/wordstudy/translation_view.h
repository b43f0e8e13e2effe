#pragma once
// The translation and dictionary panel that every player opens over itself with the selected
// words: the cleaning of the selection, the modal frame on the window's overlay host, the one
// kept panel and the ways it closes.
#include "store/entity_records.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QTimer;

namespace orvan {

class ModalOverlay;

// The cleaned selection ("" when it must not be looked up) and, for a refused one, the console
// line that says why.
struct TranslationContentCheck {
    QString text;
    QString reason;
};
TranslationContentCheck checkTranslationContent(const QString& text);
// The cleaned text, or "" when the text must not be looked up (the reason goes to the console).
QString validateAndProcessTranslationContent(const QString& text);

// The named arguments of showTranslationDialog.
struct TranslationOptions {
    std::optional<Subtitle> subtitle; // the line the selection came from
    std::optional<bool> isSentence;   // the selection is the line's whole phrase
    std::optional<QString> abbr;      // part of speech of a single selected word ("n.", "v.")
    bool canCollection = true;        // collecting the word is allowed
};

// What the panel has loaded and shows for its word. The sections fill the rest of it as they
// come; until the first section load completes the page area has no page.
struct TranslationViewState {
    QString currentWord; // the looked-up word: trimmed, without punctuation, lower-cased
    std::optional<QString> selectedWord;
    QString playWordText;
    std::optional<QString> newWord = QString();
    std::optional<QString> prototypeWord;
    bool canAddWord = true;
    QStringList simpleExplanations;
    QStringList sentenceExplanations;
    bool wordsLoaded = false, pictLoaded = false, aiExplainLoaded = false, translateDogLoaded = false,
         spellingLoaded = false, sentenceLoaded = false, dictionaryLoaded = false;
    QHash<QString, int> pageIndexes;
    int pageCount = 0;
    double currentPage = 0;
    bool userNavigated = false;
    bool isDragging = false;
    double dragStartX = 0;
    double fontSize = 14.0;
    double wheelAccumulator = 0;
    bool isControlPressed = false;
};

class TranslationView : public QWidget {
    Q_OBJECT
public:
    // Opens the panel over the window with the cleaned text, unless the text is refused (then
    // nothing opens and onClose never runs). A panel already open is closed first (its caller is
    // told). onClose runs once, on a later turn of the event loop, however the panel closes.
    // context is the page that opens the panel; the panel covers that page's window.
    static void showTranslationDialog(const QString& text, QWidget* context, std::function<void()> onClose,
                                      const QString& sentence, const QString& videoPath,
                                      TranslationOptions options = {});
    // Closes the open panel together with every popup opened from it; nothing when none is open.
    static void closeTranslationOverlay();
    // The open panel, or nullptr.
    static TranslationView* openPanel();

    const QString& text() const { return text_; }
    const std::optional<Subtitle>& subtitle() const { return subtitle_; }
    const std::optional<QString>& abbr() const { return abbr_; }
    const QString& videoPath() const { return videoPath_; }
    const QString& sentence() const { return sentence_; }
    bool canCollection() const { return canCollection_; }
    const std::optional<bool>& isSentence() const { return isSentence_; }
    const TranslationViewState& state() const { return state_; }
    // The started panel has run its first load (after its first frame).
    bool firstLoadStarted() const { return firstLoadStarted_; }

    // A popup opened from the panel (its settings, a picker): it is closed with the panel.
    void adoptPopup(QWidget* popup);
    // Runs a load of the panel; apply sees the result only while the panel is still shown.
    template <typename T>
    void load(QCoro::Task<T> task, std::function<void(TranslationView&, T&)> apply, const QString& what);

    ~TranslationView() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    TranslationView(QString text, std::optional<Subtitle> subtitle, std::optional<QString> abbr,
                    QString videoPath, QString sentence, bool canCollection, std::optional<bool> isSentence);
    void startFirstLoad();
    void closeAdoptedPopups();
    void requestClose();
    template <typename T>
    static QCoro::Task<void> runLoad(QPointer<TranslationView> self, QCoro::Task<T> task,
                                     std::function<void(TranslationView&, T&)> apply);

    QString text_;
    std::optional<Subtitle> subtitle_;
    std::optional<QString> abbr_;
    QString videoPath_;
    QString sentence_;
    bool canCollection_ = true;
    std::optional<bool> isSentence_;

    TranslationViewState state_;
    QLabel* headword_ = nullptr;
    QWidget* pageArea_ = nullptr;
    // Timers of the sections (font-size save, wheel reset, the move to the main page): owned here,
    // so releasing the panel cancels whatever they still had to do.
    QTimer* fontSaveTimer_ = nullptr;
    QTimer* wheelResetTimer_ = nullptr;
    QTimer* forceIndexTimer_ = nullptr;
    QList<QPointer<QWidget>> popups_;
    bool firstLoadStarted_ = false;
};

void spawnTranslationLoad(QCoro::Task<void>&& task, const QString& what);

template <typename T>
QCoro::Task<void> TranslationView::runLoad(QPointer<TranslationView> self, QCoro::Task<T> task,
                                           std::function<void(TranslationView&, T&)> apply) {
    T result = co_await std::move(task);
    // A load that completes after the panel closed changes nothing.
    if (!self || !self->isVisible()) co_return;
    apply(*self, result);
}

template <typename T>
void TranslationView::load(QCoro::Task<T> task, std::function<void(TranslationView&, T&)> apply,
                           const QString& what) {
    spawnTranslationLoad(runLoad<T>(QPointer<TranslationView>(this), std::move(task), std::move(apply)),
                         what);
}

} // namespace orvan
