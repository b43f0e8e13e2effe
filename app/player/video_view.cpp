#include "video_view.h"

#include "core/base/log.h"
#include "core/kit/shared_gl_context.h"
#include "keep_awake.h"
#include "mpv_player.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>
#endif

namespace orvan {
namespace {
#if defined(__SANITIZE_ADDRESS__)
// The software GL driver keeps allocations for the life of the process and is unloaded at exit,
// before the leak check runs: its blocks would then be reported, unreferenced and without a
// module name. Pinned, it stays mapped, and the check finds them still referenced from its data.
// Sanitizer builds only.
void keepGlDriverLoaded() {
    static bool done = false;
    if (done) return;
    done = true;
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            const char* name = info->dlpi_name;
            if (name && std::strstr(name, "/dri/") && std::strstr(name, "_dri.so"))
                static_cast<std::vector<std::string>*>(out)->emplace_back(name);
            return 0;
        },
        &drivers);
    for (const std::string& driver : drivers)
        dlopen(driver.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}
#else
void keepGlDriverLoaded() {}
#endif

// Whether this process can make GL contexts at all (not on a platform without GL): only then will
// a view's first paint bring a render context.
bool glAvailable() {
    static const bool available = [] {
        QOpenGLContext probe;
        return probe.create();
    }();
    return available;
}

void* procAddress(void*, const char* name) {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}
} // namespace

namespace {
// The shared GL context is made before the view: the window it joins composes with it.
QWidget* withSharedGlContext(QWidget* parent) {
    ensureSharedGlContext();
    return parent;
}
} // namespace

VideoView::VideoView(Player* player, Fit fit, QWidget* parent)
    : QOpenGLWidget(withSharedGlContext(parent)), player_(qobject_cast<MpvPlayer*>(player)), fit_(fit) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (player_) {
        // The player's handle may go first: its render context must be freed before.
        connect(
            player_, &MpvPlayer::aboutToDestroyHandle, this, [this] { freeRenderContext(); },
            Qt::DirectConnection);
        // Its render context comes with the first paint: until then the player holds back the
        // media it opens, which the engine's video output could not show.
        if (glAvailable()) player_->viewAwaitingRenderContext();
    }
}

VideoView::~VideoView() {
    freeRenderContext();
    if (player_) player_->viewWithdrawn();
    // The base class destroys the GL context after this body: its aboutToBeDestroyed must not
    // reach this view any more, which is no longer a VideoView by then.
    if (QOpenGLContext* gl = context()) disconnect(gl, nullptr, this, nullptr);
    if (awake_) KeepAwake::release();
}

void VideoView::initializeGL() {
    keepGlDriverLoaded();
    // A new GL context (first show, or a move to another window): free any old render context
    // with it, then make one for this context.
    connect(
        context(), &QOpenGLContext::aboutToBeDestroyed, this,
        [this] {
            freeRenderContext();
            // A new GL context follows (the view moved to another window).
            if (player_) player_->viewAwaitingRenderContext();
        },
        Qt::DirectConnection);
    if (!player_ || render_) return;
    try {
        mpv_handle* handle = player_->handle();
        const MpvApi& api = MpvLibrary::api();
        mpv_opengl_init_params gl{&procAddress, nullptr};
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
            {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
            {MPV_RENDER_PARAM_INVALID, nullptr}};
        const int rc = api.renderCreate(&render_, handle, params);
        if (rc < 0) {
            render_ = nullptr;
            Log::error(QStringLiteral("创建视频画面失败: ") + MpvLibrary::errorText(rc));
            return;
        }
        api.renderSetUpdateCallback(render_, &VideoView::onUpdate, this);
        applyFit();
        player_->renderContextAttached();
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("创建视频画面失败: ") + QString::fromUtf8(e.what()));
    }
}

void VideoView::applyFit() {
    if (!player_) return;
    // Cover: scale until the view is filled and crop the overflow; contain: the whole picture.
    double panscan = fit_ == Fit::Cover ? 1.0 : 0.0;
    MpvLibrary::api().setPropertyAsync(player_->handle(), 0, "panscan", MPV_FORMAT_DOUBLE, &panscan);
}

void VideoView::onUpdate(void* context) {
    // Called on a libmpv thread: only post to the view.
    QMetaObject::invokeMethod(static_cast<VideoView*>(context), "onEngineFrame", Qt::QueuedConnection);
}

void VideoView::onEngineFrame() {
    if (!render_) return;
    if (MpvLibrary::api().renderUpdate(render_) & MPV_RENDER_UPDATE_FRAME) update();
}

void VideoView::paintGL() {
    if (!render_) {
        QOpenGLFunctions* f = context()->functions();
        f->glClearColor(0, 0, 0, 1);
        f->glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    mpv_opengl_fbo fbo{int(defaultFramebufferObject()), int(width() * ratio), int(height() * ratio), 0};
    int flip = 1;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    MpvLibrary::api().renderRender(render_, params);
    ++renderedFrames_;
    Q_EMIT frameRendered();
}

void VideoView::freeRenderContext() {
    if (!render_) return;
    // libmpv frees GL objects: the view's context must be current.
    const bool current = context() && context()->isValid();
    if (current) makeCurrent();
    MpvLibrary::api().renderFree(render_);
    render_ = nullptr;
    if (player_) player_->renderContextDetached();
    if (current) doneCurrent();
}

void VideoView::showEvent(QShowEvent* event) {
    QOpenGLWidget::showEvent(event);
    if (!awake_) {
        awake_ = true;
        KeepAwake::acquire();
    }
}

void VideoView::hideEvent(QHideEvent* event) {
    QOpenGLWidget::hideEvent(event);
    if (awake_) {
        awake_ = false;
        KeepAwake::release();
    }
}

} // namespace orvan
