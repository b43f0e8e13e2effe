/*
 * Shared pieces of the player pages: scrolling an episode list to its current row, styling that
 * list, making the back button and announcing full screen. The scroll is split in two: target is
 * plain arithmetic on numbers, and scrollTo feeds it the live scroll bar values and animates to
 * the answer.
 */
#include "player_page_parts.h"

#include "core/base/event_bus.h"
#include "core/kit/drag_scroll.h"
#include "player_picture.h"

#include <QEasingCurve>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace orvan {

std::optional<int> EpisodeListScroll::target(int index, int offset, int visibleHeight, int maximum) {
    const int at = index * 100;
    // A row that is only partly visible counts as out of view. With index 10, offset 0 and 400
    // visible, the row starts at 1000, past 300, so the list goes to 1000 - 200 + 50 = 850; from
    // there the row lies in 850 .. 1150 and a second call moves nothing.
    if (at >= offset && at <= offset + visibleHeight - 100) return std::nullopt;
    // The inner max keeps the upper bound from falling below 0, which clamp does not allow.
    return std::clamp(at - visibleHeight / 2 + 50, 0, std::max(0, maximum));
}

void EpisodeListScroll::scrollTo(QScrollArea* list, int index, int durationMs) {
    QPointer<QScrollArea> guard(list);
    // The bar's value and range are read inside the timer, since before the layout they would
    // still describe the old rows.
    QTimer::singleShot(0, list, [guard, index, durationMs] {
        if (!guard || !guard->isVisible()) return;
        QScrollBar* bar = guard->verticalScrollBar();
        const std::optional<int> to =
            target(index, bar->value(), guard->viewport()->height(), bar->maximum());
        if (!to) return;
        auto* animation = new QPropertyAnimation(bar, "value", bar);
        // Qt refuses a negative duration; that and zero become 1 ms, in effect a jump.
        animation->setDuration(std::max(1, durationMs));
        animation->setEasingCurve(QEasingCurve::InOutCubic);
        animation->setStartValue(bar->value());
        animation->setEndValue(*to);
        // The animation deletes itself when it ends, and goes with the bar, its parent, if the
        // list is destroyed midway.
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void styleEpisodeList(QScrollArea* list) {
    // Scrolled by dragging, as the catalogue's grids are: a drag past the threshold scrolls, and
    // its release opens no row.
    DragScroll::install(list, Qt::Vertical);
    list->setWidgetResizable(true);
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setStyleSheet(QStringLiteral(
        "QScrollArea { background:transparent; } QScrollArea > QWidget > QWidget { background:transparent; }"
        " QScrollBar:vertical { width:6px; background:transparent; margin:0; }"
        " QScrollBar::handle:vertical { background:rgba(255,255,255,70); border-radius:3px; min-height:30px; "
        "}"
        " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height:0; }"
        " QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background:transparent; }"));
}

QPushButton* makePlayerBackButton(const QString& objectName, int width) {
    auto* button = new QPushButton(QString::fromUtf8("返回上一级"));
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedWidth(width);
    button->setIcon(QIcon(PlayerPicture::pixmap(PlayerPicture::back, 18, Qt::white)));
    // The name fills both %1 places and ties the rules to this button, so it has to be a valid
    // style sheet id.
    button->setStyleSheet(QStringLiteral("QPushButton#%1 { color:white; font-size:14px; border:none;"
                                         " background:transparent; text-align:left; padding:4px 8px; }"
                                         "QPushButton#%1:hover { background: rgba(255,255,255,25);"
                                         " border-radius:6px; }")
                              .arg(objectName));
    return button;
}

void announceFullScreen(EventBus& bus, bool on) {
    AppEventBus::emitToggleFullScreen(bus, on);
    AppEventBus::emitToggleAppSidebar(bus, !on);
}

} // namespace orvan
