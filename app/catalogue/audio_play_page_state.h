#pragma once
// The reading page's rules without pixels: a reading text loaded with its sentences, word
// timings and pictures; playback sentence by sentence with the spoken word highlighted in
// intensive reading (精读) and immersive listening (熏听); loops, the single-sentence pause, the
// sleep timer and the completion; the learning time and the played words; word selection for the
// translation panel; the options. The page (AudioPlayPage) draws it and forwards the user's
// actions. Every wait carries a generation number, so an answer or a timer that belongs to an
// older load, open or step changes nothing.
#include "player/detail_options.h"
#include "player/player.h"
#include "player/player_page_factory.h"
#include "player/player_page_study.h"
#include "server/reading_records.h"

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace orvan {

// One token of a sentence: a word, a blank run, a mark or a quote, with its times as received.
struct SegmentWordDto {
    std::optional<QString> word;
    QString start = QStringLiteral("0.0");
    QString end = QStringLiteral("0.0");
    std::optional<QRectF> rect; // within the sentence's widget, once laid out
    bool isSelected = false;
    bool isHighlighted = false;
    // start and end converted once, when the sentence is built (0.1 ms).
    qint64 startUnits = 0;
    qint64 endUnits = 0;
    QString text() const { return word.value_or(QString()); }
};

// One sentence of a text (built by the page, never stored).
struct SegmentItemDto {
    int segmentIndex = 0;
    int paragraphIndex = 0;
    QString itemId;
    qint64 itemSort = 0;
    int startIndex = 0;
    int endIndex = 0;
    int index = 0;    // the same as endIndex
    qint64 start = 0; // 0.1 ms
    qint64 end = 0;
    QString word; // the end mark that closes it ("" for a paragraph's last words without one)
    std::vector<SegmentWordDto> words;
    QString text;
    QString id; // MD5 of the text
    QString audioSrc;
    bool isReadCurrentSegment = false;
    qint64 coverImageSort = 0;
    int coverImageIndex = -1;
};

// One picture page.
struct ImageSortAndIndexDto {
    int index = 0;
    qint64 sort = 0;
    int segmentCount = 0;
};

// What the state uses beyond the server; tests replace single fields.
struct AudioPlayPageServices {
    std::function<Player*(QObject* parent)> makePlayer;
    const ElapsedSource* elapsed = &ElapsedSource::monotonic();
    int openSettleMs = 500;     // the wait after a new address was opened
    int afterSentenceMs = 1000; // the pause between a sentence's end and the next step
    qint64 minuteMs = 60000;    // the sleep timer's minute
    int wordMarkMs = 100;       // how long a tapped word stays marked
    static AudioPlayPageServices defaults();
    static AudioPlayPageServices& installed();
};

class AudioPlayPageState : public QObject {
    Q_OBJECT
public:
    enum ReadMode { intensive = 2, immersive = 3 };

    AudioPlayPageState(AudioPlayPageArgs args, AudioPlayPageServices services, QObject* parent = nullptr);
    ~AudioPlayPageState() override;

    // ---- Rules without state ----------------------------------------------------------------
    // Decimal seconds as units of 0.1 ms, truncated toward zero; 0 for a text that is no number.
    static qint64 formatDoubleStringToInt(const QString& seconds);
    // The sentences of the text paragraphs (sorted by sort), with the picture fields, numbered
    // from `firstIndex`. Every index is checked: an end mark with no token before it closes no
    // sentence; a paragraph's words after its last end mark form one last sentence.
    static std::vector<SegmentItemDto> buildSegments(const std::vector<ContentItem>& sortedItems,
                                                     const QString& storageBase);
    static std::vector<ImageSortAndIndexDto> buildPageIndexes(const std::vector<ContentItem>& pages,
                                                              const std::vector<SegmentItemDto>& segments,
                                                              const std::vector<ContentItem>& sortedItems);
    // Neighbours in the content list: wrapping at both ends; a current id not in the list gives
    // the first id going forward and none going back.
    static std::optional<QString> nextInList(const QString& current, const QStringList& ids);
    static std::optional<QString> previousInList(const QString& current, const QStringList& ids);
    static bool isPunctuationToken(const QString& token);
    static const QList<DialogItem>& speedOptions();
    static const QList<DialogItem>& loopModeOptions();
    static const QList<DialogItem>& timerOptions();
    static constexpr double kMinFontSize = 10;
    static constexpr double kMaxFontSize = 30;
    static constexpr double kDefaultFontSize = 14;

    // ---- Life -------------------------------------------------------------------------------
    // Starts the page: the menu hidden, the settings read, the player followed, the text loaded.
    QCoro::Task<void> initAppPage();
    // The page's end: timers, player and the final report (the window's close calls it too;
    // the second call does nothing).
    void dispose();
    bool live() const { return !disposed_; }
    // Follows the player's position, playing state and ends (page start does it; the bench too).
    void followPlayer() { initPlayerStreamListen(); }

    // ---- Loading ----------------------------------------------------------------------------
    QCoro::Task<void> initReadContent(QString id);
    QCoro::Task<void> initCollectStatus();
    QCoro::Task<void> toggleCollect();

    // ---- Playback and navigation ------------------------------------------------------------
    QCoro::Task<void> startPlay();
    QCoro::Task<void> playPlayer();
    QCoro::Task<void> pausePlayer();
    QCoro::Task<void> togglePlay();
    void toggleSubtitle();
    QCoro::Task<void> playNext(std::optional<int> initIndex = std::nullopt);
    QCoro::Task<void> playPrevious();
    QCoro::Task<void> playNextTap();
    QCoro::Task<void> playPreviousTap();
    QCoro::Task<void> playNextPage();
    QCoro::Task<void> playPreviousPage();
    QCoro::Task<void> playNextContent(bool isForcePlayNext = false);
    QCoro::Task<void> playPreviousContent(bool isForcePlayPrevious = false);
    QCoro::Task<void> playNextResourceClick();
    QCoro::Task<void> playPreviousResourceClick();
    QCoro::Task<void> rePlayback();
    QCoro::Task<void> restartLearn();
    QCoro::Task<void> playAppointSegment(int index);
    QCoro::Task<void> playClickContent(QString id);
    // The user's long presses and swipes: guarded like every user action.
    QCoro::Task<void> userNextContent();
    QCoro::Task<void> userPreviousContent();
    QCoro::Task<void> userNextPage();
    QCoro::Task<void> userPreviousPage();
    QCoro::Task<void> userTogglePlay();
    // The completion dialog was closed by any way out.
    void completionClosed();

    // ---- Options ----------------------------------------------------------------------------
    QCoro::Task<void> setLandscapeSpeed(double speed);
    void setLoopMode(int mode);
    void setSleepTimer(int minutes);
    void setFontSize(double size);
    void saveFontSize(double size);
    void toggleSinglePause();
    void changeReadMode(int mode);
    // The gesture help: hidden for this page, or for good.
    QCoro::Task<void> hideGesture(bool forGood);
    void setShowList(bool shown);

    // ---- Selection --------------------------------------------------------------------------
    std::optional<int> findWordIndexAtPosition(QPointF point) const;
    // The same hit test over one sentence's tokens (a tap on a chip).
    std::optional<int> findWordIndexAtPositionIn(int segmentIndex, QPointF point) const;
    const std::vector<SegmentWordDto>& getCurrentWordList() const;
    QStringList getSelectedText() const;
    QCoro::Task<void> handleSelectionStart(int segmentIndex, QPointF position);
    void handleSelectionUpdate(QPointF position);
    QCoro::Task<void> handleSelectionEnd();
    QCoro::Task<void> wordTap(int segmentIndex, int tokenIndex);
    void setWordRects(int segmentIndex, const std::vector<std::optional<QRectF>>& rects);

    // ---- Reports ----------------------------------------------------------------------------
    // The report of the text being read (sent, not awaited); the counter goes on from 0.
    void saveLearnRecord();
    // The report of the window's close: within the shut-down bound, once.
    void sendFinalReport();

    // ---- State as the page shows it -----------------------------------------------------------
    bool isPageReady = false;
    bool isLoading = true;
    bool isLoadError = false;
    QString loadingMessage = QString::fromUtf8("页面资源加载中，请稍候...");
    ReadingContent readingContent;
    QString contentId;
    QString categoryId;
    std::optional<QString> categoryName;
    std::vector<ReadingContentListDto> contentList;
    std::vector<ContentItem> pages;
    int pageCount = 0;
    std::vector<ImageSortAndIndexDto> pageIndexes;
    std::vector<SegmentItemDto> segments;
    int currentIndex = 0;
    int currentPageIndex = 0;
    qint64 currentPageSort = 0;
    int readMode = intensive;
    double fontSize = kDefaultFontSize;
    double speed = 1.0;
    int loopMode = 1;
    int loopCount = 1;
    int currentLoop = 1;
    bool isAutoPlay = true;
    bool isSinglePause = true;
    bool savedSinglePause = false;
    bool isNotShowGesture = false;
    bool isShowSubtitle = true;
    bool isShowList = false;
    bool isCollected = false;
    bool isPlaying = false;
    bool isBuffering = false;
    bool isProcessing = false;
    bool isAudioChanged = false;
    QString currentAudioSrc;
    qint64 currentReadTime = 0;
    bool isSegmentCompleted = false;
    bool isCompletedShown = false;
    int timerMinutes = -1;
    bool isSelecting = false;
    bool isScrollEnabled = true;
    std::optional<int> selectStartIndex;
    std::optional<int> selectEndIndex;
    QString selectSegmentId;
    QPointF pointerPosition;

    Player* player() const { return player_; }
    const AudioPlayPageArgs& args() const { return args_; }
    qint64 learningSeconds() const { return study_.counter().seconds(); }
    // The widget the translation panel opens over.
    void setContext(QWidget* context) { context_ = context; }
    bool afterSentencePending() const { return segmentCompleteTimer_.isActive(); }
    bool sleepTimerRunning() const { return sleepTimer_.isActive(); }
    quint64 loadGeneration() const { return loadGeneration_; }
    // The current sentence, or none (no sentences, or an index out of range).
    const SegmentItemDto* currentSegment() const;

Q_SIGNALS:
    // Anything shown changed (the page rebuilds what depends on it).
    void changed();
    // Only these tokens of the sentence changed their marks (the page restyles them alone).
    void wordsChanged(int segmentIndex, QList<int> tokens);
    // The sentence being read changed (the page centres it and lays out its words).
    void currentSegmentChanged(int segmentIndex);
    // The text has been read to its end in intensive reading: open the completion dialog.
    void completionRequested();
    // The completion dialog should close (重新学习 restarts).
    void completionDismissed();
    // The content list should scroll to this row.
    void scrollListTo(int row);
    // A load ended (shown, failed or overtaken).
    void loadFinished();
    // A selection asks the translation panel to open.
    void translationRequested(QString text, QString sentence, QString mediaPath);
    // The translation panel closed (the page takes its keys back).
    void panelClosed();

private:
    QCoro::Task<void> initParameter();
    QCoro::Task<void> getDataList(quint64 generation);
    void resetParameter();
    void initPlayerStreamListen();
    void onPlayerPosition(qint64 positionMs);
    void onCompleted(bool completed);
    void onCompletedQueued(quint64 openGeneration);
    void onOpenFailure(const QString& text);
    QCoro::Task<void> segmentPlayCompletedWrap(int index);
    QCoro::Task<void> segmentPlayCompleted(int index);
    QCoro::Task<void> recordStudyPlayLogToDB(QStringList words);
    void clearSelectionSync();
    void markCurrent(int index);
    void requestCompletion(bool withReport);
    void onSleepTimer();
    bool guarded();
    QCoro::Task<std::optional<QString>> neighbourId(bool forward);
    QCoro::Task<void> openNeighbour(bool forward);
    void startLearningTimeTimer();
    static std::optional<int> hitTest(const std::vector<SegmentWordDto>& words, QPointF point);
    void showTranslation(const QString& text, const QString& sentence, const QString& media);

    AudioPlayPageArgs args_;
    AudioPlayPageServices services_;
    Player* player_ = nullptr;
    PlayerPageStudy study_;
    QTimer segmentCompleteTimer_;
    QTimer sleepTimer_;
    int pendingSegment_ = -1;
    quint64 pendingLoad_ = 0;
    QPointer<QWidget> context_;
    bool opening_ = false;
    bool playerBuffering_ = false;
    bool collectBusy_ = false;
    quint64 playRequest_ = 0;
    quint64 pauseAtRequest_ = 0;
    int markedIndex_ = -1;
    int selectSegmentIndex_ = -1;
    bool disposed_ = false;
    bool finalReportSent_ = false;
    bool listening_ = false;
    quint64 loadGeneration_ = 0;
    quint64 openGeneration_ = 0;
    quint64 errorEndGeneration_ = 0;
    quint64 collectGeneration_ = 0;
    quint64 pauseGeneration_ = 0;
    quint64 sleepFired_ = 0;
    std::vector<SegmentWordDto> noWords_;
};

} // namespace orvan
