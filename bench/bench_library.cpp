// The resource library: the import of 500 videos with their subtitles through the real import
// job, and the file list of a folder with 10,000 rows.
//
// Import: 500 generated 12-second videos with an SRT file each (made once by ffmpeg into a cache
// folder) go through `ResourceImportJobs::run` with the host's real media-conversion channel,
// while the folder's file list is shown. Beside it, in the same run, a plain loop runs the same
// ffmpeg probe and thumbnail commands for the same files with the same parallelism (one file at a
// time, as the import does), blocking, without an event loop. Every imported row must have a
// cover file and a duration. The UI thread's gaps during the import (their 99th percentile, and
// the longest beyond the control's) are measured beside an idle control run of the same process
// and the same length, whose own 99th percentile is kept too.
//
// File list: a folder of 10,000 rows, each with its own real 200x150 JPEG cover (made once into
// the cache folder). The time from opening the folder (a new list for it) to the first painted
// rows, as a user meets it: the first list of a fresh process over a database file none of whose
// pages are in the system's page cache (the goal, a median of several processes), and for
// information the same in a process that has shown such lists before; then the time of one wheel
// notch with a synchronous repaint, over 300 notches (p99). The database file of the cold opens is
// written once by a process of its own; before each cold open it is written out and dropped from
// the page cache (posix_fadvise, which needs no privileges for pages written out), and the share
// of its pages still cached is printed.
//
// ORVAN_BENCH_ROUNDS sets the rounds of the import pair (default 3) and of the first paint
// (default 5); ORVAN_BENCH_CACHE the cache folder (default ~/.cache/orvan-bench);
// ORVAN_BENCH_PART=import or =list runs only that part.
#include "test_async.h"
#include "test_platform.h"

#include "core/kit/overlay_host.h"
#include "core/session/prefs_manager.h"
#include "library/resource_import.h"
#include "library/resource_list.h"
#include "store/database_helper.h"
#include "store/resource_database_helper.h"
#include "store/video_helper.h"

#include "bench_session.h"
#include "bench_support.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentMap>

#include <atomic>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace orvan;

namespace {

constexpr int kVideos = 500;
constexpr int kVideoSeconds = 12;
constexpr int kRows = 10000;
constexpr int kNotches = 300;

QString cacheFolder(const QString& sub) {
    QString root = qEnvironmentVariable("ORVAN_BENCH_CACHE");
    if (root.isEmpty())
        root = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
               QStringLiteral("/orvan-bench");
    const QString path = root + QLatin1Char('/') + sub;
    QDir().mkpath(path);
    return path;
}

void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

QString srtOf(int i) {
    QString out;
    for (int cue = 0; cue < kVideoSeconds / 3; ++cue)
        out += QStringLiteral("%1\n00:00:%2,000 --> 00:00:%3,500\nLine %4 of clip %5, nice to meet you.\n"
                              "第%4句\n\n")
                   .arg(cue + 1)
                   .arg(cue * 3, 2, 10, QLatin1Char('0'))
                   .arg(cue * 3 + 2, 2, 10, QLatin1Char('0'))
                   .arg(cue + 1)
                   .arg(i);
    return out;
}

// The 500 videos and SRT files, made once (four ffmpeg runs at a time).
QStringList cachedVideos() {
    const QString folder = cacheFolder(QStringLiteral("library-import"));
    QList<int> missing;
    QStringList videos;
    for (int i = 0; i < kVideos; ++i) {
        const QString video = folder + QStringLiteral("/clip_%1.mp4").arg(i, 3, 10, QLatin1Char('0'));
        videos << video;
        if (!QFileInfo(video).isFile() || QFileInfo(video).size() < 1000) missing << i;
        QFile srt(folder + QStringLiteral("/clip_%1.srt").arg(i, 3, 10, QLatin1Char('0')));
        if (!srt.exists() && srt.open(QIODevice::WriteOnly)) srt.write(srtOf(i).toUtf8());
    }
    if (!missing.isEmpty()) {
        std::printf("making %lld videos into %s ...\n", qlonglong(missing.size()), qPrintable(folder));
        std::fflush(stdout);
        QThreadPool pool;
        pool.setMaxThreadCount(4);
        std::atomic<int> failures{0};
        QtConcurrent::blockingMap(&pool, missing, [&](int i) {
            const QString video = videos[i];
            QProcess ffmpeg;
            ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
            ffmpeg.start(QStringLiteral("ffmpeg"),
                         {"-y",
                          "-loglevel",
                          "error",
                          "-f",
                          "lavfi",
                          "-i",
                          QStringLiteral("testsrc2=size=320x240:rate=25:duration=%1").arg(kVideoSeconds),
                          "-f",
                          "lavfi",
                          "-i",
                          QStringLiteral("sine=frequency=%1:duration=%2").arg(300 + i).arg(kVideoSeconds),
                          "-vf",
                          QStringLiteral("hue=h=%1").arg(i * 7 % 360),
                          "-c:v",
                          "libx264",
                          "-preset",
                          "ultrafast",
                          "-pix_fmt",
                          "yuv420p",
                          "-c:a",
                          "aac",
                          "-b:a",
                          "48k",
                          "-shortest",
                          video + ".part.mp4"});
            if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0 ||
                !QFile::rename(video + ".part.mp4", video))
                ++failures;
        });
        if (failures > 0) fail("making the videos failed");
    }
    return videos;
}

