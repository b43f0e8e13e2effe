#include "audio_play_page.h"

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
const QColor kAccent(0x46, 0x7D, 0xFB);
const QColor kAmber(0xFA, 0xC4, 0x17);
const QColor kDarkText(0x12, 0x12, 0x12);

const bool styled = AppStyle::addRules(QStringLiteral("audioPlayPage"), QStringLiteral(R"(
#audioPlayPage { background:#101012; }
#readingTopBar, #readingBottomBar { background:#161618; }
#readingTab { color:#FFFFFF; background:transparent; border:1px solid #3A3A40; border-radius:15px;
  font-size:14px; min-width:72px; min-height:30px; }
#readingTab[active="true"] { background:#467DFB; border-color:#467DFB; font-weight:600; }
#readingIcon { background:transparent; border:none; }
#readingPill { color:#FFFFFF; background:#1F1F23; border:1px solid #2E2E34; border-radius:16px;
  font-size:13px; min-height:32px; padding:0 12px; }
#readingPill[active="true"] { background:#467DFB; border-color:#467DFB; }
#readingStep { color:#FFFFFF; background:transparent; border:none; font-size:14px; min-height:40px; padding:0 10px; }
#readingStep:hover, #readingPill:hover, #readingTab:hover { color:#9DB8FF; }
#readingPlay { background:#467DFB; border:none; border-radius:24px; }
#readingMessage { color:#D0D0D6; font-size:16px; }
#readingButton { color:#FFFFFF; background:#467DFB; border:none; border-radius:18px; font-size:14px;
  min-width:110px; min-height:36px; }
#readingButtonLight { color:#121212; background:#E8E8EE; border:none; border-radius:18px; font-size:14px;
  min-width:110px; min-height:36px; }
#readingDrawer { background:#1B1B1F; border-left:1px solid #2E2E34; }
#readingDrawerTitle { color:#FFFFFF; font-size:15px; font-weight:700; }
#readingRow { background:#222227; border:1px solid transparent; border-radius:8px; }
#readingRow[current="true"] { border-color:#467DFB; }
#readingRowName { color:#E8E8EE; font-size:13px; }
#readingCounter { color:#FFFFFF; background:rgba(0,0,0,120); border-radius:10px; padding:2px 8px; font-size:12px; }
#readingTitle { color:#FFFFFF; font-size:16px; font-weight:600; background:transparent; }
#readingCompletedTitle { color:#FFFFFF; font-size:20px; font-weight:700; }
#readingCompletedButton { color:#FFFFFF; background:#467DFB; border:none; border-radius:20px; font-size:15px; min-height:40px; }
#readingCompletedButton:hover { background:#5B8CFF; }
)"));

QPushButton* flatButton(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setCursor(Qt::PointingHandCursor);
    // A click leaves the keys to the page; the page's own buttons take the keyboard by Tab.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

void setActive(QWidget* w, bool active) {
    if (w->property("active").toBool() == active) return;
    w->setProperty("active", active);
    w->style()->unpolish(w);
    w->style()->polish(w);
}

QPixmap loopPicture(int mode) {
    return PlayerPicture::pixmap(ChoicePopup::loopPicture(QString::number(mode)), 18, Qt::white);
}

// The gesture help: a hand with the three gestures and their Chinese captions.
class GestureHelp : public QWidget {
public:
    explicit GestureHelp(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_StyledBackground, false); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(0, 0, 0, 170));
        const QPointF c(width() / 2.0, height() / 2.0 - 40);
        QPen pen(Qt::white, 3);
        p.setPen(pen);
        // A finger.
        QPainterPath finger;
        finger.addRoundedRect(QRectF(c.x() - 12, c.y() - 10, 24, 60), 12, 12);
        p.drawPath(finger);
        p.drawEllipse(c + QPointF(0, -30), 6, 6);
        // Arrows: left and right, up and down.
        const auto arrow = [&](QPointF from, QPointF to) {
            p.drawLine(from, to);
            const QPointF d = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
            const QPointF n(-d.y(), d.x());
            p.drawLine(to, to - d * 10 + n * 6);
            p.drawLine(to, to - d * 10 - n * 6);
        };
        arrow(c + QPointF(-30, 0), c + QPointF(-80, 0));
        arrow(c + QPointF(30, 0), c + QPointF(80, 0));
        arrow(c + QPointF(0, -50), c + QPointF(0, -90));
        arrow(c + QPointF(0, 60), c + QPointF(0, 100));
        QFont f = font();
        f.setPixelSize(14);
        p.setFont(f);
        const QRectF captions(0, c.y() + 115, width(), 70);
        p.drawText(
            captions, Qt::AlignHCenter | Qt::AlignTop,
            QString::fromUtf8("左右滑动：上一页 / 下一页\n上下滑动：上一句 / 下一句\n轻点：播放 / 暂停"));
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
};

// The picture pane: the current page's picture scaled to the width, centred; taps and swipes.
class PicturePane : public QWidget {
public:
    PicturePane(AudioPlayPageState* state, QWidget* parent) : QWidget(parent), state_(state) {}
    void refresh() {
        const QString path = currentPath();
        if (path == shownPath_) return;
        shownPath_ = path;
        picture_ = {};
        if (!path.isEmpty()) {
            const QString url = AppConfig::ossBaseUrl() + path;
            if (auto cached = NetworkImage::cached(url)) {
                picture_ = *cached;
            } else {
                QPointer<PicturePane> self(this);
                spawn(
                    [](QPointer<PicturePane> self, QString url, QString path) -> QCoro::Task<void> {
                        const std::optional<QPixmap> pix = co_await NetworkImage::fetch(url);
                        if (!self || self->shownPath_ != path) co_return;
                        self->picture_ = pix.value_or(QPixmap());
                        self->update();
                    }(self, url, path),
                    QStringLiteral("阅读图片"));
            }
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x0B, 0x0B, 0x0D));
        if (picture_.isNull()) return;
        const QSizeF size = QSizeF(picture_.size()).scaled(QSizeF(width(), height()), Qt::KeepAspectRatio);
        const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                            size.height());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(target, picture_, picture_.rect());
    }
    void mousePressEvent(QMouseEvent* e) override {
        pressAt_ = e->position();
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        const QPointF d = e->position() - pressAt_;
        if (std::abs(d.x()) < 12 && std::abs(d.y()) < 12) {
            spawn(state_->userTogglePlay(), QStringLiteral("播放或暂停"));
        } else if (std::abs(d.x()) >= std::abs(d.y())) {
            spawn(d.x() > 0 ? state_->userNextPage() : state_->userPreviousPage(), QStringLiteral("翻页"));
        } else {
            spawn(d.y() > 0 ? state_->playNextTap() : state_->playPreviousTap(), QStringLiteral("切换句子"));
        }
        e->accept();
    }

