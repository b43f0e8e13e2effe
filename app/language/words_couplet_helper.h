#pragma once
// The word-couplet library: every newer numbered package is imported in turn, each under a
// background job of its own.
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

namespace orvan {

class WordsCoupletHelper {
public:
    static inline const QString kVersionName = QStringLiteral("words_couplet_version");
    static inline const QString kVersionDescription = QStringLiteral("词库版本号");
    static inline const QString kStorageFolder = QStringLiteral("%E8%AF%8D%E8%81%94%E6%95%B0%E6%8D%AE");
    static constexpr qint64 kMaxPackageEntries = 500000;
    static constexpr qint64 kMaxPackageBytes = 1LL << 30;

    // One version step: probes the next package and, when there is one, starts its job (which
    // goes on with the next step after an import). Returns once the job has been started.
    static QCoro::Task<void> initialize();
    static QString packageUrl(qint64 n);

    // The rows of one package file, appended to rows. A file error raises after the rows read
    // before it were appended.
    static void appendRowsOfFile(const QJsonObject& file, QList<QVariantMap>& rows);

    // Test hook: completes when every step started so far has ended.
    static QCoro::Task<void> waitForIdle();
};

} // namespace orvan
