// The stand-in's study log and collections as the program reads them: the log dated relative to
// a pinned "today", each filter of the request honoured, paging newest first over more than one
// page of "全部时间"; records that name real videos and texts; the collections by kind with each
// video's own catalogue type.
#include "account_fixture.h"
#include "stand_in_catalogue.h"
#include "test_async.h"

#include "server/collect_api.h"
#include "server/user_manager_api.h"

#include <QDate>
#include <QSet>

using namespace orvan;
using namespace orvan::test;

namespace {
struct LogFixture : AccountFixture {
    std::shared_ptr<StandInCatalogue> catalogue = StandInCatalogue::install(server);
    LogFixture() { catalogue->setToday(2026, 6, 15); }

    std::vector<StudyRecordDto> page(int index, std::optional<int> type, QString classify,
                                     std::optional<bool> review, QString start, QString end) {
        return await(UserManagerApi::GetStudyRecord(index, type, classify, review, start, end));
    }
    // Every record of the filters, page after page until a short one.
    std::vector<StudyRecordDto> all(std::optional<int> type, QString classify, std::optional<bool> review,
                                    QString start, QString end = QStringLiteral("2026-06-15")) {
        std::vector<StudyRecordDto> out;
        for (int i = 1; i < 10; ++i) {
            const auto got = page(i, type, classify, review, start, end);
            out.insert(out.end(), got.begin(), got.end());
            if (got.size() < 80) break;
        }
        return out;
    }
};
} // namespace

