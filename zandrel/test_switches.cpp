/*
 * Reads the test switches from the environment, or answers "none" to each in builds without
 * ZANDREL_TEST_SWITCHES. With them compiled in, every switch passes through test_run first, and
 * most share value or milliseconds for the rules on unset and unusable content. The environment is
 * read anew on each call, so a change takes effect at the next question.
 */
#include "zandrel/test_switches.h"

#include <QFile>

namespace test_switches {

#ifdef ZANDREL_TEST_SWITCHES

namespace {

bool test_run()
{
    // Any non-empty text turns the test run on, even "0".
    return !qEnvironmentVariableIsEmpty("ZANDREL_TEST");
}

std::optional<QString> value(const char* name)
{
    if (!test_run() || qEnvironmentVariableIsEmpty(name))
        return std::nullopt;
    return QFile::decodeName(qgetenv(name));
}

std::optional<int> milliseconds(const char* name)
{
    if (!test_run())
        return std::nullopt;
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue(name, &ok);
    // Zero, a negative number or text counts as not set, so the caller gets no override.
    if (!ok || ms <= 0)
        return std::nullopt;
    return ms;
}

}  // namespace

bool compiled_in()
{
    // Tells about the build only; it is true even while ZANDREL_TEST is unset.
    return true;
}

std::optional<QStringList> system_tool_dirs()
{
    if (const std::optional<QString> dirs = value("ZANDREL_SYSTEM_TOOL_DIRS"))
        return dirs->split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return std::nullopt;
}

std::optional<QString> nvml_library()
{
    return value("ZANDREL_NVML_LIB");
}

std::optional<bool> box_answer()
{
    const std::optional<QString> a = value("ZANDREL_TEST_BOX_ANSWER");
    // An optional without a value equals neither word, so an unset switch falls through to none,
    // like any other text.
    if (a == QLatin1String("accept"))
        return true;
    if (a == QLatin1String("cancel"))
        return false;
    return std::nullopt;
}

std::optional<QString> host_root()
{
    return value("ZANDREL_HOST_ROOT");
}

bool recorded_buses()
{
    return test_run();
}

std::optional<QString> site_host()
{
    // value() is not used here because it treats an empty variable as unset, while an empty site
    // host must reach the caller as an empty text.
    if (!test_run() || !qEnvironmentVariableIsSet("ZANDREL_SITE_HOST"))
        return std::nullopt;
    return qEnvironmentVariable("ZANDREL_SITE_HOST").trimmed();
}

std::optional<QString> update_url()
{
    return value("ZANDREL_UPDATE_URL");
}

std::optional<QString> update_ca()
{
    return value("ZANDREL_UPDATE_CA");
}

std::optional<int> update_timeout_ms()
{
    return milliseconds("ZANDREL_UPDATE_TIMEOUT_MS");
}

std::optional<int> link_wait_ms()
{
    return milliseconds("ZANDREL_LINK_WAIT_MS");
}

bool alert_test()
{
    return test_run() && qgetenv("ZANDREL_ALERT_TEST") == "1";
}

#else

// Each function above needs its counterpart here with the same signature, or a build without the
// switches does not link where it is called.
bool compiled_in() { return false; }
std::optional<QStringList> system_tool_dirs() { return std::nullopt; }
std::optional<QString> nvml_library() { return std::nullopt; }
std::optional<bool> box_answer() { return std::nullopt; }
std::optional<QString> host_root() { return std::nullopt; }
bool recorded_buses() { return false; }
std::optional<QString> site_host() { return std::nullopt; }
std::optional<QString> update_url() { return std::nullopt; }
std::optional<QString> update_ca() { return std::nullopt; }
std::optional<int> update_timeout_ms() { return std::nullopt; }
std::optional<int> link_wait_ms() { return std::nullopt; }
bool alert_test() { return false; }

#endif

}  // namespace test_switches
