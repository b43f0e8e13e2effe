#pragma once
// A window with the root router, the account routes, a stand-in server with its default
// routes and the shared client pointed at it, and recorded toasts.
#include "stand_in_defaults.h"
#include "test_platform.h"

#include "account/account_layout_page.h"
#include "account/account_module.h"
#include "core/base/app_context.h"
#include "core/kit/dialog_helper.h"
#include "core/kit/network_image.h"
#include "core/kit/overlay_host.h"
#include "core/session/prefs_manager.h"
#include "core/shell/app_controller.h"
#include "core/shell/router.h"
#include "core/shell/shell_module.h"
#include "recorded_messages.h"
#include "server/api_client.h"
#include "server/request_feedback.h"

#include <QLabel>
#include <QTest>
#include <QUrl>

#include <memory>

namespace orvan::test {

using RecordingSink = RecordedMessages;

// Warnings and plain texts go into one list in the order shown, so a test can check that a failure
// was told whichever call reported it.
struct RecordingRequestToasts : RequestToasts {
    QStringList errors;
    void showLoading(const QString&, int) override {}
    void dismissLoading() override {}
    void showWarning(const QString& text, int) override { errors << text; }
    void showText(const QString& text, int, int, int) override { errors << text; }
};

struct AccountFixture {
    // Declared first, so it is built before the other members and destroyed after them.
    std::unique_ptr<TestPlatform> platform = std::make_unique<TestPlatform>();
    StandInServer server;
    RecordingSink sink;
    RecordingRequestToasts requestToasts;
    QWidget window;
    Router* router = nullptr;
    QList<QUrl> opened;

    AccountFixture() {
        installDefaultRoutes(server);
        qputenv("ORVAN_API_URL", server.baseUrl().c_str());
        ApiClientConfig config;
        config.baseUrl = QString::fromStdString(server.baseUrl());
        config.lockoutMs = 0;
        ApiClient::setInstance(std::make_unique<ApiClient>(config));
        RequestToasts::setInstance(&requestToasts);
        window.resize(1280, 720);
        window.setObjectName(QStringLiteral("accountTestWindow"));
        window.setStyleSheet(QStringLiteral("#accountTestWindow { background:#121212; }"));
        router = new Router(&window);
        router->setGeometry(window.rect());
        window.show();
        OverlayHost::setWindow(&window);
        // Made only when none exists; the destructor leaves it in place for a later fixture in the
        // same process.
        if (!AppController::app())
            AppContext::instance().put(QStringLiteral("AppController"), new AppController);
        ShellModule::install();
        AccountModule::install();
        MessageSink::setInstance(&sink);
        qputenv("ORVAN_WEBSITE_URL", "www.example.cn");
        // The lambda captures this fixture, so the destructor has to replace it.
        AccountLayoutPage::setUrlOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
    }
    ~AccountFixture() {
        // The covers a page asked for arrive while the stand-in still answers: a download still
        // waiting when the process ends is reported as a leak by the sanitizer run.
        (void)QTest::qWaitFor([] { return NetworkImage::downloadsInFlight() == 0; }, 20000);
        for (QWidget* w : OverlayHost::overlays())
            OverlayHost::remove(w);
        // The overlays go before the window they cover forgets them.
        QCoreApplication::sendPostedEvents();
        // A plain sendPostedEvents() can leave deleteLater() objects pending outside their event
        // loop; naming DeferredDelete destroys them now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        OverlayHost::setWindow(nullptr);
        DialogHelper::resetForTest();
        // Deleted ahead of the window, its parent, so its pages go while the sink, toasts and
        // client are still installed.
        delete router;
        MessageSink::setInstance(nullptr);
        RequestToasts::setInstance(nullptr);
        ApiClient::setInstance(nullptr);
        AccountLayoutPage::setUrlOpener({});
        qunsetenv("ORVAN_API_URL");
    }

    void setPref(const QString& name, const QVariant& value) {
        platform->preferences[PrefsManager::key(name)] = value;
    }
    void setSecure(const QString& name, const QString& value) {
        platform->secure[PrefsManager::key(name)] = value;
    }
    std::optional<QString> secure(const QString& name) const {
        auto it = platform->secure.find(PrefsManager::key(name));
        // nullopt keeps a missing entry distinct from a stored empty string.
        if (it == platform->secure.end()) return std::nullopt;
        return it->second;
    }
    QVariant pref(const QString& name) const {
        auto it = platform->preferences.find(PrefsManager::key(name));
        return it == platform->preferences.end() ? QVariant() : it->second;
    }
    int requests(const std::string& path) const {
        int n = 0;
        for (const auto& r : server.requests())
            if (r.path == path) ++n;
        return n;
    }
    // Every text shown on an overlay (the kit's warning toasts, popups).
    static QStringList overlayTexts() {
        QStringList texts;
        // The search covers nested labels and hidden ones too.
        for (QWidget* overlay : OverlayHost::overlays())
            for (QLabel* label : overlay->findChildren<QLabel*>())
                texts << label->text();
        return texts;
    }
};

} // namespace orvan::test
