#pragma once

namespace orvan {

// libmpv set-up for the whole process.
class MediaEngine {
public:
    // Checks that libmpv can create and initialise a player. Throws on failure.
    static void ensureInitialized();
};

} // namespace orvan