// The covers of the 10,000 rows: distinct 200x150 JPEG files, made once.
QStringList cachedCovers() {
    const QString folder = cacheFolder(QStringLiteral("library-covers"));
    QStringList covers;
    QList<int> missing;
    for (int i = 0; i < kRows; ++i) {
        covers << folder + QStringLiteral("/cover_%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
        if (!QFileInfo(covers.last()).isFile()) missing << i;
    }
    QtConcurrent::blockingMap(missing, [&covers](int i) {
        QImage image(200, 150, QImage::Format_RGB32);
        QLinearGradient gradient(0, 0, 200, 150);
        gradient.setColorAt(0, QColor::fromHsv(i * 37 % 360, 160, 200));
        gradient.setColorAt(1, QColor::fromHsv(i * 91 % 360, 200, 90));
        QPainter p(&image);
        p.fillRect(image.rect(), gradient);
        p.setPen(Qt::white);
        QFont font = p.font();
        font.setPixelSize(36);
        p.setFont(font);
        p.drawText(image.rect(), Qt::AlignCenter, QString::number(i));
        p.end();
        image.save(covers[i], "JPEG", 85);
    });
    return covers;
}

// One pass of the plain loop: the import's two ffmpeg commands per file, blocking.
double rawSeconds(const QStringList& videos, const QString& outputFolder) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < videos.size(); ++i) {
        QProcess probe;
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.setStandardInputFile(QProcess::nullDevice());
        probe.start(QStringLiteral("ffmpeg"), FfmpegArgs::durationProbe(videos[i]));
        probe.waitForFinished(-1);
        const std::optional<qint64> duration =
            VideoHelper::parseDurationLog(QString::fromUtf8(probe.readAll()));
        if (!duration) fail("raw loop: no duration");
        QProcess thumbnail;
        thumbnail.setProcessChannelMode(QProcess::MergedChannels);
        thumbnail.setStandardInputFile(QProcess::nullDevice());
        thumbnail.start(QStringLiteral("ffmpeg"),
                        FfmpegArgs::thumbnail(videos[i],
                                              outputFolder + QStringLiteral("/%1_cover.jpg").arg(i),
                                              VideoHelper::coverOffsetMs(duration), 200, 150, 2));
        thumbnail.waitForFinished(-1);
        if (thumbnail.exitCode() != 0) fail("raw loop: no thumbnail");
    }
    return timer.nsecsElapsed() / 1e9;
}

struct ImportRun {
    double seconds = 0;
    double stallMs = 0;
    double gapP99Ms = 0;
};

