#pragma once

namespace orvan {

// Puts the shell into the application: the home page, crash-log and error routes, and the
// toast manager as the message sink.
class ShellModule {
public:
    static void install();
};

} // namespace orvan
