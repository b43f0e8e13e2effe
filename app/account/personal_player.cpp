#include "personal_player.h"

#include "core/base/log.h"
#include "core/kit/window_strip.h"
#include "core/shell/router.h"

#include <QApplication>
#include <QPointer>
#include <QVBoxLayout>

namespace orvan {

QCoro::Task<void> PersonalPlayer::push(QWidget* player) {
    Router* router = Router::instance();
    if (!router || !player) {
        delete player;
        co_return;
    }
    auto* frame = new QWidget;
    frame->setObjectName(QStringLiteral("personalPlayerFrame"));
    frame->setAttribute(Qt::WA_StyledBackground, true);
    frame->setStyleSheet(QStringLiteral("#personalPlayerFrame { background:#121212; }"));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new WindowStrip);
    column->addWidget(player, 1);
    // The keyboard goes back where it was (the card tapped) once the player has gone; the focus
    // chain alone would hand it to the first button of the page, framed as if Tab had moved there.
    QPointer<QWidget> before = QApplication::focusWidget();
    co_await router->push(frame);
    if (before && before->isVisible())
        before->setFocus(Qt::OtherFocusReason);
    else if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
}

QCoro::Task<void> PersonalPlayer::openVideo(VideoPlayPageArgs args) {
    PlayerPageFactory* factory = PlayerPageFactory::installed();
    if (!factory) {
        Log::warn(QStringLiteral("没有播放页面工厂，无法打开视频"));
        co_return;
    }
    co_await push(factory->createVideoPlayPage(std::move(args)));
}

QCoro::Task<void> PersonalPlayer::openReading(AudioPlayPageArgs args) {
    PlayerPageFactory* factory = PlayerPageFactory::installed();
    if (!factory) {
        Log::warn(QStringLiteral("没有播放页面工厂，无法打开阅读"));
        co_return;
    }
    co_await push(factory->createAudioPlayPage(std::move(args)));
}

} // namespace orvan
