/*
 * Turns raw register bytes from the memory hubs into one temperature per memory module. Adapters
 * are first picked by their name under sysfs, then each hub address on them is probed, and each
 * plausible reading is kept with a slot number that encodes both adapter and address. The pairing
 * step later folds those slot numbers back to bare addresses to match them with the inventory. A
 * failed read drops only that one entry, so callers get shorter lists, not errors.
 */
#include "zandrel_pro/dimm_temp.h"

#include "zandrel/hostroot.h"

#include <QDir>

#include <algorithm>

namespace hwinfo {

namespace {

constexpr std::uint8_t REG_DEVICE_TYPE = 0;  // MR0: high nibble 5 on an SPD5118
constexpr std::uint8_t REG_TEMP_LOW = 49;
constexpr std::uint8_t REG_TEMP_HIGH = 50;
constexpr double DEGREES_PER_STEP = 0.0625;
constexpr double LOWEST = -40.0;   // excluded
constexpr double HIGHEST = 125.0;  // excluded

}  // namespace

std::vector<int> list_hub_adapters(const QString& root)
{
    const QString base = hostroot::path(root.isEmpty() ? hostroot::root() : root,
                                        QStringLiteral("/sys/class/i2c-adapter"));
    std::vector<int> buses;
    const QStringList entries = QDir(base).entryList({QStringLiteral("i2c-*")},
                                                    QDir::Dirs | QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        const auto name = hostroot::read_trimmed(base + QLatin1Char('/') + entry + QStringLiteral("/name"));
        if (!name || !smbus::is_hub_adapter(QString::fromUtf8(*name)))
            continue;
        // Skips the four characters of "i2c-". The digit check is separate because toInt also
        // accepts a sign, as in "+3"; ok still catches a number too large for int.
        const QString digits = entry.mid(4);
        bool all_digits = !digits.isEmpty();
        for (const QChar c : digits)
            all_digits = all_digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        bool ok = false;
        const int bus = digits.toInt(&ok);
        if (all_digits && ok)
            buses.push_back(bus);
    }
    // The directory listing is in text order, with i2c-10 before i2c-2, and slot offsets follow
    // from this order.
    std::sort(buses.begin(), buses.end());
    return buses;
}

// Bit 12 is the sign. Bytes 0x01 (high) and 0x90 (low) give 400, so 25.0; 0x1F and 0xF0 give 8176
// - 8192 = -16, so -1.0.
double hub_celsius(std::uint8_t low, std::uint8_t high)
{
    int v = (high * 256 + low) & 0x1FFF;
    if (v & 0x1000)
        v -= 8192;
    return v * DEGREES_PER_STEP;
}

std::vector<DimmTemperature> read_adapter(smbus::Access& access, int bus, int slot_offset)
{
    std::vector<DimmTemperature> out;
    const std::unique_ptr<smbus::Bus> dev = access.open(bus);
    if (!dev)
        return out;
    for (int address = smbus::HUB_FIRST; address <= smbus::HUB_LAST; ++address) {
        const auto type = dev->read_byte_data(address, REG_DEVICE_TYPE);
        if (!type || (*type >> 4) != 5)
            continue;
        const auto low = dev->read_byte_data(address, REG_TEMP_LOW);
        if (!low)
            continue;
        const auto high = dev->read_byte_data(address, REG_TEMP_HIGH);
        if (!high)
            continue;
        const double t = hub_celsius(*low, *high);
        if (t > LOWEST && t < HIGHEST)
            out.push_back({slot_offset + (address - smbus::HUB_FIRST), t});
    }
    return out;
}

std::vector<DimmTemperature> read_dimm_temps(smbus::Access& access, const QString& root)
{
    std::vector<DimmTemperature> out;
    int offset = 0;
    for (const int bus : list_hub_adapters(root)) {
        // A slot is where the hub sits, whoever else answered: eight hub
        // addresses per adapter.
        const auto found = read_adapter(access, bus, offset);
        out.insert(out.end(), found.begin(), found.end());
        // Advances even when the adapter gave nothing: offset 2 on the second adapter is slot 10
        // either way.
        offset += smbus::HUB_LAST - smbus::HUB_FIRST + 1;
    }
    return out;
}

std::vector<std::optional<double>> pair_with_modules(const std::vector<int>& module_slots,
                                                     const std::vector<DimmTemperature>& temps)
{
    constexpr int PER_ADAPTER = smbus::HUB_LAST - smbus::HUB_FIRST + 1;
    std::vector<std::optional<double>> out(module_slots.size());
    for (size_t i = 0; i < module_slots.size(); ++i) {
        const int slot = module_slots[i];
        if (slot < 0 || slot >= PER_ADAPTER)
            continue;
        // Two modules never share a hub: a slot named twice is nobody's.
        if (std::count(module_slots.begin(), module_slots.end(), slot) > 1)
            continue;
        // The hub at the slot's address, on whichever adapter carries the
        // modules; the same address answering on two adapters is no answer.
        int found = 0;
        // The inventory slot names no adapter, so slots 2 and 10 both match module slot 2. Matches
        // are counted to the end and judged afterwards, since clearing the value inside the loop
        // would let a third match fill it again.
        for (const DimmTemperature& t : temps) {
            if (t.slot >= 0 && t.slot % PER_ADAPTER == slot) {
                out[i] = t.celsius;
                ++found;
            }
        }
        if (found > 1)
            out[i].reset();
    }
    return out;
}

std::vector<DimmTemperature> read_dimm_temps(const QString& root)
{
    smbus::DevAccess access(root);
    return read_dimm_temps(access, root);
}

}  // namespace hwinfo
