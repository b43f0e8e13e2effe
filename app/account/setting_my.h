#pragma once
#include <QDate>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QTimer;

namespace orvan {

class BirthdayWheel;
class ModalOverlay;
class TapArea;

// The profile editor "个人信息": avatar, nickname, gender, phone (read-only) and birthday as the
// preferences hold them, saved to the server and the preferences by "保 存". A picked avatar is
// uploaded at once but becomes the user's only by a save.
class SettingMy : public QWidget {
    Q_OBJECT
public:
    // Pictures accepted for the avatar, by extension and by content, and their size bound.
    static const QStringList kAvatarExtensions;
    static constexpr qint64 kAvatarMaxBytes = 5 * 1024 * 1024;

    explicit SettingMy(QWidget* parent = nullptr);
    ~SettingMy() override;

    // The date a stored birth-date text denotes (ISO date, or date and time separated by "T" or a
    // space), 2000-01-01 when it does not parse.
    static QDate getBirthday(const QString& text);
    // 1 to the number of days of that month; a month outside 1 to 12 raises "月份必须在1-12之间".
    static QList<int> getDaysInMonth(int year, int month);
    // The saved form of a selection: "1990-07-05 00:00:00.000", a day past the month's end
    // carrying over into the next month.
    static QString birthDateText(int year, int month, int day);

    // Loads the fields from the preferences (run at start).
    QCoro::Task<void> init();
    // The dialog, the checks, the signing and the upload of a new avatar picture.
    QCoro::Task<void> pickAvatar();
    // Checks and uploads a picked file; its key is taken over when the storage kept it.
    QCoro::Task<void> updateAvatar(QString path);
    // "保 存".
    QCoro::Task<void> save();
    void openBirthdayPopup();

    bool isLoaded() const { return loaded_; }
    bool isSaving() const { return saving_; }
    bool isUploading() const { return uploading_; }
    QString nickname() const;
    QString gender() const { return gender_; }
    QString phone() const { return phone_; }
    QString avatarKey() const { return avatarKey_; }
    int selectedYear() const { return year_; }
    int selectedMonth() const { return month_; }
    int selectedDay() const { return day_; }
    QList<int> yearList() const { return years_; }
    QList<int> dayList() const { return days_; }
    // The three boxes' texts (year, month, day) as shown.
    QStringList birthdayBoxes() const;
    QLineEdit* nicknameEdit() const { return nicknameEdit_; }
    QLineEdit* phoneEdit() const { return phoneEdit_; }
    TapArea* avatarArea() const { return avatarArea_; }
    TapArea* genderButton(const QString& text) const;
    TapArea* birthdayArea() const { return birthdayArea_; }
    TapArea* saveButton() const { return saveButton_; }
    // The open birthday popup's panel and its parts (nullptr when closed).
    QWidget* birthdayPanel() const;
    BirthdayWheel* wheel(int column) const; // 0 year, 1 month, 2 day
    TapArea* popupButton(const QString& text) const;
    void chooseGender(const QString& text);

Q_SIGNALS:
    void avatarShown(); // the picture of the current key has been drawn (tests)

private:
    void buildPage();
    void refresh();
    void refreshAvatar();
    // The save button's busy look ("保存中…" with a turning mark) while the profile is saved.
    void setSaving(bool saving);
    QCoro::Task<void> loadAvatar(QString key, int generation);
    void onWheelSettled(int column, int value);
    void recomputeDays();
    void resetToLoadedBirthday();
    void closePopup();
    QString validateAvatarFile(const QString& path) const;

    bool loaded_ = false;
    bool saving_ = false;
    bool uploading_ = false;
    bool saveAfterUpload_ = false;
    int avatarGeneration_ = 0;
    int pickGeneration_ = 0;
    QString gender_;
    QString phone_;
    QString avatarKey_;
    QString birthdayText_;
    int year_ = 2000, month_ = 1, day_ = 1;
    QList<int> years_, months_, days_;

    QLabel* avatar_ = nullptr;
    TapArea* avatarArea_ = nullptr;
    QLineEdit* nicknameEdit_ = nullptr;
    QLineEdit* phoneEdit_ = nullptr;
    std::vector<std::pair<QString, TapArea*>> genderButtons_;
    QList<QLabel*> birthdayBoxes_;
    QWidget* yearBox_ = nullptr;
    TapArea* phoneArea_ = nullptr;
    TapArea* birthdayArea_ = nullptr;
    TapArea* saveButton_ = nullptr;
    QWidget* saveSpinner_ = nullptr;
    QPointer<ModalOverlay> popup_;
    QList<QPointer<BirthdayWheel>> wheels_;
};

// One column of the birthday popup: items 35 high that snap to whole items, dragged with the
// mouse, turned with the wheel or a touchpad. The item under the middle line is the wheel's; the
// item equal to the selection is filled with the accent.
class BirthdayWheel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kItemHeight = 35;
    BirthdayWheel(QList<int> items, bool padded, std::function<int()> selection, int settleDelayMs = 150,
                  QWidget* parent = nullptr);
    void setItems(QList<int> items);
    // What the wheel highlights (nothing once cleared).
    void setSelection(std::function<int()> selection) { selection_ = std::move(selection); }
    QList<int> items() const { return items_; }
    // Moves to the item without settling (a value not in the list leaves the wheel where it is).
    void jumpTo(int value);
    // The item under the middle line.
    int centredIndex() const;
    int centredValue() const { return items_.value(centredIndex()); }
    // Turns by whole items and settles (what a wheel notch does).
    void step(int items);
    QString itemText(int value) const;

Q_SIGNALS:
    void settled(int value);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    qreal maxOffset() const;
    void settle();

    QList<int> items_;
    bool padded_;
    std::function<int()> selection_;
    qreal offset_ = 0;
    std::optional<qreal> dragFrom_;
    qreal dragStartOffset_ = 0;
    QTimer* settleTimer_;
};

} // namespace orvan
