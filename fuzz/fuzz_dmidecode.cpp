// `dmidecode -t memory` output: the summary and the module lines come
// together or not at all.
#include "support.h"

#include "zandrel_pro/hwinfo_ram.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const hwinfo::RamInventory inv = hwinfo::parse_dmidecode(QString::fromUtf8(fuzz::bytes(data, size)));
    fuzz::require(inv.summary.isEmpty() == inv.modules.isEmpty(), "a summary comes with its module lines");
    for (const QString& m : inv.modules)
        fuzz::require(!m.isEmpty(), "a module line is not empty");
    return 0;
}
