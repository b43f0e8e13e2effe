// The reading page's dialogs and pickers: the completion card, speed, loop mode, the sleep timer
// and the font size.
#include "audio_play_page.h"

#include "audio_play_page_looks.h"

#include "catalogue_picture.h"
#include "catalogue_screens.h"
#include "choice_popup.h"
#include "core/base/build_settings.h"
#include "core/base/click_utils.h"
#include "core/base/spawn.h"
#include "core/kit/app_style.h"
#include "core/kit/dialog_helper.h"
#include "core/kit/elided_label.h"
#include "core/kit/font_size_adjustment.h"
#include "core/kit/kit_icons.h"
#include "core/kit/modal_overlay.h"
#include "core/kit/network_image.h"
#include "core/kit/overlay_host.h"
#include "core/kit/page_keys.h"
#include "core/shell/router.h"
#include "learning_navigator_state.h"
#include "player/player_page_keys.h"
#include "player/player_picture.h"
#include "player/player_text.h"
#include "player/sentence_wheel_stepper.h"
#include "player/translation_overlay_hook.h"

#include <QApplication>
#include <QGraphicsBlurEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace orvan {

namespace {

// The completion picture: a gold cup with a star.
class CupPicture : public QWidget {
public:
    // The fixed 64 by 56 size is the coordinate space of the drawing below, whose numbers are
    // plain pixels that do not scale with the widget.
    explicit CupPicture(QWidget* parent) : QWidget(parent) { setFixedSize(64, 56); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kReadingAmber);
        QPainterPath cup;
        // The rim runs from x 14 to x 50 at y 4; two mirrored curves then meet at the bottom
        // centre (32, 36), where the stem begins.
        cup.moveTo(14, 4);
        cup.lineTo(50, 4);
        cup.cubicTo(50, 30, 40, 36, 32, 36);
        cup.cubicTo(24, 36, 14, 30, 14, 4);
        p.drawPath(cup);
        p.drawRect(QRectF(29, 36, 6, 8));
        p.drawRoundedRect(QRectF(20, 44, 24, 7), 3, 3);
        // The handles are outlines, so pen and brush swap roles here and swap back before the
        // star.
        p.setPen(QPen(kReadingAmber, 3));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // Starting at 90 and sweeping 180 gives the left half of a circle; starting at 270 gives
        // the right half.
        p.drawArc(QRectF(4, 8, 14, 14), 90 * 16, 180 * 16);
        p.drawArc(QRectF(46, 8, 14, 14), 270 * 16, 180 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        QPolygonF star;
        // Ten points 36 degrees apart alternate between radius 9 (tips) and 4 (notches). Point 0
        // is at 90 degrees, so it lands at (32, 9); the sine is subtracted because y grows
        // downwards. Point 5 is the lower notch at (32, 22).
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 ? 4 : 9;
            const double a = M_PI / 2 + i * M_PI / 5;
            star << QPointF(32 + r * std::cos(a), 18 - r * std::sin(a));
        }
        p.drawPolygon(star);
    }
};

} // namespace

// ---- Dialogs and pickers -------------------------------------------------------------------

void AudioPlayPage::openCompletion() {
    // A card that is still up makes a second call do nothing.
    if (completion_) return;
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);
    auto* head = new QHBoxLayout;
    head->addWidget(new CupPicture(content));
    auto* title = new QLabel(QString::fromUtf8("读完啦，你真棒！"), content);
    title->setObjectName(QStringLiteral("readingCompletedTitle"));
    head->addWidget(title, 1);
    col->addLayout(head);
    auto* again = readingFlatButton(QString::fromUtf8("重新学习"), "readingCompletedButton", content);
    auto* next = readingFlatButton(QString::fromUtf8("下一篇"), "readingCompletedButton", content);
    col->addWidget(again);
    col->addWidget(next);
    QPointer<AudioPlayPage> self(this);
    // Both buttons share one throttle, so a tap accepted on one also counts for the other. The two
    // lambdas keep it alive after this method returns.
    auto guard = std::make_shared<TapThrottle>();
    connect(again, &QPushButton::clicked, this, [self, guard] {
        if (!self || !guard->accept()) return;
        // This branch calls neither closeCompletion nor completionClosed itself.
        spawn(self->state_->restartLearn(), QStringLiteral("重新学习"));
    });
    connect(next, &QPushButton::clicked, this, [self, guard] {
        if (!self || !guard->accept()) return;
        // The card goes first, which also empties completion_, so the next text can open a card of
        // its own.
        self->closeCompletion();
        spawn(self->state_->playNextResourceClick(), QStringLiteral("下一篇"));
        self->state_->completionClosed();
    });
    completion_ = DialogHelper::showCompletedDialog(content, [self] {
        if (!self) return;
        self->state_->completionClosed();
        self->takeFocus();
    });
}

