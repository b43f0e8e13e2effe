// The file list's imports: files chosen in the picker or dropped on the list, copied or linked
// into the open folder.
#include "resource_list.h"

#include "core/base/file_picker.h"
#include "core/base/log.h"
#include "core/base/message_sink.h"
#include "core/base/spawn.h"
#include "core/kit/dialog_helper.h"
#include "core/kit/kit_icons.h"
#include "core/session/prefs_manager.h"
#include "library_paint.h"
#include "library_router.h"
#include "resource_controller.h"
#include "store/resource_database_helper.h"
#include "store/security_bookmarks.h"

#include <QAbstractButton>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace orvan {

namespace {

// Every supported file below a folder, links followed; loops are cut by canonical path, the
// depth and the number of files are bounded. Runs on a worker.
struct FolderWalk {
    QList<ResourceFileInfo> entries;
    // Set once a limit stops the walk; entries then holds what was gathered up to that point, and
    // handleSelectedFiles tells the user.
    bool cut = false;
};
FolderWalk walkFolder(const QString& root) {
    constexpr int kMaxDepth = 32;
    constexpr int kMaxFiles = 10000;
    FolderWalk out;
    QSet<QString> seen;
    std::function<void(const QString&, int)> walk = [&](const QString& dir, int depth) {
        if (out.cut) return;
        // An empty canonical path means the folder does not exist, so it is skipped. Testing seen
        // before the depth keeps a link back to a visited folder from counting as too deep.
        const QString canonical = QFileInfo(dir).canonicalFilePath();
        if (canonical.isEmpty() || seen.contains(canonical)) return;
        seen.insert(canonical);
        // The root has depth 0, so folders down to depth 32 are read; the first new one at 33 ends
        // the whole walk, not just its branch.
        if (depth > kMaxDepth) {
            out.cut = true;
            return;
        }
        QDir d(dir);
        const QFileInfoList items =
            d.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
        for (const QFileInfo& info : items) {
            if (info.isDir()) {
                walk(info.filePath(), depth + 1);
                if (out.cut) return;
            } else if (info.isFile() && import_rules::isAccepted(info.fileName())) {
                // Tested before the append, so a folder with exactly 10000 accepted files comes
                // through with cut unset; one more accepted file sets it.
                if (out.entries.size() >= kMaxFiles) {
                    out.cut = true;
                    return;
                }
                out.entries.append(ResourceFileInfo::fromPath(info.filePath()));
            }
        }
    };
    walk(root, 0);
    return out;
}

} // namespace

// ---- import ----

QCoro::Task<QStringList> ResourceList::pickImportFiles() {
    const std::optional<QString> kept = co_await PrefsManager::getImportFolder();
    const QString start = kept && QFileInfo(*kept).isDir() ? *kept : QString();
    const QStringList chosen = co_await FilePicker::openFiles(QString::fromUtf8("视频和字幕文件"),
                                                              import_rules::acceptedExtensions(), start);
    // An empty choice leaves the remembered folder as it was; otherwise the folder of the first
    // file becomes the next start folder.
    if (!chosen.isEmpty()) {
        const QString folder = QFileInfo(chosen.first()).absolutePath();
        co_await PrefsManager::setImportFolder(folder);
    }
    co_return chosen;
}

QCoro::Task<void> ResourceList::addResourceFiles() {
    // Turns away a second call while the first is still at work. A failed picker must still reach
    // the reset below, so its exception is caught and paths simply stays empty.
    if (pickerBusy_) co_return;
    QPointer<ResourceList> self(this);
    pickerBusy_ = true;
    rebuild();
    QList<ResourceFileInfo> entries;
    QStringList paths;
    try {
        paths = co_await pickImportFiles();
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("选择文件失败: ") + QString::fromUtf8(e.what()));
        MessageSink::instance().error(QString::fromUtf8("打开文件选择窗口失败"));
    }
    if (!paths.isEmpty()) {
        WaitFormGuard wait(QString::fromUtf8("正在处理相关视频..."));
        paths.removeAll(QString());
        // The count only goes to the log; paths without access still become entries.
        const int granted = co_await MacOSPermissionHelper::requestMultipleFileAccess(paths);
        Log::debug(QStringLiteral("文件访问检查完成: %1/%2 可读").arg(granted).arg(paths.size()));
        for (const QString& p : paths)
            entries << ResourceFileInfo::fromPath(p);
    }
    if (!self) co_return;
    pickerBusy_ = false;
    rebuild();
    if (!entries.isEmpty()) spawn(handleSelectedFiles(entries), QStringLiteral("处理所选文件"));
}

