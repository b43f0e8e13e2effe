#pragma once

namespace orvan {

// Wires language processing into the start-up schedule: the word-couplet update, the phrase
// library and the analysis ticks.
class LanguageModule {
public:
    static void install();
};

} // namespace orvan
