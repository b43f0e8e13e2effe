#include "catalogue_screens.h"

#include "catalogue_picture.h"
#include "core/base/event_bus.h"
#include "core/kit/app_style.h"
#include "core/kit/page_keys.h"
#include "core/kit/placeholder_page.h"
#include "core/shell/nested_navigator.h"
#include "learning_navigator_state.h"
#include "orvan_learning_list.h"
#include "player/player_page_factory.h"
#include "quillow_typing.h"
#include "read_list.h"
#include "video_course_list.h"
#include "video_list.h"
#include "video_read_list.h"
#include "word_list.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvan {
namespace {
const bool styled = AppStyle::addRules(QStringLiteral("catalogueScreens"), QStringLiteral(R"(
#catalogueNotYet { background:#191919; border-radius:8px; }
#catalogueBack { color:#FFFFFF; font-size:14px; background:transparent; border:1px solid #3A3A3C;
  border-radius:6px; padding:0 12px 0 6px; min-height:34px; text-align:left; }
#catalogueBack:hover { border-color:#4285FE; }
#catalogueBack:focus { outline:none; }
)"));

// The placeholder keeps a way back: "返回上一级" while the page lies above another.
class NotYetPage : public QWidget {
public:
    explicit NotYetPage(const QString& title) {
        setObjectName(QStringLiteral("catalogueNotYet"));
        setAttribute(Qt::WA_StyledBackground, true);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* bar = new QWidget(this);
        bar->setFixedHeight(60);
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(15, 10, 15, 10);
        back_ = CatalogueScreens::backButton(bar);
        connect(back_, &QPushButton::clicked, this, [] {
            AppEventBus::emitToggleAppSidebar(eventBus(), true);
            LearningNavigatorState::back();
        });
        row->addWidget(back_);
        PageKeys::addButton(back_);
        row->addStretch(1);
        column->addWidget(bar);
        column->addWidget(new PlaceholderPage(title, QString::fromUtf8("该功能即将开放，敬请期待")), 1);
    }

protected:
    void showEvent(QShowEvent* e) override {
        // Only a page that lies above another has somewhere to return to.
        NestedNavigator* nav = NestedNavigator::of(this);
        back_->setVisible(nav && nav->indexOf(this) > 0);
        QWidget::showEvent(e);
    }

private:
    QPushButton* back_;
};
} // namespace

QPushButton* CatalogueScreens::backButton(QWidget* parent) {
    auto* button = new QPushButton(QString::fromUtf8("返回上一级"), parent);
    button->setObjectName(QStringLiteral("catalogueBack"));
    button->setIcon(QIcon(CataloguePicture::pixmap(CataloguePicture::chevronLeft, QSize(18, 18))));
    button->setIconSize(QSize(18, 18));
    button->setCursor(Qt::PointingHandCursor);
    // A click does not take the keyboard: a button clicked on the page below would otherwise
    // hand it to this one as the page changes, which then wore the focus frame for no key.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

QWidget* CatalogueScreens::notYetAvailable(const QString& title) {
    return new NotYetPage(title);
}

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
    PlayerPageFactory* factory = PlayerPageFactory::installed();
    if (!factory) return notYetAvailable(QString::fromUtf8("视频课"));
    return factory->createVideoCoursePage(VideoCoursePageArgs{videoId, videos});
}
QWidget* CatalogueScreens::videoList(int type, const QString& levelId, const QString& folderId,
                                     const NewFileResourceDto& level) {
    return new VideoList(type, levelId, folderId, level);
}
QWidget* CatalogueScreens::serverVideo(const QString& frid, const std::vector<NewFileResourceDto>& resources,
                                       const std::vector<NewFileResourceDto>& folders,
                                       std::optional<QString> classify) {
    PlayerPageFactory* factory = PlayerPageFactory::installed();
    if (!factory) return notYetAvailable(QString::fromUtf8("视频播放"));
    return factory->createVideoPlayPage(VideoPlayPageArgs{frid, resources, folders, std::move(classify)});
}
QWidget* CatalogueScreens::readingPage(const QString& contentId) {
    PlayerPageFactory* factory = PlayerPageFactory::installed();
    if (!factory) return notYetAvailable(QString::fromUtf8("阅读"));
    AudioPlayPageArgs args;
    args.contentId = contentId;
    return factory->createAudioPlayPage(std::move(args));
}
QWidget* CatalogueScreens::videoReadList(const QString& levelId, const QString& folderId) {
    return new VideoReadList(levelId, folderId);
}

} // namespace orvan
