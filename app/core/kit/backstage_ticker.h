#pragma once
#include "core/base/backstage_job.h"

#include <QPointer>
#include <QWidget>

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

private:
    void rebuild();
    QWidget* buildRow(const BackstageJobPtr& job, int index);

    QPointer<BackstageJobCollection> collection_;
    int animationMs_;
    int counter_ = 0;
    QTimer* timer_;
    QString identity_;
    QPointer<QWidget> row_;
};

} // namespace orvan
