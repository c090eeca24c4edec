#include "launcher/entry.h"
#include "launcher/signal_pipe.h"
#include "zandrel_pro/shader_overlay_process.h"

#include <cstring>

namespace {

// Runs once the loader has mapped and relocated the program's libraries,
// before any of their initialisers and long before main(): from here on
// SIGTERM and SIGINT end the program cleanly instead of by their default
// action. The C library hands it main()'s arguments. The shader overlay's
// child process keeps the default action from its first instant: the
// program ends it with a signal, which a handler here would only note in a
// pipe nobody reads.
void catch_end_signals_early(int argc, char** argv, char**)
{
    if (argc > 1 && argv && argv[1] && std::strcmp(argv[1], shader_overlay_process::CHILD_ARGUMENT) == 0)
        return;
    signal_pipe::install_handlers();
}

// The executable's pre-initialisation array: the earliest point at which a
// program's own code runs.
__attribute__((section(".preinit_array"), used)) void (*preinit)(int, char**, char**) = catch_end_signals_early;

}  // namespace

int main(int argc, char** argv)
{
    launcher::main(argc, argv);
}
