/*
 * Keeps two small pieces of user state: the window size with its maximised mark, in a JSON file,
 * and the auto-play flag, behind a backend that is plugged in. loadWindowSize has to run before
 * saveWindowSizeSync: it finds the data folder by awaiting and leaves it in rememberedFolder() for
 * the save, which cannot await. The values live in function-local statics shared by the whole
 * process. Failed loads are logged and end in defaults, so the start goes on without the stored
 * value.
 */
#include "core/base/window_size_manager.h"

#include "core/base/app_shutdown.h"
#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/base/path_converter.h"
#include "core/base/spawn.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <nlohmann/json.hpp>

namespace orvan {
namespace {
QString& rememberedFolder() {
    static QString s;
    return s;
}
bool& maximizedFlag() {
    static bool v = false;
    return v;
}
bool& autoPlayFlag() {
    static bool v = false;
    return v;
}
SysSetting::Backend& backend() {
    static SysSetting::Backend b;
    return b;
}
} // namespace

// Does not judge the range, which is left to isValidSize: a stored 100 x 100 comes back as it is,
// while zero or a negative side gives nullopt.
QCoro::Task<std::optional<QSizeF>> WindowSizeManager::loadWindowSize() {
    // Cleared first, so a load that fails does not leave the mark of an earlier one.
    maximizedFlag() = false;
    try {
        const QString folder = co_await PathConverter::buildAbsolutePath();
        // Remembered before the file is looked for, so a first run without a file can still save.
        rememberedFolder() = folder;
        const QString path = QDir(folder).filePath(kFileName);
        QFile file(path);
        if (!file.exists()) {
            Log::info(QString::fromUtf8("窗口尺寸文件不存在，使用默认尺寸"));
            co_return std::nullopt;
        }
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
        const QByteArray text = file.readAll();
        file.close();
        nlohmann::json j;
        try {
            j = nlohmann::json::parse(text.toStdString());
            // Valid JSON of another kind, such as a bare 5, leaves by the same way as broken text.
            if (!j.is_object()) throw std::runtime_error("不是 JSON 对象");
        } catch (const std::exception& e) {
            Log::warn(QString::fromUtf8("窗口尺寸文件 JSON 解析失败，文件可能已损坏: ") +
                      QString::fromUtf8(e.what()));
            // Removed so that the next load finds no file instead of failing on the same text
            // again.
            QFile::remove(path);
            co_return std::nullopt;
        }
        auto m = j.find("maximized");
        // Read before the size is checked, so the mark counts even if the size is missing. The
        // is_boolean test keeps get from throwing on another type.
        maximizedFlag() = m != j.end() && m->is_boolean() && m->get<bool>();
        auto w = j.find("width");
        auto h = j.find("height");
        if (w == j.end() || h == j.end() || w->is_null() || h->is_null()) co_return std::nullopt;
        // A null side counts as absent above; text in its place ends in the outer catch, which
        // logs it and leaves the file alone.
        if (!w->is_number() || !h->is_number()) throw std::runtime_error("宽度或高度不是数字");
        const double width = w->get<double>(), height = h->get<double>();
        if (width > 0 && height > 0) {
            Log::debug(QString::fromUtf8("读取到窗口尺寸: %1 x %2").arg(width).arg(height));
            co_return QSizeF(width, height);
        }
        co_return std::nullopt;
    } catch (...) {
        Log::error(QString::fromUtf8("读取窗口尺寸失败: ") +
                   GuardedScope::describe(std::current_exception()));
        co_return std::nullopt;
    }
}

bool WindowSizeManager::loadedMaximized() {
    return maximizedFlag();
}

// The limits are inclusive: 800 x 600 and 3840 x 2160 pass, a width of 799.5 does not.
bool WindowSizeManager::isValidSize(const std::optional<QSizeF>& size) {
    if (!size) return false;
    return size->width() >= 800 && size->width() <= 3840 && size->height() >= 600 && size->height() <= 2160;
}

void WindowSizeManager::saveWindowSizeSync(const QSizeF& size, bool maximized) {
    try {
        if (rememberedFolder().isEmpty()) {
            Log::warn(QString::fromUtf8("警告：窗口尺寸缓存路径未初始化，跳过保存"));
            return;
        }
        nlohmann::ordered_json j;
        j["width"] = double(size.width());
        j["height"] = double(size.height());
        j["timestamp"] = Clock::instance().nowMs();
        if (maximized) j["maximized"] = true; // only then: the file of a normal window is as before
        // Real numbers keep their decimal point (1280.0), as readers of the file expect.
        std::string text = j.dump();
        // QSaveFile writes to a temporary file and replaces the real one in commit, so a failed
        // save keeps the previous size.
        QSaveFile file(QDir(rememberedFolder()).filePath(kFileName));
        if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error(file.errorString().toStdString());
        file.write(text.data(), qint64(text.size()));
        if (!file.commit()) throw std::runtime_error(file.errorString().toStdString());
        Log::info(QString::fromUtf8("窗口尺寸已保存: %1 x %2%3")
                      .arg(size.width())
                      .arg(size.height())
                      .arg(maximized ? QString::fromUtf8("（最大化）") : QString()));
    } catch (const std::exception& e) {
        Log::error(QString::fromUtf8("保存窗口尺寸失败（已忽略）: ") + QString::fromUtf8(e.what()));
    }
}

void WindowSizeManager::resetForTest() {
    rememberedFolder().clear();
    maximizedFlag() = false;
}

bool SysSetting::autoPlayAfter() {
    return autoPlayFlag();
}

void SysSetting::setAutoPlayAfter(bool value) {
    autoPlayFlag() = value;
    // Without a write function the flag lasts for this run alone.
    if (backend().write)
        spawnWrite(backend().write(value ? QString::fromUtf8("1") : QString::fromUtf8("0")),
                   QString::fromUtf8("SysSetting 保存"));
}

QCoro::Task<void> SysSetting::init() {
    // Collected in a local and published after the await, so readers see the old flag until the
    // load ends. No row, a text other than "1" and a failure all give false.
    bool value = false;
    try {
        if (backend().read) {
            const auto stored = co_await backend().read();
            value = stored && *stored == QLatin1String("1");
        }
    } catch (...) {
        Log::error(QString::fromUtf8("读取 autoPlayAfter 失败: ") +
                   GuardedScope::describe(std::current_exception()));
        value = false;
    }
    autoPlayFlag() = value;
}

void SysSetting::setBackend(Backend b) {
    backend() = std::move(b);
}

} // namespace orvan
