/*
 * Creates the catalogue's screens on the heap, a new one per call, and keeps none of them. The
 * catalogue's own lists are constructed directly, while the course, video and reading pages are
 * requested from the installed PlayerPageFactory through playerPages(), with their arguments
 * packed into a struct. The shared back button takes its look from rules registered at start-up
 * and matched by object name.
 */
#include "catalogue_screens.h"

#include "catalogue_picture.h"
#include "core/kit/app_style.h"
#include "orvan_learning_list.h"
#include "player/player_page_factory.h"
#include "quillow_typing.h"
#include "read_list.h"
#include "video_course_list.h"
#include "video_list.h"
#include "video_read_list.h"
#include "word_list.h"

#include <QIcon>
#include <QPushButton>

#include <stdexcept>

namespace orvan {
namespace {
// The constant exists so that the rules are added during static initialisation. They match the
// object name set in backButton(), so the two must change together.
const bool catalogueScreensStyled = AppStyle::addRules(QStringLiteral("catalogueScreens"), QStringLiteral(R"(
#catalogueBack { color:#FFFFFF; font-size:14px; background:transparent; border:1px solid #3A3A3C;
  border-radius:6px; padding:0 12px 0 6px; min-height:34px; text-align:left; }
#catalogueBack:hover { border-color:#4285FE; }
#catalogueBack:focus { outline:none; }
)"));

// The player pages come from the factory the composition root installs.
PlayerPageFactory& playerPages() {
    // Looked up on every call, so the factory only has to be installed before the first player
    // page is opened; without one the call throws.
    PlayerPageFactory* factory = PlayerPageFactory::installed();
    if (!factory) throw std::logic_error("未安装播放页面");
    return *factory;
}
} // namespace

QPushButton* CatalogueScreens::backButton(QWidget* parent) {
    auto* button = new QPushButton(QString::fromUtf8("返回上一级"), parent);
    button->setObjectName(QStringLiteral("catalogueBack"));
    // Drawn at the same 18 pixels as the icon size below, so the chevron is not scaled.
    button->setIcon(QIcon(CataloguePicture::pixmap(CataloguePicture::chevronLeft, QSize(18, 18))));
    button->setIconSize(QSize(18, 18));
    button->setCursor(Qt::PointingHandCursor);
    // A click does not take the keyboard: a button clicked on the page below would otherwise
    // hand it to this one as the page changes, which then wore the focus frame for no key.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// No parent is passed to the screens created here, so the caller has to take ownership of what it
// gets.
QWidget* CatalogueScreens::wordList() {
    return new WordList(1);
}
QWidget* CatalogueScreens::readList() {
    return new ReadList(4);
}
QWidget* CatalogueScreens::orvanLearningList() {
    return new OrvanLearningList;
}
QWidget* CatalogueScreens::typingPage() {
    return new QuillowTypingPage;
}
QWidget* CatalogueScreens::videoCourseList() {
    return new VideoCourseList;
}
QWidget* CatalogueScreens::coursePage(const QString& videoId,
                                      const std::vector<ResourceClassRoomContentDto>& videos) {
    return playerPages().createVideoCoursePage(VideoCoursePageArgs{videoId, videos});
}
QWidget* CatalogueScreens::videoList(int type, const QString& levelId, const QString& folderId,
                                     const NewFileResourceDto& level) {
    return new VideoList(type, levelId, folderId, level);
}
QWidget* CatalogueScreens::serverVideo(const QString& frid, const std::vector<NewFileResourceDto>& resources,
                                       const std::vector<NewFileResourceDto>& folders,
                                       std::optional<QString> classify) {
    return playerPages().createVideoPlayPage(
        VideoPlayPageArgs{frid, resources, folders, std::move(classify)});
}
QWidget* CatalogueScreens::readingPage(const QString& contentId) {
    // Only the content id is filled in; the other arguments keep the defaults of the struct.
    AudioPlayPageArgs args;
    args.contentId = contentId;
    return playerPages().createAudioPlayPage(std::move(args));
}
QWidget* CatalogueScreens::videoReadList(const QString& levelId, const QString& folderId) {
    return new VideoReadList(levelId, folderId);
}

} // namespace orvan
