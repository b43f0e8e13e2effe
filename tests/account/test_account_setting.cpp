// The personal page against the stand-in, with "today" pinned by the test clock: the menu (the
// profile editor first, a re-tapped entry kept, the version filled in later), the profile editor's
// start values, the save in its order with refusals stopping the rest, a double save, the avatar
// checks before any signing, the upload kept and shown from storage, the birthday wheels and their
// popup, the keys of the form, and no secret on the console.
#include "account_fixture.h"
#include "screenshot_files.h"
#include "stderr_capture.h"
#include "test_async.h"
#include "test_clock.h"

#include "account/my_collect.h"
#include "account/my_study.h"
#include "account/setting_my.h"
#include "account/setting_page.h"
#include "core/base/event_bus.h"
#include "core/base/file_picker.h"
#include "core/base/network_access.h"
#include "core/kit/network_image.h"
#include "core/kit/tap_area.h"
#include "core/shell/app_startup.h"
#include "core/shell/home_modules.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace orvan;
using namespace orvan::test;

namespace {
// 2026-06-15 12:00 UTC: the year list runs 1946 to 2025.
constexpr qint64 kToday = 1781524800000LL;

const char* const kProfilePaths[] = {"/apic/user/upgender", "/apic/user/upnickname",
                                     "/apic/user/upavatarpath", "/apic/user/upbirthdate"};

// The personal fixture: the account window, the stand-in's storage as the picture base, a pinned
// clock, and a file picker that answers what the test puts in `picked`.
struct SettingFixture : AccountFixture {
    TestClock clock{kToday};
    QString picked;
    int pickerCalls = 0;
    QStringList pickerExtensions;
    QTemporaryDir files;

    SettingFixture() {
        qputenv("ORVAN_OSS_BASE_URL", QByteArray(server.baseUrl().c_str()) + "/oss/");
        qunsetenv("ORVAN_OSS_HOSTS");
        NetworkImage::clearCache();
        FilePicker::setOverride(
            [this](QString, QStringList extensions, bool several) -> QCoro::Task<QStringList> {
                ++pickerCalls;
                pickerExtensions = extensions;
                QStringList out;
                if (!several && !picked.isEmpty()) out << picked;
                co_return out;
            });
    }
    ~SettingFixture() {
        FilePicker::setOverride(nullptr);
        qunsetenv("ORVAN_OSS_BASE_URL");
    }

    // A tap as a user makes it, past the tap throttle of the one before.
    void tap(QWidget* w) {
        clock.advanceMs(300);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }

    SettingMy* openEditor(QWidget** holder = nullptr) {
        auto* page = new SettingMy;
        auto* host = new QWidget(&window);
        auto* layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        host->setGeometry(window.rect());
        host->show();
        if (holder) *holder = host;
        if (!QTest::qWaitFor([page] { return page->isLoaded(); }, 10000)) return nullptr;
        return page;
    }

    QString writePicture(const QString& name, const char* format = "PNG") {
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(QColor(0x30, 0x90, 0xE0));
        const QString path = files.filePath(name);
        return image.save(path, format) ? path : QString();
    }

    QStringList profileCalls() const {
        QStringList calls;
        for (const auto& r : server.requests())
            for (const char* p : kProfilePaths)
                if (r.path == p) calls << QString::fromStdString(r.path.substr(r.path.rfind('/') + 1));
        return calls;
    }
    QString sent(const char* path, const char* key) const {
        const auto all = server.requestsTo(path);
        return all.empty() ? QString() : QString::fromStdString(all.back().queryValue(key));
    }
};

// A left-button drag from one height to another, as the wheel receives it.
void drag(QWidget* w, int fromY, int toY) {
    const auto send = [w](QEvent::Type type, int y, Qt::MouseButton button, Qt::MouseButtons held) {
        const QPointF at(w->width() / 2.0, y);
        QMouseEvent event(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &event);
    };
    send(QEvent::MouseButtonPress, fromY, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, (fromY + toY) / 2, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, toY, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, toY, Qt::LeftButton, Qt::NoButton);
}

// Delivers what is already posted (queued signals, event-bus deliveries, deferred deletes).
void drainEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

ScriptedResponse answer(int status, std::string body) {
    ScriptedResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}
} // namespace

