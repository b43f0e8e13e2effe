// The control bar's sentence steps close the translation panel through the seam the word-study
// module installs, and the panel's caller is told once.
#include "../shell/shell_fixture.h"
#include "bar_fixture.h"
#include "core/shell/key_handler.h"
#include "wordstudy/translation_view.h"
#include "wordstudy/word_study_module.h"

#include <QApplication>
#include <QTest>

using namespace orvan;
using namespace orvan::test;

namespace {

// Gives every key event to the global key handler before any widget, as the host program does.
class KeyHandlerApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (KeyHandler::hardwareKeyEventHandler(receiver, event)) return true;
        return QApplication::notify(receiver, event);
    }
};

QList<ParsedSubtitleSegment> sentences() {
    return {seg(0, 10000, 0), seg(12000, 20000, 1), seg(22000, 30000, 2)};
}

} // namespace

class TestControlBarTranslationPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { WordStudyModule::install(); }

    // The next-sentence key pressed while the panel has the focus steps the sentence and closes
    // the panel; its caller hears of it once, and a second step tells nobody again.
    void nextSentenceKeyClosesThePanel() {
        BarHarness h(sentences());
        OverlayHost::setWindow(h.window.get());
        h.openMedia(false);
        h.clearLog();
        int closed = 0;
        TranslationView::showTranslationDialog(
            QStringLiteral("gave, ,it, ,up"), h.window.get(), [&closed] { ++closed; },
            QStringLiteral("He gave it up."), QStringLiteral("/media/clip.mp4"));
        TranslationView* panel = TranslationView::openPanel();
        QVERIFY(panel);
        QTest::keyClick(panel, Qt::Key_Right);
        pump();
        QVERIFY(!TranslationView::openPanel());
        QCOMPARE(h.reported, (QList<qint64>{0}));
        QCOMPARE(closed, 1);
        QTest::keyClick(h.bar, Qt::Key_Right);
        pump();
        QCOMPARE(h.reported, (QList<qint64>{0, 1}));
        QCOMPARE(closed, 1);
        OverlayHost::setWindow(nullptr);
    }
};

int main(int argc, char** argv) {
    KeyHandlerApplication app(argc, argv);
    TestControlBarTranslationPanel test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_control_bar_translation_panel.moc"
