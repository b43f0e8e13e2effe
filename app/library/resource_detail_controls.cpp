// The player page's panel, learned status, full screen, subtitle and option menus, keys, and the
// learning time, resume prompt and closing.
#include "resource_detail.h"

#include "core/base/app_exception.h"
#include "core/base/app_shutdown.h"
#include "core/base/log.h"
#include "core/base/message_sink.h"
#include "core/base/spawn.h"
#include "core/base/window_manager.h"
#include "core/kit/elided_label.h"
#include "core/kit/font_size_adjustment.h"
#include "core/kit/kit_icons.h"
#include "core/kit/modal_overlay.h"
#include "core/kit/ov_input_field.h"
#include "core/kit/page_keys.h"
#include "language/learn_helper.h"
#include "learn_status_switch.h"
#include "library_paint.h"
#include "library_router.h"
#include "player/key_help_picture.h"
#include "player/player_key_help_card.h"
#include "player/player_page_keys.h"
#include "player/player_picture.h"
#include "player/player_text.h"
#include "player/sentence_wheel_stepper.h"
#include "player/subtitle_widget.h"
#include "player/translation_overlay_hook.h"
#include "player/video_control_bar_controller.h"
#include "player/video_control_bar_keymap.h"
#include "player/video_control_bar_widget.h"
#include "player/video_tap_layer.h"
#include "resource_controller.h"
#include "resource_detail_area.h"
#include "resource_detail_panel.h"
#include "resource_detail_settings.h"
#include "store/resource_database_helper.h"
#include "store/subtitle_api.h"
#include "store/sys_setting_api.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <utility>

