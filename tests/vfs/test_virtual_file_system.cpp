// The media container: cipher, first start, additions, index layouts and file information.
#include "vfs_fixture.h"

#include "store/aes_ctr.h"
#include "store/local_file_server.h"

#include <QFileInfo>
#include <QTest>
#include <qcoro/qcorotask.h>

using namespace orvan;
using orvan::test::VfsFixture;

namespace {
// A file that can't be opened gives the same empty array as an empty file, so callers compare
// against a size or content that a missing file would not match.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// Drops the state held in memory and initializes again, so whatever a test checks afterwards has
// to come from the files on disk.
void restart() {
    VirtualFileSystem::resetForTest();
    test::await(VirtualFileSystem::initialize());
}
// The list is taken by value so that it lives in the coroutine frame while the additions are
// suspended.
QCoro::Task<void> addAll(QList<std::pair<QString, QString>> files) {
    // All additions start before any finishes; they still run one at a time.
    std::vector<QCoro::Task<void>> running;
    for (const auto& [path, source] : files)
        running.push_back(VirtualFileSystem::addFileFromFile(path, source));
    // Awaiting in list order collects every result, and an addition that failed rethrows here. A
    // task can only be moved, hence the std::move.
    for (auto& t : running)
        co_await std::move(t);
}
} // namespace

// Qt Test runs each private slot as its own test case. VirtualFileSystem is used through static
// calls, so a slot that touches it declares a VfsFixture first: the fixture resets that shared
// state both before and after the case. Tests that need a prepared folder write its files before
// calling initialize, because that is when they are read.
class TestVirtualFileSystem : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aesCtrKnownAnswer() {
        // NIST SP 800-38A, F.5.5 CTR-AES256.Encrypt.
        const QByteArray key =
            QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
        // The last byte is ff, so stepping to the second block already carries: fcfdfeff becomes
        // fcfdff00.
        const QByteArray iv = QByteArray::fromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
        const QByteArray plain =
            QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
        const QByteArray cipher =
            QByteArray::fromHex("601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
                                "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6");
        QCOMPARE(aes_ctr::apply(key, iv, plain).toHex(), cipher.toHex());
        // CTR mode XORs the data with a key stream, so the same call both enciphers and deciphers.
        QCOMPARE(aes_ctr::apply(key, iv, cipher), plain);
        // Deciphering from any position gives the same bytes as deciphering all and slicing.
        for (int position : {1, 15, 16, 17, 40})
            QCOMPARE(aes_ctr::apply(key, iv, cipher.mid(position), position), plain.mid(position));
        // The counter is one 128-bit big-endian number.
        QCOMPARE(aes_ctr::advanceCounter(QByteArray(16, '\xFF'), 1), QByteArray(16, '\0'));
        // The carry moves from the last byte into the one before it; a little-endian counter would
        // have changed the first byte instead.
        QCOMPARE(aes_ctr::advanceCounter(QByteArray::fromHex("000000000000000000000000000000ff"), 1).toHex(),
                 QByteArray("00000000000000000000000000000100"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, aes_ctr::apply(key.left(31), iv, plain));
    }

