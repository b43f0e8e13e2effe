#pragma once
// Build settings of language processing. Each comes from the CMake cache and can be overridden
// by the environment variable of the same name (ORVAN_WORDS_COUPLET_BASE_URL, ...).
#include <QHostAddress>
#include <QMap>
#include <QString>

namespace orvan {

class LanguageConfig {
public:
    // Base address of the word-couplet packages (default: the object-storage base).
    static QString wordsCoupletBaseUrl();
    // Base address of the analysis-runtime packages (default: the object-storage base).
    static QString analysisRuntimeBaseUrl();
    // Trusted SHA-256 digests of runtime packages, keyed "<platform>/<number>", from
    // "linux-x86_64/1=<hex>;linux-aarch64/1=<hex>".
    static QMap<QString, QString> analysisRuntimeDigests();
    static QString analysisRuntimeDigest(const QString& platform, qint64 number);
    // The launcher script of the analysis service (default: beside the executable).
    static QString analysisLauncher();
    // The analysis service installed with the program (default: "analysis-service" beside the
    // executable); it counts as runtime package 1.
    static QString bundledAnalysisService();
    // Host and port of the analysis service (default 127.0.0.1:39233).
    static QString analysisHost();
    static quint16 analysisPort();
};

} // namespace orvan
