/*
 * Keeps one process-wide pointer to the installed services, null until install sets it; a later
 * install replaces it.
 */
#include "core/base/root_services.h"

namespace orvan {
namespace {
RootServices*& currentServices() {
    static RootServices* services = nullptr;
    return services;
}
} // namespace

RootServices* RootServices::installed() {
    return currentServices();
}

void RootServices::install(RootServices* services) {
    currentServices() = services;
}

} // namespace orvan
