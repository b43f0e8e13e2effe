#pragma once

namespace orvan {

// Hints to the kernel's scheduler for threads whose timing matters more, or less, than their
// share of the processor. Both keep the thread's nice value, need no privilege and change
// nothing where the kernel does not know them or refuses (askShortTimeSlice then returns false,
// BatchWorkScope::active() is false).

// A thread that runs for a few microseconds whenever it is woken and that others wait on (the
// analysis network thread: the service waits for its next request): asks for a short time slice,
// so that when it is woken on a processor where a long-running thread of ours is in the middle of
// its slice, it runs at once instead of after that slice (Linux 6.12 and later).
bool askShortTimeSlice();

// Work that may wait (decoding answers in the background): while an instance lives, the calling
// thread runs as batch work, which never takes the processor from a thread the moment that one
// is woken. The thread's own class comes back when the instance ends.
class BatchWorkScope {
public:
    BatchWorkScope();
    ~BatchWorkScope();
    BatchWorkScope(const BatchWorkScope&) = delete;
    BatchWorkScope& operator=(const BatchWorkScope&) = delete;
    // Whether the thread runs as batch work now.
    bool active() const { return active_; }

private:
    bool active_ = false;
};

} // namespace orvan
