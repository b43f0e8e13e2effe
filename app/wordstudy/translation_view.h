#pragma once
// The translation and dictionary panel that every player opens over itself with the selected
// words: the cleaning of the selection, the modal frame on the window's overlay host, the one
// kept panel and the ways it closes.
#include "server/translate_records.h"
#include "store/entity_records.h"
#include "translation_setting_item.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMouseEvent;
class QStackedLayout;
class QTimer;
class QWheelEvent;

namespace orvan {

class ModalOverlay;
class Player;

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

// The panel's pages in their fixed order; a page is present when its record is.
namespace translation_page {
inline const QString spelling = QStringLiteral("spelling");
inline const QString translationIndex = QStringLiteral("translationIndex");
inline const QString pict = QStringLiteral("pict");
inline const QString words = QStringLiteral("words");
} // namespace translation_page

// The delays and periods of the panel, product values by default.
struct TranslationTimings {
    int forceIndexMs = 100; // the forced move to the main page checks this often
    int jumpRetryMs = 200;  // a jump before the page area is laid out is tried once more
    int fontSaveMs = 400;   // the font size is saved this long after the last wheel step
    int wheelResetMs = 150; // the wheel distance is cleared after this long without wheel events
    int swipeThreshold = 50;
};

// What the panel has loaded and shows for its word.
struct TranslationViewState {
    QString currentWord; // the looked-up word: trimmed, without punctuation, lower-cased
    std::optional<QString> selectedWord;
    QString playWordText;
    std::optional<QString> newWord = QString();
    std::optional<QString> prototypeWord;
    bool canAddWord = true;
    bool collecting = false; // a collect or removal is running
    std::optional<SearchWordsDto> wordsVideo, spellingVideo, pictVideo;
    QStringList simpleExplanations;
    std::optional<SearchTranslateDogDto> translateDog;
    std::vector<WordMean> wordMeans;
    std::optional<PronModel> pronAm, pronEn;
    std::optional<QString> syllableDataUrl, syllableAudioUrl;
    bool syllableData = false; // the timing document was read
    std::optional<SyllableDto> firstSyllable, lastSyllable, currentSyllable;
    QList<SyllableDto> syllables;
    QStringList sentenceExplanations;
    json::Json dictionaryData = json::Json::object();
    bool wordsLoaded = false, pictLoaded = false, aiExplainLoaded = false, translateDogLoaded = false,
         spellingLoaded = false, sentenceLoaded = false, dictionaryLoaded = false;
    QHash<QString, int> pageIndexes;
    int pageCount = 0;
    double currentPage = 0;
    bool userNavigated = false;
    bool isDragging = false;
    double dragStartX = 0;
    QList<TranslationSettingItem> settingItems;
    QList<TranslationSettingItem> reorderItems; // what the settings popup and the main page show
    bool sectionsBuilt = false;                 // the word-frequency load built the section list
    bool sectionsLoading = true;                // that load has not ended yet (answered or failed)
    double fontSize = TranslationFontSize::kDefault;
    int hoverExplainIndex = -1, hoverSentenceExplainIndex = -1, hoverChineseExplainIndex = -1;
    int simplePlayingIndex = -1, sentencePlayingIndex = -1;
    bool isWordPlaying = false, isUkPronPlaying = false, isUsPronPlaying = false, isSyllablePlaying = false;
    double wheelAccumulator = 0;
    bool isControlPressed = false;

    bool allLoaded() const {
        return wordsLoaded && pictLoaded && aiExplainLoaded && translateDogLoaded && spellingLoaded &&
               sentenceLoaded && dictionaryLoaded;
    }
};

class TranslationMainPage;
class TranslationVideoPage;
class TranslationNavRow;
class TranslationSettingsPanel;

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

    // How the panel makes its media players (tests install a fake). Null restores the default.
    using PlayerFactory = std::function<Player*(QObject* parent)>;
    static void setPlayerFactory(PlayerFactory factory);
    // The delays of panels opened from now on.
    static void setTimings(TranslationTimings timings);

