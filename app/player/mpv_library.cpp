#include "mpv_library.h"

#include "core/base/log.h"

#include <QElapsedTimer>
#include <QLibrary>

#include <atomic>
#include <clocale>
#include <mutex>
#include <stdexcept>

namespace orvan {
namespace {
std::atomic<bool> loaded{false};

template <typename F>
void resolve(QLibrary& lib, F& slot, const char* name, QStringList& missing) {
    slot = reinterpret_cast<F>(lib.resolve(name));
    if (!slot) missing << QString::fromLatin1(name);
}

MpvApi loadApi() {
    QElapsedTimer timer;
    timer.start();
    // The library stays mapped for the rest of the process: players may still be destroyed on
    // worker threads while the application quits.
    static QLibrary lib;
    const QByteArray over = qgetenv("ORVAN_LIBMPV");
    lib.setFileNameAndVersion(over.isEmpty() ? QStringLiteral("mpv") : QString::fromLocal8Bit(over), 2);
    if (!lib.load()) {
        lib.setFileName(over.isEmpty() ? QStringLiteral("mpv") : QString::fromLocal8Bit(over));
        if (!lib.load()) throw std::runtime_error(("初始化媒体库失败: " + lib.errorString()).toStdString());
    }
    MpvApi api;
    QStringList missing;
    resolve(lib, api.create, "mpv_create", missing);
    resolve(lib, api.initialize, "mpv_initialize", missing);
    resolve(lib, api.terminateDestroy, "mpv_terminate_destroy", missing);
    resolve(lib, api.setOptionString, "mpv_set_option_string", missing);
    resolve(lib, api.setProperty, "mpv_set_property", missing);
    resolve(lib, api.setPropertyAsync, "mpv_set_property_async", missing);
    resolve(lib, api.getProperty, "mpv_get_property", missing);
    resolve(lib, api.commandAsync, "mpv_command_async", missing);
    resolve(lib, api.command, "mpv_command", missing);
    resolve(lib, api.observeProperty, "mpv_observe_property", missing);
    resolve(lib, api.requestLogMessages, "mpv_request_log_messages", missing);
    resolve(lib, api.waitEvent, "mpv_wait_event", missing);
    resolve(lib, api.setWakeupCallback, "mpv_set_wakeup_callback", missing);
    resolve(lib, api.errorString, "mpv_error_string", missing);
    resolve(lib, api.free, "mpv_free", missing);
    resolve(lib, api.renderCreate, "mpv_render_context_create", missing);
    resolve(lib, api.renderFree, "mpv_render_context_free", missing);
    resolve(lib, api.renderRender, "mpv_render_context_render", missing);
    resolve(lib, api.renderSetUpdateCallback, "mpv_render_context_set_update_callback", missing);
    resolve(lib, api.renderUpdate, "mpv_render_context_update", missing);
    resolve(lib, api.renderReportSwap, "mpv_render_context_report_swap", missing);
    if (!missing.isEmpty())
        throw std::runtime_error(
            ("初始化媒体库失败: 缺少函数 " + missing.join(QStringLiteral(", "))).toStdString());
    // libmpv refuses to create a player unless numbers are formatted the C way.
    std::setlocale(LC_NUMERIC, "C");
    Log::info(QStringLiteral("媒体库已加载 (%1 ms)").arg(timer.elapsed()));
    loaded = true;
    return api;
}
} // namespace

const MpvApi& MpvLibrary::api() {
    static std::once_flag once;
    static MpvApi table;
    static std::string failure;
    std::call_once(once, [] {
        try {
            table = loadApi();
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    if (!failure.empty()) throw std::runtime_error(failure);
    return table;
}

bool MpvLibrary::isLoaded() {
    return loaded.load();
}

QString MpvLibrary::errorText(int code) {
    if (!loaded) return QString::number(code);
    return QString::fromUtf8(api().errorString(code));
}

QString MpvLibrary::userText(int code) {
    switch (code) {
    case MPV_ERROR_NOMEM:
        return QString::fromUtf8("内存不足");
    case MPV_ERROR_UNINITIALIZED:
        return QString::fromUtf8("播放器尚未就绪");
    case MPV_ERROR_LOADING_FAILED:
        return QString::fromUtf8("文件无法读取或已损坏");
    case MPV_ERROR_AO_INIT_FAILED:
        return QString::fromUtf8("无法打开声音输出");
    case MPV_ERROR_VO_INIT_FAILED:
        return QString::fromUtf8("无法显示视频画面");
    case MPV_ERROR_NOTHING_TO_PLAY:
        return QString::fromUtf8("文件中没有可播放的音视频");
    case MPV_ERROR_UNKNOWN_FORMAT:
        return QString::fromUtf8("无法识别的文件格式");
    case MPV_ERROR_UNSUPPORTED:
    case MPV_ERROR_NOT_IMPLEMENTED:
        return QString::fromUtf8("不支持的操作");
    case MPV_ERROR_COMMAND:
    case MPV_ERROR_PROPERTY_ERROR:
    case MPV_ERROR_PROPERTY_UNAVAILABLE:
        return QString::fromUtf8("操作未能完成");
    default:
        return QString::fromUtf8("未知错误（%1）").arg(code);
    }
}

} // namespace orvan
