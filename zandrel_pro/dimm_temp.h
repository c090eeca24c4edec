#pragma once
// Temperatures of DDR5 memory modules, read directly from the SPD5118 hub
// of each module over the SMBus (smbus.h), in user space. Without access to
// the adapters' device files (granted by the fan-sensor setup) the result
// is simply empty.
#include "zandrel_pro/smbus.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace hwinfo {

struct DimmTemperature {
    int slot = 0;  // the hub's address offset (0x50 + slot), plus 8 per earlier adapter
    double celsius = 0.0;

    bool operator==(const DimmTemperature&) const = default;
};

// Bus numbers of the <root>/sys/class/i2c-adapter/i2c-<n> entries whose
// name names a hub host controller, in ascending numeric order.
std::vector<int> list_hub_adapters(const QString& root = QString());

// A hub's 13-bit two's-complement temperature reading in °C.
double hub_celsius(std::uint8_t low, std::uint8_t high);

// The modules on one adapter: slot = `slot_offset` + the address's offset
// from the first hub address, temperatures outside (-40, 125) °C dropped.
std::vector<DimmTemperature> read_adapter(smbus::Access& access, int bus, int slot_offset);

// Every DDR5 module of every hub adapter, by adapter (ascending bus
// number) and address. The slots of a later adapter start 8 further on
// for each adapter before it, so a hub that does not answer moves no other
// module's slot. Empty when nothing is accessible.
std::vector<DimmTemperature> read_dimm_temps(smbus::Access& access, const QString& root = QString());
// The same over the real device files under the host root.
std::vector<DimmTemperature> read_dimm_temps(const QString& root = QString());

// Each module's temperature, module by module: the hub at the address of
// the module's slot in the memory inventory (RamInventory::module_slots,
// 0x50 + slot). A module whose hub did not answer, whose slot is unknown
// (-1) or named for another module too has none; no other module's
// temperature ever moves into its place.
std::vector<std::optional<double>> pair_with_modules(const std::vector<int>& module_slots,
                                                     const std::vector<DimmTemperature>& temps);

}  // namespace hwinfo
