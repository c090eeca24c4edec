/*
 * Reads single register bytes from SMBus devices behind one interface with three back ends: the
 * kernel's i2c-dev device, a text recording and an in-memory fake. An Access turns a bus number
 * into a Bus, or nullptr, and the caller owns that Bus and reads through it. DevAccess picks its
 * back end from what it has opened: a regular file leads to a recording if the test switch allows
 * it, anything else to ioctl calls. A failed read comes back as an empty optional.
 */
#include "zandrel_pro/smbus.h"

#include "zandrel/hostroot.h"
#include "zandrel/test_switches.h"

#include <cerrno>

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace smbus {

const QStringList& adapter_names()
{
    static const QStringList names{
        QStringLiteral("SMBus I801"),
        QStringLiteral("SMBus PIIX4"),
        QStringLiteral("SMBus CHT"),
    };
    return names;
}

bool is_hub_adapter(const QString& name)
{
    for (const QString& n : adapter_names())
        if (name.contains(n))
            return true;
    return false;
}

namespace {

class DevBus : public Bus {
public:
    explicit DevBus(int fd) : _fd(fd) {}
    ~DevBus() override { ::close(_fd); }
    DevBus(const DevBus&) = delete;
    DevBus& operator=(const DevBus&) = delete;

    std::optional<std::uint8_t> read_byte_data(int address, std::uint8_t reg) override
    {
        // The address is set on the descriptor first, since the I2C_SMBUS request carries none.
        // The FORCE form also works while a kernel driver is bound to that address.
        if (!request(I2C_SLAVE_FORCE, reinterpret_cast<void*>(static_cast<unsigned long>(address))))
            return std::nullopt;
        i2c_smbus_data data{};
        i2c_smbus_ioctl_data args{};
        args.read_write = I2C_SMBUS_READ;
        args.command = reg;
        args.size = I2C_SMBUS_BYTE_DATA;
        args.data = &data;
        if (!request(I2C_SMBUS, &args))
            return std::nullopt;
        return data.byte;
    }

private:
    bool request(unsigned long req, void* arg)
    {
        int rc;
        do {
            rc = ::ioctl(_fd, req, arg);
        } while (rc < 0 && errno == EINTR);
        return rc >= 0;
    }

    int _fd;
};

// A recorded adapter of a fixture host: its registers as text.
class RecordedBus : public Bus {
public:
    explicit RecordedBus(const QByteArray& text)
    {
        // A line is address, register and value: "0x50 0x05 0x1a" stores 26 under {80, 5}, and "-"
        // as the value stores -1. Lines with another number of fields, a leading # or a value
        // above 0xff are skipped.
        for (const QByteArray& raw : text.split('\n')) {
            const QList<QByteArray> f = raw.simplified().split(' ');
            if (f.size() != 3 || f[0].startsWith('#'))
                continue;
            bool ok_a = false, ok_r = false, ok_v = false;
            const int address = f[0].toInt(&ok_a, 0);
            const int reg = f[1].toInt(&ok_r, 0);
            const int value = f[2] == "-" ? -1 : f[2].toInt(&ok_v, 0);
            if (ok_a && ok_r && (ok_v || value == -1) && value <= 0xff)
                _regs[{address, reg}] = value;
        }
    }

    std::optional<std::uint8_t> read_byte_data(int address, std::uint8_t reg) override
    {
        const auto it = _regs.find({address, reg});
        if (it == _regs.end() || it->second < 0)
            return std::nullopt;
        return static_cast<std::uint8_t>(it->second);
    }

private:
    std::map<std::pair<int, int>, int> _regs;  // -1: the read fails
};

}  // namespace

DevAccess::DevAccess(const QString& root) : _root(root.isEmpty() ? hostroot::root() : root) {}

std::unique_ptr<Bus> DevAccess::open(int bus)
{
    const QString path = hostroot::path(_root, QStringLiteral("/dev/i2c-%1").arg(bus));
    const QByteArray dev = path.toLocal8Bit();
    const int fd = ::open(dev.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // Not an adapter: under test, a recorded host's register list.
        ::close(fd);
        if (!test_switches::recorded_buses())
            return nullptr;
        const auto text = hostroot::read_file(path, 64 * 1024);
        return text ? std::make_unique<RecordedBus>(*text) : nullptr;
    }
    return std::make_unique<DevBus>(fd);
}

class FakeBus : public Bus {
public:
    FakeBus(Fake& owner, int bus) : _owner(owner), _bus(bus) { ++_owner.open_count; }
    ~FakeBus() override { ++_owner.close_count; }

    std::optional<std::uint8_t> read_byte_data(int address, std::uint8_t reg) override
    {
        // Logged before the lookup, so failed reads appear too. The address is hexadecimal, the
        // register decimal: bus 1, address 0x50, register 16 gives "1:50:16".
        _owner.reads << QStringLiteral("%1:%2:%3").arg(_bus).arg(address, 0, 16).arg(reg);
        const auto& regs = _owner._buses[_bus].regs;
        const auto it = regs.find({address, reg});
        if (it == regs.end())
            return std::nullopt;
        return it->second;
    }

private:
    // The Fake must outlive its buses: they log reads and count their closing in it.
    Fake& _owner;
    int _bus;
};

void Fake::set(int bus, int address, std::uint8_t reg, std::uint8_t value)
{
    _buses[bus].regs[{address, reg}] = value;
}

void Fake::add_bus(int bus)
{
    // operator[] creates the entry, which is enough for open() to succeed.
    _buses[bus];
}

void Fake::deny(int bus)
{
    _buses[bus].denied = true;
}

std::unique_ptr<Bus> Fake::open(int bus)
{
    const auto it = _buses.find(bus);
    if (it == _buses.end() || it->second.denied)
        return nullptr;
    return std::make_unique<FakeBus>(*this, bus);
}

}  // namespace smbus
