/*
 * Counts opens and reads by defining the C library's own function names in the executable. Each
 * wrapper updates the process-wide counters, then forwards to the next definition of the same
 * name. start() clears the results and turns counting on; stop() turns it off and leaves the
 * results readable. Path recording has its own switch, which start() does not touch, so
 * record(true) has to come before the opens of interest.
 */
#include "support/opencount.h"

#include <atomic>
#include <mutex>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<bool> g_on{false};
std::string g_prefix;  // set only while counting is off
std::atomic<int> g_files{0};
std::atomic<int> g_dirs{0};
std::atomic<int> g_reads{0};
std::atomic<bool> g_record{false};
std::mutex g_paths_lock;
std::vector<std::string> g_paths;

// Runs before the real call, so an open that fails counts too. The prefix is compared with the
// path text as passed: with "/proc/", "/proc/stat" counts, but "stat" relative to a directory
// descriptor does not. A null path counts only when there is no prefix.
void note(const char* path, std::atomic<int>& counter)
{
    if (!g_on.load(std::memory_order_acquire))
        return;
    if (g_prefix.empty() || (path && std::strncmp(path, g_prefix.c_str(), g_prefix.size()) == 0)) {
        counter.fetch_add(1, std::memory_order_relaxed);
        // The counter's address tells files from directories, so opendir() paths are counted but
        // not recorded.
        if (path && &counter == &g_files && g_record.load(std::memory_order_relaxed)) {
            const std::lock_guard<std::mutex> g(g_paths_lock);
            g_paths.emplace_back(path);
        }
    }
}

template <typename Fn>
Fn next(const char* name)
{
    // RTLD_NEXT searches the objects after this one; a plain lookup could find the wrapper again
    // and recurse without end.
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

mode_t mode_arg(int flags, va_list ap)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

}  // namespace

namespace opencount {

void start(const std::string& prefix)
{
    g_on.store(false, std::memory_order_release);
    g_prefix = prefix;
    g_files = 0;
    g_dirs = 0;
    g_reads = 0;
    {
        const std::lock_guard<std::mutex> g(g_paths_lock);
        g_paths.clear();
    }
    // The release store pairs with the acquire load in note(): a thread that sees counting on also
    // sees the new prefix and the zeroed counters.
    g_on.store(true, std::memory_order_release);
}

void stop()
{
    g_on.store(false, std::memory_order_release);
}

int files()
{
    return g_files.load();
}

int dirs()
{
    return g_dirs.load();
}

int reads()
{
    return g_reads.load();
}

std::vector<std::string> opened()
{
    // Returns a copy made under the lock, since other threads may still be adding paths.
    const std::lock_guard<std::mutex> g(g_paths_lock);
    return g_paths;
}

void record(bool on)
{
    g_record.store(on);
}

}  // namespace opencount

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t m = mode_arg(flags, ap);
    va_end(ap);
    note(path, g_files);
    // Looked up on the first call and kept, so later calls cost no symbol search.
    static auto real = next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, m);
}

int open64(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t m = mode_arg(flags, ap);
    va_end(ap);
    note(path, g_files);
    static auto real = next<int (*)(const char*, int, ...)>("open64");
    return real(path, flags, m);
}

int openat(int dirfd, const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t m = mode_arg(flags, ap);
    va_end(ap);
    note(path, g_files);
    static auto real = next<int (*)(int, const char*, int, ...)>("openat");
    return real(dirfd, path, flags, m);
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t m = mode_arg(flags, ap);
    va_end(ap);
    note(path, g_files);
    static auto real = next<int (*)(int, const char*, int, ...)>("openat64");
    return real(dirfd, path, flags, m);
}

FILE* fopen(const char* path, const char* how)
{
    note(path, g_files);
    static auto real = next<FILE* (*)(const char*, const char*)>("fopen");
    return real(path, how);
}

FILE* fopen64(const char* path, const char* how)
{
    note(path, g_files);
    static auto real = next<FILE* (*)(const char*, const char*)>("fopen64");
    return real(path, how);
}

ssize_t read(int fd, void* buf, size_t n)
{
    // A descriptor carries no path here, so reads count whatever the prefix is.
    if (g_on.load(std::memory_order_acquire))
        g_reads.fetch_add(1, std::memory_order_relaxed);
    static auto real = next<ssize_t (*)(int, void*, size_t)>("read");
    return real(fd, buf, n);
}

// glibc's fortified headers can turn read() into this call, which the wrapper above would miss.
// The buffer size is passed on so that the library still does its bounds check.
ssize_t __read_chk(int fd, void* buf, size_t n, size_t buflen)
{
    if (g_on.load(std::memory_order_acquire))
        g_reads.fetch_add(1, std::memory_order_relaxed);
    static auto real = next<ssize_t (*)(int, void*, size_t, size_t)>("__read_chk");
    return real(fd, buf, n, buflen);
}

DIR* opendir(const char* path)
{
    note(path, g_dirs);
    static auto real = next<DIR* (*)(const char*)>("opendir");
    return real(path);
}

}  // extern "C"
