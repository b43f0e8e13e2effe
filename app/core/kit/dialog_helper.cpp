/*
 * Builds the application's modal boxes and the wait overlay over the window. An opener builds its
 * panel first, hands it to openModal and, if that gives an overlay, wires the closing actions that
 * need it. Confirm dialogs are also addressed by tag: stack() keeps their order, AppContext their
 * state and dialogs() their overlays, and dismissConfirmDialog clears all three together. The wait
 * form stands apart in waitOverlay(), one at a time. All this is unlocked process-wide state
 * around widgets, so it belongs to the GUI thread.
 */
#include "core/kit/dialog_helper.h"

#include "core/base/app_context.h"
#include "core/base/click_utils.h"
#include "core/base/clock.h"
#include "core/base/message_sink.h"
#include "core/kit/kit_icons.h"
#include "core/kit/kit_toast.h"
#include "core/kit/modal_overlay.h"
#include "core/kit/overlay_host.h"
#include "core/kit/popup_keys.h"
#include "core/kit/view_extensions.h"

#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace orvan {

// The setters signal without comparing, so setting the same value again still makes an open dialog
// refresh its buttons.
void DialogConfirmStateController::setConfirmEnabled(bool v) {
    isConfirmEnabled_ = v;
    Q_EMIT changed();
}
void DialogConfirmStateController::setCancelEnabled(bool v) {
    isCancelEnabled_ = v;
    Q_EMIT changed();
}
void DialogConfirmStateController::setConfirmText(const QString& v) {
    confirmText_ = v;
    Q_EMIT changed();
}
void DialogConfirmStateController::setCancelText(const QString& v) {
    cancelText_ = v;
    Q_EMIT changed();
}
// Stores all three values before the one signal, so a listener does not see a half-changed state.
// The text replaces the confirm caption in both directions: whoever ends the busy state passes the
// normal caption again.
void DialogConfirmStateController::setHanding(bool busy, const QString& text) {
    isConfirmEnabled_ = !busy;
    confirmText_ = text;
    isCancelEnabled_ = !busy;
    Q_EMIT changed();
}

namespace {

const QColor kBarrier(0, 0, 0, 138);

// A frameless, see-through scroll area for a dialog's body. It never takes the keyboard: that
// goes to the dialog's field or the dialog.
QScrollArea* dialogScrollArea() {
    auto* scroll = new QScrollArea;
    scroll->setFocusPolicy(Qt::NoFocus);
    // The body follows the width of the viewport, so word-wrapped labels wrap to it.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background:transparent; } QScrollArea > QWidget > "
                                         "QWidget { background:transparent; }"));
    return scroll;
}
// "取消": a plain light outline that reads as a live button (the grey of a disabled one is
// kept for disabled states); %1 is the corner radius.
const QString kCancelStyle = QStringLiteral(
    "QPushButton { color:#E3E6EB; background:transparent; border:1px solid #6B7280; border-radius:%1px;"
    " font-size:14px; }"
    "QPushButton:hover { background:#2A2C30; border-color:#9AA1AD; }"
    "QPushButton:pressed { background:#33363B; }");

// The frame of the button the keyboard is on (PopupKeys).
const QString kFocusFrame = PopupKeys::focusFrameRule();

// Tags of the open confirm dialogs in order of opening; the last one is the dialog that a
// dismissal without a tag closes.
QStringList& stack() {
    static QStringList s;
    return s;
}
// The overlays by tag. An overlay destroyed by other means leaves a null pointer here until its
// tag is dismissed, so readers test the pointer as well as the entry.
std::map<QString, QPointer<ModalOverlay>>& dialogs() {
    static std::map<QString, QPointer<ModalOverlay>> d;
    return d;
}
// Turns null by itself if the window takes the overlay down with it, which lets showWaitForm open
// a new one.
QPointer<QWidget>& waitOverlay() {
    static QPointer<QWidget> w;
    return w;
}

// A plain QWidget paints a sheet's background with WA_StyledBackground set. The selector by object
// name keeps the background and radius from spreading to the children, so the name must also work
// as a style sheet id.
QWidget* styledBox(const QString& name, const QString& css) {
    auto* box = new QWidget;
    box->setObjectName(name);
    box->setAttribute(Qt::WA_StyledBackground, true);
    box->setStyleSheet(QStringLiteral("#%1 { %2 }").arg(name, css));
    return box;
}

