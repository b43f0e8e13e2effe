#pragma once
// The catalogue's screens against the stand-in catalogue: a shared client pointed at a stand-in
// server with the default routes and the catalogue, a fresh database with a signed-in user, the
// storage base address on the stand-in, a window for the popups and a learning navigator.
#include "../server/api_test_fixture.h"
#include "screenshot_files.h"
#include "shell_fixture.h"
#include "stand_in_catalogue.h"
#include "test_async.h"

#include "catalogue/catalogue_screens.h"
#include "catalogue/learning_navigator_state.h"
#include "core/kit/network_image.h"
#include "core/kit/page_keys.h"
#include "core/shell/nested_navigator.h"
#include "player/player_page_factory.h"
#include "store/database_helper.h"
#include "store/virtual_file_system.h"
#include <QPushButton>
#include <QVBoxLayout>

#include <QLabel>
#include <QTest>

namespace orvan::test {

// The player pages a list opens, as bare pages named after their kind: the lists' tests are about
// the lists (a test of a player page installs its own factory over this one).
struct BarePlayerPages : PlayerPageFactory {
    // With its way back, as every player page has.
    QWidget* createVideoPlayPage(VideoPlayPageArgs) override {
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        QPushButton* back = CatalogueScreens::backButton(page);
        QObject::connect(back, &QPushButton::clicked, page, [] { LearningNavigatorState::back(); });
        PageKeys::addButton(back);
        column->addWidget(back);
        column->addWidget(new QLabel(QStringLiteral("video"), page), 1);
        return page;
    }
    QWidget* createVideoCoursePage(VideoCoursePageArgs) override {
        return new QLabel(QStringLiteral("course"));
    }
    QWidget* createAudioPlayPage(AudioPlayPageArgs) override { return new QLabel(QStringLiteral("reading")); }
};

struct CatalogueHarness {
    std::unique_ptr<ApiFixture> api;
    std::shared_ptr<StandInCatalogue> catalogue;
    std::unique_ptr<OverlayWindow> window;
    NestedNavigator* navigator = nullptr;
    BarePlayerPages players;

    CatalogueHarness() {
        if (!PlayerPageFactory::installed()) PlayerPageFactory::install(&players);
        api = std::make_unique<ApiFixture>(ApiClientConfig{}, false);
        catalogue = StandInCatalogue::install(api->server);
        DatabaseHelper::resetForTest();
        VirtualFileSystem::resetForTest();
        qputenv("ORVAN_OSS_BASE_URL", QByteArray::fromStdString(api->server.baseUrl() + "/oss/"));
        ResponseModel signedIn;
        signedIn.user = UserModel{};
        signedIn.user->user = User{};
        signedIn.user->user->id = QStringLiteral("u1");
        await(PrefsManager::setUser(signedIn));
        NetworkImage::clearCache();
        window = std::make_unique<OverlayWindow>();
        navigator = new NestedNavigator(new QLabel(QStringLiteral("first")), &window->window);
        navigator->setGeometry(window->window.rect());
        navigator->show();
        LearningNavigatorState::setNavigator(navigator);
    }
    ~CatalogueHarness() {
        // The covers a screen asked for arrive while the stand-in still answers: a download
        // still waiting when the process ends is reported as a leak by the sanitizer run.
        (void)QTest::qWaitFor([] { return NetworkImage::downloadsInFlight() == 0; }, 20000);
        LearningNavigatorState::setNavigator(nullptr);
        delete navigator;
        if (PlayerPageFactory::installed() == &players) PlayerPageFactory::install(nullptr);
        window.reset();
        QCoreApplication::processEvents();
        VirtualFileSystem::resetForTest();
        DatabaseHelper::resetForTest();
        api.reset();
        qunsetenv("ORVAN_OSS_BASE_URL");
    }

    // Pushes the screen on the navigator, where it lives as in the application.
    template <typename W>
    W* show(W* screen) {
        LearningNavigatorState::push(screen);
        return screen;
    }
    // Answers a route with a fixed JSON body instead of the catalogue's.
    void script(const std::string& path, const std::string& body, int status = 200) {
        ScriptedResponse r;
        r.status = status;
        r.body = body;
        api->server.route("GET", path, r);
    }
    // Saves a picture of the window for a person to look at.
    void shoot(const QString& name) {
        const QString dir = QStringLiteral(ORVAN_SCREENSHOT_DIR);
        prepareScreenshots(dir);
        QVERIFY(saveScreenshot(window->window.grab(), dir, name));
    }
    int requestsTo(const std::string& path) const { return int(api->server.requestsTo(path).size()); }
};

} // namespace orvan::test
