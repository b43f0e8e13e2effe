#pragma once
namespace orvan {

// Keeps the display awake while at least one video view is shown. Counted over views: the host's
// "keep_awake" plug-in is asked to hold the screen-saver inhibition when the first view shows and
// to release it when the last one hides or goes away.
class KeepAwake {
public:
    static void acquire();
    static void release();
    static int holders();
};

} // namespace orvan
