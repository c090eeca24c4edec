/*
 * Keeps a mutex-guarded stack of exit callbacks, which run_all() empties from the top, reached
 * through exit_process() or through the std::atexit handler that the first add() registers.
 */
#include "zandrel/exithooks.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace exithooks {

namespace {

std::mutex& lock()
{
    static std::mutex m;
    return m;
}

std::vector<std::function<void()>>& hooks()
{
    static auto* h = new std::vector<std::function<void()>>();  // outlives static destruction
    return *h;
}

void at_exit_trampoline()
{
    run_all();
}

}  // namespace

void add(std::function<void()> hook)
{
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(at_exit_trampoline); });
    std::lock_guard g(lock());
    hooks().push_back(std::move(hook));
}

void run_all()
{
    for (;;) {
        std::function<void()> next;
        {
            // The lock covers only the pop, not the call, so a hook may itself use add() without
            // deadlock; what it adds runs next.
            std::lock_guard g(lock());
            if (hooks().empty())
                return;
            next = std::move(hooks().back());
            hooks().pop_back();
        }
        if (next)
            next();
    }
}

void exit_process(int code)
{
    run_all();
    std::fflush(nullptr);
    std::_Exit(code);
}

void clear()
{
    std::lock_guard g(lock());
    hooks().clear();
}

}  // namespace exithooks
