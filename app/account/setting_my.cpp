/*
 * Shows and edits the personal data: avatar, nickname, gender and birthday, with the phone number
 * for reading only. The page is built first with default values; init then loads the stored ones
 * and sets loaded_, and until then neither saving nor the birthday popup works. The selected year,
 * month and day are shared by the three boxes, the popup's wheels and save, and a wheel that
 * settles writes them at once. Picking an avatar uploads it and changes only the page's key; save
 * sends everything to the server and then updates the preferences. Coroutines check after waiting
 * that the page still exists.
 */
#include "setting_my.h"

#include "personal_icons.h"

#include "core/base/build_settings.h"
#include "core/base/clock.h"
#include "core/base/event_bus.h"
#include "core/base/file_picker.h"
#include "core/base/log.h"
#include "core/base/spawn.h"
#include "core/kit/app_style.h"
#include "core/kit/avatar_picture.h"
#include "core/kit/kit_icons.h"
#include "core/kit/kit_toast.h"
#include "core/kit/modal_overlay.h"
#include "core/kit/network_image.h"
#include "core/kit/overlay_host.h"
#include "core/kit/page_keys.h"
#include "core/kit/popup_keys.h"
#include "core/kit/tap_area.h"
#include "core/kit/view_extensions.h"
#include "core/session/prefs_manager.h"
#include "server/oss_api.h"
#include "server/user_manager_api.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace orvan {

namespace {
const QColor kMyAccent(0x42, 0x85, 0xFE);

// The field's right padding of 40 keeps typed text clear of the icon that addTrailingIcon puts
// there.
const bool settingMyStyled = AppStyle::addRules(QStringLiteral("settingMy"), QStringLiteral(R"(
#settingMy { background:#191919; border-radius:10px; }
#settingMy QLineEdit { background:#2A2A2A; color:#FFFFFF; border:1px solid #3A3A3A; border-radius:8px;
  padding:0 40px 0 12px; font-size:15px; }
#settingMy QLineEdit:focus { border:1px solid #4285FE; }
#settingMy QLineEdit:disabled { color:#9A9A9A; background:#222222; }
QLabel#birthdayBox { background:#2A2A2A; color:#FFFFFF; border:1px solid #3A3A3A; border-radius:8px; font-size:15px; }
#birthdayPanel { background:#262626; border:1px solid #3A3A3A; border-radius:10px; }
)"));

// A label of a form row, left of its control.
QLabel* rowLabel(const QString& text) {
    auto* label = makeLabel(text, QStringLiteral("#C8C8C8"), 15);
    label->setFixedWidth(80);
    return label;
}

QWidget* formRow(const QString& label, QWidget* control) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(rowLabel(label));
    layout->addWidget(control);
    layout->addStretch(1);
    return row;
}

// An icon drawn inside the right end of a text field.
void addTrailingIcon(QLineEdit* edit, PersonalIcon icon) {
    // The icon is placed once and does not follow later size changes, so the field must have its
    // final size by now. In a field of 360 by 44 it lands at 330, 13.
    auto* mark = new QLabel(edit);
    mark->setPixmap(PersonalIcons::pixmap(icon, 18, QColor(0x9A, 0x9A, 0x9A)));
    mark->setFixedSize(18, 18);
    // Lets a click on the icon reach the field below it.
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    mark->move(edit->width() - 30, (edit->height() - 18) / 2);
}

// A button drawn as a filled or outlined box with a centred text.
QLabel* buttonBox(const QString& text, QSize size, bool filled) {
    // The label stays reachable inside its tap area: refresh and setSaving find it there and
    // replace its style sheet, so both must repeat the look given here.
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedSize(size);
    label->setStyleSheet(
        filled ? QStringLiteral("background:#4285FE; color:#FFFFFF; border-radius:8px; font-size:15px;")
               : QStringLiteral("background:#2A2A2A; color:#FFFFFF; border:1px solid #4A4A4A; "
                                "border-radius:8px; font-size:15px;"));
    return label;
}

// The drawn stand-in picture, cut to the avatar's circle like a loaded one.
QPixmap roundPlaceholder() {
    return AvatarPicture::circle(AvatarPicture::avatarPlaceholder(100), 100);
}

const QString kUploadFailed = QString::fromUtf8("头像上传失败");
} // namespace

// Serves the file dialog and the check of the chosen file. The entries must be lower case, as the
// check lowers the file's extension before comparing.
const QStringList SettingMy::kAvatarExtensions{QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                               QStringLiteral("png"), QStringLiteral("gif")};

