#pragma once
// The core's side of the Pro package.

class ProFront;

namespace app {

// True when the Pro package is part of the program. The Pro entry sets it
// before calling app::main(); the core builds and runs with it false.
extern bool PRO;
// The Pro package's front that the settings panel receives, set by the Pro
// entry with PRO; none in the core alone.
extern ProFront* PRO_FRONT;

}  // namespace app
