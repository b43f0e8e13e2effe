#include "thread_scheduling.h"

#include <cerrno>
#include <cstdint>

#ifdef __linux__
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace orvan {

#ifdef __linux__
namespace {
// The kernel's struct sched_attr in its first published layout (48 bytes): glibc has no
// declaration of it, and the kernel header's clashes with glibc's sched_param.
struct KernelSchedAttr {
    std::uint32_t size;
    std::uint32_t sched_policy;
    std::uint64_t sched_flags;
    std::int32_t sched_nice;
    std::uint32_t sched_priority;
    std::uint64_t sched_runtime; // for the normal class: the time slice asked for, in ns
    std::uint64_t sched_deadline;
    std::uint64_t sched_period;
};
static_assert(sizeof(KernelSchedAttr) == 48);

// The shortest slice the kernel grants (0.1 ms); it keeps a slice between 0.1 and 100 ms.
constexpr std::uint64_t kShortSliceNs = 100'000;

// The calling thread's nice value (0 when it cannot be read).
int ownNice() {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0); // 0: the calling thread on Linux
    return errno == 0 ? nice : 0;
}
} // namespace

bool askShortTimeSlice() {
    const int policy = ::sched_getscheduler(0);
    if (policy != SCHED_OTHER) return false; // a real-time or batch thread keeps its class
    KernelSchedAttr attr{};
    attr.size = sizeof(attr);
    attr.sched_policy = SCHED_OTHER;
    // The call sets the nice value too: the thread's own goes with it (lowering it would need a
    // privilege, and a process started with a higher one keeps it).
    attr.sched_nice = ownNice();
    attr.sched_runtime = kShortSliceNs;
    return ::syscall(SYS_sched_setattr, 0, &attr, 0u) == 0;
}

BatchWorkScope::BatchWorkScope() {
    // Only a thread of the normal class turns to batch work, and it goes back to that class.
    if (::sched_getscheduler(0) != SCHED_OTHER) return;
    // The nice value stays as it is: sched_setscheduler keeps it for the normal classes.
    const sched_param none{};
    active_ = ::sched_setscheduler(0, SCHED_BATCH, &none) == 0;
}

BatchWorkScope::~BatchWorkScope() {
    if (!active_) return;
    const sched_param none{};
    ::sched_setscheduler(0, SCHED_OTHER, &none);
}
#else
bool askShortTimeSlice() {
    return false;
}
BatchWorkScope::BatchWorkScope() = default;
BatchWorkScope::~BatchWorkScope() = default;
#endif

} // namespace orvan