class TestAccountStandIn : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The date presets as the history sends them from 2026-06-15: how many records each holds,
    // every record inside its range.
    void dateRanges_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("count");
        QTest::newRow("today") << "2026-06-15"
                               << "2026-06-15" << 6;
        QTest::newRow("one day back") << "2026-06-14"
                                      << "2026-06-14" << 3;
        QTest::newRow("a week") << "2026-06-08"
                                << "2026-06-15" << 21;
        QTest::newRow("a month") << "2026-05-16"
                                 << "2026-06-15" << 37;
        QTest::newRow("a year") << "2025-06-15"
                                << "2026-06-15" << 81;
        QTest::newRow("ten years") << "2016-06-17"
                                   << "2026-06-15" << 95;
        QTest::newRow("a day without study") << "2026-06-11"
                                             << "2026-06-11" << 0;
        QTest::newRow("the future") << "2026-06-16"
                                    << "2026-07-15" << 0;
    }
    void dateRanges() {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(int, count);
        LogFixture f;
        const auto records = f.all(std::nullopt, QString(), std::nullopt, start, end);
        QCOMPARE(int(records.size()), count);
        for (const auto& r : records) {
            const QString day = r.studiesTime.left(10);
            QVERIFY2(day >= start && day <= end, qPrintable(r.studiesTime));
        }
    }

    // "全部时间" spans two pages of 80, newest first across the page boundary; ids are unique and
    // every record has a parseable time.
    void pagesRunNewestFirst() {
        LogFixture f;
        const auto first = f.page(1, std::nullopt, QString(), std::nullopt, QStringLiteral("2016-06-17"),
                                  QStringLiteral("2026-06-15"));
        const auto second = f.page(2, std::nullopt, QString(), std::nullopt, QStringLiteral("2016-06-17"),
                                   QStringLiteral("2026-06-15"));
        const auto third = f.page(3, std::nullopt, QString(), std::nullopt, QStringLiteral("2016-06-17"),
                                  QStringLiteral("2026-06-15"));
        QCOMPARE(first.size(), size_t(80));
        QCOMPARE(second.size(), size_t(15));
        QVERIFY(third.empty());
        std::vector<StudyRecordDto> all = first;
        all.insert(all.end(), second.begin(), second.end());
        QSet<QString> ids;
        for (size_t i = 0; i < all.size(); ++i) {
            QVERIFY(
                QDateTime::fromString(all[i].studiesTime, QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());
            if (i > 0) QVERIFY(all[i - 1].studiesTime >= all[i].studiesTime);
            ids.insert(all[i].id);
        }
        QCOMPARE(ids.size(), 95);
        QVERIFY(all.front().studiesTime.startsWith(QStringLiteral("2026-06-15")));
    }

    // The type, class and review filters, each alone and together, against the records' fields.
    void filters_data() {
        QTest::addColumn<int>("type"); // 0: none
        QTest::addColumn<QString>("classify");
        QTest::addColumn<int>("review"); // -1 none, 0 false, 1 true
        QTest::newRow("三千词") << 1 << "" << -1;
        QTest::newRow("Orvan学") << 2 << "" << -1;
        QTest::newRow("大阅读") << 3 << "" << -1;
        QTest::newRow("音乐") << 0 << "音乐" << -1;
        QTest::newRow("三千词 学习") << 1 << "学习" << -1;
        QTest::newRow("reviewed") << 0 << "" << 1;
        QTest::newRow("not reviewed 三千词") << 1 << "" << 0;
    }
    void filters() {
        QFETCH(int, type);
        QFETCH(QString, classify);
        QFETCH(int, review);
        LogFixture f;
        const auto records =
            f.all(type ? std::optional<int>(type) : std::nullopt, classify,
                  review < 0 ? std::nullopt : std::optional<bool>(review == 1), QStringLiteral("2016-06-17"));
        QVERIFY(!records.empty());
        const QStringList names = type == 1 ? QStringList{QStringLiteral("3000词"), QStringLiteral("三千词")}
                                  : type == 2 ? QStringList{QStringLiteral("Orvan学")}
                                  : type == 3 ? QStringList{QStringLiteral("大阅读")}
                                              : QStringList();
        QSet<QString> typeNames;
        for (const auto& r : records) {
            if (type) QCOMPARE(r.type, qint64(type));
            if (type) QVERIFY2(names.contains(r.typeName), qPrintable(r.typeName));
            typeNames.insert(r.typeName);
            if (!classify.isEmpty()) QCOMPARE(r.classify, classify);
            if (review >= 0) QCOMPARE(r.reviewCount > 0, review == 1);
            if (r.type != 1) QVERIFY(r.classify.isEmpty());
        }
        // Both forms of the 三千词 name come from the server.
        if (type == 1 && classify.isEmpty()) QCOMPARE(typeNames.size(), 2);
    }

    // The log follows "today": pinned to another day, today's records carry that day; each
    // record names a video or text the catalogue can open, with a cover picture in storage.
    void recordsFollowTodayAndOpen() {
        LogFixture f;
        f.catalogue->setToday(2027, 1, 3);
        QCOMPARE(f.catalogue->today(), std::string("2027-01-03"));
        const auto today = f.all(std::nullopt, QString(), std::nullopt, QStringLiteral("2027-01-03"),
                                 QStringLiteral("2027-01-03"));
        QCOMPARE(today.size(), size_t(6));
        QSet<qint64> types;
        for (const auto& r : today) {
            types.insert(r.type);
            QVERIFY(r.studiesTime.startsWith(QStringLiteral("2027-01-03 ")));
            QVERIFY(!r.cover.isEmpty() && !r.name.isEmpty());
            QVERIFY(r.duration > 0);
            const json::Json detail =
                r.type == 3
                    ? await(ApiClient::instance().get(QStringLiteral("/apic/read/readdetail"),
                                                      {{QStringLiteral("id"), r.rid}}))
                    : await(ApiClient::instance().get(QStringLiteral("/apic/resource/resourcedetails"),
                                                      {{QStringLiteral("frid"), r.rid}}));
            QVERIFY2(detail.is_object() && detail.value("name", std::string()) == r.name.toStdString(),
                     qPrintable(r.rid));
        }
        QCOMPARE(types, (QSet<qint64>{1, 2, 3}));
    }

    // A body that is not JSON is refused as the server does.
    void badBodyIsRefused() {
        LogFixture f;
        bool failed = false;
        try {
            await(ApiClient::instance().post(QStringLiteral("/apic/play/log/getstudylog"), json::Json("x")));
        } catch (...) {
            failed = true;
        }
        QVERIFY(failed);
    }

    // Kind 1 lists the collected videos of both catalogues, each with its own type (三千词 1,
    // Orvan学 6); kind 2 the texts; the samples fill each mode of the collection page.
    void collectionsByKind() {
        LogFixture f;
        QVERIFY(await(CollectApi::getCollectList(1, 9999, true)).empty());
        f.catalogue->collectSamples();
        const auto videos = await(CollectApi::getCollectList(1, 9999, true));
        int word3000 = 0, orvan = 0;
        for (const auto& v : videos) {
            QVERIFY(v.type == 1 || v.type == 6);
            (v.type == 1 ? word3000 : orvan) += 1;
            QVERIFY(!v.cover.isEmpty() && v.duration > 0);
        }
        QCOMPARE(word3000, 5);
        QCOMPARE(orvan, 3);
        const auto texts = await(CollectApi::getCollectList(2, 9999, true));
        QCOMPARE(texts.size(), size_t(4));
        for (const auto& t : texts)
            QCOMPARE(t.type, qint64(2));
    }
};

QTEST_MAIN(TestAccountStandIn)
#include "test_account_stand_in.moc"
