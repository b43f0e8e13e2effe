// Decode tables of every record family: each row is a server answer and either the summary
// of what it decodes to or "!" for an answer that must be refused.
#include "server/account_records.h"
#include "server/collect_records.h"
#include "server/reading_records.h"
#include "server/resource_records.h"
#include "server/translate_records.h"

#include "core/session/user_model.h"

#include <QTest>

using namespace orvan;
using json::Json;

namespace {
// None of the expected summaries in the tables is this mark, so a refused row cannot match an
// answer that decodes, and an accepted row cannot match a refusal.
const QString kRefused = QStringLiteral("!");

// Parsing and decoding share one try block, so text that is not valid JSON also comes back as "!".
// The literal in a refused row must therefore be well-formed JSON, or the row passes without ever
// reaching the record's own checks. Exceptions other than json::DecodeError are not turned into
// "!" and leave this function.
template <typename Decode>
QString decodeOrRefused(const QString& text, Decode decode) {
    try {
        return decode(json::parse(text.toStdString()));
    } catch (const json::DecodeError&) {
        return kRefused;
    }
}
// Comparisons made through this are textual, so the order of keys and the form of numbers count: 0
// and 0.0 are different results.
QString dump(const Json& j) {
    return QString::fromStdString(j.dump());
}
// An absent value and a present value that reads "none" look the same in a summary, so rows should
// not use that word as data.
QString opt(const std::optional<QString>& v) {
    return v ? *v : QStringLiteral("none");
}
template <typename N>
QString optNum(const std::optional<N>& v) {
    return v ? QString::number(*v) : QStringLiteral("none");
}
} // namespace

