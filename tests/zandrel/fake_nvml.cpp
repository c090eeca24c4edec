// A fake NVIDIA management library for the tests.
//
// The tests load it in place of libnvidia-ml through ZANDREL_NVML_LIB (which
// the program honours only under ZANDREL_TEST). Its devices and values come
// from a text file named by the environment variable ZANDREL_FAKE_NVML; the
// file is read afresh at every call, so a test may rewrite it between calls.
// Without the variable, or when the file cannot be read, nvmlInit fails with
// NVML_ERROR_DRIVER_NOT_LOADED (9): a machine without an NVIDIA driver.
//
// File format: one "key = value" per line; blank lines and lines starting
// with '#' are ignored.
//
//   init = fail [code]            nvmlInit fails (default code 9)
//   hold = <path>                 nvmlDeviceGetName creates "<path>.waiting",
//                                 then waits until <path> exists (a step of
//                                 the caller that takes as long as the test
//                                 wants)
//   shutdown = fail [code]        nvmlShutdown fails (default code 999)
//   count = N | fail [code]       device count (default: highest index + 1)
//   device.<i>.<field> = value | fail [code]
//
// Fields of a device, each answering one call:
//   handle               only "fail": nvmlDeviceGetHandleByIndex fails
//   name                 nvmlDeviceGetName (the rest of the line, UTF-8)
//   temperature          nvmlDeviceGetTemperature, NVML_TEMPERATURE_GPU, °C
//   fan                  nvmlDeviceGetFanSpeed, percent
//   memory.total         nvmlDeviceGetMemoryInfo, bytes (the call fails when
//   memory.used          total or used is absent or "fail"; free defaults
//   memory.free          to total - used)
//   clock                nvmlDeviceGetClockInfo, NVML_CLOCK_GRAPHICS, MHz
//   max_clock            nvmlDeviceGetMaxClockInfo, NVML_CLOCK_GRAPHICS, MHz
//   power                nvmlDeviceGetPowerUsage, milliwatts
//   utilization          nvmlDeviceGetUtilizationRates, gpu field, percent
//   utilization.memory   nvmlDeviceGetUtilizationRates, memory field (def. 0)
//   throttle             nvmlDeviceGetCurrentClocksThrottleReasons, bit mask
//                        (decimal or 0x hexadecimal)
//
// A field that is absent makes its call fail with NVML_ERROR_NOT_SUPPORTED
// (3); "fail" makes it fail with the given code (default 999). Calls before
// a successful nvmlInit (or after the matching nvmlShutdown) fail with
// NVML_ERROR_UNINITIALIZED (1), as the real library's do.
//
// When ZANDREL_FAKE_NVML_LOG names a file, every call appends one line to
// it: the entry point's name, followed by the device index for device calls
// ("nvmlInit_v2", "nvmlDeviceGetFanSpeed 0").
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include <unistd.h>

