#pragma once
// The installed memory for the dashboard's RAM panel: a summary line and
// one line per module, from `dmidecode -t memory` (as the user, then once
// through pkexec), else from the total memory size alone. The result is
// kept in hwinfo.json in the configuration directory, so the polkit prompt
// comes at most once per machine; the file is never refreshed.
//
// Called from the RAM probe thread only: dmidecode and pkexec may each take
// up to 30 s.
#include <QString>
#include <QStringList>

#include <vector>

namespace hwinfo {

struct RamInventory {
    QString summary;      // "" when no module was found
    QStringList modules;  // one line per module, in SMBIOS order
    // Each module's slot, in the order of `modules`: channel × 2 + its
    // place in the channel (A1 0, A2 1, B1 2, B2 3), which is the offset of
    // its DDR5 hub's address from 0x50; -1 when unknown. Empty for an
    // inventory cached before slots were kept.
    std::vector<int> module_slots;

    bool operator==(const RamInventory&) const = default;
};

// Turns the output of `dmidecode -t memory` into the summary and module
// lines ("2×16 GB (32 GB) DDR5-6000 (G Skill Intl)",
// "16GB DDR5-6000 G.Skill F5-6000J3038F16G") and their slots. Sizes whose
// total does not fit a 64-bit count give the empty inventory, as no module
// does.
RamInventory parse_dmidecode(const QString& text);

// A module's slot from its SMBIOS locators: "P0 CHANNEL A" / "DIMM 1" and
// "ChannelB-DIMM0" (places counted from 0), "DIMM_A2" (from 1); else its
// position among all the memory device records (empty slots included),
// which boards list A1, A2, B1, B2. -1 when none of these gives a slot of
// the eight a hub adapter has.
int module_slot(const QString& locator, const QString& bank_locator, int position);

// $XDG_CONFIG_HOME/zandrel/hwinfo.json
QString ram_cache_path();

// The summary line: from the cache when it holds one, else probed and
// cached. Never empty unless even the total memory size is unknown.
// `root` is the host root of the size fallback, ram_size_fallback() of
// hwinfo.h (empty: hostroot::root()).
QString ram_summary(bool allow_pkexec = true, const QString& root = QString());
// The module lines: from the cache when it holds any, else after
// ram_summary() as the cache then stands.
QStringList ram_modules(bool allow_pkexec = true, const QString& root = QString());
// The summary, module lines and slots as ram_modules() finds them.
RamInventory ram_inventory(bool allow_pkexec = true, const QString& root = QString());

}  // namespace hwinfo
