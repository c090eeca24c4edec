#pragma once
// The suite's one bound for waits that only guard against a hang. A test
// waits for the condition it needs (a window mapped, a file written, a child
// ended); this bound is how long it waits before calling the program hung.
// It is minutes, so that a machine loaded to several times its cores never
// turns a slow step into a failure, and longer again in sanitizer builds,
// where the program starts several times slower. tests/CMakeLists.txt sizes
// ctest's time-outs from the same figures.
//
// Qt Test's QTRY_VERIFY, QTRY_VERIFY2 and QTRY_COMPARE give up after 5 s of
// their own; in this suite they wait this bound as well, so that a test
// never has to name it for a plain wait on a condition.
#include <QtTest/qtestcase.h>

namespace testenv {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int HANG_MS = 360000;
#else
inline constexpr int HANG_MS = 120000;
#endif
}  // namespace testenv

#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, testenv::HANG_MS)
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, testenv::HANG_MS)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, testenv::HANG_MS)
