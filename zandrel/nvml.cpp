/*
 * Forwards each wrapper to a function pointer looked up in NVIDIA's library, so the program needs
 * no link-time dependency on it. The first call into api() tries the candidate names, opens the
 * first that loads and fills one static table; later calls only read that table. Every
 * status-returning wrapper passes its pointer through call(), which turns a missing library or
 * symbol into an error code instead of a jump through null.
 */
#include "zandrel/nvml.h"

#include "zandrel/logging.h"
#include "zandrel/test_switches.h"

#include <QStringList>

#include <mutex>

#include <dlfcn.h>

ZANDREL_LOG_CATEGORY(lcNvml, "zandrel.nvml")

namespace nvml {

namespace {

using InitFn = Return (*)();
using CountFn = Return (*)(unsigned int*);
using HandleFn = Return (*)(unsigned int, Device*);
using NameFn = Return (*)(Device, char*, unsigned int);
using UintArgFn = Return (*)(Device, unsigned int, unsigned int*);
using UintFn = Return (*)(Device, unsigned int*);
using MemoryFn = Return (*)(Device, Memory*);
using UtilFn = Return (*)(Device, Utilization*);
using ReasonsFn = Return (*)(Device, unsigned long long*);

// A pointer left null marks a symbol the library lacks. The table is written only inside api()'s
// call_once, so readers need no lock afterwards.
struct Api {
    bool loaded = false;
    InitFn init = nullptr;
    InitFn shutdown = nullptr;
    CountFn count = nullptr;
    HandleFn handle = nullptr;
    NameFn name = nullptr;
    UintArgFn temperature = nullptr;
    UintFn fan = nullptr;
    MemoryFn memory = nullptr;
    UintArgFn clock = nullptr;
    UintArgFn max_clock = nullptr;
    UintFn power = nullptr;
    UtilFn utilization = nullptr;
    ReasonsFn reasons = nullptr;
};

// The first name that resolves wins, so callers list the preferred entry point first. Fn must
// match the C signature, as the cast checks nothing.
template <typename Fn>
Fn symbol(void* lib, std::initializer_list<const char*> names)
{
    for (const char* n : names) {
        if (void* p = ::dlsym(lib, n))
            return reinterpret_cast<Fn>(p);
    }
    return nullptr;
}

const Api& api()
{
    static Api a;
    static std::once_flag once;
    std::call_once(once, [] {
        void* lib = nullptr;
        for (const QString& name : detail::library_candidates()) {
            // RTLD_NOW makes unresolved function references fail here, where the next name can
            // still be tried, rather than at a later call. RTLD_LOCAL keeps the library's symbols
            // from resolving references in others.
            lib = ::dlopen(name.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
            if (lib)
                break;
        }
        // Returning normally still completes the call_once, so a failed search is remembered and
        // not retried in this process.
        if (!lib)
            return;  // no NVIDIA driver: an ordinary case, nothing to report
        a.loaded = true;
        a.init = symbol<InitFn>(lib, {"nvmlInit_v2", "nvmlInit"});
        a.shutdown = symbol<InitFn>(lib, {"nvmlShutdown"});
        a.count = symbol<CountFn>(lib, {"nvmlDeviceGetCount_v2", "nvmlDeviceGetCount"});
        a.handle = symbol<HandleFn>(lib, {"nvmlDeviceGetHandleByIndex_v2", "nvmlDeviceGetHandleByIndex"});
        a.name = symbol<NameFn>(lib, {"nvmlDeviceGetName"});
        a.temperature = symbol<UintArgFn>(lib, {"nvmlDeviceGetTemperature"});
        a.fan = symbol<UintFn>(lib, {"nvmlDeviceGetFanSpeed"});
        a.memory = symbol<MemoryFn>(lib, {"nvmlDeviceGetMemoryInfo"});
        a.clock = symbol<UintArgFn>(lib, {"nvmlDeviceGetClockInfo"});
        a.max_clock = symbol<UintArgFn>(lib, {"nvmlDeviceGetMaxClockInfo"});
        a.power = symbol<UintFn>(lib, {"nvmlDeviceGetPowerUsage"});
        a.utilization = symbol<UtilFn>(lib, {"nvmlDeviceGetUtilizationRates"});
        a.reasons = symbol<ReasonsFn>(lib, {"nvmlDeviceGetCurrentClocksThrottleReasons"});
        // The table stays marked as loaded, so init() reports ERROR_FUNCTION_NOT_FOUND while
        // available() returns false.
        if (!a.init)
            qCWarning(lcNvml) << "NVML library has no nvmlInit; treating it as absent";
    });
    return a;
}

// Calls `fn` when the library and the symbol are there.
template <typename Fn, typename... Args>
Return call(Fn fn, Args... args)
{
    // Checked before the pointer, which is also null without a library and would give the wrong
    // error code. On either early return the output arguments stay unwritten, so callers must test
    // the status before reading them.
    if (!api().loaded)
        return ERROR_LIBRARY_NOT_FOUND;
    if (!fn)
        return ERROR_FUNCTION_NOT_FOUND;
    return fn(args...);
}

}  // namespace

namespace detail {

QStringList library_candidates()
{
    // An override replaces both default names, so a failure to load it does not fall back to the
    // installed driver library.
    if (const std::optional<QString> lib = test_switches::nvml_library())
        return {*lib};
    return {QStringLiteral("libnvidia-ml.so.1"), QStringLiteral("libnvidia-ml.so")};
}

}  // namespace detail

bool available()
{
    return api().loaded && api().init;
}

Return init() { return call(api().init); }
Return shutdown() { return call(api().shutdown); }

Return device_count(unsigned int* count)
{
    return call(api().count, count);
}

Return device_handle_by_index(unsigned int index, Device* device)
{
    return call(api().handle, index, device);
}

Return device_name(Device device, char* name, unsigned int length)
{
    return call(api().name, device, name, length);
}

Return device_temperature(Device device, unsigned int sensor, unsigned int* celsius)
{
    return call(api().temperature, device, sensor, celsius);
}

Return device_fan_speed(Device device, unsigned int* percent)
{
    return call(api().fan, device, percent);
}

Return device_memory_info(Device device, Memory* memory)
{
    return call(api().memory, device, memory);
}

Return device_clock_info(Device device, unsigned int clock, unsigned int* mhz)
{
    return call(api().clock, device, clock, mhz);
}

Return device_max_clock_info(Device device, unsigned int clock, unsigned int* mhz)
{
    return call(api().max_clock, device, clock, mhz);
}

Return device_power_usage(Device device, unsigned int* milliwatts)
{
    return call(api().power, device, milliwatts);
}

Return device_utilization_rates(Device device, Utilization* utilization)
{
    return call(api().utilization, device, utilization);
}

Return device_current_clocks_throttle_reasons(Device device, unsigned long long* reasons)
{
    return call(api().reasons, device, reasons);
}

std::optional<QString> device_name(Device device)
{
    // One byte more than the length passed on, so the terminator written below has its own place:
    // a name filling all 96 bytes keeps index 95 and ends at index 96.
    char buf[DEVICE_NAME_BUFFER_SIZE + 1] = {};
    if (device_name(device, buf, DEVICE_NAME_BUFFER_SIZE) != SUCCESS)
        return std::nullopt;
    buf[DEVICE_NAME_BUFFER_SIZE] = '\0';
    return QString::fromUtf8(buf);
}

}  // namespace nvml
