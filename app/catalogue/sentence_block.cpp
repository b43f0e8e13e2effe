// A sentence of the reading page's text: its layout as plain text or word chips, its drawing and
// the pointer that selects and taps words.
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

// ---- The sentence block --------------------------------------------------------------------

SentenceBlock::SentenceBlock(AudioPlayPageState* state, int index, QWidget* parent)
    : QWidget(parent), state_(state), index_(index) {
    // The text wraps, so the height follows from the width; the layout then asks heightForWidth()
    // instead of relying on sizeHint() alone.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::PointingHandCursor);
}

QFont SentenceBlock::font() const {
    // Built on first use and kept until a setter clears fontReady_. The size is rounded (17.5
    // gives 18) and held at 1 or more because setPixelSize() refuses zero and below. Chips are
    // bold, so switching the mode changes the font too.
    if (!fontReady_) {
        font_ = QWidget::font();
        font_.setPixelSize(std::max(1, int(std::lround(fontSize_))));
        font_.setBold(chips_);
        fontReady_ = true;
    }
    return font_;
}

void SentenceBlock::setChips(bool chips) {
    if (chips_ == chips) return;
    chips_ = chips;
    // Chip mode paints every pixel of its region, so Qt may skip the background behind it. Plain
    // text draws only its glyphs and needs that background, hence the attribute follows the mode.
    setAttribute(Qt::WA_OpaquePaintEvent, chips);
    fontReady_ = false;
    // A width of -1 matches no real width, so the next layoutChips() measures again.
    laidWidth_ = -1;
    tokens_.clear();
    updateGeometry();
    update();
}

void SentenceBlock::setShown(bool shown) {
    if (shown_ == shown) return;
    shown_ = shown;
    update();
}

void SentenceBlock::setFontSize(double size) {
    if (fontSize_ == size) return;
    fontSize_ = size;
    fontReady_ = false;
    laidWidth_ = -1;
    updateGeometry();
    update();
}

// Drops the cached font and layout without comparing anything, for changes the setters cannot
// notice, such as other words in the segment.
void SentenceBlock::relayout() {
    fontReady_ = false;
    laidWidth_ = -1;
    updateGeometry();
    update();
}

// Fills the cached tokens, prepared texts and baseline for one width. Painting, measuring and hit
// testing all call it first, so they share the same positions; a repeated call with the same width
// returns at once. An index outside the segments leaves no tokens and does not record the width.
void SentenceBlock::layoutChips(int width) const {
    if (laidWidth_ == width && !tokens_.isEmpty()) return;
    tokens_.clear();
    if (index_ < 0 || index_ >= int(state_->segments.size())) return;
    const SegmentItemDto& s = state_->segments[size_t(index_)];
    for (size_t i = 0; i < s.words.size(); ++i) {
        EnglishWord w;
        w.word = s.words[i].text();
        w.index = int(i);
        tokens_ << w;
    }
    const QFont f = font();
    // The 16 is a margin of 8 on both sides: a block 400 wide lays its words out in 384. The
    // tokens are shifted by 8 afterwards, since the layout itself knows nothing of the margin.
    SubtitleTokens::layoutStart(tokens_, f, std::max(1, width - 16), 2);
    const QFontMetricsF metrics(f);
    // Centres the line of text in the chip and goes down to its baseline. With a token height of
    // 24, a font height of 20 and an ascent of 16 this gives (24 + 4 - 20) / 2 + 16 = 20.
    baseline_ = (SubtitleTokens::tokenHeight(f) + 4 - metrics.height()) / 2 + metrics.ascent();
    ascent_ = metrics.ascent();
    // The pictures are stored by token position and show the old words and font, so they must go
    // with the old layout.
    chipPictures_.clear();
    texts_.clear();
    texts_.reserve(tokens_.size());
    // Appending in token order keeps texts_[k] paired with tokens_[k], which chipPicture() relies
    // on. Plain text is forced so that a word with markup characters is not read as rich text.
    for (EnglishWord& w : tokens_) {
        w.x += 8;
        w.y += 8;
        QStaticText text(w.word);
        text.setTextFormat(Qt::PlainText);
        text.prepare(QTransform(), f);
        texts_ << text;
    }
    laidWidth_ = width;
    ++layouts_;
}