private:
    QString currentPath() const {
        const auto& pages = state_->pages;
        if (pages.empty()) return {};
        if (state_->currentPageSort <= 0) return pages.front().content;
        for (const ContentItem& page : pages)
            if (page.sort == state_->currentPageSort) return page.content;
        return {};
    }
    AudioPlayPageState* state_;
    QString shownPath_ = QStringLiteral("-");
    QPixmap picture_;
    QPointF pressAt_;
};

// A button that runs its tap, or its long press after 600 ms held.
class StepButton : public QPushButton {
public:
    StepButton(const QString& text, std::function<void()> tap, std::function<void()> longPress,
               QWidget* parent)
        : QPushButton(text, parent), tap_(std::move(tap)), longPress_(std::move(longPress)) {
        setObjectName(QStringLiteral("readingStep"));
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        hold_.setSingleShot(true);
        hold_.setInterval(600);
        connect(&hold_, &QTimer::timeout, this, [this] {
            held_ = true;
            if (longPress_) longPress_();
        });
        connect(this, &QPushButton::pressed, this, [this] {
            held_ = false;
            hold_.start();
        });
        connect(this, &QPushButton::released, this, [this] { hold_.stop(); });
        connect(this, &QPushButton::clicked, this, [this] {
            if (!held_ && tap_) tap_();
        });
    }

private:
    std::function<void()> tap_, longPress_;
    QTimer hold_;
    bool held_ = false;
};

// The completion picture: a gold cup with a star.
class CupPicture : public QWidget {
public:
    explicit CupPicture(QWidget* parent) : QWidget(parent) { setFixedSize(64, 56); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kAmber);
        QPainterPath cup;
        cup.moveTo(14, 4);
        cup.lineTo(50, 4);
        cup.cubicTo(50, 30, 40, 36, 32, 36);
        cup.cubicTo(24, 36, 14, 30, 14, 4);
        p.drawPath(cup);
        p.drawRect(QRectF(29, 36, 6, 8));
        p.drawRoundedRect(QRectF(20, 44, 24, 7), 3, 3);
        p.setPen(QPen(kAmber, 3));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(4, 8, 14, 14), 90 * 16, 180 * 16);
        p.drawArc(QRectF(46, 8, 14, 14), 270 * 16, 180 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 ? 4 : 9;
            const double a = M_PI / 2 + i * M_PI / 5;
            star << QPointF(32 + r * std::cos(a), 18 - r * std::sin(a));
        }
        p.drawPolygon(star);
    }
};

// A list cover: the storage picture, or the default cover drawn in code.
class CoverPicture : public QWidget {
public:
    CoverPicture(const QString& path, QWidget* parent) : QWidget(parent) {
        setFixedSize(77, 43);
        if (path.isEmpty()) return;
        const QString url = AppConfig::ossBaseUrl() + path;
        if (auto cached = NetworkImage::cached(url)) {
            picture_ = *cached;
            return;
        }
        QPointer<CoverPicture> self(this);
        spawn(
            [](QPointer<CoverPicture> self, QString url) -> QCoro::Task<void> {
                const std::optional<QPixmap> pix = co_await NetworkImage::fetch(url);
                if (!self || !pix) co_return;
                self->picture_ = *pix;
                self->update();
            }(self, url),
            QStringLiteral("阅读封面"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(rect(), 4, 4);
        p.setClipPath(clip);
        if (picture_.isNull()) {
            p.fillRect(rect(), QColor(0x2A, 0x2A, 0x30));
            CataloguePicture::paint(p, CataloguePicture::videoCover, QRectF(26, 9, 25, 25),
                                    QColor(0x8A, 0x8A, 0x95));
            return;
        }
        // Cropped to fill.
        const QSizeF s = QSizeF(picture_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        p.drawPixmap(QRectF((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height()),
                     picture_, picture_.rect());
    }

private:
    QPixmap picture_;
};

// A row of the content list.
class ListRow : public QWidget {
public:
    ListRow(const ReadingContentListDto& entry, bool current, std::function<void()> tap, QWidget* parent)
        : QWidget(parent), tap_(std::move(tap)) {
        setObjectName(QStringLiteral("readingRow"));
        setAttribute(Qt::WA_StyledBackground, true);
        setProperty("current", current);
        setFixedHeight(76);
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 8, 8, 8);
        row->setSpacing(10);
        row->addWidget(new CoverPicture(entry.cover, this));
        auto* name = new QLabel(this);
        name->setObjectName(QStringLiteral("readingRowName"));
        name->setWordWrap(true);
        name->setToolTip(entry.name);
        const QFontMetrics fm(name->font());
        // At most two lines, cut with an ellipsis.
        QString shown = entry.name;
        if (fm.horizontalAdvance(shown) > 2 * 170) shown = fm.elidedText(shown, Qt::ElideRight, 2 * 170 - 10);
        name->setText(shown);
        row->addWidget(name, 1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (rect().contains(e->position().toPoint()) && tap_) tap_();
    }

private:
    std::function<void()> tap_;
};

// The cover over the page while the drawer is open: a tap closes the drawer.
class DrawerCover : public QWidget {
public:
    DrawerCover(std::function<void()> tap, QWidget* parent) : QWidget(parent), tap_(std::move(tap)) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 8)); }
    void mousePressEvent(QMouseEvent* e) override {
        e->accept();
        if (tap_) tap_();
    }
    void wheelEvent(QWheelEvent* e) override { e->accept(); }

private:
    std::function<void()> tap_;
};

// The frosted layer over the text pane while the text is hidden: it takes every tap and drag.
class BlurCover : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(16, 16, 18, 150)); }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
};
// A sentence as plain text: the blanks it may begin with (after a quote that closed the
// sentence before it) are not drawn.
QString shownText(const SegmentItemDto& s) {
    qsizetype i = 0;
    while (i < s.text.size() && s.text[i].isSpace())
        ++i;
    return s.text.mid(i);
}
} // namespace

