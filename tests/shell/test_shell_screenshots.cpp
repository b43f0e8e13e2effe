// Renders the shell's screens into PNG files (build/screenshots) so that a person can look at
// them: the home page with each tab, popups, toasts, dialogs, pickers and pages.
#include "account/country_picker.h"
#include "core/base/app_context.h"
#include "core/base/backstage_job.h"
#include "core/base/crash_handler.h"
#include "core/kit/dialog_helper.h"
#include "core/kit/font_size_adjustment.h"
#include "core/kit/markdown_viewer.h"
#include "core/kit/message_manager.h"
#include "core/kit/ov_input_field.h"
#include "core/kit/slide_popup.h"
#include "core/kit/view_extensions.h"
#include "core/session/prefs_manager.h"
#include "core/shell/app_home.h"
#include "core/shell/app_startup.h"
#include "core/shell/crash_log_view.h"
#include "core/shell/router.h"
#include "core/shell/shell_module.h"
#include "core/shell/top_navigation.h"
#include "screenshot_files.h"
#include "shell_fixture.h"
#include "stand_in_defaults.h"
#include "test_platform.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

using namespace orvan;
using namespace orvan::test;

// Drives the shell through a series of states and grabs its window in each, with no comparison
// against earlier pictures: the check in save() is the only one here, so a wrong layout shows up
// only to the eye. Each slot gets its own ShellHarness from init(), brings up a page, popup or
// dialog, and calls save() with a name that becomes part of the result. The style sheet is set
// once for the whole run, while the harness lives for a single slot. Within a slot order matters,
// because whatever is still open when save() runs is in the picture.
class TestShellScreenshots : public QObject {
    Q_OBJECT
    std::unique_ptr<ShellHarness> shell;
    // The macro has to expand to a plain string literal, because QStringLiteral builds the string
    // at compile time.
    QString dir = QStringLiteral(ORVAN_SCREENSHOT_DIR);

    // A failed QVERIFY in here returns from save() alone: the slot is marked as failed but goes on
    // to its remaining pictures and its clean-up lines.
    void save(const QString& name) {
        QTest::qWait(450); // animations end
        // grab() renders the widget and its children rather than copying the screen, so a popup
        // appears only if it lives inside this window.
        const QPixmap shot = shell->window->window.grab();
        QVERIFY(orvan::test::saveScreenshot(shot, dir, name));
    }
    // Null unless the home page is the current route, and the callers use the result unchecked, so
    // replaceAll(routes::home) has to come first.
    AppHome* home() const { return qobject_cast<AppHome*>(shell->router->currentPage()); }

private Q_SLOTS:
    void initTestCase() {
        orvan::test::prepareScreenshots(dir);
        qApp->setStyleSheet(AppStartup::styleSheet()); // as the program sets it
    }
    void init() { shell = std::make_unique<ShellHarness>(); }
    void cleanup() { shell.reset(); }

    void homeWithEachTab() {
        UserModel model;
        User user;
        user.id = QStringLiteral("1");
        user.nickName = QString::fromUtf8("英语学习者小明");
        model.user = user;
        ResponseModel answer;
        answer.user = model;
        // Runs the event loop until the user is stored. This and the import job come before the
        // route change, so the home page is built with both in place.
        QCoro::waitFor(PrefsManager::setUser(answer));
        auto job = std::make_shared<BackstageJob>(QString::fromUtf8("正在导入资源 3/10 ..."));
        backstageJobs().addJob(job);
        job->emitJobChange(BackstageJobStatus::running, QString::fromUtf8("正在导入资源 3/10 ..."));
        shell->router->replaceAll(routes::home);
        QTest::qWait(100);
        save(QStringLiteral("home_resource"));
        QTest::mouseClick(home()->navigation()->tab(AppPage::wordAssociation), Qt::LeftButton);
        save(QStringLiteral("home_word_association"));
        QTest::mouseClick(home()->navigation()->tab(AppPage::courseware), Qt::LeftButton);
        save(QStringLiteral("home_courseware"));
        QTest::mouseClick(home()->titleBar()->settingButton(), Qt::LeftButton);
        save(QStringLiteral("settings_popup"));
        // Clears the settings popup away, or it would still be in the customer-service picture.
        for (QWidget* w : OverlayHost::overlays())
            OverlayHost::remove(w);
        // The customer-service code from the stand-in storage.
        StandInServer storage;
        installDefaultRoutes(storage);
        // The variable has to be set before the click on the service button, which comes next; it
        // applies to the whole process.
        qputenv("ORVAN_OSS_BASE_URL", QByteArray::fromStdString(storage.baseUrl() + "/oss/"));
        QTest::mouseClick(home()->titleBar()->serviceButton(), Qt::LeftButton);
        // With the wait inside save(), the popup has 1500 + 450 = 1950 ms to get its picture
        // before the grab.
        QTest::qWait(1500);
        save(QStringLiteral("customer_service_popup"));
        // The storage server ends with this slot, so later slots must not find its address in the
        // environment.
        qunsetenv("ORVAN_OSS_BASE_URL");
    }

    void toasts() {
        shell->router->replaceAll(routes::home);
        // A lifetime of 100000 ms outlasts the 450 ms wait in save(), so both toasts are still up.
        // The manager is local and goes before cleanup() drops the harness.
        MessageManager m(100000, 300);
        m.success(QString::fromUtf8("添加资源成功"));
        QTest::qWait(5);
        m.error(QString::fromUtf8("网络连接失败，请检查网络设置后重试"));
        save(QStringLiteral("toasts_success_error"));
    }