SettingMy::SettingMy(QWidget* parent) : QWidget(parent) {
    (void)settingMyStyled;
    setObjectName(QStringLiteral("settingMy"));
    setAttribute(Qt::WA_StyledBackground, true);
    months_.clear();
    for (int m = 1; m <= 12; ++m)
        months_ << m;
    days_ = getDaysInMonth(year_, month_);
    buildPage();
    // Started last, because init writes into the widgets that buildPage creates.
    spawn(init(), QString::fromUtf8("个人信息"));
}

SettingMy::~SettingMy() {
    // The popup belongs to this page: it goes with it, its wheels no longer reading the selection.
    for (const auto& w : wheels_)
        if (w) w->setSelection({});
    if (popup_) popup_->close();
}

// ---- pure rules ----

QDate SettingMy::getBirthday(const QString& text) {
    const QString t = text.trimmed();
    // The first ten characters give the date. "2001-02-03 00:00:00.000" reads as 3 February 2001,
    // while "2001-02-30" is no date and ends as the default of 1 January 2000.
    QDate date = QDate::fromString(t.left(10), Qt::ISODate);
    if (t.size() > 10) {
        // A date and time: the whole text must read as one (a space may stand for the "T").
        QString joined = t;
        if (joined.size() > 10 && joined[10] == QLatin1Char(' ')) joined[10] = QLatin1Char('T');
        if (!QDateTime::fromString(joined, Qt::ISODateWithMs).isValid() &&
            !QDateTime::fromString(joined, Qt::ISODate).isValid())
            date = QDate();
    }
    return date.isValid() ? date : QDate(2000, 1, 1);
}

QList<int> SettingMy::getDaysInMonth(int year, int month) {
    // A month outside 1 to 12 is an error of the caller and not corrected, so callers must pass a
    // valid one.
    if (month < 1 || month > 12) throw std::invalid_argument("月份必须在1-12之间");
    QList<int> days;
    // The calendar supplies the length: February has 29 days in 2024 and 28 in 2023.
    const int n = QDate(year, month, 1).daysInMonth();
    for (int d = 1; d <= n; ++d)
        days << d;
    return days;
}

QString SettingMy::birthDateText(int year, int month, int day) {
    // Counts on from 1 January, so a day beyond the month's end rolls over instead of failing:
    // 2001, 2, 30 becomes 2001-03-02. recomputeDays keeps the selection from getting there. The
    // text is in a form that getBirthday reads back.
    const QDate date = QDate(year, 1, 1).addMonths(month - 1).addDays(day - 1);
    return date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00.000");
}

// ---- page ----