    const QString& text() const { return text_; }
    const std::optional<Subtitle>& subtitle() const { return subtitle_; }
    const std::optional<QString>& abbr() const { return abbr_; }
    const QString& videoPath() const { return videoPath_; }
    const QString& sentence() const { return sentence_; }
    bool canCollection() const { return canCollection_; }
    const std::optional<bool>& isSentence() const { return isSentence_; }
    const TranslationViewState& state() const { return state_; }
    const TranslationTimings& timings() const { return timings_; }
    // The started panel has run its first load (after its first frame).
    bool firstLoadStarted() const { return firstLoadStarted_; }
    // The loading pass now running; answers of older passes are dropped.
    quint64 generation() const { return generation_; }
    bool forceTimerRunning() const;
    // A jump asked for before the page area was laid out waits for its one retry.
    bool jumpRetryPending() const;
    // The page the page area shows now (the main page's content until the user navigates).
    QWidget* currentPageWidget() const;
    TranslationMainPage* mainPage() const { return mainPage_; }

    // A popup opened from the panel (its settings, a picker): it is closed with the panel.
    void adoptPopup(QWidget* popup);
    // Runs a load of the panel; apply sees the result only while the panel is still shown and
    // the loading pass that started it is still the current one.
    template <typename T>
    void load(QCoro::Task<T> task, std::function<void(TranslationView&, T&)> apply, const QString& what);

    // --- paging ---
    static QStringList presentPages(const TranslationViewState& state);
    int translationIndexRealIndex() const;
    QString pageKeyAt(int index) const;
    void updatePageCount();
    void navigateToNextPage();
    void navigateToPreviousPage();
    void safeJumpToPage(int index);
    // Switches to another word (the base-form link) and back to the main page when loaded.
    void switchWordAndForceTranslationIndex(const QString& word);

    // --- settings ---
    void openSettingsPopup(QWidget* anchor);
    void setSectionShown(TranslationKey key, bool shown);
    void toggleFold(TranslationKey key);
    void reorderSections(int oldIndex, int newIndex);
    void setFontSizeFromSlider(double size);
    // A Control-wheel step of `distance` (positive = wheel down = smaller).
    void wheelFontStep(double distance);

    // --- hover marks of the explanation lines ---
    void setHover(const QString& kind, int index);

    // --- sounds ---
    // `userAsked`: a tap asked for it, so a sound that cannot play is told in a toast too.
    void playWord(const QString& text, bool userAsked = false);
    void playWordPronunciation(const QString& label, const QString& text, const QString& voice);
    void playSimpleExplanation(const QString& text, int index);
    void playSentenceExplanation(const QString& text, int index);
    void wordPlay();
    void playSyllablePronunciation();
    void stopAllPlaybackAndHighlight();
    // Stops both players; a sound still on its way is not started. The marks stay.
    void stopPlayers();
    // The highlighted syllable for a position of the syllable recording.
    static std::optional<SyllableDto> syllableAt(const SyllableDto& first, const QList<SyllableDto>& middle,
                                                 const SyllableDto& last, qint64 positionMs,
                                                 const std::optional<SyllableDto>& current);
    // Lower-case hexadecimal MD5 of the text's UTF-8 bytes.
    static QString getWordHash(const QString& text);
    Player* globalPlayer() const { return globalPlayer_; }
    Player* syllablePlayer() const { return syllablePlayer_; }

    // --- collecting ---
    void collectTapped();

    ~TranslationView() override;

Q_SIGNALS:
    // The state changed and the views were brought up to date.
    void rebuilt();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    TranslationView(QString text, std::optional<Subtitle> subtitle, std::optional<QString> abbr,
                    QString videoPath, QString sentence, bool canCollection, std::optional<bool> isSentence,
                    TranslationTimings timings);
    void startFirstLoad();
    void closeAdoptedPopups();
    void requestClose();
    template <typename T>
    static QCoro::Task<void> runLoad(QPointer<TranslationView> self, quint64 generation, QCoro::Task<T> task,
                                     std::function<void(TranslationView&, T&)> apply);
    bool current(quint64 generation) const { return isVisible() && generation == generation_; }

