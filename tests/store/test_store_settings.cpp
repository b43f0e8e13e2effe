// The settings table and the start-up playback flag stored in it.
#include "store_fixture.h"

#include "core/base/window_size_manager.h"
#include "core/shell/app_startup.h"
#include "store/sys_setting_api.h"

using namespace orvan;

namespace orvan {
// Runs the settings API against a real sys_setting table and checks how saves, single reads and
// module reads treat blanks in keys, users, disabled rows, NULL values and a database that cannot
// be opened. A test builds its StoreFixture and then signs a user in, because a save needs one.
// Small helpers wait for the asynchronous calls and hand back plain values. The playback-flag
// tests go through SysSetting, whose back end reads and writes the same table. That back end is
// static and would outlive the fixture, so those tests clear it at their end.
void installAppModules(); // app_entry.cpp
}
using orvan::test::StoreFixture;
using orvan::test::sync;

namespace {
// Waits for the save and returns its success flag, so a refused save shows as false. Leaving out
// the description passes none, which keeps the one already stored.
bool save(const QString& name, const QString& value, std::optional<QString> description = std::nullopt,
          Module module = Module::resource) {
    return sync(SysSettingApi::saveSysSetting(module, name, value, description));
}
// With perUser true only an enabled row of the signed-in user is found. With false the row may
// belong to another user or be disabled, and nobody needs to be signed in.
std::optional<QString> read(const QString& name, bool perUser = true, Module module = Module::resource) {
    return sync(SysSettingApi::getSysSetting(module, name, perUser));
}
// Counts rows of every user and module, disabled ones included, so a save that inserts where it
// should update is noticed.
int rowCount() {
    return StoreFixture::scalar("SELECT COUNT(1) FROM sys_setting"_sql).toInt();
}
} // namespace

class TestStoreSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keysCompareWithoutSurroundingBlanks_data() {
        QTest::addColumn<QString>("savedAs");
        QTest::addColumn<QString>("readAs");
        QTest::newRow("plain") << QStringLiteral("font_size") << QStringLiteral("font_size");
        QTest::newRow("read with blanks") << QStringLiteral("font_size") << QStringLiteral("  font_size ");
        // A tab is trimmed like a space, and the trimming must happen on the save as well as on
        // the read.
        QTest::newRow("saved with blanks") << QStringLiteral(" font_size\t") << QStringLiteral("font_size");
    }
    void keysCompareWithoutSurroundingBlanks() {
        QFETCH(QString, savedAs);
        QFETCH(QString, readAs);
        StoreFixture f;
        StoreFixture::signIn(QStringLiteral("A"));
        QVERIFY(save(savedAs, QStringLiteral("15.0")));
        QCOMPARE(read(readAs), std::optional<QString>(QStringLiteral("15.0")));
        // A save given with blanks updates the same row.
        QVERIFY(save(readAs, QStringLiteral("18.0")));
        // A second row would mean that one of the two saves had used its name untrimmed.
        QCOMPARE(rowCount(), 1);
        QCOMPARE(read(savedAs.trimmed()), std::optional<QString>(QStringLiteral("18.0")));
    }

    void perUserAndGlobalReads() {
        StoreFixture f;
        StoreFixture::signIn(QStringLiteral("A"));
        QVERIFY(save(QStringLiteral("download_state"), QStringLiteral("1"), std::nullopt, Module::all3000));
        StoreFixture::signIn(QStringLiteral("B"));
        // B has no row of this name, so the value comes from A's row. The per-user read that
        // follows finds none for the same reason.
        QCOMPARE(read(QStringLiteral("download_state"), false, Module::all3000),
                 std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(read(QStringLiteral("download_state"), true, Module::all3000), std::nullopt);
        StoreFixture::signOut();
        QCOMPARE(read(QStringLiteral("download_state"), false, Module::all3000),
                 std::optional<QString>(QStringLiteral("1")));
        // Signed out, a save cannot make a row.
        QVERIFY(!save(QStringLiteral("x"), QStringLiteral("1")));
        // The one row is still A's, so the refused save left nothing behind.
        QCOMPARE(rowCount(), 1);
    }

    void disabledRowsAreSeenOnlyGloballyUntilSavedAgain() {
        StoreFixture f;
        StoreFixture::signIn(QStringLiteral("A"));
        QVERIFY(save(QStringLiteral("speed"), QStringLiteral("1.0"), QStringLiteral("倍速")));
        // Needs no WHERE, since the table holds just the row saved above.
        StoreFixture::exec("UPDATE sys_setting SET enabled = 0"_sql);
        QCOMPARE(read(QStringLiteral("speed")), std::nullopt);
        QVERIFY(sync(SysSettingApi::getSysSettingsByModule(Module::resource)).isEmpty());
        // The global read does not look at the enabled flag, so it still gives the value that the
        // two user reads above no longer see.
        QCOMPARE(read(QStringLiteral("speed"), false), std::optional<QString>(QStringLiteral("1.0")));
        // The next save finds the disabled row, enables it and keeps its description.
        QVERIFY(save(QStringLiteral("speed"), QStringLiteral("1.0")));
        QCOMPARE(rowCount(), 1);
        QCOMPARE(read(QStringLiteral("speed")), std::optional<QString>(QStringLiteral("1.0")));
        // The second save passed no description, which must not be taken as an order to clear it.
        QCOMPARE(StoreFixture::scalar("SELECT description FROM sys_setting"_sql).toString(),
                 QStringLiteral("倍速"));
    }

    void moduleReadGivesTheUsersEnabledKeys() {
        StoreFixture f;
        StoreFixture::signIn(QStringLiteral("A"));
        QVERIFY(sync(SysSettingApi::getSysSettingsByModule(Module::big_read)).isEmpty());
        save(QStringLiteral("font_size"), QStringLiteral("14.0"), std::nullopt, Module::big_read);
        save(QStringLiteral("single_pause"), QStringLiteral("1"), std::nullopt, Module::big_read);
        // The same key under another module must stay a row of its own: big_read has to keep
        // "14.0" and not pick up "20".
        save(QStringLiteral("font_size"), QStringLiteral("20"), std::nullopt, Module::resource);
        const QMap<QString, QString> expected{{QStringLiteral("font_size"), QStringLiteral("14.0")},
                                              {QStringLiteral("single_pause"), QStringLiteral("1")}};
        // Comparing whole maps also catches a key too many, such as one leaking in from resource.
        QCOMPARE(sync(SysSettingApi::getSysSettingsByModule(Module::big_read)), expected);
        // A NULL value fails the whole module read: empty.
        StoreFixture::exec("UPDATE sys_setting SET value = NULL WHERE name = 'single_pause'"_sql);
        // font_size is intact but is lost with the rest, so an empty map can mean a failed read as
        // well as no settings.
        QVERIFY(sync(SysSettingApi::getSysSettingsByModule(Module::big_read)).isEmpty());
    }

    void concurrentSavesOfOneKeyKeepOneRow() {
        StoreFixture f;
        StoreFixture::signIn(QStringLiteral("A"));
        // Both start before either has looked the key up.
        auto first = SysSettingApi::saveSysSetting(Module::system, QStringLiteral("k"), QStringLiteral("1"));
        auto second = SysSettingApi::saveSysSetting(Module::system, QStringLiteral("k"), QStringLiteral("2"));
        QVERIFY(sync(std::move(first)));
        QVERIFY(sync(std::move(second)));
        // The lookup and the write of one save must not interleave with those of the other. If
        // both looked first, both would find nothing and insert, giving two rows.
        QCOMPARE(rowCount(), 1);
        // A save of the same value still reports success: the update matched the row.
        QVERIFY(save(QStringLiteral("k"), QStringLiteral("2"), std::nullopt, Module::system));
        const Rows rows = StoreFixture::rows(
            "SELECT module, name, value, user_id, enabled, is_deleted FROM sys_setting"_sql);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].value(QStringLiteral("module")).toString(), QStringLiteral("system"));
        QCOMPARE(rows[0].value(QStringLiteral("value")).toString(), QStringLiteral("2"));
        // A row made by a save starts out enabled. Otherwise the per-user reads would never find
        // it.
        QCOMPARE(rows[0].value(QStringLiteral("enabled")).toInt(), 1);
        QCOMPARE(rows[0].value(QStringLiteral("is_deleted")).toInt(), 0);
    }

    void autoPlayAfterIsReadPerUserAndAgainAfterSignIn() {
        StoreFixture f;
        // Connects the flag to the settings table. It has to be in place before init, which reads
        // through it.
        SysSetting::setBackend({&SysSettingApi::readAutoPlayAfter, &SysSettingApi::writeAutoPlayAfter});
        StoreFixture::signIn(QStringLiteral("A"));
        QVERIFY(save(QStringLiteral("autoPlayAfter"), QStringLiteral("1"), std::nullopt, Module::system));
        StoreFixture::signOut();
        sync(SysSetting::init()); // at start-up nobody is signed in yet
        // A's stored "1" is not used while nobody is signed in: the flag is read for the current
        // user only and falls back to off.
        QVERIFY(!SysSetting::autoPlayAfter());
        StoreFixture::signIn(QStringLiteral("A"));
        // Signing in does not by itself refresh the flag held in memory. This call reads it again,
        // now for A.
        sync(SysSettingApi::reloadAfterSignIn());
        QVERIFY(SysSetting::autoPlayAfter());
        // Writing the flag stores "0" for the user without the caller waiting.
        SysSetting::setAutoPlayAfter(false);
        // The setter returns before the write is done, so a single read could still see "1".
        // QTRY_COMPARE repeats the read while events are processed until it matches or time runs
        // out.
        QTRY_COMPARE(read(QStringLiteral("autoPlayAfter"), true, Module::system),
                     std::optional<QString>(QStringLiteral("0")));
        SysSetting::setBackend({});
    }

    void startUpOpensTheDatabaseAndReadsTheFlagFromIt() {
        StoreFixture f;
        installAppModules();
        // The step is a callable that may be unset, so it is checked before being called.
        QVERIFY(AppStartup::steps().openDatabase);
        sync(AppStartup::steps().openDatabase());
        // Counted before any save or read, so the one opening is that of the start-up step.
        QCOMPARE(DatabaseHelper::instance().openCount(), 1);
        StoreFixture::signIn(QStringLiteral("A"));
        QVERIFY(save(QStringLiteral("autoPlayAfter"), QStringLiteral("1"), std::nullopt, Module::system));
        // No back end is set in this test, so reading the flag from the table shows that
        // installAppModules has supplied one.
        sync(SysSetting::init());
        QVERIFY(SysSetting::autoPlayAfter());
        QVERIFY(save(QStringLiteral("autoPlayAfter"), QStringLiteral("yes"), std::nullopt, Module::system));
        // A second init must read the table again: the flag is on in memory at this point and has
        // to go off.
        sync(SysSetting::init());
        QVERIFY(!SysSetting::autoPlayAfter()); // only the text "1" means on
        SysSetting::setBackend({});
    }

    void unopenableDatabaseGivesTheFailureValues() {
        // Declared before the fixture and so destroyed after it, which keeps the folder in place
        // as long as the fixture lives.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("folder.db"));
        // A folder stands where the database file should be, and SQLite cannot open a folder as a
        // database.
        QDir().mkpath(path);
        StoreFixture f(path);
        // With a user signed in, the failures below come from the database and not from a missing
        // user.
        StoreFixture::signIn(QStringLiteral("A"));
        // Failure arrives as ordinary values, none, an empty map and false, not as an exception.
        // For the two reads it looks the same as having no data.
        QCOMPARE(read(QStringLiteral("x")), std::nullopt);
        QVERIFY(sync(SysSettingApi::getSysSettingsByModule(Module::resource)).isEmpty());
        QVERIFY(!save(QStringLiteral("x"), QStringLiteral("1")));
    }
};

QTEST_MAIN(TestStoreSettings)
#include "test_store_settings.moc"
