#pragma once
#include "host_api.h"

class MainHostWindow;

// Registers the platform plug-ins on the registry, in the host's fixed order.
void registerPlugins(orvan::ChannelRegistry& registry, MainHostWindow* window);
