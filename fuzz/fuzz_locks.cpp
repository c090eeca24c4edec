// /proc/locks and `fuser` output, read to find the process that holds an
// instance lock. The input up to its first NUL byte is /proc/locks (asked
// for device 08:02 and inode 1234), the rest fuser's output. A holder is a
// process id above 0; in /proc/locks it comes from a line that names that
// device and inode.
#include "support.h"

#include "launcher/lock_holder.h"

#include <sys/sysmacros.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto [locks, fuser] = fuzz::split_at_nul(fuzz::bytes(data, size));

    const std::optional<pid_t> holder = lock_holder::parse_proc_locks(locks, makedev(8, 2), 1234);
    if (holder) {
        fuzz::require(*holder > 0, "a holder is a process");
        fuzz::require(locks.contains(":1234"), "a holder comes from a line of that inode");
    }
    const std::optional<pid_t> by_fuser = lock_holder::parse_fuser_output(fuser);
    if (by_fuser)
        fuzz::require(*by_fuser > 0, "a holder is a process");
    return 0;
}