QPushButton* flatButton(const QString& text, const QString& css) {
    auto* b = new QPushButton(text);
    b->setCursor(Qt::PointingHandCursor);
    // Tab can reach the button but a click does not move the focus to it, so the keyboard stays
    // with the dialog or its field after a mouse click.
    b->setFocusPolicy(Qt::TabFocus);
    b->setStyleSheet(css + kFocusFrame);
    return b;
}

// A clickable icon that goes through the tap throttle.
QWidget* iconButton(KitIcon icon, int size, const QColor& color, std::function<void()> onTap) {
    auto* label = new QLabel;
    label->setPixmap(KitIcons::pixmap(icon, size, color));
    label->setFixedSize(size, size);
    auto* tap = new TapArea(label, std::move(onTap));
    tap->setFixedSize(size, size);
    return tap;
}

// Gives null when open() refuses, and also when the overlay was destroyed while open() ran, which
// the guard notices. Callers must test the result before they wire anything to it.
ModalOverlay* openModal(QWidget* panel, QColor barrier, bool dismissOnBarrierTap) {
    auto* overlay = new ModalOverlay(panel, barrier, dismissOnBarrierTap);
    QPointer<ModalOverlay> guard(overlay);
    if (!overlay->open()) return nullptr;
    return guard;
}

// The wait overlay: a dimmed window with a turning ring and three pulsing dots.
class WaitFormOverlay : public QWidget {
public:
    explicit WaitFormOverlay(const QString& text) {
        setObjectName(QStringLiteral("waitForm"));
        auto* panel =
            styledBox(QStringLiteral("waitPanel"), QStringLiteral("background:#2A2A2A; border-radius:12px;"));
        panel->setFixedWidth(280);
        panel_ = panel;
        auto* col = new QVBoxLayout(panel);
        col->setContentsMargins(30, 30, 30, 30);
        col->setSpacing(0);
        ring_ = new QWidget;
        ring_->setFixedSize(50, 50);
        // The ring and the dots are plain widgets; eventFilter draws them, which saves a class for
        // each.
        ring_->installEventFilter(this);
        col->addWidget(ring_, 0, Qt::AlignHCenter);
        col->addSpacing(20);
        auto* label = makeLabel(text, QStringLiteral("#FFFFFF"), 16, 500);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setObjectName(QStringLiteral("waitText"));
        col->addWidget(label);
        col->addSpacing(15);
        dots_ = new QWidget;
        dots_->setFixedSize(3 * 14, 8);
        dots_->installEventFilter(this);
        col->addWidget(dots_, 0, Qt::AlignHCenter);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(panel, 0, Qt::AlignCenter);

        // The effect covers the overlay with all its children, so barrier and panel fade in
        // together.
        opacity_ = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(opacity_);
        auto* fadeIn = new QPropertyAnimation(opacity_, "opacity", this);
        fadeIn->setDuration(300);
        fadeIn->setStartValue(0.0);
        fadeIn->setEndValue(1.0);
        fadeIn->setEasingCurve(QEasingCurve::InOutCubic);
        fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            // The position comes from the clock rather than from counting timer ticks, so late
            // ticks make the motion coarser but not slower. One turn takes 2000 ms: 500 ms into it
            // gives 0.25, a quarter turn.
            rotation_ = double(Clock::instance().nowMs() % 2000) / 2000.0;
            ring_->update();
            dots_->update();
        });
        timer->start(33);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 178));
        // The panel's shadow is painted by the overlay, in whose coordinates the panel's geometry
        // is given; the panel then draws itself on top.
        paintSoftShadow(p, QRectF(panel_->geometry()), 12, 20, 10, QColor(0, 0, 0, 77));
    }
    void mousePressEvent(QMouseEvent*) override {} // blocks every pointer event below
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A handled paint returns true, which keeps the widget's own painting from following;
        // other events pass through.
        if (event->type() != QEvent::Paint) return false;
        const QColor blue(0x4A, 0x9E, 0xFF);
        if (watched == ring_) {
            QPainter p(ring_);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(blue, 3));
            // The pen is 3 wide and reaches 1.5 to either side of the line, so this inset keeps
            // the whole stroke inside the 50 pixel widget.
            p.drawEllipse(QRectF(1.5, 1.5, 47, 47));
            // The origin moves to the centre before the rotation, so the icon, drawn from -12,
            // turns about its own middle.
            p.translate(25, 25);
            p.rotate(rotation_ * 360.0);
            p.drawPixmap(-12, -12, KitIcons::pixmap(KitIcon::refresh, 24, blue));
            return true;
        }
        if (watched == dots_) {
            QPainter p(dots_);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            for (int i = 0; i < 3; ++i) {
                // The dots run a fifth of a turn apart and are brightest at phase 0.5. At rotation
                // 0.7 the phases are 0.7, 0.9 and 0.1, which give alphas of 0.6, 0.2 and 0.2.
                const double phase = std::fmod(rotation_ + 0.2 * i, 1.0);
                QColor c = blue;
                c.setAlphaF(std::clamp(1.0 - 2.0 * std::abs(phase - 0.5), 0.0, 1.0));
                p.setBrush(c);
                // Dots 8 wide at a pitch of 14: the last spans 31 to 39 in a widget of 42.
                p.drawEllipse(QRectF(3 + i * 14, 0, 8, 8));
            }
            return true;
        }
        return false;
    }

