/*
 * Resolves the language settings at the moment they are asked for: the environment and the
 * built-in value go through AppConfig, and an empty result falls back to a default. Download
 * addresses fall back to the storage base, local paths to the executable's directory, and the
 * service address to a loopback port. Nothing is cached here, so the host and the port each come
 * from their own reading of the address.
 */
#include "language_settings.h"

#include "language_settings_generated.h"

#include "core/base/build_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

namespace orvan {

namespace {
QString setting(const char* env, const char* built) {
    return AppConfig::fromEnvironment(env, built);
}
QString orStorageBase(QString value) {
    return value.isEmpty() ? AppConfig::ossBaseUrl() : value;
}
QString address() {
    const QString value = setting("ORVAN_ANALYSIS_ADDRESS", ORVAN_CFG_ANALYSIS_ADDRESS).trimmed();
    return value.isEmpty() ? QStringLiteral("127.0.0.1:39233") : value;
}
} // namespace

QString LanguageConfig::wordsCoupletBaseUrl() {
    return orStorageBase(setting("ORVAN_WORDS_COUPLET_BASE_URL", ORVAN_CFG_WORDS_COUPLET_BASE_URL));
}

QString LanguageConfig::analysisRuntimeBaseUrl() {
    return orStorageBase(setting("ORVAN_ANALYSIS_RUNTIME_BASE_URL", ORVAN_CFG_ANALYSIS_RUNTIME_BASE_URL));
}

QMap<QString, QString> LanguageConfig::analysisRuntimeDigests() {
    QMap<QString, QString> out;
    const QString text = setting("ORVAN_ANALYSIS_RUNTIME_DIGESTS", ORVAN_CFG_ANALYSIS_RUNTIME_DIGESTS);
    for (const QString& item : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        // Skips an item with no equals sign or with nothing before it.
        if (eq <= 0) continue;
        const QString key = item.left(eq).trimmed();
        const QString digest = item.mid(eq + 1).trimmed().toLower();
        static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
        // The digest was lowercased above, so upper-case hex passes too; any length but 64 drops
        // the item. Keys keep their case, and a repeated key keeps its last valid digest.
        if (hex.match(digest).hasMatch()) out.insert(key, digest);
    }
    return out;
}

// Looks up a key such as "linux-x86_64/1"; an unlisted package gives an empty string, which
// callers must treat as no digest.
QString LanguageConfig::analysisRuntimeDigest(const QString& platform, qint64 number) {
    return analysisRuntimeDigests().value(platform + QLatin1Char('/') + QString::number(number));
}

QString LanguageConfig::analysisLauncher() {
    const QString value = setting("ORVAN_ANALYSIS_LAUNCHER", ORVAN_CFG_ANALYSIS_LAUNCHER);
    if (!value.isEmpty()) return value;
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral("orvan-analysis-launcher.sh"));
}

QString LanguageConfig::bundledAnalysisService() {
    const QString value = setting("ORVAN_ANALYSIS_SERVICE_DIR", ORVAN_CFG_ANALYSIS_SERVICE_DIR);
    if (!value.isEmpty()) return value;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("analysis-service"));
}

QString LanguageConfig::analysisHost() {
    const QString a = address();
    const qsizetype colon = a.lastIndexOf(QLatin1Char(':'));
    return colon > 0 ? a.left(colon) : a;
}

quint16 LanguageConfig::analysisPort() {
    const QString a = address();
    const qsizetype colon = a.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    // Splitting at the last colon turns "localhost:8080" into 8080; "localhost", "localhost:0" and
    // "localhost:70000" all end at the default 39233.
    const uint port = colon > 0 ? a.mid(colon + 1).toUInt(&ok) : 0;
    return ok && port > 0 && port < 65536 ? quint16(port) : quint16(39233);
}

} // namespace orvan