// ---- The sentence block --------------------------------------------------------------------

SentenceBlock::SentenceBlock(AudioPlayPageState* state, int index, QWidget* parent)
    : QWidget(parent), state_(state), index_(index) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::PointingHandCursor);
}

QFont SentenceBlock::font() const {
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
    setAttribute(Qt::WA_OpaquePaintEvent, chips);
    fontReady_ = false;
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

void SentenceBlock::relayout() {
    fontReady_ = false;
    laidWidth_ = -1;
    updateGeometry();
    update();
}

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
    SubtitleTokens::layoutStart(tokens_, f, std::max(1, width - 16), 2);
    const QFontMetricsF metrics(f);
    baseline_ = (SubtitleTokens::tokenHeight(f) + 4 - metrics.height()) / 2 + metrics.ascent();
    ascent_ = metrics.ascent();
    chipPictures_.clear();
    texts_.clear();
    texts_.reserve(tokens_.size());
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
        return int(std::ceil(bottom)) + 8;
    }
    if (index_ < 0 || index_ >= int(state_->segments.size())) return 0;
    const QFontMetrics fm(font());
    const QRect r = fm.boundingRect(QRect(0, 0, std::max(1, width - 16), 100000), Qt::TextWordWrap,
                                    shownText(state_->segments[size_t(index_)]));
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
        state_->setWordRects(index_, chipRects());
    }
}

void SentenceBlock::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    paintTo(p, event->region());
}

void SentenceBlock::paintTo(QPainter& p, const QRegion& region) {
    if (!shown_ || index_ < 0 || index_ >= int(state_->segments.size())) {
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
        p.drawText(rect().adjusted(8, 8, -8, -8), Qt::TextWordWrap, shownText(s));
        return;
    }
    layoutChips(width());
    // The block paints all of itself (the corners in the page's colour), so a restyle repaints
    // its chips' boxes and nothing behind them.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QImage& background = backgroundPicture(dpr);
    for (const QRect& r : region)
        p.drawImage(QRectF(r), background, QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr));
    for (qsizetype k = 0; k < tokens_.size(); ++k) {
        const EnglishWord& t = tokens_[k];
        const QRect box = t.rect().toAlignedRect();
        if (!region.intersects(box)) continue;
        if (t.index < 0 || t.index >= int(s.words.size())) continue;
        const SegmentWordDto& w = s.words[size_t(t.index)];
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
        chipPictures_.clear();
    }
    return background_;
}

const QImage& SentenceBlock::chipPicture(qsizetype k, int look, qreal dpr) const {
    if (chipPictures_.size() != size_t(tokens_.size())) chipPictures_.assign(size_t(tokens_.size()), {});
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
    p.translate(-box.topLeft());
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font());
    QColor text = Qt::white;
    if (look & 1) {
        QColor blue = kAccent;
        blue.setAlphaF(0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(blue);
        p.drawRoundedRect(r, 4, 4);
        text = (look & 2) ? kDarkText : QColor(Qt::white);
    } else if (look & 2) {
        p.setPen(Qt::NoPen);
        p.setBrush(kAmber);
        p.drawRoundedRect(r, 4, 4);
        text = kDarkText;
    }
    p.setPen(text);
    p.drawStaticText(QPointF(r.x() + tokens_[k].textX, r.y() + baseline_ - ascent_), texts_[k]);
    return picture;
}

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
    if (!dragging_ && (event->position().toPoint() - pressAt_).manhattanLength() >= 6) {
        dragging_ = true;
        state_->setWordRects(index_, chipRects());
        spawn(state_->handleSelectionStart(index_, pressAt_), QStringLiteral("选择单词"));
    }
    if (dragging_) state_->handleSelectionUpdate(event->position());
}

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

// ---- The page ------------------------------------------------------------------------------

