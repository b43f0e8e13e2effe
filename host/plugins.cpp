#include "plugins.h"

#include "build_settings_generated.h"
#include "data_folder.h"
#include "drag_and_drop.h"
#include "keep_awake.h"
#include "main_host_window.h"
#include "media_conversion.h"
#include "sound_module.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QSysInfo>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QWindow>

#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>
#include <qt6keychain/keychain.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>

using orvan::ChannelError;
using orvan::ChannelRegistry;

namespace {

QString envOr(const char* name, const char* fallback) {
    const QByteArray v = qgetenv(name);
    return v.isNull() ? QString::fromUtf8(fallback) : QString::fromUtf8(v);
}

[[noreturn]] void unknownMethod(const QString& channel, const QString& method) {
    throw ChannelError(QString::fromUtf8("unknown_method"),
                       QString::fromUtf8("插件 %1 不支持 %2").arg(channel, method));
}

// ---- Preferences: a typed JSON file, replaced atomically on every write. ----
class PreferencesStore {
public:
    PreferencesStore() {
        QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        if (dir.isEmpty()) dir = QDir::homePath() + QString::fromUtf8("/.config/OrvanEng");
        QDir().mkpath(dir);
        path_ = dir + QString::fromUtf8("/preferences.json");
        QFile f(path_);
        if (f.open(QIODevice::ReadOnly)) values_ = QJsonDocument::fromJson(f.readAll()).object();
        // The file holds the phone, nickname, birth date and gender: owner only, also for a file
        // an earlier build left readable to others.
        if (f.exists()) QFile::setPermissions(path_, kOwnerOnly);
    }
    QVariant get(const QString& key) const {
        if (!values_.contains(key)) return {};
        return values_.value(key).toVariant();
    }
    void set(const QString& key, const QVariant& value) {
        values_.insert(key, QJsonValue::fromVariant(value));
        save();
    }
    void remove(const QString& key) {
        values_.remove(key);
        save();
    }

private:
    void save() {
        QSaveFile f(path_);
        if (!f.open(QIODevice::WriteOnly)) throw ChannelError(QString::fromUtf8("io"), f.errorString());
        // Before the data goes in, so the file is never readable by others, not even briefly.
        f.setPermissions(kOwnerOnly);
        f.write(QJsonDocument(values_).toJson(QJsonDocument::Compact));
        if (!f.commit()) throw ChannelError(QString::fromUtf8("io"), f.errorString());
    }
    static constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QString path_;
    QJsonObject values_;
};

class TicketSignal : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void advanced();
};

// Opens once the window has painted its first frame (or after a bound when it never paints):
// the credential store is touched only then. Reaching it can block the UI thread for a while on
// some desktops (the session bus is looked up, or even started, synchronously), and the first
// page must not wait for that; its calls are answered a moment later instead.
class FirstFrameGate : public QObject {
    Q_OBJECT
public:
    FirstFrameGate(QWidget* window, int boundMs) : window_(window) {
        if (!window) {
            open_ = true;
            return;
        }
        qApp->installEventFilter(this);
        QTimer::singleShot(boundMs, this, [this] { openNow(); });
    }
    bool isOpen() const { return open_; }

Q_SIGNALS:
    void opened();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!open_ && !seen_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window_) {
            seen_ = true;
            // After this paint has reached the screen.
            QTimer::singleShot(0, this, [this] { openNow(); });
        }
        return false;
    }

private:
    void openNow() {
        if (open_) return;
        open_ = true;
        qApp->removeEventFilter(this);
        Q_EMIT opened();
    }
    QPointer<QWidget> window_;
    bool open_ = false;
    bool seen_ = false;
};

// ---- Secure credential store: QtKeychain, one job at a time. Without a credential
// store the values are kept in memory for this run only, never written to a file. ----
class SecureStore {
public:
    explicit SecureStore(QWidget* window, int firstFrameBoundMs = 2000) : gate_(window, firstFrameBoundMs) {}

