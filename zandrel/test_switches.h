#pragma once
// The environment switches with which tests put stand-ins in the machine's
// place: while ZANDREL_TEST is non-empty, ZANDREL_SYSTEM_TOOL_DIRS (where
// system tools and pkexec come from), ZANDREL_NVML_LIB (the NVML library
// loaded), ZANDREL_TEST_BOX_ANSWER (the answer to a guard box),
// ZANDREL_HOST_ROOT (the root under which /sys, /proc and /dev are read; a
// regular file there stands for an SMBus adapter), ZANDREL_SITE_HOST,
// ZANDREL_UPDATE_URL and ZANDREL_UPDATE_CA (the update feed and whom its
// certificate may come from), ZANDREL_UPDATE_TIMEOUT_MS and
// ZANDREL_LINK_WAIT_MS (shorter waits), ZANDREL_ALERT_TEST (low alert
// thresholds).
//
// They are compiled only into builds with the tests (ZANDREL_TEST_SWITCHES,
// set when ZANDREL_BUILD_TESTS is on). In any other build every answer below
// is "none": the names are not even in the program, and nothing in the
// environment changes which tool runs as root, which library is loaded, which
// host is read or who answers a box. This module is the only place that
// reads them.
#include <QString>
#include <QStringList>

#include <optional>

namespace test_switches {

// Whether this build obeys the switches at all.
bool compiled_in();

// ZANDREL_SYSTEM_TOOL_DIRS, split at ":" (none when unset or empty).
std::optional<QStringList> system_tool_dirs();
// ZANDREL_NVML_LIB (none when unset or empty).
std::optional<QString> nvml_library();
// ZANDREL_TEST_BOX_ANSWER: "accept" true, "cancel" false, else none.
std::optional<bool> box_answer();
// ZANDREL_HOST_ROOT (none when unset or empty).
std::optional<QString> host_root();
// Whether a regular file may stand for an SMBus adapter (a recorded host).
bool recorded_buses();
// ZANDREL_SITE_HOST, trimmed; set but empty counts (a build without a site).
std::optional<QString> site_host();
// ZANDREL_UPDATE_URL (none when unset or empty).
std::optional<QString> update_url();
// ZANDREL_UPDATE_CA, a certificate file (none when unset or empty).
std::optional<QString> update_ca();
// ZANDREL_UPDATE_TIMEOUT_MS and ZANDREL_LINK_WAIT_MS, in milliseconds (none
// when unset, not a number or not above 0).
std::optional<int> update_timeout_ms();
std::optional<int> link_wait_ms();
// ZANDREL_ALERT_TEST is exactly "1": the alert thresholds and cooldown are
// lowered, for trying the alerts out on a cool machine.
bool alert_test();

}  // namespace test_switches
