#pragma once

namespace orvan {

// Puts the account pages into the application: the "/login" route, the update check of the
// settings popup, the forced update popup of the request pipeline and the silent check of
// the resource module.
class AccountModule {
public:
    static void install();
};

} // namespace orvan
