#pragma once
// The server-video page: one video of a learning list played from object storage with its
// subtitle file, stepped through the list (and on into the level's next folders) by loop mode,
// the resume offer, learning-time and word-play reports, the AI sentence translation, the
// episode panel, the loop and font popups, the key help and full screen.
#include "core/base/event_bus.h"
#include "core/base/final_saves.h"
#include "player/detail_options.h"
#include "player/learning_time_counter.h"
#include "player/player.h"
#include "player/player_page_factory.h"
#include "player/player_page_frame.h"
#include "player/player_page_study.h"
#include "player/shortcut_manager.h"
#include "player/video_control_bar_state.h"
#include "server/resource_records.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace orvan {

class ReloadPanel;

class AudioPlayerButtonWidget;
class PlayerPageKeys;
class PlayerPictureButton;
class ResumePrompt;
class SentenceWheelStepper;
class SubtitleWidget;
class VideoControlBarController;
class VideoControlBarWidget;
class VideoPlayPage;

// What the page uses beyond the server: the player and its picture, the read-aloud player, the
// clocks and the delays. The program uses the defaults; tests replace single fields.
struct VideoPlayPageServices {
    std::function<Player*(QObject* parent)> makePlayer;
    std::function<QWidget*(Player* player, QWidget* parent)> makeVideoView;
    // The read-aloud button's player of one tap (empty: libmpv, audio only).
    std::function<std::unique_ptr<Player>()> makeReadAloudPlayer;
    std::function<VideoControlBarSettings()> barSettings;
    VideoControlBarTimings barTimings;
    const ElapsedSource* elapsed = &ElapsedSource::monotonic();
    int countdownPeriodMs = 1000; // the resume prompt's countdown step
    int resumeCountdown = 5;
    int wheelLockMs = 300;
    int panelScrollDelayMs = 350;
    int scrollAnimationMs = 500;
    int doubleTapMs = 400;
    // The subtitle file's plain GET: largest body and time-out.
    qint64 subtitleMaxBytes = 2 * 1024 * 1024;
    int subtitleTimeoutMs = 15000;

    static VideoPlayPageServices defaults();
    // What new pages are made with: the defaults until a test replaces them.
    static VideoPlayPageServices& installed();
};

// The page's state: the list, the current resource and its details, the loop mode, the
// subtitle lines, the counter, the reports and the AI cache. Every step that waits carries the
// load's generation and gives up when a newer load started meanwhile.
class VideoPlayPageState : public QObject {
    Q_OBJECT
public:
    // The subtitle file's outcome, for the quiet note over the video.
    enum class SubtitleStatus { none, loaded, missing, failed };

    VideoPlayPageState(VideoPlayPageArgs args, VideoPlayPageServices services, VideoPlayPage* page);
    ~VideoPlayPageState() override;

    // The loop modes in their menu order: "顺序播放" 3, "列表循环" 1, "单篇循环" 2.
    static const QList<DialogItem>& loopModes();
    // The subtitle file beside a media address: only the file name's suffix in the URL path is
    // replaced by ".srt" (appended when the name has none); query and fragment stay.
    static QString subtitleUrl(const QString& mediaUrl);
    // Whether the resume offer shows for a stored last position (a number) and a duration.
    static bool shouldOfferResume(const json::Json& lastTime, qint64 durationSeconds);
    // The object-storage base followed by a path.
    static QString storageUrl(const QString& path);

    // Steps (keys, buttons and the end of a video call these; tests too).
    QCoro::Task<void> nextVideo();
    QCoro::Task<void> lastVideo();
    QCoro::Task<void> chooseEntry(QString id);
    QCoro::Task<void> toggleCollect();
    QCoro::Task<void> aiTranslate();
    void setLoopMode(const DialogItem& mode);
    void toggleSubtitles();
    void setFontSize(double size, bool save);
    void onSubtitleChange(const std::optional<ParsedSubtitleSegment>& segment);
    // Re-reads whether the panel's settings show the Chinese explanation.
    QCoro::Task<void> readChineseExplanation();
    // The back button's report (awaited by the page before it closes).
    QCoro::Task<void> reportBeforeBack();
    // The report of the page's end and of the window's close: sent only with loaded details and
    // counted seconds, together with the word plays, within the shut-down bound.
    void sendFinalReport();