    void firstStartMakesKeyContainerAndPlainIndex() {
        VfsFixture f;
        // Before initialize, a lookup throws instead of reporting the path as not found.
        QVERIFY_THROWS_EXCEPTION(VfsStateError, VirtualFileSystem::getFileInfo(QStringLiteral("/x")));
        test::await(VirtualFileSystem::initialize());
        QCOMPARE(readAll(f.vfsFile(QStringLiteral("key.bin"))).size(), 32);
        QCOMPARE(QFileInfo(f.vfsFile(QStringLiteral("container.bin"))).size(), 0);
        QCOMPARE(readAll(f.vfsFile(QStringLiteral("index.json"))), QByteArray("{}"));
        // Kept across the restart to show that a second start reuses the key. A new key would make
        // everything already enciphered unreadable.
        const QByteArray key = readAll(f.vfsFile(QStringLiteral("key.bin")));
        restart();
        QVERIFY(VirtualFileSystem::entries().empty());
        QCOMPARE(readAll(f.vfsFile(QStringLiteral("key.bin"))), key);
        // Not stored, but a file inside the folder: its own size.
        QCOMPARE(VirtualFileSystem::getFileInfo(QStringLiteral("/key.bin"))
                     ->value(QStringLiteral("size"))
                     .toLongLong(),
                 32);
        // A path climbing out of the folder names nothing.
        QVERIFY(!VirtualFileSystem::getFileInfo(QStringLiteral("/../../vfs/key.bin")));
        QVERIFY(!VirtualFileSystem::getFileInfo(QStringLiteral("/missing")));
        // URLs need the server.
        QVERIFY_THROWS_EXCEPTION(VfsStateError, VirtualFileSystem::getFileUrl(QStringLiteral("/x")));
    }

    void additionsAreStoredAndFoundAgain() {
        VfsFixture f;
        test::await(VirtualFileSystem::initialize());
        // 10 MiB plus 3 bytes is 10485763, which is not a multiple of the 16-byte cipher block, so
        // the data ends inside a block.
        const QByteArray big = test::pattern(10 * 1024 * 1024 + 3);
        // The backslash and the missing leading slash are normalised: the entry is stored, and
        // found below, as "/a/b.mp4".
        test::await(VirtualFileSystem::addFileFromFile(QStringLiteral("a\\b.mp4"),
                                                       f.source(QStringLiteral("big"), big)));
        // An empty file still gets an entry, with length 0 and the current end of the container as
        // its offset.
        test::await(VirtualFileSystem::addFileFromFile(QStringLiteral("empty.txt"),
                                                       f.source(QStringLiteral("e"), {})));
        const auto info = VirtualFileSystem::getFileInfo(QStringLiteral("/a/b.mp4"));
        QVERIFY(info);
        QCOMPARE(info->value(QStringLiteral("size")).toLongLong(), big.size());
        QCOMPARE(VirtualFileSystem::getFileInfo(QStringLiteral("empty.txt"))
                     ->value(QStringLiteral("size"))
                     .toLongLong(),
                 0);
        QCOMPARE(VirtualFileSystem::_readFromContainer(0, big.size()), big);

        // The index on disk is enciphered: 16 bytes of counter block plus the JSON text.
        const std::string json =
            nlohmann::ordered_json{{"/a/b.mp4", {{"offset", 0}, {"length", big.size()}}},
                                   {"/empty.txt", {{"offset", big.size()}, {"length", 0}}}}
                .dump();
        const QByteArray stored = readAll(f.vfsFile(QStringLiteral("index.json")));
        // Only the length can be compared, since the counter block differs on each write. CTR adds
        // no padding, so the cipher text is exactly as long as the JSON.
        QCOMPARE(stored.size(), qsizetype(16 + json.size()));
        QVERIFY(!stored.startsWith('{')); // never taken for plain JSON
        restart();
        const auto entries = VirtualFileSystem::entries();
        QCOMPARE(entries.size(), std::size_t(2));
        QCOMPARE(entries[0].first, QStringLiteral("/a/b.mp4")); // insertion order kept
        // The offset is the size of the first file, 10 * 1024 * 1024 + 3.
        QCOMPARE(QString::fromStdString(entries[1].second.dump()),
                 QStringLiteral("{\"offset\":10485763,\"length\":0}"));
    }

