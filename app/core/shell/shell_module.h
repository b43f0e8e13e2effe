#pragma once

namespace orvan {

// Puts the shell into the application: the home page, crash-log and error routes, the
// toast manager as the message sink, and the session events the server layer reaches upward by.
class ShellModule {
public:
    static void install();
};

} // namespace orvan
