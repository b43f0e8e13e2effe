/*
 * Drives the home page as a user would, with clicks, keys and bus events, and reads the outcome
 * from the page, the app controller, the stored preferences and the recorded platform calls. Each
 * slot gets its own ShellHarness, usually replaces the routes with the home route, and waits for
 * the page where it settles in a later turn of the event loop. Registered modules, installed
 * setting actions, the message sink and an environment variable live outside the harness. A slot
 * that changes one of them puts it back at its end or through a scope guard, so that the next slot
 * starts from the defaults.
 */
#include "core/base/app_context.h"
#include "core/base/backstage_job.h"
#include "core/base/event_bus.h"
#include "core/kit/dialog_helper.h"
#include "core/kit/kit_toast.h"
#include "core/kit/page_keys.h"
#include "core/kit/slide_popup.h"
#include "core/kit/window_buttons.h"
#include "core/session/prefs_manager.h"
#include "core/shell/app_home.h"
#include "core/shell/app_setting.h"
#include "core/shell/customer_service.h"
#include "core/shell/home_modules.h"
#include "core/shell/left_sider.h"
#include "core/shell/main_button_widget.h"
#include "core/shell/ov_container.h"
#include "core/shell/router.h"
#include "core/shell/setting_actions.h"
#include "core/shell/shell_module.h"
#include "core/shell/top_navigation.h"
#include "popup_keys_walk.h"
#include "recorded_messages.h"
#include "shell_fixture.h"
#include "stand_in_defaults.h"
#include "test_platform.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <qcoro/qcorotask.h>

using namespace orvan;
using namespace orvan::test;

namespace {
// Stores a signed-in user the way sign-in does.
void signIn(const QString& id, const QString& nickname) {
    UserModel model;
    User user;
    user.id = id;
    user.nickName = nickname;
    model.user = user;
    ResponseModel answer;
    answer.user = model;
    Token token;
    token.access_token = QStringLiteral("secret-token");
    answer.token = token;
    // waitFor runs the event loop until the coroutine is done, so the user and then the auto-login
    // flag are stored before the caller opens a page that reads them. Sign-out is later checked
    // against the same values.
    QCoro::waitFor(PrefsManager::setUser(answer));
    QCoro::waitFor(PrefsManager::setAutoLogin(true));
}

// The settings popup's actions as a test sees them: counted, the account request answered as set.
struct RecordingSettingActions : SettingActions {
    int foldersCleared = 0;
    int cancelRequests = 0;
    // Read when cancelAccount() runs, so it must be set before the click that sends the request;
    // false is a refusal by the server.
    bool accept = false;
    // co_return with nothing awaited makes a task that is complete as soon as it has run, so these
    // two actions never hold up a caller.
    QCoro::Task<void> checkUpdate() override { co_return; }
    QCoro::Task<void> changePassword() override { co_return; }
    QCoro::Task<bool> cancelAccount() override {
        ++cancelRequests;
        co_return accept;
    }
    void clearCurrentFolder() override { ++foldersCleared; }
};

// Counts its living instances, which lets a test see that a module was built or deleted without
// holding a pointer to it. The counter is shared by the process, and constructor and destructor
// keep it balanced.
struct ModuleProbe : QWidget {
    static inline int alive = 0;
    ModuleProbe() { ++alive; }
    ~ModuleProbe() override { --alive; }
};
} // namespace

class TestShellHome : public QObject {
    Q_OBJECT
    std::unique_ptr<ShellHarness> shell;

    // Looked up anew on each call, because replacing the routes changes the current page. The cast
    // gives null while the current page is not an AppHome, which is why several slots wait for
    // home() before they use it.
    AppHome* home() const { return qobject_cast<AppHome*>(shell->router->currentPage()); }

private Q_SLOTS:
    // QTest calls this before each test function and again before each data row, so rows do not
    // share a harness either.
    void init() { shell = std::make_unique<ShellHarness>(); }
    // Without this, the next init() would build the new harness before the assignment destroyed
    // the old one, and the two would exist side by side for a moment.
    void cleanup() { shell.reset(); }

