/*
 * Checks how EventBus delivers: emit() only queues, handlers run later from the event loop, and a
 * subscriber gets just the events emitted after it began to listen. The static_asserts settle at
 * compile time which payloads and handlers fit a key. The cases hold each subscription in a local
 * declared after the bus, so it goes away first; only the mixin case works on the shared
 * eventBus().
 */
#include "core/base/event_bus.h"
#include "core/base/spawn.h"

#include <QTest>

using namespace orvan;

namespace {
// Stands in for a screen that listens through the mixin. The full-screen values go to a list owned
// by the caller, so they can still be read after the probe is deleted; the sidebar list goes with
// the probe and has to be read before.
struct Probe : AppEventLisenterMixin {
    explicit Probe(QList<bool>* fullScreenSeen) : fullScreen(*fullScreenSeen) {}
    QList<bool>& fullScreen; // outlives the probe
    QList<bool> sidebar;
    void onToggleFullScreen(bool v) override { fullScreen << v; }
    void onToggleAppSidebar(bool v) override { sidebar << v; }
};

const EventKey<bool> kFullScreen{QStringLiteral("full_screen")};
const EventKey<bool> kX{kX};
const EventKey<bool> kN{kN};
const EventKey<bool> kNeverUsed{QStringLiteral("never-used")};
const EventKey<bool> kBoom{QStringLiteral("boom")};

// A payload of another type than the key's does not compile, neither when emitting nor when
// listening, so a subscriber never sees a record of a type it does not expect.
template <typename K, typename P>
concept Emittable = requires(EventBus& bus, const K& key, P payload) {
    bus.emit(key, payload);
};
template <typename K, typename H>
concept Listenable = requires(EventBus& bus, const K& key, H handler) {
    bus.listen(key, handler);
};
static_assert(Emittable<EventKey<bool>, bool>);
static_assert(Emittable<EventKey<KeyEventData>, const KeyEventData&>);
// An int converts to bool, and further down a const char* to QString, so an ordinary parameter
// would accept them. These lines hold emit() to the key's own payload type.
static_assert(!Emittable<EventKey<bool>, int>);
static_assert(!Emittable<EventKey<bool>, KeyEventData>);
static_assert(!Emittable<EventKey<KeyEventData>, bool>);
static_assert(!Emittable<EventKey<QString>, const char*>);
static_assert(Listenable<EventKey<KeyEventData>, void (*)(const KeyEventData&)>);
static_assert(!Listenable<EventKey<bool>, void (*)(const KeyEventData&)>);
static_assert(!Listenable<EventKey<KeyEventData>, void (*)(const QString&)>);
} // namespace

class TestEventBus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void deliveryIsQueuedAndObservesLaterState() {
        EventBus bus;
        int state = 0;
        QList<int> seen;
        // Reads state by reference when it runs, not when the event is emitted, so it records 7
        // and not 0.
        auto sub = bus.listen(kFullScreen, [&](bool) { seen << state; });
        bus.emit(kFullScreen, true);
        state = 7; // changed after emitting, before any handler runs
        QVERIFY(seen.isEmpty());
        QTRY_COMPARE(seen, QList<int>{7});
    }

    void eventsBeforeFirstSubscriberAreLost() {
        EventBus bus;
        bus.emit(kX, true);
        // Emitting with nobody listening must not create a stream, as the event could otherwise
        // wait there for the first subscriber.
        QVERIFY(!bus.hasStream(kX));
        QList<bool> got;
        auto sub = bus.listen(kX, [&](bool v) { got << v; });
        // Gives the lost event a chance to arrive after all. The later event carries false, so the
        // two cannot be mistaken for each other.
        QCoreApplication::processEvents();
        QVERIFY(got.isEmpty());
        bus.emit(kX, false);
        QTRY_COMPARE(got, QList<bool>{false});
    }

    void cancellingOneKeepsTheOther() {
        EventBus bus;
        int a = 0, b = 0;
        auto subA = bus.listen(kFullScreen, [&](bool) { ++a; });
        auto subB = bus.listen(kFullScreen, [&](bool) { ++b; });
        // Both subscribers have this event queued when subA is cancelled. subB gets it and the
        // next one, so b ends at 2 while a stays 0.
        bus.emit(kFullScreen, true);
        subA.cancel(); // also drops the event already queued for it
        bus.emit(kFullScreen, true);
        QTRY_COMPARE(b, 2);
        // One more pass of the event loop, to catch a late delivery to the cancelled subscriber.
        QCoreApplication::processEvents();
        QCOMPARE(a, 0);
    }

    void offEndsStreamAndFreshListenWorks() {
        EventBus bus;
        int done = 0, got = 0;
        // The second callback runs once the stream has ended. It is awaited below, since it too
        // arrives by way of the event loop.
        auto sub = bus.listen(
            kN, [&](bool) { ++got; }, [&] { ++done; });
        bus.off(kN);
        bus.emit(kN, true); // dropped: the name has no stream now
        QTRY_COMPARE(done, 1);
        QCOMPARE(got, 0);
        bus.off(kNeverUsed); // no effect
        int fresh = 0;
        // Listening after off() starts a new stream. The old subscription is still held but not
        // revived: fresh becomes 1 and got stays 0.
        auto sub2 = bus.listen(kN, [&](bool) { ++fresh; });
        bus.emit(kN, true);
        QTRY_COMPARE(fresh, 1);
        QCOMPARE(got, 0);
    }

    void mixinStopsWithItsScreen() {
        QList<bool> probeSaw;
        auto* probe = new Probe(&probeSaw);
        probe->setupAppEventListeners();
        AppEventBus::emitToggleFullScreen(eventBus(), true);
        AppEventBus::emitToggleAppSidebar(eventBus(), false);
        QTRY_COMPARE(probeSaw, QList<bool>{true});
        QCOMPARE(probe->sidebar, QList<bool>{false});
        // Closed while an event is in flight: the event is still delivered to others, but no
        // handler of the closed screen runs.
        QList<bool> otherSaw;
        // Begins to listen after the first two events, so it sees only the one emitted next.
        auto other = eventBus().listen(events::fullScreen, [&](bool v) { otherSaw << v; });
        AppEventBus::emitToggleFullScreen(eventBus(), false);
        // The event loop has not run since the emit, so the event is still in flight. Once the
        // other listener has it, probeSaw must still hold just the earlier true.
        delete probe;
        QTRY_COMPARE(otherSaw, QList<bool>{false});
        QCOMPARE(probeSaw, QList<bool>{true});
    }

    void handlerErrorReachesGuardedScope() {
        EventBus bus;
        QString where;
        // The handler refers to the local variable where and must not outlive this case, so it is
        // taken off again at the end.
        GuardedScope::setHandler([&](std::exception_ptr, const QString& w) { where = w; });
        auto sub = bus.listen(kBoom, [](bool) { throw std::runtime_error("x"); });
        bus.emit(kBoom, true);
        // The text passed along with the exception contains the name of the event, which tells a
        // reader of the error which handler threw.
        QTRY_VERIFY(where.contains(QStringLiteral("boom")));
        GuardedScope::setHandler(nullptr);
    }
};

QTEST_MAIN(TestEventBus)
#include "test_event_bus.moc"
