#pragma once
// What the root screen starts that lives in higher folders, behind one small interface: the
// composition root implements it and installs it. Without one the root screen starts neither
// (what a test of the shell alone sees).
#include <QObject>
#include <qcoro/qcorotask.h>

namespace orvan {

class RootServices {
public:
    virtual ~RootServices() = default;

    // The library's controller, registered as "ResourceController" for the rest of the run.
    virtual QObject* createResourceController() = 0;
    // The local file server that serves stored media for the rest of the run.
    virtual QCoro::Task<void> startFileServer() = 0;

    // The installed services, or nullptr.
    static RootServices* installed();
    static void install(RootServices* services); // not owned; nullptr removes
};

} // namespace orvan