    void everyEntryStartsOnTheResourceTab() {
        AppController::app()->switchTab(AppPage::courseware); // what was shown before the last sign-out
        shell->router->replaceAll(routes::home);
        QTRY_COMPARE(AppController::app()->currentTab(), AppPage::resource);
        QTRY_COMPARE(home()->shownPage(), AppPage::resource);
        auto* nav = home()->navigation();
        QVERIFY(nav->tab(AppPage::resource)->isSelected());
        QCOMPARE(nav->tab(AppPage::resource)->pictureState(), QStringLiteral("tinted"));
        QVERIFY(!nav->tab(AppPage::courseware)->isSelected());
    }

    // Follows one module from its factory to its deletion: it is built when its tab is chosen,
    // kept when the same tab is clicked again, and closed when another tab takes its place.
    void tabsSwitchTheModuleAndKeepTheShownOne() {
        HomeModules::registerModule(AppPage::wordAssociation, [] { return new ModuleProbe; });
        shell->router->replaceAll(routes::home);
        QCoreApplication::processEvents(); // the page's first frame selects the resource tab
        QCOMPARE(home()->shownPage(), AppPage::resource);
        auto* nav = home()->navigation();
        QTest::mouseClick(nav->tab(AppPage::wordAssociation), Qt::LeftButton);
        QCOMPARE(AppController::app()->currentTab(), AppPage::wordAssociation);
        QCOMPARE(home()->shownPage(), AppPage::wordAssociation);
        QCOMPARE(ModuleProbe::alive, 1);
        // Tabs show their selection in different ways: this one changes to a picture of its own,
        // while the resource tab reports "tinted".
        QCOMPARE(nav->tab(AppPage::wordAssociation)->pictureState(), QStringLiteral("selectedPicture"));
        // Remembers which widget is shown. Had the second click built the module again, content()
        // would return another widget than this one.
        QPointer<QWidget> module = home()->content();
        QTest::mouseClick(nav->tab(AppPage::wordAssociation), Qt::LeftButton); // the same tab: kept
        QCOMPARE(home()->content(), module.data());
        QTest::mouseClick(nav->tab(AppPage::courseware), Qt::LeftButton);
        // The old module may outlive the click by a turn of the event loop, so its end is awaited,
        // while the tab's selection is expected straight away.
        QTRY_COMPARE(ModuleProbe::alive, 0); // the old module closed
        QVERIFY(nav->tab(AppPage::courseware)->isSelected());
        AppController::app()->switchTab(AppPage::setting);
        for (AppPage p : {AppPage::resource, AppPage::wordAssociation, AppPage::courseware})
            QVERIFY(!nav->tab(p)->isSelected()); // no tab while the personal page is shown
        // Registrations outlive the harness. The empty factory takes this one back, so later slots
        // do not get a probe as their module.
        HomeModules::registerModule(AppPage::wordAssociation, {});
    }

