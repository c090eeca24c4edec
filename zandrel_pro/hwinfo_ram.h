#pragma once
// The installed memory for the dashboard's RAM panel: a summary line and
// one line per module, from `dmidecode -t memory` (as the user, then once
// through pkexec), else from the total memory size alone. The result is
// kept in hwinfo.json in the configuration directory with what it was made
// from (each module's locators, MemTotal then), so the polkit prompt comes
// once per machine; a refusal is kept too, and its usable size is taken
// afresh at each start. A cache that no longer describes the machine is
// read again as at a first start: one without locators (the previous
// builds' form), or one whose modules no longer hold the memory the kernel
// reports (more memory than they add up to, or MemTotal moved since).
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
    // Each module's slot, in the order of `modules`: the offset of its DDR5
    // hub's address from 0x50 (module_slot()), -1 when its locators name no
    // slot this program knows. Empty for an inventory without them.
    std::vector<int> module_slots;
    // Each module's SMBIOS "Locator" and "Bank Locator", which the slots
    // are read from (kept in the cache).
    struct Locator {
        QString locator;
        QString bank;
        bool operator==(const Locator&) const = default;
    };
    std::vector<Locator> locators;

    bool operator==(const RamInventory&) const = default;
};

// Turns the output of `dmidecode -t memory` into the summary and module
// lines ("2×16 GB (32 GB) DDR5-6000 (G Skill Intl)",
// "16GB DDR5-6000 G.Skill F5-6000J3038F16G") and their slots. Sizes whose
// total does not fit a 64-bit count give the empty inventory, as no module
// does.
RamInventory parse_dmidecode(const QString& text);

// A module's slot from its SMBIOS locators, as boards write them: two
// slots per channel, A1 0, A2 1, B1 2, B2 3, which is the offset of the
// module's DDR5 hub address from 0x50.
//   "Controller0-ChannelA-DIMM1" (Intel 12th-14th generation): controller
//       × 2 + DIMM; a channel other than A is no form these boards write;
//   "Controller1-DIMMB2", "Controller1-DIMM0": the same slots by name;
//   "DIMM 1" in the bank "P0 CHANNEL A" (AMD): channel × 2 + DIMM;
//   "ChannelB-DIMM1", or "CHANNEL B DIMM1" as the bank: the same;
//   "DIMM_A2", "DIMMB1", "DIMM A1", "DDR5_B2", "A1": channel × 2 + place - 1.
// -1 for any other text (an empty slot's position says nothing about the
// hub of a module): a module without a slot shows no temperature.
int module_slot(const QString& locator, const QString& bank_locator);

// $XDG_CONFIG_HOME/zandrel/hwinfo.json
QString ram_cache_path();

// The summary line: from the cache when it still describes the machine,
// else probed and cached. Never empty unless even the total memory size is
// unknown. A probe that finds nothing says on the log what failed ("needs
// root" only when rights were what failed).
// `root` is the host root of the size fallback, ram_size_fallback() of
// hwinfo.h (empty: hostroot::root()).
QString ram_summary(bool allow_pkexec = true, const QString& root = QString());
// The module lines: from the cache when it holds any, else after
// ram_summary() as the cache then stands.
QStringList ram_modules(bool allow_pkexec = true, const QString& root = QString());
// The summary, module lines, slots and locators as ram_modules() finds them.
RamInventory ram_inventory(bool allow_pkexec = true, const QString& root = QString());

}  // namespace hwinfo