    QCoro::Task<QVariant> call(QString method, QVariantList args) {
        // One operation at a time: wait for the jobs queued before this one.
        const int ticket = nextTicket_++;
        if (!gate_.isOpen()) co_await qCoro(&gate_, &FirstFrameGate::opened);
        while (ticket != serving_)
            co_await qCoro(&signal_, &TicketSignal::advanced);
        struct Done {
            SecureStore* self;
            ~Done() {
                ++self->serving_;
                Q_EMIT self->signal_.advanced();
            }
        } done{this};
        const QString key = args.value(0).toString();
        if (method == QLatin1String("read")) co_return co_await read(key);
        // Answers whether the value outlives this run (false: kept in memory only).
        if (method == QLatin1String("write")) co_return co_await write(key, args.value(1).toString());
        if (method == QLatin1String("delete")) {
            co_await remove(key);
            co_return {};
        }
        unknownMethod(QString::fromUtf8("secure_storage"), method);
    }

private:
    static constexpr const char* kService = "OrvanEng";

    bool backendMissing(QKeychain::Error e) const {
        return e == QKeychain::NoBackendAvailable || e == QKeychain::NotImplemented ||
               e == QKeychain::OtherError || e == QKeychain::AccessDeniedByUser ||
               e == QKeychain::AccessDenied;
    }

    QCoro::Task<QVariant> read(QString key) {
        if (!memoryOnly_) {
            QKeychain::ReadPasswordJob job(QString::fromLatin1(kService));
            job.setAutoDelete(false);
            job.setInsecureFallback(false);
            job.setKey(key);
            job.start();
            co_await qCoro(&job, &QKeychain::Job::finished);
            if (job.error() == QKeychain::NoError) co_return job.textData();
            if (job.error() == QKeychain::EntryNotFound) co_return {};
            if (!backendMissing(job.error()))
                throw ChannelError(QString::fromUtf8("keychain"), QString::fromUtf8("读取凭据失败"));
            switchToMemory();
        }
        auto it = memory_.find(key);
        co_return it == memory_.end() ? QVariant() : QVariant(it->second);
    }

    QCoro::Task<bool> write(QString key, QString value) {
        if (!memoryOnly_) {
            QKeychain::WritePasswordJob job(QString::fromLatin1(kService));
            job.setAutoDelete(false);
            job.setInsecureFallback(false);
            job.setKey(key);
            job.setTextData(value);
            job.start();
            co_await qCoro(&job, &QKeychain::Job::finished);
            if (job.error() == QKeychain::NoError) co_return true;
            if (!backendMissing(job.error()))
                throw ChannelError(QString::fromUtf8("keychain"), QString::fromUtf8("保存凭据失败"));
            switchToMemory();
        }
        memory_[key] = value;
        co_return false;
    }

    QCoro::Task<void> remove(QString key) {
        memory_.erase(key);
        if (memoryOnly_) co_return;
        QKeychain::DeletePasswordJob job(QString::fromLatin1(kService));
        job.setAutoDelete(false);
        job.setInsecureFallback(false);
        job.setKey(key);
        job.start();
        co_await qCoro(&job, &QKeychain::Job::finished);
        if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound) co_return;
        if (!backendMissing(job.error()))
            throw ChannelError(QString::fromUtf8("keychain"), QString::fromUtf8("删除凭据失败"));
        switchToMemory();
    }

    void switchToMemory() {
        if (!memoryOnly_) qInfo("系统凭据存储不可用，本次运行的凭据只保存在内存中");
        memoryOnly_ = true;
    }

    bool memoryOnly_ = false;
    std::map<QString, QString> memory_;
    int nextTicket_ = 0;
    int serving_ = 0;
    TicketSignal signal_;
    FirstFrameGate gate_;
};

// "*.mp4" as a pattern that ignores case ("*.[mM][pP]4"): the dialog's own filter is case-sensitive.
QString caseFreePattern(const QString& extension) {
    QString out = QString::fromUtf8("*.");
    for (const QChar c : extension) {
        if (c.isLetter())
            out += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
        else
            out += c;
    }
    return out;
}

QString nameFilter(const QString& label, const QStringList& extensions) {
    QStringList patterns;
    for (const QString& e : extensions)
        patterns << caseFreePattern(e);
    return label + QString::fromUtf8(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// The dialog's "类型" column in Chinese: "文件夹", or the extension followed by "文件".
class ChineseFileTypes : public QFileIconProvider {
public:
    QString type(const QFileInfo& info) const override {
        if (info.isDir()) return QString::fromUtf8("文件夹");
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QString::fromUtf8("文件") : suffix.toUpper() + QString::fromUtf8(" 文件");
    }
};

// The dialog's sizes and dates as its detail view draws them. The file model writes them in the
// system's locale, which may be any (English on a machine set up in English); the model itself is
// left as it is, since the dialog's handling of typed names relies on the plain file model.
class ChineseFileDetails : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (const auto* files = qobject_cast<const QFileSystemModel*>(index.model()))
            option->text = fileDialogDetail(files->fileInfo(index), index.column());
    }
};