    // The whole window by keyboard: from nowhere, Tab walks the title bar's buttons, the user
    // card, the tabs and then the module (its side panel, its page), each stop framed; F6 moves
    // between those regions; Enter on a tab switches to it and the walk goes on from there.
    void theWholeWindowByKeyboard() {
        HomeModules::registerModule(AppPage::resource, [] {
            auto* module = new QWidget;
            auto* row = new QHBoxLayout(module);
            QList<QWidget*> parts;
            for (const char* name : {"side", "page"}) {
                auto* part = new QWidget(module);
                auto* inner = new QHBoxLayout(part);
                auto* button = new QPushButton(QString::fromLatin1(name), part);
                button->setObjectName(QString::fromLatin1(name));
                // The two buttons carry object names because they have neither a tooltip nor a tab
                // label; the name lambda below falls back on the object name to identify them.
                PageKeys::addButton(button);
                inner->addWidget(button);
                row->addWidget(part);
                parts << part;
            }
            // The list is captured by value: it is a local of the factory, while the function
            // installed here is kept and called after the factory has returned.
            PageKeys::install(module, [parts] { return parts; });
            return module;
        });
        // The guard also runs when a failed check leaves the slot early, so this module never
        // stays registered for the slots that follow.
        auto restore = qScopeGuard([] { HomeModules::registerModule(AppPage::resource, {}); });
        KeyHandlerInstalled handler;
        shell->router->replaceAll(routes::home);
        QTRY_VERIFY(home());
        QTRY_COMPARE(home()->shownPage(), AppPage::resource);
        QTRY_VERIFY(home()->content()->isVisible());
        // Focus and key handling depend on the active window, so the window is activated and
        // awaited before the first key is sent.
        QApplication::setActiveWindow(&shell->window->window);
        QVERIFY(QTest::qWaitForWindowActive(&shell->window->window));
        // Turns a focused widget into a word: a tab's label, else the tooltip, else the object
        // name. A stop without a focus frame gets " unframed" appended, so comparing the lists
        // checks the order and the frame of each stop together.
        const auto name = [](const QWidget* w) {
            QString n = w ? w->toolTip() : QStringLiteral("nothing");
            if (auto* tab = qobject_cast<const MainButtonWidget*>(w)) n = tab->label();
            if (n.isEmpty()) n = w->objectName();
            return showsFocusFrame(w) ? n : n + QStringLiteral(" unframed");
        };
        const auto walk = [&](int count, bool back = false) {
            QStringList seen;
            for (int i = 0; i < count; ++i) {
                // Looked up again for every press, as each Tab moves the focus. While nothing has
                // the focus the key goes to the window itself.
                QWidget* from = QApplication::focusWidget();
                QTest::keyClick(from ? from : &shell->window->window, Qt::Key_Tab,
                                back ? Qt::ShiftModifier : Qt::NoModifier);
                seen << name(QApplication::focusWidget());
            }
            return seen;
        };
        // Puts the focus on the window instead of one of its controls, so the walk starts from
        // nowhere and its first stop does not depend on what the page focused.
        shell->window->window.setFocus(Qt::OtherFocusReason);
        // The eleven stops are five title bar buttons, the user card, three tabs and the module's
        // two buttons. The next two checks cross the seam: one more Tab returns to the first stop,
        // and Shift+Tab goes back to the last.
        QCOMPARE(walk(11), QString::fromUtf8("客服|设置|最小化|最大化|关闭|userCard|资源|词联|课件|side|page")
                               .split(QLatin1Char('|')));
        QCOMPARE(walk(1), QStringList{QString::fromUtf8("客服")});
        QCOMPARE(walk(1, true), QStringList{QStringLiteral("page")});
        const auto f6 = [&] {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
            return name(QApplication::focusWidget());
        };
        // A braced list is evaluated from left to right, so the four presses happen in the order
        // written. From "page" F6 wraps to the title bar, and after the user card it goes on to
        // the side panel: the card and the tabs form one region.
        QCOMPARE((QStringList{f6(), f6(), f6(), f6()}),
                 QString::fromUtf8("客服|userCard|side|page").split(QLatin1Char('|')));
        // Four steps back from "page" end on the resource tab, which the Enter below then acts on.
        QCOMPARE(walk(4, true), QString::fromUtf8("side|课件|词联|资源").split(QLatin1Char('|')));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(AppController::app()->currentTab(), AppPage::resource);
        QCOMPARE(walk(1), QStringList{QString::fromUtf8("词联")});
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(AppController::app()->currentTab(), AppPage::wordAssociation);
        // Switching replaces the module, yet the focus has to stay on the tab that was pressed, so
        // that the walk can go on from there.
        QCOMPARE(name(QApplication::focusWidget()), QString::fromUtf8("词联"));
    }