    // The container only grows: 5 bytes of "first" and 7 of "second!" make 12. The index entry
    // moves to the new copy at offset 5, and the old bytes stay behind with nothing pointing to
    // them.
    void storingAPathAgainAppendsANewCopy() {
        VfsFixture f;
        test::await(VirtualFileSystem::initialize());
        const QString a = f.source(QStringLiteral("a"), QByteArray("first"));
        const QString b = f.source(QStringLiteral("b"), QByteArray("second!"));
        test::await(VirtualFileSystem::addFileFromFile(QStringLiteral("/p"), a));
        test::await(VirtualFileSystem::addFileFromFile(QStringLiteral("/p"), b));
        QCOMPARE(QFileInfo(f.vfsFile(QStringLiteral("container.bin"))).size(), 12);
        const auto entry = VirtualFileSystem::entryFor(QStringLiteral("/p"));
        // The default of -1 makes a missing field fail the comparison.
        QCOMPARE(entry->value("offset", -1), 5);
        QCOMPARE(entry->value("length", -1), 7);
    }

    void overlappingAdditionsRunOneAtATime() {
        VfsFixture f;
        test::await(VirtualFileSystem::initialize());
        QList<std::pair<QString, QString>> files;
        qint64 total = 0;
        for (int i = 0; i < 8; ++i) {
            // Each file has its own letter and its own length, 100000 to 100007 bytes, so mixed or
            // swapped ranges show up when they are read back.
            const QByteArray bytes = QByteArray(100000 + i, char('a' + i));
            total += bytes.size();
            files.append({QStringLiteral("/f%1").arg(i), f.source(QStringLiteral("s%1").arg(i), bytes)});
        }
        test::await(addAll(files));
        QCOMPARE(QFileInfo(f.vfsFile(QStringLiteral("container.bin"))).size(), total);
        // Reading the index from disk shows that the last write held all eight entries; one built
        // from an outdated index would have lost some.
        restart();
        QCOMPARE(VirtualFileSystem::entries().size(), std::size_t(8));
        for (int i = 0; i < 8; ++i) {
            // The offset comes from the entry, so the test does not depend on the order in which
            // the additions ran.
            const auto entry = *VirtualFileSystem::entryFor(QStringLiteral("/f%1").arg(i));
            const QByteArray bytes = VirtualFileSystem::_readFromContainer(entry["offset"].get<qint64>(),
                                                                           entry["length"].get<qint64>());
            QCOMPARE(bytes, QByteArray(100000 + i, char('a' + i)));
        }
    }