    // State as the page shows it.
    const QString& currentId() const { return currentId_; }
    const std::vector<NewFileResourceDto>& episodes() const { return episodes_; }
    const std::optional<DriverResourceDto>& details() const { return details_; }
    const QList<ParsedSubtitleSegment>& segments() const { return segments_; }
    int currentKey() const { return currentKey_; }
    const QString& english() const { return english_; }
    const QString& chinese() const { return chinese_; }
    bool collected() const { return collected_; }
    bool collectBusy() const { return collectBusy_; }
    bool subtitlesVisible() const { return subtitlesVisible_; }
    double fontSize() const { return fontSize_; }
    const DialogItem& loopMode() const { return loopMode_; }
    int loopValue() const { return loopMode_.valueText().toInt(); }
    bool chineseExplanationShown() const { return chineseExplanationShown_; }
    bool aiCached(const QString& english) const { return aiCache_.contains(english); }
    SubtitleStatus subtitleStatus() const { return subtitleStatus_; }
    // A load is under way (details, subtitle file, open).
    bool loading() const { return loading_; }
    // Why the current video could not be loaded, in the learner's words; none while it loads or
    // plays. A load that fails while another video still plays leaves that one current instead.
    const std::optional<QString>& loadFailure() const { return loadFailure_; }
    // The title of the current video: its details' name, or its entry's while none arrived.
    QString title() const;
    // Loads the current video again ("重新加载").
    QCoro::Task<void> reload();
    qint64 countedSeconds() const { return study_.counter().seconds(); }
    const LearningTimeCounter& counter() const { return study_.counter(); }
    ResumePrompt* resumePrompt() const { return study_.resumePrompt(); }
    // The media address now open in the player and the resource it belongs to.
    const QString& openedUrl() const { return openedUrl_; }
    const QString& openedId() const { return openedDetails_ ? openedDetails_->id : noId_; }
    QString mediaUrl() const;
    // A generation number per load; tests and the page compare them.
    quint64 loadGeneration() const { return loadGeneration_; }

Q_SIGNALS:
    // Something the page shows changed.
    void changed();
    // The episode list should scroll to this entry.
    void scrollToEntry(int index);
    // A load ended (played, failed or overtaken).
    void loadFinished();
    // The opened video reached its end (after the finished report).
    void finished();

private:
    friend class VideoPlayPage;
    QCoro::Task<void> load(quint64 generation);
    QCoro::Task<QString> fetchSubtitles(QString url, quint64 generation);
    QCoro::Task<void> readSettings();
    QCoro::Task<void> makeCurrent(int index, quint64 stepGeneration);
    QCoro::Task<std::optional<std::vector<NewFileResourceDto>>> fetchFolder(const NewFileResourceDto& folder,
                                                                            quint64 stepGeneration);
    // The first folder from index `from`, stepping by `direction`, whose list holds videos: its
    // list, or none at the end of the level; `stop` when a fetch failed or a newer step began.
    struct FolderSearch {
        std::optional<std::vector<NewFileResourceDto>> list;
        bool stop = false;
    };
    QCoro::Task<FolderSearch> filledFolder(int from, int direction, quint64 stepGeneration);
    QCoro::Task<void> report(bool finished);
    void stopReadAloud(bool withEnd);
    void offerResume(quint64 generation);
    void onCompleted(bool completed);
    void onOpenEnded(quint64 openGeneration);
    void onPlayingChanged(bool playing);
    void endOfLevel();
    // A load failed: the video still playing stays current, else the failure is shown.
    void failLoad(const QString& text);
    int indexOf(const QString& id) const;
    int folderIndex() const;
    bool live() const;

    VideoPlayPageArgs args_;
    VideoPlayPageServices services_;
    QPointer<VideoPlayPage> page_;
    Player* player_ = nullptr;

    QString currentId_;
    std::vector<NewFileResourceDto> episodes_;
    std::optional<DriverResourceDto> details_;
    // The details of the media now open: reports of its end and position belong to it.
    std::optional<DriverResourceDto> openedDetails_;
    QString openedUrl_;
    QString noId_;
    QList<ParsedSubtitleSegment> segments_;
    int currentKey_ = 0;
    QString english_;
    QString chinese_;
    bool collected_ = false;
    bool collectBusy_ = false;
    bool subtitlesVisible_ = true;
    double fontSize_ = DetailOptions::kMinFontSize;
    DialogItem loopMode_;
    QHash<QString, QString> aiCache_;
    quint64 aiGeneration_ = 0;
    bool chineseExplanationShown_ = true;
    SubtitleStatus subtitleStatus_ = SubtitleStatus::none;
    bool loading_ = false;
    std::optional<QString> loadFailure_;
    quint64 loadGeneration_ = 0;
    quint64 stepGeneration_ = 0;
    quint64 openGeneration_ = 0;
    quint64 errorEndGeneration_ = 0;
    PlayerPageStudy study_;
    bool disposed_ = false;
    // The session's end took the record: nothing more is counted or recorded for its user.
    bool sessionEnded_ = false;
};

