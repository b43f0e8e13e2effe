#pragma once
#include <thread>

// The first text of the first page needs the font configuration read and the installed fonts
// listed: about ten milliseconds of the UI thread. A worker thread does both while the UI thread
// creates and shows the window, which mostly waits for the X server. It starts once the
// application object exists and the application library has loaded: started before them, it
// competed with them for the processor and slowed them down more than it saved.
class FontWarmUp {
public:
    FontWarmUp();
    // Waits for the thread: made after the application object, destroyed before it.
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

private:
    std::thread thread_;
};
