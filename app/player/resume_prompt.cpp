/*
 * Runs a confirm dialog with a countdown. open() shows the dialog and starts the timer, and each
 * tick renames the cancel button until the count ends. Accepting, cancelling, timing out and
 * close() all end in finish(), which stops the timer. tag_ is set exactly while the prompt regards
 * its dialog as open.
 */
#include "resume_prompt.h"

#include "core/kit/dialog_helper.h"
#include "store/video_helper.h"

#include <QLabel>
#include <QPointer>

namespace orvan {

ResumePrompt::ResumePrompt(int countdownSeconds, int periodMs, QObject* parent)
    : QObject(parent), countdownStart_(countdownSeconds), countdown_(countdownSeconds) {
    timer_.setInterval(periodMs);
    connect(&timer_, &QTimer::timeout, this, &ResumePrompt::tick);
}

ResumePrompt::~ResumePrompt() {
    timer_.stop();
    if (tag_) DialogHelper::dismissConfirmDialog(*tag_);
}

QString ResumePrompt::text(qint64 positionSeconds) {
    return QString::fromUtf8("上次播放到 ") +
           VideoHelper::formatDuration(positionSeconds, QStringLiteral("00:00"), false) +
           QString::fromUtf8(" ，是否继续播放？");
}

void ResumePrompt::open(qint64 positionSeconds, std::function<void()> onContinue) {
    // A second call while the dialog is up does nothing; its onContinue is dropped.
    if (tag_) return;
    auto* content = new QLabel(text(positionSeconds));
    content->setWordWrap(true);
    content->setStyleSheet(QStringLiteral("color:white; font-size:14px;"));
    countdown_ = countdownStart_;
    ConfirmDialogOptions options;
    options.confirmText = QString::fromUtf8("继续播放");
    options.cancelText = QString::fromUtf8("取消（%1s）").arg(countdown_);
    options.isConfirmEnabled = true;
    // Enter continues as "继续播放" does; Esc cancels as "取消" does (every confirm dialog).
    options.enterConfirms = true;
    // The dialog's callbacks hold a guarded pointer, so they do nothing once the prompt is
    // destroyed.
    QPointer<ResumePrompt> self(this);
    options.onCancel = [self] {
        if (!self) return;
        // The dialog closed itself.
        self->tag_.reset();
        self->finish();
    };
    auto confirm = [self, onContinue = std::move(onContinue)] {
        if (!self) return;
        // Closing first means onContinue finds the prompt already closed and may open it again.
        self->close();
        if (onContinue) onContinue();
    };
    tag_ = DialogHelper::showConfirmDialog(QString::fromUtf8("继续播放"), content, confirm, 350, options);
    timer_.start();
}

void ResumePrompt::tick() {
    if (!tag_) {
        finish();
        return;
    }
    --countdown_;
    // From 5, four ticks show 4 to 1 and the fifth closes, five periods after opening.
    if (countdown_ < 1) {
        close();
        return;
    }
    const QString text = QString::fromUtf8("关闭（%1s）").arg(countdown_);
    DialogHelper::withTag(*tag_, [&text](DialogConfirmStateController* c) { c->setCancelText(text); });
}

void ResumePrompt::close() {
    if (tag_) {
        // The tag is cleared before the dismissal, so a nested close() finds nothing left to
        // dismiss.
        const QString tag = *tag_;
        tag_.reset();
        DialogHelper::dismissConfirmDialog(tag);
    }
    finish();
}

void ResumePrompt::finish() {
    // The running timer marks a prompt not yet reported closed, so a repeated finish() emits
    // nothing.
    const bool wasRunning = timer_.isActive();
    timer_.stop();
    if (wasRunning) Q_EMIT closed();
}

} // namespace orvan
