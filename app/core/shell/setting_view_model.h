#pragma once
// The build's deployment environment as the settings popup shows it.
#include <QString>

namespace orvan {

enum class Environment { produce };

// The build's deployment environment as the settings popup shows it.
class SettingViewModel {
public:
    explicit SettingViewModel(Environment environment = Environment::produce) : environment(environment) {}
    Environment environment;
    // The environment's name without its type prefix ("produce").
    QString environmentStr() const;
};

} // namespace orvan
