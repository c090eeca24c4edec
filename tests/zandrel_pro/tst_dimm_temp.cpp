#include "support/testenv.h"

#include "zandrel_pro/dimm_temp.h"
#include "zandrel_pro/smbus.h"

using hwinfo::DimmTemperature;
using Temps = std::vector<DimmTemperature>;
using Hubs = QList<QPair<int, int>>;  // address, raw reading

Q_DECLARE_METATYPE(Temps)

namespace {

// A host root whose /sys/class/i2c-adapter holds `adapters` (entry -> name;
// a null name: no name file).
QString host(const QList<std::pair<QString, QString>>& adapters)
{
    const QString root = testenv::fresh() + QStringLiteral("/host");
    for (const auto& [entry, name] : adapters) {
        const QString dir = root + QStringLiteral("/sys/class/i2c-adapter/") + entry;
        if (name.isNull())
            QDir().mkpath(dir);
        else
            testenv::write_file(dir + QStringLiteral("/name"), name.toUtf8() + '\n');
    }
    return root;
}

const QString PIIX4_0 = QStringLiteral("SMBus PIIX4 adapter port 0 at 0b00");
const QString PIIX4_1 = QStringLiteral("SMBus PIIX4 adapter port 2 at 0b00");

// An SPD5118 hub at `address` reading `raw`.
void hub(smbus::Fake& bus, int n, int address, int raw)
{
    bus.set(n, address, 0, 0x51);
    bus.set(n, address, 49, static_cast<std::uint8_t>(raw & 0xFF));
    bus.set(n, address, 50, static_cast<std::uint8_t>((raw >> 8) & 0xFF));
}

QString text(const Temps& temps)
{
    QStringList out;
    for (const auto& t : temps)
        out << QStringLiteral("%1=%2").arg(t.slot).arg(t.celsius);
    return out.join(QLatin1Char(' '));
}

}  // namespace

class TestDimmTemp : public QObject {
    Q_OBJECT

private slots:
    void init() { testenv::fresh(); }

    void conversion_data()
    {
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::addColumn<double>("celsius");
        QTest::newRow("36.0") << 0x40 << 0x02 << 36.0;
        QTest::newRow("negative: raw 0x1FF0") << 0xF0 << 0x1F << -1.0;
        QTest::newRow("bits above 12 ignored") << 0x40 << 0xE2 << 36.0;
        QTest::newRow("fraction") << 0x6B << 0x02 << 38.6875;
    }
    void conversion()
    {
        QFETCH(int, low);
        QFETCH(int, high);
        QFETCH(double, celsius);
        QCOMPARE(hwinfo::hub_celsius(static_cast<std::uint8_t>(low), static_cast<std::uint8_t>(high)), celsius);
    }

    void adapters()
    {
        const QString root = host({{"i2c-10", "SMBus I801 adapter at efa0"},
                                   {"i2c-2", "SMBus CHT adapter"},
                                   {"i2c-0", PIIX4_0},
                                   {"i2c-3", "AMDGPU DM i2c hw bus 0"},
                                   {"i2c-x1", "SMBus I801 adapter at f000"},
                                   {"i2c-4", QString()},
                                   {"spi-5", "SMBus I801 adapter at f040"}});
        QCOMPARE(hwinfo::list_hub_adapters(root), (std::vector<int>{0, 2, 10}));
        QCOMPARE(hwinfo::list_hub_adapters(root + QStringLiteral("/nowhere")), std::vector<int>());
    }

    // Modules on one adapter: slots by address offset, range limits, other
    // devices skipped after one read.
    void one_adapter_data()
    {
        QTest::addColumn<Hubs>("hubs");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hubs at 0x50 and 0x52") << Hubs{{0x50, 0x0240}, {0x52, 0x0250}}
                                              << QStringLiteral("0=36 2=37");
        QTest::newRow("125.0 and -40.0 dropped, limits just inside kept")
            << Hubs{{0x50, 2000}, {0x51, 8192 - 640}, {0x52, 1999}, {0x53, 8192 - 639}}
            << QStringLiteral("2=124.938 3=-39.9375");
        QTest::newRow("no module") << Hubs{} << QString();
    }
    void one_adapter()
    {
        QFETCH(Hubs, hubs);
        QFETCH(QString, expected);
        const QString root = host({{"i2c-0", PIIX4_0}});
        smbus::Fake bus;
        bus.add_bus(0);
        for (const auto& [address, raw] : hubs)
            hub(bus, 0, address, raw);
        QCOMPARE(text(hwinfo::read_dimm_temps(bus, root)), expected);
        QCOMPARE(bus.open_count, 1);
        QCOMPARE(bus.close_count, 1);
        // Register 0 at every address, the temperature only where a hub is.
        QCOMPARE(bus.reads.size(), 8 + 2 * hubs.size());
    }

    void other_device_read_once()
    {
        const QString root = host({{"i2c-0", PIIX4_0}});
        smbus::Fake bus;
        bus.set(0, 0x50, 0, 0x10);  // not an SPD5118
        bus.set(0, 0x50, 49, 0x40);
        bus.set(0, 0x50, 50, 0x02);
        hub(bus, 0, 0x51, 0x0240);
        bus.set(0, 0x52, 0, 0x51);  // a hub whose temperature read fails
        QCOMPARE(text(hwinfo::read_dimm_temps(bus, root)), QStringLiteral("1=36"));
        QCOMPARE(bus.reads.filter(QRegularExpression(QStringLiteral("^0:50:"))), QStringList{"0:50:0"});
    }

    void two_adapters()
    {
        const QString root = host({{"i2c-1", PIIX4_1}, {"i2c-0", PIIX4_0}, {"i2c-7", "AMDGPU DM i2c hw bus 1"}});
        smbus::Fake bus;
        hub(bus, 0, 0x52, 0x0240);
        hub(bus, 0, 0x53, 0x0250);
        hub(bus, 1, 0x50, 0x0260);
        hub(bus, 7, 0x50, 0x0270);  // not a hub adapter: never opened
        QCOMPARE(text(hwinfo::read_dimm_temps(bus, root)), QStringLiteral("2=36 3=37 2=38"));
        QCOMPARE(bus.open_count, 2);

        // An adapter that cannot be opened gives nothing; the next is read.
        bus.deny(0);
        QCOMPARE(text(hwinfo::read_dimm_temps(bus, root)), QStringLiteral("0=38"));
    }

    void device_files()
    {
        // No device file, and a file that is no i2c device: nothing, quietly.
        const QString root = host({{"i2c-0", PIIX4_0}, {"i2c-1", PIIX4_1}});
        testenv::write_file(root + QStringLiteral("/dev/i2c-1"), QByteArray());
        QCOMPARE(hwinfo::read_dimm_temps(root), Temps());
        smbus::DevAccess access(root);
        QVERIFY(!access.open(0));
        const auto dev = access.open(1);
        QVERIFY(dev);
        QCOMPARE(dev->read_byte_data(0x50, 0), std::optional<std::uint8_t>());
    }
};

ZANDREL_TEST_MAIN(TestDimmTemp)
#include "tst_dimm_temp.moc"
