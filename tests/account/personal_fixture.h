#pragma once
// The personal lists against the stand-in's catalogue, with "today" pinned to 2026-06-15 on the
// test clock and on the stand-in: the page lives in a route of the root router (as the home page
// does), players come from a recording factory and are pushed above it, and the storage base is
// the stand-in's, so covers load.
#include "account_fixture.h"
#include "screenshot_files.h"
#include "stand_in_catalogue.h"
#include "test_clock.h"

#include "core/kit/network_image.h"
#include "player/player_page_factory.h"

#include <QVBoxLayout>

#include "core/base/json_fields.h"

namespace orvan::test {

// 2026-06-15 12:00 UTC.
inline constexpr qint64 kPersonalToday = 1781524800000LL;

struct RecordingPlayers : PlayerPageFactory {
    std::vector<VideoPlayPageArgs> videos;
    std::vector<AudioPlayPageArgs> readings;
    QPointer<QWidget> last;
    QWidget* createVideoPlayPage(VideoPlayPageArgs args) override {
        videos.push_back(std::move(args));
        return make();
    }
    QWidget* createVideoCoursePage(VideoCoursePageArgs) override { return make(); }
    QWidget* createAudioPlayPage(AudioPlayPageArgs args) override {
        readings.push_back(std::move(args));
        return make();
    }
    QWidget* make() {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("recordedPlayer"));
        last = page;
        return page;
    }
};

struct PersonalFixture : AccountFixture {
    TestClock clock{kPersonalToday};
    std::shared_ptr<StandInCatalogue> catalogue = StandInCatalogue::install(server);
    RecordingPlayers players;
    QPointer<QWidget> routePage;

    PersonalFixture() {
        catalogue->setToday(2026, 6, 15);
        qputenv("ORVAN_OSS_BASE_URL", QByteArray(server.baseUrl().c_str()) + "/oss/");
        NetworkImage::clearCache();
        PlayerPageFactory::install(&players);
    }
    ~PersonalFixture() {
        PlayerPageFactory::install(nullptr);
        qunsetenv("ORVAN_OSS_BASE_URL");
    }

    // Shows the page as the current route's content, filling the window.
    template <typename Page>
    Page* show(Page* page) {
        Router::registerRoute(QStringLiteral("/personal-test"), [this, page](const QVariantMap&) {
            auto* host = new QWidget;
            auto* column = new QVBoxLayout(host);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(page);
            routePage = host;
            return host;
        });
        router->replaceAll(QStringLiteral("/personal-test"));
        return page;
    }
    void resize(int width, int height) {
        window.resize(width, height);
        router->setGeometry(window.rect());
    }

    // A tap as a user makes it, past the tap throttle of the one before.
    void tap(QWidget* w, QPoint at = {}) {
        clock.advanceMs(300);
        QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
    }

    // Ready for a picture: the covers the list has asked for have arrived and nothing moves.
    bool readyForPicture() {
        return QTest::qWaitFor([] { return NetworkImage::downloadsInFlight() == 0; }, 20000) &&
               settledForPicture(&window);
    }

    // The bodies of the study-log requests so far.
    std::vector<json::Json> studyRequests() const {
        std::vector<json::Json> out;
        for (const auto& r : server.requestsTo("/apic/play/log/getstudylog"))
            out.push_back(json::Json::parse(r.body, nullptr, false));
        return out;
    }
    std::vector<std::string> collectTypes() const {
        std::vector<std::string> out;
        for (const auto& r : server.requestsTo("/apic/collect/list"))
            out.push_back(r.queryValue("type"));
        return out;
    }
};

} // namespace orvan::test
