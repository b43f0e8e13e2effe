#pragma once
#include "core/base/backstage_job.h"

#include <QPointer>
#include <QWidget>

class QAbstractAnimation;
class QTimer;

namespace orvan {

// The title bar's job ticker: one job at a time, moving on every period; a changed row slides
// up into place from below.
class BackstageTicker : public QWidget {
    Q_OBJECT
public:
    explicit BackstageTicker(BackstageJobCollection* collection = nullptr, int periodMs = 3000,
                             int animationMs = 320, QWidget* parent = nullptr);

    int counter() const { return counter_; }
    // The identity of the row shown now ("" when the list is empty).
    QString rowIdentity() const { return identity_; }
    QString shownMessage() const;
    // One tick of the period (the timer calls it; tests may too).
    void tick();
    QSize sizeHint() const override;
    // The most width the ticker may take (-1: no limit beyond its own text cap). A longer text is
    // elided to it; the full text is the row's tooltip.
    void setAvailableWidth(int width);
    int availableWidth() const { return availableWidth_; }
    // The job shown now (none while the list is empty).
    BackstageJobPtr shownJob() const { return shown_.lock(); }
    // A click on a failed job's entry tells why it failed.
    void openShownReason();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void rebuild(bool force = false);
    // Ends a running slide at once, in its end state.
    void finishSlide();
    QWidget* buildRow(const BackstageJobPtr& job, int index);

    QPointer<BackstageJobCollection> collection_;
    int animationMs_;
    int availableWidth_ = -1;
    int counter_ = 0;
    QTimer* timer_;
    QString identity_;
    std::weak_ptr<BackstageJob> shown_;
    QPointer<QWidget> row_;
    QPointer<QAbstractAnimation> slide_;
};

} // namespace orvan