namespace orvan {

using RDH = ResourceDatabaseHelper;

// ---- Panel, status, full screen ------------------------------------------------------------

void ResourceDetail::toggleCollapse() {
    // The flag flips at once while area_->panelWidth follows during the animation, so collapsed()
    // already gives the end state while the panel still slides.
    collapsed_ = !collapsed_;
    const int from = area_->panelWidth;
    const int to = collapsed_ ? 0 : ResourceDetailPanel::kWidth;
    auto* animation = new QVariantAnimation(this);
    // A panelAnimationMs of zero or less becomes 1 ms, so the width still reaches its end value
    // through the animation.
    animation->setDuration(std::max(1, services_.panelAnimationMs));
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    animation->setStartValue(from);
    animation->setEndValue(to);
    // Each step lays the whole area out again, because place() also fits the subtitle beside the
    // panel. The panel is hidden only when the width arrives at 0.
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        area_->panelWidth = v.toInt();
        area_->place();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    if (!collapsed_) {
        panel_->setFiles(fileList_, currentFileId_);
        scrollToCurrentPlayingFile();
    }
    refresh();
}

void ResourceDetail::scrollToCurrentPlayingFile() {
    panel_->setFiles(fileList_, currentFileId_);
    QPointer<ResourceDetail> self(this);
    // The scroll waits for the next turn of the event loop, after the rest of the caller has run.
    // The current file is looked up then, not now, so a switch in between scrolls to the newer
    // file.
    QTimer::singleShot(0, this, [self] {
        if (!self || self->fileList_.isEmpty()) return;
        for (int j = 0; j < self->fileList_.size(); ++j)
            if (self->fileList_[j].id == self->currentFileId_)
                self->panel_->scrollToIndex(j, self->services_.scrollAnimationMs);
    });
}

QCoro::Task<void> ResourceDetail::toggleStatus(bool learned) {
    QPointer<ResourceDetail> self(this);
    if (currentFileId_.isEmpty()) co_return;
    const int status = learned ? RDH::kLearned : RDH::kUnlearned;
    // The id is kept because another file may be playing when the store answers; the new status
    // still goes to the file it was asked for.
    const QString fileId = currentFileId_;
    const std::optional<UpdateStatusDto> answer =
        co_await RDH::updateFileStatus(fileId, QString::number(status));
    // The page may be destroyed during the await, so no member is touched before this check.
    if (!self) co_return;
    if (!answer) {
        MessageSink::instance().error(QString::fromUtf8("更新状态失败"));
        co_return;
    }
    // When the change moved the folder, the controller's current folder is replaced by the one in
    // the answer, with the new status. back() later announces that folder.
    if (answer->isFolderMoved) {
        if (auto* controller = ResourceController::find())
            controller->setCurrentFolder(
                ResourceBaseOptionItem{answer->directoryId, answer->directoryName, status, {}, {}});
    }
    // The copy in currentFile_ changes only if it is still the same file, while the list is
    // searched by id. Both must agree with what the panel is given next.
    if (currentFile_ && currentFile_->id == fileId) currentFile_->status = status;
    for (ResourceFile& f : fileList_)
        if (f.id == fileId) f.status = status;
    panel_->setFiles(fileList_, currentFileId_);
    MessageSink::instance().success(QString::fromUtf8("更新状态成功"));
    refresh();
}

bool ResourceDetail::closePanel() {
    if (collapsed_) return false;
    toggleCollapse();
    return true;
}

void ResourceDetail::videoFullScreen() {
    frame_.toggleFullScreen(eventBus());
    refresh();
}

void ResourceDetail::onToggleFullScreen(bool value) {
    frame_.windowFullScreenChanged(eventBus(), value, [this] { refresh(); });
}

void ResourceDetail::onFolderDelete(const FolderOperationEvent& event) {
    // Events for other folders are ignored. A file without a directoryId is compared as an empty
    // id.
    if (!currentFile_ || event.folder.id != currentFile_->directoryId.value_or(QString())) return;
    // The folder took the file's records with it: nothing is saved for it any more.
    folderDeleted_ = true;
    study_.closeResumePrompt();
    // The stop runs as a spawned task, so this handler refreshes the page without waiting for
    // playback to end.
    spawn(player_->stop(), QStringLiteral("文件夹已删除，停止播放"));
    refresh();
}

void ResourceDetail::onFolderUpdateStatus(const FolderOperationEvent& event) {
    Log::info(QStringLiteral("文件夹状态更新事件: %1 (%2) 状态：%3")
                  .arg(event.folder.name, event.folder.id,
                       event.folder.status ? QString::number(*event.folder.status) : QStringLiteral("null")));
    // An event without a status is logged and otherwise changes nothing.
    if (!event.folder.status) return;
    folderStatus_ = *event.folder.status;
    if (currentFile_) currentFile_->status = *event.folder.status;
    for (ResourceFile& f : fileList_)
        f.status = *event.folder.status;
    panel_->setFiles(fileList_, currentFileId_);
    refresh();
}

ResourceBaseOptionItem ResourceDetail::currentFolderItem() const {
    // The id and status come from the playing file's own record and only the name from the page.
    // With no current file the id is empty and the status stays unset.
    ResourceBaseOptionItem item;
    item.id = currentFile_ ? currentFile_->directoryId.value_or(QString()) : QString();
    item.name = folderName_;
    if (currentFile_ && currentFile_->status) item.status = int(*currentFile_->status);
    return item;
}

void ResourceDetail::back() {
    // Both events go out before the route changes. The location event needs a controller that has
    // a current folder; otherwise only the refresh is announced.
    ResourceEventBus::emitFolderRefreshed();
    if (auto* controller = ResourceController::find(); controller && controller->currentFolder())
        ResourceEventBus::emitFolderLocation(controller->currentFolder());
    // Without isBackList_ the page is popped and asks for a refresh; with it, the list opens at
    // the folder of the file now playing, which need not be the one the page was opened from.
    if (!isBackList_)
        LibraryRouter::pop({{QStringLiteral("refresh"), true}});
    else
        LibraryRouter::navigateToList(currentFolderItem());
}

// ---- Subtitles, settings, keys ---------------------------------------------------------------

void ResourceDetail::onSubtitleChange(const std::optional<ParsedSubtitleSegment>& segment) {
    // When no line is showing, the previous sentence stays in the members, so openTranslation()
    // and toggleSubtitleDisplay() still work from it.
    if (!segment) return;
    currentSentenceIndex_ = int(segment->key());
    currentEnglish_ = segment->english();
    currentChinese_ = segment->chinese();
    currentSubtitleId_ = segment->id().value_or(QString());
    // One record per sentence shown; pieces without a letter ("—", "2024") are no words.
    QStringList words;
    // The letters only decide whether a piece counts; the piece itself is kept as split. "Hello —
    // 2024 world." gives "Hello" and "world.", full stop included.
    for (const QString& piece : segment->english().split(QLatin1Char(' ')))
        if (!LearnHelper::asciiLetters(piece).isEmpty()) words << piece;
    // Nothing is recorded once finishStudy() has run, since the words have then been submitted.
    if (services_.recordWords && !studyFinished_ && !currentFileId_.isEmpty() && !words.isEmpty())
        services_.recordWords(words, currentFileId_);
    refresh();
}

void ResourceDetail::openTranslation(const QStringList& tokens, bool isPhrase,
                                     const std::optional<QString>& abbr) {
    // The path stays empty when the current file is not in the list or has no stored path.
    QString path;
    for (const ResourceFile& f : fileList_)
        if (f.id == currentFileId_) path = f.filePath.value_or(QString());
    TranslationRequest request;
    // The tokens travel as one comma-joined text: "look" and "up" become "look,up".
    request.text = tokens.join(QLatin1Char(','));
    request.context = this;
    request.onClose = [] {};
    request.sentence = currentEnglish_;
    request.videoPath = path;
    if (!segments_.isEmpty()) {
        // The index was noted at the last subtitle change and may not fit the present list, so it
        // is clamped: index 12 with 10 segments gives 9. Without segments the request carries no
        // subtitle at all.
        const int index = std::clamp(currentSentenceIndex_, 0, int(segments_.size()) - 1);
        const ParsedSubtitleSegment& s = segments_[index];
        Subtitle line;
        line.id = s.id();
        // The texts are those last shown, while the id and the times come from the segment at the
        // index.
        line.english = currentEnglish_;
        line.chinese = currentChinese_;
        line.startMillisecond = std::chrono::duration_cast<std::chrono::milliseconds>(s.start()).count();
        line.endMillisecond = std::chrono::duration_cast<std::chrono::milliseconds>(s.end()).count();
        line.videoFileId = currentFileId_;
        request.subtitle = line;
    }
    request.isSentence = isPhrase;
    request.abbr = abbr;
    Log::debug(QStringLiteral("选中: ") + request.text + QStringLiteral(" 词性: ") +
               abbr.value_or(QString()) + (isPhrase ? QStringLiteral(" (短语)") : QString()));
    TranslationOverlayHook::showTranslationDialog(request);
}

void ResourceDetail::setSubtitleMode(const DialogItem& mode) {
    subtitleMode_ = mode;
    Log::debug(QStringLiteral("字幕模式: ") + mode.toString());
    saveDetailSetting(kDetailSubtitleModeSetting, mode.valueText(), QStringLiteral("保存字幕模式"));
    refresh();
}

void ResourceDetail::toggleSubtitleDisplay() {
    // The next mode depends on the present one and also on the texts of the current sentence, so
    // the same key can lead to different modes on different lines.
    const QString next =
        DetailOptions::nextSubtitleMode(subtitleMode_.value, currentEnglish_, currentChinese_);
    subtitleMode_ = DialogItem::fromValue(DetailOptions::subtitleModes(), next);
    Log::debug(QStringLiteral("字幕模式: ") + subtitleMode_.toString());
    saveDetailSetting(kDetailSubtitleModeSetting, next, QStringLiteral("保存字幕模式"));
    refresh();
}

void ResourceDetail::setFontSize(double size) {
    // Clamping comes before saving, so the stored size is within the allowed range too.
    fontSize_ = std::clamp(size, DetailOptions::kMinFontSize, DetailOptions::kMaxFontSize);
    saveDetailSetting(kDetailFontSizeSetting, DetailOptions::fontSizeText(fontSize_),
                      QStringLiteral("保存字幕字号"));
    refresh();
}

QWidget* ResourceDetail::showFontSizePopup() {
    QPointer<ResourceDetail> self(this);
    // The maximum is passed before the minimum, then the present size. The callback holds a
    // QPointer because the popup may still report a size after the page is gone.
    return FontSizeAdjustment::TogglePopup(
        fontButton_,
        [self](double v) {
            if (self) self->setFontSize(v);
        },
        DetailOptions::kMaxFontSize, DetailOptions::kMinFontSize, fontSize_);
}

namespace {
// A menu of options over the window: a transparent full-window layer that closes on a tap, and
// a dark panel at the given place.
QWidget* optionMenu(QWidget* anchor, const QList<DialogItem>& items, const DialogItem& current,
                    QPoint topLeft, int width, int rowHeight,
                    std::function<void(const DialogItem&)> onSelected) {
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("optionMenu"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    // The selector names the panel, so its border and rounded corners do not pass down to the
    // buttons inside.
    panel->setStyleSheet(QStringLiteral("#optionMenu { background:#1E1E22; border:1px solid #3A3A40;"
                                        " border-radius:12px; }"));
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(0, 20, 0, 20);
    col->setSpacing(0);
    // The overlay is made before the buttons because each button's click handler needs the guard
    // to close it.
    auto* overlay = new ModalOverlay(panel, Qt::transparent, true, ModalOverlay::Placement::free);
    QPointer<ModalOverlay> guard(overlay);
    for (const DialogItem& item : items) {
        // An item is marked only when both it and the current choice have a value; two missing
        // values do not count as equal.
        const bool selected = item.value && current.value && *item.value == *current.value;
        auto* button = new QPushButton(item.label.value_or(QString()));
        button->setFixedHeight(rowHeight);
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);
        const int picture = LoopModeButton::pictureOf(item.value);
        // The icon needs both an image on the item and a picture for its value; a negative number
        // means there is none.
        if (item.image && picture >= 0) {
            QPixmap pm(18, 18);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            PlayerPicture::paint(p, PlayerPicture::Kind(picture), QRectF(0, 0, 18, 18),
                                 selected ? VideoControlBarWidget::activeBlue() : QColor(Qt::white));
            // Painting must end before the pixmap is copied into the icon.
            p.end();
            button->setIcon(QIcon(pm));
        }
        button->setStyleSheet(
            QStringLiteral("QPushButton { color:%1; background:%2; border:none; font-size:14px; }"
                           "QPushButton:hover { background:#2C2C32; }")
                .arg(selected ? QStringLiteral("#0082F9") : QStringLiteral("white"),
                     selected ? QStringLiteral("#141418") : QStringLiteral("transparent")));
        // The item and the callback are captured by value, as the loop and this function are over
        // when a click comes. The choice is delivered before closing, and the guard covers a
        // handler that has already removed the overlay.
        QObject::connect(button, &QPushButton::clicked, panel, [guard, item, onSelected] {
            if (onSelected) onSelected(item);
            if (guard) guard->close();
        });
        col->addWidget(button);
    }
    panel->setFixedWidth(width);
    // The panel needs its final size before the clamping below. Four rows of 48 with margins of 20
    // above and below make it 232 high.
    panel->adjustSize();
    if (!overlay->open()) return nullptr;
    QWidget* window = overlay->parentWidget();
    // The whole menu stays inside the window: at a width of 800, a 140-wide menu asked for at x
    // 700 moves to 660. A window smaller than the menu gives an upper bound of 0, which keeps the
    // bounds of std::clamp in order.
    const QPoint clamped(std::clamp(topLeft.x(), 0, std::max(0, window->width() - panel->width())),
                         std::clamp(topLeft.y(), 0, std::max(0, window->height() - panel->height())));
    panel->move(clamped);
    Q_UNUSED(anchor);
    return overlay;
}
} // namespace

QWidget* ResourceDetail::showSubtitleDialog() {
    QWidget* anchor = subtitleButton_;
    if (!anchor || !anchor->isVisible() || !anchor->window()) return nullptr;
    const QList<DialogItem>& items = DetailOptions::subtitleModes();
    const QPoint at = anchor->mapTo(anchor->window(), QPoint(0, 0));
    // The menu goes above its button. With three items and a button 40 wide and 30 high at (500,
    // 600), it starts at (480, 435); its height of 148 ends it at 583.
    const QPoint topLeft(at.x() + (anchor->width() - 80) / 2,
                         at.y() - 25 * int(items.size()) - anchor->height() - 60);
    QPointer<ResourceDetail> self(this);
    return optionMenu(anchor, items, subtitleMode_, topLeft, 120, 36, [self](const DialogItem& item) {
        if (self) self->setSubtitleMode(item);
    });
}

QWidget* ResourceDetail::showLoopModeMenu() {
    QWidget* anchor = panel_->loopButton();
    if (!anchor || !anchor->isVisible() || !anchor->window()) return nullptr;
    const QPoint at = anchor->mapTo(anchor->window(), QPoint(0, anchor->height()));
    QPointer<ResourceDetail> self(this);
    // The right edges of menu and button line up: a button 30 wide at x 900 puts the menu at 790,
    // and both end at 930. The menu starts 4 pixels below the button.
    return optionMenu(anchor, DetailOptions::loopModes(), loopMode_,
                      QPoint(at.x() + anchor->width() - 140, at.y() + 4), 140, 48,
                      [self](const DialogItem& item) {
                          if (self) self->setLoopMode(item);
                      });
}

void ResourceDetail::showKeyboardShortcutHelp() {
    // The same call opens and closes the help, so a second press of the key takes this branch.
    if (shortcutHelp_) {
        // The cast relies on shortcutHelp_ holding only what KeyHelpPicture::showOver() returned.
        static_cast<ModalOverlay*>(shortcutHelp_.data())->close();
        shortcutHelp_ = nullptr;
        refresh();
        return;
    }
    QPointer<ResourceDetail> self(this);
    // The bar's and the page's keys.
    auto* card =
        new PlayerKeyHelpCard(VideoControlBarKeymap::helpRows(pageKeys_, PlayerPageKeys::helpRows()),
                              {QString::fromUtf8("点击任意处关闭")}, PlayerKeyHelpCard::darkLook(), [self] {
                                  // A tap closes the help through the toggle. The test of
                                  // shortcutHelp_ keeps a late tap from opening it again.
                                  if (self && self->shortcutHelp_) self->showKeyboardShortcutHelp();
                              });
    card->setObjectName(QStringLiteral("shortcutHelp"));
    // This callback clears the pointer when the overlay closes by another way than the toggle;
    // otherwise the next call would try to close instead of open.
    shortcutHelp_ = KeyHelpPicture::showOver(area_, card, [self] {
        if (!self) return;
        self->shortcutHelp_ = nullptr;
        self->refresh();
    });
    refresh();
}

bool ResourceDetail::onMouseWheel(int angleDeltaY) {
    // The wheel steps through sentences only while the file panel is closed and the folder still
    // exists.
    if (!collapsed_ || folderDeleted_) return false;
    const bool taken = wheel_->handleDelta(angleDeltaY);
    // Qt counts the angle in eighths of a degree, so a usual notch of 120 is logged as -15.00.
    if (taken) Log::debug(QStringLiteral("滚轮滚动: %1").arg(-angleDeltaY / 8.0, 0, 'f', 2));
    return taken;
}

void ResourceDetail::keyPressEvent(QKeyEvent* event) {
    // The player's keys reach the bar through the application's key handler.
    QWidget::keyPressEvent(event);
}

// ---- Learning time, resume prompt, closing -------------------------------------------------

void ResourceDetail::saveLearningSeconds(bool evenWhenZero) {
    // Nothing is saved after the study has finished, without a file, or before the counter first
    // started.
    if (studyFinished_ || currentFileId_.isEmpty() || !counterStarted_) return;
    const qint64 seconds = study_.counter().take();
    // With evenWhenZero a save goes ahead at zero seconds, because the playing position is stored
    // along with them.
    if (folderDeleted_ || (seconds == 0 && !evenWhenZero)) return;
    // Whole seconds are stored, rounded down: 65900 ms becomes 65.
    const qint64 position = player_ ? player_->positionMs() / 1000 : 0;
    if (!services_.saveLearnTime) return;
    // Shut-down waits for the save; the file's card then shows the time now stored.
    spawnWrite(showLearnTimeAfter(QPointer<ResourceDetail>(this),
                                  services_.saveLearnTime(seconds, currentFileId_, position), currentFileId_),
               QStringLiteral("保存学习时长"));
}

// This is static and takes a QPointer because the save has to run to its end even when the page
// closes meanwhile; the page is needed only for showing the result.
QCoro::Task<void> ResourceDetail::showLearnTimeAfter(QPointer<ResourceDetail> self, QCoro::Task<void> save,
                                                     QString fileId) {
    co_await std::move(save);
    // disposed_ covers the time between disposePlayer() and the moment the QPointer turns null.
    if (!self || self->disposed_ || !self->services_.learnTimes) co_return;
    // Values are made before the co_await: GCC 12 miscompiles a braced list inside one.
    const QStringList ids{fileId};
    // The function is copied into the coroutine, so it outlives the page if that is destroyed
    // during the read.
    auto read = self->services_.learnTimes;
    const QHash<QString, qint64> stored = co_await read(ids);
    if (!self || self->disposed_) co_return;
    self->setLearnTime(fileId, stored.value(fileId, 0));
}

void ResourceDetail::setLearnTime(const QString& fileId, qint64 seconds) {
    auto update = [&](QList<ResourceFile>& files) {
        for (ResourceFile& f : files)
            if (f.id == fileId) f.learnTime = seconds;
    };
    update(fileList_);
    // The cached folder lists are separate copies; without this, returning to a folder from the
    // cache would show the old time.
    for (QList<ResourceFile>& files : folderCache_)
        update(files);
    if (currentFile_ && currentFile_->id == fileId) currentFile_->learnTime = seconds;
    panel_->setLearnTime(fileId, seconds);
}

QCoro::Task<void> ResourceDetail::showLastPlayDialog() {
    QPointer<ResourceDetail> self(this);
    if (!services_.latestRecord || currentFileId_.isEmpty()) co_return;
    const std::optional<LastLearnRecord> record = co_await services_.latestRecord();
    if (!self || !record) co_return;
    // The prompt belongs only to the file the page was opened with, and only if that file is still
    // current after the await.
    if (record->fileId != fileId_ || currentFileId_ != fileId_) co_return;
    const qint64 duration = currentFile_ ? currentFile_->duration.value_or(0) : 0;
    if (!record->positionSeconds) co_return;
    const qint64 p = *record->positionSeconds;
    // The position must be past the first minute with more than 10 seconds left. For a video of
    // 300000 ms, 61 to 289 seconds qualify and 290 does not. An unknown duration counts as 0 and
    // gives no prompt.
    if (!(p > 60 && double(duration) / 1000.0 - double(p) > 10)) co_return;
    const QString prompted = currentFileId_;
    study_.offerResume(bar_, p, [self, prompted]() -> Player* {
        // Only while the prompted file is still the one playing.
        if (!self || self->currentFileId_ != prompted) return nullptr;
        return self->player_;
    });
}

void ResourceDetail::onWindowEvent(const QString& event) {
    if (event == QLatin1String("minimize") || event == QLatin1String("hide")) {
        // Playback goes on; only the display may sleep.
        if (videoView_) videoView_->hide();
    } else if (event == QLatin1String("restore") || event == QLatin1String("show")) {
        if (videoView_) videoView_->show();
    }
}

void ResourceDetail::finishStudy() {
    // Both the session's end and disposePlayer() lead here; the second call does nothing, so time
    // and words are handed over once.
    if (studyFinished_) return;
    study_.endSession();
    // This has to come before studyFinished_ is set, because saveLearningSeconds() returns at once
    // afterwards. The position is stored even if no seconds were counted.
    saveLearningSeconds();
    study_.counter().stop();
    // From here on nothing more is counted or recorded: the session that owns the records ends.
    studyFinished_ = true;
    // While the page is being disposed no pause is started, since the player is deleted right
    // after and the task could outlast it.
    if (!disposed_ && player_) spawn(player_->pause(), QStringLiteral("会话结束暂停"));
    if (services_.submitWordPlay) services_.submitWordPlay();
}

void ResourceDetail::disposePlayer() {
    if (disposed_) return;
    // The flag is set before finishStudy() so that it skips the pause. The player must still exist
    // during that call, which reads its position for the last save.
    disposed_ = true;
    // Nothing more is stored when the session's end already took the record.
    finishStudy();
    if (player_) {
        // The page stops listening first, so signals sent while the player is being deleted reach
        // none of its handlers.
        player_->disconnect(this);
        delete player_;
        player_ = nullptr;
    }
}

} // namespace orvan
