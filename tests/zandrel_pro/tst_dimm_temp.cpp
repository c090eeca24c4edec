#include "support/testenv.h"

#include "zandrel_pro/dimm_temp.h"
#include "zandrel_pro/dimm_temp_poller.h"
#include "zandrel_pro/hwinfo_ram.h"
#include "zandrel_pro/smbus.h"

#include <QPointer>
#include <QSemaphore>
#include <QThread>

#include <memory>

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

// A dmidecode listing of 16 GB DDR5 modules with these locators ("Locator",
// "Bank Locator"), in this order.
QString listing(const QList<QPair<QString, QString>>& modules)
{
    QString s = QStringLiteral("# dmidecode 3.5\nSMBIOS 3.6.0 present.\n\n");
    for (const auto& [locator, bank] : modules) {
        s += QStringLiteral("Handle 0x0040, DMI type 17, 100 bytes\nMemory Device\n\tSize: 16 GB\n"
                            "\tForm Factor: DIMM\n\tLocator: %1\n\tBank Locator: %2\n\tType: DDR5\n"
                            "\tSpeed: 5600 MT/s\n\tManufacturer: Kingston\n\tPart Number: KF556C36-16\n\n")
                 .arg(locator, bank);
    }
    return s;
}

// The temperature each module row shows: its inventory paired with the
// hubs; "-" for none.
QString rows(const QString& dmidecode, const Temps& hubs)
{
    const hwinfo::RamInventory inv = hwinfo::parse_dmidecode(dmidecode);
    QStringList got;
    for (const std::optional<double>& t : hwinfo::pair_with_modules(inv.module_slots, hubs))
        got << (t ? QString::number(*t) : QStringLiteral("-"));
    return got.join(QLatin1Char(' '));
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
        QCOMPARE(text(hwinfo::read_dimm_temps(bus, root)), QStringLiteral("2=36 3=37 8=38"));
        QCOMPARE(bus.open_count, 2);

        // An adapter that cannot be opened gives nothing; the next is read,
        // its slots where they were.
        bus.deny(0);
        QCOMPARE(text(hwinfo::read_dimm_temps(bus, root)), QStringLiteral("8=38"));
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

    // A recorded host's adapter: its registers as text, "-" for a read
    // that fails.
    void recorded_adapter()
    {
        const QString root = host({{"i2c-0", PIIX4_0}});
        testenv::write_file(root + QStringLiteral("/dev/i2c-0"),
                            "# address register value\n0x51 0x00 0x51\n0x51 49 0x40\n0x51 50 0x02\n"
                            "0x53 0 0x51\n0x53 49 -\n0x53 50 0x02\njunk line here x\n");
        QCOMPARE(text(hwinfo::read_dimm_temps(root)), QStringLiteral("1=36"));
        smbus::DevAccess access(root);
        const auto dev = access.open(0);
        QVERIFY(dev);
        QCOMPARE(dev->read_byte_data(0x53, 0), std::optional<std::uint8_t>(0x51));
        QCOMPARE(dev->read_byte_data(0x53, 49), std::optional<std::uint8_t>());
    }

    // The recorded DDR5 hosts: each module's row beside its own hub, the
    // B1 module of the four without a temperature (its hub's read failed).
    void recorded_hosts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("hubs");
        QTest::addColumn<QString>("rows");
        QTest::newRow("two modules, A2 and B2") << "ryzen-radeon" << "1=45.25 3=47" << "45.25 47";
        QTest::newRow("four modules, B1 failed") << "intel-ddr5" << "0=41.5 1=43 3=44.25" << "41.5 43 - 44.25";
        QTest::newRow("two modules in the second slots") << "intel-ddr5-a2b2" << "1=38 3=47" << "38 47";
        QTest::newRow("no SMBus") << "vm" << "" << "";
    }
    void recorded_hosts()
    {
        QFETCH(QString, host);
        QFETCH(QString, hubs);
        QFETCH(QString, rows);
        testenv::use_host(host);
        const Temps temps = hwinfo::read_dimm_temps();
        QCOMPARE(text(temps), hubs);
        const QString dmi = testenv::host(host) + QStringLiteral("/dmidecode-memory.txt");
        const hwinfo::RamInventory inv = hwinfo::parse_dmidecode(QString::fromUtf8(testenv::read_file(dmi)));
        QStringList got;
        for (const std::optional<double>& t : hwinfo::pair_with_modules(inv.module_slots, temps))
            got << (t ? QString::number(*t) : QStringLiteral("-"));
        QCOMPARE(got.join(' '), rows);
    }

    // Where each module's hub answers, from the locators boards write (public
    // dmidecode listings of DDR5 desktops and laptops): slot k is the hub
    // at 0x50 + k. Every address answers here, hub 0x5k reading 40 + k °C,
    // so each row shows the temperature of exactly the hub its slot names;
    // a locator no board writes this way shows none, never a guess.
    void locator_table_data()
    {
        QTest::addColumn<QString>("locator");
        QTest::addColumn<QString>("bank");
        QTest::addColumn<int>("hub");  // 0: none
        QTest::addColumn<QString>("row");
        const auto row = [](const char* name, const char* locator, const char* bank, int hub) {
            QTest::newRow(name) << QString::fromLatin1(locator) << QString::fromLatin1(bank) << hub
                                << (hub ? QString::number(40 + hub - 0x50) : QStringLiteral("-"));
        };
        // Intel 12th-14th generation desktops and laptops (ASUS, Gigabyte,
        // ASRock, Dell, Lenovo): one channel per memory controller.
        row("Intel A1", "Controller0-ChannelA-DIMM0", "BANK 0", 0x50);
        row("Intel A2", "Controller0-ChannelA-DIMM1", "BANK 0", 0x51);
        row("Intel B1", "Controller1-ChannelA-DIMM0", "BANK 0", 0x52);
        row("Intel B2", "Controller1-ChannelA-DIMM1", "BANK 0", 0x53);
        // MSI Intel boards name the slot as printed; two-slot boards.
        row("MSI A1", "Controller0-DIMMA1", "BANK 0", 0x50);
        row("MSI A2", "Controller0-DIMMA2", "BANK 0", 0x51);
        row("MSI B1", "Controller1-DIMMB1", "BANK 0", 0x52);
        row("MSI B2", "Controller1-DIMMB2", "BANK 0", 0x53);
        row("two slots, second controller", "Controller1-DIMM0", "BANK 0", 0x52);
        // AMD AM5 desktops and Ryzen laptops.
        row("AMD A1", "DIMM 0", "P0 CHANNEL A", 0x50);
        row("AMD A2", "DIMM 1", "P0 CHANNEL A", 0x51);
        row("AMD B1", "DIMM 0", "P0 CHANNEL B", 0x52);
        row("AMD B2", "DIMM 1", "P0 CHANNEL B", 0x53);
        // Slots named as printed (ASUS, Gigabyte, newer MSI AM5 firmware).
        row("DIMM_A2", "DIMM_A2", "BANK 1", 0x51);
        row("DIMM_B2", "DIMM_B2", "BANK 3", 0x53);
        row("DIMMA1", "DIMMA1", "BANK 0", 0x50);
        row("A2 alone", "A2", "", 0x51);
        // Earlier Intel boards and NUCs.
        row("ChannelB-DIMM0", "ChannelB-DIMM0", "BANK 2", 0x52);
        row("NUC bank", "SODIMM1", "CHANNEL B DIMM1", 0x53);
        // Not understood: no temperature.
        row("controller with channel B", "Controller1-ChannelB-DIMM0", "BANK 2", 0);
        row("soldered LPDDR5", "Controller0-ChannelA", "BANK 0", 0);
        row("third place in a channel", "DIMM 2", "P0 CHANNEL A", 0);
        row("second socket", "DIMM 0", "P1 CHANNEL A", 0);
        row("beyond the eight addresses", "DIMM 0", "P0 CHANNEL E", 0);
        row("no channel", "DIMM 0", "BANK 0", 0);
        row("unknown form", "Slot 3", "", 0);
    }
    void locator_table()
    {
        QFETCH(QString, locator);
        QFETCH(QString, bank);
        Temps hubs;
        for (int k = 0; k < 8; ++k)
            hubs.push_back({k, 40.0 + k});
        QTEST(rows(listing({{locator, bank}}), hubs), "row");
    }

    // Whole machines: each module row beside its own hub.
    void machines_data()
    {
        QTest::addColumn<QString>("dmidecode");
        QTest::addColumn<Temps>("hubs");
        QTest::addColumn<QString>("rows");
        const QString four = listing({{"Controller0-ChannelA-DIMM0", "BANK 0"},
                                      {"Controller0-ChannelA-DIMM1", "BANK 0"},
                                      {"Controller1-ChannelA-DIMM0", "BANK 0"},
                                      {"Controller1-ChannelA-DIMM1", "BANK 0"}});
        QTest::newRow("Intel, four modules") << four << Temps{{0, 31.0}, {1, 34.0}, {2, 35.0}, {3, 47.0}}
                                             << "31 34 35 47";
        QTest::newRow("Intel, B1's hub fails") << four << Temps{{0, 31.0}, {1, 34.0}, {3, 47.0}} << "31 34 - 47";
        QTest::newRow("Intel, two modules in the second slots")
            << listing({{"Controller0-ChannelA-DIMM1", "BANK 0"}, {"Controller1-ChannelA-DIMM1", "BANK 0"}})
            << Temps{{1, 38.0}, {3, 47.0}} << "38 47";
        QTest::newRow("AMD, A2 and B2") << listing({{"DIMM 1", "P0 CHANNEL A"}, {"DIMM 1", "P0 CHANNEL B"}})
                                        << Temps{{1, 45.0}, {3, 47.0}} << "45 47";
        QTest::newRow("AMD, A2's hub fails") << listing({{"DIMM 1", "P0 CHANNEL A"}, {"DIMM 1", "P0 CHANNEL B"}})
                                             << Temps{{3, 47.0}} << "- 47";
        QTest::newRow("hubs on a later adapter") << listing({{"DIMM_A2", "BANK 1"}, {"DIMM_B2", "BANK 3"}})
                                                 << Temps{{9, 36.0}, {11, 37.0}} << "36 37";
        QTest::newRow("one address on two adapters: neither")
            << listing({{"DIMM_A2", "BANK 1"}, {"DIMM_B2", "BANK 3"}}) << Temps{{1, 36.0}, {9, 50.0}, {3, 37.0}}
            << "- 37";
        // Firmware that gives every module the same locators: no hub is
        // any one module's.
        QTest::newRow("one slot named twice") << listing({{"DIMM 0", "P0 CHANNEL A"}, {"DIMM 0", "P0 CHANNEL A"}})
                                              << Temps{{0, 40.0}, {2, 41.0}} << "- -";
        QTest::newRow("locators not understood") << listing({{"Slot 1", ""}, {"Slot 2", ""}})
                                                 << Temps{{0, 40.0}, {1, 41.0}} << "- -";
        QTest::newRow("no hub answers") << four << Temps{} << "- - - -";
    }
    void machines()
    {
        QFETCH(QString, dmidecode);
        QFETCH(Temps, hubs);
        QTEST(rows(dmidecode, hubs), "rows");
    }

    // The poller's thread, stuck in a read when its window's end let it go
    // (taken out of the object tree, as the window does with a thread that
    // does not end in time), is deleted once it has ended: by the poller's
    // end when it has ended by then, else when it ends. Never destroyed
    // while it runs, never lost.
    void poller_thread_let_go_is_not_lost_data()
    {
        QTest::addColumn<bool>("ended_before_the_poller");
        QTest::newRow("ended before the poller goes") << true;
        QTest::newRow("ends after the poller went") << false;
    }
    void poller_thread_let_go_is_not_lost()
    {
        QFETCH(bool, ended_before_the_poller);
        auto in_read = std::make_shared<QSemaphore>();
        auto release = std::make_shared<QSemaphore>();
        auto poller = std::make_unique<DimmTempPoller>([in_read, release] {
            in_read->release();
            release->acquire();
            return Temps{};
        });
        QPointer<QThread> thread = poller->findChild<QThread*>();
        QVERIFY(thread);
        poller->set_active(true);
        QVERIFY(in_read->tryAcquire(1, testenv::HANG_MS));
        // The window's end: asked to quit, not ended in time, let go.
        thread->quit();
        thread->setParent(nullptr);
        if (ended_before_the_poller) {
            release->release();
            QVERIFY(thread->wait(testenv::HANG_MS));
            poller.reset();
        } else {
            poller.reset();
            QVERIFY(thread);  // still running: not destroyed
            release->release();
        }
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), testenv::HANG_MS);
    }
};

ZANDREL_TEST_MAIN(TestDimmTemp)
#include "tst_dimm_temp.moc"