AudioPlayPage::AudioPlayPage(AudioPlayPageArgs args, AudioPlayPageServices services, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("audioPlayPage"));
    setAttribute(Qt::WA_StyledBackground, true);
    setFocusPolicy(Qt::StrongFocus);
    state_ = new AudioPlayPageState(std::move(args), std::move(services), this);
    state_->setContext(this);
    QPointer<AudioPlayPage> self(this);
    wheel_ = std::make_unique<SentenceWheelStepper>(
        [self] {
            if (self) spawn(self->state_->playNextTap(), QStringLiteral("下一句"));
        },
        [self] {
            if (self) spawn(self->state_->playPreviousTap(), QStringLiteral("上一句"));
        });
    const auto bind = [this](int key, std::function<void()> f) {
        shortcuts_.addShortcuts({ShortcutBuilder::singleKey(LogicalKey(key), std::move(f))});
    };
    AudioPlayPageState* s = state_;
    bind(Qt::Key_A, [s] { spawn(s->playPreviousTap(), QStringLiteral("上一句")); });
    bind(Qt::Key_D, [s] { spawn(s->playNextTap(), QStringLiteral("下一句")); });
    bind(Qt::Key_Left, [s] { spawn(s->playPreviousTap(), QStringLiteral("上一句")); });
    bind(Qt::Key_Right, [s] { spawn(s->playNextTap(), QStringLiteral("下一句")); });
    bind(Qt::Key_Up, [s] { spawn(s->userPreviousPage(), QStringLiteral("上一页")); });
    bind(Qt::Key_Down, [s] { spawn(s->userNextPage(), QStringLiteral("下一页")); });
    bind(Qt::Key_Space, [s] { spawn(s->userTogglePlay(), QStringLiteral("播放或暂停")); });
    bind(Qt::Key_K, [s] { spawn(s->playPreviousResourceClick(), QStringLiteral("上一篇")); });
    bind(Qt::Key_L, [s] { spawn(s->playNextResourceClick(), QStringLiteral("下一篇")); });
    bind(Qt::Key_H, [s] { s->toggleSubtitle(); });
    keySubscription_ = eventBus().listen(events::keyMappingListening, [self](const KeyEventData& e) {
        if (self) self->handleKey(e);
    });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    stack_ = new QStackedWidget(this);
    outer->addWidget(stack_);

    // Black until ready, then the loading or failure view, then the layout.
    auto* black = new QWidget(stack_);
    stack_->addWidget(black);
    auto* loading = new QWidget(stack_);
    auto* lcol = new QVBoxLayout(loading);
    lcol->addStretch(1);
    // The large spinner with the message below it, while the text loads.
    loadingSpinner_ = new ArcSpinner(48, 4, kAccent, 4, loading);
    loadingSpinner_->setObjectName(QStringLiteral("readingLoadingSpinner"));
    lcol->addWidget(loadingSpinner_, 0, Qt::AlignHCenter);
    lcol->addSpacing(16);
    loadingText_ = new QLabel(loading);
    loadingText_->setObjectName(QStringLiteral("readingMessage"));
    loadingText_->setAlignment(Qt::AlignCenter);
    lcol->addWidget(loadingText_);
    failureButtons_ = new QWidget(loading);
    auto* frow = new QHBoxLayout(failureButtons_);
    frow->addStretch(1);
    auto* reload = flatButton(QString::fromUtf8("重新加载"), "readingButton", failureButtons_);
    auto* leave = flatButton(QString::fromUtf8("返回"), "readingButtonLight", failureButtons_);
    auto reloadGuard = std::make_shared<TapThrottle>();
    connect(reload, &QPushButton::clicked, this, [this, reloadGuard] {
        if (reloadGuard->accept())
            spawn(state_->initReadContent(state_->args().contentId), QStringLiteral("重新加载阅读"));
    });
    auto backGuard = std::make_shared<TapThrottle>();
    connect(leave, &QPushButton::clicked, this, [this, backGuard] {
        if (backGuard->accept()) goBack();
    });
    PageKeys::addButton(reload, {}, 18);
    PageKeys::addButton(leave, {}, 18);
    frow->addWidget(reload);
    frow->addSpacing(16);
    frow->addWidget(leave);
    frow->addStretch(1);
    lcol->addSpacing(16);
    lcol->addWidget(failureButtons_);
    lcol->addStretch(1);
    stack_->addWidget(loading);

    layoutPage_ = new QWidget(stack_);
    auto* col = new QVBoxLayout(layoutPage_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    topBar_ = new QWidget(layoutPage_);
    topBar_->setObjectName(QStringLiteral("readingTopBar"));
    topBar_->setAttribute(Qt::WA_StyledBackground, true);
    topBar_->setFixedHeight(56);
    buildTopBar(topBar_);
    col->addWidget(topBar_);
    auto* main = new QWidget(layoutPage_);
    auto* mrow = new QHBoxLayout(main);
    mrow->setContentsMargins(0, 0, 0, 0);
    mrow->setSpacing(0);
    picturePane_ = new PicturePane(state_, main);
    counter_ = new QLabel(picturePane_);
    counter_->setObjectName(QStringLiteral("readingCounter"));
    gesture_ = new GestureHelp(picturePane_);
    auto* dismiss = flatButton(QString::fromUtf8("不再显示"), "readingButtonLight", gesture_);
    connect(dismiss, &QPushButton::clicked, this,
            [this] { spawn(state_->hideGesture(true), QStringLiteral("不再显示手势")); });
    gesture_->installEventFilter(this);
    picturePane_->installEventFilter(this);
    dismiss->setObjectName(QStringLiteral("readingGestureDismiss"));
    mrow->addWidget(picturePane_, 1);
    textPane_ = new QWidget(main);
    textPane_->installEventFilter(this);
    auto* tcol = new QVBoxLayout(textPane_);
    tcol->setContentsMargins(16, 0, 16, 0);
    textArea_ = new QScrollArea(textPane_);
    textArea_->setFrameShape(QFrame::NoFrame);
    textArea_->setWidgetResizable(true);
    textArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textArea_->setFocusPolicy(Qt::NoFocus);
    textArea_->setStyleSheet(
        QStringLiteral("QScrollArea { background:transparent; } QScrollBar { width:0px; }"));
    textArea_->viewport()->installEventFilter(this);
    column_ = new QWidget;
    column_->setStyleSheet(QStringLiteral("background:transparent;"));
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(0, 0, 0, 0);
    columnLayout_->setSpacing(6);
    textArea_->setWidget(column_);
    tcol->addWidget(textArea_);
    blur_ = new BlurCover(textPane_);
    blur_->hide();
    blur_->installEventFilter(this);
    mrow->addWidget(textPane_, 1);
    col->addWidget(main, 1);
    bottomBar_ = new QWidget(layoutPage_);
    bottomBar_->setObjectName(QStringLiteral("readingBottomBar"));
    bottomBar_->setAttribute(Qt::WA_StyledBackground, true);
    bottomBar_->setFixedHeight(72);
    buildBottomBar(bottomBar_);
    col->addWidget(bottomBar_);
    stack_->addWidget(layoutPage_);
    buildDrawer();

    // The keyboard road: Tab walks the back arrow, the top bar, the options and the sentence
    // buttons (the content list while it is open); Esc closes the list, then goes back as the
    // back arrow does, as Backspace and Alt+Left do.
    for (QWidget* button :
         QList<QWidget*>{back_, intensiveTab_, immersiveTab_, collect_, list_, previous_, play_, next_})
        PageKeys::addButton(button, {}, button == play_ ? 24 : 15);
    for (QWidget* option : options_)
        PageKeys::addButton(option, {}, 16);
    PlayerPageKeys::install(this, {.back = [this] { goBack(); },
                                   .closeLayer =
                                       [this] {
                                           if (!state_ || !state_->isShowList) return false;
                                           setDrawerOpen(false);
                                           return true;
                                       }});

    connect(state_, &AudioPlayPageState::changed, this, &AudioPlayPage::refresh);
    connect(state_, &AudioPlayPageState::wordsChanged, this, &AudioPlayPage::onWordsChanged);
    connect(state_, &AudioPlayPageState::currentSegmentChanged, this, &AudioPlayPage::onCurrentChanged);
    connect(state_, &AudioPlayPageState::completionRequested, this, &AudioPlayPage::openCompletion);
    connect(state_, &AudioPlayPageState::completionDismissed, this, &AudioPlayPage::closeCompletion);
    connect(state_, &AudioPlayPageState::panelClosed, this, &AudioPlayPage::takeFocus);
    connect(state_, &AudioPlayPageState::scrollListTo, this, [this](int row) {
        if (!state_->isShowList || !listArea_) return;
        QScrollBar* bar = listArea_->verticalScrollBar();
        listAnimation_->stop();
        listAnimation_->setStartValue(bar->value());
        listAnimation_->setEndValue(std::clamp(row * 86, bar->minimum(), bar->maximum()));
        listAnimation_->start();
    });
    refresh();
    spawn(state_->initAppPage(), QStringLiteral("打开阅读页"));
}

