/*
 * Shows the entries of a job collection one at a time in a strip 30 pixels high. The timer's tick
 * advances counter_, a change of the collection does not, and both end in rebuild, which picks the
 * job, compares its identity with the shown one and replaces the row if they differ. buildRow
 * makes the new row, and an animation group slides it in while the old one leaves. finishSlide
 * must run before a row is replaced or dropped, so that at most one slide is under way. Clicks are
 * answered from shown_, a weak reference to the job on display.
 */
#include "core/kit/backstage_ticker.h"

#include "core/kit/dialog_helper.h"
#include "core/kit/kit_icons.h"
#include "core/kit/view_extensions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QTimer>

#include <algorithm>

namespace orvan {

BackstageTicker::BackstageTicker(BackstageJobCollection* collection, int periodMs, int animationMs,
                                 QWidget* parent)
    : QWidget(parent), collection_(collection ? collection : &backstageJobs()), animationMs_(animationMs),
      timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("backstageTicker"));
    setFixedHeight(30);
    connect(timer_, &QTimer::timeout, this, &BackstageTicker::tick);
    timer_->start(periodMs);
    // A change in the collection redraws at the present counter, so a status update does not skip
    // ahead to the next job.
    connect(collection_, &BackstageJobCollection::jobsChanged, this, [this] { rebuild(); });
    rebuild();
}

void BackstageTicker::tick() {
    // The counter rests while the list is empty.
    if (!collection_ || collection_->jobs().isEmpty()) return;
    ++counter_;
    rebuild();
}

QString BackstageTicker::shownMessage() const {
    if (!row_) return {};
    // The label may hold an elided text, so the whole message is read from the property buildRow
    // stored beside it.
    auto* label = row_->findChild<QLabel*>(QStringLiteral("tickerText"));
    return label ? label->property("fullText").toString() : QString();
}

namespace {
bool tellsWhy(const BackstageJobPtr& job) {
    return job && job->status == BackstageJobStatus::failed && !job->reason.isEmpty();
}
} // namespace

void BackstageTicker::openShownReason() {
    // The job is held weakly and may be gone by now; tellsWhy then gets null and the click does
    // nothing.
    const BackstageJobPtr job = shownJob();
    if (!tellsWhy(job)) return;
    DialogHelper::showNotice(job->message, job->reason);
}