// Qt Test runs each slot ending in _data first and then calls the slot of the same base name once
// per row. In the five table-driven slots the kind column picks the decoder and the last return
// handles whatever kind is left over, so a misspelt kind reaches that last decoder instead of
// being reported. The remaining slots check things a single answer and summary cannot show, such
// as equality, round trips and parser limits.
class TestServerRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Columns have to be added before the first row, and each row streams its values in the order
    // of the columns. The names and types must match the QFETCH lines in account(). The plain
    // literals are stored as QString read from UTF-8, which is why they fit QString columns.
    void account_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("sign-in without token") << "response"
                                               << R"({"user":{"user":{"id":"7"},"roles":[]}})"
                                               << "user 7 token none";
        // The outer user object is present but holds no inner user, so the id falls back to "none"
        // while the token is still read.
        QTest::newRow("sign-in with token")
            << "response"
            << R"({"user":{"roles":[]},"token":{"access_token":"t","expires_in":60}})"
            << "user none token t";
        // This differs from the first row only by the missing roles: an empty list is accepted, an
        // absent one refuses the whole answer.
        QTest::newRow("user without roles") << "response"
                                            << R"({"user":{"user":{"id":"7"}}})" << kRefused;
        // A numeric id is not converted to text here, unlike pId in the "level lenient" row of
        // resource_data().
        QTest::newRow("id as number") << "response"
                                      << R"({"user":{"user":{"id":7},"roles":[]}})" << kRefused;
        // The answer carries a password, but the expected dump has no such key, so the row fails
        // if the value ever passes through User. It also fixes that absent fields are written as
        // null rather than left out, inside the role as well.
        QTest::newRow("password never read")
            << "user"
            << R"({"id":"7","password":"secret","roles":[{"name":"学员"}]})"
            << R"({"username":null,"birthDate":null,"avatarPath":null,"nickName":null,"email":null,"isAdmin":null,"enabled":null,"deptId":null,"phone":null,"gender":null,"roles":[{"id":null,"name":"学员","permission":null,"level":null,"dataScopeType":null,"validityTime":null}],"dept":null,"jobs":null,"tenantId":null,"useInfo":null,"tokenVersion":null,"isDeleted":null,"id":"7","createTime":null})";
        QTest::newRow("status ok") << "status"
                                   << R"({"status":200,"message":"ok","timestamp":"t","path":"/p"})"
                                   << R"({"status":200,"message":"ok","timestamp":"t","path":"/p"})";
        QTest::newRow("status as text")
            << "status"
            << R"({"status":"200","message":"ok","timestamp":"t","path":"/p"})" << kRefused;
        QTest::newRow("status without path")
            << "status"
            << R"({"status":200,"message":"ok","timestamp":"t"})" << kRefused;
        // An empty object is a valid configuration, and the three printed flags fall back to
        // false.
        QTest::newRow("config defaults")
            << "config"
            << R"({})"
            << "UserConfig(translationFlag: false, autoPlayAfter: false, isPad: false)";
        // openChuangguan does not appear in the printed form, so for that key the row shows just
        // that its presence does not cause a refusal.
        QTest::newRow("config flags")
            << "config"
            << R"({"isPad":true,"openChuangguan":true})"
            << "UserConfig(translationFlag: false, autoPlayAfter: false, isPad: true)";
    }
    void account() {
        QFETCH(QString, kind);
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        // The return type is spelled out so that the branches agree on QString, which
        // decodeOrRefused returns. Capturing by reference is fine because the lambda runs before
        // that call ends.
        const QString got = decodeOrRefused(answer, [&](const Json& j) -> QString {
            if (kind == QLatin1String("response")) {
                const ResponseModel r = ResponseModel::fromJson(j);
                // Both optional levels are tested before they are dereferenced, so a missing outer
                // user, inner user or id gives "none" alike.
                const QString user = r.user && r.user->user ? opt(r.user->user->id) : QStringLiteral("none");
                return QStringLiteral("user %1 token %2")
                    .arg(user, r.token ? opt(r.token->access_token) : QStringLiteral("none"));
            }
            if (kind == QLatin1String("user")) return dump(User::fromJson(j).toJson());
            if (kind == QLatin1String("status")) return dump(SmscodeDto::fromJson(j).toJson());
            return UserConfig::fromJson(j).toString();
        });
        QCOMPARE(got, expected);
    }

    // Decodes a user, writes it to text, decodes that and compares the two written forms. A field
    // lost in the first decode would be missing from both sides and go unnoticed, which is why the
    // date is also checked against a fixed value.
    void storedUserRoundTrip() {
        // The adjacent raw literals join into one JSON text. It spells validityTime with a space
        // in the inner user's roles and with a T in the outer roles, and mixes a number and a
        // string in dataScopes, so these forms have to survive the round trip.
        const Json j = json::parse(
            R"({"user":{"id":"9","nickName":"小明","isAdmin":false,"tenantId":3,)"
            R"("roles":[{"id":"r","validityTime":"2030-05-06 07:08:09"}],"dept":{"id":"d","name":"n"}},)"
            R"("roles":[{"id":"r","level":2,"validityTime":"2030-05-06T07:08:09"}],"dataScopes":[1,"x"],"dataScopeTypes":[4]})");
        const UserModel first = UserModel::fromJson(j);
        const UserModel again = UserModel::fromJson(json::parse(first.toJson().dump()));
        QVERIFY(again.toJson() == first.toJson());
        // This is the outer role, whose date was written with a T. The inner role's date is
        // covered by the round-trip comparison alone.
        QCOMPARE(*again.roles[0].validityTime, QDateTime(QDate(2030, 5, 6), QTime(7, 8, 9)));
    }

    void translate_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");
        // Holds both pronunciations and an empty case_word list, and is the base case that the
        // shortened dict rows below depart from.
        const QString full = QStringLiteral(
            R"({"dict":{"base":{"explain":{"word_means":[{"part":"n.","means":["狐狸"]}],"case_word":[]},)"
            R"("pron_am":{"text":"fɑks"},"pron_en":{"text":"fɒks"}}},"newWord":"fox","Types":"w"})");
        QTest::newRow("full entry") << "dog" << full
                                    << R"(dict yes groups [{"part":"n.","means":["狐狸"]}] newWord fox)";
        // Without a dict, the translation itself becomes a single sense group: type supplies the
        // part and transResult the only meaning.
        QTest::newRow("phrase from transResult")
            << "dog"
            << R"({"transResult":"一只狐狸","type":"phrase"})"
            << R"(dict no groups [{"part":"phrase","means":["一只狐狸"]}] newWord none)";
        // A group that has no part receives the label 翻译 and keeps its meanings.
        QTest::newRow("group without part")
            << "dog"
            << R"({"dict":{"base":{"explain":{"word_means":[{"means":["跑"]}],"case_word":[]},"pron_am":{"text":"a"},"pron_en":{"text":"b"}}}})"
            << R"(dict yes groups [{"part":"翻译","means":["跑"]}] newWord none)";
        // Dropping pron_am leaves dict empty, yet the sense groups are still filled. They must not
        // be made to depend on dict having decoded.
        QTest::newRow("dict without pron_am keeps groups")
            << "dog"
            << R"({"dict":{"base":{"explain":{"word_means":[{"part":"v.","means":["跑"]}],"case_word":[]},"pron_en":{"text":"b"}}}})"
            << R"(dict no groups [{"part":"v.","means":["跑"]}] newWord none)";
        // A number among the meanings empties the groups but does not refuse the answer. Compare
        // the next rows, where a wrong type for dict or base does refuse it.
        QTest::newRow("bad word_means gives no groups")
            << "dog"
            << R"({"dict":{"base":{"explain":{"word_means":[{"means":[1]}]}}}})"
            << "dict no groups [] newWord none";
        QTest::newRow("dict not an object") << "dog"
                                            << R"({"dict":"x"})" << kRefused;
        QTest::newRow("base not an object") << "dog"
                                            << R"({"dict":{"base":[]}})" << kRefused;
        // Text fields at the top level are strict: a number here, or false for oldWord below,
        // refuses the whole answer instead of being dropped.
        QTest::newRow("transResult not text") << "dog"
                                              << R"({"transResult":1})" << kRefused;
        QTest::newRow("oldWord not text") << "dog"
                                          << R"({"oldWord":false})" << kRefused;
        QTest::newRow("syllable element not object") << "dog"
                                                     << R"({"syllable":[1]})" << kRefused;
        // The times are JSON reals and must be written back as reals, so 1.0 may not shrink to 1.
        QTest::newRow("syllable real") << "syllable"
                                       << R"({"text":"fox","phonetic":"fɒks","start":1.0,"end":1.5})"
                                       << R"({"text":"fox","phonetic":"fɒks","start":1.0,"end":1.5})";
        // The same syllable with start written as 1 is refused: an integer is not accepted in
        // place of a real. CollectListDto's size behaves differently, as the "size integral" row
        // shows.
        QTest::newRow("syllable integral start")
            << "syllable"
            << R"({"text":"fox","phonetic":"fɒks","start":1,"end":1.5})" << kRefused;
        QTest::newRow("example video") << "words"
                                       << R"({"cover":"c","url":"u"})"
                                       << "SearchWordsDto{cover: c, url: u}";
        QTest::newRow("example without cover") << "words"
                                               << R"({"url":"u"})" << kRefused;
    }
    void translate() {
        QFETCH(QString, kind);
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        const QString got = decodeOrRefused(answer, [&](const Json& j) -> QString {
            if (kind == QLatin1String("syllable")) return dump(SyllableDto::fromJson(j).toJson());
            if (kind == QLatin1String("words")) return SearchWordsDto::fromJson(j).toString();
            const SearchTranslateDogDto d = SearchTranslateDogDto::fromJson(j);
            // The summary says whether dict decoded separately from the groups, because one can be
            // missing while the other is filled.
            return QStringLiteral("dict %1 groups %2 newWord %3")
                .arg(d.dict ? QStringLiteral("yes") : QStringLiteral("no"),
                     dump(json::listJson(d.senseGroups)), opt(d.newWord));
        });
        QCOMPARE(got, expected);
    }

    void resource_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");
        // The two spaces before "folders" are intended: classify defaults to empty text and still
        // takes its place in the pattern.
        QTest::newRow("entry defaults") << "entry"
                                        << R"({"id":"1","pId":"0","name":"n"})"
                                        << "1 0 n learn 0 finish 0 classify  folders 0";
        // classify arrives as the number 1 and prints as 1. The folder also shows that a null
        // cover is accepted.
        QTest::newRow("classify number")
            << "entry"
            << R"({"id":"1","pId":"0","name":"n","classify":1,"playFolders":[)"
               R"({"id":"f","name":"f","browseNum":1,"isPaperFile":false,"isFinish":true,"isPlay":false,"isNextFolder":true,"cover":null}]})"
            << "1 0 n learn 0 finish 0 classify 1 folders 1";
        QTest::newRow("entry without pId") << "entry"
                                           << R"({"id":"1","name":"n"})" << kRefused;
        // A required name may not be null either, so null is treated like a missing key rather
        // than replaced by a default.
        QTest::newRow("entry name null") << "entry"
                                         << R"({"id":"1","pId":"0","name":null})" << kRefused;
        // duration has to be integral; 1.5 is refused and not cut to 1.
        QTest::newRow("entry duration real")
            << "entry"
            << R"({"id":"1","pId":"0","name":"n","duration":1.5})" << kRefused;
        // The folder ends after browseNum, without its flags. One bad folder refuses the entire
        // entry instead of being skipped.
        QTest::newRow("folder missing flag")
            << "entry"
            << R"({"id":"1","pId":"0","name":"n","playFolders":[{"id":"f","name":"f","browseNum":1}]})"
            << kRefused;
        // Missing fields take defaults except lastTime, which stays null so that "not given" can
        // be told apart from 0.
        QTest::newRow("details empty")
            << "details"
            << R"({})"
            << R"({"id":"","name":"","url":"","cover":"","duration":0,"lastTime":null,"pId":"","type":0})";
        QTest::newRow("details lastTime")
            << "details"
            << R"({"id":"5","lastTime":125,"type":6})"
            << R"({"id":"5","name":"","url":"","cover":"","duration":0,"lastTime":125,"pId":"","type":6})";
        QTest::newRow("details type as text") << "details"
                                              << R"({"type":"6"})" << kRefused;
        QTest::newRow("recent empty") << "recent"
                                      << R"({})"
                                      << R"({"isLog":false,"resourceId":null,"pids":[]})";
        // The ids in pids may be numbers or text and all come out as text, so 12 becomes "12". The
        // missing pId inside resourceId is filled with its default.
        QTest::newRow("recent pids mixed")
            << "recent"
            << R"({"isLog":true,"resourceId":{"fileResource":"9"},"pids":[12,"a"]})"
            << R"({"isLog":true,"resourceId":{"fileResource":"9","pId":""},"pids":["12","a"]})";
        // duration is given but is not among the keys written back, and it does no harm.
        // totalElements may be absent and becomes 0.
        QTest::newRow("classroom")
            << "classroom"
            << R"({"content":[{"id":"c","duration":5}]})"
            << R"({"content":[{"id":"c","pId":"","type":0,"isPaperFile":false,"name":"","browseNum":0,"url":"","cover":"","learningTime":0,"startTime":"","lastTime":0,"isFinish":false,"useCollectCreateTime":""}],"totalElements":0})";
        // content is the one key here that must be present; a total alone is not enough.
        QTest::newRow("classroom without content") << "classroom"
                                                   << R"({"totalElements":1})" << kRefused;
        QTest::newRow("all3000")
            << "all3000"
            << R"({"name":"a","url":"u.mp4","cover":"c","duration":3,"suffixName":".mp4"})"
            << "All3000Dto{name: a, url: u.mp4, cover: c, duration: 3, suffixName: .mp4}";
        QTest::newRow("all3000 missing suffix")
            << "all3000"
            << R"({"name":"a","url":"u","cover":"c","duration":3})" << kRefused;
        // This record converts instead of refusing: "12" becomes 12, 3.9 is cut to 3, "2.5"
        // becomes 2.5 and the number 7 becomes "7". What cannot be converted, the layer "x" and
        // the unreadable date, becomes null.
        QTest::newRow("level lenient")
            << "level"
            << R"({"size":"12","browseNum":3.9,"layer":"x","sort":"2.5","updateTime":"not a date","pId":7})"
            << R"({"isPaperFile":false,"url":"","name":"","pId":"7","id":"","cover":null,"layer":null,"sort":2.5,"isSuccess":false,"tag":null,"updateTime":null,"size":12,"browseNum":3,"relationId":null})";
        // The date is written back with milliseconds, so the output text is longer than the input.
        // A missing size gives 0, while a missing sort stays null.
        QTest::newRow("level without size")
            << "level"
            << R"({"updateTime":"2024-01-02T03:04:05"})"
            << R"({"isPaperFile":false,"url":"","name":"","pId":null,"id":"","cover":null,"layer":null,"sort":null,"isSuccess":false,"tag":null,"updateTime":"2024-01-02T03:04:05.000","size":0,"browseNum":0,"relationId":null})";
        // The leniency has a limit: pId accepts a number, url does not.
        QTest::newRow("level url number") << "level"
                                          << R"({"url":1})" << kRefused;
    }
    void resource() {
        QFETCH(QString, kind);
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        const QString got = decodeOrRefused(answer, [&](const Json& j) -> QString {
            if (kind == QLatin1String("entry")) {
                const auto d = NewFileResourceDto::fromJsonMap(j);
                // The first arg call fills the three text markers together; each later call fills
                // the lowest marker still left, so the order of the calls must follow the pattern.
                // isFinish is cast to int to print as 0 or 1.
                return QStringLiteral("%1 %2 %3 learn %4 finish %5 classify %6 folders %7")
                    .arg(d.id, d.pId, d.name)
                    .arg(d.learningTime)
                    .arg(int(d.isFinish))
                    .arg(d.classify)
                    .arg(d.playFolders.size());
            }
            if (kind == QLatin1String("details")) return DriverResourceDto::fromJsonMap(j).toJsonString();
            if (kind == QLatin1String("recent")) return dump(RecentrecordsLevelsModel::fromJson(j).toJson());
            if (kind == QLatin1String("classroom")) return dump(ResourceClassRoomDto::fromJson(j).toJson());
            if (kind == QLatin1String("all3000")) return All3000Dto::fromJson(j).toString();
            return dump(BeatTheLevelListByLevelDto::fromJson(j).toJson());
        });
        QCOMPARE(got, expected);
    }

    // Equal records must have equal hashes or hashed containers would miss them. The hash of the
    // changed record is not compared, since different records may share a hash.
    void all3000EqualityAndHash() {
        const All3000Dto a{QStringLiteral("a"), QStringLiteral("u"), QStringLiteral("c"), 3,
                           QStringLiteral(".mp4")};
        All3000Dto b = a;
        QVERIFY(a == b);
        QCOMPARE(qHash(a), qHash(b));
        // Only duration changes, so the inequality below proves that it takes part in the
        // comparison.
        b.duration = 4;
        QVERIFY(!(a == b));
    }

    void reading_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");
        // The fragment has no braces around it, so a row can either close it as it is or append a
        // time key after it.
        const QString item = QStringLiteral(
            R"("readList":"1","type":2,"content":"c","sort":1,"createBy":"a","createTime":"t","isDeleted":false,"id":"i")");
        // The printed form of a node leaves out its children, so reading() appends their number to
        // show that readFolders was decoded.
        QTest::newRow("node tree")
            << "node"
            << R"({"id":"1","url":"","name":"L","isPaperFile":false,"isNextFolder":true,"isRead":false,)"
               R"("readFolders":[{"id":"2","url":"u","name":"T","isPaperFile":true,"isNextFolder":false,"isRead":true}]})"
            << "ReadingListDto{id: 1, url: , name: L, cover: null, isPaperFile: false, isNextFolder: true, "
               "isRead: false} children 1";
        QTest::newRow("node without isRead")
            << "node"
            << R"({"id":"1","url":"","name":"L","isPaperFile":false,"isNextFolder":true})" << kRefused;
        // The rules for the top node hold for nested ones too, and a bad child refuses the whole
        // tree.
        QTest::newRow("child without isRead")
            << "node"
            << R"({"id":"1","url":"","name":"L","isPaperFile":false,"isNextFolder":true,"isRead":false,)"
               R"("readFolders":[{"id":"2","url":"u","name":"T","isPaperFile":true,"isNextFolder":false}]})"
            << kRefused;
        // pId and cover are absent and print as null, while tenant, as the next row shows, is
        // required.
        QTest::newRow("category")
            << "category"
            << R"({"isPlatform":true,"isPaperFile":false,"url":"","name":"一级","tenant":"T","id":"r1"})"
            << "ReadCategoryDto{pId: null, isPlatform: true, isPaperFile: false, url: , name: 一级, cover: "
               "null, tenant: T, id: r1}";
        QTest::newRow("category without tenant")
            << "category"
            << R"({"isPlatform":true,"isPaperFile":false,"url":"","name":"n","id":"r1"})" << kRefused;
        // An item may leave out time altogether and then has no words.
        QTest::newRow("text without time")
            << "text" << QStringLiteral(R"({"sort":3,"contents":[{%1}]})").arg(item) << "sort 3 words []";
        // The timings travel as JSON text inside the JSON answer.
        auto withTime = [&item](const Json& time) {
            // The item is built as a Json value so that dump() escapes the inner quotes of time.
            // Written by hand, the timing text would need two levels of escaping.
            Json entry = json::parse(QStringLiteral("{%1}").arg(item).toStdString());
            entry["time"] = time;
            Json text;
            text["contents"] = Json::array();
            text["contents"].push_back(entry);
            return dump(text);
        };
        // A word without times gets start and end as the text "0.0", not as numbers.
        QTest::newRow("time with one word")
            << "text" << withTime(Json("[{\"word\":\"fox\"}]"))
            << R"(sort none words [{"word":"fox","start":"0.0","end":"0.0"}])";
        // A null element is not skipped: it yields an entry with default times and no word key, so
        // the positions in the list are kept.
        QTest::newRow("time with null element")
            << "text" << QStringLiteral(R"({"contents":[{%1,"time":"[null]"}]})").arg(item)
            << R"(sort none words [{"start":"0.0","end":"0.0"}])";
        QTest::newRow("time empty text")
            << "text" << QStringLiteral(R"({"contents":[{%1,"time":""}]})").arg(item) << kRefused;
        // A real array is refused here, because time must be a string that contains JSON.
        QTest::newRow("time as array")
            << "text" << QStringLiteral(R"({"contents":[{%1,"time":[]}]})").arg(item) << kRefused;
        // The inner text parses, but to an object; it has to hold an array.
        QTest::newRow("time not an array")
            << "text" << QStringLiteral(R"({"contents":[{%1,"time":"{}"}]})").arg(item) << kRefused;
        // sort must be a number in this record, although BeatTheLevelListByLevelDto accepts it as
        // text.
        QTest::newRow("sort as text")
            << "text" << QStringLiteral(R"({"sort":"3","contents":[]})") << kRefused;
        QTest::newRow("text without contents") << "text"
                                               << R"({"name":"x"})" << kRefused;
        QTest::newRow("item without id")
            << "text"
            << R"({"contents":[{"readList":"1","type":2,"content":"c","sort":1,"createBy":"a","createTime":"t","isDeleted":false}]})"
            << kRefused;
        QTest::newRow("neighbour") << "neighbour"
                                   << R"({"tid":"r3"})"
                                   << "ReadingResourceDto{tid: r3, msg: null}";
    }
    void reading() {
        QFETCH(QString, kind);
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        const QString got = decodeOrRefused(answer, [&](const Json& j) -> QString {
            if (kind == QLatin1String("node")) {
                const auto n = ReadingListDto::fromJson(j);
                return n.toString() + QStringLiteral(" children %1").arg(n.readFolders.size());
            }
            if (kind == QLatin1String("category")) return ReadCategoryDto::fromJson(j).toString();
            if (kind == QLatin1String("neighbour")) return ReadingResourceDto::fromJson(j).toString();
            const ReadingContent c = ReadingContent::fromJson(j);
            // Only the words of the first item are shown, so a row with several items would not
            // check the later ones. The empty() test keeps contents[0] from being read when the
            // list has no items.
            return QStringLiteral("sort %1 words %2")
                .arg(c.sort ? QString::number(*c.sort, 'f', 0) : QStringLiteral("none"),
                     c.contents.empty() ? QStringLiteral("[]") : dump(json::listJson(c.contents[0].words)));
        });
        QCOMPARE(got, expected);
    }

    // The copy must compare equal, and changing tenant alone must break that, which proves tenant
    // is part of the comparison.
    void readCategoryEquality() {
        const auto a = ReadCategoryDto::fromJson(json::parse(
            R"({"isPlatform":true,"isPaperFile":false,"url":"","name":"n","tenant":"A","id":"1"})"));
        auto b = a;
        QVERIFY(a == b);
        b.tenant = QStringLiteral("B");
        QVERIFY(!(a == b));
    }

    void collect_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");
        // size is the one real number among the defaults and is written as 0.0, while the counts
        // and times are written as 0.
        QTest::newRow("collected defaults")
            << "collected"
            << R"({})"
            << R"({"ucid":"","id":"","pId":"","type":0,"isPaperFile":false,"name":"","browseNum":0,"suffixName":"","size":0.0,"duration":0,"url":"","cover":"","isPlay":false,"learningTime":0,"startTime":"","lastTime":0,"isFinish":false,"useCollectCreateTime":""})";
        // An integer is accepted for size and widened to a real, so 12 prints as 12.0.
        QTest::newRow("size integral") << "size"
                                       << R"({"size":12})"
                                       << "12.0";
        // Text is not converted here, unlike size in the "level lenient" row.
        QTest::newRow("size as text") << "size"
                                      << R"({"size":"12"})" << kRefused;
        QTest::newRow("collect answer") << "collect"
                                        << R"({"status":200,"message":"m","timestamp":"t","path":"p"})"
                                        << "CollectResponse{status: 200, message: m, timestamp: t, path: p}";
        QTest::newRow("collect missing message")
            << "collect"
            << R"({"status":200,"timestamp":"t","path":"p"})" << kRefused;
        // This fragment leaves out pId, isFinish and type, so that each row below can add or omit
        // them one at a time.
        const QString study = QStringLiteral(
            R"("id":"s","name":"n","cover":"c","learningTime":1,"startTime":"t","lastTime":2)");
        // A missing type becomes -100, which keeps it apart from a type of 0. The printed form
        // does not contain type, so collect() puts it in front.
        QTest::newRow("study without type")
            << "study" << QStringLiteral(R"([{%1,"pId":"p","isFinish":true}])").arg(study)
            << "type -100 LearningItem{id: s, name: n, duration: 0, classify: }";
        QTest::newRow("study without pId")
            << "study" << QStringLiteral(R"([{%1,"isFinish":true}])").arg(study) << kRefused;
        QTest::newRow("study without isFinish")
            << "study" << QStringLiteral(R"([{%1,"pId":"p"}])").arg(study) << kRefused;
        QTest::newRow("study element not object") << "study"
                                                  << R"([1])" << kRefused;
    }
    void collect() {
        QFETCH(QString, kind);
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        const QString got = decodeOrRefused(answer, [&](const Json& j) -> QString {
            if (kind == QLatin1String("collected")) return dump(CollectListDto::fromJson(j).toJson());
            if (kind == QLatin1String("size"))
                return QString::number(CollectListDto::fromJson(j).size, 'f', 1);
            if (kind == QLatin1String("collect")) return CollectDto::fromJson(j).toString();
            // The study answers are lists at the top level. at(0) needs an element, so a row that
            // is meant to decode must contain at least one record.
            const auto list = StudyRecordDto::fromJsonList(j);
            return QStringLiteral("type %1 ").arg(list.at(0).type) + list.at(0).toString();
        });
        QCOMPARE(got, expected);
    }

    // The keys are capitalised in both the map and the printed form, and the printed form has no
    // quotes.
    void wordLogMap() {
        const WordLogDto w{QStringLiteral("fox"), 3};
        QVERIFY(w.toMap() == json::parse(R"({"Word":"fox","Count":3})"));
        QCOMPARE(w.toString(), QStringLiteral("{Word: fox, Count: 3}"));
    }

    // The brackets are balanced, so the text is valid JSON and its depth of 200 is the only reason
    // to refuse it. The refusal must be a json::DecodeError, the type decodeOrRefused catches, so
    // that callers can treat it like any other bad answer.
    void deepNestingIsRefused() {
        const std::string deep = std::string(200, '[') + std::string(200, ']');
        QVERIFY_THROWS_EXCEPTION(json::DecodeError, json::parse(deep));
    }
};

// Supplies main() and runs the slots of the class. The moc include after it is needed because a
// Q_OBJECT class is defined in this source file rather than in a header.
QTEST_MAIN(TestServerRecords)
#include "test_server_records.moc"
