#pragma once
// The dark player area of the library's player page: the video, the tap area, the subtitles, the
// closing layer, the bar, the panel, the loading ring and the message, placed by hand.
#include "player/sentence_wheel_stepper.h"
#include "resource_detail.h"

#include <QLinearGradient>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

namespace orvan {

// The dark player area: the video, the tap area, the subtitles, the closing layer, the bar, the
// panel, the loading ring and the message, placed by hand over each other.
class PlayerArea : public QWidget {
public:
    explicit PlayerArea(ResourceDetail* page) : QWidget(page), page_(page) {
        setObjectName(QStringLiteral("detailPlayerArea"));
        tapTimer_.setSingleShot(true);
        tapTimer_.setInterval(250);
    }
    QWidget* video = nullptr;
    QWidget* tapArea = nullptr;
    QWidget* subtitle = nullptr;
    QWidget* closeLayer = nullptr;
    QWidget* bar = nullptr;
    QWidget* panel = nullptr;
    QWidget* spinner = nullptr;
    QWidget* message = nullptr;
    int panelWidth = 0;
    bool square = false;
    QTimer tapTimer_;
    static constexpr int kBarHeight = 110;
    static constexpr int kSubtitleBottom = 87;
    static constexpr int kPanelMargin = 10;

    void place() {
        const QRect r = rect();
        if (video) video->setGeometry(r);
        if (tapArea) tapArea->setGeometry(r);
        if (closeLayer) closeLayer->setGeometry(r);
        if (subtitle) {
            // Beside an open file panel, in the room it leaves, so the panel covers no words.
            const int room = panelWidth > 0 ? r.width() - panelWidth - kPanelMargin : r.width();
            const int w = std::max(0, room - 80);
            const int h = subtitle->heightForWidth(w);
            subtitle->setGeometry(40, r.height() - kSubtitleBottom - h, w, std::max(0, h));
        }
        if (bar) bar->setGeometry(0, r.height() - kBarHeight, r.width(), kBarHeight);
        if (panel) {
            panel->setGeometry(r.width() - panelWidth - kPanelMargin, kPanelMargin, panelWidth,
                               std::max(0, r.height() - 90));
            panel->setVisible(panelWidth > 0);
        }
        if (spinner) spinner->move((r.width() - spinner->width()) / 2, (r.height() - spinner->height()) / 2);
        if (message) {
            message->setFixedWidth(std::min(r.width() - 40, 520));
            message->adjustSize();
            message->move((r.width() - message->width()) / 2, (r.height() - message->height()) / 2);
        }
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(0x10, 0x10, 0x10));
        g.setColorAt(1, Qt::black);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        if (square)
            p.drawRect(rect());
        else
            p.drawRoundedRect(rect(), 10, 10);
    }
    void wheelEvent(QWheelEvent* e) override {
        SentenceWheelStepper::offer(e, [this](int dy) { return page_->onMouseWheel(dy); });
    }

private:
    ResourceDetail* page_;
};

} // namespace orvan