AudioPlayPage::~AudioPlayPage() {
    keySubscription_ = {};
    if (completion_) static_cast<ModalOverlay*>(completion_.data())->close();
    if (openPicker_) static_cast<ModalOverlay*>(openPicker_.data())->close();
    TranslationOverlayHook::closeTranslationOverlay();
    state_->dispose();
    // The state goes before the widgets that read it, and tells this half-gone page nothing.
    disconnect(state_, nullptr, this, nullptr);
    for (SentenceBlock* b : blocks_)
        b->hide();
    delete state_;
    state_ = nullptr;
}

void AudioPlayPage::buildTopBar(QWidget* bar) {
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(15, 8, 15, 8);
    back_ = CatalogueScreens::backButton(bar);
    back_->setFocusPolicy(Qt::NoFocus);
    connect(back_, &QPushButton::clicked, this, &AudioPlayPage::goBack);
    // Left and right take equal shares, so the mode tabs stay in the middle: the way back and the
    // text's title on the left, the audio state, collect and list on the right.
    auto* left = new QHBoxLayout;
    left->setSpacing(12);
    left->addWidget(back_);
    title_ = new ElidedLabel;
    title_->setObjectName(QStringLiteral("readingTitle"));
    left->addWidget(title_, 1);
    row->addLayout(left, 1);
    row->addSpacing(16);
    intensiveTab_ = flatButton(QString::fromUtf8("精读"), "readingTab", bar);
    immersiveTab_ = flatButton(QString::fromUtf8("熏听"), "readingTab", bar);
    connect(intensiveTab_, &QPushButton::clicked, this,
            [this] { state_->changeReadMode(AudioPlayPageState::intensive); });
    connect(immersiveTab_, &QPushButton::clicked, this,
            [this] { state_->changeReadMode(AudioPlayPageState::immersive); });
    row->addWidget(intensiveTab_);
    row->addSpacing(8);
    row->addWidget(immersiveTab_);
    row->addSpacing(16);
    auto* right = new QHBoxLayout;
    right->addStretch(1);
    row->addLayout(right, 1);
    // A small turning ring while the audio is not ready; it takes no room while hidden.
    buffering_ = new ArcSpinner(20, 2.5, QColor(0x9D, 0xB8, 0xFF), 2, bar);
    buffering_->setObjectName(QStringLiteral("readingBuffering"));
    buffering_->setToolTip(QString::fromUtf8("音频加载中…"));
    buffering_->hide();
    right->addWidget(buffering_);
    collect_ = flatButton(QString(), "readingIcon", bar);
    collect_->setIconSize(QSize(24, 24));
    collect_->setToolTip(QString::fromUtf8("收藏"));
    connect(collect_, &QPushButton::clicked, this,
            [this] { spawn(state_->toggleCollect(), QStringLiteral("收藏")); });
    right->addWidget(collect_);
    list_ = flatButton(QString(), "readingIcon", bar);
    list_->setIconSize(QSize(24, 24));
    list_->setToolTip(QString::fromUtf8("目录"));
    connect(list_, &QPushButton::clicked, this, [this] { setDrawerOpen(!state_->isShowList); });
    right->addWidget(list_);
}

void AudioPlayPage::buildBottomBar(QWidget* bar) {
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 10, 20, 10);
    row->setSpacing(10);
    const auto pill = [&](const char* label, PlayerPicture::Kind kind, std::function<void()> tap) {
        auto* b = flatButton(QString::fromUtf8(label), "readingPill", bar);
        b->setIcon(QIcon(PlayerPicture::pixmap(kind, 18, Qt::white)));
        b->setIconSize(QSize(18, 18));
        connect(b, &QPushButton::clicked, this, std::move(tap));
        options_ << b;
        row->addWidget(b);
        return b;
    };
    timerButton_ = pill("定时", PlayerPicture::clock, [this] { showTimerPicker(); });
    pauseButton_ = pill("单句暂停", PlayerPicture::pause, [this] { state_->toggleSinglePause(); });
    speedButton_ = pill("播放倍速", PlayerPicture::playSmall, [this] { showSpeedPicker(); });
    loopButton_ = pill("列表循环", PlayerPicture::loopList, [this] { showLoopPicker(); });
    fontButton_ = pill("字体大小", PlayerPicture::fontSize, [this] { showFontSlider(); });
    subtitleButton_ = pill("字幕", PlayerPicture::subtitles, [this] { state_->toggleSubtitle(); });
    row->addStretch(1);
    previous_ = new StepButton(
        QString::fromUtf8("上一句"), [this] { spawn(state_->playPreviousTap(), QStringLiteral("上一句")); },
        [this] { spawn(state_->userPreviousContent(), QStringLiteral("上一篇")); }, bar);
    previous_->setLayoutDirection(Qt::RightToLeft); // the label before its arrow
    previous_->setIcon(QIcon(PlayerPicture::pixmap(PlayerPicture::previous, 20, Qt::white)));
    row->addWidget(previous_);
    play_ = flatButton(QString(), "readingPlay", bar);
    play_->setFixedSize(48, 48);
    play_->setIconSize(QSize(24, 24));
    connect(play_, &QPushButton::clicked, this,
            [this] { spawn(state_->userTogglePlay(), QStringLiteral("播放或暂停")); });
    row->addWidget(play_);
    next_ = new StepButton(
        QString::fromUtf8("下一句"), [this] { spawn(state_->playNextTap(), QStringLiteral("下一句")); },
        [this] { spawn(state_->userNextContent(), QStringLiteral("下一篇")); }, bar);
    next_->setIcon(QIcon(PlayerPicture::pixmap(PlayerPicture::next, 20, Qt::white)));
    row->addWidget(next_);
    row->addStretch(1);
}

