// The word association page's clips: the clip player of the chosen word, its subtitle modes,
// sizes and full screen, and the number of clips to play.
#include "word_association_main.h"

#include "host_api.h"

#include "clip_player_area.h"
#include "clip_thumbnailer.h"
#include "clip_timeline.h"
#include "core/base/log.h"
#include "core/base/spawn.h"
#include "core/kit/dialog_helper.h"
#include "core/kit/font_size_adjustment.h"
#include "core/kit/kit_icons.h"
#include "core/kit/kit_toast.h"
#include "core/kit/ov_input_field.h"
#include "core/kit/page_keys.h"
#include "core/kit/slide_popup.h"
#include "core/shell/app_controller.h"
#include "core/shell/ov_container.h"
#include "player/mpv_player.h"
#include "player/player.h"
#include "player/subtitle_widget.h"
#include "player/video_control_bar_keymap.h"
#include "player/video_control_bar_widget.h"
#include "player/video_view.h"
#include "relation_graph_view.h"
#include "relation_panel.h"
#include "server/user_helper.h"
#include "server/word_relevance_api.h"
#include "store/database_helper.h"
#include "store/subtitle_api.h"
#include "store/sys_setting_api.h"
#include "store/video_helper.h"
#include "translation_view.h"

#include <algorithm>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace orvan {

using namespace word_association;

namespace {

// The clip-count popup's content: two rows with a number field and up and down buttons.
class ClipCountPanel : public QWidget {
public:
    // The panel starts from the counts it is given and reports no result by itself. Whoever opens
    // it reads the two line edits, so what counts at the end is their text.
    ClipCountPanel(int learned, int unLearn, QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("clipCountPanel"));
        // A plain QWidget subclass doesn't paint a style sheet background without this attribute,
        // so the rounded dark box would be missing.
        setAttribute(Qt::WA_StyledBackground, true);
        setStyleSheet(
            QStringLiteral("#clipCountPanel { background:#232428; border-radius:10px; }"
                           "QLabel { color:#E6E6E6; font-size:13px; }"
                           "QLineEdit { color:white; background:#16171A; border:1px solid #3A3B40; "
                           "border-radius:6px; padding:2px 6px; font-size:13px; }"
                           "QToolButton { color:white; background:#34363B; border:none; border-radius:4px; }"
                           "QToolButton:hover { background:#0082F9; }"));
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(16, 14, 16, 14);
        col->setSpacing(12);
        learned_ = addRow(col, QStringLiteral("过去的视频数"), learned, &learnedValue_);
        unLearn_ = addRow(col, QStringLiteral("将来的视频数"), unLearn, &unLearnValue_);
    }
    QLineEdit* learnedField() const { return learned_; }
    QLineEdit* unLearnField() const { return unLearn_; }

private:
    // Builds one row whose accepted number lives in *slot, a member of the panel. The arrows step
    // that number and Enter copies the typed text into it, so slot must point at something that
    // lives as long as the field.
    QLineEdit* addRow(QVBoxLayout* col, const QString& text, int value, int* slot) {
        *slot = value;
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(text);
        auto* field = new QLineEdit(QString::number(value));
        field->setFixedWidth(56);
        field->setAlignment(Qt::AlignCenter);
        auto* up = new QToolButton;
        up->setText(QStringLiteral("▲"));
        up->setToolTip(QStringLiteral("增加"));
        auto* down = new QToolButton;
        down->setText(QStringLiteral("▼"));
        down->setToolTip(QStringLiteral("减少"));
        for (QToolButton* b : {up, down}) {
            b->setFixedSize(24, 14);
            b->setStyleSheet(b->styleSheet() + QStringLiteral("QToolButton { font-size:8px; }"));
        }
        auto* arrows = new QVBoxLayout;
        arrows->setSpacing(2);
        arrows->addWidget(up);
        arrows->addWidget(down);
        row->addWidget(label, 1);
        row->addWidget(field);
        row->addLayout(arrows);
        col->addLayout(row);
        // The field is the context object, so the connection ends when the field is destroyed and
        // the lambda can't write to a field that is gone.
        QObject::connect(up, &QToolButton::clicked, field, [field, slot] {
            if (*slot >= kMaxClipCount) {
                KitToast::showText(QStringLiteral("已是最大值(10)"), 800);
                return;
            }
            // Steps first and shows the new number: from 9 the field turns to 10, and the next
            // click stops at the limit check above with only a toast.
            field->setText(QString::number(++*slot));
        });
        QObject::connect(down, &QToolButton::clicked, field, [field, slot] {
            if (*slot <= kMinClipCount) {
                KitToast::showText(QStringLiteral("已是最小值(1)"), 800);
                return;
            }
            field->setText(QString::number(--*slot));
        });
        // Enter accepts the typed number. With the limits 1 and 10 that the toasts name, "12"
        // becomes 10, "0" becomes 1, and an empty or non-numeric text leaves the slot as it was.
        QObject::connect(field, &QLineEdit::returnPressed, field, [field, slot] {
            bool ok = false;
            const int v = field->text().trimmed().toInt(&ok);
            if (!ok) {
                KitToast::showText(QStringLiteral("请输入有效的数字"), 1000);
            } else if (v < kMinClipCount) {
                KitToast::showText(QStringLiteral("最小值为1"), 800);
                *slot = kMinClipCount;
            } else if (v > kMaxClipCount) {
                KitToast::showText(QStringLiteral("最大值为10"), 800);
                *slot = kMaxClipCount;
            } else {
                *slot = v;
            }
            // Writing the slot back shows the number that really counts: a clamped value replaces
            // the typed one, and unreadable text gives way to the last accepted number.
            field->setText(QString::number(*slot));
        });
        return field;
    }
    QLineEdit* learned_;
    QLineEdit* unLearn_;
    int learnedValue_ = 0;
    int unLearnValue_ = 0;
};

} // namespace