private:
    QWidget* panel_;
    QWidget* ring_;
    QWidget* dots_;
    QGraphicsOpacityEffect* opacity_;
    double rotation_ = 0;
};

// Enter and Return reaching the dialog: the focused part of it ignores them (a button that Tab
// moved to presses itself instead), so they arrive here and press the confirm button.
class EnterConfirms : public QObject {
public:
    EnterConfirms(QWidget* overlay, std::function<void()> press)
        : QObject(overlay), press_(std::move(press)) {
        // The overlay is both the parent and the watched object, so the filter lives exactly as
        // long as the dialog.
        overlay->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        // Repeats of a held key are swallowed without pressing, so an Enter still down from
        // opening the dialog does not confirm it.
        if (!key->isAutoRepeat()) press_();
        return true;
    }

private:
    std::function<void()> press_;
};

} // namespace

// Confirming runs onConfirm but does not close the dialog: the caller dismisses it with the
// returned tag, and may show a busy state through the controller until then. The tag comes back
// even if no overlay opened; dismissing it then clears the state and the stack entry.
QString DialogHelper::showConfirmDialog(const QString& title, QWidget* content,
                                        std::function<void()> onConfirm, qreal width,
                                        ConfirmDialogOptions options) {
    // A counter, not the clock: two dialogs opened in one tick must not share a tag.
    static quint64 lastTag = 0;
    const QString tag = QStringLiteral("OV_CONFIRM_DIALOG_STATE_") + QString::number(++lastTag);
    auto* state = new DialogConfirmStateController;
    AppContext::instance().put(tag, state);
    stack().push_back(tag);
    // These signals have no listener yet; the first refresh below reads the values directly.
    state->setConfirmEnabled(options.isConfirmEnabled);
    state->setCancelEnabled(true);
    state->setConfirmText(options.confirmText);
    state->setCancelText(options.cancelText);

    auto* box =
        styledBox(QStringLiteral("confirmBox"), QStringLiteral("background:#1B1B1C; border-radius:10px;"));
    box->setFixedWidth(int(width));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(23, 21, 18, 27);
    col->setSpacing(0);
    auto* head = new QHBoxLayout;
    auto* titleLabel = makeLabel(QString(), QStringLiteral("#FFFFFF"), 16, 700);
    titleLabel->setObjectName(QStringLiteral("confirmTitle"));
    QFont tf = titleLabel->font();
    tf.setPixelSize(16);
    tf.setBold(true);
    // The title gives up 62 pixels for the side margins and the room at the close mark: a dialog
    // 400 wide leaves it 338.
    titleLabel->setText(QFontMetrics(tf).elidedText(title, Qt::ElideRight, int(width) - 23 - 18 - 13 - 8));
    head->addWidget(titleLabel, 1);
    // The buttons can outlive the state, which a dismissal takes out of AppContext, so the
    // handlers hold it weakly and test it.
    QPointer<DialogConfirmStateController> weakState(state);
    auto onCancel = options.onCancel;
    const QString myTag = tag;
    // Shared by the close mark, the cancel button and Esc, so disabling cancel blocks all three.
    auto cancel = [weakState, onCancel, myTag] {
        if (!weakState || !weakState->isCancelEnabled()) return;
        // Dismissed before the callback, so onCancel finds this tag gone from the stack and can
        // open another dialog on top.
        DialogHelper::dismissConfirmDialog(myTag);
        if (onCancel) onCancel();
    };
    auto* closeIcon = iconButton(KitIcon::close, 14, QColor(0xBD, 0xBD, 0xBD), cancel);
    closeIcon->setObjectName(QStringLiteral("confirmClose"));
    head->addWidget(closeIcon);
    col->addLayout(head);
    col->addSpacing(27);
    auto* scroll = dialogScrollArea();
    if (content) {
        scroll->setWidget(content);
        // Up to 480 the body gets its full height, a hint of 300 giving 300; a hint of 900 gives
        // 480 as the minimum, and the rest can be scrolled to.
        scroll->setMinimumHeight(std::min(content->sizeHint().height(), 480));
    }
    col->addWidget(scroll, 1);
    col->addSpacing(28);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->setSpacing(13);
    auto* cancelButton = flatButton(QString(), QString());
    cancelButton->setObjectName(QStringLiteral("confirmCancel"));
    cancelButton->setFixedWidth(81);
    auto* confirmButton = flatButton(QString(), QString());
    confirmButton->setObjectName(QStringLiteral("confirmOk"));
    confirmButton->setFixedWidth(107);
    buttons->addWidget(cancelButton);
    buttons->addWidget(confirmButton);
    col->addLayout(buttons);

    // Disabling is a matter of looks and of the handlers' tests: the confirm button fades from
    // alpha 255 to 26 but stays an enabled QPushButton. Setting a sheet replaces the one
    // flatButton gave, so the focus frame is appended again.
    auto refresh = [weakState, cancelButton, confirmButton] {
        if (!weakState) return;
        cancelButton->setText(weakState->cancelText());
        confirmButton->setText(weakState->confirmText());
        cancelButton->setStyleSheet(kCancelStyle.arg(10) + QStringLiteral("QPushButton { padding:6px 0; }") +
                                    kFocusFrame);
        confirmButton->setStyleSheet(
            QStringLiteral("QPushButton { color:#FFFFFF; background:rgba(0,130,249,%1); border:none;"
                           " border-radius:10px; padding:6px 0; font-size:14px; }")
                .arg(weakState->isConfirmEnabled() ? 255 : 26) +
            kFocusFrame);
    };
    refresh();
    // The box is the context object, so the connection ends with it and refresh does not touch
    // deleted buttons.
    QObject::connect(state, &DialogConfirmStateController::changed, box, refresh);
    QObject::connect(cancelButton, &QPushButton::clicked, box, cancel);
    // Tested at the moment of pressing, for the button and for Enter alike, so a busy dialog does
    // not confirm twice.
    auto confirm = [weakState, onConfirm] {
        if (weakState && weakState->isConfirmEnabled() && onConfirm) onConfirm();
    };
    QObject::connect(confirmButton, &QPushButton::clicked, box, confirm);

    // A tap beside the box does not close it; the question wants an answer.
    if (ModalOverlay* overlay = openModal(box, kBarrier, false)) {
        dialogs()[tag] = overlay;
        OverlayHost::setEscapeAction(overlay, cancel); // Esc cancels, as "取消" and the close mark do
        if (options.enterConfirms) new EnterConfirms(overlay, confirm);
        PopupKeys::install(overlay);
    }
    return tag;
}

