#pragma once

namespace orvan {

// Puts the resource library into the application: the home page's first tab.
class LibraryModule {
public:
    static void install();
};

} // namespace orvan
