/*
 * Builds the frame parts of a paged panel: a painted row of arrows and dots, a loading box, and a
 * video page that swaps that box for a player. The row holds just a page count and an index.
 * Painting and hit testing share the same rectangles, and a click goes out through the handlers
 * without moving the index, which has to come back through setPages(). The video page waits until
 * it is both current and allowed to show a player, whichever of setVideo() and setCurrent() comes
 * last, then pauses and resumes that one player.
 */
#include "translation_page_widgets.h"

#include "core/base/spawn.h"
#include "core/kit/kit_icons.h"
#include "player/video_play_widget.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace orvan {
namespace {
constexpr int kButton = 28;
constexpr int kDot = 8;
constexpr int kDotGap = 4; // on each side
constexpr int kButtonGap = 12;
const QColor kDim(0x6D, 0x6D, 0x6D);
const QColor kPageBlue(0x00, 0x82, 0xF9);

// One factory shared by all video pages, built on first use. A change reaches only players made
// after it.
TranslationVideoPage::PlayerViewFactory& playerViewFactory() {
    static TranslationVideoPage::PlayerViewFactory factory;
    return factory;
}
} // namespace

TranslationNavRow::TranslationNavRow(Handlers handlers, QWidget* parent)
    : QWidget(parent), handlers_(std::move(handlers)) {
    setObjectName(QStringLiteral("translationNavRow"));
    setFixedHeight(kButton);
    setAttribute(Qt::WA_TranslucentBackground);
}

// The width hint depends on the count, so the layout is told as well as the painter.
void TranslationNavRow::setPages(int count, int current) {
    if (count == count_ && current == current_) return;
    count_ = count;
    current_ = current;
    updateGeometry();
    update();
}

QSize TranslationNavRow::sizeHint() const {
    return {contentWidth(), kButton};
}

// Each dot takes a cell of 8 + 2 * 4 = 16. Three pages need 3 * 16 + 2 * (28 + 12) = 128, while a
// single page has no arrows and needs 16.
int TranslationNavRow::contentWidth() const {
    const int dots = count_ * (kDot + 2 * kDotGap);
    return count_ > 1 ? dots + 2 * (kButton + kButtonGap) : dots;
}

// The parts are centred as one block: with three pages in a width of 200 this starts at (200 -
// 128) / 2 = 36, and the next button at 164 - 28 = 136. With one page or none the rectangle is
// empty and contains no click.
QRect TranslationNavRow::previousRect() const {
    if (count_ <= 1) return {};
    return {(width() - contentWidth()) / 2, 0, kButton, kButton};
}

QRect TranslationNavRow::nextRect() const {
    if (count_ <= 1) return {};
    return {(width() + contentWidth()) / 2 - kButton, 0, kButton, kButton};
}

QRect TranslationNavRow::dotRect(int index) const {
    int x = (width() - contentWidth()) / 2 + (count_ > 1 ? kButton + kButtonGap : 0);
    x += index * (kDot + 2 * kDotGap) + kDotGap;
    return {x, (kButton - kDot) / 2, kDot, kDot};
}

void TranslationNavRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A disabled arrow is only drawn dimmer. Its click still reaches the handler, so the handler
    // must cope with a step past either end.
    auto chevron = [&](const QRect& r, bool left, bool enabled) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x25, 0x25, 0x25));
        p.drawEllipse(r);
        p.setPen(QPen(enabled ? Qt::white : kDim, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF c = QRectF(r).center();
        QPainterPath path;
        const qreal d = 4;
        if (left) {
            path.moveTo(c.x() + d * 0.6, c.y() - d * 1.4);
            path.lineTo(c.x() - d * 0.8, c.y());
            path.lineTo(c.x() + d * 0.6, c.y() + d * 1.4);
        } else {
            path.moveTo(c.x() - d * 0.6, c.y() - d * 1.4);
            path.lineTo(c.x() + d * 0.8, c.y());
            path.lineTo(c.x() - d * 0.6, c.y() + d * 1.4);
        }
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    };
    if (count_ > 1) {
        chevron(previousRect(), true, current_ > 0);
        chevron(nextRect(), false, current_ < count_ - 1);
    }
    p.setPen(Qt::NoPen);
    for (int i = 0; i < count_; ++i) {
        p.setBrush(i == current_ ? kPageBlue : kDim);
        p.drawEllipse(dotRect(i));
    }
}

void TranslationNavRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    if (previousRect().contains(at)) {
        if (handlers_.previous) handlers_.previous();
        return;
    }
    if (nextRect().contains(at)) {
        if (handlers_.next) handlers_.next();
        return;
    }
    // Widening each dot by its gap gives targets 16 wide that meet without overlapping, so a click
    // between two dots still picks one.
    for (int i = 0; i < count_; ++i)
        if (dotRect(i).adjusted(-kDotGap, -kDotGap, kDotGap, kDotGap).contains(at)) {
            if (handlers_.dot) handlers_.dot(i);
            return;
        }
}

QWidget* translationLoadingBox(const QString& text, QWidget* parent) {
    auto* outer = new QWidget(parent);
    auto* centre = new QVBoxLayout(outer);
    centre->setAlignment(Qt::AlignCenter);
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("translationLoadingBox"));
    // The selector keeps the background and radius off the spinner and the label inside.
    box->setStyleSheet(QStringLiteral("#translationLoadingBox { background:#232326; border-radius:12px; }"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(28, 20, 28, 20);
    col->setSpacing(10);
    col->setAlignment(Qt::AlignCenter);
    auto* spinner = new ArcSpinner(20, 2.5, kPageBlue, 2);
    col->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("translationLoadingText"));
    label->setStyleSheet(QStringLiteral("color:#B0B4BC; font-size:13px; background:transparent;"));
    col->addWidget(label, 0, Qt::AlignHCenter);
    centre->addWidget(box);
    return outer;
}

TranslationVideoPage::TranslationVideoPage(QString key, QString loadingText, QWidget* parent)
    : QWidget(parent), key_(std::move(key)) {
    setObjectName(QStringLiteral("translationVideoPage_") + key_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    placeholder_ = translationLoadingBox(loadingText, this);
    layout->addWidget(placeholder_);
}

void TranslationVideoPage::setPlayerViewFactory(PlayerViewFactory factory) {
    playerViewFactory() = std::move(factory);
}

void TranslationVideoPage::setVideo(const QString& url, bool showPlayer) {
    url_ = url;
    // An empty address overrides the flag, so a player is never made without something to play.
    showPlayer_ = showPlayer && !url.isEmpty();
    if (current_) ensurePlayer();
    placeholder_->setVisible(!player_);
}

void TranslationVideoPage::setCurrent(bool current) {
    if (current_ == current) return;
    current_ = current;
    // A player made here gets no setActive_ call; only later switches send one. If none can be
    // made yet, setVideo() tries again while the page is current.
    if (current) {
        // Made the first time the page shows, then kept: a refresh never starts it again.
        if (!player_) {
            ensurePlayer();
            return;
        }
    }
    // A page that is not current stays quiet.
    if (player_ && setActive_) setActive_(current);
}

TranslationVideoPage::PlayerView TranslationVideoPage::smallPlayer(const QString& url, QWidget* parent,
                                                                   VideoPlayWidget::Options options) {
    auto* widget = new VideoPlayWidget(url, parent, std::move(options));
    // The returned function can outlive the widget, so it holds a guarded pointer. The toggle only
    // flips the state, hence the comparison first: pausing a paused player must not start it.
    QPointer<VideoPlayWidget> guard(widget);
    // Pausing and resuming go through the player's own toggle, so its subtitle bar follows.
    return {widget, [guard](bool active) {
                if (guard && guard->player() && guard->isPlaying() != active) guard->togglePlayPause();
            }};
}

void TranslationVideoPage::ensurePlayer() {
    if (player_ || !showPlayer_) return;
    PlayerView view = playerViewFactory() ? playerViewFactory()(url_, this) : smallPlayer(url_, this, {});
    // Without a widget the placeholder stays, and a later call may try again.
    if (!view.widget) return;
    player_ = view.widget;
    setActive_ = std::move(view.setActive);
    player_->setObjectName(QStringLiteral("translationVideoPlayer_") + key_);
    layout()->addWidget(player_);
    placeholder_->hide();
}

} // namespace orvan