    // Loading (translation_loading.cpp).
    QCoro::Task<void> gettranslateVideo(std::optional<QString> linkWord);
    QCoro::Task<void> loadTranslateDogData(quint64 generation);
    QCoro::Task<void> loadSyllableData(quint64 generation);
    QCoro::Task<void> loadSentenceTranslateData(quint64 generation);
    QCoro::Task<void> loadDictionaryData(quint64 generation);
    void startForceTranslationIndexTimer();
    void cancelForceTranslationIndexTimer();
    void forceTimerTick();
    void maintainCurrentPage();
    void jumpTo(int index);
    void retryJump();
    bool pageAreaLaidOut() const;

    // Views.
    void scheduleRebuild();
    void rebuild();
    void refreshMarks();
    void handleWheel(QWheelEvent* event);
    void handleSwipe(QMouseEvent* event);
    void saveFontSizeLater();
    void saveAllItems(QList<TranslationSettingItem> items, const QString& doneLine);

    // Sounds (translation_audio.cpp).
    static QCoro::Task<void> saveFontSize(QString text);
    void releasePlayers();
    static Player* makePlayer();
    Player* ensureGlobalPlayer();
    Player* ensureSyllablePlayer();
    void onSyllablePosition(qint64 positionMs);
    void clearPlayingMarks();
    QCoro::Task<void> speakCloud(QString text, QString voice, int volume, quint64 soundGeneration,
                                 bool userAsked);
    QCoro::Task<void> aiPlay(QString text, quint64 soundGeneration);
    QCoro::Task<void> playAddress(Player* player, QString address, quint64 soundGeneration);

    // Collecting (translation_collect.cpp).
    QCoro::Task<void> collect();
    QCoro::Task<QString> screenshotKey();

    QString text_;
    std::optional<Subtitle> subtitle_;
    std::optional<QString> abbr_;
    QString videoPath_;
    QString sentence_;
    bool canCollection_ = true;
    std::optional<bool> isSentence_;
    TranslationTimings timings_;

    TranslationViewState state_;
    quint64 generation_ = 0;
    quint64 soundGeneration_ = 0;
    // The sound each player was last given: the end of a sound that another has since replaced
    // (the next one may still be waiting for its token) stops nothing.
    quint64 globalSoundGeneration_ = 0;
    quint64 syllableSoundGeneration_ = 0;
    // The voice of the pronunciation now on the global player ("" for any other sound): the
    // console says when the player reports it playing.
    QString speakingVoice_;
    QPointF swipeLast_; // where the pointer was at the swipe's previous step
    QWidget* pageArea_ = nullptr;
    QStackedLayout* pages_ = nullptr;
    TranslationMainPage* mainPage_ = nullptr;
    QWidget* emptyPage_ = nullptr;
    QHash<QString, TranslationVideoPage*> videoPages_;
    TranslationNavRow* navRow_ = nullptr;
    QPointer<TranslationSettingsPanel> settingsPanel_;
    // Timers of the sections (font-size save, wheel reset, the move to the main page): owned here,
    // so releasing the panel cancels whatever they still had to do.
    QTimer* fontSaveTimer_ = nullptr;
    QTimer* wheelResetTimer_ = nullptr;
    QTimer* forceIndexTimer_ = nullptr;
    QTimer* jumpRetryTimer_ = nullptr;
    QTimer* rebuildTimer_ = nullptr;
    // The jump the retry timer tries again, with the loading pass it was asked in.
    struct PendingJump {
        int index = 0;
        quint64 generation = 0;
    } pendingJump_;
    Player* globalPlayer_ = nullptr;
    Player* syllablePlayer_ = nullptr;
    QList<QPointer<QWidget>> popups_;
    bool firstLoadStarted_ = false;
};

void spawnTranslationLoad(QCoro::Task<void>&& task, const QString& what);

template <typename T>
QCoro::Task<void> TranslationView::runLoad(QPointer<TranslationView> self, quint64 generation,
                                           QCoro::Task<T> task,
                                           std::function<void(TranslationView&, T&)> apply) {
    T result = co_await std::move(task);
    // A load that completes after the panel closed, or for a word the panel has left, changes
    // nothing.
    if (!self || !self->current(generation)) co_return;
    apply(*self, result);
}

template <typename T>
void TranslationView::load(QCoro::Task<T> task, std::function<void(TranslationView&, T&)> apply,
                           const QString& what) {
    spawnTranslationLoad(
        runLoad<T>(QPointer<TranslationView>(this), generation_, std::move(task), std::move(apply)), what);
}

} // namespace orvan
