/*
 * Declares a widget that keeps the page's state, its child parts and its operations in one class,
 * and takes its outside dependencies as a bundle of factories and timings. Operations that have to
 * wait are coroutines, so a newer one can start while an older one is still suspended; generation
 * counters tell which run is the latest for its kind of work. The state getters are read-only, and
 * the signals carry no data, so an observer is told that something happened and then reads the
 * getters.
 */
#pragma once
// The word-association page (home module "词联"): the collected words at the left with their
// tabs, search and learn-next; the chosen word's clips from the user's own videos with a time
// line, the player, the control bar in clip-list mode and the subtitle overlay; and the word's
// relation graph at the right with its width handle.
#include "core/base/event_bus.h"
#include "core/kit/slide_popup.h"
#include "player/video_control_bar_controller.h"
#include "player/video_control_bar_state.h"
#include "player/video_control_bar_widget.h"
#include "relation_graph_model.h"
#include "store/entity_records.h"
#include "word_association_types.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace orvan {

class ClipPlayerArea;
class ClipThumbnailMaker;
class ClipTimeline;
class OvContainer;
class OvInputField;
class Player;
class RelationGraphView;
class RelationPanel;
class RelationPanelResizer;
class SubtitleWidget;

// What the page uses from outside, replaceable by tests; product values by default.
struct WordAssociationServices {
    std::function<Player*(QObject* parent)> makePlayer;
    std::function<QWidget*(Player* player)> makeVideo;
    std::function<QCoro::Task<std::vector<QString>>()> serverWords;
    // The unique_ptr passes ownership to the caller. makePlayer returns a raw pointer instead and
    // is given a QObject parent, which deletes its children.
    std::function<std::unique_ptr<ClipThumbnailMaker>()> makeThumbnailer;
    VideoControlBarSettings barSettings;
    VideoControlBarTimings barTimings;
    int doubleTapMs = 400;
    int graphStepMs = 16;
    int playRetryMs = 50;
    int animationMs = 300;
    // Set by the module at start-up; a page takes a copy when it is made.
    static WordAssociationServices& defaults();
};

