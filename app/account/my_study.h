#pragma once
#include "personal_list_page.h"

#include "server/collect_records.h"
#include "server/reading_records.h"
#include "server/resource_records.h"

#include <QDate>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class QLabel;
class QStackedWidget;

namespace orvan {

class RecordCardView;
class SlidePopupRoute;
class TapArea;

// The modes of the history, in the order of their buttons.
enum class StudyEnum { all, word3000, bigRead, orvanLearn };

// One day of the history: its date text ("2025年03月07日") and its records, the latest first.
struct StudyRecordGroup {
    QString date;
    std::vector<StudyRecordDto> records;
};

// The personal page "学习记录": the server's study log grouped by day, newest first, filtered by
// mode, class, review state and date, read 80 records a page while the list is scrolled to its
// end. A card reopens its video or text in the player above the whole window; the list reloads
// when the player closes, its filters kept.
//
// Every load of page 1 (a mode, filter, date or reset change, a reload) starts a new generation
// at once, even while another load runs; an answer of an older generation changes nothing. The
// loading flag belongs to the newest load and clears after a failure too. A full page of the
// server (80 records, counted before the class filter) lets the next one follow, and the next
// page is asked for at once while the list does not reach 200 pixels past the view.
class MyStudy : public PersonalListPage {
    Q_OBJECT
public:
    enum class Filter { classify, review, date };
    static constexpr int kPageSize = 80;

    // reloadDelayMs: the wait after a 三千词 video or a text closes before the list reloads.
    explicit MyStudy(QWidget* parent = nullptr, int reloadDelayMs = 500);
    ~MyStudy() override;

    static QString modeLabel(StudyEnum mode);
    static std::optional<int> modeType(StudyEnum mode);
    static QString formatDuration(qint64 seconds);
    static QColor typeColor(const QString& typeName);
    static NewFileResourceDto convertStudyRecordToNewFileResource(const StudyRecordDto& record);
    static ReadingContentListDto convertStudyRecordToReadingContentList(const StudyRecordDto& record);
    // The day key of a study time ("2025年03月07日"), none when it does not read as a date and time.
    static std::optional<QString> dayKey(const QString& studiesTime);

    // Loads one page (1 unless given).
    QCoro::Task<void> loadData(int page = 1);
    void groupStudyRecords();
    void setMode(StudyEnum mode);
    void resetFilters();
    void setDateRange(int days);
    void setCustomDate(QDate day);
    void setClassFilter(const QString& text);
    void setReviewFilter(const QString& text);
    SlidePopupRoute* showChoosePopup(Filter filter);
    SlidePopupRoute* showCustomDatePicker();
    // What a tap on a card does; completes after the player closed and the reload began.
    QCoro::Task<void> open(int group, int index);

    StudyEnum mode() const { return mode_; }
    QString classFilter() const { return classFilter_; }
    QString reviewFilter() const { return reviewFilter_; }
    QString dateLabel() const { return dateLabel_; }
    QString startDate() const { return startDate_; }
    QString endDate() const { return endDate_; }
    QString today() const;
    bool hasMore() const { return more_; }
    int nextPage() const { return nextPage_; }
    int columns() const { return columns_; }
    const std::vector<StudyRecordDto>& records() const { return records_; }
    const std::vector<StudyRecordGroup>& groups() const { return groups_; }

    QWidget* modeButton(StudyEnum mode) const;
    TapArea* filterButton(Filter filter) const;
    QLabel* filterText(Filter filter) const;
    QWidget* resetButton() const { return reset_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildHeader(QWidget* header);
    void refresh() override;
    void reload() override;
    void refreshHeader();
    void updateColumns();
    void loadMoreIfNeeded();
    void startLoad(int page);

    int reloadDelayMs_;
    StudyEnum mode_ = StudyEnum::all;
    int columns_ = 0;
    bool more_ = true;
    int nextPage_ = 1;
    QString reviewFilter_, classFilter_, dateLabel_, startDate_, endDate_;
    std::vector<StudyRecordDto> records_;
    std::vector<StudyRecordGroup> groups_;

    std::vector<std::pair<StudyEnum, QWidget*>> modeButtons_;
    TapArea* classButton_ = nullptr;
    TapArea* reviewButton_ = nullptr;
    TapArea* dateButton_ = nullptr;
    QLabel* classText_ = nullptr;
    QLabel* reviewText_ = nullptr;
    QLabel* dateText_ = nullptr;
    QLabel* classArrow_ = nullptr;
    QLabel* reviewArrow_ = nullptr;
    QLabel* dateIcon_ = nullptr;
    QWidget* reset_ = nullptr;
    QPointer<SlidePopupRoute> popup_;
};

} // namespace orvan