void BackstageTicker::mousePressEvent(QMouseEvent* event) {
    // A failed entry's click is its own, not the title bar's window drag.
    if (event->button() == Qt::LeftButton && tellsWhy(shownJob()))
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void BackstageTicker::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && tellsWhy(shownJob()) &&
        rect().contains(event->position().toPoint())) {
        // Releasing outside the strip cancels the click, as with a button, because the rect test
        // above fails.
        event->accept();
        openShownReason();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void BackstageTicker::setAvailableWidth(int width) {
    // Every value below -1 means the same as -1, no limit, so they do not count as changes.
    width = std::max(width, -1);
    if (width == availableWidth_) return;
    availableWidth_ = width;
    // Forced, because the identity does not contain the width and an unforced rebuild would keep
    // the row elided for the old one.
    rebuild(true);
}

QSize BackstageTicker::sizeHint() const {
    return QSize(row_ ? row_->sizeHint().width() : 0, 30);
}

QWidget* BackstageTicker::buildRow(const BackstageJobPtr& job, int index) {
    Q_UNUSED(index);
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    auto* label = makeLabel(QString(), QStringLiteral("rgba(255,255,255,153)"), 12, 400, row);
    label->setObjectName(QStringLiteral("tickerText"));
    QFont f = label->font();
    f.setPixelSize(12);
    // The text is capped at 400 pixels and at what the title bar leaves (the mark, the spacing
    // and the row's end take 24).
    const int textWidth = availableWidth_ < 0 ? 400 : std::clamp(availableWidth_ - 24, 0, 400);
    const QString shown = QFontMetrics(f).elidedText(job->message, Qt::ElideRight, textWidth);
    label->setText(shown);
    label->setProperty("fullText", job->message);
    if (shown != job->message) row->setToolTip(job->message);
    if (job->status == BackstageJobStatus::failed && !job->reason.isEmpty()) {
        // A failed entry says why when clicked.
        row->setCursor(Qt::PointingHandCursor);
        // Replaces the plain tooltip set above, so the hint to click shows for short messages as
        // well.
        row->setToolTip(job->message + QString::fromUtf8("（点击查看原因）"));
    }
    layout->addWidget(label);
    QWidget* mark = nullptr;
    const QColor dim(255, 255, 255, 153);
    switch (job->status) {
    case BackstageJobStatus::pending:
    case BackstageJobStatus::running:
        mark = new ArcSpinner(14, 2, QColor(255, 255, 255, 153), 1); // pending or running
        break;
    case BackstageJobStatus::success:
    case BackstageJobStatus::failed:
    case BackstageJobStatus::canceled: {
        auto* icon = new QLabel;
        const KitIcon kind = job->status == BackstageJobStatus::success  ? KitIcon::checkCircle
                             : job->status == BackstageJobStatus::failed ? KitIcon::error
                                                                         : KitIcon::cancel;
        icon->setPixmap(KitIcons::pixmap(kind, 14, dim));
        icon->setFixedSize(14, 14);
        mark = icon;
        break;
    }
    }
    // Each status must have made a mark by here; a new status needs a case of its own above.
    mark->setObjectName(QStringLiteral("tickerMark"));
    layout->addWidget(mark);
    layout->addSpacing(0);
    row->setFixedHeight(30);
    row->adjustSize();
    int rowWidth = row->sizeHint().width() + 5;
    // The elided text can still leave the row wider than a very small limit, so the row itself is
    // cut to it too.
    if (availableWidth_ >= 0) rowWidth = std::min(rowWidth, availableWidth_);
    row->resize(rowWidth, 30);
    return row;
}

void BackstageTicker::finishSlide() {
    // Jumping to the end finishes the slide: the leaving row goes and the shown one stands in
    // place, before either may be replaced (an animation must not outlive its row).
    if (slide_) slide_->setCurrentTime(slide_->totalDuration());
}

void BackstageTicker::rebuild(bool force) {
    const auto& jobs = collection_ ? collection_->jobs() : QList<BackstageJobPtr>();
    if (jobs.isEmpty()) {
        shown_.reset();
        // The slide ends while both of its rows still exist; after that the shown row can go.
        finishSlide();
        identity_.clear();
        if (row_) row_->deleteLater();
        row_ = nullptr;
        setFixedWidth(0);
        updateGeometry();
        return;
    }
    const int n = int(jobs.size());
    // Adding n before the second remainder keeps the index within 0 to n - 1 for a negative
    // counter too: with 3 jobs, 7 gives 1 and -1 gives 2.
    const int index = ((counter_ % n) + n) % n;
    const BackstageJobPtr& job = jobs[index];
    // Set before the identity test, so that a click reaches the present job object even when an
    // equal-looking row stays.
    shown_ = job;
    const QString identity =
        QStringLiteral("job_%1_%2_%3").arg(index).arg(job->message, backstageJobStatusText(job->status));
    if (identity == identity_ && row_ && !force) return; // the same row: nothing moves
    finishSlide();
    identity_ = identity;
    QWidget* old = row_;
    QWidget* fresh = buildRow(job, index);
    row_ = fresh;
    setFixedWidth(fresh->width());
    updateGeometry();
    fresh->show();
    // A new width of the same row takes its place at once.
    if (!old || animationMs_ <= 0 || force) {
        fresh->move(0, 0);
        if (old) old->deleteLater();
        return;
    }
    // The new row slides up from one row below while the old one slides down out of the bar.
    auto* group = new QParallelAnimationGroup(this);
    group->setObjectName(QStringLiteral("tickerSlide"));
    slide_ = group;
    auto* in = new QPropertyAnimation(fresh, "pos", group);
    in->setDuration(animationMs_);
    in->setStartValue(QPoint(0, 30));
    in->setEndValue(QPoint(0, 0));
    in->setEasingCurve(QEasingCurve::OutCubic);
    auto* out = new QPropertyAnimation(old, "pos", group);
    out->setDuration(animationMs_);
    out->setStartValue(QPoint(0, 0));
    out->setEndValue(QPoint(0, 30));
    out->setEasingCurve(QEasingCurve::OutCubic);
    group->addAnimation(in);
    group->addAnimation(out);
    // The old row may be destroyed before the slide ends, for instance together with the ticker.
    QPointer<QWidget> oldGuard(old);
    connect(group, &QAbstractAnimation::finished, this, [oldGuard] {
        if (oldGuard) oldGuard->deleteLater();
    });
    // Placed below the strip before the first animation step, so it does not flash at its final
    // position.
    fresh->move(0, 30);
    // The group deletes itself when it stops, and slide_, a QPointer, then reads null, so
    // finishSlide has nothing to do.
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace orvan
