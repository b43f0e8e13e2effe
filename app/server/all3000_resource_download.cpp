#include "all3000_resource_download.h"

#include "core/base/network_access.h"

#include "api_exception.h"
#include "resource_api.h"

#include "core/base/backstage_job.h"
#include "core/base/build_settings.h"
#include "core/base/log.h"
#include "core/base/path_converter.h"
#include "core/base/server_reachability.h"
#include "core/base/spawn.h"
#include "core/session/prefs_manager.h"
#include "store/package_helper.h"
#include "store/resource_database_helper.h"
#include "store/subtitle_api.h"
#include "store/sys_setting_api.h"
#include "store/virtual_file_system.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <qcoro/qcoronetworkreply.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace orvan {

namespace {
const QString kStateName = QStringLiteral("download_state");
const QString kStarted = QStringLiteral("0");
const QString kComplete = QStringLiteral("1");
const QString kBuiltInFolderName = QStringLiteral("3000");

int& stallSetting() {
    static int ms = All3000ResourceDownload::kDefaultStallTimeoutMs;
    return ms;
}

// Set from the start of a run until its job ends, so two runs never walk the list together.
bool& runningFlag() {
    static bool running = false;
    return running;
}

struct RunningReset {
    ~RunningReset() { runningFlag() = false; }
};

QString storageUrl(const QString& key) {
    return AppConfig::ossBaseUrl() + key;
}

// Stores one downloaded entry; the three temporary files are removed only when everything worked.
QCoro::Task<void> storeEntry(All3000Dto entry, QString subtitleKey, QString video, QString cover,
                             QString subtitle) {
    co_await VirtualFileSystem::addFileFromFile(entry.url, video);
    co_await VirtualFileSystem::addFileFromFile(entry.cover, cover);
    co_await VirtualFileSystem::addFileFromFile(subtitleKey, subtitle);
    ResourceFileInfo info;
    info.name = entry.name;
    info.path = entry.url;
    info.size = QFileInfo(video).size();
    info.duration = entry.duration;
    info.cover = entry.cover;
    const std::optional<QString> id = co_await ResourceDatabaseHelper::insertFile(info);
    // The video key is stored already, so later passes skip this entry.
    if (!id) throw std::runtime_error("保存3000词资源文件失败");
    co_await SubtitleApi::insertSubtitleBySrtFilePath(*id, subtitle);
    for (const QString& path : {video, cover, subtitle})
        QFile::remove(path);
}

// An entry whose files are in the container but whose library row is missing (a run that
// stored the files and stopped before the row, or an earlier build that ran without a signed-in
// user): the row is written and the subtitle imported from the container's copy.
QCoro::Task<void> repairEntry(All3000Dto entry, QString subtitleKey, QString folder) {
    Log::info(QStringLiteral("3000词资源补全资料库记录: ") + entry.name);
    const QDir dir(folder);
    // A store that stopped after the video lacks the cover or the subtitle: they come first, so
    // a failure here leaves no row and the next run tries again.
    const std::vector<std::pair<QString, QString>> parts{{entry.cover, QStringLiteral(".jpg")},
                                                         {subtitleKey, QStringLiteral(".srt")}};
    for (const auto& [key, extension] : parts) {
        if (VirtualFileSystem::getFileInfo(key)) continue;
        const QString temporary =
            dir.filePath(All3000ResourceDownload::temporaryFileName(entry.name, extension));
        const bool downloaded = co_await All3000ResourceDownload::downloadAll3000(storageUrl(key), temporary);
        if (!downloaded) co_return;
        co_await VirtualFileSystem::addFileFromFile(key, temporary);
        QFile::remove(temporary);
    }
    ResourceFileInfo info;
    info.name = entry.name;
    info.path = entry.url;
    const auto stored = VirtualFileSystem::entryFor(VirtualFileSystem::_normalizePath(entry.url));
    if (stored && stored->contains("length") && (*stored)["length"].is_number_integer())
        info.size = (*stored)["length"].get<qint64>();
    info.duration = entry.duration;
    info.cover = entry.cover;
    const std::optional<QString> id = co_await ResourceDatabaseHelper::insertFile(info);
    if (!id) throw std::runtime_error("保存3000词资源文件失败");
    const QString subtitle =
        dir.filePath(All3000ResourceDownload::temporaryFileName(entry.name, QStringLiteral(".srt")));
    {
        QFile out(subtitle);
        const QByteArray bytes = VirtualFileSystem::readFile(subtitleKey);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
            throw std::runtime_error("无法写入字幕临时文件");
    }
    co_await SubtitleApi::insertSubtitleBySrtFilePath(*id, subtitle);
    QFile::remove(subtitle);
}

// One entry of the list. A download answered with something other than 200 ends it quietly and
// leaves the temporary files written so far.
QCoro::Task<void> downloadEntry(All3000Dto entry, QString folder) {
    const QString subtitleKey = All3000ResourceDownload::subtitleKeyOf(entry.url, entry.suffixName);
    for (const QString& key : {entry.url, entry.cover, subtitleKey})
        if (!All3000ResourceDownload::isSafeStorageKey(key)) throw std::invalid_argument("存储路径不合法");
    const QDir dir(folder);
    const QString video =
        dir.filePath(All3000ResourceDownload::temporaryFileName(entry.name, QStringLiteral(".mp4")));
    const QString cover =
        dir.filePath(All3000ResourceDownload::temporaryFileName(entry.name, QStringLiteral(".jpg")));
    const QString subtitle =
        dir.filePath(All3000ResourceDownload::temporaryFileName(entry.name, QStringLiteral(".srt")));
    // Each result in a named local: an awaited call that throws inside a condition leaks its frame.
    const bool videoDone = co_await All3000ResourceDownload::downloadAll3000(storageUrl(entry.url), video);
    if (!videoDone) co_return;
    const bool coverDone = co_await All3000ResourceDownload::downloadAll3000(storageUrl(entry.cover), cover);
    if (!coverDone) co_return;
    const bool subtitleDone =
        co_await All3000ResourceDownload::downloadAll3000(storageUrl(subtitleKey), subtitle);
    if (!subtitleDone) co_return;
    co_await storeEntry(entry, subtitleKey, video, cover, subtitle);
}

QCoro::Task<void> runJob(BackstageJobPtr job, QString state) {
    RunningReset reset;
    if (!job) co_return;
    if (state != kStarted) {
        job->emitJobChange(BackstageJobStatus::success, QStringLiteral("3000词资源已下载完成"));
        co_return;
    }
    const QString folder = co_await PathConverter::buildAbsolutePathAndCreate(QStringLiteral("all3000"));
    co_await VirtualFileSystem::initialize();

    std::vector<All3000Dto> list;
    bool listFailed = false;
    try {
        list = co_await ResourceApi::all3000();
    } catch (...) {
        // The request pipeline has shown its message; the state stays "0" for the next start.
        Log::error(QStringLiteral("获取3000词资源列表失败: ") +
                   GuardedScope::describe(std::current_exception()));
        listFailed = true;
    }
    if (listFailed) {
        // It starts again once the server answers again.
        job->retry = [] { spawn(All3000ResourceDownload::initialize(), QStringLiteral("3000词资源检查")); };
        job->fail(QStringLiteral("3000词资源下载失败"), ServerReachability::instance().explain(QStringLiteral(
                                                            "3000词资源列表无法读取，下次启动时会再试。")));
        co_return;
    }

    const QString count = QString::number(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        const All3000Dto& entry = list[i];
        bool failed = false;
        try {
            if (VirtualFileSystem::getFileInfo(entry.url)) {
                const bool hasRow = co_await ResourceDatabaseHelper::hasBuiltInPackFile(entry.url);
                if (!hasRow) {
                    const QString subtitleKey =
                        All3000ResourceDownload::subtitleKeyOf(entry.url, entry.suffixName);
                    co_await repairEntry(entry, subtitleKey, folder);
                }
                continue;
            }
            job->emitJobChange(BackstageJobStatus::running,
                               QStringLiteral("3000词资源下载: ") + entry.name + QStringLiteral(" (") +
                                   count + QLatin1Char('/') + QString::number(i + 1) + QLatin1Char(')'));
            co_await downloadEntry(entry, folder);
        } catch (...) {
            Log::error(QStringLiteral("3000词资源下载失败: ") + entry.name + QStringLiteral(" ") +
                       GuardedScope::describe(std::current_exception()));
            failed = true;
        }
        if (failed)
            job->emitJobChange(BackstageJobStatus::failed,
                               QStringLiteral("3000词资源下载失败: ") + entry.name);
    }
    co_await SysSettingApi::saveSysSetting(Module::all3000, kStateName, kComplete);
    job->emitJobChange(BackstageJobStatus::success, QStringLiteral("3000词资源下载完成"));
}
} // namespace