void AudioPlayPage::buildDrawer() {
    cover_ = new DrawerCover([this] { setDrawerOpen(false); }, this);
    cover_->hide();
    drawer_ = new QWidget(this);
    drawer_->setObjectName(QStringLiteral("readingDrawer"));
    drawer_->setAttribute(Qt::WA_StyledBackground, true);
    drawer_->hide();
    auto* col = new QVBoxLayout(drawer_);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(10);
    auto* head = new QHBoxLayout;
    auto* mark = new CataloguePicture(CataloguePicture::modeReading, QSize(20, 20), drawer_);
    head->addWidget(mark);
    drawerTitle_ = new QLabel(drawer_);
    drawerTitle_->setObjectName(QStringLiteral("readingDrawerTitle"));
    head->addWidget(drawerTitle_, 1);
    col->addLayout(head);
    listArea_ = new QScrollArea(drawer_);
    listArea_->setFrameShape(QFrame::NoFrame);
    listArea_->setWidgetResizable(true);
    listArea_->setFocusPolicy(Qt::NoFocus);
    listArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listArea_->setStyleSheet(QStringLiteral("QScrollArea { background:transparent; }"));
    col->addWidget(listArea_, 1);
    drawerAnimation_ = new QPropertyAnimation(drawer_, "geometry", this);
    drawerAnimation_->setDuration(250);
    drawerAnimation_->setEasingCurve(QEasingCurve::InOutCubic);
    connect(drawerAnimation_, &QPropertyAnimation::finished, this, [this] {
        // A closed drawer is not drawn at all (no sliver of it stays on the page).
        if (!state_->isShowList) drawer_->hide();
    });
    listAnimation_ = new QPropertyAnimation(listArea_->verticalScrollBar(), "value", this);
    listAnimation_->setDuration(500);
    listAnimation_->setEasingCurve(QEasingCurve::InOutCubic);
    centreAnimation_ = new QPropertyAnimation(textArea_->verticalScrollBar(), "value", this);
    centreAnimation_->setDuration(100);
    centreAnimation_->setEasingCurve(QEasingCurve::InOutCubic);
}

void AudioPlayPage::placeDrawer() {
    const int top = topBar_ ? topBar_->height() : 56;
    const QRect area(0, top, width(), height() - top);
    cover_->setGeometry(area);
    const int w = state_->isShowList ? 304 : 0;
    if (drawerAnimation_->state() != QAbstractAnimation::Running)
        drawer_->setGeometry(width() - w, top, w, area.height());
}

void AudioPlayPage::setDrawerOpen(bool open) {
    if (state_->isShowList == open) return;
    state_->setShowList(open);
    const int top = topBar_ ? topBar_->height() : 56;
    const int h = height() - top;
    const QRect closed(width(), top, 0, h);
    const QRect opened(width() - 304, top, 304, h);
    cover_->setVisible(open);
    cover_->raise();
    drawer_->show();
    drawer_->raise();
    drawerAnimation_->stop();
    drawerAnimation_->setStartValue(drawer_->isVisible() && drawer_->width() > 0 ? drawer_->geometry()
                                                                                 : (open ? closed : opened));
    drawerAnimation_->setEndValue(open ? opened : closed);
    drawerAnimation_->start();
    if (!open) takeFocus();
}

void AudioPlayPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeDrawer();
    if (topSpace_) {
        const int half = textArea_->viewport()->height() / 2;
        topSpace_->setFixedHeight(half);
        bottomSpace_->setFixedHeight(half);
    }
}

void AudioPlayPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QTimer::singleShot(0, this, [this] {
        takeFocus();
        // The panes' own sizes are known now.
        QResizeEvent resize(size(), size());
        resizeEvent(&resize);
    });
}

void AudioPlayPage::takeFocus() {
    if (isVisible()) setFocus(Qt::OtherFocusReason);
}

