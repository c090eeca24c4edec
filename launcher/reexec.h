#pragma once
// Starting the program again in place of this process: the same program
// file, the same arguments. The arguments are copied at the very start,
// before a Qt application can take its own options out of argv.
#include <QByteArray>
#include <QString>

#include <vector>

namespace reexec {

// Keeps a copy of the program's arguments. Call first thing in main.
void save_arguments(int argc, char** argv);
const std::vector<QByteArray>& saved_arguments();

// The program's own file: $APPIMAGE when the program runs from its AppImage
// (whose launcher prepares its environment; zandrel/appimage_env.h), else
// /proc/self/exe. Never a search of PATH for argv[0], never an APPIMAGE
// inherited from another program's image.
QString own_executable();

// Replaces this process by a new run of own_executable() with the saved
// arguments. When that fails: a line on standard error and status 1.
[[noreturn]] void exec_self();

}  // namespace reexec
