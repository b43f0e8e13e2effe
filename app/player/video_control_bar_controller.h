#pragma once
#include "language/parsed_subtitle_segment.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace orvan {

class VideoControlBarWidget;

// The page's handle on its control bar. The bar attaches itself when it starts and detaches when
// it closes (only if it is still the attached one); every operation does nothing while no bar is
// attached.
class VideoControlBarController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    VideoControlBarWidget* bar() const;
    bool isAttached() const { return !bar_.isNull(); }
    void attach(VideoControlBarWidget* bar);
    void detach(VideoControlBarWidget* bar);

    void prevSentence();
    void nextSentence();
    void playPause();
    void setUseAnimatedOpacity(bool flag);
    // Forgets the current sentence, so the next position event reports the one at the playhead.
    void clearCurrentSubtitle();
    // Clip-list start: the list becomes the bar's sentences and clip 0 is opened.
    void stratPaly(QList<ParsedSubtitleSegment> list);
    // Clip-list mode only: opens clip n of the present list when it exists.
    void stratPalyByIndex(int index);
    // After the page switched to another video: speed 0.5 again while slow-to-fast is on.
    void replaceFromSlowToFast();

Q_SIGNALS:
    void attachedChanged(bool attached);

private:
    QPointer<VideoControlBarWidget> bar_;
};

} // namespace orvan
