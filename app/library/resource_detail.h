#pragma once
// The local-file player page: one library video with the video view, the control bar, the
// subtitle overlay and its modes, the file panel of its folder, the learned switch, stepping
// between files and folders by loop mode, learning time and the resume prompt.
#include "core/base/event_bus.h"
#include "player/detail_options.h"
#include "player/player_page_frame.h"
#include "player/player_page_study.h"
#include "player/shortcut_manager.h"
#include "resource_detail_services.h"
#include "resource_events.h"
#include "store/entity_records.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QStackedLayout;

namespace orvan {

class ElidedLabel;
class LearnStatusSwitch;
class ResourceDetailPanel;
class ResumePrompt;
class SentenceWheelStepper;
class SubtitleWidget;
class VideoControlBarController;
class VideoControlBarWidget;
class PlayerArea;
class PlayerPageKeys;

class ResourceDetail : public QWidget, public ResourceEventListenerMixin, public AppEventLisenterMixin {
    Q_OBJECT
public:
    // Why playback switches: a file chosen in the panel, a step back, a step forward.
    enum ChangeAction { chosen = 0, previous = 1, next = 2 };

    // startAtSeconds: the opening file starts there instead of at its beginning, and no resume
    // prompt is offered (the learner asked to continue at this position). It is given here, not
    // later: the page starts loading at once, and its first open may end before the caller's next
    // statement.
    ResourceDetail(QString fileId, bool isBackList,
                   ResourceDetailServices services = ResourceDetailServices::installed(),
                   QWidget* parent = nullptr, std::optional<qint64> startAtSeconds = std::nullopt);
    ~ResourceDetail() override;
    // The page for the route argument {"fileId", "isBackList"} and, from the last-learned card,
    // "startAt" (seconds).
    static QWidget* fromRoute(const QVariant& argument,
                              ResourceDetailServices services = ResourceDetailServices::installed());

    // Operations of the page (buttons and keys call these; tests too).
    QCoro::Task<void> playNextVideo();
    QCoro::Task<void> playPreviousVideo();
    QCoro::Task<void> playAppointVideo(QString fileId);
    void toggleCollapse();
    // Closes the open file panel (Esc, as a tap beside it); false when it was closed.
    bool closePanel();
    QCoro::Task<void> toggleStatus(bool learned);
    void videoFullScreen();
    void toggleSubtitleDisplay();
    void showKeyboardShortcutHelp();
    void back();
    // A wheel turn over the player area (Qt's angleDelta().y()); true when taken.
    bool onMouseWheel(int angleDeltaY);
    void setSubtitleMode(const DialogItem& mode);
    void setLoopMode(const DialogItem& mode) {
        loopMode_ = mode;
        refresh();
    }
    void setFontSize(double size);
    // The selection of the overlay: opens the translation panel.
    void openTranslation(const QStringList& tokens, bool isPhrase, const std::optional<QString>& abbr);
    // The two menus (nullptr when their button is not laid out).
    QWidget* showSubtitleDialog();
    QWidget* showLoopModeMenu();
    QWidget* showFontSizePopup();

    // State, as the page shows it.
    const QString& fileId() const { return fileId_; }
    bool isBackList() const { return isBackList_; }
    bool loading() const { return loading_; }
    // The first load has ended and the resume prompt has been decided.
    bool firstLoadDone() const { return firstLoadDone_; }
    const QString& currentFileId() const { return currentFileId_; }
    const std::optional<ResourceFile>& currentFile() const { return currentFile_; }
    int currentIndex() const { return currentIndex_; }
    const QList<ResourceFile>& fileList() const { return fileList_; }
    const QString& folderName() const { return folderName_; }
    const QString& folderId() const { return folderId_; }
    int folderStatus() const { return folderStatus_; }
    const QList<ParsedSubtitleSegment>& segments() const { return segments_; }
    const QString& currentEnglish() const { return currentEnglish_; }
    const QString& currentChinese() const { return currentChinese_; }
    bool collapsed() const { return collapsed_; }
    bool folderDeleted() const { return folderDeleted_; }
    bool isFullScreen() const { return frame_.fullScreen(); }
    bool shortcutHelpShown() const { return shortcutHelp_ != nullptr; }
    const DialogItem& subtitleMode() const { return subtitleMode_; }
    const DialogItem& loopMode() const { return loopMode_; }
    double fontSize() const { return fontSize_; }
    const QString& message() const { return message_; }
    qint64 countedSeconds() const { return study_.counter().seconds(); }
    Player* player() const { return player_; }
    VideoControlBarController* barController() const { return barController_; }
    VideoControlBarWidget* bar() const { return bar_; }
    SubtitleWidget* subtitleWidget() const { return subtitle_; }
    ResourceDetailPanel* panel() const { return panel_; }
    LearnStatusSwitch* statusSwitch() const { return switch_; }
    QWidget* playerArea() const;
    QWidget* headerRow() const { return frame_.header(); }
    QWidget* backButton() const { return frame_.backButton(); }
    ElidedLabel* titleLabel() const { return title_; }
    ResumePrompt* resumePrompt() const { return study_.resumePrompt(); }
    // Store reads of folder file lists during this opening.
    int folderReads() const { return folderReads_; }

Q_SIGNALS:
    // The first load ended (played, empty or failed) and the resume prompt has been decided.
    void opened();
    // A switch, step or pass ended.
    void settled();

protected:
    void onFolderDelete(const FolderOperationEvent& event) override;
    void onFolderUpdateStatus(const FolderOperationEvent& event) override;
    void onToggleFullScreen(bool value) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct LoadResult {
        std::optional<QList<Subtitle>> lines;
        std::optional<ResourceFile> row;
        bool exists = false;
    };
    enum class Outcome { played, missing, unplayable, stale };
    // What a step restores when it ends without playing.
    struct Snapshot {
        QList<ResourceFile> fileList;
        int currentIndex = 0;
        QString folderName;
        QString folderId;
        QList<ParsedSubtitleSegment> segments;
    };

