#pragma once
// Steps of the end-to-end runs of the real program: the sign-in, the import of media through the
// file dialog and the save-location dialog, and reads of the program's database.
#include "desktop_driver.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <sqlite3.h>

namespace orvan::test::e2e {

inline const QString kPhone = QStringLiteral("13800000000"); // the stand-in's account
inline const QString kPassword = QStringLiteral("orvan2026");

// Positions inside the 1280 x 720 window.
inline const QPoint kPhoneField(960, 284);
inline const QPoint kPasswordField(900, 342);
inline const QPoint kSignInButton(912, 456);
inline const QPoint kAddResource(800, 488);
// The save-location dialog (418 wide, centred).
inline const QPoint kLocationHeader(640, 296);
inline const QPoint kUnlearnedOption(640, 369);
inline const QPoint kFolderHeader(640, 350);
inline const QPoint kNewFolderOption(640, 389);
inline const QPoint kSaveButton(777, 542);
// The first file of the library's list after an import.
inline const QPoint kFirstRow(660, 252);

// Polls the condition every 100 ms for at most timeoutMs (kWaitScale times that in the sanitizer
// build); true when it held.
template <typename Condition>
bool waitFor(Condition condition, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > qint64(timeoutMs) * desktop::kWaitScale) return false;
        QTest::qWait(100);
    }
    return true;
}

inline void signIn(const QString& window) {
    using namespace desktop;
    clickAt(window, kPhoneField);
    typeText(kPhone);
    clickAt(window, kPasswordField);
    typeText(kPassword);
    clickAt(window, kSignInButton);
}

// After "登录成功": waits until the home page has been made (it says so as it opens its first
// tab) and the window has settled, so that a click on a tab lands on the home page and not on the
// sign-in page still closing (a slow run, such as the sanitizer build's, shows it seconds later).
// The latest sign-in counts (a program signed out and in again). `log` gives the program's
// output so far.
template <typename Output>
bool waitForHome(const QString& window, Output log, int timeoutMs = 60000) {
    const QByteArray signedIn = QString::fromUtf8("登录成功").toUtf8();
    const QByteArray homeOpened = QString::fromUtf8("页面切换").toUtf8();
    const auto opened = [&] {
        const QByteArray& out = log();
        const qsizetype at = out.lastIndexOf(signedIn);
        return at >= 0 && out.indexOf(homeOpened, at) >= 0;
    };
    if (!waitFor(opened, timeoutMs)) return false;
    desktop::waitForSettled(window);
    return true;
}

// The number of files the library's list said it shows in its last report after `from`; -1 when
// it has not reported since. The list reports once a load of its files is over.
inline int filesShown(const QByteArray& out, qsizetype from = 0) {
    const QByteArray shown = QString::fromUtf8("资源列表已显示: ").toUtf8();
    const qsizetype at = out.lastIndexOf(shown);
    if (at < 0 || at < from) return -1;
    const qsizetype start = at + shown.size();
    qsizetype end = start;
    while (end < out.size() && out[end] >= '0' && out[end] <= '9')
        ++end;
    return out.mid(start, end - start).toInt();
}

// Waits until the library's list shows `files` files by its last report after `from` and the
// window has settled: a new user's home first shows the last-learned card's empty state and
// replaces it by the list only once its records were read, and a list reloads (showing its
// loading state) after an import.
template <typename Output>
bool waitForFileList(const QString& window, Output log, int files, qsizetype from = 0,
                     int timeoutMs = 60000) {
    if (!waitFor([&] { return filesShown(log(), from) == files; }, timeoutMs)) return false;
    desktop::waitForSettled(window);
    return true;
}

