#include "learning_page.h"

#include "quillow_typing.h"

#include "audio_play_page.h"
#include "catalogue_screens.h"
#include "core/kit/app_style.h"
#include "core/kit/page_keys.h"
#include "core/shell/nested_navigator.h"
#include "learning_items.h"
#include "learning_navigator_state.h"
#include "video_course_page.h"
#include "video_play_page.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace orvan {
namespace {
const bool learningPageStyled = AppStyle::addRules(QStringLiteral("learningPage"), QStringLiteral(R"(
#learningPage { background:#121212; }
#learningNavigatorArea { background:#191919; border-radius:8px; }
)"));
} // namespace

LearningPage::LearningPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("learningPage"));
    setAttribute(Qt::WA_StyledBackground, true);
    // The navigator always starts on the 3000-word list.
    CurrentItemName::instance().setValue(QString::fromUtf8("三千词"));
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    area_ = new QWidget(this);
    area_->setObjectName(QStringLiteral("learningNavigatorArea"));
    area_->setAttribute(Qt::WA_StyledBackground, true);
    auto* areaLayout = new QVBoxLayout(area_);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    navigator_ = new NestedNavigator(CatalogueScreens::wordList(), area_);
    areaLayout->addWidget(navigator_);
    LearningNavigatorState::setNavigator(navigator_);
    applySidebar();
    setupAppEventListeners();
    // Tab walks the menu, then the screen beside it (a player walks its own buttons and leaves the
    // player its keys while none of them has the keyboard).
    PageKeys::install(this, [this]() -> QList<QWidget*> {
        return {menu_.data(), navigator_->currentWidget()};
    });
    connect(navigator_, &QStackedWidget::currentChanged, this, [this] { keyboardToNewScreen(); });
}

void LearningPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The menu offers Quillow打字: its web engine's library loads on a worker from now on, so
    // the first opening of the page does not wait for it (never before the window's first frame).
    QTimer::singleShot(0, this, [] { QuillowTypingPage::preloadEngine(); });
}

bool LearningPage::isPlayer(const QWidget* page) {
    return qobject_cast<const VideoPlayPage*>(page) || qobject_cast<const VideoCoursePage*>(page) ||
           qobject_cast<const AudioPlayPage*>(page);
}

void LearningPage::keyboardToNewScreen() {
    // The screen that held the keyboard is gone or hidden, and Qt has handed it on to some control
    // of the new one, unframed. Held by the area instead, the next Tab starts at the new screen's
    // first stop (a player takes the keyboard itself).
    QWidget* focus = QApplication::focusWidget();
    QWidget* page = navigator_->currentWidget();
    if (isPlayer(page) || (focus && !area_->isAncestorOf(focus))) return;
    area_->setFocus(Qt::OtherFocusReason);
}

LearningPage::~LearningPage() {
    clearSubscriptions();
    if (LearningNavigatorState::navigator() == navigator_) LearningNavigatorState::setNavigator(nullptr);
}

void LearningPage::onToggleAppSidebar(bool value) {
    if (sidebar_ == value) return;
    sidebar_ = value;
    applySidebar();
}

void LearningPage::applySidebar() {
    // The menu is made anew whenever it comes back; its highlight follows CurrentItemName.
    if (sidebar_ && !menu_) {
        menu_ = new LearningItems(this);
        row_->insertWidget(0, menu_);
    } else if (!sidebar_ && menu_) {
        delete menu_;
    }
    if (row_->indexOf(area_) < 0) row_->addWidget(area_, 1);
    row_->setSpacing(sidebar_ ? 10 : 0);
}

} // namespace orvan