bool AudioPlayPage::eventFilter(QObject* watched, QEvent* event) {
    if (!textArea_) return QWidget::eventFilter(watched, event);
    if ((watched == textArea_->viewport() || watched == blur_) && event->type() == QEvent::Wheel) {
        // The wheel steps sentences and never also scrolls the text, also over the cover that
        // blurs the text while the subtitles are off.
        wheelStep(static_cast<QWheelEvent*>(event)->angleDelta().y());
        return true;
    }
    if (watched == textArea_->viewport() && event->type() == QEvent::Resize && topSpace_) {
        const int half = textArea_->viewport()->height() / 2;
        topSpace_->setFixedHeight(half);
        bottomSpace_->setFixedHeight(half);
    }
    if (watched == picturePane_ && event->type() == QEvent::Resize && gesture_ && counter_) {
        // The help covers the whole pane and the counter keeps to its corner at every size.
        gesture_->setGeometry(picturePane_->rect());
        if (auto* b = gesture_->findChild<QPushButton*>(QStringLiteral("readingGestureDismiss")))
            b->setGeometry((picturePane_->width() - 110) / 2, picturePane_->height() - 90, 110, 36);
        counter_->move(picturePane_->width() - counter_->width() - 12,
                       picturePane_->height() - counter_->height() - 12);
    }
    if (watched == textPane_ && event->type() == QEvent::Resize && blur_)
        blur_->setGeometry(textPane_->rect());
    if (watched == gesture_ && event->type() == QEvent::MouseButtonRelease) {
        spawn(state_->hideGesture(false), QStringLiteral("隐藏手势"));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool AudioPlayPage::wheelStep(int angleDeltaY) {
    if (state_->isLoading) return false;
    return wheel_->handleDelta(angleDeltaY);
}

bool AudioPlayPage::handleKey(const KeyEventData& event) {
    if (!isVisible() || !window() || !window()->isActiveWindow()) return false;
    // Keys belong to whatever dialog of ours covers the page, except the translation panel.
    const auto open = [](const QPointer<QWidget>& w) {
        auto* overlay = qobject_cast<ModalOverlay*>(w.data());
        return overlay && !overlay->isClosed();
    };
    if (open(completion_) || open(openPicker_)) return false;
    // Esc is the keyboard road's (the drawer, then back).
    if (event.key == Qt::Key_Escape) return false;
    return shortcuts_.handleKeyEvent(event);
}

QPushButton* AudioPlayPage::modeTab(int mode) const {
    return mode == AudioPlayPageState::intensive ? intensiveTab_ : immersiveTab_;
}

QPushButton* AudioPlayPage::optionButton(const QString& label) const {
    if (label == QString::fromUtf8("定时")) return timerButton_;
    if (label == QString::fromUtf8("单句暂停")) return pauseButton_;
    if (label == QString::fromUtf8("播放倍速")) return speedButton_;
    if (label == QString::fromUtf8("循环")) return loopButton_;
    if (label == QString::fromUtf8("字体大小")) return fontButton_;
    if (label == QString::fromUtf8("字幕")) return subtitleButton_;
    return nullptr;
}

SentenceBlock* AudioPlayPage::block(int index) const {
    if (index < 0 || index >= int(blocks_.size())) return nullptr;
    return blocks_[size_t(index)];
}

void AudioPlayPage::goBack() {
    setDrawerOpen(false);
    TranslationOverlayHook::closeTranslationOverlay();
    AppEventBus::emitToggleAppSidebar(eventBus(), true);
    // Opened above the whole window (from the personal page): the root stack closes it.
    if (Router* router = Router::instance(); router && router->holds(this)) {
        router->pop(this);
        return;
    }
    const QVariantMap result{{QStringLiteral("isReresh"), true},
                             {QStringLiteral("categoryId"), state_->categoryId}};
    LearningNavigatorState::back(result);
}

// ---- Drawing the state ---------------------------------------------------------------------

void AudioPlayPage::rebuildText() {
    chipsIndex_ = -1;
    for (SentenceBlock* b : blocks_)
        b->deleteLater();
    blocks_.clear();
    while (QLayoutItem* item = columnLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    const int half = std::max(0, textArea_->viewport()->height() / 2);
    topSpace_ = new QWidget(column_);
    topSpace_->setFixedHeight(half);
    columnLayout_->addWidget(topSpace_);
    for (size_t i = 0; i < state_->segments.size(); ++i) {
        auto* b = new SentenceBlock(state_, int(i), column_);
        b->setFontSize(state_->fontSize);
        blocks_.push_back(b);
        columnLayout_->addWidget(b);
    }
    bottomSpace_ = new QWidget(column_);
    bottomSpace_->setFixedHeight(half);
    columnLayout_->addWidget(bottomSpace_);
}

void AudioPlayPage::rebuildList() {
    auto* list = new QWidget;
    list->setStyleSheet(QStringLiteral("background:transparent;"));
    auto* col = new QVBoxLayout(list);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    QPointer<AudioPlayPage> self(this);
    for (const ReadingContentListDto& entry : state_->contentList) {
        const QString id = entry.id;
        auto tap = [self, id] {
            if (self) spawn(self->state_->playClickContent(id), QStringLiteral("打开文章"));
        };
        auto* row = new ListRow(entry, id == state_->contentId, tap, list);
        PageKeys::addButton(row, tap, 8);
        col->addWidget(row);
    }
    col->addStretch(1);
    listArea_->setWidget(list);
    drawerTitle_->setText(QFontMetrics(drawerTitle_->font())
                              .elidedText(state_->categoryName.value_or(QString()), Qt::ElideRight, 200) +
                          QStringLiteral("（%1）").arg(state_->contentList.size()));
}

void AudioPlayPage::refresh() {
    const AudioPlayPageState& s = *state_;
    if (!s.isPageReady) {
        stack_->setCurrentIndex(0);
        return;
    }
    if (s.isLoading || s.isLoadError) {
        stack_->setCurrentIndex(1);
        loadingText_->setText(s.loadingMessage);
        loadingSpinner_->setVisible(!s.isLoadError);
        failureButtons_->setVisible(s.isLoadError);
        if (s.isLoading && !s.isLoadError) builtGeneration_ = 0;
        return;
    }
    stack_->setCurrentIndex(2);
    if (builtGeneration_ != s.loadGeneration()) {
        builtGeneration_ = s.loadGeneration();
        rebuildText();
        listRows_ = -1;
        Q_EMIT rebuilt();
    }
    if (listRows_ != int(s.contentList.size()) ||
        (drawer_ && drawer_->property("for").toString() != s.contentId)) {
        listRows_ = int(s.contentList.size());
        drawer_->setProperty("for", s.contentId);
        rebuildList();
    }
    // Top bar.
    title_->setFullText(s.readingContent.name.value_or(QString()));
    setActive(intensiveTab_, s.readMode == AudioPlayPageState::intensive);
    setActive(immersiveTab_, s.readMode == AudioPlayPageState::immersive);
    buffering_->setVisible(s.isBuffering);
    collect_->setIcon(
        QIcon(PlayerPicture::pixmap(s.isCollected ? PlayerPicture::collectFilled : PlayerPicture::collect, 24,
                                    s.isCollected ? kAmber : QColor(Qt::white))));
    list_->setIcon(QIcon(
        PlayerPicture::pixmap(PlayerPicture::episodes, 24, s.isShowList ? kAccent : QColor(Qt::white))));
    // Picture pane.
    static_cast<PicturePane*>(picturePane_)->refresh();
    counter_->setText(QStringLiteral("%1/%2").arg(s.currentPageIndex + 1).arg(s.pageCount));
    counter_->adjustSize();
    counter_->move(picturePane_->width() - counter_->width() - 12,
                   picturePane_->height() - counter_->height() - 12);
    counter_->raise();
    gesture_->setVisible(!s.isNotShowGesture);
    if (gesture_->isVisible()) gesture_->raise();
    // Text pane.
    for (SentenceBlock* b : blocks_) {
        const int i = b->index();
        if (i >= int(s.segments.size())) continue;
        b->setShown(s.segments[size_t(i)].coverImageSort == s.currentPageSort);
        b->setFontSize(s.fontSize);
    }
    blur_->setVisible(!s.isShowSubtitle);
    if (!s.isShowSubtitle) blur_->raise();
    if (textArea_->graphicsEffect() == nullptr && !s.isShowSubtitle) {
        auto* effect = new QGraphicsBlurEffect(textArea_);
        effect->setBlurRadius(10);
        textArea_->setGraphicsEffect(effect);
    } else if (s.isShowSubtitle && textArea_->graphicsEffect()) {
        textArea_->setGraphicsEffect(nullptr);
    }
    // Bottom bar.
    const bool intensive = s.readMode == AudioPlayPageState::intensive;
    timerButton_->setVisible(!intensive);
    setActive(timerButton_, s.timerMinutes >= 1);
    pauseButton_->setVisible(intensive);
    setActive(pauseButton_, s.isSinglePause);
    setActive(speedButton_, s.speed != 1.0);
    loopButton_->setVisible(!intensive);
    setActive(loopButton_, true);
    const DialogItem loop =
        DialogItem::fromValue(AudioPlayPageState::loopModeOptions(), QString::number(s.loopMode));
    loopButton_->setText(loop.label.value_or(QString::fromUtf8("单句循环")));
    loopButton_->setIcon(QIcon(loopPicture(s.loopMode)));
    fontButton_->setVisible(intensive);
    setActive(fontButton_, s.fontSize != AudioPlayPageState::kDefaultFontSize);
    subtitleButton_->setVisible(intensive);
    setActive(subtitleButton_, s.isShowSubtitle);
    play_->setIcon(QIcon(
        PlayerPicture::pixmap(s.isPlaying ? PlayerPicture::pause : PlayerPicture::play, 24, Qt::white)));
    placeDrawer();
    if (!s.isShowList && drawerAnimation_->state() != QAbstractAnimation::Running) {
        drawer_->hide();
        cover_->hide();
    }
}

void AudioPlayPage::onWordsChanged(int segment, const QList<int>& tokens) {
    if (SentenceBlock* b = block(segment)) b->restyle(tokens);
}

void AudioPlayPage::onCurrentChanged(int segment) {
    if (chipsIndex_ != segment) {
        if (SentenceBlock* old = block(chipsIndex_)) old->setChips(false);
        chipsIndex_ = segment;
    }
    SentenceBlock* b = block(segment);
    if (!b) return;
    b->setFontSize(state_->fontSize);
    b->setChips(true);
    b->relayout();
    // After the layout settles: centred, and its chips measured for the selection.
    QPointer<AudioPlayPage> self(this);
    QTimer::singleShot(0, this, [self, segment] {
        if (!self) return;
        if (SentenceBlock* b = self->block(segment)) self->state_->setWordRects(segment, b->chipRects());
        self->centreCurrent();
    });
}

void AudioPlayPage::centreCurrent() {
    SentenceBlock* b = block(state_->currentIndex);
    if (!b) return;
    column_->layout()->activate();
    QScrollBar* bar = textArea_->verticalScrollBar();
    const int target = b->y() + b->height() / 2 - textArea_->viewport()->height() / 2;
    centreAnimation_->stop();
    centreAnimation_->setStartValue(bar->value());
    centreAnimation_->setEndValue(std::clamp(target, bar->minimum(), bar->maximum()));
    centreAnimation_->start();
}

// ---- Dialogs and pickers -------------------------------------------------------------------

void AudioPlayPage::openCompletion() {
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
    auto* again = flatButton(QString::fromUtf8("重新学习"), "readingCompletedButton", content);
    auto* next = flatButton(QString::fromUtf8("下一篇"), "readingCompletedButton", content);
    col->addWidget(again);
    col->addWidget(next);
    QPointer<AudioPlayPage> self(this);
    auto guard = std::make_shared<TapThrottle>();
    connect(again, &QPushButton::clicked, this, [self, guard] {
        if (!self || !guard->accept()) return;
        spawn(self->state_->restartLearn(), QStringLiteral("重新学习"));
    });
    connect(next, &QPushButton::clicked, this, [self, guard] {
        if (!self || !guard->accept()) return;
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
    if (completion_) static_cast<ModalOverlay*>(completion_.data())->close();
    completion_ = nullptr;
    takeFocus();
}

QWidget* AudioPlayPage::picker(QWidget* anchor, const QList<DialogItem>& items, const QString& current,
                               std::function<void(const DialogItem&)> chosen) {
    QPointer<AudioPlayPage> self(this);
    ModalOverlay* overlay = ChoicePopup::open(
        anchor, items, current, {QStringLiteral("readingPicker"), kAccent, 8},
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
    return picker(loopButton_, AudioPlayPageState::loopModeOptions(), QString::number(state_->loopMode),
                  [self](const DialogItem& item) {
                      if (self) self->state_->setLoopMode(item.valueText().toInt());
                  });
}

QWidget* AudioPlayPage::showTimerPicker() {
    QPointer<AudioPlayPage> self(this);
    return picker(timerButton_, AudioPlayPageState::timerOptions(),
                  state_->timerMinutes >= 1 ? QString::number(state_->timerMinutes) : QString(),
                  [self](const DialogItem& item) {
                      if (self) self->state_->setSleepTimer(item.valueText().toInt());
                  });
}

QWidget* AudioPlayPage::showFontSlider() {
    QPointer<AudioPlayPage> self(this);
    QWidget* popup = FontSizeAdjustment::TogglePopup(
        fontButton_,
        [self](double size) {
            if (self) self->state_->setFontSize(size);
        },
        AudioPlayPageState::kMaxFontSize, AudioPlayPageState::kMinFontSize, state_->fontSize,
        [self](double size) {
            if (self) self->state_->saveFontSize(size);
        });
    if (auto* overlay = qobject_cast<ModalOverlay*>(popup)) {
        openPicker_ = overlay;
        connect(overlay, &ModalOverlay::closed, this, &AudioPlayPage::takeFocus);
    }
    return popup;
}

} // namespace orvan
