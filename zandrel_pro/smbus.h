#pragma once
// SMBus access through the kernel's i2c-dev character devices
// (/dev/i2c-<bus>), reduced to what the memory-module sensors need: open an
// adapter and read one register byte at an address. The requests and
// transfer records are the kernel's own (<linux/i2c-dev.h>, <linux/i2c.h>).
//
// This file also holds the two facts about the memory modules' SPD hubs that
// both the DIMM temperature reader and the fan-sensor root script use: the
// names of the host controllers that carry them and the hub addresses.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace smbus {

// Adapters of the Intel, AMD and Intel Cherry Trail host controllers: an
// adapter qualifies when its name contains (in sysfs listings) or begins
// with (in the root script) one of these texts.
const QStringList& adapter_names();
// True when `name` contains one of adapter_names().
bool is_hub_adapter(const QString& name);

// The eight addresses at which a memory module's SPD5118 hub answers.
inline constexpr int HUB_FIRST = 0x50;
inline constexpr int HUB_LAST = 0x57;

// One open adapter.
class Bus {
public:
    virtual ~Bus() = default;
    // One SMBus byte-data read: register `reg` of the device at `address`.
    // Nothing when the device does not answer or the bus refuses the
    // request.
    virtual std::optional<std::uint8_t> read_byte_data(int address, std::uint8_t reg) = 0;
};

// Opens adapters by bus number.
class Access {
public:
    virtual ~Access() = default;
    // The adapter, or nullptr when its device cannot be opened (missing, no
    // permission).
    virtual std::unique_ptr<Bus> open(int bus) = 0;
};

// The real devices: <root>/dev/i2c-<bus>, opened for reading and writing.
// An empty root means hostroot::root().
class DevAccess : public Access {
public:
    explicit DevAccess(const QString& root = QString());
    std::unique_ptr<Bus> open(int bus) override;

private:
    QString _root;
};

// An in-memory stand-in for tests: buses with devices whose registers hold
// fixed bytes. Every read is logged as "bus:address:register".
class Fake : public Access {
public:
    // Sets register `reg` of the device at `address` on `bus` (the bus and
    // device are created on first use).
    void set(int bus, int address, std::uint8_t reg, std::uint8_t value);
    // Makes a bus present with no device on it.
    void add_bus(int bus);
    // Makes a bus present but impossible to open.
    void deny(int bus);

    std::unique_ptr<Bus> open(int bus) override;

    QStringList reads;
    int open_count = 0;
    int close_count = 0;

private:
    friend class FakeBus;
    struct BusState {
        bool denied = false;
        std::map<std::pair<int, int>, std::uint8_t> regs;
    };
    std::map<int, BusState> _buses;
};

}  // namespace smbus
