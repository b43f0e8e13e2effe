// The baselines of the start-up bench: a bare Qt window set up as OrvanEng sets itself up (the
// shared GL context's attribute, with the shared context given uncreated, as the host gives it),
// printing "first-frame" once it has painted; with "--plain", a plain window without the
// attribute. A bare window whose application object made the shared context at once would load
// the GL driver the program no longer loads at start, and be the slower of the two by a third.
// With "--text", the bare window also draws the sign-in page's Chinese texts in the program's
// font, at its sizes and weights: the least a window showing that page's text costs (the font
// configuration read, the CJK font's two weights loaded, the text shaped and drawn).
#include <QApplication>
#include <QFont>
#include <QOpenGLContext>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <memory>

Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {
// The sign-in page's texts: pixel size, bold, text.
struct Line {
    int pixelSize;
    bool bold;
    const char* text;
};
constexpr Line kSignInTexts[] = {
    {30, true, "OrvanEng"},
    {16, false, "看视频，学英语"},
    {32, true, "登录 OrvanEng"},
    {14, false, "请输入手机号"},
    {14, false, "请输入密码"},
    {13, false, "记住密码  自动登录  忘记密码  注册"},
    {16, false, "登录"},
    {13, false, "我已阅读并同意《隐私政策》和《用户协议》"},
    {12, false, "Halvorn科技  版本号：1.0.0(produce)"},
};

class Window : public QWidget {
public:
    explicit Window(bool text) : text_(text) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        if (text_) {
            QPainter p(this);
            p.setPen(Qt::black);
            int y = 40;
            for (const Line& line : kSignInTexts) {
                QFont f = font();
                f.setPixelSize(line.pixelSize);
                f.setWeight(line.bold ? QFont::Bold : QFont::Normal);
                p.setFont(f);
                p.drawText(40, y, QString::fromUtf8(line.text));
                y += line.pixelSize + 24;
            }
        }
        if (reported_) return;
        reported_ = true;
        QTimer::singleShot(0, this, [] {
            std::fputs("first-frame\n", stdout);
            std::fflush(stdout);
        });
    }

private:
    bool text_;
    bool reported_ = false;
};
} // namespace

int main(int argc, char** argv) {
    // The attribute and the uncreated shared context the host gives for the embedded web view.
    const bool plain = argc > 1 && qstrcmp(argv[1], "--plain") == 0;
    const bool text = argc > 1 && qstrcmp(argv[1], "--text") == 0;
    QOpenGLContext* shared = nullptr;
    if (!plain) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        shared = new QOpenGLContext;
        qt_gl_set_global_share_context(shared);
    }
    QApplication app(argc, argv);
    // As in the host: after every window, before the application object.
    const std::unique_ptr<QOpenGLContext> sharedOwner(shared);
    if (text) {
        // The program's font: the CJK family first, as it sets it for the whole application.
        QFont font = QApplication::font();
        font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC")});
        QApplication::setFont(font);
    }
    Window window(text);
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.resize(1280, 720);
    window.show();
    return app.exec();
}
