#include "media_engine.h"

#include <mpv/client.h>

#include <clocale>
#include <stdexcept>
#include <string>

namespace orvan {

void MediaEngine::ensureInitialized() {
    // libmpv refuses to start unless numbers are formatted the C way.
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle* handle = mpv_create();
    if (!handle) throw std::runtime_error("mpv_create 失败");
    mpv_set_option_string(handle, "vo", "null");
    mpv_set_option_string(handle, "ao", "null");
    mpv_set_option_string(handle, "hwdec", "no");
    const int rc = mpv_initialize(handle);
    mpv_terminate_destroy(handle);
    if (rc < 0) throw std::runtime_error(std::string("mpv_initialize 失败: ") + mpv_error_string(rc));
}

} // namespace orvan