    // The rows fail at different points: ten bytes are too short for the 16-byte counter block,
    // the array is valid JSON but no object, the object's entry is a number, and the 64 bytes
    // decipher to noise under the freshly made key.
    void unreadableIndexesGiveTheEmptyIndex_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("ten bytes") << QByteArray("0123456789");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("plain array") << QByteArray("[1,2]");
        QTest::newRow("plain object of numbers") << QByteArray("{\"/a\": 1}");
        QTest::newRow("random cipher text") << QByteArray(64, '\x07');
    }
    void unreadableIndexesGiveTheEmptyIndex() {
        QFETCH(QByteArray, stored);
        VfsFixture f;
        // The first start creates the folder and the key, so that only the index is bad at the
        // second one.
        test::await(VirtualFileSystem::initialize());
        VirtualFileSystem::resetForTest();
        QFile index(f.vfsFile(QStringLiteral("index.json")));
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write(stored);
        // Closing flushes the bytes, which must be on disk before initialize reads them.
        index.close();
        test::await(VirtualFileSystem::initialize());
        QVERIFY(VirtualFileSystem::entries().empty());
        QCOMPARE(readAll(f.vfsFile(QStringLiteral("index.json"))), stored); // left as it was
    }

    void plainIndexIsRead() {
        VfsFixture f;
        // Nothing has created the folder yet, and QFile does not create missing directories.
        QDir().mkpath(f.vfsDir());
        QFile index(f.vfsFile(QStringLiteral("index.json")));
        QVERIFY(index.open(QIODevice::WriteOnly));
        // A fractional length is cut to a whole number, 3.9 to 3. The size is taken from the
        // index, as no content was ever added.
        index.write("{\"/x.txt\": {\"offset\": 0, \"length\": 3.9}}");
        index.close();
        test::await(VirtualFileSystem::initialize());
        QCOMPARE(VirtualFileSystem::getFileInfo(QStringLiteral("/x.txt"))
                     ->value(QStringLiteral("size"))
                     .toLongLong(),
                 3);
    }

    void everyIndexWriteReadsBack() {
        // Each write takes a new random counter block; none may make the index unreadable.
        VfsFixture f;
        test::await(VirtualFileSystem::initialize());
        const QString source = f.source(QStringLiteral("s"), "x");
        // With 300 random blocks, any given first byte, such as the '{' that also opens plain
        // JSON, turns up at least once in about 69% of runs.
        for (int i = 1; i <= 300; ++i) {
            test::await(VirtualFileSystem::addFileFromFile(QStringLiteral("/f%1").arg(i), source));
            restart();
            QCOMPARE(VirtualFileSystem::entries().size(), std::size_t(i));
        }
    }

    // The fixed counterpart of the random case above: the file starts with '{' but is not JSON, so
    // the reader must still go on to decipher it.
    void cipherIndexWhoseCounterBlockLooksLikeJson() {
        VfsFixture f;
        QDir().mkpath(f.vfsDir());
        // The key is written before the first start so that initialize uses it; otherwise the
        // index could not be enciphered in advance.
        const QByteArray key(32, 'k');
        const QByteArray iv = QByteArray("{") + QByteArray(15, '\x05');
        const QByteArray text = "{\"/a.txt\": {\"offset\": 0, \"length\": 2}}";
        QFile keyFile(f.vfsFile(QStringLiteral("key.bin")));
        QVERIFY(keyFile.open(QIODevice::WriteOnly));
        keyFile.write(key);
        keyFile.close();
        QFile index(f.vfsFile(QStringLiteral("index.json")));
        QVERIFY(index.open(QIODevice::WriteOnly));
        // The stored layout is the 16-byte counter block followed by the cipher text, which starts
        // at position 0 of the key stream.
        index.write(iv + aes_ctr::apply(key, iv, text));
        index.close();
        test::await(VirtualFileSystem::initialize());
        QVERIFY(VirtualFileSystem::entryFor(QStringLiteral("/a.txt")));
    }

    void shortKeyFileIsAnError() {
        VfsFixture f;
        QDir().mkpath(f.vfsDir());
        QFile key(f.vfsFile(QStringLiteral("key.bin")));
        QVERIFY(key.open(QIODevice::WriteOnly));
        key.write(QByteArray(16, 'k'));
        key.close();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::await(VirtualFileSystem::initialize()));
        // A failed start must not leave the file system marked as ready.
        QVERIFY(!VirtualFileSystem::isInitialized());
    }

    void urlsOfStoredPaths() {
        VfsFixture f;
        // There is no separate initialize here: starting the server has to do it, or the addition
        // below would throw.
        const QString base = test::await(VirtualFileSystem::startHttpServer());
        QCOMPARE(base, QStringLiteral("http://localhost:%1").arg(LocalFileServer::port()));
        // A second start returns the same address, port included.
        QCOMPARE(test::await(VirtualFileSystem::startHttpServer()), base);
        test::await(VirtualFileSystem::addFileFromFile(QStringLiteral("/a b//c(1)&é.mp4"),
                                                       f.source(QStringLiteral("s"), "x")));
        // The lookup works without the leading slash. Reserved and non-ASCII characters are
        // percent-encoded as UTF-8, so é becomes %C3%A9, while slashes, the double one included,
        // and parentheses stay as they are.
        QCOMPARE(*VirtualFileSystem::getFileUrl(QStringLiteral("a b//c(1)&é.mp4")),
                 base + QStringLiteral("/file/a%20b//c(1)%26%C3%A9.mp4"));
        // With the server running, an unknown path gives an empty result instead of an exception.
        QVERIFY(!VirtualFileSystem::getFileUrl(QStringLiteral("/not/stored")));
    }
};

// Creates the application object that the event loop needs. The moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestVirtualFileSystem)
#include "test_virtual_file_system.moc"
