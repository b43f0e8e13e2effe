#pragma once
#include "host_api.h"

#include <QFileInfo>
#include <QString>

class MainHostWindow;

// Registers the platform plug-ins on the registry, in the host's fixed order.
void registerPlugins(orvan::ChannelRegistry& registry, MainHostWindow* window);

// What the file dialog's detail view shows in Chinese for a file, whatever the system's locale:
// its size (column 1, empty for a folder) or its last change (column 3); empty for other columns.
QString fileDialogDetail(const QFileInfo& info, int column);
