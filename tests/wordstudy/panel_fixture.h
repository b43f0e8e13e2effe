#pragma once
// A translation panel against the stand-in server: the shared client, a fresh database with a
// signed-in user, the window's overlay host, recorded toasts and fake players.
#include "../server/api_test_fixture.h"
#include "../shell/shell_fixture.h"
#include "../store/store_fixture.h"
#include "fake_player.h"
#include "stand_in_translation.h"

#include "store/database_helper.h"
#include "store/sys_setting_api.h"
#include "wordstudy/translation_view.h"

#include <QPointer>
#include <QTest>

namespace orvan::test {

inline void settleEvents() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

struct PanelFixture {
    ApiFixture api;
    RecordingSink sink;
    OverlayWindow window{QSize(1280, 800)};
    QList<QPointer<FakePlayer>> players;
    int closed = 0;

    explicit PanelFixture(TranslationStandInMedia media = {}) {
        installTranslationPanelRoutes(api.server, std::move(media));
        const QByteArray base = QByteArray::fromStdString(api.server.baseUrl());
        qputenv("ORVAN_OSS_BASE_URL", base + "/oss/");
        qputenv("ORVAN_OSS_HOSTS", "127.0.0.1");
        qputenv("ORVAN_TTS_ENDPOINT", base);
        qputenv("ORVAN_TTS_APP_KEY", "standin-app-key");
        DatabaseHelper::resetForTest();
        StoreFixture::signIn(QStringLiteral("u1"));
        TranslationView::setPlayerFactory([this](QObject*) -> Player* {
            auto* p = new FakePlayer;
            players << p;
            return p;
        });
        TranslationView::setTimings({});
    }
    ~PanelFixture() {
        TranslationView::closeTranslationOverlay();
        settleEvents();
        QTest::qWait(50);
        settleEvents();
        TranslationView::setPlayerFactory(nullptr);
        DatabaseHelper::resetForTest();
    }

    TranslationView* open(const QString& text, const QString& sentence = QStringLiteral("Say hello to her."),
                          TranslationOptions options = {}, const QString& videoPath = QString()) {
        TranslationView::showTranslationDialog(
            text, nullptr, [this] { ++closed; }, sentence, videoPath, std::move(options));
        return TranslationView::openPanel();
    }

    // Waits until every load of the panel's word has answered and the forced move is over.
    // The word spoken on arriving at the main page has started by then.
    static bool waitLoaded(TranslationView* view, int timeoutMs = 8000) {
        if (!QTest::qWaitFor([view] { return view->state().allLoaded() && !view->forceTimerRunning(); },
                             timeoutMs))
            return false;
        QTest::qWait(500);
        return true;
    }

    std::vector<RecordedRequest> requests(const std::string& path) const {
        return api.server.requestsTo(path);
    }

    static QMap<QString, QString> storedSettings() {
        return sync(SysSettingApi::getSysSettingsByModule(Module::translation));
    }
    static void store(const QString& name, const QString& value) {
        sync(SysSettingApi::saveSysSetting(Module::translation, name, value));
    }
};

} // namespace orvan::test