// One import of every video and its SRT file into a new folder while the folder's list is shown.
ImportRun appImport(const QStringList& videos, const QString& folderId, ResourceList* list) {
    QList<ResourceFileInfo> entries;
    for (const QString& video : videos) {
        entries << ResourceFileInfo::fromPath(video);
        entries << ResourceFileInfo::fromPath(video.chopped(4) + QStringLiteral(".srt"));
    }
    const ImportTarget target{folderId, QStringLiteral("Bench ") + folderId,
                              ResourceDatabaseHelper::kUnlearned, true};
    test::await(list->loadResourceData(folderId, target.status));
    bench::StallMeter meter;
    ResourceImportJobs::Options options;
    ImportRun run;
    QElapsedTimer timer;
    meter.start();
    timer.start();
    const bool ok =
        test::await(ResourceImportJobs::instance().run(QStringLiteral("bench"), entries, target, options));
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.stallMs = meter.stop();
    run.gapP99Ms = meter.p99();
    if (!ok) fail("the import failed");
    const Rows rows = test::await(DatabaseHelper::instance().rawQuery(
        "SELECT file_cover, duration, subtitle_status FROM resource_file WHERE directory_id = ?"_sql,
        {folderId}));
    if (rows.size() != videos.size()) fail("the import stored another number of rows");
    for (const Row& r : rows) {
        if (!QFileInfo(r.value(QStringLiteral("file_cover")).toString()).isFile())
            fail("a row without a cover");
        if (qAbs(r.value(QStringLiteral("duration")).toLongLong() - kVideoSeconds * 1000) > 200)
            fail("a row without its duration");
        if (r.value(QStringLiteral("subtitle_status")).toInt() != 1) fail("a row without its subtitles");
    }
    return run;
}

// The 10,000 rows of one folder, each pointing at a real video and its own cover.
void storeLargeFolder(const QString& folderId, const QStringList& covers, const QString& video) {
    auto write = [folderId, covers, video](SqlConnection& db) {
        db.transaction([&] {
            DatabaseHelper::insertRow(db, QStringLiteral("resource_directory"),
                                      DatabaseHelper::withCommonFields(
                                          {{QStringLiteral("id"), folderId},
                                           {QStringLiteral("name"), QStringLiteral("Ten thousand")},
                                           {QStringLiteral("status"), ResourceDatabaseHelper::kUnlearned},
                                           {QStringLiteral("sort"), 1}},
                                          QStringLiteral("bench-user")),
                                      false);
            for (int i = 0; i < covers.size(); ++i) {
                const QVariantMap row{
                    {QStringLiteral("id"), QStringLiteral("row%1").arg(i)},
                    {QStringLiteral("name"), QStringLiteral("Episode %1 of a long series").arg(i)},
                    {QStringLiteral("file_path"), video},
                    {QStringLiteral("file_size"), 100000},
                    {QStringLiteral("duration"), 600000 + i * 1000},
                    {QStringLiteral("directory_id"), folderId},
                    {QStringLiteral("status"), ResourceDatabaseHelper::kUnlearned},
                    {QStringLiteral("sort"), i},
                    {QStringLiteral("file_type"), QStringLiteral("video")},
                    {QStringLiteral("file_extension"), QStringLiteral("mp4")},
                    {QStringLiteral("file_cover"), covers[i]},
                    {QStringLiteral("is_3000_word"), 0},
                    {QStringLiteral("subtitle_status"), 1}};
                DatabaseHelper::insertRow(db, QStringLiteral("resource_file"),
                                          DatabaseHelper::withCommonFields(row, QStringLiteral("bench-user")),
                                          false);
            }
        });
    };
    test::await(DatabaseHelper::instance().run(write));
}

// Times the first paint of the list's viewport that shows rows: the paint is delivered inside
// the filter so its end can be seen.
class FirstRowsPaint : public QObject {
public:
    FirstRowsPaint(ResourceList* list, QElapsedTimer* clock) : list_(list), clock_(clock) {
        list->view()->viewport()->installEventFilter(this);
    }
    double ms = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || ms >= 0 || list_->files().isEmpty() || list_->loading())
            return false;
        watched->removeEventFilter(this);
        QCoreApplication::sendEvent(watched, event);
        ms = clock_->nsecsElapsed() / 1e6;
        return true;
    }

private:
    ResourceList* list_;
    QElapsedTimer* clock_;
};

// Opens the 10,000-row folder in a new list and gives the milliseconds to its first painted rows.
double openLargeFolder(QWidget* window, const ResourceBaseOptionItem& item, ResourceList** kept) {
    QElapsedTimer clock;
    clock.start();
    auto* list = new ResourceList(item, window);
    FirstRowsPaint probe(list, &clock);
    list->setGeometry(window->rect());
    list->show();
    while (probe.ms < 0 && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (probe.ms < 0) fail("the list never painted its rows");
    if (list->files().size() != kRows) fail("the list does not hold every row");
    if (kept)
        *kept = list;
    else
        delete list;
    return probe.ms;
}

const QString kBigFolder = QStringLiteral("8000");

ResourceBaseOptionItem largeFolderItem() {
    return {kBigFolder, QStringLiteral("Ten thousand"), ResourceDatabaseHelper::kUnlearned, std::nullopt, {}};
}

// This program again as a fresh process running one part ("ORVAN_BENCH_PART") on the database
// file given; its standard output.
QByteArray runPart(const char* part, const QString& database) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVAN_BENCH_PART"), QString::fromLatin1(part));
    env.insert(QStringLiteral("ORVAN_BENCH_DATABASE"), database);
    child.setProcessEnvironment(env);
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForFinished(300000) || child.exitCode() != 0) fail("a child process failed");
    return child.readAllStandardOutput();
}

