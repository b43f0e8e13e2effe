/*
 * Builds the learning menu from one table of modes, in which a mode's title links its button, the
 * factory of its screen and the highlight. A tap stores the title in CurrentItemName, refreshes
 * the highlight and hands a new screen to LearningNavigatorState. CurrentItemName outlives the
 * menu, so a menu built later takes its highlight from there, and a value set elsewhere reaches
 * the buttons through the changed signal.
 */
#include "learning_items.h"

#include "catalogue_picture.h"
#include "catalogue_screens.h"
#include "core/kit/app_style.h"
#include "core/kit/page_keys.h"
#include "core/shell/app_controller.h"
#include "learning_navigator_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace orvan {
namespace {
// The rules match the object names set in the constructor, and current="true" matches the bool
// property that highlight() writes.
const bool learningItemsStyled = AppStyle::addRules(QStringLiteral("learningItems"), QStringLiteral(R"(
#learningItems { background:#171718; border-radius:10px; }
#learningItem { background:#202021; border:none; border-radius:8px; }
#learningItem[current="true"] { background:#4285FE; }
#learningItem:focus { outline:none; }
#learningItemTitle { color:#FFFFFF; font-size:16px; background:transparent; }
#learningVersionBox { background:#202021; border-radius:10px; }
#learningVersion { color:#303030; font-size:14px; background:transparent; }
)"));
} // namespace

CurrentItemName& CurrentItemName::instance() {
    static CurrentItemName* holder = new CurrentItemName; // lives as long as the process
    return *holder;
}

void CurrentItemName::setValue(const QString& value) {
    if (value_ == value) return;
    value_ = value;
    Q_EMIT changed(value_);
}

const std::vector<LearningItems::Mode>& LearningItems::modes() {
    // Built at the first call and then kept, so the returned reference stays valid. The titles
    // must differ, since createScreen() and item() stop at the first match.
    static const std::vector<Mode> table{
        {QString::fromUtf8("三千词"), CataloguePicture::modeWords, &CatalogueScreens::wordList},
        {QString::fromUtf8("大阅读"), CataloguePicture::modeReading, &CatalogueScreens::readList},
        {QString::fromUtf8("Orvan学"), CataloguePicture::modeLearning, &CatalogueScreens::orvanLearningList},
        {QString::fromUtf8("Quillow打字"), CataloguePicture::modeTyping, &CatalogueScreens::typingPage},
        {QString::fromUtf8("视频课"), CataloguePicture::modeCourses, &CatalogueScreens::videoCourseList},
    };
    return table;
}

QWidget* LearningItems::createScreen(const QString& title) {
    for (const Mode& m : modes())
        if (m.title == title) return m.create();
    return nullptr;
}

LearningItems::LearningItems(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("learningItems"));
    setAttribute(Qt::WA_StyledBackground, true);
    // Margins of 22 at each side leave 310 - 44 = 266, the fixed width of the items and of the
    // version box.
    setFixedWidth(310);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 10, 22, 15);
    column->setSpacing(10);
    column->addSpacing(5);
    for (const Mode& mode : modes()) {
        auto* button = new QPushButton(this);
        button->setObjectName(QStringLiteral("learningItem"));
        button->setProperty("title", mode.title);
        button->setAccessibleName(mode.title);
        button->setFixedSize(266, 75);
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::TabFocus); // the focus frame only for keyboard use
        PageKeys::addButton(button, {}, 8);
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(20, 0, 10, 0);
        row->setSpacing(25);
        row->addWidget(new CataloguePicture(CataloguePicture::Kind(mode.icon), QSize(30, 30), button));
        auto* title = new QLabel(mode.title, button);
        title->setObjectName(QStringLiteral("learningItemTitle"));
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(title, 1);
        const QString t = mode.title;
        connect(button, &QPushButton::clicked, this, [this, t] { choose(t); });
        column->addWidget(button, 0, Qt::AlignHCenter);
        items_.push_back(button);
    }
    column->addStretch(1);

    auto* versionBox = new QWidget(this);
    versionBox->setObjectName(QStringLiteral("learningVersionBox"));
    versionBox->setAttribute(Qt::WA_StyledBackground, true);
    versionBox->setFixedSize(266, 75);
    auto* versionRow = new QHBoxLayout(versionBox);
    versionRow->setContentsMargins(10, 10, 10, 10);
    versionRow->setSpacing(10);
    versionRow->addWidget(new CataloguePicture(CataloguePicture::footerTitle, QSize(140, 32), versionBox,
                                               QColor(0xBD, 0xBD, 0xBD)));
    version_ = new QLabel(versionBox);
    version_->setObjectName(QStringLiteral("learningVersion"));
    version_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    versionRow->addWidget(version_, 1);
    column->addWidget(versionBox, 0, Qt::AlignHCenter);

    const auto showVersion = [this] {
        // Without an AppController the label shows the prefix alone.
        AppController* app = AppController::app();
        version_->setText(QString::fromUtf8("版本：") + (app ? app->version() : QString()));
    };
    showVersion();
    if (AppController* app = AppController::app())
        connect(app, &AppController::versionChanged, this, showVersion);
    // With this as the context the connection ends with the menu, while the CurrentItemName it
    // listens to lives on.
    connect(&CurrentItemName::instance(), &CurrentItemName::changed, this, [this] { highlight(); });
    highlight();
}

QPushButton* LearningItems::item(const QString& title) const {
    for (QPushButton* b : items_)
        if (b->property("title").toString() == title) return b;
    return nullptr;
}

// A tap on the item that is already current leaves the value alone but still asks for a new
// screen. An unknown title is stored too: then no item is highlighted and the navigator stays as
// it is.
void LearningItems::choose(const QString& title) {
    CurrentItemName::instance().setValue(title);
    highlight();
    if (QWidget* screen = createScreen(title)) LearningNavigatorState::pushAndRemoveAll(screen);
}

void LearningItems::highlight() {
    const QString current = CurrentItemName::instance().value();
    for (QPushButton* b : items_) {
        const bool on = b->property("title").toString() == current;
        // Before the first pass the property is unset and toBool() gives false, which would pass
        // for an item that is off; isValid() makes the first pass write it.
        if (b->property("current").toBool() == on && b->property("current").isValid()) continue;
        b->setProperty("current", on);
        // Qt does not match the style rules again when a dynamic property changes, so the button
        // is polished anew.
        b->style()->unpolish(b);
        b->style()->polish(b);
    }
}

} // namespace orvan
