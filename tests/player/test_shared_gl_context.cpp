// The program's start leaves the shared GL context uncreated (the host gives it to Qt before the
// application object, which then makes none); the first video view makes it before it joins its
// window, and then draws a playing clip through a context that shares with it.
#include "player/mpv_player.h"
#include "player/video_view.h"
#include "test_async.h"
#include "test_media.h"

#include <QApplication>
#include <QOpenGLContext>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

// QtGui's setter, as the host calls it.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

using namespace orvan;
using namespace orvan::test;

class SharedGlContext : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstVideoViewMakesTheSharedContext() {
        QOpenGLContext* shared = QOpenGLContext::globalShareContext();
        QVERIFY(shared);
        QVERIFY2(!shared->isValid(), "the application object made the shared context at start");

        QTemporaryDir dir;
        const QString clip = dir.filePath(QStringLiteral("clip.mp4"));
        ClipParams params;
        params.seconds = 30;
        makeClip(clip, params);
        PlayerOptions options;
        options.audioOutputs = QStringLiteral("null");
        MpvPlayer player(options);
        QWidget window;
        window.resize(480, 320);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new VideoView(&player);
        QVERIFY(shared->isValid());
        layout->addWidget(view);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        await(player.open(clip, true));
        QTRY_VERIFY_WITH_TIMEOUT(view->renderedFrames() > 3, 30000);
        QVERIFY(view->context());
        QVERIFY(QOpenGLContext::areSharing(view->context(), shared));
        QSet<QRgb> colours;
        const QImage frame = view->grab().toImage();
        for (int y = 0; y < frame.height(); y += 4)
            for (int x = 0; x < frame.width(); x += 4)
                colours.insert(frame.pixel(x, y) & 0xf0f0f0);
        QVERIFY2(colours.size() >= 6, qPrintable(QString::number(colours.size())));
    }
};

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    auto* shared = new QOpenGLContext;
    qt_gl_set_global_share_context(shared);
    int result = 0;
    {
        QApplication app(argc, argv);
        SharedGlContext test;
        result = QTest::qExec(&test, argc, argv);
        delete shared;
        qt_gl_set_global_share_context(nullptr);
    }
    return result;
}

#include "test_shared_gl_context.moc"