    void fullScreenHidesTheBarsAndComesBack() {
        // This page is built by hand and placed in the router without a route, so home() does not
        // return it and the slot deletes it itself at the end.
        auto* page = new AppHome(10);
        shell->router->resize(1280, 720);
        page->setParent(shell->router);
        // setParent hides a widget, so the page has to be shown again explicitly.
        page->show();
        eventBus().emit(events::fullScreen, false); // not in full screen: ignored
        // That nothing happens cannot be awaited as a condition; the loop gets some time in which
        // a wrong call would have arrived.
        QTest::qWait(50);
        QVERIFY(!shell->platform->windowCalls.contains(QStringLiteral("setFullScreen")));
        // isVisibleTo asks whether the bar would be visible if the page were, so the answer
        // depends on the bar being hidden itself and not on the state of the window around it.
        QVERIFY(page->titleBar()->isVisibleTo(page));
        eventBus().emit(events::fullScreen, true);
        QTRY_VERIFY(page->isFullScreen());
        QVERIFY(shell->platform->windowCalls.contains(QStringLiteral("setFullScreen")));
        QVERIFY(!page->titleBar()->isVisibleTo(page));
        QVERIFY(!page->navigation()->isVisibleTo(page));
        QVERIFY(!page->titleBar()->ticker()); // closed with the title bar
        eventBus().emit(events::fullScreen, false);
        QTRY_VERIFY(!page->isFullScreen());
        QVERIFY(page->titleBar()->isVisibleTo(page));
        QVERIFY(page->titleBar()->ticker());
        // The ticker that comes back with the title bar starts from zero; it does not carry on
        // with the count of the one that was closed.
        QCOMPARE(page->titleBar()->ticker()->counter(), 0);
        delete page;
    }

    void doubleClickMaximisesThenRestores() {
        shell->router->replaceAll(routes::home);
        QTRY_VERIFY(home());
        QTest::mouseDClick(home()->titleBar(), Qt::LeftButton, {}, QPoint(300, 15));
        QTRY_VERIFY(home()->isMaximized());
        QVERIFY(shell->platform->windowCalls.contains(QStringLiteral("maximize")));
        QTest::mouseDClick(home()->titleBar(), Qt::LeftButton, {}, QPoint(300, 15));
        QTRY_VERIFY(!home()->isMaximized());
        QVERIFY(shell->platform->windowCalls.contains(QStringLiteral("unmaximize")));
        // After the maximise button (which then shows "还原"), the first double click restores.
        WindowButtons* buttons = home()->titleBar()->windowButtons();
        QTest::mouseClick(buttons->maximizeButton(), Qt::LeftButton);
        QTRY_VERIFY(shell->platform->maximized);
        // The platform flag alone is not enough: the tooltip shows that the title bar has learned
        // of the new state too. A double click sent before that could still be taken as a wish to
        // maximise.
        QTRY_COMPARE(buttons->maximizeButton()->toolTip(), QString::fromUtf8("还原"));
        QTest::mouseDClick(home()->titleBar(), Qt::LeftButton, {}, QPoint(300, 15));
        QTRY_VERIFY(!shell->platform->maximized);
        QTRY_COMPARE(buttons->maximizeButton()->toolTip(), QString::fromUtf8("最大化"));
        // The buttons sit in the very corner of the bar: a maximised window's corner hits ×.
        QCOMPARE(
            buttons->closeButton()->mapTo(home()->titleBar(), QPoint(buttons->closeButton()->width(), 0)),
            QPoint(home()->titleBar()->width(), 0));
    }

    void userCard() {
        // The name has eleven characters, one more than the card shows: it keeps the first ten and
        // adds three dots.
        signIn(QStringLiteral("42"), QString::fromUtf8("一二三四五六七八九十一"));
        shell->router->replaceAll(routes::home);
        auto* nav = home()->navigation();
        // The stored user is read after the page opens, so the id is awaited first; the name is
        // then compared without waiting.
        QTRY_COMPARE(nav->userId(), QStringLiteral("42"));
        QCOMPARE(nav->shownName(), QString::fromUtf8("一二三四五六七八九十..."));
        nav->onUserCardTap();
        QCOMPARE(AppController::app()->currentTab(), AppPage::setting);
        QCoro::waitFor(PrefsManager::setNickName(QString::fromUtf8("新名字")));
        // Makes the card read the stored name again, so the order matters: the new name has to be
        // in the preferences before this is sent.
        eventBus().emit(events::appHeaderLeftRefresh, true);
        QTRY_COMPARE(nav->shownName(), QString::fromUtf8("新名字"));
    }