// The empty state of the main area and of the video area.
class WordAssocitationEmpty : public QWidget {
    Q_OBJECT
public:
    explicit WordAssocitationEmpty(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// QWidget has to stay the first base: moc needs the QObject-derived class in front of any mixin.
class WordAssociationMain : public QWidget, public AppEventLisenterMixin {
    Q_OBJECT
public:
    // The default argument is evaluated at each call, so a page made without explicit services
    // gets whatever defaults() holds at that moment; values changed there afterwards don't reach a
    // page that already exists.
    explicit WordAssociationMain(QWidget* parent = nullptr,
                                 WordAssociationServices services = WordAssociationServices::defaults());
    // Defined out of line because thumbnailer_ is a unique_ptr to a type that is only
    // forward-declared here; an inline destructor would have to delete an incomplete type and
    // would not compile.
    ~WordAssociationMain() override;

    // --- state, read by tests ---
    const QString& userId() const { return userId_; }
    const QList<WordResource>& wordList() const { return wordList_; }
    WordAssociationType listType() const { return listType_; }
    int allWordCount() const { return allWordCount_; }
    const std::optional<WordResource>& selectedEntry() const { return selectedEntry_; }
    const QString& chosenWord() const { return chosenWord_; }
    const QString& shownWord() const { return shownWord_; }
    const QList<Subtitle>& clips() const { return clips_; }
    const QList<ParsedSubtitleSegment>& segments() const { return segments_; }
    // Starts at 0, which is also its value before there are clips, so check that clips() is not
    // empty before using it as an index.
    int currentClipIndex() const { return currentClipIndex_; }
    int learnedNum() const { return learnedNum_; }
    int unLearnNum() const { return unLearnNum_; }
    const word_association::DialogItem& subtitleMode() const { return subtitleMode_; }
    double subtitleFontSize() const { return subtitleFontSize_; }
    double relationPanelWidth() const { return relationPanelWidth_; }
    bool isFullScreen() const { return isFullScreen_; }
    bool showEmptyPage() const { return showEmptyPage_; }
    bool showNoClips() const { return showNoClips_; }
    bool isBuildingGraph() const { return isBuildingGraph_; }
    bool isPreparing() const { return isPreparing_; }
    bool showShortcutHelp() const { return showShortcutHelp_; }
    bool isSettingsOpen() const { return isSettingsOpen_; }
    const QHash<QString, bool>& thumbnailLoading() const { return thumbnailLoading_; }
    const QHash<QString, QColor>& nodeHighlightColors() const { return nodeHighlightColors_; }
    // The start-up sequence (settings, server merge, first list) has run.
    bool started() const { return started_; }
    // A thumbnail run is going on.
    bool thumbnailsRunning() const { return thumbnailsRunning_; }

    // --- parts, for tests and screenshots ---
    Player* player() const { return player_; }
    VideoControlBarController* barController() const { return controller_; }
    VideoControlBarWidget* bar() const;
    SubtitleWidget* subtitle() const { return subtitle_; }
    ClipTimeline* timeline() const { return timeline_; }
    ClipPlayerArea* playerArea() const { return playerArea_; }
    RelationGraphView* graphView() const { return graphView_; }
    RelationPanel* relationPanel() const { return relationPanel_; }
    RelationPanelResizer* resizer() const { return resizer_; }
    QListWidget* list() const { return list_; }
    OvInputField* searchField() const { return search_; }
    QPushButton* allWordsTile() const { return allTile_; }
    QPushButton* historyTile() const { return historyTile_; }
    QPushButton* settingsButton() const { return settingsButton_; }
    QPushButton* learnNextButton() const { return learnNextButton_; }
    QToolButton* fullScreenButton() const { return fullScreenButton_; }
    QToolButton* subtitleButton() const { return subtitleButton_; }
    QToolButton* fontSizeButton() const { return fontSizeButton_; }
    QToolButton* keyboardButton() const { return keyboardButton_; }
    QWidget* signedOutView() const { return signedOut_; }
    QWidget* emptyPage() const { return emptyPage_; }
    QWidget* noClipsView() const { return noClips_; }
    QWidget* leftPanel() const { return left_; }
    // Null once the popup has been destroyed, since the field is a QPointer; don't keep the result
    // across a return to the event loop.
    SlidePopupRoute* clipCountPopup() const { return countPopup_; }

    // --- operations ---
    QCoro::Task<void> loadData(std::optional<QString> word, WordAssociationType type);
    // The arguments come by value because a coroutine keeps its own copies across each co_await; a
    // reference parameter could dangle once the caller's object is gone.
    QCoro::Task<void> chooseWord(WordResource entry, WordResource selected,
                                 std::optional<QString> prototypeWord = std::nullopt,
                                 bool updateRelationGraph = true);
    // Unlike in chooseWord, the graph update is off by default here, so a caller that wants the
    // graph to follow the tapped word has to pass true.
    QCoro::Task<void> onWordTap(QString word, std::optional<QString> abbr,
                                std::optional<QString> prototypeWord = std::nullopt,
                                bool updateRelationGraph = false);
    QCoro::Task<void> goLearnNext();
    // A tap on a list entry; on a graph node; on a clip of the time line.
    void tapEntry(int row);
    QCoro::Task<void> onGraphNodeTap(QString label);
    void tapClip(int index);
    void videoFullScreen();
    void toggleSubtitleDisplay();
    void setSubtitleModeValue(const QString& value);
    void setSubtitleFontSize(double size);
    void showKeyboardShortcutHelp();
    // The clip-count popup: opened by "设置"; closing it applies the two fields' texts.
    void openClipCountPopup();
    QCoro::Task<void> applyClipCounts(QString learnedText, QString unLearnText);
    // The subtitle-mode list above "字幕设置".
    QWidget* showSubtitleDialog();
    void setRelationPanelWidth(double width);
    // The overlay's selection: opens the translation panel without its collect function.
    void onSelectionEnd(const QStringList& tokens, bool isSentence);

Q_SIGNALS:
    void stateChanged();
    void thumbnailRunEnded();

protected:
    void onToggleFullScreen(bool value) override;

private:
    QCoro::Task<void> userStep();
    QCoro::Task<void> startupSequence();
    void startGraph(QString word, std::optional<QString> abbr, std::optional<QString> prototypeWord);
    // The generation is the number this run was started under, to be compared with
    // graphGeneration_ after each wait. If a run for one word holds 4 and a later word has raised
    // the counter to 5, the first run's answer is old and must not reach the graph.
    QCoro::Task<void> buildGraph(quint64 generation, QString word, std::optional<QString> abbr,
                                 std::optional<QString> prototypeWord);
    QCoro::Task<void> generateThumbnails(quint64 generation);
    QCoro::Task<void> pausePlayer();
    void playIndex();
    void setClips(QList<Subtitle> clips);
    void clearClips();
    void refreshSubtitle();
    void buildUi();
    void buildBar();
    void rebuild();
    void refreshList();
    void loadFromTiles(WordAssociationType type);
    // Returns nothing to wait on, so a caller can't tell from it when the value is stored or
    // whether storing failed.
    void saveSetting(const QString& name, const QString& value);

    WordAssociationServices services_;
    // State.
    QString userId_;
    QList<WordResource> wordList_;
    WordAssociationType listType_ = WordAssociationType::allWord;
    int allWordCount_ = 0;
    std::optional<WordResource> selectedEntry_;
    QString chosenWord_, shownWord_;
    QList<Subtitle> clips_;
    // clipsToSegments makes entry i from clip i, so one index serves both lists. Replace them
    // together; otherwise currentClipIndex_ would mean different clips in the time line and the
    // control bar.
    QList<ParsedSubtitleSegment> segments_;
    int currentClipIndex_ = 0;
    int learnedNum_ = word_association::kDefaultClipCount;
    int unLearnNum_ = word_association::kDefaultClipCount;
    // Label and value are both empty until a mode is assigned. subtitleModeOf never yields that
    // state, and nextSubtitleMode answers it with "3".
    word_association::DialogItem subtitleMode_;
    double subtitleFontSize_ = word_association::kDefaultFontSize;
    double relationPanelWidth_ = word_association::kDefaultPanelWidth;
    bool isFullScreen_ = false;
    bool showEmptyPage_ = true;
    bool showNoClips_ = false;
    bool isBuildingGraph_ = false;
    bool isPreparing_ = true;
    bool showShortcutHelp_ = false;
    bool isSettingsOpen_ = false;
    bool started_ = false;
    bool thumbnailsRunning_ = false;
    QHash<QString, bool> thumbnailLoading_;
    QHash<QString, QColor> nodeHighlightColors_;
    QString english_, chinese_;
    // Stale answers are dropped by these.
    quint64 listGeneration_ = 0;
    // Each kind of work has its own counter, so a newer run makes only its own predecessors stale:
    // a new graph doesn't discard clips that are still loading. New work has to raise the matching
    // counter, or the older run would still count as current.
    quint64 clipGeneration_ = 0;
    quint64 graphGeneration_ = 0;
    quint64 thumbnailGeneration_ = 0;
    quint64 playGeneration_ = 0;

    // Parts.
    Player* player_ = nullptr;
    VideoControlBarController* controller_ = nullptr;
    // Freed at the latest with the page's members, which is before the QWidget base deletes the
    // child widgets; a child must therefore not use it from its own destructor.
    std::unique_ptr<ClipThumbnailMaker> thumbnailer_;
    // A stacked layout shows one of its pages at a time and keeps the others alive but hidden. The
    // root, list, main and video stacks switch independently of each other.
    QStackedLayout* rootStack_ = nullptr;
    QWidget* signedOut_ = nullptr;
    OvContainer* container_ = nullptr;
    QWidget* left_ = nullptr;
    QPushButton* allTile_ = nullptr;
    QPushButton* historyTile_ = nullptr;
    OvInputField* search_ = nullptr;
    QStackedLayout* listStack_ = nullptr;
    QListWidget* list_ = nullptr;
    QWidget* listEmpty_ = nullptr;
    QStackedLayout* mainStack_ = nullptr;
    QWidget* emptyPage_ = nullptr;
    QWidget* content_ = nullptr;
    ClipTimeline* timeline_ = nullptr;
    QStackedLayout* videoStack_ = nullptr;
    ClipPlayerArea* playerArea_ = nullptr;
    QWidget* noClips_ = nullptr;
    RelationPanelResizer* resizer_ = nullptr;
    QWidget* rightColumn_ = nullptr;
    RelationGraphView* graphView_ = nullptr;
    RelationPanel* relationPanel_ = nullptr;
    QPushButton* settingsButton_ = nullptr;
    QPushButton* learnNextButton_ = nullptr;
    SubtitleWidget* subtitle_ = nullptr;
    // Guarded, unlike the plain part pointers around it: it turns null by itself when the bar is
    // destroyed, so test it before each use.
    QPointer<VideoControlBarWidget> bar_;
    QToolButton* keyboardButton_ = nullptr;
    QToolButton* fullScreenButton_ = nullptr;
    QToolButton* fontSizeButton_ = nullptr;
    QToolButton* subtitleButton_ = nullptr;
    QPointer<SlidePopupRoute> countPopup_;
};

} // namespace orvan
