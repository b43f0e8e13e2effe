#pragma once
// The server-video page over a fake player and the stand-in server: a signed-in user with a
// fresh database, a window for the dialogs, scripted catalogue answers (details, folder lists,
// subtitle files, the AI line, the collect flag) with answers a test can hold back, the play logs
// the stand-in receives, a hand-moved elapsed clock and the test clock.
#include "fake_player.h"
#include "shell_fixture.h"
#include "stand_in_server.h"
#include "store_fixture.h"
#include "test_async.h"
#include "test_clock.h"

#include "catalogue/video_play_page.h"
#include "core/base/click_utils.h"
#include "core/base/event_bus.h"
#include "core/base/spawn.h"
#include "core/kit/dialog_helper.h"
#include "core/kit/overlay_host.h"
#include "player/resume_prompt.h"
#include "player/translation_overlay_hook.h"
#include "player/video_control_bar_widget.h"
#include "server/api_client.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace orvan::test {

struct HandElapsed : ElapsedSource {
    qint64 ms = 0;
    qint64 elapsedMs() const override { return ms; }
};

inline void pumpEvents(int rounds = 8) {
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// A play log as the stand-in received it.
struct PlayLog {
    std::string frid;
    bool isFinish = false;
    qint64 learningTime = 0;
    qint64 lastTime = 0;
};

// One video of the scripted catalogue: its folder, its length and where it stopped last time.
struct Video {
    std::string id;
    std::string folder;
    qint64 durationSeconds = 120;
    json::Json lastTime = nullptr;
    bool srt = true;
    std::string url; // the media key under the storage; "media/<id>.mp4" when empty
};

class VideoPlayHarness {
public:
    StoreFixture store;
    OverlayWindow window;
    RecordingSink sink;
    TestClock clock;
    HandElapsed elapsed;
    StandInServer server;
    QPointer<FakePlayer> player;
    QList<TranslationRequest> translations;
    int panelCloses = 0;
    bool chineseExplanation = true;
    int explanationReads = 0;

    VideoPlayHarness() {
        StoreFixture::signIn(QStringLiteral("u"));
        ClickUtils::resetForTest();
        ApiClientConfig config;
        config.baseUrl = QString::fromStdString(server.baseUrl());
        ApiClient::setInstance(std::make_unique<ApiClient>(config));
        qputenv("ORVAN_OSS_BASE_URL", QByteArray::fromStdString(server.baseUrl() + "/oss/"));
        TranslationOverlayHook::installShow([this](const TranslationRequest& r) { translations << r; });
        TranslationOverlayHook::install([this] { ++panelCloses; });
        TranslationOverlayHook::installChineseExplanationRead([this]() -> QCoro::Task<bool> {
            ++explanationReads;
            co_return chineseExplanation;
        });
        script();
    }
    ~VideoPlayHarness() {
        release();
        TranslationOverlayHook::installShow({});
        TranslationOverlayHook::install({});
        TranslationOverlayHook::installChineseExplanationRead({});
        DialogHelper::resetForTest();
        ApiClient::setInstance(nullptr);
    }

    // ---- The scripted catalogue -------------------------------------------------------------

    void addVideo(std::string id, std::string folder, qint64 durationSeconds = 120,
                  json::Json lastTime = nullptr, bool srt = true, std::string url = {}) {
        std::lock_guard lock(mutex_);
        videos_[id] = Video{id, std::move(folder), durationSeconds, std::move(lastTime), srt, std::move(url)};
    }
    // A folder's list as getLumoralian3 answers it (ids of videos added with addVideo).
    void setFolder(const std::string& folder, std::vector<std::string> ids) {
        std::lock_guard lock(mutex_);
        folders_[folder] = std::move(ids);
    }
    void setAiAnswer(int status, std::string body) {
        std::lock_guard lock(mutex_);
        aiStatus_ = status;
        aiBody_ = std::move(body);
    }
    // Answers of GET requests on this path wait until release() (or the end of the test).
    void hold(const std::string& path) { gates_.emplace_back(path, server.hold("GET", path)); }
    void release() {
        for (auto& [path, gate] : gates_)
            gate->release();
    }
    int waitingAt(const std::string& path) const {
        int n = 0;
        for (const auto& [p, gate] : gates_)
            if (p == path) n += gate->waiting();
        return n;
    }

    static NewFileResourceDto entry(const std::string& id, const std::string& folder = "f1") {
        NewFileResourceDto e;
        e.id = QString::fromStdString(id);
        e.pId = QString::fromStdString(folder);
        e.name = QStringLiteral("视频 ") + e.id;
        e.duration = 120;
        return e;
    }
    static NewFileResourceDto folderEntry(const std::string& id) {
        NewFileResourceDto e;
        e.id = QString::fromStdString(id);
        e.name = QStringLiteral("文件夹 ") + e.id;
        return e;
    }
    std::vector<NewFileResourceDto> entries(const std::vector<std::string>& ids) {
        std::vector<NewFileResourceDto> out;
        std::lock_guard lock(mutex_);
        for (const std::string& id : ids)
            out.push_back(entry(id, videos_.count(id) ? videos_[id].folder : "f1"));
        return out;
    }

    std::vector<PlayLog> playLogs() const {
        std::vector<PlayLog> out;
        for (const RecordedRequest& r : server.requestsTo("/apic/play/log/add")) {
            PlayLog log;
            log.frid = r.queryValue("frid");
            log.isFinish = r.queryValue("isFinish") == "true";
            log.learningTime =
                std::stoll(r.queryValue("learningTime").empty() ? "0" : r.queryValue("learningTime"));
            log.lastTime = std::stoll(r.queryValue("lastTime").empty() ? "0" : r.queryValue("lastTime"));
            out.push_back(log);
        }
        return out;
    }
    // "id:finished" for each play log, in order.
    QStringList playLogText() const {
        QStringList out;
        for (const PlayLog& l : playLogs())
            out << QString::fromStdString(l.frid) + (l.isFinish ? QStringLiteral(":finished") : QString());
        return out;
    }
    std::vector<RecordedRequest> folderRequests() const {
        return server.requestsTo("/apic/resource/resourcelist");
    }

    // ---- The page ---------------------------------------------------------------------------

    VideoPlayPageServices services() {
        VideoPlayPageServices s;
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
        s.makeReadAloudPlayer = [] { return std::unique_ptr<Player>(new FakePlayer); };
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
        s.countdownPeriodMs = 100;
        s.panelScrollDelayMs = 1;
        s.scrollAnimationMs = 1;
        s.doubleTapMs = 40;
        return s;
    }
    QMap<QString, QString> barValues;

    std::unique_ptr<VideoPlayPage> open(VideoPlayPageArgs args) {
        auto page = std::make_unique<VideoPlayPage>(std::move(args), services(), &window.window);
        page->setGeometry(window.window.rect());
        page->show();
        return page;
    }
    // Waits until the page's loads are over and it plays `id` (a 2 MB subtitle file takes seconds to
    // parse in the sanitizer build on a loaded machine; a page that settles returns at once).
    static bool settledOn(VideoPlayPage& page, const QString& id, int timeoutMs = 30000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (!page.state()->loading() && page.state()->openedId() == id && page.state()->currentId() == id)
                break;
            QTest::qWait(5);
        }
        pumpEvents();
        const bool ok = !page.state()->loading() && page.state()->openedId() == id;
        if (!ok)
            qWarning("current %s opened %s loading %d, wanted %s", qPrintable(page.state()->currentId()),
                     qPrintable(page.state()->openedId()), int(page.state()->loading()), qPrintable(id));
        return ok;
    }
    // Moves both clocks: the learned seconds and the report guard of 500 ms.
    void pass(qint64 ms) {
        elapsed.ms += ms;
        clock.advanceMs(ms);
    }
    static void key(int key) {
        KeyEventData e;
        e.key = key;
        eventBus().emit(events::keyMappingListening, e);
        pumpEvents();
    }
    static bool clickInTopOverlay(const QString& text) {
        const auto overlays = OverlayHost::overlays();
        for (auto it = overlays.rbegin(); it != overlays.rend(); ++it)
            for (QPushButton* b : (*it)->findChildren<QPushButton*>())
                if (b->text() == text && b->isVisible()) {
                    b->click();
                    return true;
                }
        return false;
    }

    // The catalogue routes above (again after another set of routes replaced them).
    void script() { scriptRoutes(); }

    // Three lines of 2 s each: "<id> line n" with "中文 n".
    static std::string srtOf(const std::string& id) {
        std::string out;
        for (int i = 0; i < 3; ++i) {
            out += std::to_string(i + 1) + "\n00:00:0" + std::to_string(i * 2) + ",000 --> 00:00:0" +
                   std::to_string(i * 2 + 1) + ",500\n" + id + " line " + std::to_string(i) + "\n中文 " +
                   std::to_string(i) + "\n\n";
        }
        return out;
    }

private:
    static ScriptedResponse jsonAnswer(const json::Json& body, int status = 200) {
        ScriptedResponse r;
        r.status = status;
        r.body = body.dump();
        return r;
    }
    json::Json detailsOf(const Video& v) {
        return {{"id", v.id},
                {"pId", v.folder},
                {"name", "视频 " + v.id},
                {"url", v.url.empty() ? "media/" + v.id + ".mp4" : v.url},
                {"cover", ""},
                {"duration", v.durationSeconds},
                {"type", 1},
                {"lastTime", v.lastTime}};
    }
    void scriptRoutes() {
        server.route("GET", "/apic/resource/resourcedetails", [this](const RecordedRequest& r) {
            ScriptedResponse response;
            {
                std::lock_guard lock(mutex_);
                auto it = videos_.find(r.queryValue("frid"));
                response = it == videos_.end() ? jsonAnswer({{"message", "资源不存在"}}, 404)
                                               : jsonAnswer(detailsOf(it->second));
            }
            return response;
        });
        server.route("GET", "/apic/resource/resourcelist", [this](const RecordedRequest& r) {
            json::Json list = json::Json::array();
            {
                std::lock_guard lock(mutex_);
                for (const std::string& id : folders_[r.queryValue("fileId")]) {
                    const Video& v = videos_[id];
                    list.push_back({{"id", v.id},
                                    {"pId", v.folder},
                                    {"name", "视频 " + v.id},
                                    {"duration", v.durationSeconds},
                                    {"learningTime", 0},
                                    {"classify", ""}});
                }
            }
            return jsonAnswer(list);
        });
        server.route("GET", "/apic/collect/iscollect", jsonAnswer(false));
        server.route("GET", "/apic/collect/collect", jsonAnswer({{"isCollect", true}}));
        server.route("GET", "/apic/play/log/add", jsonAnswer(true));
        server.route("POST", "/apic/play/log/add/word/log", jsonAnswer(true));
        server.route("GET", "/apic/sys/ai/zh", [this](const RecordedRequest&) {
            ScriptedResponse response;
            {
                std::lock_guard lock(mutex_);
                response.status = aiStatus_;
                response.body = aiBody_;
            }
            return response;
        });
        server.routePrefix("GET", "/oss/media/", [this](const RecordedRequest& r) {
            ScriptedResponse response;
            response.contentType = "text/plain; charset=utf-8";
            std::string name = r.path.substr(std::string("/oss/media/").size());
            const auto dot = name.rfind('.');
            const std::string id = name.substr(0, dot);
            {
                std::lock_guard lock(mutex_);
                auto it = videos_.find(id);
                if (it == videos_.end() || !it->second.srt || name.substr(dot) != ".srt") {
                    response.status = 404;
                    response.body = "not found";
                } else {
                    response.body = srtOf(id);
                }
            }
            return response;
        });
    }

    mutable std::mutex mutex_;
    std::map<std::string, Video> videos_;
    std::map<std::string, std::vector<std::string>> folders_;
    std::vector<std::pair<std::string, std::shared_ptr<StandInGate>>> gates_;
    int aiStatus_ = 200;
    std::string aiBody_ = R"(["AI 的中文"])";
};

