// `vulkaninfo --summary` output: the first Vulkan device name of each
// vendor, software rasterisers left out. One pair per vendor at most, and
// each name is a non-empty line of the output.
#include "support.h"

#include "zandrel_pro/gpu.h"

#include <QSet>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    QSet<QString> vendors;
    for (const auto& [vendor, name] : gpu::_parse_vulkan_names(text)) {
        fuzz::require(!vendors.contains(vendor), "one name per vendor");
        vendors.insert(vendor);
        fuzz::require(!name.isEmpty() && !name.contains(QLatin1Char('\n')), "a name is one line");
        fuzz::require(text.contains(name), "a name comes from the output");
    }
    return 0;
}
