#pragma once
// The player page over a fake player: a library of folders and files whose media are empty files
// in a temporary folder (or missing), the learning records, words and reports recorded, a
// hand-moved elapsed clock, and every translation request.
#include "library_harness.h"

#include "core/base/host_channels.h"
#include "core/base/snowflake_id_generator.h"
#include "core/base/spawn.h"
#include "fake_player.h"
#include "library/resource_detail.h"
#include "library/resource_index.h"
#include "library/resource_last_learn.h"
#include "player/translation_overlay_hook.h"
#include "player/video_control_bar_controller.h"
#include "player/video_control_bar_widget.h"
#include "test_clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <memory>

namespace orvan::test {

struct HandElapsed : ElapsedSource {
    qint64 ms = 0;
    qint64 elapsedMs() const override { return ms; }
};

struct Save {
    QString fileId;
    qint64 seconds;
    qint64 position;
    bool operator==(const Save&) const = default;
};

inline char* toString(const Save& s) {
    return QTest::toString(QStringLiteral("%1:%2s@%3").arg(s.fileId).arg(s.seconds).arg(s.position));
}

inline void pumpEvents(int rounds = 8) {
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

struct DetailHarness {
    LibraryHarness lib;
    TestClock clock;
    HandElapsed elapsed;
    QTemporaryDir media;
    QPointer<FakePlayer> player;
    QList<Save> saves;
    QList<QStringList> words;
    int submits = 0;
    std::optional<LastLearnRecord> latest;
    int folderReads = 0;
    QList<TranslationRequest> translations;
    int closes = 0;
    QMap<QString, QString> barValues;

    DetailHarness() {
        // Every case starts a fresh store on a clock that starts again at the same instant: an id
        // an earlier case made later on its clock (or on the system clock, in its teardown after
        // its clock was gone) must not read as a clock that went back.
        SnowflakeIdGenerator::resetForTest();
        TranslationOverlayHook::installShow([this](const TranslationRequest& r) { translations << r; });
        TranslationOverlayHook::install([this] { ++closes; });
    }
    ~DetailHarness() {
        TranslationOverlayHook::installShow({});
        TranslationOverlayHook::install({});
        ResourceIndex::hooks().detailPage = {};
        ResourceIndex::hooks().lastLearnPage = {};
    }

    // The library module's last-learned card and player page made from these services.
    void installModulePages() {
        ResourceIndex::hooks().lastLearnPage = [this](const QVariant&) -> QWidget* {
            return new ResourceLastLearn(services());
        };
        ResourceIndex::hooks().detailPage = [this](const QVariant& argument) -> QWidget* {
            return ResourceDetail::fromRoute(argument, services());
        };
    }

    ResourceDetailServices services() {
        ResourceDetailServices s;
        s.makePlayer = [this](QObject* parent) -> Player* {
            auto* p = new FakePlayer(parent);
            p->mediaDurationMs = 120000;
            player = p;
            return p;
        };
        s.makeVideoView = [](Player*, QWidget* parent) -> QWidget* {
            auto* w = new QWidget(parent);
            w->setStyleSheet(QStringLiteral("background:black;"));
            return w;
        };
        s.filesOfFolder = [this](QString folderId, int status) -> QCoro::Task<QList<ResourceFile>> {
            ++folderReads;
            co_return co_await ResourceDatabaseHelper::getFilesByDirectoryId(folderId, status);
        };
        s.saveLearnTime = [this](qint64 seconds, QString fileId, qint64 position) -> QCoro::Task<void> {
            saves << Save{fileId, seconds, position};
            co_return;
        };
        s.latestRecord = [this]() -> QCoro::Task<std::optional<LastLearnRecord>> {
            // A copy: GCC 12 moves a member named in co_return.
            std::optional<LastLearnRecord> record = latest;
            co_return record;
        };
        s.recordWords = [this](QStringList w, QString) { words << w; };
        s.submitWordPlay = [this] { ++submits; };
        s.barSettings = [this] {
            VideoControlBarSettings b;
            b.read = [this](Module, QString name) -> QCoro::Task<std::optional<QString>> {
                if (barValues.contains(name)) co_return barValues.value(name);
                co_return std::nullopt;
            };
            b.save = [this](Module, QString name, QString value) -> QCoro::Task<bool> {
                barValues[name] = value;
                co_return true;
            };
            return b;
        };
        s.barTimings = VideoControlBarTimings{60000, 5, 200};
        s.elapsed = &elapsed;
        s.countdownPeriodMs = 150;
        s.panelAnimationMs = 1;
        s.scrollAnimationMs = 1;
        return s;
    }

    // A folder of the signed-in user.
    static void folder(const QString& id, const QString& name, int status, int sort) {
        addFolder(id, QStringLiteral("u"), name, status, sort);
    }
    // A video row; its media is an empty file unless `exists` is false. `lines` English lines
    // "word0".. of 2 s each, with Chinese "中文n" unless `chinese` is false.
    void file(const QString& id, const QString& folder, int status, int sort, bool exists = true,
              int lines = 3, bool chinese = true, qint64 durationMs = 120000) {
        const QString path = media.filePath(id + QStringLiteral(".mp4"));
        if (exists) {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
        }
        StoreFixture::exec(
            "INSERT INTO resource_file (id, user_id, directory_id, status, sort, name, file_type, "
            "file_path, duration, is_deleted) VALUES (?, 'u', ?, ?, ?, ?, 'video', ?, ?, 0)"_sql,
            {id, folder, status, sort, QStringLiteral("Video ") + id, path, durationMs});
        for (int i = 0; i < lines; ++i)
            StoreFixture::exec(
                "INSERT INTO subtitle (id, user_id, video_file_id, start_time, end_time, start_millisecond, "
                "end_millisecond, english, chinese, is_deleted) VALUES (?, 'u', ?, ?, ?, ?, ?, ?, ?, 0)"_sql,
                {id + QStringLiteral("-s") + QString::number(i), id,
                 QStringLiteral("00:00:%1,000").arg(i * 2, 2, 10, QLatin1Char('0')),
                 QStringLiteral("00:00:%1,500").arg(i * 2 + 1, 2, 10, QLatin1Char('0')), i * 2000,
                 i * 2000 + 1500, QStringLiteral("word%1 more").arg(i),
                 chinese ? QStringLiteral("中文%1").arg(i) : QString()});
    }
    QString pathOf(const QString& id) { return media.filePath(id + QStringLiteral(".mp4")); }

    // Opens the page in the window and waits until its first load and resume prompt are done.
    std::unique_ptr<ResourceDetail> open(const QString& fileId, bool isBackList = false) {
        auto page = std::make_unique<ResourceDetail>(fileId, isBackList, services(), &lib.window.window);
        page->setGeometry(lib.window.window.rect());
        page->show();
        waitOpened(*page);
        return page;
    }
    static void waitOpened(ResourceDetail& page) {
        QTRY_VERIFY_WITH_TIMEOUT(page.firstLoadDone(), 30000);
        pumpEvents();
    }
    // Waits until the page plays this file.
    static bool playing(ResourceDetail& page, const QString& id) {
        QElapsedTimer t;
        t.start();
        while (page.currentFileId() != id && t.elapsed() < 5000)
            QTest::qWait(10);
        pumpEvents();
        if (page.currentFileId() != id)
            qWarning("playing %s, not %s", qPrintable(page.currentFileId()), qPrintable(id));
        return page.currentFileId() == id;
    }
    static void key(int key) {
        KeyEventData e;
        e.key = key;
        eventBus().emit(events::keyMappingListening, e);
        pumpEvents();
    }
};

} // namespace orvan::test