void SettingMy::buildPage() {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(40, 30, 40, 30);
    col->setSpacing(22);
    col->addWidget(makeLabel(QString::fromUtf8("个人信息"), QStringLiteral("#FFFFFF"), 24, 700));

    avatar_ = new QLabel;
    avatar_->setFixedSize(100, 100);
    avatar_->setPixmap(roundPlaceholder());
    avatarArea_ = new TapArea(avatar_, [this] { spawn(pickAvatar(), QString::fromUtf8("选择头像")); });
    avatarArea_->setObjectName(QStringLiteral("avatarArea"));
    avatarArea_->setCursor(Qt::PointingHandCursor);
    avatarArea_->setToolTip(QString::fromUtf8("更换头像"));
    col->addWidget(formRow(QString::fromUtf8("头像"), avatarArea_));

    nicknameEdit_ = new QLineEdit;
    nicknameEdit_->setObjectName(QStringLiteral("nicknameEdit"));
    nicknameEdit_->setPlaceholderText(QString::fromUtf8("请输入昵称..."));
    nicknameEdit_->setFixedSize(360, 44);
    addTrailingIcon(nicknameEdit_, PersonalIcon::edit);
    col->addWidget(formRow(QString::fromUtf8("昵称"), nicknameEdit_));

    auto* genders = new QWidget;
    auto* genderRow = new QHBoxLayout(genders);
    genderRow->setContentsMargins(0, 0, 0, 0);
    genderRow->setSpacing(16);
    for (const char* text : {"男", "女"}) {
        // The same text is the button's caption, part of its object name and the value stored in
        // gender_, which refresh compares to find the chosen button.
        const QString g = QString::fromUtf8(text);
        auto* button = new TapArea(buttonBox(g, QSize(100, 40), false), [this, g] { chooseGender(g); });
        button->setObjectName(QStringLiteral("gender") + g);
        button->setCursor(Qt::PointingHandCursor);
        genderRow->addWidget(button);
        genderButtons_.push_back({g, button});
    }
    col->addWidget(formRow(QString::fromUtf8("性别"), genders));

    phoneEdit_ = new QLineEdit;
    phoneEdit_->setObjectName(QStringLiteral("phoneEdit"));
    phoneEdit_->setPlaceholderText(QString::fromUtf8("请输入手机号..."));
    phoneEdit_->setFixedSize(360, 44);
    phoneEdit_->setEnabled(false);
    // The disabled field still answers a tap: the area around it takes the click.
    phoneEdit_->setAttribute(Qt::WA_TransparentForMouseEvents);
    addTrailingIcon(phoneEdit_, PersonalIcon::phone);
    auto* phoneArea =
        new TapArea(phoneEdit_, [] { KitToast::showText(QString::fromUtf8("请联系客服修改手机号"), 3000); });
    phoneArea->setObjectName(QStringLiteral("phoneArea"));
    phoneArea_ = phoneArea;
    col->addWidget(formRow(QString::fromUtf8("手机号"), phoneArea));

    auto* boxes = new QWidget;
    auto* boxRow = new QHBoxLayout(boxes);
    boxRow->setContentsMargins(0, 0, 0, 0);
    boxRow->setSpacing(10);
    for (int i = 0; i < 3; ++i) {
        auto* box = new QLabel;
        box->setObjectName(QStringLiteral("birthdayBox"));
        box->setAlignment(Qt::AlignCenter);
        box->setFixedSize(i == 0 ? 100 : 70, 44);
        boxRow->addWidget(box);
        // The order year, month, day matters, as refresh fills the boxes by position.
        birthdayBoxes_ << box;
    }
    // The popup is placed relative to this box.
    yearBox_ = birthdayBoxes_.first();
    auto* calendar = new QLabel;
    calendar->setPixmap(PersonalIcons::pixmap(PersonalIcon::calendar, 22, QColor(0x9A, 0x9A, 0x9A)));
    boxRow->addWidget(calendar);
    birthdayArea_ = new TapArea(boxes, [this] { openBirthdayPopup(); });
    birthdayArea_->setObjectName(QStringLiteral("birthdayArea"));
    birthdayArea_->setCursor(Qt::PointingHandCursor);
    col->addWidget(formRow(QString::fromUtf8("生日"), birthdayArea_));

    saveButton_ = new TapArea(buttonBox(QString::fromUtf8("保 存"), QSize(200, 44), true),
                              [this] { spawn(save(), QString::fromUtf8("保存个人信息")); });
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    saveButton_->setCursor(Qt::PointingHandCursor);
    // A child of the button's label, so it is drawn over it. The fixed position centres it
    // vertically, (44 - 16) / 2 = 14, and setSaving pads the text to make room at its left.
    saveSpinner_ = new ArcSpinner(16, 2, Qt::white, 2, saveButton_->findChild<QLabel*>());
    saveSpinner_->setObjectName(QStringLiteral("saveSpinner"));
    saveSpinner_->move(62, 14);
    saveSpinner_->hide();
    auto* saveRow = new QHBoxLayout;
    // The label width of 80 plus the row spacing of 16, which lines the button up with the
    // controls above.
    saveRow->addSpacing(96);
    saveRow->addWidget(saveButton_);
    saveRow->addStretch(1);
    col->addSpacing(10);
    col->addLayout(saveRow);
    col->addStretch(1);

    // Tab walks the avatar, the nickname, the gender buttons, the phone, the birthday and the save
    // button among the window's stops; Enter or Space on a button presses it, Enter in the
    // nickname saves.
    PageKeys::install(this);
    // The second number is the corner radius. 50 is half the avatar's side and so gives a circle.
    QList<std::pair<TapArea*, int>> buttons{{avatarArea_, 50}};
    for (const auto& [g, button] : genderButtons_)
        buttons.append({button, 8});
    buttons << std::pair<TapArea*, int>{phoneArea_, 8} << std::pair<TapArea*, int>{birthdayArea_, 8}
            << std::pair<TapArea*, int>{saveButton_, 8};
    for (const auto& [tap, radius] : buttons)
        PageKeys::addButton(
            tap, [tap] { tap->tap(); }, radius, [tap] { return tap->frameRect(); });
    PageKeys::addField(nicknameEdit_, nullptr, 8,
                       [this] { spawn(save(), QString::fromUtf8("保存个人信息")); });
    refresh();
}

