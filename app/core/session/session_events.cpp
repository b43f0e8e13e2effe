/*
 * Holds one process-wide SessionEvents pointer, nullptr until install() sets it; installed() hands
 * it out without owning it.
 */
#include "core/session/session_events.h"

namespace orvan {
namespace {
SessionEvents*& current() {
    static SessionEvents* events = nullptr;
    return events;
}
} // namespace

SessionEvents* SessionEvents::installed() {
    return current();
}

void SessionEvents::install(SessionEvents* events) {
    current() = events;
}

} // namespace orvan
