/*
 * Turns NVML queries into GpuStats for one device: create() takes an initialisation and a handle,
 * stats() queries through them, and shutdown() gives the initialisation back, after which stats()
 * returns defaults.
 */
#include "zandrel/nvidia.h"

std::unique_ptr<NvidiaGpuReader> NvidiaGpuReader::create(int gpu_index)
{
    if (gpu_index < 0 || nvml::init() != nvml::SUCCESS)
        return nullptr;
    nvml::Device device = nullptr;
    if (nvml::device_handle_by_index(static_cast<unsigned>(gpu_index), &device) != nvml::SUCCESS) {
        nvml::shutdown();  // balance the init above
        return nullptr;
    }
    return std::unique_ptr<NvidiaGpuReader>(new NvidiaGpuReader(device));
}

GpuStats NvidiaGpuReader::stats()
{
    GpuStats s;
    if (_shut_down)
        return s;
    unsigned int v = 0;
    if (nvml::device_temperature(_device, nvml::TEMPERATURE_GPU, &v) == nvml::SUCCESS)
        s.temp = static_cast<double>(v);
    if (nvml::device_fan_speed(_device, &v) == nvml::SUCCESS)
        s.fan = static_cast<double>(v);
    nvml::Memory mem{};
    // Both casts precede the division, since integers would give 0 below full use: 3 GiB of 12
    // gives 25.0. A zero total is never divided by.
    if (nvml::device_memory_info(_device, &mem) == nvml::SUCCESS && mem.total > 0)
        s.vram = static_cast<double>(mem.used) / static_cast<double>(mem.total) * 100.0;
    return s;
}

void NvidiaGpuReader::shutdown()
{
    if (_shut_down)
        return;
    _shut_down = true;
    nvml::shutdown();
}
