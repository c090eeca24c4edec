#include "support/opencount.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>

namespace {

std::atomic<bool> g_on{false};
std::string g_prefix;  // set only while counting is off
std::atomic<int> g_files{0};
std::atomic<int> g_dirs{0};

void note(const char* path, std::atomic<int>& counter)
{
    if (!g_on.load(std::memory_order_acquire))
        return;
    if (g_prefix.empty() || (path && std::strncmp(path, g_prefix.c_str(), g_prefix.size()) == 0))
        counter.fetch_add(1, std::memory_order_relaxed);
}

template <typename Fn>
Fn next(const char* name)
{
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

}  // namespace opencount

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t m = mode_arg(flags, ap);
    va_end(ap);
    note(path, g_files);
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

DIR* opendir(const char* path)
{
    note(path, g_dirs);
    static auto real = next<DIR* (*)(const char*)>("opendir");
    return real(path);
}

}  // extern "C"
