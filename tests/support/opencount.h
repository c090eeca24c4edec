#pragma once
// Counts the files and directories a stretch of code opens and the read()
// calls it makes, for the benchmarks. Linking opencount.cpp into an
// executable (built with exported symbols) wraps the C library's open and
// read calls, so every path counts: our readers, Qt and stdio alike.
#include <string>
#include <vector>

namespace opencount {

// Starts counting from zero. With a prefix, only paths that begin with it
// count; without one, every open counts.
void start(const std::string& prefix = {});
void stop();
// Files opened (open, openat, fopen and their 64-bit forms) and directories
// listed (opendir) since start().
int files();
int dirs();
// read() calls since start() (on any descriptor).
int reads();
// The paths of the files opened since start(), in order, when counting was
// started with record = true.
std::vector<std::string> opened();
void record(bool on);

}  // namespace opencount