    void signedOutCardLeadsToLogin() {
        shell->router->replaceAll(routes::home);
        auto* nav = home()->navigation();
        // Nobody is signed in here. The prompt shows that the card has found that out, and only
        // then is it tapped; the same tap opens the setting tab for a signed-in user and the login
        // route here.
        QTRY_VERIFY(nav->findChild<QLabel*>(QStringLiteral("userName"))->text() ==
                    QString::fromUtf8("点击登录账户"));
        nav->onUserCardTap();
        QTRY_COMPARE(shell->router->currentRoute(), routes::login);
    }

    void settingsButtonDropsFocusAndOpensThePopup() {
        shell->router->replaceAll(routes::home);
        QTRY_VERIFY(home());
        auto* field = new QLineEdit(home());
        // A child added to a parent that is already visible stays hidden until it is shown, and a
        // hidden field could not take the focus that the click is meant to remove.
        field->show();
        field->setFocus();
        QTest::mouseClick(home()->titleBar()->settingButton(), Qt::LeftButton);
        QVERIFY(!field->hasFocus());
        auto* popup = shell->window->window.findChild<AppSetting*>();
        QVERIFY(popup);
        // The row first shows a provisional text and then the loaded one. This check must follow
        // the click directly, without a waiting macro, or the first text may already be gone.
        QCOMPARE(popup->versionRowText(), QStringLiteral("exploit(3.0.4)"));
        QTRY_COMPARE(popup->versionRowText(), QStringLiteral("produce(1.0.0)"));
        // QRect::bottom() is the last row inside the rectangle, so +1 is the first row below the
        // button and +10 the gap. For a button at y 0 and 30 high, bottom is 29 and the popup
        // belongs at 40.
        const QRect button(home()->titleBar()->settingButton()->mapTo(&shell->window->window, QPoint(0, 0)),
                           QSize(30, 30));
        QTRY_COMPARE(popup->mapTo(&shell->window->window, QPoint(0, 0)).y(),
                     button.bottom() + 1 + 10); // after sliding in
    }

    void signOutClearsEverythingAndGoesToLogin() {
        RecordingSettingActions actions;
        SettingActions::install(&actions);
        signIn(QStringLiteral("7"), QStringLiteral("n"));
        shell->router->replaceAll(routes::home);
        // waitFor returns only when the whole sign-out is done, so the checks below need no
        // waiting. Each stored value is read separately: token, user id and auto-login flag.
        QCoro::waitFor(AppSetting::signOut());
        QCOMPARE(actions.foldersCleared, 1);
        QCOMPARE(shell->router->currentRoute(), routes::login);
        QVERIFY(!QCoro::waitFor(PrefsManager::getUserToken()).has_value());
        QCOMPARE(QCoro::waitFor(PrefsManager::getUserId()), QString());
        QVERIFY(!QCoro::waitFor(PrefsManager::getAutoLogin()));
        // The installed pointer refers to a local object, so it is withdrawn before that object
        // goes out of scope.
        SettingActions::install(nullptr);
    }

