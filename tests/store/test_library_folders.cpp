// Library folders: creation, listing, the twin rule, renames and moves.
#include "library_fixture.h"

using namespace orvan;
using namespace orvan::test;
using RDH = ResourceDatabaseHelper;

// Runs the static folder calls of ResourceDatabaseHelper against a fixture store and checks the
// result, the stored rows and the user notices together. A typical test declares a StoreFixture,
// signs in as u, seeds folders and files, waits for a call through sync, then compares. Signing in
// matters to the outcome: without a user, creation fails and listing is empty. RecordingSink
// collects the notices, and the move tests share setUpMove, so their expected snapshots depend on
// its exact rows. Two further tests hand a seed and an action to failEveryStatementInTurn to show
// that an interrupted change leaves no trace.
class TestLibraryFolders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The returned pair is whether a folder was created and an id. Names clash within one status
    // and by exact case: "friends" is accepted beside "Friends", and "Friends" again under the
    // learned status.
    void createFolderKeepsOneNamePerStatus() {
        StoreFixture f;
        RecordingSink sink;
        StoreFixture::signIn(QStringLiteral("u"));
        // Owned by v at position 7, so the next unlearned folder of u must land on 8. Numbering
        // over u's own rows would give 1.
        addFolder(QStringLiteral("other"), QStringLiteral("v"), QStringLiteral("X"), RDH::kUnlearned, 7);
        const auto first = sync(RDH::createFolder(QStringLiteral("Friends"), RDH::kUnlearned));
        // Must come before the id is used: on failure QVERIFY leaves the test, so an empty
        // optional is not dereferenced below.
        QVERIFY(first.first);
        // Positions continue after the highest of the status, whoever owns it.
        QCOMPARE(StoreFixture::scalar("SELECT sort FROM resource_directory WHERE id = ?"_sql, {*first.second})
                     .toInt(),
                 8);
        // A refused duplicate still carries an id, that of the folder already holding the name.
        const auto second = sync(RDH::createFolder(QStringLiteral("Friends"), RDH::kUnlearned));
        QCOMPARE(second, std::make_pair(false, first.second));
        QCOMPARE(sink.errors,
                 QStringList{QStringLiteral("在\"未学\"中已存在名为\"Friends\"的文件夹，请使用其他名称。")});
        // The third argument switches the notice off. The call is refused as before, but the list
        // of errors stays at the one entry from the previous attempt.
        const auto quiet = sync(RDH::createFolder(QStringLiteral("Friends"), RDH::kUnlearned, false));
        QVERIFY(!quiet.first);
        QCOMPARE(sink.errors.size(), 1);
        QVERIFY(sync(RDH::createFolder(QStringLiteral("friends"), RDH::kUnlearned)).first);
        // The learned status has no folder yet, so its numbering starts at 1 although the
        // unlearned one has already reached 8: positions are counted per status.
        const auto learned = sync(RDH::createFolder(QStringLiteral("Friends"), RDH::kLearned));
        QVERIFY(learned.first);
        QCOMPARE(
            StoreFixture::scalar("SELECT sort FROM resource_directory WHERE id = ?"_sql, {*learned.second})
                .toInt(),
            1);
        // A caller's pre-made id is kept.
        const auto premade =
            sync(RDH::createFolder(QStringLiteral("New"), RDH::kLearned, false, QStringLiteral("fixed")));
        QCOMPARE(premade, std::make_pair(true, std::optional<QString>(QStringLiteral("fixed"))));
    }

    // Creation without a user fails, and the folder 3000 can be created once, with an owner and a
    // position that differ from those of ordinary folders.
    void builtInFolderAndSignedOutCreation() {
        StoreFixture f;
        RecordingSink sink;
        // Runs before signIn on purpose: with nobody signed in the pair is false with no id, and
        // the notice carries the code 31005.
        QCOMPARE(sync(RDH::createFolder(QStringLiteral("A"), RDH::kLearned)),
                 std::make_pair(false, std::optional<QString>()));
        QCOMPARE(sink.errors.last(), QStringLiteral("创建文件夹失败(31005)"));
        StoreFixture::signIn(QStringLiteral("u"));
        // Passed twice below, first as the folder's id and then as its owner, which is why the row
        // is stored with user_id 3000 although u is signed in.
        const std::optional<QString> pack = QStringLiteral("3000");
        QCOMPARE(sync(RDH::createFolder(QStringLiteral("3000词"), RDH::kLearned, true, pack, pack)),
                 std::make_pair(true, pack));
        const Rows rows =
            StoreFixture::rows("SELECT user_id, sort FROM resource_directory WHERE id = '3000'"_sql);
        QCOMPARE(rows[0].value(QStringLiteral("user_id")).toString(), QStringLiteral("3000"));
        // Ordinary numbering starts at 1, so 0 shows that this folder takes no part in it.
        QCOMPARE(rows[0].value(QStringLiteral("sort")).toInt(), 0);
        // Repeating the call with the same id gives no id back and the general notice, unlike the
        // name clash in the test above, which returns the existing folder's id.
        QCOMPARE(sync(RDH::createFolder(QStringLiteral("3000词"), RDH::kLearned, true, pack, pack)),
                 std::make_pair(false, std::optional<QString>()));
        QCOMPARE(sink.errors.last(), QStringLiteral("创建文件夹失败(31005)"));
        // The built-in folder is never listed.
        QVERIFY(sync(RDH::getLearnedFolders()).isEmpty());
    }

    // Folders come back by position, and the name filter matches any part of the name. Other
    // users' folders and files are left out of both the list and the counts.
    void listingCountsFiltersAndOrders() {
        StoreFixture f;
        StoreFixture::signIn(QStringLiteral("u"));
        addFolder(QStringLiteral("f1"), QStringLiteral("u"), QStringLiteral("Alpha"), RDH::kUnlearned, 2);
        addFolder(QStringLiteral("f2"), QStringLiteral("u"), QStringLiteral("beta"), RDH::kUnlearned, 1);
        // Shares position 2 with Alpha. The explicit time decides the tie and puts Gamma first,
        // which neither name nor id order would do.
        addFolder(QStringLiteral("f3"), QStringLiteral("u"), QStringLiteral("Gamma"), RDH::kUnlearned, 2,
                  QStringLiteral("2024-02-01 00:00:00"));
        addFolder(QStringLiteral("f4"), QStringLiteral("u"), QStringLiteral("Done"), RDH::kLearned, 1);
        // Position 0 would put this folder at the head of the list if the owner were not checked.
        addFolder(QStringLiteral("x"), QStringLiteral("v"), QStringLiteral("Another"), RDH::kUnlearned, 0);
        // Files a and b give f1 its count of 2, whatever their position or type. File c lies in
        // the same folder but belongs to v, so a count of 3 would mean that the owner is ignored.
        addFile(QStringLiteral("a"), QStringLiteral("u"), QStringLiteral("f1"), RDH::kUnlearned, QVariant());
        addFile(QStringLiteral("b"), QStringLiteral("u"), QStringLiteral("f1"), RDH::kUnlearned, 1, {},
                QStringLiteral("subtitle"));
        addFile(QStringLiteral("c"), QStringLiteral("v"), QStringLiteral("f1"), RDH::kUnlearned, 1);
        // Renders each item as name=count. An absent count shows as -1, so it cannot pass for a
        // real count of 0.
        auto names = [](const QList<ResourceBaseOptionItem>& items) {
            QStringList out;
            for (const auto& i : items)
                out << i.name + QLatin1Char('=') + QString::number(i.count.value_or(-1));
            return out;
        };
        QCOMPARE(
            names(sync(RDH::getUnlearnedFolders())),
            (QStringList{QStringLiteral("beta=0"), QStringLiteral("Gamma=0"), QStringLiteral("Alpha=2")}));
        // All three names contain an "a", so the filter drops nothing and the order must stay the
        // same.
        QCOMPARE(
            names(sync(RDH::getUnlearnedFolders(QStringLiteral("a")))),
            (QStringList{QStringLiteral("beta=0"), QStringLiteral("Gamma=0"), QStringLiteral("Alpha=2")}));
        // "ph" sits in the middle of Alpha, so this fails if only the start of a name is matched.
        QCOMPARE(names(sync(RDH::getUnlearnedFolders(QStringLiteral("ph")))),
                 QStringList{QStringLiteral("Alpha=2")});
        QCOMPARE(names(sync(RDH::getLearnedFolders())), QStringList{QStringLiteral("Done=0")});
        const auto item = sync(RDH::getLearnedFolders()).first();
        QCOMPARE(item.status, std::optional<int>(RDH::kLearned));
        // Without a user the listing is empty and does not raise.
        StoreFixture::signOut();
        QVERIFY(sync(RDH::getUnlearnedFolders()).isEmpty());
    }

    // Twins are folders with the same name in the two statuses, 10002 for unlearned and 10001 for
    // learned. Each row lists the folders to seed, the rename to try, and the names and notice
    // expected afterwards.
    void renameFollowsTheTwinRule_data() {
        QTest::addColumn<QStringList>("folders"); // id|name|status
        QTest::addColumn<QString>("folderId");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<bool>("renamed");
        QTest::addColumn<QStringList>("namesAfter"); // id:name
        QTest::addColumn<QString>("toast");
        // u1 and l1 are both called A, so renaming u1 to B must carry l1 along.
        QTest::newRow("twin renamed with it")
            << QStringList{QStringLiteral("u1|A|10002"), QStringLiteral("l1|A|10001")} << QStringLiteral("u1")
            << QStringLiteral("B") << true << QStringList{QStringLiteral("l1:B"), QStringLiteral("u1:B")}
            << QString();
        // Carrying l1 along would clash with l2, which is already B among the learned folders. The
        // whole rename is refused, so u1 keeps its name too, and the notice names the learned
        // status.
        QTest::newRow("twin's status already has the new name")
            << QStringList{QStringLiteral("u1|A|10002"), QStringLiteral("l1|A|10001"),
                           QStringLiteral("l2|B|10001")}
            << QStringLiteral("u1") << QStringLiteral("B") << false
            << QStringList{QStringLiteral("l1:A"), QStringLiteral("l2:B"), QStringLiteral("u1:A")}
            << QStringLiteral("在\"已学\"中已存在同名的文件夹");
        // No learned folder is called A, so u1 has no twin to take along. The learned B does not
        // block it, and the two become twins.
        QTest::newRow("becomes the twin of the other status")
            << QStringList{QStringLiteral("u1|A|10002"), QStringLiteral("l2|B|10001")} << QStringLiteral("u1")
            << QStringLiteral("B") << true << QStringList{QStringLiteral("l2:B"), QStringLiteral("u1:B")}
            << QString();
        // Here the clash is in the folder's own status, so the notice names the unlearned one.
        QTest::newRow("same status has the name")
            << QStringList{QStringLiteral("u1|A|10002"), QStringLiteral("u2|B|10002")} << QStringLiteral("u1")
            << QStringLiteral("B") << false << QStringList{QStringLiteral("u1:A"), QStringLiteral("u2:B")}
            << QStringLiteral("在\"未学\"中已存在同名的文件夹");
        QTest::newRow("missing folder")
            << QStringList{QStringLiteral("u1|A|10002")} << QStringLiteral("nope") << QStringLiteral("B")
            << false << QStringList{QStringLiteral("u1:A")} << QStringLiteral("文件夹不存在或无权限修改。");
    }
    void renameFollowsTheTwinRule() {
        QFETCH(QStringList, folders);
        QFETCH(QString, folderId);
        QFETCH(QString, newName);
        QFETCH(bool, renamed);
        QFETCH(QStringList, namesAfter);
        QFETCH(QString, toast);
        StoreFixture f;
        RecordingSink sink;
        StoreFixture::signIn(QStringLiteral("u"));
        // "u1|A|10002" splits into id, name and status. All folders belong to u and share position
        // 1, as the order plays no part here.
        for (const QString& row : folders) {
            const QStringList p = row.split(QLatin1Char('|'));
            addFolder(p[0], QStringLiteral("u"), p[1], p[2].toInt(), 1);
        }
        // The last argument is the name before the change. It can be a constant because u1 is
        // called A in every row.
        QCOMPARE(sync(RDH::updateFolderName(folderId, newName, QStringLiteral("A"))), renamed);
        QStringList names;
        // Sorting by id puts the l folders before the u folders, the order in which namesAfter is
        // written.
        for (const Row& r :
             StoreFixture::rows("SELECT id || ':' || name AS n FROM resource_directory ORDER BY id"_sql))
            names << r.value(QStringLiteral("n")).toString();
        QCOMPARE(names, namesAfter);
        // An empty toast stands for no notice at all, not for a notice with empty text.
        QCOMPARE(sink.errors, toast.isEmpty() ? QStringList() : QStringList{toast});
        if (renamed)
            QVERIFY(!StoreFixture::scalar("SELECT update_time FROM resource_directory WHERE id = ?"_sql,
                                          {folderId})
                         .isNull());
    }

    // A file line reads id@folder:status:position, and a folder line id:name:status:position. The
    // result is the id of the folder that holds the files after the move.
    void folderMoveScenarios_data() {
        QTest::addColumn<bool>("twinExists");
        QTest::addColumn<QString>("expectedResult");
        QTest::addColumn<QStringList>("expected");
        // With no learned Friends, fu keeps its id and goes behind Other: 5 + 1 = 6. Its files had
        // no positions and are numbered 1 and 2.
        QTest::newRow("alone: the folder changes list")
            << false << QStringLiteral("fu")
            << QStringList{QStringLiteral("file a@fu:10001:1"), QStringLiteral("file b@fu:10001:2"),
                           QStringLiteral("file x@fx:10001:1"), QStringLiteral("folder fu:Friends:10001:6"),
                           QStringLiteral("folder fx:Other:10001:5")};
        // fl already holds l1 to l3 at 1 to 3, so a and b follow at 4 and 5. fl keeps its position
        // 2, fu no longer exists, and the caller gets the id of fl.
        QTest::newRow("twin: merged after its last file")
            << true << QStringLiteral("fl")
            << QStringList{
                   QStringLiteral("file a@fl:10001:4"),         QStringLiteral("file b@fl:10001:5"),
                   QStringLiteral("file l1@fl:10001:1"),        QStringLiteral("file l2@fl:10001:2"),
                   QStringLiteral("file l3@fl:10001:3"),        QStringLiteral("file x@fx:10001:1"),
                   QStringLiteral("folder fl:Friends:10001:2"), QStringLiteral("folder fx:Other:10001:5")};
    }
    void folderMoveScenarios() {
        QFETCH(bool, twinExists);
        QFETCH(QString, expectedResult);
        QFETCH(QStringList, expected);
        StoreFixture f;
        StoreFixture::signIn(QStringLiteral("u"));
        setUpMove(twinExists);
        QCOMPARE(sync(RDH::updateFolderStatus(QStringLiteral("fu"), QStringLiteral("10001"))),
                 expectedResult);
        QCOMPARE(librarySnapshot(), expected);
    }

    // An unknown id yields an empty string and a notice. The snapshot taken before the call proves
    // that no row moved, even with a twin there to merge into.
    void folderMoveOfAMissingFolderChangesNothing() {
        StoreFixture f;
        RecordingSink sink;
        StoreFixture::signIn(QStringLiteral("u"));
        setUpMove(true);
        const QStringList before = librarySnapshot();
        QCOMPARE(sync(RDH::updateFolderStatus(QStringLiteral("missing"), QStringLiteral("10001"))),
                 QString());
        QCOMPARE(librarySnapshot(), before);
        QCOMPARE(sink.errors, QStringList{QStringLiteral("更新文件夹状态失败(31003)")});
    }

    void failureHalfwayThroughAFolderMoveLeavesEverythingAsItWas_data() {
        QTest::addColumn<bool>("twinExists");
        QTest::newRow("alone") << false;
        QTest::newRow("merge") << true;
    }
    // The three callbacks seed the store, run the move and recognise a failed result, which for a
    // move is an empty id. Both paths are covered, since a merge touches other rows than a plain
    // change of status.
    void failureHalfwayThroughAFolderMoveLeavesEverythingAsItWas() {
        QFETCH(bool, twinExists);
        RecordingSink sink;
        const int failed = failEveryStatementInTurn(
            [&] { setUpMove(twinExists); },
            [] { return sync(RDH::updateFolderStatus(QStringLiteral("fu"), QStringLiteral("10001"))); },
            [](const QString& result) { return result.isEmpty(); });
        // The move has more statements than a single update: failures came at every step of it.
        QVERIFY2(failed >= 6, qPrintable(QString::number(failed)));
    }

    void failureHalfwayThroughARenameLeavesEverythingAsItWas() {
        RecordingSink sink;
        // Twins are seeded so that the rename has two folders to change. Stopping between them
        // would leave one called A and the other B.
        const int failed = failEveryStatementInTurn(
            [] {
                addFolder(QStringLiteral("u1"), QStringLiteral("u"), QStringLiteral("A"), RDH::kUnlearned, 1);
                addFolder(QStringLiteral("l1"), QStringLiteral("u"), QStringLiteral("A"), RDH::kLearned, 1);
            },
            [] {
                return sync(
                    RDH::updateFolderName(QStringLiteral("u1"), QStringLiteral("B"), QStringLiteral("A")));
            },
            [](bool renamed) { return !renamed; });
        // The lower bound keeps the test from passing when hardly any failure was provoked.
        QVERIFY2(failed >= 6, qPrintable(QString::number(failed)));
    }

    void dragOrderGivesPositionsFromOne() {
        StoreFixture f;
        StoreFixture::signIn(QStringLiteral("u"));
        // All three start at the same position, 9, so the order read back can only come from
        // updateSortOrder.
        for (const char* id : {"a", "b", "c"})
            addFolder(QString::fromLatin1(id), QStringLiteral("u"), QString::fromLatin1(id), RDH::kUnlearned,
                      9);
        QList<ResourceBaseOptionItem> order;
        // Only the ids are filled in: the new position follows from an item's place in the list,
        // here c, a, b.
        for (const char* id : {"c", "a", "b"})
            order << ResourceBaseOptionItem{QString::fromLatin1(id), {}, {}, {}, {}};
        sync(RDH::updateSortOrder(order));
        QStringList names;
        for (const auto& i : sync(RDH::getUnlearnedFolders()))
            names << i.id;
        QCOMPARE(names, (QStringList{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}));
    }

    // Looking a folder up by id ignores the owner, while the two statistics count only rows of the
    // signed-in user.
    void folderByIdAndStatistics() {
        StoreFixture f;
        StoreFixture::signIn(QStringLiteral("u"));
        addFolder(QStringLiteral("f"), QStringLiteral("v"), QStringLiteral("Theirs"), RDH::kLearned, 1);
        QCOMPARE(sync(RDH::getFolderById(QStringLiteral("f"))).name,
                 std::optional<QString>(QStringLiteral("Theirs")));
        // An unknown id raises, so callers cannot count on getting an empty item back.
        QVERIFY_THROWS_EXCEPTION(std::exception, sync(RDH::getFolderById(QStringLiteral("none"))));
        // With no files at all the sum is 0.
        QCOMPARE(sync(RDH::getFileVideoHoursStatistics()), 0);
        StoreFixture::exec("INSERT INTO resource_file (id, user_id, duration) VALUES ('1', 'u', 3600000), "
                           "('2', 'u', 1800000), ('3', '3000', 99), ('4', 'u', NULL)"_sql);
        // 3600000 + 1800000 = 5400000 ms. The 99 of user 3000 stays out, and the missing duration
        // adds nothing instead of spoiling the sum.
        QCOMPARE(sync(RDH::getFileVideoHoursStatistics()), 5400000);
        // "go" twice in one file and once in another counts; "be" twice in all does not.
        StoreFixture::exec("INSERT INTO subtitle_word (id, user_id, word, num, video_file_id) VALUES "
                           "('1', 'u', 'go', 2, 'a'), ('2', 'u', 'go', 1, 'b'), ('3', 'u', 'be', 2, 'a'), "
                           "('4', '3000', 'be', 5, 'c')"_sql);
        // The argument is the least total a word needs, summed over files: "go" has 2 + 1 = 3. If
        // the row of user 3000 were included, "be" would reach 7 and the answer would be 2.
        QCOMPARE(sync(RDH::getFileWordCountStatistics(3)), 1);
        // The limit is inclusive: "be" with exactly 2 now counts as well.
        QCOMPARE(sync(RDH::getFileWordCountStatistics(2)), 2);
    }

    // A missing count is allowed and stays unset, but it is still written out: as null in the text
    // and as a key in the JSON.
    void optionItemConversions() {
        const auto item = ResourceBaseOptionItem::fromJson({{QStringLiteral("id"), QStringLiteral("1")},
                                                            {QStringLiteral("name"), QStringLiteral("F")},
                                                            {QStringLiteral("status"), qint64(10001)}});
        QCOMPARE(item.count, std::nullopt);
        QCOMPARE(item.toString(),
                 QStringLiteral("ResourceBaseOptionItem(id: 1, name: F, status: 10001, count: null)"));
        QCOMPARE(item.toJson().keys(),
                 (QStringList{QStringLiteral("count"), QStringLiteral("data"), QStringLiteral("id"),
                              QStringLiteral("name"), QStringLiteral("status")}));
        // The first argument sets data and the third the name. The id is not given a new value and
        // carries over from the original.
        const auto copy = item.copyWith(QVariant(5), std::nullopt, QStringLiteral("G"));
        QCOMPARE(copy.name, QStringLiteral("G"));
        QCOMPARE(copy.id, QStringLiteral("1"));
        QCOMPARE(copy.data, QVariant(5));
        // With an id alone the conversion raises, so name and status cannot both be left out the
        // way count can.
        QVERIFY_THROWS_EXCEPTION(
            EntityTypeError, ResourceBaseOptionItem::fromJson({{QStringLiteral("id"), QStringLiteral("1")}}));
    }

