#pragma once
// An end of the program asked for from outside (SIGTERM or SIGINT) while it
// is still starting. Start-up looks between its heavy steps and, once an end
// was asked for, ends there the way a running program ends on the signal,
// instead of finishing the build first. The core does not catch the signals
// itself: whoever does (the Pro entry's signal pipe) installs the source.
#include <functional>

namespace end_request {

// How to look, without blocking: true once an end was asked for. Installed
// once, before start-up (installing forgets what an earlier source said);
// none (the default): never asked.
void set_source(std::function<bool()> asked);

// Whether an end was asked for. Once true, it stays true.
bool asked();

}  // namespace end_request
