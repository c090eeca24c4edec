#pragma once
// The NVIDIA GPU reader, over NVML (nvml.h).
#include "zandrel/gpu_reader.h"
#include "zandrel/nvml.h"

#include <memory>

class NvidiaGpuReader : public GpuReader {
public:
    // Initialises NVML and takes the handle of `gpu_index`; nothing when the
    // library cannot be loaded or initialised or has no such device.
    static std::unique_ptr<NvidiaGpuReader> create(int gpu_index = 0);
    ~NvidiaGpuReader() override = default;

    // Temperature, fan speed and VRAM use, each read on its own: a failed
    // query leaves its value unavailable (a passively cooled card has no fan
    // speed but still a temperature and memory use).
    GpuStats stats() override;
    bool has_fan() override { return true; }
    // Shuts NVML down once; a failure is ignored.
    void shutdown() override;

private:
    explicit NvidiaGpuReader(nvml::Device device) : _device(device) {}

    nvml::Device _device;
    bool _shut_down = false;
};
