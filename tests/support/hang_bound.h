#pragma once
// The suite's one bound for waits that only guard against a hang. A test
// waits for the condition it needs (a window mapped, a file written, a child
// ended); this bound is how long it waits before calling the program hung.
// It is minutes, so that a machine loaded to several times its cores never
// turns a slow step into a failure, and longer again in sanitizer builds,
// where the program starts several times slower. tests/CMakeLists.txt sizes
// ctest's time-outs, and Qt Test's limit on one test function, from the same
// figures.
//
// Qt Test's QTRY_VERIFY, QTRY_VERIFY2 and QTRY_COMPARE give up after 5 s of
// their own; in this suite they wait this bound as well, so that a test
// never has to name it for a plain wait on a condition. Qt's own forms,
// when the condition is still false at their time-out, wait twice as long
// again to say how late it became true: with this bound that runs past Qt
// Test's limit on one test function, which ends the whole binary ("Test
// function timed out"), so that the failing line is never printed and the
// binary's later cases never run. Here every QTRY form (with or without a
// time-out of its own) waits on the clock, and a condition still false at
// the time-out fails at once, on its own line.
#include <QtCore/qdeadlinetimer.h>
#include <QtCore/qtestsupport_core.h>
#include <QtTest/qtestcase.h>

namespace testenv {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool SANITIZED = true;
// How many times longer a step of the program takes under a sanitizer, in
// wall-clock and in processor time: the scale of every bound on either.
inline constexpr int SANITIZER_SCALE = 3;
#else
inline constexpr bool SANITIZED = false;
inline constexpr int SANITIZER_SCALE = 1;
#endif
inline constexpr int HANG_MS = 120000 * SANITIZER_SCALE;

namespace detail {

// Handles events until `holds()` is true, the running test has already
// failed (a check inside an event handler), or `ms` have passed on the
// clock. It looks at the condition as often as Qt's own QTRY forms do
// (every 50 ms, more often for a wait shorter than 350 ms), so that a
// condition that compares what it saw at its last look sees as much change.
template <typename Condition>
void wait_until(Condition holds, int ms)
{
    const auto done = [&] { return (QTest::runningTest() && QTest::currentTestFailed()) || holds(); };
    if (done())
        return;
    const int step = ms < 350 ? ms / 7 + 1 : 50;
    const QDeadlineTimer deadline(ms);
    QTest::qWait(0);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(step);
}

}  // namespace detail
}  // namespace testenv

#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_VERIFY2_WITH_TIMEOUT
#undef QTRY_COMPARE_WITH_TIMEOUT
#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout)                                                          \
    do {                                                                                                 \
        ::testenv::detail::wait_until([&]() -> bool { return static_cast<bool>(expr); }, (timeout));     \
        QVERIFY2(expr, qPrintable(QStringLiteral("still false after a wait of %1 ms").arg(timeout)));    \
    } while (false)
#define QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, timeout)                                      \
    do {                                                                                                 \
        ::testenv::detail::wait_until([&]() -> bool { return static_cast<bool>(expr); }, (timeout));     \
        QVERIFY2(expr, messageExpression);                                                               \
    } while (false)
#define QTRY_COMPARE_WITH_TIMEOUT(expr, expected, timeout)                                               \
    do {                                                                                                 \
        ::testenv::detail::wait_until([&]() -> bool { return (expr) == (expected); }, (timeout));        \
        QCOMPARE(expr, expected);                                                                        \
    } while (false)
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, testenv::HANG_MS)
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, testenv::HANG_MS)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, testenv::HANG_MS)
