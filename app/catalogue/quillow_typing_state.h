#pragma once
// The typing page's state without pixels: the site's address and origin, full screen, the
// address and progress of the loads, and what the page's bridge answers.
#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>

namespace orvan {

class QuillowTypingState {
public:
    // The page address (it carries the token), or none while no site is configured.
    void setPageAddress(std::optional<QUrl> address);
    const std::optional<QUrl>& pageAddress() const { return pageAddress_; }
    // The origin every exchange with the site is bound to; empty without a page address.
    const QString& origin() const { return origin_; }

    bool isFullScreen() const { return isFullScreen_; }
    const QString& currentUrl() const { return currentUrl_; }
    double loadingProgress() const { return loadingProgress_; }

    void loadStarted(const QUrl& url);
    void loadStopped(const QUrl& url);
    void progress(int percent); // 0 to 100
    // Flips full screen and gives the new flag.
    bool toggleFullScreen();

    // Whether the page in the main frame may talk with the application: its address has
    // exactly the site's origin, checked at each call (the frame may have navigated since).
    bool maySpeakWith(const QUrl& mainFrameUrl) const;

    struct Answer {
        QVariant value;                // what the site's Promise resolves with
        bool toggleFullScreen = false; // the call asks for the full-screen switch
    };
    // A call of the bridge: the first argument names what the site wants. A main frame off the
    // origin (or without arguments) gets nothing and changes nothing.
    Answer hostHandler(const QUrl& mainFrameUrl, const QVariantList& args, qint64 nowMs) const;
    // The fixed acknowledgement followed by the first argument.
    static QString acknowledgement(const QString& first);

    // The message that tells the site about a change of full screen.
    static QVariantMap fullScreenChange(bool on, qint64 nowMs);
    // The script that hands an object to the site: receiveHostData when the page defines it
    // (otherwise a console warning), then always the window event "hostData".
    static QString hostDataScript(const QVariantMap& data);

private:
    std::optional<QUrl> pageAddress_;
    QString origin_;
    bool isFullScreen_ = false;
    QString currentUrl_;
    double loadingProgress_ = 0;
};

} // namespace orvan