namespace {

constexpr int OK = 0;
constexpr int UNINITIALIZED = 1;
constexpr int INVALID_ARGUMENT = 2;
constexpr int NOT_SUPPORTED = 3;
constexpr int INSUFFICIENT_SIZE = 7;
constexpr int DRIVER_NOT_LOADED = 9;
constexpr int UNKNOWN = 999;

std::atomic<int> g_refs{0};

struct Config {
    bool readable = false;
    std::map<std::string, std::string> values;
};

std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

Config load()
{
    Config c;
    const char* path = std::getenv("ZANDREL_FAKE_NVML");
    if (!path || !*path)
        return c;
    std::ifstream in(path);
    if (!in)
        return c;
    c.readable = true;
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        c.values[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    return c;
}

void log_call(const char* name, long index = -1)
{
    const char* path = std::getenv("ZANDREL_FAKE_NVML_LOG");
    if (!path || !*path)
        return;
    if (FILE* f = std::fopen(path, "a")) {
        if (index >= 0)
            std::fprintf(f, "%s %ld\n", name, index);
        else
            std::fprintf(f, "%s\n", name);
        std::fclose(f);
    }
}

// "fail [code]" -> the code; otherwise 0.
int failure(const std::string& v, int default_code)
{
    if (v.rfind("fail", 0) != 0)
        return 0;
    const std::string rest = trim(v.substr(4));
    if (rest.empty())
        return default_code;
    return std::atoi(rest.c_str());
}

// The value of `key`: 0 and the text, or an error code.
int lookup(const Config& c, const std::string& key, std::string* out)
{
    const auto it = c.values.find(key);
    if (it == c.values.end())
        return NOT_SUPPORTED;
    if (int f = failure(it->second, UNKNOWN))
        return f;
    *out = it->second;
    return OK;
}

int lookup_number(const Config& c, const std::string& key, unsigned long long* out)
{
    std::string v;
    if (int r = lookup(c, key, &v))
        return r;
    *out = std::strtoull(v.c_str(), nullptr, 0);
    return OK;
}

long device_count(const Config& c)
{
    const auto it = c.values.find("count");
    if (it != c.values.end() && failure(it->second, UNKNOWN) == 0)
        return std::atol(it->second.c_str());
    long highest = -1;
    for (const auto& [k, v] : c.values) {
        if (k.rfind("device.", 0) == 0)
            highest = std::max(highest, std::atol(k.c_str() + 7));
    }
    return highest + 1;
}

// Handles are small fake pointers that carry the device index.
constexpr std::uintptr_t HANDLE_BASE = 0x5a000;

void* make_handle(long index)
{
    return reinterpret_cast<void*>(HANDLE_BASE + static_cast<std::uintptr_t>(index) * 16);
}

// The index behind a handle, or -1.
long handle_index(const Config& c, void* device)
{
    const auto p = reinterpret_cast<std::uintptr_t>(device);
    if (p < HANDLE_BASE || (p - HANDLE_BASE) % 16 != 0)
        return -1;
    const long index = static_cast<long>((p - HANDLE_BASE) / 16);
    return index < device_count(c) ? index : -1;
}

std::string field(long index, const char* name)
{
    return "device." + std::to_string(index) + "." + name;
}

// Common prologue of device calls: initialised, valid handle.
int device_call(const char* name, void* device, Config* c, long* index)
{
    *c = load();
    *index = handle_index(*c, device);
    log_call(name, *index);
    if (g_refs.load() <= 0)
        return UNINITIALIZED;
    if (*index < 0)
        return INVALID_ARGUMENT;
    return OK;
}

int do_init(const char* name)
{
    log_call(name);
    const Config c = load();
    if (!c.readable)
        return DRIVER_NOT_LOADED;
    const auto it = c.values.find("init");
    if (it != c.values.end())
        if (int f = failure(it->second, DRIVER_NOT_LOADED))
            return f;
    ++g_refs;
    return OK;
}

int do_count(const char* name, unsigned int* count)
{
    log_call(name);
    const Config c = load();
    if (g_refs.load() <= 0)
        return UNINITIALIZED;
    if (!count)
        return INVALID_ARGUMENT;
    const auto it = c.values.find("count");
    if (it != c.values.end())
        if (int f = failure(it->second, UNKNOWN))
            return f;
    *count = static_cast<unsigned int>(device_count(c));
    return OK;
}

int do_handle(const char* name, unsigned int index, void** device)
{
    log_call(name, index);
    const Config c = load();
    if (g_refs.load() <= 0)
        return UNINITIALIZED;
    if (!device || static_cast<long>(index) >= device_count(c))
        return INVALID_ARGUMENT;
    const auto it = c.values.find(field(index, "handle"));
    if (it != c.values.end())
        if (int f = failure(it->second, UNKNOWN))
            return f;
    *device = make_handle(index);
    return OK;
}

int get_uint(const char* call, void* device, const char* name, unsigned int* out)
{
    Config c;
    long index;
    if (int r = device_call(call, device, &c, &index))
        return r;
    if (!out)
        return INVALID_ARGUMENT;
    unsigned long long v = 0;
    if (int r = lookup_number(c, field(index, name), &v))
        return r;
    *out = static_cast<unsigned int>(v);
    return OK;
}

}  // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

struct FakeMemory {
    unsigned long long total, free, used;
};
struct FakeUtilization {
    unsigned int gpu, memory;
};

FAKE_EXPORT int nvmlInit_v2() { return do_init("nvmlInit_v2"); }
FAKE_EXPORT int nvmlInit() { return do_init("nvmlInit"); }

FAKE_EXPORT int nvmlShutdown()
{
    log_call("nvmlShutdown");
    if (g_refs.load() <= 0)
        return UNINITIALIZED;
    const Config c = load();
    const auto it = c.values.find("shutdown");
    if (it != c.values.end())
        if (int f = failure(it->second, UNKNOWN))
            return f;
    --g_refs;
    return OK;
}

FAKE_EXPORT int nvmlDeviceGetCount_v2(unsigned int* count) { return do_count("nvmlDeviceGetCount_v2", count); }
FAKE_EXPORT int nvmlDeviceGetCount(unsigned int* count) { return do_count("nvmlDeviceGetCount", count); }

FAKE_EXPORT int nvmlDeviceGetHandleByIndex_v2(unsigned int index, void** device)
{
    return do_handle("nvmlDeviceGetHandleByIndex_v2", index, device);
}
FAKE_EXPORT int nvmlDeviceGetHandleByIndex(unsigned int index, void** device)
{
    return do_handle("nvmlDeviceGetHandleByIndex", index, device);
}

FAKE_EXPORT int nvmlDeviceGetName(void* device, char* name, unsigned int length)
{
    Config c;
    long index;
    if (int r = device_call("nvmlDeviceGetName", device, &c, &index))
        return r;
    std::string v;
    if (lookup(c, "hold", &v) == OK) {
        if (FILE* f = std::fopen((v + ".waiting").c_str(), "w"))
            std::fclose(f);
        while (!std::ifstream(v))
            usleep(10000);
    }
    if (int r = lookup(c, field(index, "name"), &v))
        return r;
    if (!name || length < v.size() + 1)
        return INSUFFICIENT_SIZE;
    std::memcpy(name, v.c_str(), v.size() + 1);
    return OK;
}

FAKE_EXPORT int nvmlDeviceGetTemperature(void* device, unsigned int sensor, unsigned int* celsius)
{
    if (sensor != 0) {
        log_call("nvmlDeviceGetTemperature");
        return INVALID_ARGUMENT;
    }
    return get_uint("nvmlDeviceGetTemperature", device, "temperature", celsius);
}

FAKE_EXPORT int nvmlDeviceGetFanSpeed(void* device, unsigned int* percent)
{
    return get_uint("nvmlDeviceGetFanSpeed", device, "fan", percent);
}

FAKE_EXPORT int nvmlDeviceGetMemoryInfo(void* device, FakeMemory* memory)
{
    Config c;
    long index;
    if (int r = device_call("nvmlDeviceGetMemoryInfo", device, &c, &index))
        return r;
    if (!memory)
        return INVALID_ARGUMENT;
    unsigned long long total = 0, used = 0, free = 0;
    if (int r = lookup_number(c, field(index, "memory.total"), &total))
        return r;
    if (int r = lookup_number(c, field(index, "memory.used"), &used))
        return r;
    if (lookup_number(c, field(index, "memory.free"), &free) != OK)
        free = total >= used ? total - used : 0;
    *memory = {total, free, used};
    return OK;
}

FAKE_EXPORT int nvmlDeviceGetClockInfo(void* device, unsigned int clock, unsigned int* mhz)
{
    if (clock != 0) {
        log_call("nvmlDeviceGetClockInfo");
        return NOT_SUPPORTED;
    }
    return get_uint("nvmlDeviceGetClockInfo", device, "clock", mhz);
}

FAKE_EXPORT int nvmlDeviceGetMaxClockInfo(void* device, unsigned int clock, unsigned int* mhz)
{
    if (clock != 0) {
        log_call("nvmlDeviceGetMaxClockInfo");
        return NOT_SUPPORTED;
    }
    return get_uint("nvmlDeviceGetMaxClockInfo", device, "max_clock", mhz);
}

FAKE_EXPORT int nvmlDeviceGetPowerUsage(void* device, unsigned int* milliwatts)
{
    return get_uint("nvmlDeviceGetPowerUsage", device, "power", milliwatts);
}

FAKE_EXPORT int nvmlDeviceGetUtilizationRates(void* device, FakeUtilization* utilization)
{
    Config c;
    long index;
    if (int r = device_call("nvmlDeviceGetUtilizationRates", device, &c, &index))
        return r;
    if (!utilization)
        return INVALID_ARGUMENT;
    unsigned long long gpu = 0, mem = 0;
    if (int r = lookup_number(c, field(index, "utilization"), &gpu))
        return r;
    if (lookup_number(c, field(index, "utilization.memory"), &mem) != OK)
        mem = 0;
    *utilization = {static_cast<unsigned int>(gpu), static_cast<unsigned int>(mem)};
    return OK;
}

FAKE_EXPORT int nvmlDeviceGetCurrentClocksThrottleReasons(void* device, unsigned long long* reasons)
{
    Config c;
    long index;
    if (int r = device_call("nvmlDeviceGetCurrentClocksThrottleReasons", device, &c, &index))
        return r;
    if (!reasons)
        return INVALID_ARGUMENT;
    return lookup_number(c, field(index, "throttle"), reasons);
}
