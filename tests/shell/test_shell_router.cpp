// The root router's stack: a full-window page pushed above the current route, awaited until it
// goes (popped, deleted, or taken by a replacement of the whole stack), with the route's page kept
// alive beneath it and shown again.
#include "core/base/spawn.h"
#include "core/shell/router.h"
#include "test_platform.h"

#include <QLabel>
#include <QPointer>
#include <QTest>

using namespace orvan;
using namespace orvan::test;

namespace {
QCoro::Task<void> pushAndMark(Router* router, QWidget* page, int* finished) {
    co_await router->push(page);
    ++*finished;
}

// A window holding the router on route "/a".
struct RouterWindow {
    TestPlatform platform;
    QWidget window;
    Router* router = new Router(&window);
    RouterWindow() {
        window.resize(400, 300);
        router->setGeometry(window.rect());
        window.show();
        router->replaceAll(QStringLiteral("/a"));
    }
};

QWidget* labelled(const QString& name, QWidget* parent = nullptr) {
    auto* label = new QLabel(name, parent);
    label->setObjectName(name);
    return label;
}
} // namespace

class TestShellRouter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        Router::registerRoute(QStringLiteral("/a"),
                              [](const QVariantMap&) { return labelled(QStringLiteral("a")); });
        Router::registerRoute(QStringLiteral("/b"),
                              [](const QVariantMap&) { return labelled(QStringLiteral("b")); });
    }

    // A pushed page covers the route, whose page lives on underneath; popping it shows the route
    // again and ends the wait on the turn after.
    void pushCoversTheRouteAndPopReturns() {
        RouterWindow w;
        Router* router = w.router;
        QPointer<QWidget> route = router->currentPage();
        QVERIFY(!router->canPop());
        QVERIFY(!router->pop());

        int finished = 0;
        QPointer<QWidget> first = labelled(QStringLiteral("p1"));
        QPointer<QWidget> second = labelled(QStringLiteral("p2"));
        spawn(pushAndMark(router, first, &finished), QStringLiteral("test"));
        spawn(pushAndMark(router, second, &finished), QStringLiteral("test"));
        QCOMPARE(router->topPage(), second.data());
        QVERIFY(router->holds(first) && router->holds(second));
        QVERIFY(second->isVisible() && !first->isVisible() && !route->isVisible());
        QCOMPARE(second->geometry(), router->rect()); // the whole window
        QCOMPARE(router->currentPage(), route.data());

        QVERIFY(router->pop());
        QTRY_VERIFY(!second);
        QTRY_COMPARE(finished, 1);
        QCOMPARE(router->topPage(), first.data());
        QVERIFY(first->isVisible());
        QVERIFY(router->pop());
        QTRY_COMPARE(finished, 2);
        QVERIFY(route);
        QVERIFY(route->isVisible());
        QCOMPARE(router->topPage(), route.data());
        QVERIFY(!router->canPop());
    }

    // A page inside a pushed one (a player under the window strip's frame) is held by it: its own
    // back action pops the frame, and pages pushed above the frame go with it. A page of the
    // route itself is not held.
    void pageInsideAPushedFrame() {
        RouterWindow w;
        Router* router = w.router;
        int finished = 0;
        QPointer<QWidget> frame = labelled(QStringLiteral("frame"));
        QPointer<QWidget> player = labelled(QStringLiteral("player"), frame);
        QPointer<QWidget> above = labelled(QStringLiteral("above"));
        spawn(pushAndMark(router, frame, &finished), QStringLiteral("test"));
        spawn(pushAndMark(router, above, &finished), QStringLiteral("test"));
        QVERIFY(router->holds(player));
        QVERIFY(!router->holds(labelled(QStringLiteral("loose"), router->currentPage())));
        QVERIFY(router->pop(player));
        QTRY_COMPARE(finished, 2);
        QVERIFY(!frame && !above);
        QVERIFY(!router->canPop());
        QVERIFY(!router->pop(router->currentPage()));
    }

    // However a pushed page goes, its waiter finishes and the right page shows.
    void waitEndsHoweverThePageGoes_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("shown");
        QTest::newRow("deleted by its owner") << "delete"
                                              << "a";
        QTest::newRow("popped by name with a page above") << "popLower"
                                                          << "a";
        QTest::newRow("whole stack replaced") << "replace"
                                              << "b";
    }
    void waitEndsHoweverThePageGoes() {
        QFETCH(QString, how);
        QFETCH(QString, shown);
        RouterWindow w;
        Router* router = w.router;
        int finished = 0;
        QPointer<QWidget> lower = labelled(QStringLiteral("lower"));
        QPointer<QWidget> upper = labelled(QStringLiteral("upper"));
        spawn(pushAndMark(router, lower, &finished), QStringLiteral("test"));
        spawn(pushAndMark(router, upper, &finished), QStringLiteral("test"));
        if (how == QLatin1String("delete")) {
            delete upper.data();
            delete lower.data();
        } else if (how == QLatin1String("popLower")) {
            QVERIFY(router->pop(lower));
        } else {
            router->replaceAll(QStringLiteral("/b"));
        }
        QTRY_COMPARE(finished, 2);
        QTRY_VERIFY(!lower && !upper);
        QTRY_COMPARE(router->topPage()->objectName(), shown);
        QVERIFY(router->topPage()->isVisible());
        QVERIFY(!router->canPop());
    }
};

QTEST_MAIN(TestShellRouter)
#include "test_shell_router.moc"