class VideoPlayPage : public QWidget, public AppEventLisenterMixin {
    Q_OBJECT
public:
    explicit VideoPlayPage(VideoPlayPageArgs args,
                           VideoPlayPageServices services = VideoPlayPageServices::installed(),
                           QWidget* parent = nullptr);
    ~VideoPlayPage() override;

    VideoPlayPageState* state() const { return state_; }
    Player* player() const { return player_; }
    VideoControlBarController* barController() const { return barController_; }
    VideoControlBarWidget* bar() const { return bar_; }
    SubtitleWidget* subtitleWidget() const { return subtitle_; }
    QWidget* playerArea() const;
    QWidget* headerRow() const { return frame_.header(); }
    QWidget* backButton() const { return frame_.backButton(); }
    QLabel* titleLabel() const { return frame_.title(); }
    // Why the video could not be loaded, with "重新加载", over the player area.
    ReloadPanel* reloadPanel() const { return reload_; }
    QWidget* episodePanel() const { return panel_; }
    QScrollArea* episodeList() const { return list_; }
    QWidget* rightTab() const { return tab_; }
    QLabel* noteLabel() const { return note_; }
    // The right-hand buttons in the bar's order, by tooltip.
    QWidget* rightButton(const QString& tooltip) const;
    bool isFullScreen() const { return frame_.fullScreen(); }
    bool panelOpen() const { return panelOpen_; }
    bool helpShown() const { return help_ != nullptr; }
    bool readAloudActive() const { return readAloudActive_; }

    // Operations of the buttons and keys.
    void toggleFullScreen();
    void togglePanel();
    void showKeyboardShortcutHelp();
    QWidget* showLoopPopup();
    QWidget* showFontSizePopup();
    void back();
    // A wheel turn over the player area (angleDelta().y()); true when taken.
    bool onMouseWheel(int angleDeltaY);
    void openTranslation(const QStringList& tokens, bool isSentence);
    void stopReadAloud(bool withEnd);
    // Scrolls the open episode list to an entry after the next frame.
    void scrollToIndex(int index);

Q_SIGNALS:
    // The page asked to close without a navigator to pop it from.
    void closeRequested();

protected:
    void onToggleFullScreen(bool value) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class VideoPlayPageState;
    class Area;
    void build();
    void refresh();
    void rebuildEpisodes();
    void place();
    // Whatever ends the session while the page is open (the window closed by any means, a
    // signal, a sign-out): the video's seconds and word plays are reported, and the video stops.
    void endSession();
    bool onEscape();
    QCoro::Task<void> closePage();

    VideoPlayPageServices services_;
    VideoPlayPageState* state_ = nullptr;
    Player* player_ = nullptr;
    VideoControlBarController* barController_ = nullptr;
    SentenceWheelStepper* wheel_ = nullptr;

    PlayerPageFrame frame_;
    Area* area_ = nullptr;
    QWidget* video_ = nullptr;
    QWidget* tap_ = nullptr;
    SubtitleWidget* subtitle_ = nullptr;
    VideoControlBarWidget* bar_ = nullptr;
    QLabel* note_ = nullptr;
    ReloadPanel* reload_ = nullptr;
    QWidget* tab_ = nullptr;
    QWidget* dim_ = nullptr;
    QWidget* panel_ = nullptr;
    QScrollArea* list_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QList<QWidget*> rowWidgets_;
    QPointer<QWidget> help_;
    PlayerPictureButton* episodesButton_ = nullptr;
    PlayerPictureButton* helpButton_ = nullptr;
    PlayerPictureButton* fullButton_ = nullptr;
    PlayerPictureButton* collectButton_ = nullptr;
    PlayerPictureButton* fontButton_ = nullptr;
    PlayerPictureButton* translateButton_ = nullptr;
    QWidget* loopButton_ = nullptr;
    AudioPlayerButtonWidget* readAloud_ = nullptr;
    PlayerPictureButton* speaker_ = nullptr;
    PlayerPictureButton* subtitlesButton_ = nullptr;
    std::function<void(bool)> readAloudStop_;
    bool panelOpen_ = false;
    bool readAloudActive_ = false;
    bool closed_ = false;
    bool closing_ = false;
    QString episodesKey_;
    // The page's own keys, bound after the bar's and listed in the key help.
    QList<ShortcutConfig> pageKeys_;
    PlayerPageKeys* road_ = nullptr;
};

} // namespace orvan
