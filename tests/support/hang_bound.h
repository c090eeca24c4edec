#pragma once
// The suite's one bound for waits that only guard against a hang. A test
// waits for the condition it needs (a window mapped, a file written, a child
// ended); this bound is how long it waits before calling the program hung.
// It is minutes, so that a machine loaded to several times its cores never
// turns a slow step into a failure, and longer again in sanitizer builds,
// where the program starts several times slower.
namespace testenv {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int HANG_SCALE = 5;
inline constexpr int HANG_MS = 360000;
#else
inline constexpr int HANG_SCALE = 1;
inline constexpr int HANG_MS = 120000;
#endif
}  // namespace testenv