class TestAccountSetting : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The module opens on "个人信息" with the profile editor; a tap on the entry already shown keeps
    // its page, another entry replaces it; "成长记录" is never listed; the version fills in later.
    void menuShowsTheChosenEntrysPage() {
        SettingFixture f;
        AppController::app()->setVersion(QString());
        QWidget* module = HomeModules::create(AppPage::setting);
        auto* page = qobject_cast<SettingPage*>(module);
        QVERIFY(page);
        page->setParent(&f.window);
        page->setGeometry(f.window.rect());
        page->show();
        QCOMPARE(page->menu()->selected(), SettingEnum::my);
        QVERIFY(qobject_cast<SettingMy*>(page->shownPage()));
        QStringList titles;
        for (TapArea* row : page->menu()->rows())
            for (QLabel* l : row->findChildren<QLabel*>())
                if (!l->text().isEmpty()) titles << l->text();
        QCOMPARE(titles, QStringList({QString::fromUtf8("个人信息"), QString::fromUtf8("学习记录"),
                                      QString::fromUtf8("我的收藏")}));
        QCOMPARE(page->menu()->versionText(), QString::fromUtf8("版本："));

        TapArea* study = page->menu()->rows()[1];
        f.tap(study);
        QCOMPARE(page->menu()->selected(), SettingEnum::study);
        QPointer<MyStudy> studyPage = qobject_cast<MyStudy*>(page->shownPage());
        QVERIFY(studyPage);
        QTRY_VERIFY(!studyPage->isLoading());
        f.tap(study);
        QCOMPARE(page->shownPage(), studyPage.data());         // kept, not made again
        QCOMPARE(f.requests("/apic/play/log/getstudylog"), 1); // and not loaded again
        f.tap(page->menu()->rows()[2]);
        QCOMPARE(page->shownEntry(), SettingEnum::collect);
        QTRY_VERIFY(!studyPage); // the page left behind ends
        auto* collect = qobject_cast<MyCollect*>(page->shownPage());
        QVERIFY(collect);
        QTRY_VERIFY(!collect->isLoading());
        f.tap(page->menu()->rows()[0]);
        QVERIFY(qobject_cast<SettingMy*>(page->shownPage()));

        AppController::app()->setVersion(QStringLiteral("1.4.2"));
        QCOMPARE(page->menu()->versionText(), QString::fromUtf8("版本：1.4.2"));
        delete page;
    }

    // What the editor shows from the preferences: never-written values as text, a birth date that
    // does not parse as 2000-01-01, one in a later year in this year.
    void startValues_data() {
        QTest::addColumn<QString>("nickname"); // "-": never written
        QTest::addColumn<QString>("gender");
        QTest::addColumn<QString>("birthDate");
        QTest::addColumn<QString>("shownNickname");
        QTest::addColumn<QString>("shownGender");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("never written") << "-"
                                       << "-"
                                       << "-" << QString::fromUtf8("请修改") << QString::fromUtf8("请选择")
                                       << QStringList{"2000", "1", "1"};
        QTest::newRow("stored") << QString::fromUtf8("小明") << QString::fromUtf8("女")
                                << "1990-07-05 00:00:00.000" << QString::fromUtf8("小明")
                                << QString::fromUtf8("女") << QStringList{"1990", "7", "5"};
        QTest::newRow("date and time with T")
            << "a"
            << "-"
            << "1985-12-31T08:30:00"
            << "a" << QString::fromUtf8("请选择") << QStringList{"1985", "12", "31"};
        QTest::newRow("does not parse")
            << "a"
            << "-"
            << "5 July 1990"
            << "a" << QString::fromUtf8("请选择") << QStringList{"2000", "1", "1"};
        QTest::newRow("later year") << "a"
                                    << "-"
                                    << "2030-03-04"
                                    << "a" << QString::fromUtf8("请选择") << QStringList{"2026", "3", "4"};
        QTest::newRow("later leap day")
            << "a"
            << "-"
            << "2028-02-29"
            << "a" << QString::fromUtf8("请选择") << QStringList{"2026", "2", "28"};
    }
    void startValues() {
        QFETCH(QString, nickname);
        QFETCH(QString, gender);
        QFETCH(QString, birthDate);
        QFETCH(QString, shownNickname);
        QFETCH(QString, shownGender);
        QFETCH(QStringList, boxes);
        SettingFixture f;
        if (nickname != QLatin1String("-")) await(PrefsManager::setNickName(nickname));
        if (gender != QLatin1String("-")) await(PrefsManager::setGender(gender));
        if (birthDate != QLatin1String("-")) await(PrefsManager::setBirthDate(birthDate));
        await(PrefsManager::setPhone(QString::fromLatin1(kStandInPhone)));
        SettingMy* my = f.openEditor();
        QVERIFY(my);
        QCOMPARE(my->nicknameEdit()->text(), shownNickname);
        QCOMPARE(my->gender(), shownGender);
        QCOMPARE(my->birthdayBoxes(), boxes);
        QCOMPARE(my->phoneEdit()->text(), QString::fromLatin1(kStandInPhone));
        QVERIFY(!my->phoneEdit()->isEnabled());
        QCOMPARE(my->yearList().first(), 1946);
        QCOMPARE(my->yearList().last(), 2025);
        QCOMPARE(int(my->yearList().size()), 80);
        QCOMPARE(int(my->dayList().size()), QDate(boxes[0].toInt(), boxes[1].toInt(), 1).daysInMonth());
    }

    void dateRules() {
        QCOMPARE(int(SettingMy::getDaysInMonth(2000, 2).size()), 29);
        QCOMPARE(int(SettingMy::getDaysInMonth(1900, 2).size()), 28);
        QCOMPARE(int(SettingMy::getDaysInMonth(2001, 2).size()), 28);
        QCOMPARE(int(SettingMy::getDaysInMonth(2001, 4).size()), 30);
        QCOMPARE(SettingMy::getDaysInMonth(2001, 12).last(), 31);
        for (int bad : {0, 13}) {
            try {
                SettingMy::getDaysInMonth(2000, bad);
                QFAIL("a month outside 1-12 was taken");
            } catch (const std::invalid_argument& e) {
                QCOMPARE(QString::fromUtf8(e.what()), QString::fromUtf8("月份必须在1-12之间"));
            }
        }
        QCOMPARE(SettingMy::birthDateText(1990, 7, 5), QStringLiteral("1990-07-05 00:00:00.000"));
        QCOMPARE(SettingMy::birthDateText(2000, 2, 31), QStringLiteral("2000-03-02 00:00:00.000"));
        QCOMPARE(SettingMy::getBirthday(QStringLiteral("1990-07-05 00:00:00.000")), QDate(1990, 7, 5));
        QCOMPARE(SettingMy::getBirthday(QString()), QDate(2000, 1, 1));
        QCOMPARE(SettingMy::getBirthday(QStringLiteral("1990-02-30")), QDate(2000, 1, 1));
    }

    // "保 存" sends gender, nickname (as typed, spaces kept), avatar key and birth date in this
    // order, then stores them and asks the user card to reload.
    void saveSendsInOrderAndStores() {
        SettingFixture f;
        await(PrefsManager::setBirthDate(QStringLiteral("1990-07-05")));
        await(PrefsManager::setAvatar(QStringLiteral("avatar/old.png")));
        SettingMy* my = f.openEditor();
        QVERIFY(my);
        int refreshes = 0;
        auto sub = EventBus::instance().listen(events::appHeaderLeftRefresh,
                                               [&refreshes](const bool&) { ++refreshes; });
        my->nicknameEdit()->setText(QString::fromUtf8(" 小 红 "));
        f.tap(my->genderButton(QString::fromUtf8("女")));
        QCOMPARE(my->gender(), QString::fromUtf8("女"));
        f.tap(my->saveButton());
        QTRY_VERIFY(AccountFixture::overlayTexts().contains(QString::fromUtf8("保存成功")));
        QCOMPARE(f.profileCalls(), QStringList({"upgender", "upnickname", "upavatarpath", "upbirthdate"}));
        QCOMPARE(f.sent("/apic/user/upgender", "gender"), QString::fromUtf8("女"));
        QCOMPARE(f.sent("/apic/user/upnickname", "nickname"), QString::fromUtf8(" 小 红 "));
        QCOMPARE(f.sent("/apic/user/upavatarpath", "avatarPath"), QStringLiteral("avatar/old.png"));
        QCOMPARE(f.sent("/apic/user/upbirthdate", "birthDate"), QStringLiteral("1990-07-05 00:00:00.000"));
        QCOMPARE(f.sent("/apic/user/upbirthdate", "tenant"), QStringLiteral("ORVANENGDESKTOP"));
        QCOMPARE(await(PrefsManager::getNickName()), std::optional<QString>(QString::fromUtf8(" 小 红 ")));
        QCOMPARE(await(PrefsManager::getGender()), std::optional<QString>(QString::fromUtf8("女")));
        QCOMPARE(await(PrefsManager::getBirthDate()),
                 std::optional<QString>(QStringLiteral("1990-07-05 00:00:00.000")));
        QTRY_COMPARE(refreshes, 1);
        QVERIFY(!my->isSaving());
    }

    // Nothing is sent for a blank nickname; a never-written one is sent as the prompt's text.
    void blankNicknameIsRefused() {
        SettingFixture f;
        SettingMy* my = f.openEditor();
        QVERIFY(my);
        my->nicknameEdit()->setText(QStringLiteral("   "));
        f.tap(my->saveButton());
        QTRY_VERIFY(AccountFixture::overlayTexts().contains(QString::fromUtf8("请输入昵称")));
        // The refusal ends the save before its first call: none is under way or can follow.
        drainEvents();
        QVERIFY(!my->isSaving());
        QVERIFY(f.profileCalls().isEmpty());
        my->nicknameEdit()->setText(QString::fromUtf8("请修改"));
        f.tap(my->saveButton());
        QTRY_COMPARE(int(f.profileCalls().size()), 4);
        QCOMPARE(f.sent("/apic/user/upgender", "gender"), QString::fromUtf8("请选择"));
    }

    // A refused update (a status other than 200, or an error answer) shows "保存失败": the calls
    // after it are not sent, the preferences stay, the user card is not reloaded.
    void refusedUpdateStopsTheRest_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("httpError");
        QTest::addColumn<int>("sentCalls");
        QTest::newRow("gender refused in the body") << "/apic/user/upgender" << false << 1;
        QTest::newRow("nickname refused in the body") << "/apic/user/upnickname" << false << 2;
        QTest::newRow("birth date answered 500") << "/apic/user/upbirthdate" << true << 4;
    }
    void refusedUpdateStopsTheRest() {
        QFETCH(QString, path);
        QFETCH(bool, httpError);
        QFETCH(int, sentCalls);
        SettingFixture f;
        await(PrefsManager::setNickName(QString::fromUtf8("旧名")));
        f.server.route("GET", path.toStdString(),
                       httpError ? answer(500, R"({"message":"服务器错误"})")
                                 : answer(200, R"({"status":500,"message":"更新失败"})"));
        SettingMy* my = f.openEditor();
        QVERIFY(my);
        int refreshes = 0;
        auto sub = EventBus::instance().listen(events::appHeaderLeftRefresh,
                                               [&refreshes](const bool&) { ++refreshes; });
        my->nicknameEdit()->setText(QString::fromUtf8("新名"));
        f.tap(my->saveButton());
        QTRY_VERIFY(AccountFixture::overlayTexts().contains(QString::fromUtf8("保存失败")));
        QTRY_VERIFY(!my->isSaving());
        QCOMPARE(int(f.profileCalls().size()), sentCalls);
        QCOMPARE(await(PrefsManager::getNickName()), std::optional<QString>(QString::fromUtf8("旧名")));
        QCOMPARE(my->nicknameEdit()->text(), QString::fromUtf8("新名")); // the field keeps the input
        drainEvents(); // a refresh sent before the save ended would be delivered by now
        QCOMPARE(refreshes, 0);
    }

    // While a save waits the button says so ("保存中…", turning); two more presses send each call
    // once; the button is "保 存" again when the save ends.
    void doubleSaveSendsOnce() {
        SettingFixture f;
        auto gate = f.server.hold("GET", "/apic/user/upgender");
        SettingMy* my = f.openEditor();
        QVERIFY(my);
        auto* label = my->saveButton()->findChild<QLabel*>();
        QCOMPARE(label->text(), QString::fromUtf8("保 存"));
        f.tap(my->saveButton());
        QTRY_COMPARE(gate->held(), 1);
        QVERIFY(my->isSaving());
        QCOMPARE(label->text(), QString::fromUtf8("保存中…"));
        QVERIFY(my->findChild<QWidget*>(QStringLiteral("saveSpinner"))->isVisible());
        f.tap(my->saveButton());
        QTest::keyClick(my->nicknameEdit(), Qt::Key_Return); // Enter in the field saves too
        gate->release();
        QTRY_VERIFY(AccountFixture::overlayTexts().contains(QString::fromUtf8("保存成功")));
        QTRY_VERIFY(!my->isSaving());
        QCOMPARE(label->text(), QString::fromUtf8("保 存"));
        QVERIFY(!my->findChild<QWidget*>(QStringLiteral("saveSpinner"))->isVisible());
        // A second save queued behind the first would be under way after this.
        drainEvents();
        QVERIFY(!my->isSaving());
        QCOMPARE(f.profileCalls(), QStringList({"upgender", "upnickname", "upavatarpath", "upbirthdate"}));
    }

    // A picked picture is signed and uploaded at once; the storage keeps it under the signed key
    // and the editor shows it from there. The user's avatar changes only with a save.
    void pickedAvatarIsUploadedAndShown() {
        SettingFixture f;
        await(PrefsManager::setAvatar(QStringLiteral("avatar/old.png")));
        SettingMy* my = f.openEditor();
        QVERIFY(my);
        f.picked = f.writePicture(QStringLiteral("my \"best\" face.png"));
        QVERIFY(!f.picked.isEmpty());
        QSignalSpy shown(my, &SettingMy::avatarShown);
        f.tap(my->avatarArea());
        QTRY_COMPARE(my->avatarKey(), QStringLiteral("avatar/standin-1.png"));
        QCOMPARE(f.pickerExtensions, SettingMy::kAvatarExtensions);
        const auto sign = f.server.requestsTo("/apic/sys/oss/sign");
        QCOMPARE(sign.size(), size_t(1));
        QCOMPARE(sign[0].queryValue("type"), std::string("avatarpath"));
        QCOMPARE(QString::fromStdString(sign[0].queryValue("suffix")),
                 QString::fromUtf8("my \"best\" face.png"));
        const auto uploads = f.server.requestsTo("/oss-upload");
        QCOMPARE(uploads.size(), size_t(1));
        std::string filename;
        for (const FormPart& part : uploads[0].formParts)
            if (part.name == "file") filename = part.filename;
        QCOMPARE(filename, std::string("my %22best%22 face.png")); // the quote cannot end the field
        // The picture comes back from storage under its key.
        QTRY_VERIFY(!f.server.requestsTo("/oss/avatar/standin-1.png").empty());
        QTRY_VERIFY(shown.count() > 0);
        QCOMPARE(await(PrefsManager::getAvatar()), std::optional<QString>(QStringLiteral("avatar/old.png")));
        f.tap(my->saveButton());
        QTRY_COMPARE(await(PrefsManager::getAvatar()),
                     std::optional<QString>(QStringLiteral("avatar/standin-1.png")));
        QCOMPARE(f.sent("/apic/user/upavatarpath", "avatarPath"), QStringLiteral("avatar/standin-1.png"));
    }

    // A file of another type (by name or by content) or over 5 MB is refused before any signing
    // request; a cancelled dialog does nothing.
    void refusedAvatarFilesAskNoSigning_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        const QString type = QString::fromUtf8("请选择 jpg、png 或 gif 图片");
        QTest::newRow("text file") << "txt" << type;
        QTest::newRow("text named .png") << "fake" << type;
        QTest::newRow("bmp picture") << "bmp" << type;
        QTest::newRow("over 5 MB") << "big" << QString::fromUtf8("图片不能超过 5MB");
        QTest::newRow("cancelled") << "cancel" << QString();
    }
    void refusedAvatarFilesAskNoSigning() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        SettingFixture f;
        SettingMy* my = f.openEditor();
        QVERIFY(my);
        if (kind == QLatin1String("txt") || kind == QLatin1String("fake") || kind == QLatin1String("big")) {
            f.picked = f.files.filePath(kind == QLatin1String("txt") ? QStringLiteral("a.txt")
                                                                     : QStringLiteral("a.png"));
            QFile file(f.picked);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (kind == QLatin1String("big")) {
                // A real PNG header followed by padding past the bound.
                QFile png(f.writePicture(QStringLiteral("seed.png")));
                QVERIFY(png.open(QIODevice::ReadOnly));
                file.write(png.readAll());
                file.write(QByteArray(int(SettingMy::kAvatarMaxBytes), '\0'));
            } else {
                file.write("not a picture");
            }
        } else if (kind == QLatin1String("bmp")) {
            f.picked = f.writePicture(QStringLiteral("a.bmp"), "BMP");
        }
        f.tap(my->avatarArea());
        QTRY_COMPARE(f.pickerCalls, 1);
        if (!message.isEmpty()) QTRY_VERIFY(AccountFixture::overlayTexts().contains(message));
        // An upload starts (and is marked) before its signing request: none is under way.
        drainEvents();
        QVERIFY(f.server.requestsTo("/apic/sys/oss/sign").empty());
        QCOMPARE(my->avatarKey(), QString());
        QVERIFY(!my->isUploading());
    }

    // A signing answer naming a host outside the allowed list makes no connection to it; the key
    // stays and the user is told.
    void unlistedUploadHostMakesNoConnection() {
        SettingFixture f;
        f.server.route("GET", "/apic/sys/oss/sign",
                       answer(200, R"({"host":"http://localhost:1/oss-upload","dir":"avatar/x.png",)"
                                   R"("policy":"p","accessid":"a","signature":"s"})"));
        SettingMy* my = f.openEditor();
        QVERIFY(my);
        f.picked = f.writePicture(QStringLiteral("a.png"));
        f.tap(my->avatarArea());
        QTRY_VERIFY(AccountFixture::overlayTexts().contains(QString::fromUtf8("头像上传失败")));
        QTRY_VERIFY(!my->isUploading());
        QCOMPARE(my->avatarKey(), QString());
        QVERIFY(f.server.requestsTo("/oss-upload").empty());
    }

    // A save pressed during an upload waits for it and sends the new key; an upload that ends
    // after the page closed changes nothing.
    void saveWaitsForTheUploadAndAClosedPageIgnoresIt() {
        SettingFixture f;
        {
            auto gate = f.server.hold("POST", "/oss-upload");
            SettingMy* my = f.openEditor();
            QVERIFY(my);
            f.picked = f.writePicture(QStringLiteral("a.png"));
            f.tap(my->avatarArea());
            QTRY_COMPARE(gate->held(), 1);
            QVERIFY(my->isUploading());
            f.tap(my->avatarArea()); // one upload at a time
            f.tap(my->saveButton());
            drainEvents();
            QVERIFY(!my->isSaving()); // it waits for the upload instead
            QVERIFY(f.profileCalls().isEmpty());
            gate->release();
            QTRY_COMPARE(f.sent("/apic/user/upavatarpath", "avatarPath"),
                         QStringLiteral("avatar/standin-1.png"));
            QCOMPARE(f.server.requestsTo("/apic/sys/oss/sign").size(), size_t(1));
        }
        {
            auto gate = f.server.hold("POST", "/oss-upload");
            QWidget* holder = nullptr;
            SettingMy* my = f.openEditor(&holder);
            QVERIFY(my);
            f.tap(my->avatarArea());
            QTRY_COMPARE(gate->held(), 1);
            // The paths of the replies that finished, noted as they finish (a reply is deleted
            // soon after).
            QStringList finished;
            const QMetaObject::Connection noting =
                connect(&NetworkAccess::manager(), &QNetworkAccessManager::finished, this,
                        [&finished](QNetworkReply* reply) { finished << reply->url().path(); });
            auto stopNoting = qScopeGuard([noting] { QObject::disconnect(noting); });
            delete holder;
            gate->release();
            QTRY_COMPARE(f.server.requestsTo("/oss-upload").size(), size_t(2));
            // The upload's answer has come back; the step waiting on it resumed at once and ended.
            QTRY_VERIFY(finished.contains(QStringLiteral("/oss-upload")));
            drainEvents();
            QCOMPARE(await(PrefsManager::getAvatar()),
                     std::optional<QString>(QStringLiteral("avatar/standin-1.png")));
        }
    }

    // The wheels: under the year box, the day list following year and month with the day clamped,
    // "取消" and Esc returning to the loaded birthday, a tap outside keeping the choice; the saved
    // date is the one the boxes show.
    void birthdayWheels() {
        SettingFixture f;
        await(PrefsManager::setBirthDate(QStringLiteral("2000-01-31 00:00:00.000")));
        SettingMy* my = f.openEditor();
        QVERIFY(my);
        f.tap(my->birthdayArea());
        QWidget* panel = my->birthdayPanel();
        QVERIFY(panel);
        QCOMPARE(panel->size(), QSize(310, 200));
        auto* yearBox = my->findChildren<QLabel*>(QStringLiteral("birthdayBox")).first();
        const QPoint yearAt = yearBox->mapTo(&f.window, QPoint(0, 0));
        QCOMPARE(panel->mapTo(&f.window, QPoint(0, 0)),
                 QPoint(yearAt.x() - 5, yearAt.y() + yearBox->height() + 15));
        QCOMPARE(my->wheel(0)->centredValue(), 2000);
        QCOMPARE(my->wheel(1)->centredValue(), 1);
        QCOMPARE(my->wheel(2)->centredValue(), 31);
        QCOMPARE(my->wheel(1)->itemText(1), QStringLiteral("01"));

        my->wheel(1)->step(1); // February 2000
        QCOMPARE(my->selectedMonth(), 2);
        QCOMPARE(int(my->wheel(2)->items().size()), 29);
        QCOMPARE(my->selectedDay(), 29);
        QCOMPARE(my->wheel(2)->centredValue(), 29);
        QCOMPARE(my->birthdayBoxes(), QStringList({"2000", "2", "29"}));
        // A mouse-wheel notch down on the year wheel: 2001, 28 days.
        QWheelEvent notch(QPointF(50, 75), my->wheel(0)->mapToGlobal(QPointF(50, 75)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(my->wheel(0), &notch);
        QCOMPARE(my->selectedYear(), 2001);
        QCOMPARE(my->selectedDay(), 28);
        QCOMPARE(int(my->dayList().size()), 28);
        // Dragging the day wheel two items down brings the 26th to the middle.
        drag(my->wheel(2), 100, 100 + 2 * BirthdayWheel::kItemHeight);
        QCOMPARE(my->selectedDay(), 26);

        f.tap(my->popupButton(QString::fromUtf8("取消")));
        QTRY_VERIFY(!my->birthdayPanel());
        QCOMPARE(my->birthdayBoxes(), QStringList({"2000", "1", "31"}));

        f.tap(my->birthdayArea());
        QVERIFY(my->birthdayPanel());
        my->wheel(0)->step(-10);
        QVERIFY(OverlayHost::handleEscape()); // Esc is "取消"
        QTRY_VERIFY(!my->birthdayPanel());
        QCOMPARE(my->birthdayBoxes(), QStringList({"2000", "1", "31"}));

        f.tap(my->birthdayArea());
        my->wheel(1)->step(3); // April: 30 days
        QCOMPARE(my->birthdayBoxes(), QStringList({"2000", "4", "30"}));
        // A tap outside the box keeps the choice, as "确定" does.
        QTest::mouseClick(OverlayHost::topCovering(), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(!my->birthdayPanel());
        QCOMPARE(my->birthdayBoxes(), QStringList({"2000", "4", "30"}));
        f.tap(my->saveButton());
        QTRY_COMPARE(f.sent("/apic/user/upbirthdate", "birthDate"),
                     QStringLiteral("2000-04-30 00:00:00.000"));
        QTRY_VERIFY(!my->isSaving());
        // "取消" after a save returns to the birthday loaded when the page opened.
        f.tap(my->birthdayArea());
        f.tap(my->popupButton(QString::fromUtf8("取消")));
        QTRY_VERIFY(!my->birthdayPanel());
        QCOMPARE(my->birthdayBoxes(), QStringList({"2000", "1", "31"}));
    }

    // With no room under the year box the popup opens above it, whole, with its buttons.
    void birthdayPopupOpensAboveWithoutRoomBelow() {
        SettingFixture f;
        f.window.resize(1280, 800);
        QWidget* holder = nullptr;
        SettingMy* my = f.openEditor(&holder);
        QVERIFY(my);
        // The page sits low in the window, as under the home page's title bar and navigation: the
        // year box ends 40 pixels above the window's bottom.
        holder->setGeometry(0, 0, 1280, 800);
        auto* low = my->findChildren<QLabel*>(QStringLiteral("birthdayBox")).first();
        QTRY_VERIFY(low->mapTo(&f.window, QPoint(0, 0)).y() > 0);
        const int lowBottom = low->mapTo(&f.window, QPoint(0, low->height())).y();
        holder->move(0, 760 - lowBottom);
        QTRY_COMPARE(low->mapTo(&f.window, QPoint(0, low->height())).y(), 760);
        f.tap(my->birthdayArea());
        QWidget* panel = my->birthdayPanel();
        QVERIFY(panel);
        auto* yearBox = my->findChildren<QLabel*>(QStringLiteral("birthdayBox")).first();
        const QPoint yearAt = yearBox->mapTo(&f.window, QPoint(0, 0));
        const QRect box(panel->mapTo(&f.window, QPoint(0, 0)), panel->size());
        QCOMPARE(box.bottom() + 1, yearAt.y() - 15);
        QVERIFY(f.window.rect().contains(box));
        QVERIFY(f.window.rect().contains(
            QRect(my->popupButton(QString::fromUtf8("确定"))->mapTo(&f.window, QPoint(0, 0)),
                  my->popupButton(QString::fromUtf8("确定"))->size())));
    }

    // The disabled phone field answers a tap with how to change the number; Tab goes round the
    // form (the phone's area among its stops), Enter on a gender button chooses it.
    void phoneTapAndFormKeys() {
        SettingFixture f;
        SettingMy* my = f.openEditor();
        QVERIFY(my);
        f.tap(my->findChild<TapArea*>(QStringLiteral("phoneArea")));
        QTRY_VERIFY(AccountFixture::overlayTexts().contains(QString::fromUtf8("请联系客服修改手机号")));
        QVERIFY(!my->phoneEdit()->isEnabled());

        f.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        TapArea* male = my->genderButton(QString::fromUtf8("男"));
        TapArea* female = my->genderButton(QString::fromUtf8("女"));
        my->nicknameEdit()->setFocus();
        QTRY_VERIFY(my->nicknameEdit()->hasFocus());
        QTest::keyClick(my->nicknameEdit(), Qt::Key_Tab);
        QTRY_VERIFY(male->hasFocus());
        QTest::keyClick(male, Qt::Key_Return);
        QCOMPARE(my->gender(), QString::fromUtf8("男"));
        QTest::keyClick(male, Qt::Key_Tab);
        QTRY_VERIFY(female->hasFocus());
        QTest::keyClick(female, Qt::Key_Tab);
        QTRY_VERIFY(my->findChild<TapArea*>(QStringLiteral("phoneArea"))->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_VERIFY(my->birthdayArea()->hasFocus());
        QTest::keyClick(my->birthdayArea(), Qt::Key_Tab, Qt::ShiftModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QTRY_VERIFY(female->hasFocus());
        QVERIFY(f.profileCalls().isEmpty());
        // Enter on the birthday opens its popup, whose Esc closes it again.
        QTest::keyClick(female, Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_VERIFY(my->birthdayArea()->hasFocus());
        QTest::keyClick(my->birthdayArea(), Qt::Key_Return);
        QVERIFY(my->birthdayPanel());
        QVERIFY(OverlayHost::handleEscape());
        QTRY_VERIFY(!my->birthdayPanel());
    }

    // Nothing secret reaches the console through a save and an upload.
    void noSecretOnTheConsole() {
        SettingFixture f;
        f.setSecure(QStringLiteral("UserToken"), QStringLiteral("secret-token-42"));
        StderrCapture capture;
        {
            SettingMy* my = f.openEditor();
            QVERIFY(my);
            f.picked = f.writePicture(QStringLiteral("a.png"));
            f.tap(my->avatarArea());
            QTRY_VERIFY(!my->avatarKey().isEmpty());
            f.tap(my->saveButton());
            QTRY_VERIFY(AccountFixture::overlayTexts().contains(QString::fromUtf8("保存成功")));
        }
        const QString log = capture.text();
        for (const char* secret : {"secret-token-42", "cG9saWN5", "c2lnbmF0dXJl", "standin-id"})
            QVERIFY2(!log.contains(QString::fromLatin1(secret)), secret);
    }

    // Pictures to look at: the personal page and the birthday wheels over it.
    void screenshots() {
        qApp->setStyleSheet(AppStartup::styleSheet());
        const QString dir = QStringLiteral(ORVAN_SCREENSHOT_DIR);
        prepareScreenshots(dir);
        SettingFixture f;
        f.window.resize(1280, 800);
        await(PrefsManager::setNickName(QString::fromUtf8("小明")));
        await(PrefsManager::setGender(QString::fromUtf8("男")));
        await(PrefsManager::setPhone(QString::fromLatin1(kStandInPhone)));
        await(PrefsManager::setBirthDate(QStringLiteral("1998-05-20 00:00:00.000")));
        AppController::app()->setVersion(QStringLiteral("1.4.2"));
        auto* page = new SettingPage(&f.window);
        page->setGeometry(f.window.rect().adjusted(10, 120, -10, -10));
        page->show();
        auto* my = qobject_cast<SettingMy*>(page->shownPage());
        QVERIFY(my);
        QTRY_VERIFY(my->isLoaded());
        QVERIFY(saveScreenshot(f.window.grab(), dir, QStringLiteral("account_setting_my")));
        f.tap(my->birthdayArea());
        QVERIFY(my->birthdayPanel());
        QVERIFY(saveScreenshot(f.window.grab(), dir, QStringLiteral("account_setting_birthday")));
        QVERIFY(OverlayHost::handleEscape());
        f.tap(page->menu()->rows()[1]);
        QTRY_VERIFY(page->shownPage()->isVisible()); // a page added to a shown layout appears a turn later
        QTRY_VERIFY(!qobject_cast<MyStudy*>(page->shownPage())->isLoading());
        QVERIFY(saveScreenshot(f.window.grab(), dir, QStringLiteral("account_setting_study")));
        delete page;
        qApp->setStyleSheet(QString());
    }
};

QTEST_MAIN(TestAccountSetting)
#include "test_account_setting.moc"