// The application's dark look for Qt's own file dialog.
const char* kFileDialogSheet = R"(
QFileDialog { background:#1E1E20; color:#E8E8E8; }
QFileDialog QLabel { color:#E8E8E8; background:transparent; }
QFileDialog QTreeView, QFileDialog QListView, QFileDialog QLineEdit, QFileDialog QComboBox {
  background:#161618; color:#E8E8E8; border:1px solid #3A3A40; border-radius:4px;
  selection-background-color:#0082F9; selection-color:#FFFFFF; }
QFileDialog QComboBox QAbstractItemView { background:#161618; color:#E8E8E8; }
QFileDialog QHeaderView::section { background:#242427; color:#C8C8CC; border:none;
  border-right:1px solid #3A3A40; padding:4px 6px; }
QFileDialog QPushButton { background:#2E2E32; color:#FFFFFF; border:1px solid #3A3A40;
  border-radius:4px; padding:5px 16px; min-width:64px; }
QFileDialog QPushButton:hover { background:#3A3A40; }
QFileDialog QPushButton:default { background:#0082F9; border-color:#0082F9; }
QFileDialog QPushButton:disabled { color:#808086; }
QFileDialog QToolButton { background:transparent; border:1px solid transparent; border-radius:4px; }
QFileDialog QToolButton:hover { background:#2E2E32; }
)";

// Qt's own file dialog, opened without a nested event loop and awaited until it closes.
QCoro::Task<QStringList> runFileDialog(QWidget* parent, QFileDialog::AcceptMode mode,
                                       QFileDialog::FileMode fileMode, QString title, QString start,
                                       QString filter, QString suffix) {
    auto* dialog = new QFileDialog(parent, title, start, filter);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    // Every text it shows in Chinese: the types of the files, their sizes and dates.
    static ChineseFileTypes types;
    dialog->setIconProvider(&types);
    dialog->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    dialog->setStyleSheet(QString::fromUtf8(kFileDialogSheet));
    // Wide enough for long file names: the name column takes what the others leave.
    dialog->resize(960, 580);
    if (auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        auto* details = new ChineseFileDetails(view);
        view->setItemDelegateForColumn(1, details);
        view->setItemDelegateForColumn(3, details);
        QHeaderView* header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (const auto& [column, width] : {std::pair{1, 100}, std::pair{2, 100}, std::pair{3, 150}}) {
            header->setSectionResizeMode(column, QHeaderView::Interactive);
            header->resizeSection(column, width);
        }
    }
    dialog->setOption(QFileDialog::HideNameFilterDetails, true);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(fileMode);
    if (!suffix.isEmpty()) dialog->setDefaultSuffix(suffix);
    dialog->setWindowModality(Qt::WindowModal);
    // The dialog lives until its answer is read: deleting it on close could destroy it before
    // the awaiting code resumes, which would then never resume.
    QPointer<QFileDialog> guard(dialog);
    dialog->open();
    const int result = co_await qCoro(dialog, &QFileDialog::finished);
    QStringList files;
    if (guard) {
        if (result == QDialog::Accepted) files = guard->selectedFiles();
        guard->deleteLater();
    }
    co_return files;
}

// openFiles(label, extensions, start folder) -> the chosen paths; openFile(the same) -> at most one
// path; saveFile(title, suggested path, label, extensions) -> the path, or null when cancelled.
QCoro::Task<QVariant> fileSelector(QWidget* window, QString method, QVariantList args) {
    const QString title = args.value(0).toString();
    if (method == QLatin1String("openFiles") || method == QLatin1String("openFile")) {
        const QFileDialog::FileMode fileMode =
            method == QLatin1String("openFiles") ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile;
        // The label names the type group; the window itself is titled in the user's language.
        const QString filter = nameFilter(args.value(0).toString(), args.value(1).toStringList());
        // The folder the caller names (where files were chosen last), else the home folder.
        const QString asked = args.value(2).toString();
        const QString start = !asked.isEmpty() && QFileInfo(asked).isDir() ? asked : QDir::homePath();
        const QString openTitle = QString::fromUtf8("选择文件");
        const QStringList files = co_await runFileDialog(window, QFileDialog::AcceptOpen, fileMode, openTitle,
                                                         start, filter, QString());
        co_return files;
    }
    if (method == QLatin1String("saveFile")) {
        const QStringList extensions = args.value(3).toStringList();
        const QString filter = nameFilter(args.value(2).toString(), extensions);
        const QString start = args.value(1).toString();
        const QString suffix = extensions.value(0);
        const QStringList files = co_await runFileDialog(window, QFileDialog::AcceptSave,
                                                         QFileDialog::AnyFile, title, start, filter, suffix);
        if (files.isEmpty()) co_return QVariant();
        co_return files.first();
    }
    unknownMethod(QStringLiteral("file_selector"), method);
}

// The documents folder: ORVAN_DOCUMENTS_DIR when set (tests, a second data set), else the user's.
QString documentsFolder() {
    const QByteArray over = qgetenv("ORVAN_DOCUMENTS_DIR");
    if (!over.isEmpty()) return QString::fromUtf8(over);
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// Bookmarks of files the user chose. This platform grants the program every path the user can
// reach, so a bookmark is the file's canonical path and access needs no token: "create" and
// "resolve" answer as a bookmark service does (a missing file is refused), the access calls
// always succeed.
QCoro::Task<QVariant> securityBookmarks(QString method, QVariantList args) {
    const QString path = args.value(0).toString();
    const auto existing = [](const QString& p) {
        const QFileInfo info(p);
        if (p.isEmpty() || !info.exists())
            throw ChannelError(QStringLiteral("not_found"), QStringLiteral("文件不存在: ") + p);
        return info.canonicalFilePath();
    };
    if (method == QLatin1String("create")) co_return existing(path);
    if (method == QLatin1String("resolve"))
        co_return QVariantMap{{QStringLiteral("path"), existing(path)}, {QStringLiteral("isStale"), false}};
    if (method == QLatin1String("startAccess")) co_return true;
    if (method == QLatin1String("stopAccess")) co_return QVariant();
    unknownMethod(QStringLiteral("security_bookmarks"), method);
}

} // namespace

QString fileDialogDetail(const QFileInfo& info, int column) {
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    if (column == 1)
        return info.isDir() ? QString()
                            : chinese.formattedDataSize(info.size(), 2, QLocale::DataSizeTraditionalFormat);
    if (column == 3) return chinese.toString(info.lastModified(), QStringLiteral("yyyy/MM/dd HH:mm"));
    return QString();
}

void registerPlugins(ChannelRegistry& registry, MainHostWindow* window) {
    using namespace Qt::StringLiterals;
    auto prefs = std::make_shared<PreferencesStore>();
    auto secure = std::make_shared<SecureStore>(window);

    registry.registerChannel(u"device_info"_s,
                             [](const QString& method, const QVariantList&) -> QCoro::Task<QVariant> {
                                 if (method == u"getInfo"_s)
                                     co_return QVariantMap{{u"computerName"_s, QSysInfo::machineHostName()},
                                                           {u"osName"_s, QSysInfo::prettyProductName()},
                                                           {u"kernelVersion"_s, QSysInfo::kernelVersion()},
                                                           {u"arch"_s, QSysInfo::currentCpuArchitecture()}};
                                 unknownMethod(u"device_info"_s, method);
                             });
    registry.registerChannel(u"media_conversion"_s, [](const QString& method, const QVariantList& args) {
        return orvan::host::mediaConversionChannel(method, args);
    });
    registry.registerChannel(u"file_selector"_s, [window](const QString& method, const QVariantList& args) {
        return fileSelector(window, method, args);
    });
    registry.registerChannel(u"secure_storage"_s, [secure](const QString& method, const QVariantList& args) {
        return secure->call(method, args);
    });
    registry.registerChannel(u"engine_context"_s, [window](const QString& method, const QVariantList& args) {
        return orvan::host::engineContextChannel(window, method, args);
    });
    registry.registerChannel(u"security_bookmarks"_s, [](const QString& method, const QVariantList& args) {
        return securityBookmarks(method, args);
    });
    // The media engine's libraries are the system's, linked by the player's own library when the
    // first player opens: nothing registers here, and every call is answered with nothing to do.
    registry.registerChannel(
        u"video_libraries"_s,
        [](const QString&, const QVariantList&) -> QCoro::Task<QVariant> { co_return {}; });
    // Video is drawn in-process by the player's GL view; the plug-in tells how.
    registry.registerChannel(
        u"video_output"_s, [](const QString& method, const QVariantList&) -> QCoro::Task<QVariant> {
            if (method == u"describe"_s)
                co_return QVariantMap{
                    {u"renderer"_s, u"opengl"_s},
                    {u"sharedContexts"_s, QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts)}};
            unknownMethod(u"video_output"_s, method);
        });
    registry.registerChannel(
        u"package_info"_s, [](const QString& method, const QVariantList&) -> QCoro::Task<QVariant> {
            if (method == u"getInfo"_s)
                co_return QVariantMap{
                    {u"appName"_s, u"OrvanEng"_s},
                    {u"packageName"_s, u"orvan-english"_s},
                    {u"version"_s, envOr("ORVAN_APP_VERSION", ORVAN_CFG_APP_VERSION)},
                    {u"buildNumber"_s, envOr("ORVAN_BUILD_NUMBER", ORVAN_CFG_BUILD_NUMBER)}};
            unknownMethod(u"package_info"_s, method);
        });
    registry.registerChannel(u"path_provider"_s,
                             [](const QString& method, const QVariantList&) -> QCoro::Task<QVariant> {
                                 if (method == u"getApplicationDocumentsDirectory"_s)
                                     co_return documentsFolder();
                                 if (method == u"getTemporaryDirectory"_s) co_return QDir::tempPath();
                                 if (method == u"getExecutablePath"_s)
                                     co_return QCoreApplication::applicationFilePath();
                                 unknownMethod(u"path_provider"_s, method);
                             });
    // Recordings go into the data folder's "recordings".
    const orvan::host::SoundChannels sound = orvan::host::lazySoundChannels(
        QDir(documentsFolder()).filePath(QString::fromUtf8(orvan::kDataFolderName) + u"/recordings"_s));
    registry.registerChannel(u"audio_recorder"_s, sound.recorder);
    registry.registerChannel(
        u"screen_info"_s, [window](const QString& method, const QVariantList&) -> QCoro::Task<QVariant> {
            if (method == u"getScreen"_s) {
                QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
                if (!screen) co_return QVariantMap{};
                const QRect g = screen->availableGeometry();
                co_return QVariantMap{{u"width"_s, g.width()},
                                      {u"height"_s, g.height()},
                                      {u"devicePixelRatio"_s, screen->devicePixelRatio()}};
            }
            unknownMethod(u"screen_info"_s, method);
        });
    registry.registerChannel(
        u"preferences"_s, [prefs](const QString& method, const QVariantList& args) -> QCoro::Task<QVariant> {
            const QString key = args.value(0).toString();
            if (method == u"get"_s) co_return prefs->get(key);
            if (method == u"set"_s) {
                prefs->set(key, args.value(1));
                co_return {};
            }
            if (method == u"remove"_s) {
                prefs->remove(key);
                co_return {};
            }
            unknownMethod(u"preferences"_s, method);
        });
    registry.registerChannel(u"drag_and_drop"_s, [window](const QString& method, const QVariantList& args) {
        return orvan::host::dragAndDropChannel(window, method, args);
    });
    registry.registerChannel(
        u"url_launcher"_s, [](const QString& method, const QVariantList& args) -> QCoro::Task<QVariant> {
            if (method == u"launch"_s) {
                const QUrl url(args.value(0).toString());
                // Only web and mail addresses open in the external browser.
                const QString scheme = url.scheme().toLower();
                if (!url.isValid() || (scheme != u"https"_s && scheme != u"http"_s && scheme != u"mailto"_s))
                    co_return false;
                co_return QDesktopServices::openUrl(url);
            }
            unknownMethod(u"url_launcher"_s, method);
        });
    registry.registerChannel(u"system_volume"_s, sound.volume);
    auto inhibitor = std::make_shared<orvan::host::ScreenSaverInhibitor>();
    registry.registerChannel(u"keep_awake"_s, [inhibitor](const QString& method, const QVariantList& args) {
        return inhibitor->call(method, args);
    });
    // Window state the library asked for before the window was shown, and the state to return to
    // when full screen ends.
    struct Placement {
        bool showMaximized = false;
        bool maximizedBeforeFullScreen = false;
    };
    auto placement = std::make_shared<Placement>();
    registry.registerChannel(
        u"window_manager"_s,
        [window, placement](const QString& method, const QVariantList& args) -> QCoro::Task<QVariant> {
            if (method == u"ensureInitialized"_s) co_return {};
            if (method == u"setTitle"_s) {
                window->setWindowTitle(args.value(0).toString());
                co_return {};
            }
            if (method == u"waitUntilReadyToShow"_s) {
                const QVariantMap o = args.value(0).toMap();
                window->setMinimumSize(o.value(u"minimumWidth"_s, 1280).toInt(),
                                       o.value(u"minimumHeight"_s, 720).toInt());
                window->resize(qRound(o.value(u"width"_s, 1280).toDouble()),
                               qRound(o.value(u"height"_s, 720).toDouble()));
                placement->showMaximized = o.value(u"maximized"_s).toBool();
                if (o.value(u"center"_s).toBool()) {
                    if (QScreen* s = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
                        QRect r = window->frameGeometry();
                        r.moveCenter(s->availableGeometry().center());
                        window->move(r.topLeft());
                    }
                }
                co_return {};
            }
            if (method == u"show"_s) {
                if (placement->showMaximized)
                    window->showMaximized(); // the normal size stays the one given, for un-maximising
                else
                    window->show();
                placement->showMaximized = false;
                co_return {};
            }
            if (method == u"focus"_s) {
                window->raise();
                window->activateWindow();
                co_return {};
            }
            if (method == u"getSize"_s)
                co_return QVariantMap{{u"width"_s, window->width()}, {u"height"_s, window->height()}};
            if (method == u"getPlacement"_s) {
                // The size the window returns to when it is neither maximised nor full screen.
                const bool maximized =
                    window->isMaximized() || (window->isFullScreen() && placement->maximizedBeforeFullScreen);
                const QSize normal = (window->isMaximized() || window->isFullScreen())
                                         ? window->normalGeometry().size()
                                         : window->size();
                co_return QVariantMap{{u"width"_s, normal.width()},
                                      {u"height"_s, normal.height()},
                                      {u"maximized"_s, maximized}};
            }
            if (method == u"setFullScreen"_s) {
                if (args.value(0).toBool()) {
                    if (!window->isFullScreen()) placement->maximizedBeforeFullScreen = window->isMaximized();
                    window->showFullScreen();
                } else if (window->isFullScreen()) {
                    // Leaving full screen returns to the maximised window when it was one.
                    if (placement->maximizedBeforeFullScreen)
                        window->showMaximized();
                    else
                        window->showNormal();
                    placement->maximizedBeforeFullScreen = false;
                }
                co_return {};
            }
            if (method == u"isFullScreen"_s) co_return window->isFullScreen();
            if (method == u"maximize"_s) {
                window->showMaximized();
                co_return {};
            }
            if (method == u"unmaximize"_s) {
                window->showNormal();
                co_return {};
            }
            if (method == u"isMaximized"_s) co_return window->isMaximized();
            if (method == u"minimize"_s) {
                window->showMinimized();
                co_return {};
            }
            if (method == u"startDragging"_s) {
                if (window->windowHandle()) window->windowHandle()->startSystemMove();
                co_return {};
            }
            if (method == u"startResizing"_s) {
                const QString edge = args.value(0).toString();
                Qt::Edges edges;
                if (edge.contains(u"left"_s)) edges |= Qt::LeftEdge;
                if (edge.contains(u"right"_s)) edges |= Qt::RightEdge;
                if (edge.contains(u"top"_s)) edges |= Qt::TopEdge;
                if (edge.contains(u"bottom"_s)) edges |= Qt::BottomEdge;
                if (window->windowHandle() && edges) window->windowHandle()->startSystemResize(edges);
                co_return {};
            }
            if (method == u"close"_s) {
                window->close();
                co_return {};
            }
            if (method == u"destroy"_s) {
                // The library finished its shut-down: the application ends, as after its last window.
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
                co_return {};
            }
            unknownMethod(u"window_manager"_s, method);
        });
}

#include "plugins.moc"