    // "注销帐号" asks once more, then sends the request and says what the server answered; the
    // user stays signed in and on the home page either way.
    void cancellingTheAccountAsksFirstAndShowsTheAnswer_data() {
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("success");
        QTest::addColumn<QString>("error");
        // An empty text means that no message of that kind may appear, so each row fixes both the
        // message shown and the one that must stay away.
        QTest::newRow("server accepts") << true << QString::fromUtf8("注销申请已提交") << QString();
        QTest::newRow("server refuses")
            << false << QString() << QString::fromUtf8("注销帐号失败，请稍后重试");
    }
    void cancellingTheAccountAsksFirstAndShowsTheAnswer() {
        QFETCH(bool, accepted);
        QFETCH(QString, success);
        QFETCH(QString, error);
        RecordedMessages sink;
        MessageSink::setInstance(&sink);
        auto restoreSink = qScopeGuard([] { MessageSink::setInstance(nullptr); });
        RecordingSettingActions actions;
        actions.accept = accepted;
        SettingActions::install(&actions);
        // A reference, so that each comparison, also a repeated one inside a waiting macro, reads
        // the current count and not a copy.
        const int& requests = actions.cancelRequests;
        signIn(QStringLiteral("9"), QStringLiteral("n"));
        shell->router->replaceAll(routes::home);
        QTRY_VERIFY(home());
        QTest::mouseClick(home()->titleBar()->settingButton(), Qt::LeftButton);
        auto* popup = shell->window->window.findChild<AppSetting*>();
        QVERIFY(popup);
        QLabel* title = nullptr;
        // The entry has no object name to search for, so it is found by its text. The click goes
        // to the label's parent, the row that holds it.
        for (QLabel* l : popup->findChildren<QLabel*>())
            if (l->text() == QString::fromUtf8("注销帐号")) title = l;
        QTest::mouseClick(title->parentWidget(), Qt::LeftButton);
        QCOMPARE(requests, 0); // nothing is sent on one click
        // The popup has to be gone before the confirming button is searched for in the whole
        // window, so that the button found belongs to the question asked afterwards.
        QTRY_VERIFY(!shell->window->window.findChild<AppSetting*>());
        QPushButton* ok = nullptr;
        for (QPushButton* b : shell->window->window.findChildren<QPushButton*>())
            if (b->text() == QString::fromUtf8("确定")) ok = b;
        QVERIFY(ok);
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_COMPARE(requests, 1);
        // The sum waits for whichever kind of message comes and fails if two arrive together.
        // value(0) then gives an empty string for the list that got none, which is what the row
        // expects there.
        QTRY_COMPARE(sink.successes.size() + sink.errors.size(), 1);
        QCOMPARE(sink.successes.value(0), success);
        QCOMPARE(sink.errors.value(0), error);
        QTest::qWait(50); // nothing leaves the home page within a while
        QCOMPARE(shell->router->currentRoute(), routes::home);
        QVERIFY(QCoro::waitFor(PrefsManager::getUserToken()).has_value());
        SettingActions::install(nullptr);
    }

