/*
 * Keeps the registry pointer behind HostChannels and falls back to a default-constructed registry
 * while none is set, so registry() and invoke() have an object to use even before setRegistry().
 */
#include "core/base/host_channels.h"

namespace orvan {
namespace {
ChannelRegistry emptyRegistry;
ChannelRegistry* currentRegistry = nullptr;
} // namespace

ChannelRegistry& HostChannels::registry() {
    return currentRegistry ? *currentRegistry : emptyRegistry;
}
void HostChannels::setRegistry(ChannelRegistry* registry) {
    currentRegistry = registry;
}
bool HostChannels::available() {
    return currentRegistry != nullptr;
}

QCoro::Task<QVariant> HostChannels::invoke(QString name, QString method, QVariantList args) {
    co_return co_await registry().invoke(name, method, args);
}

} // namespace orvan