QCoro::Task<void> SettingMy::init() {
    // The page can be closed during any of the reads below, so each is followed by a check. The
    // values are applied together after the last one, and the page does not show a half-loaded
    // state.
    QPointer self(this);
    const std::optional<QString> nickname = co_await PrefsManager::getNickName();
    if (!self) co_return;
    const std::optional<QString> gender = co_await PrefsManager::getGender();
    if (!self) co_return;
    const std::optional<QString> phone = co_await PrefsManager::getPhone();
    if (!self) co_return;
    const std::optional<QString> avatar = co_await PrefsManager::getAvatar();
    if (!self) co_return;
    const std::optional<QString> birthDate = co_await PrefsManager::getBirthDate();
    if (!self) co_return;
    // A value never written reads as the editor's prompt, as text the user can keep or replace.
    nicknameEdit_->setText(nickname.value_or(QString::fromUtf8("请修改")));
    // The prompt equals neither button's text, so no gender is highlighted until one is chosen.
    gender_ = gender.value_or(QString::fromUtf8("请选择"));
    phone_ = phone.value_or(QString());
    avatarKey_ = avatar.value_or(QString());
    birthdayText_ = birthDate.value_or(QString());

    const QDate birthday = getBirthday(birthdayText_);
    const int currentYear = Clock::instance().now().date().year();
    // A stored year in the future is lowered to the current one.
    year_ = std::min(birthday.year(), currentYear);
    month_ = birthday.month();
    day_ = birthday.day();
    years_.clear();
    // Lists 80 years and ends with last year: in 2030 it runs from 1950 to 2029.
    for (int y = currentYear - 80; y <= currentYear - 1; ++y)
        years_ << y;
    // The day list follows the selection from the start, so the boxes always show a real date.
    recomputeDays();
    // Set after all values are in place, as it allows save to send them and the popup to open.
    loaded_ = true;
    refreshAvatar();
    refresh();
}

void SettingMy::refresh() {
    // Brings the widgets in line with the stored state. The nickname is left out on purpose of the
    // flow: its text lives in the field itself, and typing must survive a refresh.
    for (const auto& [g, button] : genderButtons_) {
        auto* box = button->findChild<QLabel*>();
        const bool chosen = g == gender_;
        box->setStyleSheet(
            chosen ? QStringLiteral("background:#4285FE; color:#FFFFFF; border-radius:8px; font-size:15px;")
                   : QStringLiteral("background:#2A2A2A; color:#FFFFFF; border:1px solid #4A4A4A; "
                                    "border-radius:8px; font-size:15px;"));
    }
    phoneEdit_->setText(phone_);
    birthdayBoxes_[0]->setText(QString::number(year_));
    birthdayBoxes_[1]->setText(QString::number(month_));
    birthdayBoxes_[2]->setText(QString::number(day_));
    for (const auto& wheel : wheels_)
        if (wheel) wheel->update();
}

QString SettingMy::nickname() const {
    return nicknameEdit_->text();
}

QStringList SettingMy::birthdayBoxes() const {
    QStringList out;
    for (QLabel* box : birthdayBoxes_)
        out << box->text();
    return out;
}

TapArea* SettingMy::genderButton(const QString& text) const {
    for (const auto& [g, button] : genderButtons_)
        if (g == text) return button;
    return nullptr;
}

void SettingMy::chooseGender(const QString& text) {
    gender_ = text;
    refresh();
}

// ---- avatar ----

void SettingMy::refreshAvatar() {
    // Counts even when no load follows. If load 1 is still running when the key changes and the
    // counter becomes 2, its late picture is dropped and cannot replace the newer one or the
    // placeholder.
    const int generation = ++avatarGeneration_;
    const QString base = AppConfig::ossBaseUrl();
    if (avatarKey_.isEmpty() || base.isEmpty()) {
        avatar_->setPixmap(roundPlaceholder());
        return;
    }
    spawn(loadAvatar(base + avatarKey_, generation), QString::fromUtf8("加载头像"));
}

QCoro::Task<void> SettingMy::loadAvatar(QString url, int generation) {
    QPointer self(this);
    const std::optional<QPixmap> picture = co_await NetworkImage::fetch(url);
    if (!self || generation != avatarGeneration_) co_return; // the page is gone, or a newer key
    // A failed load shows the placeholder and still emits avatarShown; the early return in
    // refreshAvatar emits nothing.
    avatar_->setPixmap(picture ? AvatarPicture::circle(*picture, 100) : roundPlaceholder());
    Q_EMIT avatarShown();
}

