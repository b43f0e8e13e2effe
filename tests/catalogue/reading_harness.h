#pragma once
// The reading page's state over a fake player and the stand-in catalogue (its reading texts with
// numeric ids): the test clock for the tap guard, a hand-moved elapsed clock for the learning
// time, delays of 0, the messages and the translation panel's requests recorded.
#include "catalogue_harness.h"
#include "fake_player.h"
#include "test_clock.h"

#include "catalogue/audio_play_page_state.h"
#include "core/base/click_utils.h"
#include "core/base/spawn.h"
#include "player/translation_overlay_hook.h"
#include "recorded_messages.h"

namespace orvan::test {

struct ReadingHandElapsed : ElapsedSource {
    qint64 ms = 0;
    qint64 elapsedMs() const override { return ms; }
};

using ReadingMessages = InstalledMessages;

struct ReadingHarness {
    // Each harness starts later than the last one ended: stored rows take ids from the clock,
    // which must never run back within the process.
    static qint64 nextStart() {
        static qint64 start = 1704067200001LL;
        start += 3600 * 1000;
        return start;
    }
    TestClock clock{nextStart()};
    // Everything the pages use lives longer than the catalogue harness, whose navigator ends
    // the pages (their final report still reads the elapsed clock).
    ReadingHandElapsed elapsed;
    ReadingMessages messages;
    QList<TranslationRequest> translations;
    QPointer<FakePlayer> player;
    CatalogueHarness h;

    ReadingHarness() {
        ClickUtils::resetForTest();
        TranslationOverlayHook::installShow([this](const TranslationRequest& r) { translations << r; });
    }
    ~ReadingHarness() {
        h.api->server.clearRequests();
        TranslationOverlayHook::installShow({});
    }

    static QString textId(const char* folder, int n) {
        return QString::fromStdString(StandInCatalogue::readingTextId(folder, n));
    }

    AudioPlayPageServices services() {
        AudioPlayPageServices s;
        s.makePlayer = [this](QObject* parent) -> Player* {
            auto* p = new FakePlayer(parent);
            player = p;
            return p;
        };
        s.elapsed = &elapsed;
        s.openSettleMs = 0;
        s.afterSentenceMs = 0;
        s.wordMarkMs = 0;
        s.minuteMs = 60000;
        return s;
    }

    // A state started on the text and waited for until its first sentence plays.
    std::unique_ptr<AudioPlayPageState> start(const QString& id, AudioPlayPageServices s) {
        AudioPlayPageArgs args;
        args.contentId = id;
        auto state = std::make_unique<AudioPlayPageState>(args, std::move(s));
        spawnStart(*state);
        return state;
    }
    std::unique_ptr<AudioPlayPageState> start(const QString& id) { return start(id, services()); }
    static void spawnStart(AudioPlayPageState& state) { run(state.initAppPage()); }
    // Starts the step without waiting for it (steps that wait on a held answer).
    static void run(QCoro::Task<void>&& task) { spawn(std::move(task), QStringLiteral("test")); }

    // Moves on past the tap guard.
    void later() { clock.advanceMs(600); }

    // The ms just past a sentence's end.
    static qint64 pastEnd(const SegmentItemDto& s) { return s.end / 10 + 1; }
    static qint64 middleOf(const SegmentWordDto& w) {
        return (AudioPlayPageState::formatDoubleStringToInt(w.start) +
                AudioPlayPageState::formatDoubleStringToInt(w.end)) /
               20;
    }

    // Play-log reports at the stand-in: (frid, learningTime) in order.
    QList<QPair<QString, int>> reports() const {
        QList<QPair<QString, int>> out;
        for (const RecordedRequest& r : h.api->server.requestsTo("/apic/play/log/add"))
            out << qMakePair(QString::fromStdString(r.queryValue("frid")),
                             QString::fromStdString(r.queryValue("learningTime")).toInt());
        return out;
    }
    int seeks() const {
        int n = 0;
        for (const QString& c : player->calls)
            n += c.startsWith(QLatin1String("seek")) ? 1 : 0;
        return n;
    }
};

} // namespace orvan::test
