#include "core/base/event_bus.h"
#include "core/base/spawn.h"

#include <QTest>

using namespace orvan;

namespace {
struct Probe : AppEventLisenterMixin {
    QList<bool> fullScreen;
    QList<bool> sidebar;
    void onToggleFullScreen(bool v) override { fullScreen << v; }
    void onToggleAppSidebar(bool v) override { sidebar << v; }
};
} // namespace

class TestEventBus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void deliveryIsQueuedAndObservesLaterState() {
        EventBus bus;
        int state = 0;
        QList<int> seen;
        auto sub = bus.listen<bool>(QStringLiteral("full_screen"), [&](bool) { seen << state; });
        bus.emit(QStringLiteral("full_screen"), true);
        state = 7; // changed after emitting, before any handler runs
        QVERIFY(seen.isEmpty());
        QTRY_COMPARE(seen, QList<int>{7});
    }

    void eventsBeforeFirstSubscriberAreLost() {
        EventBus bus;
        bus.emit(QStringLiteral("x"), true);
        QVERIFY(!bus.hasStream(QStringLiteral("x")));
        QList<bool> got;
        auto sub = bus.listen<bool>(QStringLiteral("x"), [&](bool v) { got << v; });
        QCoreApplication::processEvents();
        QVERIFY(got.isEmpty());
        bus.emit(QStringLiteral("x"), false);
        QTRY_COMPARE(got, QList<bool>{false});
    }

    void cancellingOneKeepsTheOther() {
        EventBus bus;
        int a = 0, b = 0;
        auto subA = bus.listen<bool>(QStringLiteral("full_screen"), [&](bool) { ++a; });
        auto subB = bus.listen<bool>(QStringLiteral("full_screen"), [&](bool) { ++b; });
        bus.emit(QStringLiteral("full_screen"), true);
        subA.cancel(); // also drops the event already queued for it
        bus.emit(QStringLiteral("full_screen"), true);
        QTRY_COMPARE(b, 2);
        QCoreApplication::processEvents();
        QCOMPARE(a, 0);
    }

    void typedViewSkipsOtherPayloads() {
        EventBus bus;
        int bools = 0, keys = 0;
        auto s1 = bus.listen<bool>(QStringLiteral("n"), [&](bool) { ++bools; });
        auto s2 = bus.listen<KeyEventData>(QStringLiteral("n"), [&](const KeyEventData&) { ++keys; });
        bus.emit(QStringLiteral("n"), KeyEventData{Qt::Key_Space, 0, true, false, QStringLiteral(" ")});
        QTRY_COMPARE(keys, 1);
        QCOMPARE(bools, 0);
    }

    void offEndsStreamAndFreshListenWorks() {
        EventBus bus;
        int done = 0, got = 0;
        auto sub = bus.listen<bool>(
            QStringLiteral("n"), [&](bool) { ++got; }, [&] { ++done; });
        bus.off(QStringLiteral("n"));
        bus.emit(QStringLiteral("n"), true); // dropped: the name has no stream now
        QTRY_COMPARE(done, 1);
        QCOMPARE(got, 0);
        bus.off(QStringLiteral("never-used")); // no effect
        int fresh = 0;
        auto sub2 = bus.listen<bool>(QStringLiteral("n"), [&](bool) { ++fresh; });
        bus.emit(QStringLiteral("n"), true);
        QTRY_COMPARE(fresh, 1);
        QCOMPARE(got, 0);
    }

    void mixinStopsWithItsScreen() {
        auto* probe = new Probe;
        probe->setupAppEventListeners();
        AppEventBus::emitToggleFullScreen(eventBus(), true);
        AppEventBus::emitToggleAppSidebar(eventBus(), false);
        QTRY_COMPARE(probe->fullScreen, QList<bool>{true});
        QCOMPARE(probe->sidebar, QList<bool>{false});
        // Closed while an event is in flight: no handler runs afterwards.
        AppEventBus::emitToggleFullScreen(eventBus(), false);
        delete probe;
        QCoreApplication::processEvents();
    }

    void handlerErrorReachesGuardedScope() {
        EventBus bus;
        QString where;
        GuardedScope::setHandler([&](std::exception_ptr, const QString& w) { where = w; });
        auto sub = bus.listen<bool>(QStringLiteral("boom"), [](bool) { throw std::runtime_error("x"); });
        bus.emit(QStringLiteral("boom"), true);
        QTRY_VERIFY(where.contains(QStringLiteral("boom")));
        GuardedScope::setHandler(nullptr);
    }
};

QTEST_MAIN(TestEventBus)
#include "test_event_bus.moc"
