#pragma once
#include <QDate>
#include <QWidget>

#include <functional>

namespace orvan {

// The history's dark month calendar: month steps from 2000-01 up to the present month, today
// marked, only days up to and including today choosable (by calendar day). A tap or Enter on a
// day hands it to onPicked; the arrow keys walk the days, Page Up and Page Down the months.
class CustomDatePickerWidget : public QWidget {
    Q_OBJECT
public:
    static inline const QDate kFirst{2000, 1, 1};
    static inline const QDate kLast{2100, 1, 1};

    CustomDatePickerWidget(QDate shown, QDate today, std::function<void(QDate)> onPicked,
                           QWidget* parent = nullptr);

    QDate month() const { return month_; } // the first day of the shown month
    QDate selected() const { return selected_; }
    QDate today() const { return today_; }
    // The cell of a day of the shown month (empty for another month), for tests.
    QRect dayRect(QDate day) const;
    QRect previousButton() const;
    QRect nextButton() const;
    bool choosable(QDate day) const;
    void stepMonth(int months);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QDate firstCell() const;
    QDate lastMonth() const;

    QDate month_, selected_, today_;
    std::function<void(QDate)> onPicked_;
};

} // namespace orvan