int SentenceBlock::heightForWidth(int width) const {
    if (chips_) {
        layoutChips(width);
        qreal bottom = 0;
        for (const EnglishWord& w : tokens_)
            bottom = std::max(bottom, w.y + w.height);
        // The token positions already include the top margin, so only the bottom one is added: a
        // lowest edge at 75.4 gives 76 + 8 = 84.
        return int(std::ceil(bottom)) + 8;
    }
    if (index_ < 0 || index_ >= int(state_->segments.size())) return 0;
    const QFontMetrics fm(font());
    // The very tall rectangle lets the text wrap as far as it needs, so only the width limits it.
    const QRect r = fm.boundingRect(QRect(0, 0, std::max(1, width - 16), 100000), Qt::TextWordWrap,
                                    readingShownText(state_->segments[size_t(index_)]));
    return r.height() + 16;
}

QSize SentenceBlock::sizeHint() const {
    const int w = width() > 0 ? width() : 400;
    return {w, heightForWidth(w)};
}

std::vector<std::optional<QRectF>> SentenceBlock::chipRects() const {
    std::vector<std::optional<QRectF>> out;
    if (!chips_) return out;
    layoutChips(width());
    for (const EnglishWord& w : tokens_)
        out.push_back(w.rect());
    return out;
}

// An empty list, or plain text, means the whole block. Positions outside the tokens are skipped,
// so a list holding only such positions gives an empty region. Each box grows by a pixel to take
// in its smoothed edges.
QRegion SentenceBlock::chipsRegion(const QList<int>& tokens) const {
    if (!chips_ || tokens.isEmpty()) return QRegion(rect());
    layoutChips(width());
    QRegion region;
    for (int i : tokens)
        if (i >= 0 && i < tokens_.size()) region += tokens_[i].rect().toAlignedRect().adjusted(-1, -1, 1, 1);
    return region;
}

void SentenceBlock::restyle(const QList<int>& tokens) {
    update(chipsRegion(tokens));
}

void SentenceBlock::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (chips_) {
        layoutChips(width());
        // A new width can move words to other lines, so the state gets the new boxes for its hit
        // tests.
        state_->setWordRects(index_, chipRects());
    }
}

void SentenceBlock::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    paintTo(p, event->region());
}

void SentenceBlock::paintTo(QPainter& p, const QRegion& region) {
    if (!shown_ || index_ < 0 || index_ >= int(state_->segments.size())) {
        // A block that is not shown still has to cover its region in chip mode, because it is
        // declared opaque there.
        if (chips_)
            for (const QRect& r : region)
                p.fillRect(r, QColor(0x10, 0x10, 0x12));
        return;
    }
    const SegmentItemDto& s = state_->segments[size_t(index_)];
    p.setFont(font());
    if (!chips_) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QColor(0xB8, 0xB8, 0xC0));
        p.drawText(rect().adjusted(8, 8, -8, -8), Qt::TextWordWrap, readingShownText(s));
        return;
    }
    layoutChips(width());
    // The block paints all of itself (the corners in the page's colour), so a restyle repaints
    // its chips' boxes and nothing behind them.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QImage& background = backgroundPicture(dpr);
    // The target is in widget coordinates but the source rectangle is in image pixels, hence the
    // factor: at a ratio of 1.5, a rectangle at x 10 and 20 wide is read from x 15, 30 wide.
    for (const QRect& r : region)
        p.drawImage(QRectF(r), background, QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr));
    for (qsizetype k = 0; k < tokens_.size(); ++k) {
        const EnglishWord& t = tokens_[k];
        const QRect box = t.rect().toAlignedRect();
        if (!region.intersects(box)) continue;
        if (t.index < 0 || t.index >= int(s.words.size())) continue;
        const SegmentWordDto& w = s.words[size_t(t.index)];
        // The look is a pair of bits, 1 for highlighted and 2 for selected, so a word that is both
        // has look 3. The box is rounded as in chipPicture(), which makes the picture fit it
        // exactly.
        p.drawImage(box.topLeft(), chipPicture(k, (w.isHighlighted ? 1 : 0) | (w.isSelected ? 2 : 0), dpr));
    }
}

const QImage& SentenceBlock::backgroundPicture(qreal dpr) const {
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (background_.size() != pixels || background_.devicePixelRatio() != dpr) {
        background_ = QImage(pixels, QImage::Format_RGB32);
        background_.setDevicePixelRatio(dpr);
        background_.fill(QColor(0x10, 0x10, 0x12));
        QPainter painter(&background_);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x26, 0x2A, 0x36));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
        // Each chip picture contains a copy of the background beneath it, so a new background
        // makes them all stale.
        chipPictures_.clear();
    }
    return background_;
}

