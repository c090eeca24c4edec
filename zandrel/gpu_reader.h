#pragma once
// The common interface of the GPU readers (NVIDIA, AMD, Intel) and the three
// values they give. Readers are built, used and shut down on the sensor
// thread only; vendor::make_gpu_reader builds the one a backend names.
#include "zandrel/reading.h"

#include <QString>

#include <functional>
#include <memory>

// The three values a GPU reader gives. A value it cannot get is
// unavailable (reading.h).
struct GpuStats {
    double temp = reading::UNAVAILABLE;  // °C
    double fan = reading::UNAVAILABLE;   // fan speed %, or GPU load % on a fanless AMD card
    double vram = reading::UNAVAILABLE;  // VRAM use %
};

class GpuReader {
public:
    virtual ~GpuReader() = default;
    virtual GpuStats stats() = 0;
    // Whether the second value of stats() is a fan speed.
    virtual bool has_fan() = 0;
    // Releases what the reader holds.
    virtual void shutdown() = 0;
    // Whether the reader offers gpu_busy() (the AMD reader does).
    virtual bool offers_gpu_busy() const { return false; }
    // GPU load in percent; unavailable where not offered.
    virtual double gpu_busy() { return reading::UNAVAILABLE; }
};

// Builds the reader for (gpu_backend, gpu_index, gpu_card), or none.
using GpuReaderFactory =
    std::function<std::unique_ptr<GpuReader>(const QString& backend, int gpu_index, const QString& card)>;
