/*
 * Fills a table of libmpv functions from a library opened at run time, and turns libmpv error
 * codes into text. The first use of api() runs the loader through lazyApi; the loaded flag is set
 * once the table is complete. isLoaded() and errorText() consult that flag, so neither of them
 * causes a load, and userText() is a plain mapping that works without the library.
 */
#include "mpv_library.h"

#include "core/base/lazy_library.h"
#include "core/base/log.h"

#include <QElapsedTimer>

#include <atomic>
#include <clocale>
#include <stdexcept>

namespace orvan {
namespace {
// Set just before loadApi() returns, so it stays false when loading throws. Being atomic, it can
// be read from any thread.
std::atomic<bool> loaded{false};

MpvApi loadApi() {
    QElapsedTimer timer;
    timer.start();
    // The library stays mapped for the rest of the process: players may still be destroyed on
    // worker threads while the application quits.
    const QByteArray over = qgetenv("ORVAN_LIBMPV");
    // A non-empty ORVAN_LIBMPV replaces the default library name; unset and empty are treated
    // alike.
    LibraryLoader lib(over.isEmpty() ? QStringLiteral("mpv") : QString::fromLocal8Bit(over), 2,
                      QStringLiteral("初始化媒体库失败: "));
    MpvApi api;
    lib.resolve(api.create, "mpv_create");
    lib.resolve(api.initialize, "mpv_initialize");
    lib.resolve(api.terminateDestroy, "mpv_terminate_destroy");
    lib.resolve(api.setOptionString, "mpv_set_option_string");
    lib.resolve(api.setProperty, "mpv_set_property");
    lib.resolve(api.setPropertyAsync, "mpv_set_property_async");
    lib.resolve(api.getProperty, "mpv_get_property");
    lib.resolve(api.commandAsync, "mpv_command_async");
    lib.resolve(api.command, "mpv_command");
    lib.resolve(api.observeProperty, "mpv_observe_property");
    lib.resolve(api.requestLogMessages, "mpv_request_log_messages");
    lib.resolve(api.waitEvent, "mpv_wait_event");
    lib.resolve(api.setWakeupCallback, "mpv_set_wakeup_callback");
    lib.resolve(api.errorString, "mpv_error_string");
    lib.resolve(api.free, "mpv_free");
    lib.resolve(api.renderCreate, "mpv_render_context_create");
    lib.resolve(api.renderFree, "mpv_render_context_free");
    lib.resolve(api.renderRender, "mpv_render_context_render");
    lib.resolve(api.renderSetUpdateCallback, "mpv_render_context_set_update_callback");
    lib.resolve(api.renderUpdate, "mpv_render_context_update");
    lib.resolve(api.renderReportSwap, "mpv_render_context_report_swap");
    // One check after the whole list. A member added to MpvApi needs its own resolve line above,
    // otherwise it stays nullptr and this check has no knowledge of it.
    lib.requireAll();
    // libmpv refuses to create a player unless numbers are formatted the C way.
    std::setlocale(LC_NUMERIC, "C");
    Log::info(QStringLiteral("媒体库已加载 (%1 ms)").arg(timer.elapsed()));
    loaded = true;
    return api;
}
} // namespace

const MpvApi& MpvLibrary::api() {
    return lazyApi<MpvApi, &loadApi>();
}

bool MpvLibrary::isLoaded() {
    return loaded.load();
}

QString MpvLibrary::errorText(int code) {
    // Without this test, asking for a text could load libmpv and throw if that failed. Before
    // loading, code -13 simply gives "-13".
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
    // Codes without a sentence of their own keep their number, so that reports can still be told
    // apart: -1 gives "未知错误（-1）".
    default:
        return QString::fromUtf8("未知错误（%1）").arg(code);
    }
}

} // namespace orvan