const QImage& SentenceBlock::chipPicture(qsizetype k, int look, qreal dpr) const {
    if (chipPictures_.size() != size_t(tokens_.size())) chipPictures_.assign(size_t(tokens_.size()), {});
    // This reference stays valid only while chipPictures_ is not cleared. paintTo() fetches the
    // background for the same ratio beforehand, so the call to backgroundPicture() below finds it
    // ready and clears nothing.
    QImage& picture = chipPictures_[size_t(k)][size_t(look)];
    const QRectF r = tokens_[k].rect();
    const QRect box = r.toAlignedRect();
    const QSize pixels = (QSizeF(box.size()) * dpr).toSize();
    if (picture.size() == pixels && picture.devicePixelRatio() == dpr) return picture;
    picture = QImage(pixels, QImage::Format_RGB32);
    picture.setDevicePixelRatio(dpr);
    QPainter p(&picture);
    p.drawImage(QPointF(0, 0), backgroundPicture(dpr),
                QRectF(QPointF(box.topLeft()) * dpr, QSizeF(box.size()) * dpr));
    // From here on drawing uses the block's coordinates, as the token rectangles do. The
    // background piece had to come before, since it is placed at the picture's own origin.
    p.translate(-box.topLeft());
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font());
    QColor text = Qt::white;
    // Highlighting decides the fill even when the word is also selected; selection then shows only
    // in the dark text on the blue.
    if (look & 1) {
        QColor blue = kReadingAccent;
        blue.setAlphaF(0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(blue);
        p.drawRoundedRect(r, 4, 4);
        text = (look & 2) ? kReadingDarkText : QColor(Qt::white);
    } else if (look & 2) {
        p.setPen(Qt::NoPen);
        p.setBrush(kReadingAmber);
        p.drawRoundedRect(r, 4, 4);
        text = kReadingDarkText;
    }
    p.setPen(text);
    // drawStaticText() takes the top left corner, not the baseline, so the ascent is taken off
    // again: baseline 20 and ascent 16 put the text 4 below the chip's top.
    p.drawStaticText(QPointF(r.x() + tokens_[k].textX, r.y() + baseline_ - ascent_), texts_[k]);
    return picture;
}

// Only notes where the button went down; whether it is a tap or a drag is settled by the move and
// release handlers. The event is accepted even when ignored here, so it does not travel on to the
// parent.
void SentenceBlock::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (!shown_ || event->button() != Qt::LeftButton) return;
    pressed_ = true;
    dragging_ = false;
    pressAt_ = event->position().toPoint();
}

void SentenceBlock::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!pressed_ || !chips_) return;
    // The distance is the sum of both axes: 3 right and 3 down starts a drag, 5 right alone does
    // not. Once started, it stays a drag even if the pointer returns.
    if (!dragging_ && (event->position().toPoint() - pressAt_).manhattanLength() >= 6) {
        dragging_ = true;
        // The state needs current boxes before it can tell which word was pressed. The selection
        // begins at the press point, not where the threshold was passed.
        state_->setWordRects(index_, chipRects());
        spawn(state_->handleSelectionStart(index_, pressAt_), QStringLiteral("选择单词"));
    }
    if (dragging_) state_->handleSelectionUpdate(event->position());
}

// Finishes the gesture in one of three ways: a drag closes the selection, a click on plain text
// plays the sentence, and a click on a chip taps its word. A click between chips finds no word and
// does nothing.
void SentenceBlock::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (!pressed_) return;
    pressed_ = false;
    if (!shown_) return;
    if (dragging_) {
        dragging_ = false;
        spawn(state_->handleSelectionEnd(), QStringLiteral("选择单词结束"));
        return;
    }
    if (!chips_) {
        spawn(state_->playAppointSegment(index_), QStringLiteral("播放所选句子"));
        return;
    }
    state_->setWordRects(index_, chipRects());
    if (const std::optional<int> hit = state_->findWordIndexAtPositionIn(index_, event->position()))
        spawn(state_->wordTap(index_, *hit), QStringLiteral("点击单词"));
}

} // namespace orvan