    void confirmAndPromptDialogs() {
        shell->router->replaceAll(routes::home);
        const QString tag = DialogHelper::showConfirmDialog(
            QString::fromUtf8("新建文件夹"),
            new OvInputField(QString::fromUtf8("请输入文件夹名称"), [](const QString&) {}), [] {}, 420);
        save(QStringLiteral("confirm_dialog"));
        // The field's change callback is empty, so typing would not reach the button; the test
        // switches it on through the dialog's controller, found by its tag.
        DialogHelper::withTag(tag, [](DialogConfirmStateController* c) { c->setConfirmEnabled(true); });
        save(QStringLiteral("confirm_dialog_enabled"));
        DialogHelper::dismissConfirmDialog(tag);
        DialogHelper::showPromptlDialog(QString::fromUtf8("确定要删除该文件夹吗？"), [] {});
        save(QStringLiteral("prompt_dialog"));
        // The short prompt's tag was not kept, so it is removed as an overlay, leaving the long
        // one alone in its picture.
        for (QWidget* w : OverlayHost::overlays())
            OverlayHost::remove(w);
        DialogHelper::showPromptlDialog(QString::fromUtf8("注销后帐号将无法恢复，确定要注销帐号吗？"), [] {});
        save(QStringLiteral("prompt_dialog_long"));
    }

    void slidePopupAboveItsAnchor() {
        shell->router->replaceAll(routes::home);
        auto* anchor = new QToolButton(&shell->window->window);
        anchor->setText(QString::fromUtf8("字幕"));
        anchor->setGeometry(600, 650, 30, 30);
        // A child added to a window that is already visible stays hidden until it is shown itself.
        anchor->show();
        SlidePopup::show(
            [](std::function<void()>) {
                auto* box = new QWidget;
                box->setObjectName(QStringLiteral("demoPopup"));
                box->setAttribute(Qt::WA_StyledBackground, true);
                // The #demoPopup selector keeps the background and rounded corners on the box;
                // without it the labels inside would take them too.
                box->setStyleSheet(QStringLiteral("#demoPopup { background:#242425; border-radius:10px; }"));
                box->setFixedSize(280, 160);
                auto* col = new QVBoxLayout(box);
                col->addWidget(makeLabel(QString::fromUtf8("词联设置"), QStringLiteral("#FFFFFF"), 16, 700));
                col->addWidget(makeLabel(QString::fromUtf8("在按钮上方弹出，保持在窗口之内"),
                                         QStringLiteral("#BDBDBD"), 13));
                col->addStretch(1);
                return box;
            },
            anchor, PopupDirection::above, 160, 10, 280);
        save(QStringLiteral("slide_popup_above"));
    }

    void countryPicker() {
        shell->router->replaceAll(routes::home);
        CountryPicker picker(Country::countries(), [](const Country&) {});
        picker.showCountryPicker();
        picker.searchField()->setText(QString::fromUtf8("中国"));
        save(QStringLiteral("country_picker_search"));
        picker.searchField()->setText(QStringLiteral("Germany"));
        save(QStringLiteral("country_picker_none"));
        // The unfiltered list comes last, so its picture also shows whether the picker recovers
        // from the two searches.
        picker.searchField()->clear();
        save(QStringLiteral("country_picker"));
    }

    void markdownAgreement() {
        auto* viewer = new MarkdownViewer(QStringLiteral("assets/html/yhxy.md"), QString());
        viewer->setParent(&shell->window->window);
        viewer->setGeometry(shell->window->window.rect());
        // setParent() hides a widget, so show() has to come after it.
        viewer->show();
        save(QStringLiteral("markdown_agreement"));
        delete viewer;
    }

    void crashLogScreenAndErrorPage() {
        CrashHandler::resetForTest();
        QCoro::waitFor(
            CrashHandler::logError(QString::fromUtf8("测试崩溃"), QString::fromUtf8("这是一个测试崩溃")));
        QCoro::waitFor(
            CrashHandler::logError(QString::fromUtf8("播放失败"), QStringLiteral("mpv: file not found")));
        shell->router->replaceAll(routes::crashLogs);
        QTest::qWait(200);
        save(QStringLiteral("crash_logs"));
        auto* view = qobject_cast<CrashLogView*>(shell->router->currentPage());
        // first() needs a non-empty list, which the two errors logged above are there to provide.
        // Waiting for viewLog() lets it finish before the picture.
        QCoro::waitFor(view->viewLog(view->files().first()));
        save(QStringLiteral("crash_log_detail"));
        shell->router->replaceAll(
            routes::error, {{QStringLiteral("message"), QString::fromUtf8("服务暂时不可用，请稍后再试")}});
        save(QStringLiteral("error_page"));
    }

    void waitOverlayFontSizeAndEmptyState() {
        shell->router->replaceAll(routes::home);
        DialogHelper::showWaitForm(QString::fromUtf8("正在处理相关视频..."));
        save(QStringLiteral("wait_overlay"));
        // The wait form must go before the next picture, which uses the same window.
        DialogHelper::closeWaitForm();
        auto* empty = new EmptyWidget(QString::fromUtf8("暂无学习记录，请添加资源"));
        empty->setParent(&shell->window->window);
        empty->setGeometry(0, 0, 1280, 720);
        empty->show();
        // Created after the empty-state widget, which fills 1280 by 720, so this button is stacked
        // above it and stays visible.
        auto* anchor = new QToolButton(&shell->window->window);
        anchor->setText(QStringLiteral("A"));
        anchor->setGeometry(600, 650, 30, 30);
        anchor->show();
        FontSizeAdjustment::TogglePopup(
            anchor, [](double) {}, 30, 15, 20);
        save(QStringLiteral("empty_state_and_font_size"));
    }
};

QTEST_MAIN(TestShellScreenshots)
#include "test_shell_screenshots.moc"