// Takes the newest dialog when no tag is given, otherwise the named one at whatever depth. An
// unknown tag, or a second dismissal of the same one, finds nothing in the three places and does
// no harm.
void DialogHelper::dismissConfirmDialog(const std::optional<QString>& tag) {
    std::optional<QString> target = tag;
    if (!target) {
        if (stack().isEmpty()) return;
        target = stack().takeLast();
    } else {
        stack().removeOne(*target);
    }
    if (AppContext::instance().find<DialogConfirmStateController>(*target))
        AppContext::instance().remove(*target);
    auto it = dialogs().find(*target);
    if (it != dialogs().end()) {
        // The overlay may already be gone, closed by other means; its entry is erased all the
        // same.
        if (it->second) it->second->close();
        dialogs().erase(it);
    }
}

void DialogHelper::withTag(const std::optional<QString>& tag,
                           const std::function<void(DialogConfirmStateController*)>& action) {
    // Without a tag, or once the dialog is dismissed, the action is skipped silently, so late
    // results of a task may call this freely.
    if (!tag) return;
    if (auto* c = controller(*tag)) action(c);
}

DialogConfirmStateController* DialogHelper::controller(const QString& tag) {
    return AppContext::instance().find<DialogConfirmStateController>(tag);
}

std::optional<QString> DialogHelper::currentTag() {
    if (stack().isEmpty()) return std::nullopt;
    return stack().last();
}

