#pragma once
// The GL context that every GL view and the web engine share (Qt::AA_ShareOpenGLContexts). The
// host leaves it uncreated at start: making it loads the GL driver, which the first pages never
// use. It is made here, once, on the user-interface thread, before the first video view or web
// view needs it.

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QtGlobal>

namespace orvan {

// Makes the shared context when the host left it uncreated; nothing when there is none (a process
// without the attribute) or it is made already.
inline void ensureSharedGlContext() {
    QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    if (!shared || shared->isValid()) return;
    // As the application object makes it when nobody gave one.
    shared->setFormat(QSurfaceFormat::defaultFormat());
    shared->setScreen(QGuiApplication::primaryScreen());
    if (!shared->create()) qWarning("无法创建共享的 OpenGL 上下文");
}

} // namespace orvan
