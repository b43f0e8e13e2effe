/*
 * Stacks success and error toasts at the top of the window and removes them when their time is up.
 * addMessage() appends to queue_, and rebuild() makes the widgets match that queue: it drops views
 * whose item is gone, creates missing ones and places them from top to bottom. The timers are
 * filed by message id, the views by serial. All toasts live on one layer, which is made for the
 * first message and removed with the last. Warnings do not join the queue but go to KitToast.
 */
#include "core/kit/message_manager.h"

#include "core/kit/kit_icons.h"
#include "core/kit/kit_toast.h"
#include "core/kit/overlay_host.h"
#include "core/kit/view_extensions.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QTimer>

namespace orvan {
namespace {
// Widths are those of the panel. Padding, icon and gap take 2 * 22 + 20 + 12 = 76 pixels, which
// leaves the text between 44 and 524.
constexpr int kMinWidth = 120, kMaxWidth = 600, kPadX = 22, kPadY = 12, kIcon = 20, kGap = 12;
// The regular bands start at 50, 110, 170 and so on; rebuild() moves them down when a toast is too
// tall.
constexpr int kTop = 50, kStep = 60;
// The least room between two stacked panels: more than a panel's shadow below it, so a toast of
// two or three lines never reaches into the band of the next.
constexpr int kMinGap = 12;
} // namespace

// Builds the toast at its final size but fully transparent. It appears with the first placeAt(),
// while its lifetime is already counted from here.
MessageToast::MessageToast(const QString& text, MessageType type, int durationMs, int fadeMs,
                           std::function<void()> onFadedOut, QWidget* parent)
    : QWidget(parent), type_(type), fadeMs_(fadeMs) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(8, kShadowTop, 8, kShadowBottom); // room for the shadow
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("toastPanel"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    panel->setStyleSheet(QStringLiteral("#toastPanel { background:#1B1B1C; border-radius:8px; }"));
    outer->addWidget(panel);

    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(kPadX, kPadY, kPadX, kPadY);
    row->setSpacing(kGap);
    auto* icon = new QLabel(panel);
    const bool ok = type == MessageType::success;
    icon->setPixmap(KitIcons::pixmap(ok ? KitIcon::checkCircle : KitIcon::error, kIcon,
                                     ok ? QColor(0x2E, 0xC2, 0x7E) : QColor(0xE1, 0x2A, 0x5B)));
    icon->setFixedSize(kIcon, kIcon);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    label_ = makeLabel(QString(), ok ? QStringLiteral("#FFFFFF") : QStringLiteral("#E12A5B"), 14, 500, panel);
    QFont f = label_->font();
    f.setPixelSize(14);
    f.setWeight(QFont::Medium);
    const int textMax = kMaxWidth - 2 * kPadX - kIcon - kGap;
    // Cut to at most three lines, measured with the font the label uses.
    const QString shown = TextUtils::elideLines(text, f, textMax, 3);
    label_->setText(shown);
    label_->setProperty("fullText", text);
    const QFontMetrics fm(f);
    int textWidth = 0;
    // The shortened text carries its own line breaks, so the widest line decides the width.
    for (const QString& line : shown.split(QLatin1Char('\n')))
        textWidth = std::max(textWidth, fm.horizontalAdvance(line));
    // The 2 extra pixels are slack for the measured width. A widest line of 100 gives 102 for the
    // text and 178 for the panel; a very short text is widened to 44, the panel then being 120.
    textWidth = std::clamp(textWidth + 2, kMinWidth - 2 * kPadX - kIcon - kGap, textMax);
    label_->setFixedWidth(textWidth);
    row->addWidget(label_, 1);
    panel->setFixedWidth(textWidth + 2 * kPadX + kIcon + kGap);

    // A widget can hold one graphics effect, and this one takes the place, so the shadow is
    // painted in paintEvent(). The widget takes ownership of the effect.
    opacity_ = new QGraphicsOpacityEffect(this);
    opacity_->setOpacity(0.0);
    setGraphicsEffect(opacity_);
    // Fixes the height now, because placeAt() and rebuild() use the toast's measurements before it
    // is first shown.
    adjustSize();

    // The toast's own ending: after its duration it fades and slides out, then reports.
    QPointer<MessageToast> self(this);
    // The toast is the timer's context, so the callback does not run once the toast is destroyed.
    QTimer::singleShot(durationMs, this, [self, onFadedOut = std::move(onFadedOut)] {
        if (!self) return;
        auto* group = new QParallelAnimationGroup(self);
        auto* fade = new QPropertyAnimation(self->opacity_, "opacity", group);
        fade->setDuration(self->fadeMs_);
        fade->setEndValue(0.0);
        auto* slide = new QPropertyAnimation(self, "pos", group);
        slide->setDuration(self->fadeMs_);
        slide->setEndValue(self->pos() - QPoint(0, self->height()));
        group->addAnimation(fade);
        group->addAnimation(slide);
        QObject::connect(group, &QAbstractAnimation::finished, self, [self, onFadedOut] {
            if (self && onFadedOut) onFadedOut();
        });
        group->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

// Paints the shadow into the outer margins, around the panel's rectangle. The panel is a child and
// is drawn on top of it.
void MessageToast::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (auto* panel = findChild<QWidget*>(QStringLiteral("toastPanel")))
        paintSoftShadow(p, QRectF(panel->geometry()), 8, 12, 3, QColor(0, 0, 0, 150));
}

// Returns the message as it was passed in, not the shortened form on the label.
QString MessageToast::text() const {
    return label_->property("fullText").toString();
}

// The first call plays the entrance; later calls only move the toast. The position is the widget's
// top-left corner, which lies above the panel by the shadow margin.
void MessageToast::placeAt(const QPoint& position) {
    if (placed_) {
        // Later placements (a toast before this one left) move at once, without a new entrance.
        if (slide_) slide_->stop();
        opacity_->setOpacity(1.0);
        move(position);
        return;
    }
    placed_ = true;
    // Moved before it is shown, so that it does not flash at another place. The entrance starts
    // one toast height above the target.
    move(position - QPoint(0, height()));
    show();
    auto* group = new QParallelAnimationGroup(this);
    auto* fade = new QPropertyAnimation(opacity_, "opacity", group);
    fade->setDuration(fadeMs_);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    auto* slide = new QPropertyAnimation(this, "pos", group);
    slide->setDuration(fadeMs_);
    slide->setStartValue(position - QPoint(0, height()));
    slide->setEndValue(position);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    // Kept so that a later placement can stop the slide, which would otherwise carry on towards
    // the old target.
    slide_ = slide;
    group->addAnimation(fade);
    group->addAnimation(slide);
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

namespace {
// Covers the window and lets every pointer event through to what lies below.
class MessageToastLayer : public QWidget {
public:
    MessageToastLayer() { setAttribute(Qt::WA_TransparentForMouseEvents, true); }
    std::function<void()> onResize;

protected:
    // Toasts are centred by the layer's width, so a new size means placing them again.
    void resizeEvent(QResizeEvent*) override {
        if (onResize) onResize();
    }
};
} // namespace

MessageManager::MessageManager(int durationMs, int fadeMs, QObject* parent)
    : QObject(parent), durationMs_(durationMs), fadeMs_(fadeMs) {}

MessageManager::~MessageManager() {
    // Clears the sink only if it still points here, so a manager that was never installed, or was
    // replaced, does not disconnect another one.
    if (&MessageSink::instance() == this) MessageSink::setInstance(nullptr);
    if (layer_) OverlayHost::remove(layer_);
}

MessageManager& MessageManager::instance() {
    static MessageManager* m = new MessageManager; // lives as long as the process
    return *m;
}

void MessageManager::install() {
    // From this call on, messages sent through MessageSink reach the shared manager.
    MessageSink::setInstance(&instance());
}

void MessageManager::success(const QString& text) {
    addMessage(text, MessageType::success);
}
void MessageManager::error(const QString& text) {
    addMessage(text, MessageType::error);
}

void MessageManager::warning(const QString& text, int durationMs) {
    KitToast::showWarning(text, durationMs);
}

// The order matters: the item must be in the queue before showMessages() builds from it. The timer
// is started even when there is no window, so an unseen message expires as well.
void MessageManager::addMessage(const QString& text, MessageType type) {
    // A counter, not the clock: two toasts of one tick each keep their own timer.
    const qint64 id = ++lastId_;
    // The duration is stored here in whole seconds: 2500 ms becomes 2. The timers use durationMs_
    // itself.
    queue_.push_back({id, text, type, durationMs_ / 1000, nextSerial_++});
    showMessages();
    setMessageTimer(id);
}

// Creates the layer on demand. If it cannot be inserted, the items stay queued and layer_ stays
// null, so the next message tries again and shows those still waiting.
void MessageManager::showMessages() {
    if (!layer_) {
        auto* layer = new MessageToastLayer;
        QPointer<MessageManager> self(this);
        layer->onResize = [self] {
            if (self) self->rebuild();
        };
        if (!OverlayHost::insert(layer, /*keepOnTop=*/true)) return; // no window yet: nothing to show on
        // Set only after a successful insert. A resize during the insert finds layer_ still null,
        // and rebuild() returns without doing anything; the call below then does the first
        // placement.
        layer_ = layer;
    }
    rebuild();
}

// An id has at most one timer: an earlier one is stopped and discarded before the new one starts.
void MessageManager::setMessageTimer(qint64 id) {
    auto it = timers_.find(id);
    if (it != timers_.end()) {
        it->second->stop();
        it->second->deleteLater();
        timers_.erase(it);
    }
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, id] { removeMessage(id); });
    timer->start(durationMs_);
    timers_[id] = timer;
}

// Reached from the timer here and from the toast's own report after fading. An id that is already
// gone changes nothing in the timers or the queue, so a second call does no harm.
void MessageManager::removeMessage(qint64 id) {
    auto it = timers_.find(id);
    if (it != timers_.end()) {
        it->second->stop();
        // Deleted later and not at once, because this method may be running inside that very
        // timer's timeout signal.
        it->second->deleteLater();
        timers_.erase(it);
    }
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [id](const Item& i) { return i.id == id; }),
                 queue_.end());
    if (!queue_.isEmpty()) {
        // The remaining toasts move up into the freed places.
        rebuild();
        return;
    }
    if (layer_) OverlayHost::remove(layer_);
    // Without a layer, the next message starts with a new one, and the view entries of the old
    // layer are dropped with it.
    layer_ = nullptr;
    views_.clear();
}