// ---- clips ----

void WordAssociationMain::playIndex() {
    // Without segments nothing changes, not even the empty-page flag. This also ends a pending
    // chain of retries once the list has become empty.
    if (segments_.isEmpty()) return;
    showEmptyPage_ = false;
    rebuild();
    // Playback can start only on an attached controller. The rebuild above runs first, with the
    // empty page switched off, and the check comes after it.
    if (controller_->isAttached()) {
        controller_->stratPaly(segments_);
        return;
    }
    Log::info(QStringLiteral("_playIndex: VideoControlBarController state为空，延时等待..."));
    QPointer self(this);
    // Remembered so that a retry planned for an earlier playback request does nothing once
    // playGeneration_ has moved on.
    const quint64 generation = playGeneration_;
    // Calls playIndex again, which plans another retry if the controller is still not attached.
    // The chain ends on attachment, an empty segment list, a changed generation or the end of the
    // page.
    QTimer::singleShot(services_.playRetryMs, this, [self, generation] {
        if (self && generation == self->playGeneration_) self->playIndex();
    });
}

// Makes cover images clip by clip and updates the timeline as it goes. The generation marks the
// run: after an await it is compared with thumbnailGeneration_, and a run that has been overtaken
// leaves without touching the clips.
QCoro::Task<void> WordAssociationMain::generateThumbnails(quint64 generation) {
    // The page can be destroyed while this coroutine is suspended, so self is tested after an
    // await before any member is used.
    QPointer self(this);
    if (clips_.isEmpty()) co_return;
    // One run at a time: an older run was told to stop (its extraction killed) and ends first, so
    // two runs never write one file.
    while (thumbnailsRunning_) {
        // The flag is tested again after waking, because another run may have started by then. A
        // waiter whose generation is no longer current gives up here.
        co_await qCoro(this, &WordAssociationMain::thumbnailRunEnded);
        if (!self || generation != thumbnailGeneration_) co_return;
    }
    const QString folder =
        co_await VideoHelper::getVideoThumbnailSaveFolder(QStringLiteral("word_association"));
    if (!self || generation != thumbnailGeneration_) co_return;
    QDir().mkpath(folder);
    thumbnailsRunning_ = true;
    // Clears the running flag and wakes the waiters on every way out of the coroutine, including
    // the early returns and an exception. Without it, one early exit would leave later runs
    // waiting for good.
    struct RunEnd {
        QPointer<WordAssociationMain> page;
        ~RunEnd() {
            if (!page) return;
            page->thumbnailsRunning_ = false;
            Q_EMIT page->thumbnailRunEnded();
        }
    } runEnd{self};
    for (qsizetype i = 0; i < clips_.size(); ++i) {
        // A copy, because clips_ can be replaced while the extraction is awaited and a reference
        // into the list could then dangle.
        const Subtitle clip = clips_[i];
        const QString id = clip.id.value_or(QString());
        // Clips that are not pack clips need an existing media file. One without it is passed over
        // and keeps the cover it had, if any.
        if (!isPackClip(clip) && (!clip.mediaPath || !QFileInfo::exists(*clip.mediaPath))) {
            thumbnailLoading_[id] = false;
            continue;
        }
        thumbnailLoading_[id] = true;
        // The timeline gets the loading mark before the wait, so the clip shows as loading during
        // the extraction and not only afterwards.
        timeline_->setThumbnailLoading(thumbnailLoading_);
        bool ok = false;
        const QString target = QDir(folder).filePath(thumbnailFileName(id));
        if (clip.mediaPath && !clip.mediaPath->isEmpty()) {
            // A failed extraction costs only its own clip: the error is logged, ok stays false and
            // the loop goes on with the next one.
            try {
                ok = co_await thumbnailer_->make(*clip.mediaPath, target, clip.startMillisecond.value_or(0));
            } catch (const std::exception& e) {
                Log::warn(QStringLiteral("缩略图生成失败: ") + QString::fromUtf8(e.what()));
            }
            if (!self) co_return;
            // A newer word's run took over: this one stops and leaves the state to it.
            if (generation != thumbnailGeneration_) co_return;
        }
        // Index i still names the clip that was extracted, because the generation was checked
        // right after the await. On failure the earlier cover stays.
        if (ok) clips_[i].cover = target;
        thumbnailLoading_[id] = false;
        // The new list is followed by the current index and the loading marks, so the three parts
        // of the timeline's state are renewed together after each finished clip.
        timeline_->setClips(clips_);
        timeline_->setCurrentIndex(currentClipIndex_);
        timeline_->setThumbnailLoading(thumbnailLoading_);
    }
    // A cover counts only if its file is on disk, and covers from before this run count too. With
    // five clips and a single existing cover, the no-clips state is not set.
    const bool anyCover = std::any_of(clips_.begin(), clips_.end(), [](const Subtitle& c) {
        return c.cover && QFileInfo::exists(*c.cover);
    });
    if (!anyCover) {
        // Playback is paused before the no-clips state is shown. This is another await, so page
        // and generation are tested once more before the flag is set.
        co_await pausePlayer();
        if (!self || generation != thumbnailGeneration_) co_return;
        showNoClips_ = true;
    }
    rebuild();
}

