#pragma once

namespace orvan {

// Puts the learning catalogue into the application: the home page's "课件" tab.
class CatalogueModule {
public:
    static void install();
};

} // namespace orvan