// A press on the widget's centre, the pointer moved dy pixels in steps with the button held, and
// the release there, as the mouse sends them (a dy of 0 is a tap); whileHeld runs just before the
// release.
inline void pressMoveRelease(QWidget* w, int dy, const std::function<void()>& whileHeld = {}) {
    const QPoint start = w->mapToGlobal(w->rect().center());
    const auto send = [w](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(w->mapFromGlobal(global)), QPointF(global), button, held, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    for (int step = 1; dy != 0 && step <= 4; ++step)
        send(QEvent::MouseMove, start + QPoint(0, dy * step / 4), Qt::NoButton, Qt::LeftButton);
    if (whileHeld) whileHeld();
    send(QEvent::MouseButtonRelease, start + QPoint(0, dy), Qt::LeftButton, Qt::NoButton);
}

// On an episode list of `rows` rows named rowName: a drag of 40 pixels up from row `row` scrolls
// the list by as much and opens nothing (the caller's check), then a tap on that row, whose
// opening the caller waits for.
inline void dragThenTap(QScrollArea* list, const QString& rowName, int rows, int row,
                        const std::function<bool()>& nothingOpened) {
    QScrollBar* bar = list->verticalScrollBar();
    QTRY_VERIFY(list->isVisible() && bar->maximum() > 100);
    const QList<QWidget*> all = list->widget()->findChildren<QWidget*>(rowName);
    QCOMPARE(all.size(), rows);
    QCOMPARE(bar->value(), 0);
    pressMoveRelease(all[row], -40);
    QCOMPARE(bar->value(), 40);
    QCoreApplication::processEvents();
    QVERIFY(nothingOpened());
    pressMoveRelease(all[row], 0);
}

} // namespace orvan::test
