// The bytes a memory module's SPD hub answers over SMBus (device type and
// the two temperature registers), taken from the input in the order the
// reader asks for them, one byte a register; a 0xFF where the device type
// is due stands for no answer. Every temperature read is one a module can
// have, for a slot the adapter has.
#include "support.h"

#include "zandrel_pro/dimm_temp.h"
#include "zandrel_pro/smbus.h"

#include <cmath>

namespace {

class InputBus : public smbus::Bus {
public:
    explicit InputBus(const QByteArray& bytes) : _bytes(bytes) {}
    std::optional<std::uint8_t> read_byte_data(int, std::uint8_t) override
    {
        if (_at >= _bytes.size())
            return std::nullopt;
        const auto b = static_cast<std::uint8_t>(_bytes.at(_at++));
        if (b == 0xFF && (_at % 3) == 1)
            return std::nullopt;
        return b;
    }

private:
    QByteArray _bytes;
    qsizetype _at = 0;
};

class InputAccess : public smbus::Access {
public:
    explicit InputAccess(const QByteArray& bytes) : _bytes(bytes) {}
    std::unique_ptr<smbus::Bus> open(int) override { return std::make_unique<InputBus>(_bytes); }

private:
    QByteArray _bytes;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    InputAccess access(bytes);
    const std::vector<hwinfo::DimmTemperature> temps = hwinfo::read_adapter(access, 3, 4);
    fuzz::require(temps.size() <= 8, "at most eight modules on an adapter");
    int last = 3;
    for (const hwinfo::DimmTemperature& t : temps) {
        fuzz::require(t.slot > last && t.slot < 4 + 8, "slots in order, on this adapter");
        last = t.slot;
        fuzz::require(std::isfinite(t.celsius) && t.celsius > -40.0 && t.celsius < 150.0, "a module's temperature");
    }
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const double c = hwinfo::hub_celsius(static_cast<std::uint8_t>(bytes[i]), static_cast<std::uint8_t>(bytes[i + 1]));
        fuzz::require(c >= -256.0 && c < 256.0, "the hub's 13-bit range");
    }
    return 0;
}