void WordAssociationMain::tapClip(int index) {
    if (index < 0 || index >= clips_.size()) return;
    // An unplayable clip is refused before currentClipIndex_ changes, so the selection and the
    // playback stay on the earlier clip.
    if (!clipPlayable(clips_[index])) {
        DialogHelper::showErrorMessage(QStringLiteral("当前资源不存在"));
        return;
    }
    currentClipIndex_ = index;
    controller_->stratPalyByIndex(index);
    rebuild();
}

void WordAssociationMain::onSelectionEnd(const QStringList& tokens, bool isSentence) {
    TranslationOptions options;
    // The index may lie outside the list, for instance when it is empty. The dialog then opens
    // without a subtitle and with an empty media path.
    if (currentClipIndex_ >= 0 && currentClipIndex_ < clips_.size())
        options.subtitle = clips_[currentClipIndex_];
    options.isSentence = isSentence;
    options.canCollection = false;
    const QString media = options.subtitle ? options.subtitle->mediaPath.value_or(QString()) : QString();
    // The words are joined with commas, so "take" and "off" are passed as "take,off". The page has
    // nothing to do when the panel closes, hence the empty callback.
    TranslationView::showTranslationDialog(
        tokens.join(QLatin1Char(',')), this, [] {}, english_, media, options);
}

