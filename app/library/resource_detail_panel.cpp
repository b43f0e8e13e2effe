/*
 * Shows a folder's files as a scrolling column of cards under a header with the folder name, the
 * file count and a loop mode button. setFiles() throws the old cards away and builds new ones,
 * while setLearnTime() changes a card in place. A mouse click and the keyboard take separate paths
 * on a card but both end in fileTapped. The panel switches neither file nor mode itself: it emits
 * signals and shows what the setters give it. Cards have a fixed height, and scrollToIndex()
 * computes its target from that.
 */
#include "resource_detail_panel.h"

#include "core/kit/page_keys.h"
#include "library_paint.h"
#include "player/player_picture.h"
#include "store/video_helper.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QToolTip>

namespace orvan {

namespace {
const QColor kDetailBlue(0xFF0082F9);
const QColor kDetailRed(0xFFE12A5B);

} // namespace

bool LoopModeButton::isGuardedKey(int key) {
    return PlayerPictureButton::isGuardedKey(key);
}

namespace {
// Up to two lines of text in the rectangle, the second elided.
void drawTwoLines(QPainter& p, const QRectF& box, const QString& text) {
    const QFontMetricsF fm(p.font());
    QTextLayout layout(text, p.font());
    layout.beginLayout();
    qreal y = box.top();
    int lines = 0;
    // createLine() returns an invalid line when the text is used up, so an empty text draws
    // nothing and a short one takes a single line.
    while (lines < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(box.width());
        const QString part = text.mid(line.textStart(), line.textLength());
        // True when text remains after the second line. For 50 characters broken at 20 and 40, the
        // second line is elided from character 20 to the end; eliding just its own 20 would fit
        // and show no ellipsis.
        const bool last = lines == 1 && line.textStart() + line.textLength() < text.size();
        const QString shown =
            last ? fm.elidedText(text.mid(line.textStart()), Qt::ElideRight, box.width()) : part;
        // drawText() with a point expects the baseline, hence the added ascent. Trimming removes
        // the space left where the line was wrapped.
        p.drawText(QPointF(box.left(), y + fm.ascent()), shown.trimmed());
        y += fm.height();
        ++lines;
    }
    layout.endLayout();
}
} // namespace

DetailFileCard::DetailFileCard(const ResourceFile& file, bool current, QWidget* parent)
    : QWidget(parent), file_(file), current_(current) {
    // scrollToIndex() multiplies this height by the index, so a card of any other height would
    // make the list scroll to the wrong place.
    setFixedHeight(kHeight);
    setCursor(current ? Qt::ArrowCursor : Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void DetailFileCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset centres a one pixel outline on the pixel grid and keeps it from being
    // cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(QColor(0x26, 0x26, 0x2A));
    p.setPen(QPen(current_ ? kDetailBlue : QColor(0x3A, 0x3A, 0x40), current_ ? 2 : 1));
    p.drawRoundedRect(box, 8, 8);

    // Badge in the top right corner.
    const QRectF badge(width() - 40, 0, 40, 20);
    const int status = int(file_.status.value_or(0));
    // The default for a missing status and for values without colours of their own below.
    QColor badgeFill = QColor(0x55, 0x55, 0x55);
    QColor badgeText = Qt::white;
    if (status == 10001) badgeFill = QColor(0xFF959595);
    if (status == 10002) {
        badgeFill = Qt::white;
        badgeText = QColor(0x22, 0x22, 0x22);
    }
    QPainterPath badgePath;
    badgePath.addRoundedRect(badge, 8, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(badgeFill);
    p.drawPath(badgePath);
    QFont small = font();
    small.setPixelSize(11);
    p.setFont(small);
    p.setPen(badgeText);
    p.drawText(badge, Qt::AlignCenter, file_.statusText());

    QFont nameFont = font();
    nameFont.setPixelSize(14);
    p.setFont(nameFont);
    // An unset flag counts as present, so the name turns red only after a check found the file
    // gone.
    p.setPen(file_.fileExists.value_or(true) ? QColor(Qt::white) : kDetailRed);
    // The 46 pixels on the right keep the name clear of the badge: at a width of 300 the name ends
    // at 254 and the badge starts at 260.
    drawTwoLines(p, QRectF(12, 12, width() - 12 - 46, 40), file_.name.value_or(QString()));

    p.setFont(small);
    p.setPen(QColor(0xB0, 0xB0, 0xB0));
    const QRectF duration = durationArea();
    const QRectF learned = learnTimeArea();
    PlayerPicture::paint(p, PlayerPicture::clock, QRectF(duration.topLeft(), QSizeF(16, 16)),
                         QColor(0xB0, 0xB0, 0xB0));
    // Set again after the picture, so the text colour does not depend on the pen the picture
    // leaves behind.
    p.setPen(QColor(0xB0, 0xB0, 0xB0));
    // The text starts 20 pixels in: 16 for the picture and 4 as a gap.
    p.drawText(duration.adjusted(20, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
               VideoHelper::formatDuration(file_.duration, QStringLiteral("00:00")));
    PlayerPicture::paint(p, PlayerPicture::playSmall, QRectF(learned.topLeft(), QSizeF(16, 16)),
                         QColor(0xB0, 0xB0, 0xB0));
    p.setPen(QColor(0xB0, 0xB0, 0xB0));
    p.drawText(learned.adjusted(20, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, file_.learnTimeText());
}

// Used for painting and for the tooltip test alike, so the two cannot drift apart. It ends at x =
// 122, before the learning time area starts at 128.
QRectF DetailFileCard::durationArea() {
    return QRectF(12, kHeight - 30, 110, 16);
}

QRectF DetailFileCard::learnTimeArea() {
    return QRectF(128, kHeight - 30, 110, 16);
}

QString DetailFileCard::toolTipAt(const QPoint& pos) const {
    if (durationArea().contains(pos)) return QString::fromUtf8("视频时长");
    if (learnTimeArea().contains(pos)) return QString::fromUtf8("学习时长");
    // Outside the two time areas the tooltip gives the full name, which may be elided on the card.
    return file_.name.value_or(QString());
}

bool DetailFileCard::event(QEvent* event) {
    // Tab reached a card scrolled out of sight: the list brings it into view.
    if (event->type() == QEvent::FocusIn)
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
                // The nearest scroll area is enough, so the search stops there. The focus event
                // itself still goes on to QWidget::event().
                scroll->ensureWidgetVisible(this, 0, 0);
                break;
            }
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            // The area the text belongs to: moving out of it changes the text.
            QToolTip::showText(help->globalPos(), tip, this,
                               durationArea().contains(help->pos())    ? durationArea().toRect()
                               : learnTimeArea().contains(help->pos()) ? learnTimeArea().toRect()
                                                                       : QRect());
        return true;
    }
    return QWidget::event(event);
}

void DetailFileCard::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the card cancels the click.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    const QString id = file_.id.value_or(QString());
    // The playing file and a card without id do not react.
    if (current_ || id.isEmpty()) return;
    Q_EMIT tapped(id);
}

LoopModeButton::LoopModeButton(QWidget* parent) : QWidget(parent) {
    setFixedSize(64, 44);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QString::fromUtf8("切换循环模式"));
    // Reached with Tab but not focused by a click, so using the mouse leaves the keyboard focus
    // where it was.
    setFocusPolicy(Qt::TabFocus);
}

void LoopModeButton::setMode(const DialogItem& mode) {
    mode_ = mode;
    update();
}

// Returns -1 for a missing or unknown mode; paintEvent() then leaves the picture out and draws the
// label alone.
int LoopModeButton::pictureOf(const std::optional<QString>& value) {
    const QString v = value.value_or(QString());
    if (v == QLatin1String("0")) return PlayerPicture::loopOnce;
    if (v == QLatin1String("2")) return PlayerPicture::loopSingle;
    if (v == QLatin1String("3")) return PlayerPicture::loopSequence;
    if (v == QLatin1String("1")) return PlayerPicture::loopList;
    return -1;
}

void LoopModeButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int picture = pictureOf(mode_.value);
    if (picture >= 0)
        PlayerPicture::paint(p, PlayerPicture::Kind(picture), QRectF((width() - 18) / 2.0, 2, 18, 18),
                             Qt::white);
    QFont f = font();
    f.setPixelSize(14);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 22, width(), 20), Qt::AlignCenter, mode_.label.value_or(QString()));
}

void LoopModeButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT clicked();
}

void LoopModeButton::keyPressEvent(QKeyEvent* event) {
    if (isGuardedKey(event->key())) {
        // Accepting the event keeps a guarded key from travelling up to the parent widgets. Other
        // keys go to the base class and can still reach them.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

ResourceDetailPanel::ResourceDetailPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("resourceDetailPanel"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(12, 10, 12, 10);
    col->setSpacing(10);
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(
        new PlayerPicture(PlayerPicture::folderFill, QSize(18, 18), nullptr, QColor(0xF5, 0xB7, 0x3B)));
    name_ = new QLabel;
    name_->setStyleSheet(QStringLiteral("color:white; font-size:14px; font-weight:600;"));
    name_->setMinimumWidth(20);
    // With the Ignored policy the text's length does not count for the layout, so a long folder
    // name cannot widen the panel. The full name is in the tooltip.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(name_, 1);
    count_ = new QLabel(QStringLiteral("(0)"));
    count_->setStyleSheet(QStringLiteral("color:#B0B0B0; font-size:13px;"));
    row->addWidget(count_);
    loopButton_ = new LoopModeButton;
    // The key press emits the same signal as a mouse click, so listeners need only one connection.
    PageKeys::addButton(
        loopButton_, [this] { Q_EMIT loopButton_->clicked(); }, 8);
    row->addWidget(loopButton_);
    col->addWidget(header);

    scroll_ = new QScrollArea;
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(
        QStringLiteral("QScrollArea { background: transparent; }"
                       "QScrollBar:vertical { width: 6px; background: transparent; }"
                       "QScrollBar::handle:vertical { background: #555; border-radius: 3px; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"));
    content_ = new QWidget;
    content_->setAttribute(Qt::WA_TranslucentBackground);
    rows_ = new QVBoxLayout(content_);
    rows_->setContentsMargins(0, 0, 4, 0);
    rows_->setSpacing(DetailFileCard::kGap);
    // The stretch stays the last item and pushes the cards to the top when they do not fill the
    // area.
    rows_->addStretch();
    scroll_->setWidget(content_);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->viewport()->setStyleSheet(QStringLiteral("background: transparent;"));
    content_->setStyleSheet(QStringLiteral("background: transparent;"));
    col->addWidget(scroll_, 1);

    scroll_animation_.setEasingCurve(QEasingCurve::InOutCubic);
    // The animation only produces numbers; this connection passes them to the scroll bar.
    connect(&scroll_animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { scroll_->verticalScrollBar()->setValue(v.toInt()); });
}

void ResourceDetailPanel::setFolderName(const QString& name) {
    name_->setText(name);
    name_->setToolTip(name);
}

QString ResourceDetailPanel::headerText() const {
    return name_->text() + count_->text();
}

void ResourceDetailPanel::setFiles(const QList<ResourceFile>& files, const QString& currentId) {
    for (DetailFileCard* card : cards_) {
        card->hide(); // out of the keyboard's walk at once
        // Deleted later and not at once, because a tap on one of these cards can lead here while
        // its event handler is still running.
        card->deleteLater();
    }
    cards_.clear();
    for (const ResourceFile& file : files) {
        // An empty current id marks no card, not even one whose own id is empty.
        auto* card = new DetailFileCard(file, !currentId.isEmpty() && file.id == currentId, content_);
        connect(card, &DetailFileCard::tapped, this, &ResourceDetailPanel::fileTapped);
        // Enter on a card does what a tap does (the playing file's card does nothing).
        PageKeys::addButton(
            card,
            [this, card] {
                // This path does not pass through mouseReleaseEvent(), so its two conditions are
                // repeated here.
                const QString id = card->file().id.value_or(QString());
                if (!card->isCurrent() && !id.isEmpty()) Q_EMIT fileTapped(id);
            },
            8);
        // Inserted before the closing stretch, which keeps the cards in the order of the files.
        rows_->insertWidget(rows_->count() - 1, card);
        cards_ << card;
    }
    count_->setText(QStringLiteral("(%1)").arg(files.size()));
}

// Changes the matching cards without a rebuild, so the scroll position and keyboard focus stay. An
// id that is not listed has no effect.
void ResourceDetailPanel::setLearnTime(const QString& fileId, qint64 seconds) {
    for (DetailFileCard* card : cards_)
        if (card->file().id == fileId) card->setLearnTime(seconds);
}

void ResourceDetailPanel::scrollToIndex(int index, int animationMs) {
    QScrollBar* bar = scroll_->verticalScrollBar();
    // Gives the top edge of the card: index 3 is three card heights plus three gaps down. A
    // negative index goes to 0, and cards near the end stop at the bar's maximum.
    const int target =
        std::clamp(index * (DetailFileCard::kHeight + DetailFileCard::kGap), 0, bar->maximum());
    // Stopped before the new values are set, then started from where the bar stands now, so a call
    // during a running scroll continues without a jump.
    scroll_animation_.stop();
    // A duration of 0 or less becomes 1 ms, so a caller can ask for a practically immediate move.
    scroll_animation_.setDuration(std::max(1, animationMs));
    scroll_animation_.setStartValue(bar->value());
    scroll_animation_.setEndValue(target);
    scroll_animation_.start();
}

void ResourceDetailPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x3A, 0x3A, 0x40), 1));
    p.setBrush(QColor(0x1C, 0x1C, 0x20, 240));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

} // namespace orvan