// Safe to repeat: existing toasts are reused, and just those without a widget are created.
void MessageManager::rebuild() {
    if (!layer_) return;
    // Drop the views of items that left; keep the others with their animation state.
    for (auto it = views_.begin(); it != views_.end();) {
        const bool queued =
            std::any_of(queue_.begin(), queue_.end(), [&](const Item& i) { return i.serial == it->first; });
        // An entry also goes when its widget was destroyed elsewhere; the loop below then creates
        // a new one for an item still queued.
        if (!queued || !it->second) {
            if (it->second) it->second->deleteLater();
            it = views_.erase(it);
        } else {
            ++it;
        }
    }
    int free = kTop; // the first height below the panels placed so far
    int pushed = 0;  // how far the bands moved down for taller toasts above them
    for (int i = 0; i < queue_.size(); ++i) {
        const Item& item = queue_[i];
        // The lookup adds an empty entry for a new serial, and the reference lets the new toast be
        // stored straight into it.
        auto& view = views_[item.serial];
        if (!view) {
            const qint64 id = item.id;
            QPointer<MessageManager> self(this);
            // The layer is the parent, so the toasts are destroyed along with it. The callback
            // holds the id, not the item, since the queue may have changed by then.
            view = new MessageToast(
                item.text, item.type, durationMs_, fadeMs_,
                [self, id] {
                    if (self) self->removeMessage(id);
                },
                layer_);
        }
        const int x = (layer_->width() - view->width()) / 2;
        // Takes the regular band or the first free height, whichever is lower on the screen. If
        // the first panel is 80 high, free is 50 + 80 + 12 = 142, so the second starts at 142 and
        // not at 110.
        const int top = std::max(kTop + kStep * i + pushed, free);
        // Carries the shift on to the bands that follow: 32 in that example, which puts the third
        // toast at 170 + 32 = 202.
        pushed = top - (kTop + kStep * i);
        view->placeAt(QPoint(x, top - MessageToast::kShadowTop)); // the panel's top edge sits on the band
        free = top + view->panelHeight() + kMinGap;
    }
    // The older toasts lie above the newer ones: a toast sliding in comes from under the one
    // above it instead of across it.
    for (auto it = queue_.crbegin(); it != queue_.crend(); ++it)
        if (auto view = views_.find(it->serial); view != views_.end() && view->second) view->second->raise();
}

// Lists the toasts in queue order, oldest first. Items without a widget, such as those queued
// while there was no window, are left out.
QList<MessageToast*> MessageManager::toasts() const {
    QList<MessageToast*> out;
    for (const Item& item : queue_) {
        auto it = views_.find(item.serial);
        if (it != views_.end() && it->second) out << it->second.data();
    }
    return out;
}

} // namespace orvan