// ---- modes, sizes, full screen ----

void WordAssociationMain::saveSetting(const QString& name, const QString& value) {
    // The lambda captures nothing and takes its strings by value, so they live in the coroutine
    // frame. Captures would die with the temporary lambda while the save is still suspended.
    spawn(
        [](QString n, QString v) -> QCoro::Task<void> {
            co_await SysSettingApi::saveSysSetting(Module::word_association, n, v);
        }(name, value),
        QStringLiteral("词联设置"));
}

// What gets stored is the value of the mode that subtitleModeOf returned, not the raw argument, so
// the saved setting matches the mode in use.
void WordAssociationMain::setSubtitleModeValue(const QString& value) {
    subtitleMode_ = subtitleModeOf(value);
    saveSetting(QStringLiteral("subtitle_mode"), subtitleMode_.value);
    refreshSubtitle();
    rebuild();
}

void WordAssociationMain::toggleSubtitleDisplay() {
    setSubtitleModeValue(nextSubtitleMode(subtitleMode_.value));
}

void WordAssociationMain::setSubtitleFontSize(double size) {
    // Rounds before clamping, so a fractional slider value such as 17.6 is kept and saved as 18,
    // within the font limits.
    subtitleFontSize_ = std::clamp(std::round(size), kMinFontSize, kMaxFontSize);
    saveSetting(QStringLiteral("font_size"), realText(subtitleFontSize_));
    refreshSubtitle();
}

void WordAssociationMain::showKeyboardShortcutHelp() {
    showShortcutHelp_ = !showShortcutHelp_;
    rebuild();
}

QWidget* WordAssociationMain::showSubtitleDialog() {
    QPointer self(this);
    const QList<DialogItem> modes = subtitleModes();
    const QString current = subtitleMode_.value;
    // The builder owns copies of the mode list and the current value, so it doesn't depend on this
    // function's locals. The highlighted row is the mode in force when the dialog was requested.
    auto builder = [self, modes, current](std::function<void()> close) -> QWidget* {
        auto* panel = new QWidget;
        panel->setObjectName(QStringLiteral("subtitleModeList"));
        panel->setAttribute(Qt::WA_StyledBackground, true);
        panel->setStyleSheet(QStringLiteral("#subtitleModeList { background:#232428; border-radius:8px; }"));
        auto* col = new QVBoxLayout(panel);
        col->setContentsMargins(6, 6, 6, 6);
        col->setSpacing(2);
        for (const DialogItem& item : modes) {
            auto* b = new QPushButton(item.label);
            b->setCursor(Qt::PointingHandCursor);
            b->setFixedHeight(28);
            b->setStyleSheet(
                QStringLiteral("QPushButton { color:%1; background:%2; border:none; border-radius:6px; "
                               "font-size:13px; } QPushButton:hover { background:#34363B; }")
                    .arg(item.value == current ? QStringLiteral("#FFFFFF") : QStringLiteral("#CCCCCC"),
                         item.value == current ? QStringLiteral("#0082F9") : QStringLiteral("transparent")));
            // Copied for the click handler, which runs long after this loop and must not refer to
            // the loop's item.
            const QString value = item.value;
            // The popup closes even if the page is gone by then; only the mode change needs the
            // page.
            QObject::connect(b, &QPushButton::clicked, b, [self, value, close] {
                if (self) self->setSubtitleModeValue(value);
                close();
            });
            col->addWidget(b);
        }
        return panel;
    };
    // The size argument grows with the list: three modes give 25 * 3 + 28 = 103.
    return SlidePopup::show(builder, subtitleButton_, PopupDirection::above, 25 * modes.size() + 28, 8, 120);
}

void WordAssociationMain::videoFullScreen() {
    // The flag flips before the event goes out, so a listener that calls onToggleFullScreen(false)
    // during the emit finds it already cleared and causes no second rebuild.
    isFullScreen_ = !isFullScreen_;
    eventBus().emit(events::fullScreen, isFullScreen_);
    rebuild();
}

