#pragma once

namespace orvan {

// Ties the analysis service to the program's end: its process group ends at quit. The schedule's
// language work (word couplets, phrase library, analysis ticks) is installed by the composition
// root as StartupTasks.
class LanguageModule {
public:
    static void install();
};

} // namespace orvan
