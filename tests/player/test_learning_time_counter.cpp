// The learned-seconds counter of the player pages: pause keeps the count, stop drops it, take
// resets after each report (a looped video does not report the same seconds twice).
#include "player/learning_time_counter.h"

#include <QTest>

using namespace orvan;

namespace {
// Runs scripted operations on a LearningTimeCounter whose clock moves only when a step says so, so
// no real time is waited for. Each row pairs a list of operations with the whole seconds expected
// after each of them. One routine plays the rows, applying the operations in order to a single
// counter and comparing after every step.
struct HandElapsed : ElapsedSource {
    qint64 ms = 0;
    qint64 elapsedMs() const override { return ms; }
};
} // namespace

class TestLearningTimeCounter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each step: an operation ("+N" moves the clock N ms, "restart", "pause", "resume", "stop",
    // "take=N" takes and expects N) followed by the seconds then expected.
    void steps_data() {
        QTest::addColumn<QStringList>("ops");
        QTest::addColumn<QList<qint64>>("seconds");
        // Seconds are cut off, not rounded, and the fraction carries on: 2500 ms reads 2, then
        // 3100 ms reads 3.
        QTest::newRow("counts while running")
            << QStringList{"restart", "+2500", "+600"} << QList<qint64>{0, 2, 3};
        QTest::newRow("pause keeps the count and adds nothing")
            << QStringList{"restart", "+3000", "pause", "+10000", "resume", "+2000"}
            << QList<qint64>{0, 3, 3, 3, 3, 5};
        // After a stop, resume alone does not start the count again: the last 1000 ms still read
        // 0.
        QTest::newRow("stop drops the count")
            << QStringList{"restart", "+4000", "stop", "+4000", "resume", "+1000"}
            << QList<qint64>{0, 4, 0, 0, 0, 0};
        // A take removes only the whole seconds it returns: 1500 leaves 500, 600 more make 1100,
        // the second take leaves 100, and the last step reads 200 ms as 0.
        QTest::newRow("take resets and keeps the fraction")
            << QStringList{"restart", "+1500", "take=1", "+600", "take=1", "+100"}
            << QList<qint64>{0, 1, 0, 1, 0, 0};
        // The 5000 ms passing after the take are not counted, so only the 1000 ms after the resume
        // show.
        QTest::newRow("take while paused stays paused")
            << QStringList{"restart", "+2000", "pause", "take=2", "+5000", "resume", "+1000"}
            << QList<qint64>{0, 2, 2, 0, 0, 0, 1};
        QTest::newRow("nothing before the first restart")
            << QStringList{"+5000", "pause", "resume", "take=0"} << QList<qint64>{0, 0, 0, 0};
        QTest::newRow("restart after a pause starts from 0")
            << QStringList{"restart", "+3000", "pause", "restart", "+1000"} << QList<qint64>{0, 3, 3, 0, 1};
    }
    void steps() {
        QFETCH(QStringList, ops);
        QFETCH(QList<qint64>, seconds);
        // The loop indexes both lists with the same i, so a row with unequal lengths must end
        // here.
        QCOMPARE(ops.size(), seconds.size());
        HandElapsed clock;
        // A start away from zero shows up a counter that reads the clock's absolute value: it
        // would report 100 seconds after the restart.
        clock.ms = 100000;
        LearningTimeCounter counter(clock);
        for (int i = 0; i < ops.size(); ++i) {
            const QString& op = ops[i];
            if (op.startsWith(QLatin1Char('+')))
                clock.ms += op.mid(1).toLongLong();
            else if (op == QLatin1String("restart"))
                counter.restart();
            else if (op == QLatin1String("pause"))
                counter.pause();
            else if (op == QLatin1String("resume"))
                counter.resume();
            else if (op == QLatin1String("stop"))
                counter.stop();
            else if (op.startsWith(QLatin1String("take=")))
                QCOMPARE(counter.take(), op.mid(5).toLongLong());
            QVERIFY2(
                counter.seconds() == seconds[i],
                qPrintable(QStringLiteral("after step %1 (%2): %3").arg(i).arg(op).arg(counter.seconds())));
        }
    }
};

QTEST_GUILESS_MAIN(TestLearningTimeCounter)
#include "test_learning_time_counter.moc"
