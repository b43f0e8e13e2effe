#pragma once
// The typing-practice page: the configured typing site in an embedded web view, signed in with
// the user's token, sharing full screen with the application. The web engine's library is loaded
// on a worker thread (ahead of the first opening when the learning page asks for it), and the page
// shows a loading sign until the site has loaded, or the failure with "重新加载" when it cannot.
#include "quillow_typing_state.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace orvan {

namespace webview {
class WebView;
struct Hooks;
} // namespace webview

class QuillowTypingPage : public QWidget {
    Q_OBJECT
public:
    explicit QuillowTypingPage(QWidget* parent = nullptr);
    ~QuillowTypingPage() override;

    const QuillowTypingState& state() const { return state_; }
    // The web view once it exists (tests).
    webview::WebView* webView() const { return view_; }
    // The text shown instead of the web view ("暂无网页内容" or why the view cannot open).
    QString message() const;
    // The last load failure shown ("网页加载失败: ..."), empty while none.
    const QString& loadError() const { return loadError_; }
    // Whether the loading sign covers the box (from the opening until the site has loaded).
    bool loadingShown() const;
    // The failure shown in the view's place, with its "重新加载" button (nullptr before one).
    QWidget* failureView() const { return failure_; }
    // Loads the failed address again ("重新加载").
    void reload();
    // True once the start has read the address and made the view (or the message).
    bool started() const { return started_; }

    // Full screen on or off (the site's "fullScreen" and Esc).
    void triggerFullScreen();
    // Hands an object to the site, while the main frame is on the site's origin.
    void sendDataToWebPage(const QVariantMap& data);

    // Loads the engine's library on a worker thread; empty on success, else why not (in Chinese).
    static QCoro::Task<QString> loadEngine();
    // Starts loading the library on a worker thread, once, so that the first opening of the page
    // does not wait for it (the learning page calls it once its menu is on screen).
    static void preloadEngine();
    // Whether the engine's library is loaded and ready in this process.
    static bool engineLoaded();

Q_SIGNALS:
    // The loading sign was drawn for the first time.
    void loadingPainted();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> init();
    void showMessage(const QString& text);
    void setLoading(bool shown);
    void showFailure(const QString& text);
    void createView(const QUrl& address);
    webview::Hooks hooks();
    void loadFailed(int kind, int code);
    bool takeEscape(QEvent* event);

    QuillowTypingState state_;
    QStackedLayout* stack_ = nullptr;
    QLabel* message_ = nullptr;
    QWidget* box_ = nullptr;
    QWidget* loading_ = nullptr;
    QWidget* failure_ = nullptr;
    QPushButton* reloadButton_ = nullptr;
    bool reloadHadKeys_ = false; // "重新加载" had the keyboard: it gets it back if the load fails again
    QLabel* failureText_ = nullptr;
    QUrl failedUrl_;
    webview::WebView* view_ = nullptr;
    QPointer<QWidget> viewWidget_;
    QPointer<QWidget> focusProxy_;
    QString loadError_;
    bool initStarted_ = false;
    bool loadingPainted_ = false;
    bool started_ = false;
};

} // namespace orvan