QCoro::Task<void> ResourceList::handleSelectedFiles(QList<ResourceFileInfo> entries) {
    QPointer<ResourceList> self(this);
    Log::debug(QStringLiteral("选择了 %1 个文件/目录:").arg(entries.size()));
    for (const auto& e : entries)
        Log::debug(QStringLiteral("条目: %1, 路径: %2, 大小: %3 bytes").arg(e.name, e.path).arg(e.size));
    QList<ResourceFileInfo> kept;
    std::optional<QString> defaultFolderName;
    bool cut = false;
    for (const auto& e : entries) {
        if (e.path.isEmpty()) continue;
        if (QFileInfo(e.path).isDir()) {
            // cleanPath drops a trailing slash, which would leave fileName() empty: "/clips/math/"
            // becomes "/clips/math" and gives "math". The first folder sets the name and later
            // ones do not change it.
            if (!defaultFolderName) defaultFolderName = QFileInfo(QDir::cleanPath(e.path)).fileName();
            const QString root = e.path;
            // The walk runs on a worker (the lambda is a named local: see the coroutine rules).
            auto walker = [root] { return walkFolder(root); };
            QFuture<FolderWalk> future = QtConcurrent::run(walker);
            // Folders are walked one after another, so kept follows the order of entries. The
            // limit holds per folder, so two folders can bring up to 20000 files.
            const FolderWalk walk = co_await future;
            kept += walk.entries;
            cut = cut || walk.cut;
            continue;
        }
        if (!import_rules::isAccepted(e.name)) {
            Log::info(QStringLiteral("跳过不支持的文件类型: %1 (扩展名: %2)")
                          .arg(e.name, import_rules::extensionOf(e.name)));
            continue;
        }
        kept << e;
    }
    // The loop above uses no members, so one check after its last await is enough.
    if (!self) co_return;
    if (kept.isEmpty()) {
        MessageSink::instance().error(
            QString::fromUtf8("未找到支持的视频或字幕文件，请选择包含 "
                              "mp4、avi、mov、mkv、wmv、flv、webm、srt、ass、sub、vtt 格式的文件"));
        co_return;
    }
    if (cut)
        MessageSink::instance().error(
            QString::fromUtf8("文件夹层级或文件过多，只取了前 %1 个文件").arg(kept.size()));
    // Must come before showSaveLocationDialog, which decides from the preset made here whether to
    // open a dialog at all.
    flow_->initSaveLocationData(currentFolder_);
    QStringList names;
    for (const auto& e : kept)
        names << e.name;
    // kept is copied into the callback, which may run from the dialog long after this coroutine
    // has ended.
    flow_->showSaveLocationDialog(names, defaultFolderName, [self, kept] {
        if (self) self->saveSelectedFiles(kept);
    });
}

void ResourceList::saveSelectedFiles(QList<ResourceFileInfo> entries) {
    const ResourceSaveLocationData& choice = flow_->working;
    // "保存" can be enabled with a status but no folder (see saveEnabled), so the missing folder has
    // to be caught here.
    if (!choice.locationItem || !choice.fileNameItem) {
        MessageSink::instance().error(QString::fromUtf8("请选择保存位置或文件夹"));
        return;
    }
    ImportTarget target;
    target.folderId = choice.fileNameItem->id;
    target.folderName = choice.fileNameItem->name;
    target.status = choice.locationItem->id.toInt();
    target.mayCreate = flow_->mayCreate;
    QPointer<ResourceList> self(this);
    // Captures nothing: captures would live in this local closure, which is gone once the function
    // returns, while parameters are copied into the coroutine frame.
    auto check = [](QList<ResourceFileInfo> entries, ImportTarget target,
                    QPointer<ResourceList> self) -> QCoro::Task<void> {
        const QStringList names = videoBaseNames(entries);
        if (!names.isEmpty()) {
            const auto existing =
                co_await ResourceDatabaseHelper::queryFileNamesByNames(target.folderId, names, target.status);
            // Refused only when the matches reach the number of names: with 3 names and 2 found
            // the import goes on. A query without a result does not block it either.
            if (existing && existing->size() >= names.size()) {
                MessageSink::instance().error(QString::fromUtf8("文件在\"%1\"中全部已存在，请检查")
                                                  .arg(ResourceDatabaseHelper::statusLabel(target.status)));
                co_return;
            }
        }
        ResourceImportJobs::Options options;
        options.onTarget = [self](const ResourceBaseOptionItem& item) {
            if (self && (!self->currentFolder_ || self->currentFolder_->id != item.id))
                self->currentFolder_ = item;
        };
        ResourceImportJobs::instance().start(entries, target, options);
        MessageSink::instance().success(QString::fromUtf8("创建资源文件添加任务成功"));
        // After a preset folder there was no dialog; both tags are empty then and closeDialog
        // dismisses nothing.
        if (self) {
            self->flow_->closeDialog();
            self->flow_->mayCreate = false;
        }
    };
    spawn(check(entries, target, self), QStringLiteral("保存所选文件"));
}

// ---- drops ----

void ResourceList::dragEnterEvent(QDragEnterEvent* e) {
    if (!e->mimeData()->hasUrls()) return;
    // Copy is forced whatever the source proposes, so a source offering a move is not told to
    // remove its files. accept() keeps this action, acceptProposedAction() would undo it.
    e->setDropAction(Qt::CopyAction);
    e->accept();
    dragOver_ = true;
    rebuild();
}

void ResourceList::dragMoveEvent(QDragMoveEvent* e) {
    e->setDropAction(Qt::CopyAction);
    e->accept();
}

void ResourceList::dragLeaveEvent(QDragLeaveEvent* e) {
    dragOver_ = false;
    rebuild();
    e->accept();
}

void ResourceList::dropEvent(QDropEvent* e) {
    // A drop ends the drag without a dragLeaveEvent, so the flag set on entry has to be cleared
    // here too.
    dragOver_ = false;
    rebuild();
    QList<ResourceFileInfo> entries;
    for (const QUrl& url : e->mimeData()->urls()) {
        if (!url.isLocalFile()) {
            Log::warn(QStringLiteral("Error reading file URI: 不是本地文件"));
            continue;
        }
        entries << ResourceFileInfo::fromPath(url.toLocalFile());
    }
    e->setDropAction(Qt::CopyAction);
    e->accept();
    if (!entries.isEmpty()) spawn(handleSelectedFiles(entries), QStringLiteral("处理拖入文件"));
}

} // namespace orvan