void All3000ResourceDownload::setStallTimeoutMs(int ms) {
    stallSetting() = ms;
}
int All3000ResourceDownload::stallTimeoutMs() {
    return stallSetting();
}
bool All3000ResourceDownload::isRunning() {
    return runningFlag();
}

QString All3000ResourceDownload::subtitleKeyOf(const QString& videoKey, const QString& suffixName) {
    if (suffixName.isEmpty()) return videoKey; // replacing "" would insert ".srt" everywhere
    QString key = videoKey;
    return key.replace(suffixName, QStringLiteral(".srt"));
}

bool All3000ResourceDownload::isSafeStorageKey(const QString& key) {
    if (key.isEmpty() || key.startsWith(QLatin1Char('/')) || key.startsWith(QLatin1Char('\\')) ||
        key.contains(QChar(0)) || key.contains(QLatin1String("://")))
        return false;
    QString normalized = key;
    normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (normalized.size() >= 2 && normalized[1] == QLatin1Char(':')) return false; // a drive letter
    for (const QString& segment : normalized.split(QLatin1Char('/')))
        if (segment == QLatin1String("..")) return false;
    return true;
}

QString All3000ResourceDownload::temporaryFileName(const QString& entryName, const QString& extension) {
    const QByteArray digest = QCryptographicHash::hash(entryName.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex()) + extension;
}

