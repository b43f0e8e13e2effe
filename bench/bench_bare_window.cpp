// The baseline of the start-up bench: a bare Qt window with the same application attributes as
// OrvanEng, printing "first-frame" once it has painted.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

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
    // The attribute the host sets for the embedded web view.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    Window window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.resize(1280, 720);
    window.show();
    return app.exec();
}
