#pragma once
// NVIDIA's management library, loaded at run time.
//
// The library is looked up by its soname ("libnvidia-ml.so.1", then
// "libnvidia-ml.so") the first time any call below is made, once per
// process and thread-safely, and is never unloaded. Only while ZANDREL_TEST
// is non-empty may ZANDREL_NVML_LIB name another library to load instead
// (the tests' fake NVML).
//
// The declarations here are our own and cover only the calls this program
// makes. Each function returns NVML's status code; SUCCESS is 0. A missing
// library makes every call fail with ERROR_LIBRARY_NOT_FOUND, so init()
// fails and callers carry on without NVIDIA readings. A missing symbol makes
// its call fail with ERROR_FUNCTION_NOT_FOUND (init() included). Versioned
// entry points (nvmlInit_v2, ...) are preferred over the plain ones.
#include <QString>

#include <cstdint>
#include <optional>

namespace nvml {

using Return = int;
struct DeviceOpaque;
using Device = DeviceOpaque*;

constexpr Return SUCCESS = 0;
constexpr Return ERROR_UNINITIALIZED = 1;
constexpr Return ERROR_INVALID_ARGUMENT = 2;
constexpr Return ERROR_NOT_SUPPORTED = 3;
constexpr Return ERROR_NOT_FOUND = 6;
constexpr Return ERROR_DRIVER_NOT_LOADED = 9;
constexpr Return ERROR_LIBRARY_NOT_FOUND = 12;
constexpr Return ERROR_FUNCTION_NOT_FOUND = 13;
constexpr Return ERROR_UNKNOWN = 999;

// nvmlTemperatureSensors_t
constexpr unsigned TEMPERATURE_GPU = 0;
// nvmlClockType_t
constexpr unsigned CLOCK_GRAPHICS = 0;
// Longest name NVML writes, terminating zero included.
constexpr unsigned DEVICE_NAME_BUFFER_SIZE = 96;

// nvmlMemory_t (bytes)
struct Memory {
    unsigned long long total;
    unsigned long long free;
    unsigned long long used;
};

// nvmlUtilization_t (percent)
struct Utilization {
    unsigned int gpu;
    unsigned int memory;
};

// Whether the library (and nvmlInit) could be found. Loads it on first use.
bool available();

Return init();
Return shutdown();
Return device_count(unsigned int* count);
Return device_handle_by_index(unsigned int index, Device* device);
Return device_name(Device device, char* name, unsigned int length);
Return device_temperature(Device device, unsigned int sensor, unsigned int* celsius);
Return device_fan_speed(Device device, unsigned int* percent);
Return device_memory_info(Device device, Memory* memory);
Return device_clock_info(Device device, unsigned int clock, unsigned int* mhz);
Return device_max_clock_info(Device device, unsigned int clock, unsigned int* mhz);
Return device_power_usage(Device device, unsigned int* milliwatts);
Return device_utilization_rates(Device device, Utilization* utilization);
Return device_current_clocks_throttle_reasons(Device device, unsigned long long* reasons);

// The device's name decoded as UTF-8, or nothing when the call fails.
std::optional<QString> device_name(Device device);

namespace detail {
// The library names tried in order, after the environment rule above.
QStringList library_candidates();
}  // namespace detail

}  // namespace nvml
