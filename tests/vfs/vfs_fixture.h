#pragma once
// A fresh data folder and a fresh media container per test case.
#include "test_async.h"
#include "test_platform.h"

#include "store/virtual_file_system.h"

#include <QDir>
#include <QFile>

#include <memory>

namespace orvan::test {

class VfsFixture {
public:
    VfsFixture() : platform(std::make_unique<TestPlatform>()) { VirtualFileSystem::resetForTest(); }
    ~VfsFixture() { VirtualFileSystem::resetForTest(); }

    QString vfsDir() const { return QDir(platform->dataDir()).filePath(QStringLiteral("vfs")); }
    QString vfsFile(const QString& name) const { return QDir(vfsDir()).filePath(name); }

    // A source file of the given bytes in the test's documents folder.
    QString source(const QString& name, const QByteArray& bytes) const {
        const QString path = QDir(platform->documentsDir()).filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write fixture");
        f.write(bytes);
        return path;
    }

    std::unique_ptr<TestPlatform> platform;
};

// Bytes 0, 1, 2, ... 255, 0, 1, ... so any range is recognisable.
inline QByteArray pattern(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(i & 0xFF);
    return bytes;
}

} // namespace orvan::test