void AudioPlayPage::closeCompletion() {
    // completion_ is held as a plain QWidget, so this cast relies on showCompletedDialog having
    // returned a ModalOverlay.
    if (completion_) static_cast<ModalOverlay*>(completion_.data())->close();
    // A QPointer empties itself only when its widget is destroyed; clearing it by hand lets
    // openCompletion pass its check at once.
    completion_ = nullptr;
    takeFocus();
}

// Shared by the speed, loop and timer pickers. The caller's action runs only while the page
// exists, and the second callback returns the keyboard to the page. When no overlay opens, the
// result is null and openPicker_ keeps its earlier value.
QWidget* AudioPlayPage::picker(QWidget* anchor, const QList<DialogItem>& items, const QString& current,
                               std::function<void(const DialogItem&)> chosen) {
    QPointer<AudioPlayPage> self(this);
    ModalOverlay* overlay = ChoicePopup::open(
        anchor, items, current, {QStringLiteral("readingPicker"), kReadingAccent, 8},
        [self, chosen](const DialogItem& item) {
            if (self) chosen(item);
        },
        [self] {
            if (self) self->takeFocus();
        });
    if (overlay) openPicker_ = overlay;
    return overlay;
}

QWidget* AudioPlayPage::showSpeedPicker() {
    // The speed is looked up among the options by its text form, so the picker receives an
    // option's own value text as the current one.
    const DialogItem current =
        DialogItem::fromValue(AudioPlayPageState::speedOptions(), PlayerText::decimal(state_->speed));
    QPointer<AudioPlayPage> self(this);
    return picker(speedButton_, AudioPlayPageState::speedOptions(), current.valueText(),
                  [self](const DialogItem& item) {
                      if (self)
                          spawn(self->state_->setLandscapeSpeed(item.valueText().toDouble()),
                                QStringLiteral("播放倍速"));
                  });
}

QWidget* AudioPlayPage::showLoopPicker() {
    QPointer<AudioPlayPage> self(this);
    // Modes travel as text: the number is written out here and read back with toInt, which gives 0
    // for text that is not a number.
    return picker(loopButton_, AudioPlayPageState::loopModeOptions(), QString::number(state_->loopMode),
                  [self](const DialogItem& item) {
                      if (self) self->state_->setLoopMode(item.valueText().toInt());
                  });
}

QWidget* AudioPlayPage::showTimerPicker() {
    QPointer<AudioPlayPage> self(this);
    // A timer of 15 minutes marks "15" as current; below 1 the current value is left empty instead
    // of "0".
    return picker(timerButton_, AudioPlayPageState::timerOptions(),
                  state_->timerMinutes >= 1 ? QString::number(state_->timerMinutes) : QString(),
                  [self](const DialogItem& item) {
                      if (self) self->state_->setSleepTimer(item.valueText().toInt());
                  });
}

QWidget* AudioPlayPage::showFontSlider() {
    QPointer<AudioPlayPage> self(this);
    // The first callback applies a size and the second saves it. The maximum is passed before the
    // minimum.
    QWidget* popup = FontSizeAdjustment::TogglePopup(
        fontButton_,
        [self](double size) {
            if (self) self->state_->setFontSize(size);
        },
        AudioPlayPageState::kMaxFontSize, AudioPlayPageState::kMinFontSize, state_->fontSize,
        [self](double size) {
            if (self) self->state_->saveFontSize(size);
        });
    // The cast gives null for a null popup or another widget type; tracking and focus return are
    // then skipped, and the popup is still returned.
    if (auto* overlay = qobject_cast<ModalOverlay*>(popup)) {
        openPicker_ = overlay;
        // TogglePopup is given no closing callback, so focus comes back through the overlay's
        // closed signal, unlike in picker.
        connect(overlay, &ModalOverlay::closed, this, &AudioPlayPage::takeFocus);
    }
    return popup;
}

} // namespace orvan
