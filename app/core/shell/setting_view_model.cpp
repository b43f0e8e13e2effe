/*
 * Gets the display name by cutting a dotted string at its last dot, so "Environment.produce" gives
 * "produce".
 */
#include "core/shell/setting_view_model.h"

#include <QStringList>

namespace orvan {

QString SettingViewModel::environmentStr() const {
    QString full;
    switch (environment) {
    case Environment::produce:
        full = QStringLiteral("Environment.produce");
        break;
    }
    return full.split(QLatin1Char('.')).last();
}

} // namespace orvan
