// The host's window plug-in under a window manager: leaving full screen returns to the state
// before it (a maximised window comes back maximised, a normal one to its place and size), and
// the size kept for the next start stays the normal one throughout; the first video keeps the
// window's state.
#include "core/base/host_channels.h"
#include "core/base/qt_translations.h"
#include "core/kit/window_buttons.h"
#include "desktop_driver.h"
#include "main_host_window.h"
#include "player/video_view.h"
#include "plugins.h"
#include "test_async.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

using namespace orvan;
using namespace orvan::test;

namespace {

// The window manager answers late on a loaded machine; the waits end as soon as it has.
constexpr int kWmMs = 30000;
// The window manager's states of the window (_NET_WM_STATE), as it keeps them.
QStringList netStates(const QString& window) {
    const QString line = desktop::run(QStringLiteral("xprop"),
                                      {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_STATE")});
    QStringList states;
    for (const QString& part : line.section(QLatin1Char('='), 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        states << part.trimmed().remove(QStringLiteral("_NET_WM_STATE_"));
    states.sort();
    return states;
}
} // namespace

class TestHostWindowStates : public QObject {
    Q_OBJECT
    desktop::WindowManager wm_;

    QVariant call(ChannelRegistry& registry, const QString& method, const QVariantList& args = {}) {
        return await(registry.invoke(QStringLiteral("window_manager"), method, args));
    }

    // 800 by 500 in the middle of the screen: smaller than it, so the normal, maximised and
    // full-screen frames all differ.
    void showCentred(ChannelRegistry& registry) {
        call(registry, QStringLiteral("waitUntilReadyToShow"),
             {QVariantMap{{QStringLiteral("width"), 800},
                          {QStringLiteral("height"), 500},
                          {QStringLiteral("minimumWidth"), 640},
                          {QStringLiteral("minimumHeight"), 400},
                          {QStringLiteral("center"), true}}});
        call(registry, QStringLiteral("show"));
    }

private Q_SLOTS:
    void initTestCase() {
        const QString missing =
            desktop::WindowManager::missing({QStringLiteral("xdotool"), QStringLiteral("xprop")});
        if (!missing.isEmpty()) QSKIP(qPrintable(QStringLiteral("needs ") + missing));
        QVERIFY(wm_.start());
    }

    void leavingFullScreenRestoresTheStateBefore_data() {
        QTest::addColumn<bool>("maximised");
        QTest::newRow("maximised") << true;
        QTest::newRow("normal") << false;
    }
    void leavingFullScreenRestoresTheStateBefore() {
        QFETCH(bool, maximised);
        ChannelRegistry registry;
        MainHostWindow window;
        window.setWindowTitle(QStringLiteral("host-window-states"));
        registerPlugins(registry, &window);
        showCentred(registry);
        QVERIFY(QTest::qWaitForWindowExposed(&window, kWmMs));
        const QString id = QString::number(window.winId());
        QTRY_COMPARE_WITH_TIMEOUT(desktop::windowGeometry(id).size(), QSize(800, 500), kWmMs);
        // The window manager places the window a moment after it maps: the normal frame is the
        // centred one (the test screen is 1280x800).
        QTRY_COMPARE_WITH_TIMEOUT(desktop::windowGeometry(id).center(), QPoint(639, 399), kWmMs);
        const QRect normalFrame = desktop::windowGeometry(id);

        if (maximised) {
            call(registry, QStringLiteral("maximize"));
            QTRY_COMPARE_WITH_TIMEOUT(
                netStates(id),
                (QStringList{QStringLiteral("MAXIMIZED_HORZ"), QStringLiteral("MAXIMIZED_VERT")}), kWmMs);
            QTRY_VERIFY_WITH_TIMEOUT(window.isMaximized(), kWmMs);
        }
        const QStringList statesBefore = netStates(id);
        QTRY_VERIFY_WITH_TIMEOUT(desktop::windowGeometry(id).isValid(), kWmMs);
        const QRect frameBefore = desktop::windowGeometry(id);

        call(registry, QStringLiteral("setFullScreen"), {true});
        QTRY_COMPARE_WITH_TIMEOUT(netStates(id), QStringList{QStringLiteral("FULLSCREEN")}, kWmMs);
        QTRY_VERIFY_WITH_TIMEOUT(window.isFullScreen(), kWmMs);
        QTRY_COMPARE_WITH_TIMEOUT(desktop::windowGeometry(id), QRect(0, 0, 1280, 800), kWmMs);
        QVERIFY(call(registry, QStringLiteral("isFullScreen")).toBool());
        // What the next start keeps while full screen: the state before it and the normal size.
        const QVariantMap placement = call(registry, QStringLiteral("getPlacement")).toMap();
        QCOMPARE(placement.value(QStringLiteral("maximized")).toBool(), maximised);
        QCOMPARE(QSize(placement.value(QStringLiteral("width")).toInt(),
                       placement.value(QStringLiteral("height")).toInt()),
                 QSize(800, 500));

        call(registry, QStringLiteral("setFullScreen"), {false});
        QTRY_COMPARE_WITH_TIMEOUT(netStates(id), statesBefore, kWmMs);
        QTRY_VERIFY_WITH_TIMEOUT(!window.isFullScreen(), kWmMs);
        QCOMPARE(window.isMaximized(), maximised);
        QCOMPARE(call(registry, QStringLiteral("isMaximized")).toBool(), maximised);
        QTRY_COMPARE_WITH_TIMEOUT(desktop::windowGeometry(id), frameBefore, kWmMs);

        if (maximised) {
            // Un-maximising after the round trip returns to the normal frame.
            call(registry, QStringLiteral("unmaximize"));
            QTRY_COMPARE_WITH_TIMEOUT(netStates(id), QStringList(), kWmMs);
            QTRY_COMPARE_WITH_TIMEOUT(desktop::windowGeometry(id), normalFrame, kWmMs);
        }
    }

    // The first video view switches the window to GL composition, for which Qt makes a new
    // native window: it keeps the state and frame of the old one, and the title bar's middle
    // button keeps its mark.
    void theFirstVideoKeepsTheWindowState_data() {
        QTest::addColumn<bool>("maximised");
        QTest::newRow("maximised") << true;
        QTest::newRow("normal") << false;
    }
    void theFirstVideoKeepsTheWindowState() {
        QFETCH(bool, maximised);
        ChannelRegistry registry;
        HostChannels::setRegistry(&registry);
        MainHostWindow window;
        window.setWindowTitle(QStringLiteral("host-window-video"));
        registerPlugins(registry, &window);
        QStringList events;
        window.onWindowEvent = [&](const QString& event) {
            events << event;
            registry.emitEvent(QStringLiteral("window_manager"), event);
        };
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        auto* buttons = new WindowButtons;
        column->addWidget(buttons, 0, Qt::AlignRight);
        window.setCentralWidget(page);
        showCentred(registry);
        QVERIFY(QTest::qWaitForWindowExposed(&window, kWmMs));
        const QStringList maximisedStates{QStringLiteral("MAXIMIZED_HORZ"), QStringLiteral("MAXIMIZED_VERT")};
        if (maximised) {
            call(registry, QStringLiteral("maximize"));
            QTRY_COMPARE_WITH_TIMEOUT(netStates(QString::number(window.winId())), maximisedStates, kWmMs);
            QTRY_VERIFY_WITH_TIMEOUT(window.isMaximized(), kWmMs);
        }
        QTRY_COMPARE_WITH_TIMEOUT(buttons->showsRestore(), maximised, kWmMs);
        QTRY_VERIFY_WITH_TIMEOUT(desktop::windowGeometry(QString::number(window.winId())).isValid(), kWmMs);
        const QRect normalFrame(QPoint(240, 150), QSize(800, 500)); // centred on the 1280 by 800 screen
        const QRect frameBefore = desktop::windowGeometry(QString::number(window.winId()));
        const WId idBefore = window.winId();
        events.clear();

        auto* video = new VideoView(nullptr);
        column->addWidget(video, 1);
        video->show();
        QTRY_VERIFY_WITH_TIMEOUT(window.winId() != idBefore, kWmMs); // made anew, as Qt does
        QVERIFY(QTest::qWaitForWindowExposed(&window, kWmMs));
        const QString id = QString::number(window.winId());
        QTRY_COMPARE_WITH_TIMEOUT(desktop::windowGeometry(id), frameBefore, kWmMs);
        QCOMPARE(netStates(id), maximised ? maximisedStates : QStringList());
        QCOMPARE(window.isMaximized(), maximised);
        QVERIFY2(!events.contains(QStringLiteral("unmaximize")), qPrintable(events.join(u' ')));
        QCoreApplication::processEvents();
        QCOMPARE(buttons->showsRestore(), maximised);
        QCOMPARE(call(registry, QStringLiteral("isMaximized")).toBool(), maximised);
        // The new window still knows the normal frame to return to.
        call(registry, QStringLiteral("unmaximize"));
        QTRY_COMPARE_WITH_TIMEOUT(netStates(id), QStringList(), kWmMs);
        QTRY_COMPARE_WITH_TIMEOUT(desktop::windowGeometry(id), normalFrame, kWmMs);
        QTRY_VERIFY_WITH_TIMEOUT(!buttons->showsRestore(), kWmMs);
        HostChannels::setRegistry(nullptr);
    }

    // The import's file dialog opens in the folder it is given (where files were chosen last
    // time), names its type group in Chinese without the patterns, and its labels, buttons,
    // and type column are Chinese.
    void theFileDialogOpensInTheGivenFolderInChinese() {
        QVERIFY(QtTranslations::install());
        ChannelRegistry registry;
        MainHostWindow window;
        registerPlugins(registry, &window);
        showCentred(registry);
        QVERIFY(QTest::qWaitForWindowExposed(&window, kWmMs));
        QTemporaryDir last;
        for (const char* name : {"a.mp4", "b.SRT"}) {
            QFile f(last.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        std::optional<QVariant> answer;
        const QVariantList args{QString::fromUtf8("视频和字幕文件"),
                                QStringList{QStringLiteral("mp4"), QStringLiteral("srt")}, last.path()};
        auto open = [&]() -> QCoro::Task<void> {
            // One await per statement, its arguments made before it.
            QVariant chosen =
                co_await registry.invoke(QStringLiteral("file_selector"), QStringLiteral("openFiles"), args);
            answer = chosen;
        };
        auto task = open();
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = window.findChild<QFileDialog*>()) && dialog->isVisible(), kWmMs);
        QCOMPARE(dialog->directory().absolutePath(), QDir(last.path()).absolutePath());
        QCOMPARE(dialog->windowTitle(), QString::fromUtf8("选择文件"));
        auto* filter = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QVERIFY(filter);
        QCOMPARE(filter->currentText(), QString::fromUtf8("视频和字幕文件"));
        // Both files are offered (the patterns ignore case), each with a Chinese type.
        auto* model = dialog->findChild<QFileSystemModel*>();
        QVERIFY(model);
        QStringList types;
        QTRY_VERIFY_WITH_TIMEOUT(
            (types = {model->index(last.filePath(QStringLiteral("a.mp4")), 2).data().toString(),
                      model->index(last.filePath(QStringLiteral("b.SRT")), 2).data().toString()},
             types == QStringList{QString::fromUtf8("MP4 文件"), QString::fromUtf8("SRT 文件")}),
            kWmMs);
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        QVERIFY(view);
        QTRY_COMPARE_WITH_TIMEOUT(view->model()->rowCount(view->rootIndex()), 2, kWmMs);
        // No English word on a label or a button.
        const QRegularExpression latin(QStringLiteral("[A-Za-z]{2,}"));
        QStringList english;
        for (QLabel* l : dialog->findChildren<QLabel*>())
            if (l->isVisible() && latin.match(QString(l->text()).remove(u'&')).hasMatch())
                english << l->text();
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->isVisible() && latin.match(QString(b->text()).remove(u'&')).hasMatch())
                english << b->text();
        QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral(" | "))));
        // Sizes and dates in Chinese whatever the system's locale, the name column given the
        // room, and the application's dark look.
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row) {
            const QString size = view->model()->index(row, 1, root).data().toString();
            const QString date = view->model()->index(row, 3, root).data().toString();
            QVERIFY2(size.endsWith(QString::fromUtf8("字节")), qPrintable(size));
            QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}$"))
                         .match(date)
                         .hasMatch(),
                     qPrintable(date));
        }
        QTRY_VERIFY(view->columnWidth(0) >= 380);
        QVERIFY(view->columnWidth(0) >
                view->columnWidth(1) + view->columnWidth(2) + view->columnWidth(3) - 60);
        const QImage look = dialog->grab().toImage();
        QVERIFY2(qGray(look.pixel(look.width() / 2, 6)) < 60, "the dialog is not dark");
        QVERIFY2(qGray(view->viewport()->grab().toImage().pixel(5, view->viewport()->height() - 5)) < 60,
                 "the file list is not dark");
        dialog->reject();
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), kWmMs);
        QCOMPARE(answer->toStringList(), QStringList());
    }
};

QTEST_MAIN(TestHostWindowStates)
#include "test_host_window_states.moc"
