/*
 * Draws the small widgets of the reading page and turns their mouse input into calls. The picture
 * pane reads the page state directly and starts its coroutines on taps and swipes; the step
 * button, the list row and the drawer cover know nothing of the state and run the callbacks given
 * to them. Pictures come from the NetworkImage cache at once or from a fetch that repaints the
 * widget later, after checking that it still exists. The picture pane changes only through
 * refresh(), so its owner must call that when the current page changes.
 */
#pragma once
// The reading page's own small widgets: the gesture help, the picture pane, the step buttons
// with a long press, the list's covers and rows, and the layers over the page and its text.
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

namespace orvan::reading_page {

// The gesture help: a hand with the three gestures and their Chinese captions.
class GestureHelp : public QWidget {
public:
    explicit GestureHelp(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_StyledBackground, false); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(0, 0, 0, 170));
        // Everything is placed around this point, 40 px above the middle, which leaves room for
        // the captions below.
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
            // d is the unit vector along the arrow and n stands at a right angle to it. For the
            // left arrow d is (-1, 0), so both strokes of the head end 10 px back from the tip, 6
            // px above and below the line. The two points must differ, or the length would be
            // zero.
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
        // The captions start 115 px below the centre point, clear of the lower arrow, whose tip is
        // at 100.
        const QRectF captions(0, c.y() + 115, width(), 70);
        p.drawText(
            captions, Qt::AlignHCenter | Qt::AlignTop,
            QString::fromUtf8("左右滑动：上一页 / 下一页\n上下滑动：上一句 / 下一句\n轻点：播放 / 暂停"));
    }
    // Accepting the press keeps it from passing on to the parent widget. The help does not close
    // itself.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
};

// The picture pane: the current page's picture scaled to the width, centred; taps and swipes.
class PicturePane : public QWidget {
public:
    // The state is a plain pointer that the pane does not own, so it must outlive the pane.
    PicturePane(AudioPlayPageState* state, QWidget* parent) : QWidget(parent), state_(state) {}
    // Shows the picture of the current page and does nothing while the path is unchanged, so it
    // can be called on every state change.
    void refresh() {
        const QString path = currentPath();
        if (path == shownPath_) return;
        // The path is stored before the fetch starts, because the fetch compares it on return to
        // see whether its picture is still wanted.
        shownPath_ = path;
        // The old picture goes at once, so the pane is dark and does not show the previous page
        // while the new one loads.
        picture_ = {};
        if (!path.isEmpty()) {
            const QString url = AppConfig::ossBaseUrl() + path;
            if (auto cached = NetworkImage::cached(url)) {
                picture_ = *cached;
            } else {
                QPointer<PicturePane> self(this);
                // The lambda captures nothing and takes its values as parameters. A coroutine
                // copies its parameters into its own frame, while captures would die with the
                // temporary lambda at the end of this statement.
                spawn(
                    [](QPointer<PicturePane> self, QString url, QString path) -> QCoro::Task<void> {
                        const std::optional<QPixmap> pix = co_await NetworkImage::fetch(url);
                        // Drops the picture when the pane is gone or another page was chosen
                        // during the fetch; otherwise a slow older picture would replace the newer
                        // one.
                        if (!self || self->shownPath_ != path) co_return;
                        // A failed fetch leaves an empty picture. shownPath_ keeps the path, so
                        // refresh() does not ask for it again until another path has been shown.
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
        // The whole picture stays visible: 1600 x 900 in a pane of 800 x 600 becomes 800 x 450,
        // with 75 px left free above and below.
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
        // Less than 12 px in both directions is a tap. Otherwise the longer direction decides, and
        // a tie counts as horizontal: (40, -25) turns to the next page, (10, -30) goes to the
        // previous sentence.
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
        // A sort of zero or less means that no page is chosen yet, so the first picture is shown.
        if (state_->currentPageSort <= 0) return pages.front().content;
        for (const ContentItem& page : pages)
            if (page.sort == state_->currentPageSort) return page.content;
        // A sort that no page has gives an empty path, and the pane stays dark.
        return {};
    }
    AudioPlayPageState* state_;
    // No empty path equals this start value, so the first refresh() always gets past its
    // comparison.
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
        // Without focus the button leaves the keyboard to the page.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        hold_.setSingleShot(true);
        hold_.setInterval(600);
        // Marks the hold even when there is no long press callback; such a hold then does nothing
        // at all.
        connect(&hold_, &QTimer::timeout, this, [this] {
            held_ = true;
            if (longPress_) longPress_();
        });
        connect(this, &QPushButton::pressed, this, [this] {
            held_ = false;
            hold_.start();
        });
        connect(this, &QPushButton::released, this, [this] { hold_.stop(); });
        // Qt sends clicked after released, also after a long hold, so held_ must last until the
        // next press. Released after 300 ms, the timer is stopped and the tap runs; released after
        // 800 ms, the long press has already run at 600 ms and the tap is skipped.
        connect(this, &QPushButton::clicked, this, [this] {
            if (!held_ && tap_) tap_();
        });
    }

private:
    std::function<void()> tap_, longPress_;
    QTimer hold_;
    bool held_ = false;
};

// A list cover: the storage picture, or the default cover drawn in code.
class CoverPicture : public QWidget {
public:
    CoverPicture(const QString& path, QWidget* parent) : QWidget(parent) {
        setFixedSize(77, 43);
        // With an empty path, or after a failed fetch, picture_ stays null and paintEvent() draws
        // the default cover.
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
                // The path of a cover never changes, so only the widget's life has to be checked
                // here.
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
            // The sign is centred in the fixed 77 x 43 box: (77 - 25) / 2 is 26 and (43 - 25) / 2
            // is 9.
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
        // A plain QWidget subclass paints a style sheet background only with this attribute.
        setAttribute(Qt::WA_StyledBackground, true);
        // The style rules can select on this property. Qt does not restyle a widget when a
        // property changes later, so a row that becomes current has to be built anew or polished
        // again.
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
        // Two lines of 170 px are taken as 340. A name 335 px wide stays whole; one of 345 is cut
        // to 330, and the tooltip still holds all of it.
        if (fm.horizontalAdvance(shown) > 2 * 170) shown = fm.elidedText(shown, Qt::ElideRight, 2 * 170 - 10);
        name->setText(shown);
        row->addWidget(name, 1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Letting go outside the row cancels the tap.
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
        // The callback comes last, so this handler touches neither the event nor the cover after
        // it has run.
        e->accept();
        if (tap_) tap_();
    }
    // Wheel turns stop here, so the page under the cover does not scroll while the drawer is open.
    void wheelEvent(QWheelEvent* e) override { e->accept(); }

private:
    std::function<void()> tap_;
};

// The frosted layer over the text pane while the text is hidden: it takes every tap and drag.
class BlurCover : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // This fill only darkens what lies below; the class does no blurring itself.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(16, 16, 18, 150)); }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
};

} // namespace orvan::reading_page
