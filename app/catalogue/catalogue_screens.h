#pragma once
// The first screens of the learning menu's modes and the pages the catalogue opens that other
// parts of the application provide, made in one place so that each is created anew per tap.
#include "server/resource_records.h"

#include <QString>
#include <QWidget>

class QPushButton;

namespace orvan {

class CatalogueScreens {
public:
    static QWidget* wordList();
    static QWidget* readList();
    static QWidget* orvanLearningList();
    static QWidget* typingPage();
    static QWidget* videoCourseList();
    // The video item list of a level and the reading item list of a reading level.
    static QWidget* videoList(int type, const QString& levelId, const QString& folderId,
                              const NewFileResourceDto& level);
    static QWidget* videoReadList(const QString& levelId, const QString& folderId);
    // The player pages below come from the installed PlayerPageFactory.
    // The server-video page for a video of a list, the list's folders and the class filter.
    static QWidget* serverVideo(const QString& frid, const std::vector<NewFileResourceDto>& resources,
                                const std::vector<NewFileResourceDto>& folders,
                                std::optional<QString> classify);
    // The course page of a video of a course category.
    static QWidget* coursePage(const QString& videoId,
                               const std::vector<ResourceClassRoomContentDto>& videos);
    // The reading and listening page of a reading item.
    static QWidget* readingPage(const QString& contentId);
    // The entry "返回上一级": a left chevron and the text in a thin-bordered box.
    static QPushButton* backButton(QWidget* parent);
};

} // namespace orvan
