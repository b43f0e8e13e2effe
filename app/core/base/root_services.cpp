#include "core/base/root_services.h"

namespace orvan {
namespace {
RootServices*& current() {
    static RootServices* services = nullptr;
    return services;
}
} // namespace

RootServices* RootServices::installed() {
    return current();
}

void RootServices::install(RootServices* services) {
    current() = services;
}

} // namespace orvan