// Follows only the end of full screen. A true value is ignored, since entering goes through
// videoFullScreen, which sets the flag itself.
void WordAssociationMain::onToggleFullScreen(bool value) {
    if (!value && isFullScreen_) {
        isFullScreen_ = false;
        rebuild();
    }
}

// ---- clip counts ----

void WordAssociationMain::openClipCountPopup() {
    // While a count popup is up, a further request does nothing, so two popups can't both apply
    // their fields.
    if (countPopup_) return;
    isSettingsOpen_ = true;
    rebuild();
    QPointer self(this);
    // Shared between the builder, which fills it in, and the close handler, which reads it. The
    // guarded pointers turn null if the fields are destroyed first.
    auto fields = std::make_shared<std::pair<QPointer<QLineEdit>, QPointer<QLineEdit>>>();
    const int learned = learnedNum_, unLearn = unLearnNum_;
    auto builder = [fields, learned, unLearn](std::function<void()>) -> QWidget* {
        auto* panel = new ClipCountPanel(learned, unLearn);
        fields->first = panel->learnedField();
        fields->second = panel->unLearnField();
        return panel;
    };
    // However it closes, the fields' texts are applied (typed text counts without Enter).
    auto onClosed = [self, fields, learned, unLearn] {
        if (!self) return;
        self->isSettingsOpen_ = false;
        self->rebuild();
        // If a field is already gone, the number from opening time stands in for it. With both
        // gone and the counts unchanged since, applyClipCounts finds no difference and stops.
        const QString a = fields->first ? fields->first->text() : QString::number(learned);
        const QString b = fields->second ? fields->second->text() : QString::number(unLearn);
        spawn(self->applyClipCounts(a, b), QStringLiteral("词联视频数"));
    };
    countPopup_ = SlidePopup::show(builder, settingsButton_, PopupDirection::above, 110, 10, 240, onClosed);
    // No popup means its close handler can't be relied on to reset the settings flag, so that is
    // undone here.
    if (!countPopup_) {
        isSettingsOpen_ = false;
        rebuild();
    }
}

// Takes the texts by value because the coroutine outlives the close handler's strings. It checks
// both numbers, stores them and then reopens the chosen word.
QCoro::Task<void> WordAssociationMain::applyClipCounts(QString learnedText, QString unLearnText) {
    QPointer self(this);
    bool okA = false, okB = false;
    const int a = learnedText.trimmed().toInt(&okA);
    const int b = unLearnText.trimmed().toInt(&okB);
    // The pair is accepted or refused as a whole: "3" with "12" changes neither count. Nothing is
    // clamped here, unlike on Enter in the popup.
    if (!okA || !okB || a < kMinClipCount || a > kMaxClipCount || b < kMinClipCount || b > kMaxClipCount) {
        KitToast::showText(QStringLiteral("请输入 1-10 的数字"), 1000);
        co_return;
    }
    // Closing the popup without a change ends here, so playback isn't paused and the word isn't
    // reloaded.
    if (a == learnedNum_ && b == unLearnNum_) co_return;
    {
        WaitFormGuard wait(QStringLiteral("正在应用设置..."));
        // A failed pause is swallowed on purpose of the flow: the new counts are stored whether or
        // not the player could be paused.
        try {
            co_await pausePlayer();
        } catch (...) {
        }
        if (!self) co_return;
        learnedNum_ = a;
        unLearnNum_ = b;
        saveSetting(QStringLiteral("learned_num"), QString::number(a));
        saveSetting(QStringLiteral("un_learn_num"), QString::number(b));
    }
    if (!selectedEntry_) co_return;
    // A copy held in this frame, because selectedEntry_ may be replaced while the awaited call
    // below is still using the entry.
    const WordResource entry = *selectedEntry_;
    // An entry without a video file id is looked up again by its word and abbreviation; one with
    // an id is passed on directly as the chosen record.
    if (!entry.videoFileId)
        co_await onWordTap(entry.word.value_or(QString()), entry.abbr, std::nullopt, false);
    else
        co_await chooseWord(entry, entry, std::nullopt, true);
}

} // namespace orvan
