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

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStyledItemDelegate>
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

// Empty files of these names in the folder; false when one could not be made.
bool makeFiles(const QTemporaryDir& folder, const QStringList& names) {
    for (const QString& name : names) {
        QFile f(folder.filePath(name));
        if (!f.open(QIODevice::WriteOnly)) return false;
    }
    return true;
}

// The file selector's openFiles, its answer kept once the dialog closes.
QCoro::Task<void> openFiles(ChannelRegistry* registry, QVariantList args, std::optional<QVariant>* answer) {
    QVariant chosen =
        co_await registry->invoke(QStringLiteral("file_selector"), QStringLiteral("openFiles"), args);
    *answer = chosen;
}

// The text a view draws for an index: the option its delegate prepares for painting.
QString shownText(QAbstractItemView* view, const QModelIndex& index) {
    struct Peek : QStyledItemDelegate {
        using QStyledItemDelegate::initStyleOption;
    };
    auto* delegate = qobject_cast<QStyledItemDelegate*>(view->itemDelegateForIndex(index));
    if (!delegate) return QStringLiteral("<no styled delegate>");
    QStyleOptionViewItem option;
    option.initFrom(view->viewport());
    (delegate->*&Peek::initStyleOption)(&option, index);
    return option.text;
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

    // The window with the plug-ins registered, shown centred; false when it was never exposed.
    bool showWithPlugins(ChannelRegistry& registry, MainHostWindow& window) {
        registerPlugins(registry, &window);
        showCentred(registry);
        return QTest::qWaitForWindowExposed(&window, kWmMs);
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
        // The window manager may take the full-screen state away and put the maximised one back
        // in two steps, and the window learns of each as its own event: the read of the states
        // above can see the end while the window has seen only the first step.
        QTRY_COMPARE_WITH_TIMEOUT(window.isMaximized(), maximised, kWmMs);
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
        QVERIFY(showWithPlugins(registry, window));
        QTemporaryDir last;
        QVERIFY(makeFiles(last, {QStringLiteral("a.mp4"), QStringLiteral("b.SRT")}));
        std::optional<QVariant> answer;
        const QVariantList args{QString::fromUtf8("视频和字幕文件"),
                                QStringList{QStringLiteral("mp4"), QStringLiteral("srt")}, last.path()};
        auto task = openFiles(&registry, args, &answer);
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
            const QModelIndex sizeAt = view->model()->index(row, 1, root);
            const QModelIndex dateAt = view->model()->index(row, 3, root);
            const QString size = shownText(view, sizeAt);
            const QString date = shownText(view, dateAt);
            QCOMPARE(size, fileDialogDetail(model->fileInfo(sizeAt), 1));
            QCOMPARE(date, fileDialogDetail(model->fileInfo(dateAt), 3));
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

    // Names typed into the dialog as a quoted list are all chosen, the first and the last too.
    void namesTypedInQuotesAreAllChosen() {
        ChannelRegistry registry;
        MainHostWindow window;
        QVERIFY(showWithPlugins(registry, window));
        QTemporaryDir folder;
        // Names that begin alike, as a video and its subtitles do.
        const QStringList names{QStringLiteral("lesson.mp4"), QStringLiteral("lesson.srt"),
                                QStringLiteral("lesson 2.mp4"), QStringLiteral("other.mp4")};
        QVERIFY(makeFiles(folder, names));
        // It opens elsewhere; the folder is typed first, as a user does.
        QTemporaryDir elsewhere;
        std::optional<QVariant> answer;
        auto task = openFiles(&registry,
                              {QString::fromUtf8("视频和字幕文件"),
                               QStringList{QStringLiteral("mp4"), QStringLiteral("srt")}, elsewhere.path()},
                              &answer);
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = window.findChild<QFileDialog*>()) && dialog->isVisible(), kWmMs);
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(view && edit);
        dialog->activateWindow();
        edit->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() == edit, kWmMs);
        // Typed on the (virtual) keyboard, the dialog handling each key as it comes.
        auto xdotool = [](const QStringList& args) {
            QProcess typing;
            typing.start(QStringLiteral("xdotool"), args);
            return typing.waitForStarted() &&
                   QTest::qWaitFor([&] { return typing.state() == QProcess::NotRunning; }, kWmMs) &&
                   typing.exitCode() == 0;
        };
        const QString delay = QStringLiteral("30");
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), delay, folder.path()}));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        QTRY_COMPARE_WITH_TIMEOUT(dialog->directory().absolutePath(), QDir(folder.path()).absolutePath(),
                                  kWmMs);
        QTRY_COMPARE_WITH_TIMEOUT(view->model()->rowCount(view->rootIndex()), names.size(), kWmMs);
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), delay,
                         QStringLiteral("\"lesson.mp4\" \"lesson.srt\" \"other.mp4\"")}));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), kWmMs);
        QStringList chosen;
        for (const QString& path : answer->toStringList())
            chosen << QFileInfo(path).fileName();
        chosen.sort();
        QCOMPARE(chosen, (QStringList{names[0], names[1], names[3]}));
    }

    // The dialog's sizes and dates read the same whatever the system's locale.
    void fileDetailsAreChineseInAnyLocale() {
        const auto restore = qScopeGuard([before = QLocale()] { QLocale::setDefault(before); });
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("clip.mp4")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(QByteArray(1536, 'x')) == 1536);
        QVERIFY(file.flush());
        QVERIFY(
            file.setFileTime(QDateTime(QDate(2024, 3, 5), QTime(7, 9)), QFileDevice::FileModificationTime));
        file.close();
        QVERIFY(makeFiles(folder, {QStringLiteral("empty.srt")}));
        const QFileInfo clip(file.fileName());
        const QFileInfo none(folder.filePath(QStringLiteral("empty.srt")));
        const QFileInfo dir(folder.path());
        const QList<std::tuple<QFileInfo, int, QString>> cases{
            {clip, 1, QStringLiteral("1.50 kB")},
            {none, 1, QString::fromUtf8("0 字节")},
            {dir, 1, QString()},
            {clip, 3, QStringLiteral("2024/03/05 07:09")},
            {clip, 0, QString()},
            {clip, 2, QString()},
        };
        for (const auto& [info, column, expected] : cases)
            QCOMPARE(fileDialogDetail(info, column), expected);
    }
};

QTEST_MAIN(TestHostWindowStates)
#include "test_host_window_states.moc"
