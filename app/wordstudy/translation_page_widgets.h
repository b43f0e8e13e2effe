#pragma once
// The translation panel's page frame parts: the navigation row under the page area and the
// video pages with their loading placeholder.
#include "player/video_play_widget.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace orvan {

// Previous button, one dot per page, next button.
class TranslationNavRow : public QWidget {
    Q_OBJECT
public:
    struct Handlers {
        std::function<void()> previous;
        std::function<void()> next;
        std::function<void(int)> dot;
    };
    explicit TranslationNavRow(Handlers handlers, QWidget* parent = nullptr);
    void setPages(int count, int current);
    int pageCount() const { return count_; }
    // Where the parts are drawn (for tests and the clicks).
    QRect previousRect() const;
    QRect nextRect() const;
    QRect dotRect(int index) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int contentWidth() const;
    Handlers handlers_;
    int count_ = 0;
    int current_ = 0;
};

// The loading placeholder: a blue spinner above a text in a dark rounded box.
QWidget* translationLoadingBox(const QString& text, QWidget* parent = nullptr);

// A video page: its placeholder while the video is not known, then the small player. The
// player is made when the page first becomes current, paused when it stops being current, and
// never made again by a refresh.
class TranslationVideoPage : public QWidget {
    Q_OBJECT
public:
    // The small player for an address: its view and how to pause or resume it.
    struct PlayerView {
        QWidget* widget = nullptr;
        std::function<void(bool active)> setActive;
    };
    using PlayerViewFactory = std::function<PlayerView(const QString& url, QWidget* parent)>;
    TranslationVideoPage(QString key, QString loadingText, QWidget* parent = nullptr);
    // Tests make the small player with a fake; null restores the small player on libmpv.
    static void setPlayerViewFactory(PlayerViewFactory factory);
    static PlayerView smallPlayer(const QString& url, QWidget* parent, VideoPlayWidget::Options options);

    // The address to play ("" while unknown) and whether the placeholder gives way.
    void setVideo(const QString& url, bool showPlayer);
    void setCurrent(bool current);
    QWidget* playerView() const { return player_; }
    const QString& key() const { return key_; }

private:
    void ensurePlayer();
    QString key_;
    QString url_;
    bool showPlayer_ = false;
    bool current_ = false;
    QWidget* placeholder_ = nullptr;
    QPointer<QWidget> player_;
    std::function<void(bool)> setActive_;
};

} // namespace orvan
