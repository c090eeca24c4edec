#pragma once
// The core's version text, shown after a "v" in the About card; the Pro
// About card shows it as the core version.

namespace version {

inline constexpr char CORE_VERSION[] = "1.1.13";

}  // namespace version