QStringList DialogHelper::openTags() {
    return stack();
}

QWidget* DialogHelper::dialogOf(const QString& tag) {
    auto it = dialogs().find(tag);
    // Null for an unknown tag and also for an entry whose overlay has been destroyed.
    return it == dialogs().end() ? nullptr : it->second.data();
}

// Unlike the confirm dialog it has no tag or state, and both buttons close it. The result is null
// if no overlay could be opened, and onConfirm is then not called.
QWidget* DialogHelper::showPromptlDialog(const QString& text, std::function<void()> onConfirm) {
    auto* box =
        styledBox(QStringLiteral("promptBox"), QStringLiteral("background:#191919; border-radius:10px;"));
    // As wide as the question needs (up to 420), so a short question stays on one line and no
    // word such as "确定" is split across two; taller when a long one wraps.
    auto* label = makeLabel(text, QStringLiteral("#FFFCFE"), 14);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->ensurePolished(); // the style sheets' family and size, as the label will draw
    const int textWidth = QFontMetrics(label->font()).horizontalAdvance(text) + 12;
    // The 80 are the two side margins. A text width of 112 asks for 192 and gets the minimum of
    // 254, 262 gives 342, and 512 is held at 420, where the label wraps.
    const int boxWidth = std::clamp(textWidth + 80, 254, 420);
    box->setFixedWidth(boxWidth);
    box->setMinimumHeight(184);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(40, 45, 40, 32);
    col->setSpacing(0);
    col->addWidget(label);
    col->addSpacing(20);
    col->addStretch(1);
    auto* row = new QHBoxLayout;
    row->setSpacing(13);
    auto* cancel = flatButton(QString::fromUtf8("取消"), kCancelStyle.arg(6));
    auto* ok = flatButton(QString::fromUtf8("确定"),
                          QStringLiteral("QPushButton { color:#FFFCFE; background:#E12A5B; border:none;"
                                         " border-radius:6px; font-size:14px; }"));
    cancel->setFixedSize(80, 37);
    ok->setFixedSize(80, 37);
    row->addWidget(cancel);
    row->addWidget(ok);
    col->addLayout(row);
    ModalOverlay* overlay = openModal(box, QColor(0, 0, 0, 110), false);
    if (!overlay) return nullptr;
    QPointer<ModalOverlay> guard(overlay);
    // Made after opening because its action needs the overlay.
    auto* closeIcon = iconButton(KitIcon::close, 10, QColor(0x9E, 0x9E, 0x9E), [guard] {
        if (guard) guard->close();
    });
    closeIcon->setParent(box);
    // 13 from the top and right edges for an icon 10 wide: in a box of 254 it starts at 231.
    closeIcon->move(boxWidth - 13 - 10, 13);
    // A child added to a parent that is already visible stays hidden until it is shown.
    closeIcon->show();
    // Held by shared pointer, so copies of the handler use one throttle; each button has its own,
    // and a quick tap on one does not block the other.
    auto cancelTap = std::make_shared<TapThrottle>();
    auto okTap = std::make_shared<TapThrottle>();
    QObject::connect(cancel, &QPushButton::clicked, overlay, [guard, cancelTap] {
        if (guard && cancelTap->accept()) guard->close();
    });
    OverlayHost::setEscapeAction(overlay, [guard] {
        if (guard) guard->close();
    });
    QObject::connect(ok, &QPushButton::clicked, overlay, [guard, okTap, onConfirm] {
        if (!guard || !okTap->accept()) return;
        // Closed before the callback, so onConfirm can open the next box without this one in the
        // way.
        guard->close();
        if (onConfirm) onConfirm();
    });
    PopupKeys::install(overlay);
    return overlay;
}