QCoro::Task<bool> All3000ResourceDownload::downloadAll3000(QString url, QString savePath) {
    const QString folder = QFileInfo(savePath).absolutePath();
    if (!QDir().mkpath(folder)) throw std::runtime_error("无法创建下载文件夹");

    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(stallSetting()); // no progress for this long ends the download
    // Written to the file as it arrives: an entry's video never sits in memory whole.
    const StreamedDownload outcome =
        co_await Download::streamToFile(&NetworkAccess::manager(), request, savePath);
    if (outcome.status == 0 || !outcome.error.isEmpty())
        throw ApiException(-1, outcome.error.isEmpty() ? QStringLiteral("下载失败") : outcome.error);
    co_return outcome.saved;
}

QCoro::Task<void> All3000ResourceDownload::initialize(bool isFirst) {
    if (runningFlag()) co_return;
    // The library rows of the pack are written for a signed-in user only; a run without one
    // would store the files in the container, skip them ever after and lose the pack.
    const QString userId = co_await PrefsManager::getUserId(); // never inside the condition
    if (userId.isEmpty()) {
        Log::info(QStringLiteral("未登录，3000词资源下载留待登录后的启动"));
        co_return;
    }
    std::optional<QString> state = co_await SysSettingApi::getSysSetting(Module::all3000, kStateName, false);
    if (!state && !isFirst) co_return;
    if (runningFlag()) co_return; // another run started while the state was read
    runningFlag() = true;
    try {
        if (isFirst) {
            state = kStarted;
            const std::optional<QString> folderId = ResourceDatabaseHelper::kBuiltInPackId;
            const std::optional<QString> owner = SubtitleApi::kBuiltInPackUser;
            co_await ResourceDatabaseHelper::createFolder(
                kBuiltInFolderName, ResourceDatabaseHelper::kLearned, false, folderId, owner);
            co_await SysSettingApi::saveSysSetting(Module::all3000, kStateName, kStarted);
        }
    } catch (...) {
        runningFlag() = false;
        throw;
    }
    auto job = std::make_shared<BackstageJob>(QStringLiteral("检查3000词资源下载状态..."));
    backstageJobs().addJob(job);
    const std::weak_ptr<BackstageJob> weak = job;
    const QString startState = *state;
    job->task = [weak, startState] { return runJob(weak.lock(), startState); };
    spawn(job->task(), QStringLiteral("3000词资源下载"));
}

} // namespace orvan