private:
    // Unlearned Friends (fu: a, b without positions), learned Other (fx, sort 5) and, with a
    // twin, learned Friends (fl, sort 2) holding l1..l3 at 1..3.
    static void setUpMove(bool twinExists) {
        addFolder(QStringLiteral("fu"), QStringLiteral("u"), QStringLiteral("Friends"), RDH::kUnlearned, 1);
        addFolder(QStringLiteral("fx"), QStringLiteral("u"), QStringLiteral("Other"), RDH::kLearned, 5);
        // b is added before a, yet the expected snapshots number a first, so the positions cannot
        // simply follow the order of insertion.
        addFile(QStringLiteral("b"), QStringLiteral("u"), QStringLiteral("fu"), RDH::kUnlearned, QVariant());
        addFile(QStringLiteral("a"), QStringLiteral("u"), QStringLiteral("fu"), RDH::kUnlearned, QVariant());
        // A bystander: x must stay in fx at position 1 in both scenarios.
        addFile(QStringLiteral("x"), QStringLiteral("u"), QStringLiteral("fx"), RDH::kLearned, 1);
        if (twinExists) {
            addFolder(QStringLiteral("fl"), QStringLiteral("u"), QStringLiteral("Friends"), RDH::kLearned, 2);
            for (int i = 1; i <= 3; ++i)
                addFile(QStringLiteral("l%1").arg(i), QStringLiteral("u"), QStringLiteral("fl"),
                        RDH::kLearned, i);
        }
    }
};

// Supplies main for this test program. The generated moc file is included below because the
// Q_OBJECT class is defined in a .cpp file and not in a header.
QTEST_MAIN(TestLibraryFolders)
#include "test_library_folders.moc"