// Writes the file's pages out and drops them from the page cache; gives the share of its pages
// still cached after that (-1 when it cannot be told).
double dropFromPageCache(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) return -1;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    double cached = -1;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    const long page = ::sysconf(_SC_PAGESIZE);
    if (size > 0) {
        void* map = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            std::vector<unsigned char> resident(size_t((size + page - 1) / page));
            if (::mincore(map, size_t(size), resident.data()) == 0)
                cached = double(std::count_if(resident.begin(), resident.end(),
                                              [](unsigned char r) { return r & 1; })) /
                         double(resident.size());
            ::munmap(map, size_t(size));
        }
    }
    ::close(fd);
    return cached;
}

// The cold open: a fresh process opens the folder once, as the first list it shows, from a
// database file none of whose pages are cached.
double coldOpenMs(const QString& database) {
    // A write-ahead log left by the writer would be read as well; it is dropped too.
    double cached = dropFromPageCache(database);
    for (const char* suffix : {"-wal", "-shm"})
        if (QFileInfo::exists(database + QLatin1String(suffix)))
            dropFromPageCache(database + QLatin1String(suffix));
    std::printf("  (database file %.1f MB, %.1f %% of it cached before the open)\n",
                QFileInfo(database).size() / 1048576.0, cached * 100);
    for (const QByteArray& line : runPart("cold-open", database).split('\n'))
        if (line.startsWith("cold-open-ms ")) return line.mid(13).toDouble();
    fail("a cold-open process gave no figure");
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int importRounds = std::max(1, qEnvironmentVariableIntValue("ORVAN_BENCH_ROUNDS") ?: 3);
    const int paintRounds = std::max(5, importRounds);

    bench::BenchSession session;
    QWidget window;
    window.resize(1280, 720);
    window.show();
    OverlayHost::setWindow(&window);

    const QString part = qEnvironmentVariable("ORVAN_BENCH_PART");
    if (part == QLatin1String("cold-store") || part == QLatin1String("cold-open")) {
        DatabaseHelper::resetForTest(qEnvironmentVariable("ORVAN_BENCH_DATABASE"));
        if (part == QLatin1String("cold-store"))
            storeLargeFolder(kBigFolder, cachedCovers(), cachedVideos().first());
        else
            std::printf("cold-open-ms %.2f\n", openLargeFolder(&window, largeFolderItem(), nullptr));
        DatabaseHelper::resetForTest();
        OverlayHost::setWindow(nullptr);
        return 0;
    }
    const QStringList videos = cachedVideos();
    const QStringList covers = part == QLatin1String("import") ? QStringList() : cachedCovers();

    // ---- import
    std::vector<double> ratios, appRates, rawRates, stalls, controls, beyondIdle, p99s, controlP99s;
    if (part != QLatin1String("list")) {
        auto* list = new ResourceList(std::nullopt, &window);
        list->setGeometry(window.rect());
        list->show();
        bench::idleFor(300);
        for (int round = 0; round < importRounds; ++round) {
            bench::StallMeter idle;
            QTemporaryDir rawOut;
            double raw = 0;
            ImportRun run;
            const QString folderId = QStringLiteral("9%1").arg(round);
            if (round % 2 == 0) {
                run = appImport(videos, folderId, list);
                raw = rawSeconds(videos, rawOut.path());
            } else {
                raw = rawSeconds(videos, rawOut.path());
                run = appImport(videos, folderId, list);
            }
            // The control: the same process and window, idle for as long as the import took.
            idle.start();
            bench::idleFor(int(run.seconds * 1000));
            controls.push_back(idle.stop());
            controlP99s.push_back(idle.p99());
            p99s.push_back(run.gapP99Ms);
            appRates.push_back(kVideos / run.seconds);
            rawRates.push_back(kVideos / raw);
            ratios.push_back(raw / run.seconds);
            stalls.push_back(run.stallMs);
            // What the import adds: its longest stall beyond the same run's idle control.
            beyondIdle.push_back(std::max(0.0, run.stallMs - controls.back()));
            std::printf(
                "  import round %d: app %.1f s (%.1f files/s), raw ffmpeg %.1f s (%.1f files/s), ratio %.2f, "
                "longest stall %.1f ms (idle %.1f ms), p99 gap %.1f ms (idle %.1f ms)\n",
                round + 1, run.seconds, appRates.back(), raw, rawRates.back(), ratios.back(), run.stallMs,
                controls.back(), p99s.back(), controlP99s.back());
            std::fflush(stdout);
        }
        delete list;
    }

    // ---- 10,000 rows
    std::vector<double> coldOpens, warmOpens;
    double notchP99 = 0;
    if (part != QLatin1String("import")) {
        QTemporaryDir coldFolder;
        const QString coldDatabase = coldFolder.filePath(QStringLiteral("cold.db"));
        runPart("cold-store", coldDatabase);
        for (int round = 0; round < paintRounds; ++round) {
            coldOpens.push_back(coldOpenMs(coldDatabase));
            std::printf("  cold open %d (a fresh process): %.1f ms\n", round + 1, coldOpens.back());
            std::fflush(stdout);
        }
        storeLargeFolder(kBigFolder, covers, videos.first());
        ResourceList* list = nullptr;
        for (int round = 0; round < paintRounds; ++round) {
            warmOpens.push_back(
                openLargeFolder(&window, largeFolderItem(), round + 1 < paintRounds ? nullptr : &list));
            std::printf("  open %d in this process: %.1f ms\n", round + 1, warmOpens.back());
        }
        // ---- wheel notches on the last list
        bench::idleFor(500);
        QWidget* viewport = list->view()->viewport();
        QScrollBar* bar = list->view()->verticalScrollBar();
        std::vector<double> notches;
        int direction = -1; // angle delta: negative scrolls down
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        for (int i = 0; i < kNotches; ++i) {
            if (bar->value() >= bar->maximum()) direction = 1;
            if (bar->value() <= bar->minimum()) direction = -1;
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120 * direction),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QElapsedTimer notch;
            notch.start();
            QCoreApplication::sendEvent(viewport, &wheel);
            viewport->repaint();
            notches.push_back(notch.nsecsElapsed() / 1e6);
            // Covers that arrived meanwhile are taken in between notches, as between real ones.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        std::printf("  wheel notch: median %.2f ms, p99 %.2f ms, max %.2f ms over %d notches\n",
                    bench::median(notches), bench::percentile(notches, 0.99),
                    *std::max_element(notches.begin(), notches.end()), kNotches);
        notchP99 = bench::percentile(notches, 0.99);
        delete list;
    }
    std::printf("resource library, %d videos of %d s (import rounds %d), %d rows (first paint rounds %d)\n",
                kVideos, kVideoSeconds, importRounds, kRows, paintRounds);
    std::printf("  import  : %.1f files/s through the app, %.1f files/s raw ffmpeg loop\n",
                bench::median(appRates), bench::median(rawRates));
    std::printf("  UI stall: %.1f ms during the import, %.1f ms idle control (medians)\n",
                bench::median(stalls), bench::median(controls));
    std::printf("  UI gap p99: %.1f ms during the import, %.1f ms idle control (medians)\n",
                bench::median(p99s), bench::median(controlP99s));
    if (!coldOpens.empty())
        std::printf("  first paint of 10,000 rows: %.1f ms cold (fresh process), %.1f ms in a warm process\n",
                    bench::median(coldOpens), bench::median(warmOpens));
    if (!ratios.empty()) {
        std::printf("GOAL import_files_vs_raw_ffmpeg %.2f >= 0.8\n", bench::median(ratios));
        std::printf("GOAL import_ui_gap_p99_ms %.1f <= 16\n", bench::median(p99s));
        std::printf("GOAL import_ui_gap_p99_idle_control_ms %.1f <= 16\n", bench::median(controlP99s));
        std::printf("GOAL import_ui_stall_beyond_idle_ms %.1f <= 40\n", bench::median(beyondIdle));
    }
    if (!coldOpens.empty()) {
        std::printf("GOAL list_first_paint_10k_ms %.1f <= 300\n", bench::median(coldOpens));
        std::printf("GOAL list_wheel_notch_p99_ms %.2f <= 16\n", notchP99);
    }
    OverlayHost::setWindow(nullptr);
    return 0;
}