QWidget* DialogHelper::showCompletedDialog(QWidget* content, std::function<void()> onClose) {
    auto* holder = new QWidget;
    // The holder is 44 taller than the box, which leaves room for the close mark below it. The
    // mark starts at 315, 12 under the box's edge, and at 144 from the left.
    holder->setFixedSize(320, 303 + 44);
    auto* box = styledBox(
        QStringLiteral("completedBox"),
        QStringLiteral("background:qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #2B5BD7, stop:0.35 #1B1B1C);"
                       " border-radius:16px;"));
    box->setParent(holder);
    box->setGeometry(0, 0, 320, 303);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(25, 111, 27, 26);
    if (content) col->addWidget(content);
    ModalOverlay* overlay = openModal(holder, QColor(0, 0, 0, 110), false);
    if (!overlay) return nullptr;
    QPointer<ModalOverlay> guard(overlay);
    auto* closeIcon = iconButton(KitIcon::cancel, 32, QColor(0xFF, 0xFF, 0xFF), [guard, onClose] {
        // Once the overlay is gone a late tap does nothing, so onClose does not run again from
        // here. Esc below has the same test and the same order.
        if (!guard) return;
        guard->close();
        if (onClose) onClose();
    });
    closeIcon->setParent(holder);
    closeIcon->move((320 - 32) / 2, 303 + 44 - 32);
    closeIcon->show();
    OverlayHost::setEscapeAction(overlay, [guard, onClose] {
        if (!guard) return;
        guard->close();
        if (onClose) onClose();
    });
    return overlay;
}

namespace {
// A box telling the learner something: a title, a text and "知道了", which closes it, as Esc does.
struct NoticeLook {
    // message and showNotice fill this struct by position, so a field added or moved here must be
    // matched in both.
    QString name;
    QString background;
    int width;
    QMargins margins;
    int spacing;
    int titleWeight;
    // Also decides the button: full width below centred text, otherwise 96 x 36 at the right.
    bool centred;
    QString textColour;
    QString buttonSheet;
    bool dismissOnBarrierTap;
};

// Shared by message and showNotice, which differ in the look they pass. The button and Esc run the
// same close, which tests the guard because the overlay may be gone already.
QWidget* openNotice(const NoticeLook& look, const QString& title, const QString& text) {
    auto* box =
        styledBox(look.name, QStringLiteral("background:%1; border-radius:10px;").arg(look.background));
    box->setFixedWidth(look.width);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(look.margins);
    col->setSpacing(look.spacing);
    auto* head = makeLabel(title, QStringLiteral("#FFFFFF"), 16, look.titleWeight);
    head->setObjectName(QStringLiteral("noticeTitle"));
    auto* body = makeLabel(text, look.textColour, 14);
    body->setObjectName(QStringLiteral("noticeText"));
    for (QLabel* label : {head, body}) {
        label->setWordWrap(true);
        if (look.centred) label->setAlignment(Qt::AlignCenter);
        col->addWidget(label);
    }
    auto* ok = flatButton(QString::fromUtf8("知道了"), look.buttonSheet);
    if (look.centred) {
        col->addWidget(ok);
    } else {
        ok->setFixedSize(96, 36);
        col->addWidget(ok, 0, Qt::AlignRight);
    }
    ModalOverlay* overlay = openModal(box, kBarrier, look.dismissOnBarrierTap);
    if (!overlay) return nullptr;
    QPointer<ModalOverlay> guard(overlay);
    const auto close = [guard] {
        if (guard) guard->close();
    };
    QObject::connect(ok, &QPushButton::clicked, overlay, close);
    OverlayHost::setEscapeAction(overlay, close);
    PopupKeys::install(overlay);
    return overlay;
}
} // namespace

QWidget* DialogHelper::message() {
    return openNotice({QStringLiteral("kitConfirm"), QStringLiteral("#242425"), 300, QMargins(24, 22, 24, 20),
                       14, 700, true, QStringLiteral("#BDBDBD"),
                       QStringLiteral("QPushButton { color:#FFFFFF; background:#0082F9; border:none;"
                                      " border-radius:8px; padding:8px; font-size:14px; }"),
                       false},
                      QString::fromUtf8("系统提示"), QString::fromUtf8("下载失败，请重试"));
}

QWidget* DialogHelper::showNotice(const QString& title, const QString& text) {
    QWidget* overlay =
        openNotice({QStringLiteral("noticeBox"), QStringLiteral("#191919"), 380, QMargins(28, 24, 28, 22), 16,
                    600, false, QStringLiteral("#D8D8DC"),
                    QStringLiteral("QPushButton { color:#FFFFFF; background:#0082F9; border:none;"
                                   " border-radius:6px; font-size:14px; }"),
                    true},
                   title, text);
    // The button is the box's one QPushButton. It gets the focus by hand because no EnterConfirms
    // is installed here, so the keyboard has to start on it.
    if (overlay)
        if (auto* ok = overlay->findChild<QPushButton*>()) ok->setFocus(Qt::PopupFocusReason);
    return overlay;
}

