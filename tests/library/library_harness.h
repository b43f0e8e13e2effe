/*
 * Gives library tests a signed-in store, a window and one ResourceController with no folder
 * selected, and records what the library announces. EventLog subscribes on construction, so it
 * already listens when the harness constructor signs in and clears the controller's folders. Tests
 * act through the controller or by clicking buttons in overlays, then compare the logged names in
 * order of arrival. MediaFolder stands apart from this and makes input files in a temporary folder
 * that is removed with the object.
 */
#pragma once
// A signed-in user with a fresh database, a window for the dialogs, the library's controller,
// the toasts and every resource event in the order it arrived.
#include "library_fixture.h"
#include "shell_fixture.h"

#include "core/base/app_context.h"
#include "core/kit/dialog_helper.h"
#include "core/kit/overlay_host.h"
#include "library/resource_controller.h"
#include "library/resource_events.h"
#include "test_async.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

namespace orvan::test {

// The listeners capture this, so the log has to stay at one address while its subscriptions live.
struct EventLog {
    QStringList names;
    std::vector<EventSubscription> subscriptions;
    std::optional<FolderLocationEvent> lastLocation;
    std::optional<FileListRefreshedEvent> lastRefresh;
    EventLog() {
        using namespace resource_events;
        record(folderUpdated);
        // This event and fileListRefreshed are subscribed by hand because their payload is kept,
        // the newest replacing the one before; record() keeps only the name.
        subscriptions.push_back(eventBus().listen(folderLocation, [this](const FolderLocationEvent& e) {
            names << folderLocation.name;
            lastLocation = e;
        }));
        record(folderListRefreshed);
        record(folderUpdateStatus);
        record(folderDelete);
        record(foldersDelete);
        subscriptions.push_back(eventBus().listen(fileListRefreshed, [this](const FileListRefreshedEvent& e) {
            names << fileListRefreshed.name;
            lastRefresh = e;
        }));
        record(fileNavigateToDetail);
        record(fileAddResource);
        record(fileStatisticsWordRefreshed);
        record(fileStatisticsVideoDurationRefreshed);
    }
    template <typename T>
    void record(const EventKey<T>& key) {
        // The name is captured by value, so the listener does not depend on the key reference
        // after record() returns.
        subscriptions.push_back(eventBus().listen(key, [this, name = key.name](const T&) { names << name; }));
    }
    // The subscriptions stay, so logging goes on from an empty list.
    void clear() {
        names.clear();
        lastLocation.reset();
        lastRefresh.reset();
    }
};

struct LibraryHarness {
    StoreFixture store;
    OverlayWindow window;
    RecordingSink sink;
    EventLog events;
    ResourceController* controller = nullptr;

    LibraryHarness() {
        StoreFixture::signIn(QStringLiteral("u"));
        // The controller is held by AppContext and outlives this harness, so a later harness finds
        // the same one. The two clear calls below drop the folders an earlier case may have left
        // selected.
        controller = ResourceController::find();
        if (!controller) {
            controller = new ResourceController;
            AppContext::instance().put(QStringLiteral("ResourceController"), controller);
        }
        controller->clearCurrentFolder();
        controller->clearCurrentImportFolder();
    }
    // Runs before the members are destroyed, so the window and the store still exist during the
    // reset.
    ~LibraryHarness() { DialogHelper::resetForTest(); }

    // Clicks the button of this text in the newest overlay.
    static bool clickInTopOverlay(const QString& text) {
        const auto overlays = OverlayHost::overlays();
        // Goes from the newest overlay to older ones, passing over those without a visible button
        // of exactly this text. A disabled match ends the search with false, and nothing is
        // clicked.
        for (auto it = overlays.rbegin(); it != overlays.rend(); ++it)
            for (QPushButton* b : (*it)->findChildren<QPushButton*>())
                if (b->text() == text && b->isVisible()) {
                    if (!b->isEnabled()) return false;
                    b->click();
                    return true;
                }
        return false;
    }
    static bool overlayWithText(const QString& text) {
        // Matches part of a label's text and, unlike the click helper, does not ask whether the
        // label is visible.
        for (QWidget* w : OverlayHost::overlays())
            for (QLabel* l : w->findChildren<QLabel*>())
                if (l->text().contains(text)) return true;
        return false;
    }
};

// Media made by ffmpeg in a temporary folder: videos of a given length and SRT files.
struct MediaFolder {
    QTemporaryDir dir;
    QString video(const QString& name, int seconds = 2) {
        const QString path = dir.filePath(name);
        QProcess p;
        p.start(QStringLiteral("ffmpeg"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                 QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("testsrc=duration=%1:size=160x120:rate=10").arg(seconds),
                 QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path});
        p.waitForFinished(60000);
        return path;
    }
    // Copies an already made video under another name (cheaper than another ffmpeg run).
    QString copy(const QString& from, const QString& name) {
        const QString path = dir.filePath(name);
        // QFile::copy does not overwrite, so the name must not be in use in this folder yet.
        QFile::copy(from, path);
        return path;
    }
    QString srt(const QString& name, int cues, const QString& word = QStringLiteral("hello")) {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        QByteArray text;
        for (int i = 0; i < cues; ++i) {
            const int s = i * 2;
            text += QByteArray::number(i + 1) + "\n" +
                    QStringLiteral("00:%1:%2,000 --> 00:%1:%3,500\n")
                        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                        .arg(s % 60, 2, 10, QLatin1Char('0'))
                        .arg(s % 60, 2, 10, QLatin1Char('0'))
                        .toUtf8() +
                    word.toUtf8() + " line " + QByteArray::number(i) + "\n你好\n\n";
        }
        f.write(text);
        return path;
    }
    // The default content is one byte, so the file exists and is not empty.
    QString text(const QString& name, const QByteArray& content = "x") {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }
};

} // namespace orvan::test
