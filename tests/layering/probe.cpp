// Compiled with the link line of one folder. Without a PROBE_ macro it includes what the
// folder may use and must build; each PROBE_ macro adds one include the folder may not use.
// That include comes first: where the folder cannot see it, the compiler stops there at once,
// before it reads any other header.
#if defined(PROBE_SESSION)
#include "core/session/prefs_manager.h"
#endif
#if defined(PROBE_WIDGETS)
#include <QWidget>
#endif
#if defined(PROBE_WEBENGINE)
#include <QWebEngineView>
#endif
#if defined(PROBE_ROUTER)
#include "core/shell/router.h"
#endif

#include "core/base/log.h"

int orvanLayeringProbe() {
    return 0;
}
