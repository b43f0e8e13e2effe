/*
 * Opens the dialogs, wait overlay and error messages of DialogHelper in a test window and checks
 * what stays open after each action. A confirm dialog is known by the tag that opening it returns;
 * the tag leads to its widget, to click its buttons, and to its controller, to change its state.
 * Callbacks write into local variables of the test, while OverlayHost tells whether a widget is
 * still shown. An OverlayWindow has to exist before anything is opened, and one test leaves it out
 * on purpose to check that case.
 */
#include "core/base/app_context.h"
#include "core/kit/dialog_helper.h"
#include "core/kit/kit_toast.h"
#include "core/kit/message_manager.h"
#include "shell_fixture.h"
#include "test_clock.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace orvan;
using namespace orvan::test;

namespace {
// Searches the whole tree below the dialog by object name. The result is null if no push button
// has that name, and the callers use it without a check.
QPushButton* button(QWidget* dialog, const char* name) {
    return dialog->findChild<QPushButton*>(QString::fromLatin1(name));
}
} // namespace

class TestShellDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after the test function has returned, when its OverlayWindow has already removed the
    // overlays. What is left to reset is the state that DialogHelper keeps itself.
    void cleanup() { DialogHelper::resetForTest(); }

    void confirmDialogDefaultsAndEnablingThroughTheTag() {
        OverlayWindow w;
        TestClock clock;
        int confirmed = 0;
        // No options are passed, so this dialog shows the defaults: the two labels checked below
        // and a confirm button that starts disabled.
        const QString tag = DialogHelper::showConfirmDialog(
            QStringLiteral("新建文件夹"), new QLabel(QStringLiteral("内容")), [&] { ++confirmed; }, 400);
        // Just the prefix is compared; the rest of the tag differs from dialog to dialog.
        QVERIFY(tag.startsWith(QStringLiteral("OV_CONFIRM_DIALOG_STATE_")));
        QWidget* dialog = DialogHelper::dialogOf(tag);
        QVERIFY(dialog);
        QCOMPARE(button(dialog, "confirmCancel")->text(), QString::fromUtf8("取消"));
        QCOMPARE(button(dialog, "confirmOk")->text(), QString::fromUtf8("保存"));
        QTest::mouseClick(button(dialog, "confirmOk"), Qt::LeftButton);
        QCOMPARE(confirmed, 0); // faint and inert until enabled
        DialogHelper::withTag(tag, [](DialogConfirmStateController* c) { c->setConfirmEnabled(true); });
        QTest::mouseClick(button(dialog, "confirmOk"), Qt::LeftButton);
        QCOMPARE(confirmed, 1);
        // The dialog stays until someone dismisses it, so a caller can show it as busy while the
        // work runs.
        QVERIFY(OverlayHost::contains(dialog)); // confirming does not close
    }

    void busySwitchBlocksBothButtons() {
        OverlayWindow w;
        TestClock clock;
        int confirmed = 0, cancelled = 0;
        ConfirmDialogOptions options;
        // Enabled from the start, so that a click without effect further down can come only from
        // the busy state.
        options.isConfirmEnabled = true;
        options.onCancel = [&] { ++cancelled; };
        const QString tag = DialogHelper::showConfirmDialog(
            QStringLiteral("保存"), nullptr, [&] { ++confirmed; }, 300, options);
        QWidget* dialog = DialogHelper::dialogOf(tag);
        // The text passed along replaces the label of the confirm button, so the caller has to
        // give the normal label back when it ends the busy state.
        DialogHelper::controller(tag)->setHanding(true, QString::fromUtf8("保存中..."));
        QCOMPARE(button(dialog, "confirmOk")->text(), QString::fromUtf8("保存中..."));
        QTest::mouseClick(button(dialog, "confirmOk"), Qt::LeftButton);
        QTest::mouseClick(button(dialog, "confirmCancel"), Qt::LeftButton);
        // Neither counter can go below zero, so a sum of 0 proves that neither callback ran.
        QCOMPARE(confirmed + cancelled, 0);
        QVERIFY(OverlayHost::contains(dialog));
        DialogHelper::controller(tag)->setHanding(false, QString::fromUtf8("保存"));
        QTest::mouseClick(button(dialog, "confirmCancel"), Qt::LeftButton);
        QCOMPARE(cancelled, 1);
        QVERIFY(!OverlayHost::contains(dialog));
        // Closing also drops the controller, so a late lookup by this tag gives null. Code that
        // finishes after the dialog closed has to expect that.
        QVERIFY(!DialogHelper::controller(tag));
        QVERIFY(DialogHelper::openTags().isEmpty());
    }

    void dialogsOfOneTickGetTheirOwnTagsAndEachCloses() {
        OverlayWindow w;
        TestClock clock; // never advanced: both dialogs open in the same tick
        const QString first = DialogHelper::showConfirmDialog(QStringLiteral("一"), nullptr, {}, 300);
        const QString second = DialogHelper::showConfirmDialog(QStringLiteral("二"), nullptr, {}, 300);
        QVERIFY(first != second);
        QWidget* firstDialog = DialogHelper::dialogOf(first);
        QWidget* secondDialog = DialogHelper::dialogOf(second);
        QVERIFY(firstDialog && secondDialog && firstDialog != secondDialog);
        // The second is closed first and then the first, each by its own tag. With one shared tag
        // the first call could not tell which of them was meant.
        DialogHelper::dismissConfirmDialog(second);
        QVERIFY(!OverlayHost::contains(secondDialog));
        QVERIFY(OverlayHost::contains(firstDialog));
        DialogHelper::dismissConfirmDialog(first);
        QVERIFY(!OverlayHost::contains(firstDialog));
        QVERIFY(DialogHelper::openTags().isEmpty());
    }

    void onCancelRunsAfterTheDialogIsGone() {
        OverlayWindow w;
        TestClock clock;
        // Starts as true, so the test also fails if the callback never runs.
        bool stillOpen = true;
        QString tag;
        ConfirmDialogOptions options;
        // The tag is captured by reference because it is still empty here. It gets its value when
        // showConfirmDialog returns, well before the click runs this callback.
        options.onCancel = [&] { stillOpen = DialogHelper::controller(tag) != nullptr; };
        tag = DialogHelper::showConfirmDialog(QStringLiteral("t"), nullptr, {}, 300, options);
        QTest::mouseClick(button(DialogHelper::dialogOf(tag), "confirmCancel"), Qt::LeftButton);
        QVERIFY(!stillOpen);
    }

    void dismissByTagClosesThatDialogEvenUnderAnother() {
        OverlayWindow w;
        TestClock clock;
        const QString first = DialogHelper::showConfirmDialog(QStringLiteral("一"), nullptr, {}, 300);
        // One millisecond puts the second dialog in a later tick, unlike the test above where both
        // share one.
        clock.advanceMs(1);
        const QString second = DialogHelper::showConfirmDialog(QStringLiteral("二"), nullptr, {}, 300);
        QCOMPARE(DialogHelper::currentTag(), std::optional<QString>(second));
        QWidget* firstDialog = DialogHelper::dialogOf(first);
        QWidget* secondDialog = DialogHelper::dialogOf(second);
        // The long duration keeps the toast from expiring during the test, so if it goes missing,
        // a dismiss call took it down.
        QPointer<QWidget> toast =
            KitToast::showWarning(QStringLiteral("提示"), 100000); // another overlay on top
        // The first dialog now lies under the second and the toast. Closing simply the topmost
        // overlay would remove the toast and fail the next checks.
        DialogHelper::dismissConfirmDialog(first);
        QVERIFY(!OverlayHost::contains(firstDialog));
        QVERIFY(OverlayHost::contains(secondDialog));
        QVERIFY(OverlayHost::contains(toast));
        QCOMPARE(DialogHelper::openTags(), QStringList{second});
        // An unknown tag closes nothing at all.
        DialogHelper::dismissConfirmDialog(QStringLiteral("OV_CONFIRM_DIALOG_STATE_0"));
        QVERIFY(OverlayHost::contains(secondDialog));
        QVERIFY(OverlayHost::contains(toast));
        // Without a tag: the most recently opened dialog.
        DialogHelper::dismissConfirmDialog();
        QVERIFY(!OverlayHost::contains(secondDialog));
        QVERIFY(OverlayHost::contains(toast));
        // The toast is still open but has no tag, so with both dialogs gone there is no current
        // one.
        QVERIFY(!DialogHelper::currentTag());
    }

    void waitFormShowsOnceAndTheGuardClosesItOnEveryPath() {
        OverlayWindow w;
        QVERIFY(DialogHelper::showWaitForm(QString::fromUtf8("第一")));
        // The result tells whether this call opened the overlay. The second call finds one open,
        // returns false and leaves the first text in place.
        QVERIFY(!DialogHelper::showWaitForm(QString::fromUtf8("第二")));
        QCOMPARE(DialogHelper::waitForm()->findChild<QLabel*>(QStringLiteral("waitText"))->text(),
                 QString::fromUtf8("第一"));
        DialogHelper::closeWaitForm();
        QVERIFY(!DialogHelper::waitForm());
        DialogHelper::closeWaitForm(); // nothing shown: nothing happens
        try {
            // The throw leaves the block early, and the guard's destructor closes the overlay
            // during unwinding, before the catch is entered.
            WaitFormGuard guard(QString::fromUtf8("文件删除中，请稍等..."));
            QVERIFY(DialogHelper::waitForm());
            throw std::runtime_error("删除失败");
        } catch (const std::runtime_error&) {
        }
        QVERIFY(!DialogHelper::waitForm());
        // A guard that did not open the overlay leaves the owner's overlay alone.
        WaitFormGuard outer(QString::fromUtf8("外层"));
        { WaitFormGuard inner(QString::fromUtf8("内层")); }
        QVERIFY(DialogHelper::waitForm());
    }

    void errorMessageKind_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("panel");
        // The two rows sit on both sides of the limit: a text of 9 characters appears as a
        // warning, one of 10 in the text panel.
        QTest::newRow("9 characters")
            << QString::fromUtf8("没有更多的视频了了") << QStringLiteral("kitWarning");
        QTest::newRow("10 characters")
            << QString::fromUtf8("该学习模式不支持该功") + QString() << QStringLiteral("kitText");
    }
    void errorMessageKind() {
        QFETCH(QString, text);
        QFETCH(QString, panel);
        OverlayWindow w;
        // Counted beforehand, so that exactly one new overlay is proved and last() below is the
        // one this call opened.
        const auto before = OverlayHost::overlays().size();
        DialogHelper::showErrorMessage(text);
        QCOMPARE(OverlayHost::overlays().size(), before + 1);
        QVERIFY(OverlayHost::overlays().last()->findChild<QWidget*>(panel));
    }

    void errorMessageWithoutAWindowDoesNothing() {
        // Cleared here as well, so the test does not depend on what ran before it.
        OverlayHost::setWindow(nullptr);
        DialogHelper::showErrorMessage(QStringLiteral("x"));
        QVERIFY(OverlayHost::overlays().isEmpty());
    }

    void errorDetailListsNumberedLines() {
        OverlayWindow w;
        QWidget* dialog =
            DialogHelper::errorDetail({{{QStringLiteral("name"), QStringLiteral("a.mp4")},
                                        {QStringLiteral("error"), QString::fromUtf8("格式不支持")}},
                                       {{QStringLiteral("name"), QStringLiteral("b.mp4")}}});
        QVERIFY(dialog);
        const auto lines = dialog->findChildren<QLabel*>(QStringLiteral("errorLine"));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0]->text(), QString::fromUtf8("1. a.mp4: 格式不支持"));
        // The second entry has no "error" key. Its line keeps the number, the name and the
        // separator and ends after the colon and space.
        QCOMPARE(lines[1]->text(), QStringLiteral("2. b.mp4: "));
    }

    void emptyErrorDetailIsAnErrorToast() {
        OverlayWindow w;
        MessageManager m(100000, 1);
        MessageSink::setInstance(&m);
        // With no entries there is no dialog to return, so the result is null and the user gets
        // one error message through the sink instead.
        QVERIFY(!DialogHelper::errorDetail({}));
        QCOMPARE(m.queue().size(), 1);
        QCOMPARE(m.queue()[0].text, QString::fromUtf8("添加资源结果提示"));
        QCOMPARE(m.queue()[0].type, MessageType::error);
        // The manager is a local variable, so the sink has to let go of it before the function
        // ends.
        MessageSink::setInstance(nullptr);
    }

    void promptConfirmClosesThenCalls() {
        OverlayWindow w;
        TestClock clock;
        bool closedFirst = false;
        QWidget* prompt = nullptr;
        // The callback reads the prompt by reference, as the pointer is set only after this call
        // returns. It runs on the later click, and closedFirst becomes true only if the prompt has
        // left the host by then.
        prompt = DialogHelper::showPromptlDialog(QString::fromUtf8("确定删除吗？"),
                                                 [&] { closedFirst = !OverlayHost::contains(prompt); });
        QVERIFY(prompt);
        auto buttons = prompt->findChildren<QPushButton*>();
        // The button is found by its label, so the test does not rely on the order of the buttons.
        QPushButton* ok = *std::find_if(buttons.begin(), buttons.end(), [](QPushButton* b) {
            return b->text() == QString::fromUtf8("确定");
        });
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY(closedFirst);
    }

    // The question fits on one line up to the widest box, so no word ("确定") is split; a longer
    // one wraps inside the box and the box grows to hold it.
    void promptIsWideEnoughForItsQuestion_data() {
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("oneLine");
        QTest::newRow("short") << QString::fromUtf8("确定删除吗？") << true;
        QTest::newRow("account closing")
            << QString::fromUtf8("注销后帐号将无法恢复，确定要注销帐号吗？") << true;
        QTest::newRow("very long")
            << QString::fromUtf8("这是一段非常非常长的提示文字，它无论如何也放不进一行里面，只能换行显示出来")
            << false;
    }
    void promptIsWideEnoughForItsQuestion() {
        QFETCH(QString, question);
        QFETCH(bool, oneLine);
        OverlayWindow w;
        QWidget* prompt = DialogHelper::showPromptlDialog(question, [] {});
        QVERIFY(prompt);
        QLabel* text = nullptr;
        for (QLabel* l : prompt->findChildren<QLabel*>())
            if (l->text() == question) text = l;
        QVERIFY(text);
        // The height means something only after the layout has run, so the test waits until the
        // label is shown.
        QTRY_VERIFY(text->isVisible());
        const int lineHeight = text->fontMetrics().lineSpacing();
        // Anything below two line heights counts as one line. With a line spacing of 20, a label
        // 24 high is one line and one 40 high is not.
        QCOMPARE(text->height() < 2 * lineHeight, oneLine);
        // The geometry is relative to the parent, and bottom() is top plus height minus one. A
        // label at y 10 that is 40 high has its bottom at 49, so the box must be at least 49 high.
        QVERIFY(text->parentWidget()->height() >= text->geometry().bottom()); // the box holds the text
    }
};

QTEST_MAIN(TestShellDialogs)
#include "test_shell_dialogs.moc"
