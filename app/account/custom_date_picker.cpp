#include "custom_date_picker.h"

#include "personal_icons.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace orvan {

namespace {
constexpr int kHeader = 30;
constexpr int kWeekRow = 20;
const QColor kAccent(0x4C, 0x85, 0xFE);
const QColor kGround(0x26, 0x26, 0x28);
const QColor kText(0xE6, 0xE6, 0xE6);
const QColor kDim(0x5A, 0x5A, 0x5E);
const QColor kOtherMonth(0x6E, 0x6E, 0x72);
} // namespace

CustomDatePickerWidget::CustomDatePickerWidget(QDate shown, QDate today, std::function<void(QDate)> onPicked,
                                               QWidget* parent)
    : QWidget(parent), today_(today), onPicked_(std::move(onPicked)) {
    setObjectName(QStringLiteral("customDatePicker"));
    setFocusPolicy(Qt::StrongFocus);
    if (!shown.isValid() || shown < kFirst || shown > today_) shown = today_;
    selected_ = shown;
    month_ = QDate(shown.year(), shown.month(), 1);
}

QDate CustomDatePickerWidget::lastMonth() const {
    const QDate last = std::min(today_, kLast);
    return QDate(last.year(), last.month(), 1);
}

bool CustomDatePickerWidget::choosable(QDate day) const {
    return day.isValid() && day >= kFirst && day <= today_ && day <= kLast;
}

void CustomDatePickerWidget::stepMonth(int months) {
    const QDate next = month_.addMonths(months);
    if (next < kFirst || next > lastMonth()) return;
    month_ = next;
    update();
}

QDate CustomDatePickerWidget::firstCell() const {
    // Weeks start on Monday.
    return month_.addDays(-(month_.dayOfWeek() - 1));
}

QRect CustomDatePickerWidget::dayRect(QDate day) const {
    if (!day.isValid() || day.year() != month_.year() || day.month() != month_.month()) return {};
    const qint64 n = firstCell().daysTo(day);
    const int cellW = (width() - 12) / 7;
    const int cellH = (height() - kHeader - kWeekRow - 4) / 6;
    return QRect(6 + int(n % 7) * cellW, kHeader + kWeekRow + int(n / 7) * cellH, cellW, cellH);
}

QRect CustomDatePickerWidget::previousButton() const {
    return QRect(8, 3, 24, 24);
}

QRect CustomDatePickerWidget::nextButton() const {
    return QRect(width() - 32, 3, 24, 24);
}

void CustomDatePickerWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kGround);
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    QFont f = font();
    f.setPixelSize(14);
    f.setBold(true);
    p.setFont(f);
    p.setPen(kText);
    p.drawText(QRect(0, 0, width(), kHeader), Qt::AlignCenter,
               QStringLiteral("%1年%2月").arg(month_.year()).arg(month_.month(), 2, 10, QLatin1Char('0')));
    const bool canBack = month_.addMonths(-1) >= kFirst;
    const bool canOn = month_.addMonths(1) <= lastMonth();
    p.drawPixmap(previousButton().topLeft(),
                 PersonalIcons::pixmap(PersonalIcon::left, 24, canBack ? kText : kDim));
    p.drawPixmap(nextButton().topLeft(),
                 PersonalIcons::pixmap(PersonalIcon::right, 24, canOn ? kText : kDim));
    f.setBold(false);
    f.setPixelSize(11);
    p.setFont(f);
    const QString week[] = {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"),
                            QStringLiteral("四"), QStringLiteral("五"), QStringLiteral("六"),
                            QStringLiteral("日")};
    const int cellW = (width() - 12) / 7;
    p.setPen(kOtherMonth);
    for (int i = 0; i < 7; ++i)
        p.drawText(QRect(6 + i * cellW, kHeader, cellW, kWeekRow), Qt::AlignCenter, week[i]);
    f.setPixelSize(12);
    p.setFont(f);
    const QDate first = firstCell();
    const int cellH = (height() - kHeader - kWeekRow - 4) / 6;
    for (int n = 0; n < 42; ++n) {
        const QDate day = first.addDays(n);
        const QRect cell(6 + (n % 7) * cellW, kHeader + kWeekRow + (n / 7) * cellH, cellW, cellH);
        const bool inMonth = day.month() == month_.month();
        if (!inMonth) continue;
        const QRectF mark = QRectF(cell).adjusted(3, 1, -3, -1);
        if (day == selected_) {
            p.setPen(Qt::NoPen);
            p.setBrush(kAccent);
            p.drawRoundedRect(mark, 5, 5);
        } else if (day == today_) {
            p.setPen(QPen(kAccent, 1.2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(mark, 5, 5);
        }
        if (day == selected_ && hasFocus()) {
            p.setPen(QPen(Qt::white, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(mark, 5, 5);
        }
        p.setPen(day == selected_ ? QColor(Qt::white) : choosable(day) ? kText : kDim);
        p.drawText(cell, Qt::AlignCenter, QString::number(day.day()));
    }
}

void CustomDatePickerWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    if (previousButton().contains(at)) return stepMonth(-1);
    if (nextButton().contains(at)) return stepMonth(1);
    for (QDate day = month_; day.month() == month_.month(); day = day.addDays(1))
        if (dayRect(day).contains(at)) {
            if (!choosable(day)) return;
            selected_ = day;
            update();
            if (onPicked_) onPicked_(day);
            return;
        }
}

void CustomDatePickerWidget::keyPressEvent(QKeyEvent* event) {
    int days = 0;
    switch (event->key()) {
    case Qt::Key_Left:
        days = -1;
        break;
    case Qt::Key_Right:
        days = 1;
        break;
    case Qt::Key_Up:
        days = -7;
        break;
    case Qt::Key_Down:
        days = 7;
        break;
    case Qt::Key_PageUp:
        stepMonth(-1);
        return;
    case Qt::Key_PageDown:
        stepMonth(1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (choosable(selected_) && onPicked_) onPicked_(selected_);
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    const QDate next = selected_.addDays(days);
    if (!choosable(next)) return;
    selected_ = next;
    month_ = QDate(next.year(), next.month(), 1);
    update();
}

} // namespace orvan
