#pragma once
// How screens open the player pages without including the folders that hold them: the learning
// catalogue, the reading lists and the personal pages ask the installed factory for a page and
// push it on their navigator. The composition root installs the program's factory; tests install
// their own (pages with a fake player). Without one installed, nothing can be opened.
#include "server/reading_records.h"
#include "server/resource_records.h"

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace orvan {

// The server-video page: the resource to play first, the episode list it steps through, the
// level's folders that sequential play continues into (none when the list stands alone) and the
// class sent when another folder's list is fetched (none and "全部" send none).
struct VideoPlayPageArgs {
    QString frid;
    std::vector<NewFileResourceDto> resources;
    std::optional<std::vector<NewFileResourceDto>> folders;
    std::optional<QString> classify;
};

// The video course page: the video to play first and the course's videos in list order.
struct VideoCoursePageArgs {
    QString id;
    std::vector<ResourceClassRoomContentDto> videos;
};

// The reading page: the text to open first; its content list is the user's collection of texts
// instead of the text's folder (fromCollect), or what listProvider gives (the study history).
struct AudioPlayPageArgs {
    QString contentId;
    bool fromCollect = false;
    std::function<QCoro::Task<std::vector<ReadingContentListDto>>()> listProvider;
};

class PlayerPageFactory {
public:
    virtual ~PlayerPageFactory() = default;

    // A new page without a parent; the caller pushes it and owns it from then on.
    virtual QWidget* createVideoPlayPage(VideoPlayPageArgs args) = 0;
    virtual QWidget* createVideoCoursePage(VideoCoursePageArgs args) = 0;
    virtual QWidget* createAudioPlayPage(AudioPlayPageArgs args) = 0;

    // The installed factory, or nullptr.
    static PlayerPageFactory* installed();
    static void install(PlayerPageFactory* factory); // not owned; nullptr removes
};

} // namespace orvan
