#include "launcher/entry.h"
#include "launcher/signal_pipe.h"

namespace {

// Runs once the loader has mapped and relocated the program's libraries,
// before any of their initialisers and long before main(): from here on
// SIGTERM and SIGINT end the program cleanly instead of by their default
// action.
void catch_end_signals_early()
{
    signal_pipe::install_handlers();
}

// The executable's pre-initialisation array: the earliest point at which a
// program's own code runs.
__attribute__((section(".preinit_array"), used)) void (*preinit)() = catch_end_signals_early;

}  // namespace

int main(int argc, char** argv)
{
    launcher::main(argc, argv);
}
