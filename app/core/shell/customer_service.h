#pragma once
// The contact card under "客服".
#include <QWidget>
#include <qcoro/qcorotask.h>

class QLabel;

namespace orvan {

class SlidePopupRoute;

// The contact card under "客服" with the tutor's QR picture.
class CustomerService : public QWidget {
    Q_OBJECT
public:
    explicit CustomerService(QWidget* parent = nullptr);
    static SlidePopupRoute* show(QWidget* button);

private:
    QCoro::Task<void> loadQr();
    QLabel* qr_;
};

} // namespace orvan
