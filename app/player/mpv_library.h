#pragma once
// libmpv is loaded at run time, when the first player needs it, so that nothing of the media
// engine is mapped before the window's first frame. The function table below is filled once
// from the shared library; every caller goes through it instead of linking libmpv.
#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/render_gl.h>

#include <QString>

namespace orvan {

struct MpvApi {
    decltype(&::mpv_create) create = nullptr;
    decltype(&::mpv_initialize) initialize = nullptr;
    decltype(&::mpv_terminate_destroy) terminateDestroy = nullptr;
    decltype(&::mpv_set_option_string) setOptionString = nullptr;
    decltype(&::mpv_set_property) setProperty = nullptr;
    decltype(&::mpv_set_property_async) setPropertyAsync = nullptr;
    decltype(&::mpv_get_property) getProperty = nullptr;
    decltype(&::mpv_command_async) commandAsync = nullptr;
    decltype(&::mpv_command) command = nullptr;
    decltype(&::mpv_observe_property) observeProperty = nullptr;
    decltype(&::mpv_request_log_messages) requestLogMessages = nullptr;
    decltype(&::mpv_wait_event) waitEvent = nullptr;
    decltype(&::mpv_set_wakeup_callback) setWakeupCallback = nullptr;
    decltype(&::mpv_error_string) errorString = nullptr;
    decltype(&::mpv_free) free = nullptr;
    decltype(&::mpv_render_context_create) renderCreate = nullptr;
    decltype(&::mpv_render_context_free) renderFree = nullptr;
    decltype(&::mpv_render_context_render) renderRender = nullptr;
    decltype(&::mpv_render_context_set_update_callback) renderSetUpdateCallback = nullptr;
    decltype(&::mpv_render_context_update) renderUpdate = nullptr;
    decltype(&::mpv_render_context_report_swap) renderReportSwap = nullptr;
};

class MpvLibrary {
public:
    // The function table, loading libmpv on the first call. Throws std::runtime_error with
    // "初始化媒体库失败: " and the reason when the library or one of its functions is missing.
    // Main thread only on the first call.
    static const MpvApi& api();
    // Whether libmpv has been loaded into this process (start-up checks read this).
    static bool isLoaded();
    // The engine's own (English) text of a libmpv error code: for the log only.
    static QString errorText(int code);
    // What the user is told for a libmpv error code, in Chinese.
    static QString userText(int code);
};

} // namespace orvan