// "添加资源" on the library's list of a new user (waited for), the files by name in the dialog,
// then a new unlearned folder of this name. `shot` takes a screenshot by name; `log` gives the
// program's output so far.
template <typename Shot, typename Output>
bool importInto(const QString& window, const QString& mediaDir, const QStringList& names,
                const QString& folder, Shot shot, Output log) {
    using namespace desktop;
    if (!waitForFileList(window, log, 0)) {
        qWarning("import: the library's list did not show within 60 s");
        shot(QStringLiteral("list_missing.png"));
        return false;
    }
    clickAt(window, kAddResource);
    // The dialog's title is Chinese, like every text the user sees.
    const QString dialog = QString::fromUtf8("^选择文件$");
    if (!waitFor([&] { return !windowId(dialog).isEmpty(); }, 60000)) {
        qWarning("import: no file dialog within 60 s of the click on 添加资源");
        shot(QStringLiteral("file_dialog_missing.png"));
        return false;
    }
    waitForSettled(windowId(dialog));
    shot(QStringLiteral("file_dialog.png"));
    typeText(mediaDir);
    key(QStringLiteral("Return"));
    QStringList quoted;
    for (const QString& n : names)
        quoted << QLatin1Char('"') + n + QLatin1Char('"');
    typeText(quoted.join(QLatin1Char(' ')));
    shot(QStringLiteral("file_dialog_names.png"));
    key(QStringLiteral("Return"));
    const QByteArray chosen = QStringLiteral("选择了 %1 个文件/目录").arg(names.size()).toUtf8();
    if (!waitFor([&] { return log().contains(chosen); }, 60000)) {
        qWarning("import: the dialog gave no files within 60 s (\"%s\" not in the console)",
                 chosen.constData());
        shot(QStringLiteral("file_dialog_not_accepted.png"));
        return false;
    }
    waitForSettled(window);
    shot(QStringLiteral("save_location.png"));
    clickAt(window, kLocationHeader);
    shot(QStringLiteral("save_location_open.png"));
    clickAt(window, kUnlearnedOption);
    clickAt(window, kFolderHeader);
    shot(QStringLiteral("folder_options.png"));
    clickAt(window, kNewFolderOption);
    typeText(folder);
    shot(QStringLiteral("new_folder.png"));
    key(QStringLiteral("Return"));
    shot(QStringLiteral("target_chosen.png"));
    clickAt(window, kSaveButton);
    return true;
}

// A bilingual subtitle file of two-second cues, one per (English, Chinese) pair, each shown for
// 1.8 s from second 2i.
inline QByteArray twoSecondCues(const QList<QPair<QByteArray, QByteArray>>& lines) {
    QByteArray text;
    for (int i = 0; i < lines.size(); ++i) {
        const int s = i * 2;
        text += QByteArray::number(i + 1) + "\n" +
                QStringLiteral("00:00:%1,000 --> 00:00:%2,800\n")
                    .arg(s, 2, 10, QLatin1Char('0'))
                    .arg(s + 1, 2, 10, QLatin1Char('0'))
                    .toUtf8() +
                lines[i].first + "\n" + lines[i].second + "\n\n";
    }
    return text;
}

// What a made video shows: ffmpeg's test pattern, or a plain grey picture (no colour of its own
// comes near the overlay's blues).
enum class Picture { testPattern, plainGrey };

// A video made by ffmpeg (with a 440 Hz tone when `sound`); true when it was made.
inline bool makeVideo(const QString& path, int seconds, const QString& size, int rate, bool sound = false,
                      Picture picture = Picture::testPattern) {
    const QString source =
        picture == Picture::plainGrey ? QStringLiteral("color=c=0x505050:") : QStringLiteral("testsrc=");
    QStringList args{QStringLiteral("-v"),
                     QStringLiteral("error"),
                     QStringLiteral("-y"),
                     QStringLiteral("-f"),
                     QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     source + QStringLiteral("duration=%1:size=%2:rate=%3").arg(seconds).arg(size).arg(rate)};
    if (sound)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:duration=%1").arg(seconds) << QStringLiteral("-shortest");
    args << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0;
}

// Opens the first file of the list after an import (a double click on its row) and waits for
// the page to play it. The list reloads once the import is over: the row is clicked once the
// list has shown the file after the import's last line. `log` gives the program's whole output
// so far.
template <typename Output>
bool openFirstFile(Output log) {
    using namespace desktop;
    const qsizetype imported = log().lastIndexOf(QString::fromUtf8("资源文件添加完成").toUtf8());
    if (imported < 0 || !waitForFileList(windowId(), log, 1, imported)) {
        qWarning("open: the list did not show the imported file within 60 s");
        return false;
    }
    const qsizetype before = log().size();
    const QPoint row = windowOrigin(windowId()) + kFirstRow;
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(row.x()), QString::number(row.y()),
         QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
         QStringLiteral("80"), QStringLiteral("1")});
    return waitFor([&] { return log().mid(before).contains("播放状态: true"); }, 60000);
}

// One value of a query on the program's database ("" when there is none).
inline QString scalar(const QString& db, const char* sql) {
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(db.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        return {};
    }
    sqlite3_busy_timeout(handle, 2000);
    sqlite3_stmt* stmt = nullptr;
    QString out;
    if (sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
        out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
    return out;
}

} // namespace orvan::test::e2e