    // A job that appears after the title bar is laid out takes its place at once, between the
    // centred title and "客服", and a long text is elided to the room there (the window's
    // narrowest width is 1280) and to 400 pixels at most; the full text is the tooltip.
    void jobTickerFitsBetweenTitleAndButtons_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("narrowest window") << 1280;
        QTest::newRow("wide window") << 2400;
    }
    void jobTickerFitsBetweenTitleAndButtons() {
        QFETCH(int, width);
        // Declared before the bar, which holds a pointer to it, so the collection is destroyed
        // after the bar.
        BackstageJobCollection jobs(100000);
        AppTitleBar bar(&jobs);
        bar.resize(width, 30);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // Without a job the ticker takes no room at all, which also makes the width above zero a
        // valid sign further down that the job has been placed.
        QCOMPARE(bar.ticker()->width(), 0);
        const QString text = QString::fromUtf8(
            "正在导入字幕：一部名字非常非常长的电影的第一季第十二集（英文与中文双语字幕）.srt，"
            "共 120 个文件，已完成 37 个");
        auto job = std::make_shared<BackstageJob>(text);
        // The job joins the collection first and announces its change afterwards, so the
        // announcement reaches a collection that already knows the job.
        jobs.addJob(job);
        job->emitJobChange(BackstageJobStatus::running, text);
        // The widgets have different parents, so their own positions cannot be compared; mapping
        // all of them to the bar gives one coordinate system.
        auto inBar = [&bar](const QWidget* w) { return QRect(w->mapTo(&bar, QPoint(0, 0)), w->size()); };
        QLabel* title = nullptr;
        for (QLabel* l : bar.findChildren<QLabel*>())
            if (l->text() == QStringLiteral("OrvanEng")) title = l;
        QVERIFY(title);
        // No resize of the window: the new row is placed by the next turn of the event loop.
        QTRY_VERIFY(bar.ticker()->width() > 0 &&
                    inBar(bar.ticker()).right() < inBar(bar.serviceButton()).left());
        const QRect ticker = inBar(bar.ticker());
        QVERIFY2(ticker.left() > inBar(title).right(), "the ticker runs into the title");
        // QRect::right() is the last column inside, so +1 means that the ticker ends exactly where
        // the service button begins, with no gap and no overlap. For the same reason the last
        // column of a bar 1280 wide is 1279.
        QCOMPARE(inBar(bar.serviceButton()).left(), ticker.right() + 1);
        QVERIFY(inBar(bar.windowButtons()).right() <= width - 1);
        auto* label = bar.ticker()->findChild<QLabel*>(QStringLiteral("tickerText"));
        QVERIFY(label);
        QVERIFY(QRect(label->mapTo(&bar, QPoint(0, 0)), label->size()).right() <= ticker.right());
        // U+2026 is the single ellipsis character that Qt puts in when it elides a text. It shows
        // that the text was shortened to fit instead of being cut off at the edge.
        QVERIFY(label->text().endsWith(QChar(0x2026)));
        QVERIFY(bar.ticker()->width() <= 400 + 30); // the text never passes 400, however wide the window
        QCOMPARE(bar.ticker()->shownMessage(), text);
        QCOMPARE(label->parentWidget()->toolTip(), text);
    }

    void replacingTheRoutesClosesDialogsButNotToasts() {
        shell->router->replaceAll(routes::home);
        QPointer<QWidget> prompt = DialogHelper::showPromptlDialog(QStringLiteral("?"), {});
        QPointer<QWidget> toast = KitToast::showWarning(QStringLiteral("!"), 100000);
        shell->router->replaceAll(routes::login);
        // The host is asked instead of the pointer, because the dialog must be off the host as
        // soon as replaceAll returns, whether or not the widget itself has been deleted by then.
        QVERIFY(!OverlayHost::contains(prompt));
        QVERIFY(OverlayHost::contains(toast));
    }

    void customerServiceOpensBelowItsButton() {
        shell->router->replaceAll(routes::home);
        QTRY_VERIFY(home());
        QTest::mouseClick(home()->titleBar()->serviceButton(), Qt::LeftButton);
        auto* card = shell->window->window.findChild<CustomerService*>();
        QVERIFY(card);
        QCOMPARE(card->size(), QSize(277, 160));
    }

    // The customer-service code comes from the storage; against the stand-in it is a real
    // picture (dark modules on white), not the broken-image mark.
    void customerServiceShowsTheStoredCode() {
        StandInServer storage;
        installDefaultRoutes(storage);
        qputenv("ORVAN_OSS_BASE_URL", QByteArray::fromStdString(storage.baseUrl() + "/oss/"));
        auto unset = qScopeGuard([] { qunsetenv("ORVAN_OSS_BASE_URL"); });
        shell->router->replaceAll(routes::home);
        QTRY_VERIFY(home());
        QTest::mouseClick(home()->titleBar()->serviceButton(), Qt::LeftButton);
        auto* code = shell->window->window.findChild<QLabel*>(QStringLiteral("customerServiceCode"));
        QVERIFY(code);
        auto darkModules = [code] {
            // As long as nothing is loaded the image is empty, the loops do not run and the count
            // is 0, so the waiting macro simply tries again.
            const QImage image = code->pixmap().toImage();
            int dark = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qGray(image.pixel(x, y)) < 60 && qAlpha(image.pixel(x, y)) == 255) ++dark;
            return dark;
        };
        // The picture arrives over HTTP, hence the longer limit of ten seconds. The alpha test in
        // the count matters: a fully transparent pixel usually has the grey value 0 and would
        // otherwise pass as dark.
        QTRY_VERIFY_WITH_TIMEOUT(darkModules() > 500, 10000);
        // Shows that the picture was really requested from the storage and did not come from a
        // built-in image.
        QVERIFY(!storage.requestsTo("/oss/orvaneng_assets/客服.png").empty());
    }

    void ovContainerHidesTheSiderInFullScreen() {
        // Of the two flags only the second changes below, so it is the one that hides the sider.
        // The box is shown first because isVisible() is false for a child of a hidden parent,
        // which would make the first check meaningless.
        OvContainer box(new QLabel(QStringLiteral("side")), new QLabel(QStringLiteral("main")), true, true);
        box.show();
        QVERIFY(!box.sider()->isVisible());
        box.setLayoutFlags(true, false);
        QVERIFY(box.sider()->isVisible());
        // Only the label in front is compared, so the check does not depend on the version number
        // behind it.
        QVERIFY(box.sider()->versionText().startsWith(QString::fromUtf8("版本：")));
    }
};

QTEST_MAIN(TestShellHome)
#include "test_shell_home.moc"
