#include "core/base/host_channels.h"

namespace orvan {
namespace {
ChannelRegistry emptyRegistry;
ChannelRegistry* current = nullptr;
} // namespace

ChannelRegistry& HostChannels::registry() {
    return current ? *current : emptyRegistry;
}
void HostChannels::setRegistry(ChannelRegistry* registry) {
    current = registry;
}
bool HostChannels::available() {
    return current != nullptr;
}

QCoro::Task<QVariant> HostChannels::invoke(QString name, QString method, QVariantList args) {
    co_return co_await registry().invoke(name, method, args);
}

} // namespace orvan
