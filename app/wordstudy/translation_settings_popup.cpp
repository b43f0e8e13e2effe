/*
 * Shows the font slider and the section rows and turns the user's input on them into calls on the
 * TranslationView. The widgets hold a displayed copy of the settings: refresh() reads the font
 * size and section list from the view's state, and edits go back through setFontSizeFromSlider(),
 * setSectionShown() and reorderSections(). The view's rebuild calls refresh(), which makes new
 * rows from that state. While dragging_ holds a position, refresh() leaves the rows alone; the
 * release clears it and rebuilds them on a later turn.
 */
#include "translation_settings_popup.h"

#include "translation_pictures.h"
#include "translation_view.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvan {
namespace {
constexpr int kRowHeight = 36;
constexpr int kRowGap = 8;
constexpr double kHandle = 14;
const QColor kPopupBlue(0x00, 0x82, 0xF9);
} // namespace

RealSlider::RealSlider(double minimum, double maximum, QWidget* parent)
    : QWidget(parent), minimum_(minimum), maximum_(maximum), value_(minimum) {
    setObjectName(QStringLiteral("translationFontSlider"));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(22);
}

// Silent so that refresh() can hand in the view's size without it returning through valueChanged
// as an edit.
void RealSlider::setValue(double value) {
    value_ = std::clamp(value, minimum_, maximum_);
    update();
}

// The inverse of the handle position in paintEvent(). At width 140 the track is 126 long, so over
// 10..30 a pointer at x = 70 gives t = 0.5 and the value 20, and one left of x = 7 gives 10. The
// floor of 1.0 keeps the division valid when the widget is no wider than the handle.
double RealSlider::valueAt(double x) const {
    const double track = std::max(1.0, width() - kHandle);
    const double t = std::clamp((x - kHandle / 2) / track, 0.0, 1.0);
    return minimum_ + t * (maximum_ - minimum_);
}

void RealSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double track = width() - kHandle;
    const double cy = height() / 2.0;
    // The range must not be empty, or this divides by zero. At width 140 the value 14 of 10..30
    // puts the handle's centre at 7 + 126 * 4 / 20 = 32.2.
    const double x = kHandle / 2 + track * (value_ - minimum_) / (maximum_ - minimum_);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4A, 0x4A, 0x4D));
    p.drawRoundedRect(QRectF(kHandle / 2, cy - 2, track, 4), 2, 2);
    p.setBrush(kPopupBlue);
    p.drawRoundedRect(QRectF(kHandle / 2, cy - 2, x - kHandle / 2, 4), 2, 2);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(x, cy), kHandle / 2, kHandle / 2);
}

void RealSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    value_ = valueAt(event->position().x());
    update();
    Q_EMIT valueChanged(value_);
}

void RealSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    value_ = valueAt(event->position().x());
    update();
    Q_EMIT valueChanged(value_);
}

SectionSwitch::SectionSwitch(bool on, QWidget* parent) : QWidget(parent), on_(on) {
    setFixedSize(34, 20);
    setCursor(Qt::PointingHandCursor);
}

void SectionSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(on_ ? kPopupBlue : QColor(0x4A, 0x4A, 0x4D));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(on_ ? width() - 10.0 : 10.0, 10.0), 7, 7);
}

// QWidget's default handler ignores a press, which passes it on to the parent; accepting it keeps
// the release coming to this switch.
void SectionSwitch::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

// Flips only when the left button is let go inside the switch, so sliding off it before the
// release cancels the click.
void SectionSwitch::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    on_ = !on_;
    update();
    Q_EMIT toggled(on_);
}

TranslationSettingsPanel::TranslationSettingsPanel(TranslationView& view, QWidget* parent)
    : QWidget(parent), view_(view) {
    setObjectName(QStringLiteral("translationSettingsPanel"));
    setAttribute(Qt::WA_StyledBackground);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(15, 15, 15, 15);
    col->setSpacing(12);
    auto* fontRow = new QHBoxLayout;
    fontRow->setSpacing(10);
    auto* fontLabel = new QLabel(QStringLiteral("字体"));
    fontLabel->setStyleSheet(QStringLiteral("color:#E6E8EC; font-size:14px; background:transparent;"));
    fontRow->addWidget(fontLabel);
    slider_ = new RealSlider(TranslationFontSize::kMin, TranslationFontSize::kMax);
    fontRow->addWidget(slider_, 1);
    sizeLabel_ = new QLabel;
    sizeLabel_->setObjectName(QStringLiteral("translationFontSizeValue"));
    sizeLabel_->setFixedWidth(24);
    sizeLabel_->setStyleSheet(QStringLiteral("color:#E6E8EC; font-size:14px; background:transparent;"));
    fontRow->addWidget(sizeLabel_);
    col->addLayout(fontRow);
    connect(slider_, &RealSlider::valueChanged, this, [this](double value) {
        sizeLabel_->setText(QString::number(int(value)));
        view_.setFontSizeFromSlider(value);
    });
    auto* line = new QWidget;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:#3A3A3C;"));
    col->addWidget(line);
    list_ = new QWidget;
    list_->setObjectName(QStringLiteral("translationSettingsList"));
    // Five rows of 36 with four gaps of 8 give 212. The rows are placed by hand with no layout,
    // which lets a dragged row move freely.
    list_->setFixedHeight(kTranslationKeyCount * kRowHeight + (kTranslationKeyCount - 1) * kRowGap);
    col->addWidget(list_);
    col->addStretch(1);
    refresh();
}

void TranslationSettingsPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x25, 0x25, 0x25));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
}

void TranslationSettingsPanel::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void TranslationSettingsPanel::refresh() {
    slider_->setValue(view_.state().fontSize);
    sizeLabel_->setText(QString::number(int(view_.state().fontSize)));
    // A rebuild during a drag would delete the row under the pointer.
    if (dragging_ < 0) rebuildRows();
}

