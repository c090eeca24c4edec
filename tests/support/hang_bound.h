#pragma once
// Sanitizer builds run the program several times slower: waits that only
// keep a hung program from hanging a test are this many times longer there.
namespace testenv {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int HANG_SCALE = 5;
#else
inline constexpr int HANG_SCALE = 1;
#endif
}  // namespace testenv