void DialogHelper::showErrorMessage(const QString& text) {
    // Without a window there is nothing to show the toast on, and the text is dropped.
    if (!OverlayHost::window()) return;
    // Counts code points rather than UTF-16 units, so an emoji outside the basic plane counts
    // once. Nine characters give a warning toast, ten a text toast.
    if (text.toUcs4().size() < 10)
        KitToast::showWarning(text, 2000);
    else
        KitToast::showText(text, 2000, 350, 5);
}

QString DialogHelper::errorDetailLine(int index, const QVariantMap& item) {
    return QStringLiteral("%1. %2: %3")
        .arg(index + 1)
        .arg(item.value(QStringLiteral("name")).toString(), item.value(QStringLiteral("error")).toString());
}

QWidget* DialogHelper::errorDetail(const QList<QVariantMap>& items) {
    // With nothing to list, a plain message goes to the sink and no box is opened.
    if (items.isEmpty()) {
        MessageSink::instance().error(QString::fromUtf8("添加资源结果提示"));
        return nullptr;
    }
    auto* box =
        styledBox(QStringLiteral("errorDetail"), QStringLiteral("background:#191919; border-radius:8px;"));
    box->setMaximumWidth(520);
    box->setMinimumWidth(360);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(18, 18, 18, 18);
    col->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->addWidget(makeLabel(QString::fromUtf8("添加资源结果提示"), QStringLiteral("#FFFFFF"), 18, 600), 1);
    col->addLayout(head);
    col->addSpacing(12);
    auto* list = new QWidget;
    auto* lines = new QVBoxLayout(list);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(6);
    for (int i = 0; i < items.size(); ++i) {
        auto* line = makeLabel(errorDetailLine(i, items[i]), QStringLiteral("#E12A5B"), 13);
        line->setObjectName(QStringLiteral("errorLine"));
        line->setWordWrap(true);
        lines->addWidget(line);
    }
    // Takes up the spare height, so a few lines stay together at the top.
    lines->addStretch(1);
    auto* scroll = dialogScrollArea();
    scroll->setWidget(list);
    scroll->setMaximumHeight(420);
    col->addWidget(scroll);
    col->addSpacing(16);
    auto* ok = flatButton(QString::fromUtf8("知道了"),
                          QStringLiteral("QPushButton { color:#FFFFFF; background:transparent; border:none; "
                                         "font-size:14px; padding:6px 10px; }"));
    col->addWidget(ok, 0, Qt::AlignRight);
    ModalOverlay* overlay = openModal(box, kBarrier, true);
    if (!overlay) return nullptr;
    QPointer<ModalOverlay> guard(overlay);
    auto closeNow = [guard] {
        if (guard) guard->close();
    };
    // Added after opening because it needs closeNow; unlike a mark placed by hand it needs no
    // show(), as the layout shows it.
    head->addWidget(iconButton(KitIcon::close, 18, Qt::white, closeNow));
    QObject::connect(ok, &QPushButton::clicked, overlay, closeNow);
    PopupKeys::install(overlay);
    return overlay;
}

bool DialogHelper::showWaitForm(const QString& text) {
    // One wait form at a time: a second call is refused and its text is not shown.
    if (waitOverlay()) return false;
    auto* overlay = new WaitFormOverlay(text);
    QPointer<QWidget> guard(overlay);
    if (!OverlayHost::insert(overlay)) return false;
    // Stored after the insert succeeded, so a refused overlay does not block later calls.
    waitOverlay() = guard;
    return true;
}

// Calls are not counted: one close ends the wait whoever opened it, and closing without a form is
// harmless.
void DialogHelper::closeWaitForm() {
    if (!waitOverlay()) return;
    OverlayHost::remove(waitOverlay());
    // Cleared at once instead of waiting for the widget to be destroyed, so showWaitForm can be
    // called again right away.
    waitOverlay() = nullptr;
}

QWidget* DialogHelper::waitForm() {
    return waitOverlay();
}

void DialogHelper::resetForTest() {
    // Each dismissal takes one tag off the stack, which ends the loop; the overlays still
    // registered after it are closed below.
    while (!stack().isEmpty())
        dismissConfirmDialog();
    for (auto& [tag, overlay] : dialogs())
        if (overlay) overlay->close();
    dialogs().clear();
    closeWaitForm();
}

} // namespace orvan
