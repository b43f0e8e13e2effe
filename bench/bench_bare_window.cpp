// The baselines of the start-up bench: a bare Qt window set up as OrvanEng sets itself up (the
// shared GL context's attribute, with the shared context given uncreated, as the host gives it),
// printing "first-frame" once it has painted; with "--plain", a plain window without the
// attribute. A bare window whose application object made the shared context at once would load
// the GL driver the program no longer loads at start, and be the slower of the two by a third.
#include <QApplication>
#include <QOpenGLContext>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <memory>

Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {
class Window : public QWidget {
protected:
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        if (reported_) return;
        reported_ = true;
        QTimer::singleShot(0, this, [] {
            std::fputs("first-frame\n", stdout);
            std::fflush(stdout);
        });
    }

private:
    bool reported_ = false;
};
} // namespace

int main(int argc, char** argv) {
    // The attribute and the uncreated shared context the host gives for the embedded web view.
    const bool plain = argc > 1 && qstrcmp(argv[1], "--plain") == 0;
    QOpenGLContext* shared = nullptr;
    if (!plain) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        shared = new QOpenGLContext;
        qt_gl_set_global_share_context(shared);
    }
    QApplication app(argc, argv);
    // As in the host: after every window, before the application object.
    const std::unique_ptr<QOpenGLContext> sharedOwner(shared);
    Window window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.resize(1280, 720);
    window.show();
    return app.exec();
}