QList<QWidget*> TranslationSettingsPanel::rows() const {
    QList<QWidget*> out;
    for (const QPointer<QWidget>& r : rows_)
        out << r.data();
    return out;
}

int TranslationSettingsPanel::rowTop(int position) const {
    return position * (kRowHeight + kRowGap);
}

void TranslationSettingsPanel::rebuildRows() {
    // Rows go on a later turn: this may run while one of them is delivering its own event.
    for (const QPointer<QWidget>& r : rows_)
        if (r) {
            // Hidden at once, since the old row lives until the event loop deletes it and would
            // overlap its replacement.
            r->hide();
            r->deleteLater();
        }
    rows_.clear();
    rowKeys_.clear();
    const QList<TranslationSettingItem>& items = view_.state().reorderItems;
    for (const TranslationSettingItem& item : items) {
        auto* row = new QWidget(list_);
        row->setObjectName(QStringLiteral("settingsRow_") + translationKeyName(item.key));
        row->setAttribute(Qt::WA_StyledBackground);
        row->setStyleSheet(
            QStringLiteral("#%1 { background:transparent; border-radius:8px; }").arg(row->objectName()));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(4, 0, 4, 0);
        h->setSpacing(8);
        auto* handle = new QLabel;
        handle->setObjectName(QStringLiteral("dragHandle"));
        handle->setPixmap(
            TranslationPictures::pixmap(TranslationPicture::dragHandle, 26, QColor(0xB0, 0xB4, 0xBC)));
        handle->setToolTip(QStringLiteral("拖动排序"));
        handle->setCursor(Qt::SizeAllCursor);
        handle->installEventFilter(this);
        h->addWidget(handle);
        auto* title = new QLabel(item.description);
        title->setStyleSheet(QStringLiteral("color:#E6E8EC; font-size:14px; background:transparent;"));
        h->addWidget(title, 1);
        auto* sw = new SectionSwitch(item.isShow);
        sw->setObjectName(QStringLiteral("sectionSwitch_") + translationKeyName(item.key));
        // Captured by value, because the switch outlives the item reference of this loop.
        const TranslationKey key = item.key;
        connect(sw, &SectionSwitch::toggled, this, [this, key](bool on) { view_.setSectionShown(key, on); });
        h->addWidget(sw);
        rows_ << row;
        rowKeys_ << int(item.key);
        row->show();
    }
    layoutRows();
}

void TranslationSettingsPanel::layoutRows() {
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_[i] && i != dragging_) rows_[i]->setGeometry(0, rowTop(i), list_->width(), kRowHeight);
}

// Counts the other rows whose middle lies above y, then adds one from the old position on, because
// the reported gap still counts the dragged row. Row 1 dropped at y = 150 has the middles 18 and
// 106 above it, so gap is 2 and the result 3, which reorderItems() turns into position 2. Dropped
// in place at y = 62 it gives 2 and lands on 1 again.
int TranslationSettingsPanel::dropIndexFor(int oldIndex, double y) const {
    int gap = 0;
    for (int i = 0; i < rows_.size(); ++i)
        if (i != oldIndex && rowTop(i) + kRowHeight / 2.0 < y) ++gap;
    return gap >= oldIndex ? gap + 1 : gap;
}

bool TranslationSettingsPanel::eventFilter(QObject* watched, QEvent* event) {
    auto* handle = qobject_cast<QWidget*>(watched);
    if (!handle) return false;
    // The handle's parent is its row. A handle from an already replaced row gives -1, and its
    // press is refused.
    const int position = int(rows_.indexOf(QPointer<QWidget>(handle->parentWidget())));
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton || position < 0) return false;
        dragging_ = position;
        // Global, since the handle moves along with the row and its local coordinates shift during
        // the drag.
        pressY_ = e->globalPosition().y();
        QWidget* row = rows_[position];
        dragStartTop_ = row->y();
        // Lifted: a dark rounded card with a shadow, a little transparent.
        row->setStyleSheet(QStringLiteral("#%1 { background:rgba(58,58,62,204); border-radius:8px; }")
                               .arg(row->objectName()));
        auto* shadow = new QGraphicsDropShadowEffect(row);
        shadow->setBlurRadius(16);
        shadow->setOffset(0, 3);
        shadow->setColor(QColor(0, 0, 0, 160));
        row->setGraphicsEffect(shadow);
        row->raise();
        return true;
    }
    case QEvent::MouseMove: {
        if (dragging_ < 0) return false;
        auto* e = static_cast<QMouseEvent*>(event);
        QWidget* row = rows_[dragging_];
        // Half a row may stick out at either end: top runs from -18 to 194, which keeps the row's
        // centre within 0..212.
        const int top = std::clamp(int(dragStartTop_ + e->globalPosition().y() - pressY_), -kRowHeight / 2,
                                   list_->height() - kRowHeight / 2);
        row->move(0, top);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (dragging_ < 0) return false;
        const int old = dragging_;
        QWidget* row = rows_[old];
        const double centre = row->y() + kRowHeight / 2.0;
        // Cleared before the view is told, so that a refresh() from here on may rebuild the rows.
        dragging_ = -1;
        const int newIndex = dropIndexFor(old, centre);
        view_.reorderSections(old, newIndex);
        QPointer<TranslationSettingsPanel> self(this);
        // Runs even when the order is unchanged: the rebuild is what drops the lifted style and
        // shadow and puts the row back on its slot.
        QTimer::singleShot(0, this, [self] {
            if (self) self->rebuildRows();
        });
        return true;
    }
    default:
        return false;
    }
}

} // namespace orvan
