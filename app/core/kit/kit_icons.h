#pragma once
#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QTimer;

namespace orvan {

// The application's small line icons, drawn in code so that they follow any colour and size.
enum class KitIcon {
    service,
    settings,
    checkCircle,
    error,
    cancel,
    close,
    arrowRight,
    person,
    refresh,
    minimize,
    maximize,
    restore,
    windowClose,
    search,
    resource,
    association,
    courseware,
    cleanup,
    exportFile,
    bug,
    view,
    remove,
    imageMissing,
    emptyBox,
    check,
    logo
};

class KitIcons {
public:
    static QPixmap pixmap(KitIcon icon, int size, const QColor& color);
};

// A spinning open arc: the busy mark of pending jobs and of the loading toast. The arc is
// inset by `inset` pixels and drawn with the given pen width and colour. It turns only while
// shown: a hidden spinner (a page in the background, a minimised window) wakes nothing.
class ArcSpinner : public QWidget {
public:
    ArcSpinner(int size, qreal penWidth, const QColor& color, qreal inset, QWidget* parent = nullptr,
               int stepMs = 80);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    qreal penWidth_;
    QColor color_;
    qreal inset_;
    int angle_ = 0;
    QTimer* timer_;
};

} // namespace orvan
