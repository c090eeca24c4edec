// The small JSON settings and caches of the configuration directory, each
// read by its own loader: hwinfo.json (the memory inventory), the CPU fan
// choice cpu_fan_sensor.json and the FPS tab's fps.json. Whatever they
// hold, the loaders give a value or nothing; what the program writes back
// reads back the same.
#include "support.h"

#include "zandrel_pro/fan_sensor.h"
#include "zandrel_pro/gpu.h"
#include "zandrel_pro/hwinfo_ram.h"

#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init();
    // No dmidecode, no pkexec: the inventory comes from the cache or not at all.
    const QString bin = fuzz::scratch() + QStringLiteral("/empty-bin");
    fuzz::make_dir(bin);
    qputenv("PATH", bin.toLocal8Bit());
    fuzz::make_dir(fuzz::scratch() + QStringLiteral("/home/.config/zandrel"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    const QJsonObject o = doc.object();

    // hwinfo.json: its "ram" text is the summary while it is not empty.
    fuzz::write_file(hwinfo_ram::ram_cache_path(), bytes);
    const QString root = fuzz::scratch() + QStringLiteral("/no-host");
    const QString summary = hwinfo_ram::ram_summary(false, root);
    const QJsonValue ram = o.value(QStringLiteral("ram"));
    if (doc.isObject() && ram.isString() && !ram.toString().isEmpty())
        fuzz::require(summary == ram.toString(), "the cached summary is the summary");
    hwinfo_ram::ram_modules(false, root);

    // cpu_fan_sensor.json: a choice needs a chip and a label, both texts.
    fuzz::write_file(fan_sensor::choice_path(), bytes);
    const std::optional<fan_sensor::CpuFanSelection> fan = fan_sensor::get_cpu_fan_sensor();
    const bool texts = o.value(QStringLiteral("chip")).isString() && o.value(QStringLiteral("label")).isString();
    fuzz::require(fan.has_value() == (doc.isObject() && texts), "a choice is a chip and a label");
    if (fan) {
        fan_sensor::set_cpu_fan_sensor(fan->chip, fan->label);
        const auto again = fan_sensor::get_cpu_fan_sensor();
        fuzz::require(again && again->chip == fan->chip && again->label == fan->label, "a stored choice reads back");
    }

    // fps.json: the GPU MangoHud reports on.
    fuzz::write_file(gpu::fps_config_path(), bytes);
    const FpsConfig fps = FpsConfig::load();
    fuzz::require(fps.save(), "the FPS settings can be stored");
    const FpsConfig back = FpsConfig::load();
    fuzz::require(back.gpu_pci == fps.gpu_pci && back.gpu_name == fps.gpu_name, "stored FPS settings read back");
    return 0;
}