    void build();
    void refresh();
    void refreshTitle();
    QCoro::Task<void> open();
    QCoro::Task<void> initializeFirst(QString fileId);
    QCoro::Task<void> initializeParams();
    QCoro::Task<LoadResult> loadFile(QString fileId);
    bool checkFileExists(const ResourceFile& row);
    QCoro::Task<QList<ResourceFile>> folderFiles(QString folderId, int status);
    QCoro::Task<Outcome> enterFolder(QString fileId, QString folderId, QString folderName,
                                     ChangeAction action);
    QCoro::Task<Outcome> changeResourceFile(QString fileId, ChangeAction action, bool isSkipNotFound,
                                            std::optional<LoadResult> loaded = std::nullopt);
    QCoro::Task<bool> initializeVideo(QString filePath, std::optional<QString> bookmark);
    QCoro::Task<void> resetSubtitleList();
    QCoro::Task<void> step(int direction);
    void restore(const Snapshot& snapshot);
    void endOfList();
    void onCompleted(bool completed);
    void onSubtitleChange(const std::optional<ParsedSubtitleSegment>& segment);
    void onOpenFailed(const QString& source, const QString& text);
    void onWindowEvent(const QString& event);
    void scrollToCurrentPlayingFile();
    void saveLearningSeconds(bool evenWhenZero = true);
    // After a save, the file's stored learning time in the file list, the folder cache and its card.
    static QCoro::Task<void> showLearnTimeAfter(QPointer<ResourceDetail> self, QCoro::Task<void> save,
                                                QString fileId);
    void setLearnTime(const QString& fileId, qint64 seconds);
    QCoro::Task<void> showLastPlayDialog();
    // Stores the learning seconds of the file on screen and reports the words heard, once:
    // when the page closes or, before that, when the session ends.
    void finishStudy();
    void disposePlayer();
    void setMessage(const QString& text);
    ResourceBaseOptionItem currentFolderItem() const;

    QString fileId_;
    bool isBackList_;
    ResourceDetailServices services_;

    // Page state.
    bool loading_ = false;
    bool firstLoadDone_ = false;
    // Where the opening file starts (ms), taken by its first open; none: its beginning.
    std::optional<qint64> startAtMs_;
    bool continuing_ = false;
    // The opening file's name, the title while no file plays (it could not be played).
    QString openingName_;
    QList<ParsedSubtitleSegment> segments_;
    QString currentEnglish_;
    QString currentChinese_;
    QString currentSubtitleId_;
    int currentSentenceIndex_ = 0;
    bool collapsed_ = true;
    QList<ResourceFile> fileList_;
    QString folderName_;
    QString folderId_;
    QString currentFileId_;
    std::optional<ResourceFile> currentFile_;
    int currentIndex_ = 0;
    int folderStatus_ = 0;
    QList<ResourceBaseOptionItem> learnedFolders_;
    QList<ResourceBaseOptionItem> unlearnedFolders_;
    QHash<QString, QList<ResourceFile>> folderCache_;
    int folderReads_ = 0;
    bool folderDeleted_ = false;
    double fontSize_ = DetailOptions::kMinFontSize;
    DialogItem subtitleMode_;
    DialogItem loopMode_;
    QString message_;
    // Page switches: a newer switch or step makes an older one give up after its next await.
    quint64 switchGeneration_ = 0;
    quint64 stepGeneration_ = 0;
    bool steppingOver_ = false;
    std::optional<QString> lastOpenFailure_;
    // The page's own keys, bound after the bar's and listed in the key help.
    QList<ShortcutConfig> pageKeys_;

    bool counterStarted_ = false;
    bool disposed_ = false;
    bool studyFinished_ = false;
    PlayerPageStudy study_{*services_.elapsed};

    // Parts.
    Player* player_ = nullptr;
    VideoControlBarController* barController_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QWidget* main_ = nullptr;
    QWidget* deletedView_ = nullptr;
    PlayerPageFrame frame_{PlayerPageFrame::Notice::windowOnly};
    ElidedLabel* title_ = nullptr;
    PlayerArea* area_ = nullptr;
    QWidget* videoView_ = nullptr;
    SubtitleWidget* subtitle_ = nullptr;
    QWidget* closeLayer_ = nullptr;
    VideoControlBarWidget* bar_ = nullptr;
    ResourceDetailPanel* panel_ = nullptr;
    QWidget* spinner_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    LearnStatusSwitch* switch_ = nullptr;
    QWidget* fontButton_ = nullptr;
    QWidget* subtitleButton_ = nullptr;
    QWidget* episodesButton_ = nullptr;
    QWidget* helpButton_ = nullptr;
    QWidget* fullScreenButton_ = nullptr;
    QPointer<QWidget> shortcutHelp_;
    SentenceWheelStepper* wheel_ = nullptr;
    int windowListener_ = -1;
    PlayerPageKeys* road_ = nullptr;
};

} // namespace orvan
