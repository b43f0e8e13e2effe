/*
 * Declares the Qt WebEngine implementation of WebView as one widget that holds a profile, a page,
 * a channel, a bridge and a view. The page and view classes override the engine's virtual methods,
 * and the hooks they are given carry those events to the application. Calls from the page's script
 * come in through the bridge, which hands the arguments to a std::function and returns its answer.
 */
#pragma once
// The engine's side of web_view_api.h: only this library links Qt WebEngine.
#include "web_view_api.h"

#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

class QWebChannel;
class QWebEngineProfile;

namespace orvan::webview {

// The one object the page's bridge reaches, with its one method.
class HostBridge : public QObject {
    Q_OBJECT
public:
    HostBridge(std::function<QVariant(const QVariantList&)> call, QObject* parent);
    Q_INVOKABLE QVariant call(const QVariantList& args);

private:
    std::function<QVariant(const QVariantList&)> call_;
};

class EnginePage : public QWebEnginePage {
    Q_OBJECT
public:
    EnginePage(QWebEngineProfile* profile, const Hooks& hooks, QObject* parent);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                          QString* result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

private:
    // A reference and not a copy: the Hooks object given to the constructor must outlive this
    // page.
    const Hooks& hooks_;
};

// The engine's view: Tab past the page's last control asks the hooks where the keyboard goes.
class EngineView : public QWebEngineView {
    Q_OBJECT
public:
    EngineView(const Hooks& hooks, QWidget* parent);

protected:
    bool focusNextPrevChild(bool next) override;

private:
    const Hooks& hooks_;
};

class EmbeddedWebView : public QWidget, public WebView {
    Q_OBJECT
public:
    EmbeddedWebView(const Hooks& hooks, QWidget* parent);
    // Members are destroyed before the QWidget base deletes its remaining children, so a child
    // that refers to hooks_ must not use it once this destructor's body has ended.
    ~EmbeddedWebView() override;

    QWidget* widget() override { return this; }
    void load(const QUrl& url) override;
    QUrl url() const override;
    void runScript(const QString& script, std::function<void(const QVariant&)> done = {}) override;
    void exitElementFullScreen() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void checkFocusProxy();

    // Held by value, so the caller's Hooks object need not live as long as the view.
    Hooks hooks_;
    QWebEngineProfile* profile_ = nullptr;
    EnginePage* page_ = nullptr;
    QWebChannel* channel_ = nullptr;
    HostBridge* bridge_ = nullptr;
    QWebEngineView* view_ = nullptr;
    // A QPointer becomes null when the widget it points to is destroyed, so a proxy deleted by the
    // engine leaves no dangling pointer.
    QPointer<QWidget> proxy_;
    bool elementFullScreen_ = false;
};

} // namespace orvan::webview