QString SettingMy::validateAvatarFile(const QString& path) const {
    // An empty result means the file is accepted, any other text is the message for the user. The
    // name, existence and size are checked before the content is opened.
    const QString wrongType = QString::fromUtf8("请选择 jpg、png 或 gif 图片");
    const QFileInfo info(path);
    if (!kAvatarExtensions.contains(info.suffix().toLower()) || !info.isFile()) return wrongType;
    // A file of exactly the limit passes.
    if (info.size() > kAvatarMaxBytes) return QString::fromUtf8("图片不能超过 5MB");
    // The content decides, not the name: a renamed text or video file is refused here.
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (!reader.canRead() || !(format == "jpeg" || format == "png" || format == "gif")) return wrongType;
    return {};
}

QCoro::Task<void> SettingMy::pickAvatar() {
    // updateAvatar asks again, because another upload can begin while the file dialog is open.
    if (uploading_) co_return; // one upload at a time
    QPointer self(this);
    QString path;
    try {
        path = co_await FilePicker::openFile(QString::fromUtf8("图片"), kAvatarExtensions);
    } catch (const std::exception& e) {
        Log::error(QString::fromUtf8("文件选择错误: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self || path.isEmpty()) co_return;
    co_await updateAvatar(path);
}

QCoro::Task<void> SettingMy::updateAvatar(QString path) {
    if (uploading_) co_return;
    const QString problem = validateAvatarFile(path);
    if (!problem.isEmpty()) {
        KitToast::showWarning(problem, 2000);
        co_return;
    }
    QPointer self(this);
    // Set before the first wait, so a second call made during the upload returns at once and save
    // knows to hold back.
    uploading_ = true;
    const int generation = ++pickGeneration_;
    bool stored = false;
    QString key;
    const std::optional<json::Json> signing =
        co_await OSSApi::ossSign(QFileInfo(path).fileName(), QStringLiteral("avatarpath"));
    if (signing && signing->is_object() && signing->contains("dir") && signing->at("dir").is_string()) {
        // The "dir" value of the signature becomes the avatar's key if the upload succeeds;
        // refreshAvatar appends it to the base address.
        key = QString::fromStdString(signing->at("dir").get<std::string>());
        try {
            stored = co_await OSSApi::uploadFile(signing, path);
        } catch (const std::exception& e) {
            Log::error(QString::fromUtf8("文件选择错误: ") + QString::fromUtf8(e.what()));
        }
    } else {
        Log::error(QString::fromUtf8("文件选择错误: 没有上传签名"));
    }
    if (!self) co_return; // the page closed meanwhile: nothing of it changes
    // Must be cleared before the deferred save below, which would otherwise put itself off again.
    uploading_ = false;
    if (generation == pickGeneration_) {
        // After a failure avatarKey_ is unchanged, so the earlier picture stays.
        if (stored && !key.isEmpty()) {
            avatarKey_ = key;
            refreshAvatar();
        } else {
            KitToast::showWarning(kUploadFailed, 2000);
        }
    }
    if (saveAfterUpload_) {
        // Cleared first, so one request leads to one save. That save also runs after a failed
        // upload and then sends the earlier key.
        saveAfterUpload_ = false;
        spawn(save(), QString::fromUtf8("保存个人信息"));
    }
}

// ---- save ----

QCoro::Task<void> SettingMy::save() {
    // Refuses a second save while one is running, and one before the stored values have arrived,
    // which would send the defaults.
    if (saving_ || !loaded_) co_return;
    if (nicknameEdit_->text().trimmed().isEmpty()) {
        KitToast::showWarning(QString::fromUtf8("请输入昵称"), 2000);
        co_return;
    }
    if (uploading_) {
        // The picture on its way is part of what the user saves: save once it has arrived.
        saveAfterUpload_ = true;
        co_return;
    }
    QPointer self(this);
    setSaving(true);
    // Copies are taken before the first request, so edits made meanwhile do not mix in, and the
    // server and the preferences get the same values.
    const QString gender = gender_;
    const QString nickname = nicknameEdit_->text();
    const QString avatar = avatarKey_;
    const QString birthDate = birthDateText(year_, month_, day_);
    bool ok = false;
    try {
        // Each call only after the one before it was taken; a refusal stops the rest.
        ok = co_await UserManagerApi::UpdateGender(gender);
        // If the avatar is refused, gender and nickname have already been changed on the server,
        // but no preference is written.
        if (ok) ok = co_await UserManagerApi::UpdateNickname(nickname);
        if (ok) ok = co_await UserManagerApi::UpdateAvatar(avatar);
        if (ok) ok = co_await UserManagerApi::UpdateBirthday(birthDate);
        if (ok) {
            co_await PrefsManager::setAvatar(avatar);
            co_await PrefsManager::setGender(gender);
            co_await PrefsManager::setNickName(nickname);
            co_await PrefsManager::setBirthDate(birthDate);
            // Sent after the preferences are written, so a listener that reads them finds the new
            // values.
            EventBus::instance().emit(events::appHeaderLeftRefresh, true);
        }
    } catch (const std::exception& e) {
        Log::warn(QString::fromUtf8("保存个人信息失败: ") + QString::fromUtf8(e.what()));
        ok = false;
    }
    // Comes before the check of the page, so the user learns the result even after closing it.
    KitToast::showText(ok ? QString::fromUtf8("保存成功") : QString::fromUtf8("保存失败"), 2000);
    if (!self) co_return;
    setSaving(false);
    refresh();
}

void SettingMy::setSaving(bool saving) {
    // This flag, and not the button's look, is what makes save refuse a second run.
    saving_ = saving;
    // While the requests run the button says so and turns, and takes no second tap.
    auto* box = saveButton_->findChild<QLabel*>();
    box->setText(saving ? QString::fromUtf8("保存中…") : QString::fromUtf8("保 存"));
    box->setStyleSheet(
        saving ? QStringLiteral("background:#2F5FB0; color:#C9D8F5; border-radius:8px; font-size:15px;"
                                " padding-left:22px;")
               : QStringLiteral("background:#4285FE; color:#FFFFFF; border-radius:8px; font-size:15px;"));
    saveSpinner_->setVisible(saving);
    saveButton_->setCursor(saving ? Qt::BusyCursor : Qt::PointingHandCursor);
}

// ---- birthday popup ----

void SettingMy::recomputeDays() {
    days_ = getDaysInMonth(year_, month_);
    // From 31 March a change to February 2023 gives 28 days, so the day becomes 28.
    if (day_ > days_.size()) day_ = int(days_.size());
    // Null while no popup is open, as when init calls this.
    if (BirthdayWheel* dayWheel = wheel(2)) {
        dayWheel->setItems(days_);
        // Follows setItems because the position is looked up in the new list. jumpTo emits no
        // signal, so this does not lead back into onWheelSettled.
        dayWheel->jumpTo(day_);
    }
}

void SettingMy::onWheelSettled(int column, int value) {
    // The columns are year, month and day. The first two change the length of the month, so the
    // day list is built again. The boxes behind the popup follow immediately, and "取消" has to undo
    // them.
    if (column == 0) {
        year_ = value;
        recomputeDays();
    } else if (column == 1) {
        month_ = value;
        recomputeDays();
    } else {
        day_ = value;
    }
    refresh();
}

void SettingMy::resetToLoadedBirthday() {
    // Returns to the birthday that was loaded, not to the selection at the moment the popup
    // opened, so choices confirmed earlier in the page are dropped as well.
    const QDate birthday = getBirthday(birthdayText_);
    year_ = birthday.year();
    month_ = birthday.month();
    day_ = birthday.day();
    recomputeDays();
    refresh();
}

void SettingMy::closePopup() {
    // May be called with no popup open; openBirthdayPopup does so to replace an earlier one.
    if (popup_) popup_->close();
    popup_ = nullptr;
    wheels_.clear();
}

QWidget* SettingMy::birthdayPanel() const {
    // The popup can close by a tap outside it, without closePopup, so the pointer alone does not
    // tell whether it is open.
    return popup_ && !popup_->isClosed() ? popup_->panel() : nullptr;
}

BirthdayWheel* SettingMy::wheel(int column) const {
    if (!birthdayPanel()) return nullptr;
    // value() gives a null pointer for a column that is not in the list.
    return wheels_.value(column).data();
}

TapArea* SettingMy::popupButton(const QString& text) const {
    QWidget* panel = birthdayPanel();
    if (!panel) return nullptr;
    for (TapArea* tap : panel->findChildren<TapArea*>())
        if (auto* label = tap->findChild<QLabel*>(); label && label->text() == text) return tap;
    return nullptr;
}

void SettingMy::openBirthdayPopup() {
    if (!loaded_) return;
    closePopup();
    QWidget* window = OverlayHost::window();
    if (!window) return;

    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("birthdayPanel"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    panel->setFixedSize(310, 200);
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(5, 5, 5, 8);
    col->setSpacing(4);
    auto* wheelsRow = new QHBoxLayout;
    wheelsRow->setSpacing(0);
    const QList<QList<int>> lists{years_, months_, days_};
    // Functions instead of values, so that each wheel reads the current selection at every paint
    // and its highlight follows changes made through the other wheels.
    const std::function<int()> selections[] = {[this] { return year_; }, [this] { return month_; },
                                               [this] { return day_; }};
    for (int column = 0; column < 3; ++column) {
        // Month and day are padded to two digits, the year is not.
        auto* w = new BirthdayWheel(lists[column], column > 0, selections[column]);
        w->setFixedSize(100, 150);
        connect(w, &BirthdayWheel::settled, this,
                [this, column](int value) { onWheelSettled(column, value); });
        wheelsRow->addWidget(w);
        wheels_ << w;
    }
    col->addLayout(wheelsRow);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    auto* cancel = new TapArea(buttonBox(QString::fromUtf8("取消"), QSize(64, 30), false), [this] {
        resetToLoadedBirthday();
        closePopup();
    });
    auto* confirm =
        new TapArea(buttonBox(QString::fromUtf8("确定"), QSize(64, 30), true), [this] { closePopup(); });
    for (TapArea* b : {cancel, confirm}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setKeyboardReachable(8);
        buttons->addWidget(b);
    }
    buttons->addSpacing(5);
    col->addLayout(buttons);

    // A tap outside the box keeps the selection, as "确定" does.
    auto* modal = new ModalOverlay(panel, QColor(0, 0, 0, 0), true, ModalOverlay::Placement::free);
    if (!modal->open()) {
        // Without an open overlay the list must not keep wheels that belong to no popup.
        wheels_.clear();
        return;
    }
    popup_ = modal;
    // Under the year box, or above it when the window has no room below for the whole box.
    const QPoint at = yearBox_->mapTo(window, QPoint(0, 0));
    int x = at.x() - 5;
    // With the box at y 400 in a window 600 high, the panel would start at 459 and end at 659, so
    // it moves above the box to 400 - 15 - 200 = 185.
    int y = at.y() + yearBox_->height() + 15;
    if (y + panel->height() > window->height()) y = at.y() - 15 - panel->height();
    // The inner max keeps the upper bound from falling below 0 when the window is smaller than the
    // panel, as clamp needs ordered bounds.
    x = std::clamp(x, 0, std::max(0, window->width() - panel->width()));
    y = std::clamp(y, 0, std::max(0, window->height() - panel->height()));
    panel->move(x, y);
    // The overlay can outlive the page, so its Escape action must not hold a plain pointer.
    QPointer<SettingMy> self(this);
    OverlayHost::setEscapeAction(modal, [self] {
        if (!self) return;
        self->resetToLoadedBirthday();
        self->closePopup();
    });
    PopupKeys::install(modal);
    // Each wheel shows the current selection (one whose selection is not listed stays at its top).
    for (int column = 0; column < 3; ++column)
        wheels_[column]->jumpTo(column == 0 ? year_ : column == 1 ? month_ : day_);
}

// ---- wheel ----

BirthdayWheel::BirthdayWheel(QList<int> items, bool padded, std::function<int()> selection, int settleDelayMs,
                             QWidget* parent)
    : QWidget(parent), items_(std::move(items)), padded_(padded), selection_(std::move(selection)),
      settleTimer_(new QTimer(this)) {
    // A column of numbers scrolled by offset_, where offset_ divided by the item height is the row
    // in the middle. Drags and touchpad scrolling move it freely; settle then snaps to a row and
    // reports its value.
    setObjectName(QStringLiteral("birthdayWheel"));
    setCursor(Qt::OpenHandCursor);
    settleTimer_->setSingleShot(true);
    settleTimer_->setInterval(settleDelayMs);
    connect(settleTimer_, &QTimer::timeout, this, &BirthdayWheel::settle);
}

qreal BirthdayWheel::maxOffset() const {
    // The farthest position has the last item in the middle, so 80 items allow 79 item heights. An
    // empty list gives 0.
    return std::max<qreal>(0, (items_.size() - 1) * kItemHeight);
}

int BirthdayWheel::centredIndex() const {
    if (items_.isEmpty()) return -1;
    // Rounds to the nearest row: an offset of 2.6 items counts as row 3. An empty list has no row
    // and gives -1.
    return std::clamp(int(std::lround(offset_ / kItemHeight)), 0, int(items_.size()) - 1);
}

QString BirthdayWheel::itemText(int value) const {
    return padded_ ? QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')) : QString::number(value);
}

void BirthdayWheel::setItems(QList<int> items) {
    items_ = std::move(items);
    // A shorter list could leave the offset beyond its end: going from 31 to 28 days, an offset of
    // 30 items becomes 27.
    offset_ = std::clamp(offset_, 0.0, maxOffset());
    update();
}

void BirthdayWheel::jumpTo(int value) {
    const qsizetype index = items_.indexOf(value);
    // A value that is not listed leaves the wheel where it is. Unlike settle, this reports
    // nothing.
    if (index < 0) return;
    offset_ = qreal(index) * kItemHeight;
    update();
}

void BirthdayWheel::step(int items) {
    if (items_.isEmpty()) return;
    // Counts from the nearest row and stops at both ends. The settle that follows emits the value
    // even if the row did not change.
    offset_ = std::clamp(qreal(centredIndex() + items) * kItemHeight, 0.0, maxOffset());
    settle();
}

void BirthdayWheel::settle() {
    if (items_.isEmpty()) return;
    offset_ = qreal(centredIndex()) * kItemHeight;
    update();
    Q_EMIT settled(centredValue());
}

void BirthdayWheel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal middle = height() / 2.0;
    p.setPen(QPen(QColor(0x44, 0x44, 0x44), 1));
    p.drawLine(QPointF(8, middle - kItemHeight / 2.0), QPointF(width() - 8, middle - kItemHeight / 2.0));
    p.drawLine(QPointF(8, middle + kItemHeight / 2.0), QPointF(width() - 8, middle + kItemHeight / 2.0));
    const int selected = selection_ ? selection_() : 0;
    const int centre = centredIndex();
    QFont f = font();
    f.setPixelSize(16);
    p.setFont(f);
    for (int i = 0; i < items_.size(); ++i) {
        // The row whose distance from the top of the list equals offset_ falls exactly between the
        // two lines.
        const qreal top = middle - kItemHeight / 2.0 + i * kItemHeight - offset_;
        if (top + kItemHeight < 0 || top > height()) continue;
        const QRectF item(6, top + 3, width() - 12, kItemHeight - 6);
        // The filled box marks the page's selection, not the middle row, so during a drag it
        // travels with its number until the wheel settles.
        if (items_[i] == selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(kMyAccent);
            p.drawRoundedRect(item, 6, 6);
        }
        p.setPen(i == centre || items_[i] == selected ? QColor(Qt::white) : QColor(0x8A, 0x8A, 0x8A));
        p.drawText(item, Qt::AlignCenter, itemText(items_[i]));
    }
}

void BirthdayWheel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Stops a snap still pending from touchpad scrolling, which would otherwise move the wheel
    // during the drag.
    settleTimer_->stop();
    dragFrom_ = event->position().y();
    dragStartOffset_ = offset_;
    setCursor(Qt::ClosedHandCursor);
}

void BirthdayWheel::mouseMoveEvent(QMouseEvent* event) {
    if (!dragFrom_) return;
    // Always measured from where the drag began, so small steps add no error. Pulling down lowers
    // the offset and brings earlier items to the middle.
    offset_ = std::clamp(dragStartOffset_ - (event->position().y() - *dragFrom_), 0.0, maxOffset());
    update();
}

void BirthdayWheel::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragFrom_ || event->button() != Qt::LeftButton) return;
    const qreal moved = event->position().y() - *dragFrom_;
    dragFrom_.reset();
    setCursor(Qt::OpenHandCursor);
    if (std::abs(moved) < 3) {
        // A tap on an item brings it to the middle.
        const qreal middle = height() / 2.0;
        // Counts rows from the top of the middle band. A tap half an item above it gives -0.5,
        // which floor makes -1; plain truncation would give 0 and ignore the tap.
        const int rows =
            int(std::floor((event->position().y() - (middle - kItemHeight / 2.0)) / kItemHeight));
        step(rows);
        return;
    }
    settle();
}

void BirthdayWheel::wheelEvent(QWheelEvent* event) {
    // Accepted in every case, so the event is not passed on to a parent widget.
    event->accept();
    if (!event->pixelDelta().isNull()) {
        // A touchpad scrolls smoothly; the wheel snaps once the fingers rest.
        offset_ = std::clamp(offset_ - event->pixelDelta().y(), 0.0, maxOffset());
        update();
        // Each further scroll event restarts the delay, so the snap waits for the last one.
        settleTimer_->start();
        return;
    }
    // An ordinary mouse wheel reports 120 per notch. One notch down is -120, which gives -1 and so
    // a step to the next item.
    const int notches = event->angleDelta().y() / 120;
    if (notches != 0) step(-notches);
}

} // namespace orvan
