#include "support/testenv.h"

#include "zandrel_pro/hwinfo_ram.h"

#include <QFile>

#include <optional>

using hwinfo::RamInventory;

namespace {

struct Dimm {
    QString size;
    QString type;
    QString speed;
    QString configured;  // a null text: no such line
    QString maker;
    QString part;
};

Dimm D(const char* size, const char* type, const char* speed = nullptr, const char* configured = nullptr,
       const char* maker = "Unknown", const char* part = "Unknown")
{
    return {QString::fromUtf8(size), QString::fromUtf8(type), QString::fromUtf8(speed),
            QString::fromUtf8(configured), QString::fromUtf8(maker), QString::fromUtf8(part)};
}

// One "Memory Device" section as dmidecode prints it, the `n`th of an AM5
// board's second slots (A2, B2, ...).
QString device(const Dimm& d, int n)
{
    QString s = QStringLiteral("Handle 0x0040, DMI type 17, 92 bytes\nMemory Device\n"
                               "\tArray Handle: 0x003F\n\tTotal Width: 64 bits\n");
    s += QStringLiteral("\tSize: %1\n\tForm Factor: DIMM\n\tLocator: DIMM 1\n\tBank Locator: P0 CHANNEL %2\n")
             .arg(d.size, QChar(u'A' + n));
    s += QStringLiteral("\tType: %1\n\tType Detail: Synchronous Unbuffered (Unregistered)\n").arg(d.type);
    if (!d.speed.isNull())
        s += QStringLiteral("\tSpeed: %1\n").arg(d.speed);
    s += QStringLiteral("\tManufacturer: %1\n\tSerial Number: 00000000\n").arg(d.maker);
    s += QStringLiteral("\tPart Number: %1   \n\tRank: 1\n").arg(d.part);
    if (!d.configured.isNull())
        s += QStringLiteral("\tConfigured Memory Speed: %1\n").arg(d.configured);
    s += QStringLiteral("\tMinimum Voltage: 1.1 V\n\n");
    return s;
}

QString dump(std::initializer_list<Dimm> dimms)
{
    QString s = QStringLiteral("# dmidecode 3.4\nGetting SMBIOS data from sysfs.\nSMBIOS 3.5.0 present.\n\n"
                               "Handle 0x003F, DMI type 16, 23 bytes\nPhysical Memory Array\n"
                               "\tLocation: System Board Or Motherboard\n\tMaximum Capacity: 128 GB\n"
                               "\tNumber Of Devices: 4\n\n");
    int n = 0;
    for (const Dimm& d : dimms)
        s += device(d, n++);
    return s;
}

const Dimm GSKILL = D("16384 MB", "DDR5", "6400 MT/s", "6000 MT/s", "G Skill Intl", "F5-6000J3038F16G");
const QString GSKILL_LINE = QStringLiteral("16GB DDR5-6000 G.Skill F5-6000J3038F16G");
const QString GSKILL_SUMMARY = QStringLiteral("2×16 GB (32 GB) DDR5-6000 (G Skill Intl)");

QString log_path()
{
    return testenv::root() + QStringLiteral("/tools.log");
}

// A fake tool that logs "<name> <args>" and prints `output` with `status`.
void tool(const QString& name, const QString& output, int status)
{
    const QString out = testenv::root() + QStringLiteral("/%1.out").arg(name);
    testenv::write_file(out, output.toUtf8());
    testenv::fake_tool(name, QStringLiteral("echo \"%1 $*\" >> '%2'\ncat '%3'\nexit %4")
                                 .arg(name, log_path(), out)
                                 .arg(status));
}

QStringList calls()
{
    return QString::fromUtf8(testenv::read_file(log_path())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

class TestHwinfoRam : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        testenv::fresh();
        testenv::clear_fake_tools();
        testenv::use_host(QStringLiteral("intel-nvidia"));  // MemTotal 31.1 GiB
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("modules");

        QTest::newRow("two equal G.Skill modules") << dump({GSKILL, GSKILL}) << GSKILL_SUMMARY
                                                   << QStringList{GSKILL_LINE, GSKILL_LINE};
        QTest::newRow("unknown maker and part")
            << dump({D("8 GB", "DDR4", "3200 MT/s", nullptr, "Unknown", "Unknown")})
            << QStringLiteral("8 GB DDR4-3200") << QStringList{"8GB DDR4-3200"};
        QTest::newRow("unequal sizes, no count")
            << dump({D("16 GB", "DDR4", "3200 MT/s", "3200 MT/s", "Kingston", "KF432C16BB/16"),
                     D("8 GB", "DDR4", "3200 MT/s", "2933 MT/s", "Kingston", "KF432C16BB/8")})
            << QStringLiteral("24 GB DDR4-3200 (Kingston)")
            << QStringList{"16GB DDR4-3200 Kingston KF432C16BB/16 CL16", "8GB DDR4-2933 Kingston KF432C16BB/8 CL16"};
        QTest::newRow("empty and unknown slots")
            << dump({D("No Module Installed", "Unknown", "Unknown", "Unknown", "NO DIMM", "NO DIMM"),
                     D("Unknown", "DDR5", "4800 MT/s"),
                     D("32 GB", "DDR5", "4800 MT/s", "4800 MT/s", "Samsung", "M425R4GA3BB0-CWMOD")})
            << QStringLiteral("32 GB DDR5-4800 (Samsung)") << QStringList{"32GB DDR5-4800 Samsung M425R4GA3BB0-CWMOD"};
        QTest::newRow("MB sizes: 512 MB dropped, 2048 MB kept")
            << dump({D("512 MB", "DDR2", "667 MT/s"), D("2048 MB", "DDR3", "1600 MT/s")})
            << QStringLiteral("2 GB DDR3-1600") << QStringList{"2GB DDR3-1600"};
        QTest::newRow("mixed types and makers")
            << dump({D("16 GB", "DDR5", "5600 MT/s", nullptr, "Corsair", "CMK32GX5M2B5600C36"),
                     D("16 GB", "DDR4", "3600 MT/s", nullptr, "A-DATA Technology", "AX4U360016G18I-CL18")})
            << QStringLiteral("2×16 GB (32 GB) DDR4-5600 (A-DATA Technology)")
            << QStringList{"16GB DDR5-5600 Corsair CMK32GX5M2B5600C36 CL36",
                           "16GB DDR4-3600 A-DATA Technology AX4U360016G18I-CL18 CL18"};
        QTest::newRow("speeds without a type")
            << dump({D("16 GB", "Other", "4800 MT/s"), D("16 GB", "Unknown", "5200 MT/s")})
            << QStringLiteral("2×16 GB (32 GB) 5200 MT/s") << QStringList{"16GB", "16GB"};
        QTest::newRow("configured speed unknown hides the speed")
            << dump({D("8 GB", "DDR4", "3200 MT/s", "Unknown")}) << QStringLiteral("8 GB DDR4")
            << QStringList{"8GB DDR4"};
        QTest::newRow("maker spellings")
            << dump({D("8 GB", "DDR4", "3200 MT/s", nullptr, "g.skill", "F4-3200C16-8GVKB"),
                     D("8 GB", "DDR4", "3200 MT/s", nullptr, "G  SKILL INTL.", "F4-3200C14-8GTZ"),
                     D("8 GB", "DDR4", "3200 MT/s", nullptr, "Crucial Technology Intl", "BL8G32C16U4B.M8FE1")})
            << QStringLiteral("3×8 GB (24 GB) DDR4-3200 (Crucial Technology Intl)")
            << QStringList{"8GB DDR4-3200 g.skill F4-3200C16-8GVKB CL16", "8GB DDR4-3200 G.Skill F4-3200C14-8GTZ CL14",
                           "8GB DDR4-3200 Crucial Technology BL8G32C16U4B.M8FE1 CL16"};
        QTest::newRow("sizes that are not numbers")
            << dump({D("16GiB", "DDR5"), D("about 8 GB", "DDR5"), D("0 GB", "DDR5")}) << QString() << QStringList();
        // The total of what is read must fit: a sum past 2^63 - 1 is unknown,
        // never a wrapped number.
        QTest::newRow("total at the limit")
            << dump({D("9223372036854775806 GB", "DDR5"), D("1 GB", "DDR5")})
            << QStringLiteral("9223372036854775807 GB DDR5") << QStringList{"9223372036854775806GB DDR5", "1GB DDR5"};
        QTest::newRow("sizes adding past the limit")
            << dump({D("9223372036854775807 GB", "DDR5"), D("9223372036854775807 GB", "DDR5")}) << QString()
            << QStringList();
        QTest::newRow("one size past the limit")
            << dump({D("9223372036854775808 GB", "DDR5"), D("8 GB", "DDR5")}) << QStringLiteral("8 GB DDR5")
            << QStringList{"8GB DDR5"};
        QTest::newRow("no module at all") << QStringLiteral("# dmidecode 3.4\n/sys/firmware/dmi/tables/smbios_entry_point: "
                                                            "Permission denied\n")
                                          << QString() << QStringList();
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, summary);
        QFETCH(QStringList, modules);
        const RamInventory inv = hwinfo::parse_dmidecode(text);
        QCOMPARE(inv.summary, summary);
        QCOMPARE(inv.modules, modules);
        QCOMPARE(inv.module_slots.size(), size_t(modules.size()));
    }

    void recorded_host_slots()
    {
        const RamInventory inv =
            hwinfo::parse_dmidecode(QString::fromUtf8(testenv::read_file(testenv::host("ryzen-radeon") + "/dmidecode-memory.txt")));
        QCOMPARE(inv.modules.size(), 2);
        QCOMPARE(inv.module_slots, (std::vector<int>{1, 3}));  // A2 and B2
    }

    // The probe chain: the user's dmidecode, then pkexec, then the size
    // alone; what it found is cached byte for byte as the one-line JSON.
    void chain_data()
    {
        QTest::addColumn<int>("user_status");
        QTest::addColumn<QString>("user_out");
        QTest::addColumn<int>("root_status");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QByteArray>("cache");

        const QString good = dump({GSKILL, GSKILL});
        const QByteArray good_cache = "{\"ram\": \"2\\u00d716 GB (32 GB) DDR5-6000 (G Skill Intl)\", \"modules\": "
                                      "[\"16GB DDR5-6000 G.Skill F5-6000J3038F16G\", "
                                      "\"16GB DDR5-6000 G.Skill F5-6000J3038F16G\"], \"locators\": [[\"DIMM 1\", "
                                      "\"P0 CHANNEL A\"], [\"DIMM 1\", \"P0 CHANNEL B\"]]}";
        const QByteArray size_cache = "{\"ram\": \"31 GB\", \"modules\": []}";
        // Both by absolute path, from the system's folders.
        const QString root_run = "pkexec " + testenv::bin_dir() + "/dmidecode -t memory";
        QTest::newRow("user run suffices, no prompt")
            << 0 << good << 0 << QStringList{"dmidecode -t memory"} << good_cache;
        QTest::newRow("user run fails, pkexec reads")
            << 1 << QString() << 0 << QStringList{"dmidecode -t memory", root_run} << good_cache;
        QTest::newRow("prompt cancelled: size only")
            << 1 << QString() << 126 << QStringList{"dmidecode -t memory", root_run}
            << size_cache;
        QTest::newRow("user run finds no module, pkexec reads")
            << 0 << dump({}) << 0 << QStringList{"dmidecode -t memory", root_run} << good_cache;
    }
    void chain()
    {
        QFETCH(int, user_status);
        QFETCH(QString, user_out);
        QFETCH(int, root_status);
        QFETCH(QStringList, calls);
        QFETCH(QByteArray, cache);
        tool(QStringLiteral("dmidecode"), user_out, user_status);
        tool(QStringLiteral("pkexec"), dump({GSKILL, GSKILL}), root_status);
        std::optional<testenv::PlantedTools> planted;
        planted.emplace(QStringList{"dmidecode", "pkexec"});

        const QString summary = hwinfo::ram_summary();
        QVERIFY(!planted->ran());
        planted.reset();
        QCOMPARE(::calls(), calls);
        QCOMPARE(testenv::read_file(hwinfo::ram_cache_path()), cache);
        QCOMPARE(summary, root_status == 126 ? QStringLiteral("31 GB") : GSKILL_SUMMARY);

        // Later calls, also in later runs, come from the cache alone.
        QFile::remove(log_path());
        QCOMPARE(hwinfo::ram_summary(), summary);
        const QStringList lines = root_status == 126 ? QStringList() : QStringList{GSKILL_LINE, GSKILL_LINE};
        QCOMPARE(hwinfo::ram_modules(), lines);
        QCOMPARE(::calls(), QStringList());
    }

    void missing_tools_fall_back_to_size()
    {
        // Neither tool among the system's: no module lines, the size is the
        // summary; the ones on the user's PATH are not asked.
        const testenv::PlantedTools planted({"dmidecode", "pkexec"});
        QCOMPARE(hwinfo::ram_modules(), QStringList());
        QCOMPARE(hwinfo::ram_summary(), QStringLiteral("31 GB"));
        QVERIFY(!planted.ran());
    }

    void cache_forms_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("modules");
        QTest::addColumn<int>("runs");
        QTest::newRow("summary without modules key") << QByteArray("{\"ram\": \"64 GB\"}") << "64 GB" << QStringList() << 0;
        QTest::newRow("modules only") << QByteArray("{\"modules\": [\"8GB DDR4\"]}") << "8 GB DDR4-3200"
                                      << QStringList{"8GB DDR4"} << 1;
        QTest::newRow("malformed") << QByteArray("{\"ram\": ") << "8 GB DDR4-3200" << QStringList{"8GB DDR4-3200"} << 1;
        QTest::newRow("not an object") << QByteArray("[\"64 GB\"]") << "8 GB DDR4-3200" << QStringList{"8GB DDR4-3200"}
                                       << 1;
    }
    void cache_forms()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, summary);
        QFETCH(QStringList, modules);
        QFETCH(int, runs);
        testenv::write_file(hwinfo::ram_cache_path(), content);
        tool(QStringLiteral("dmidecode"), dump({D("8 GB", "DDR4", "3200 MT/s")}), 0);
        tool(QStringLiteral("pkexec"), QString(), 1);
        QCOMPARE(hwinfo::ram_modules(), modules);
        QCOMPARE(hwinfo::ram_summary(), summary);
        QCOMPARE(::calls().size(), runs);
    }

    // The cache keeps each module's locators and the slots follow from
    // them as this program reads them; a cache from before keeps its slots.
    void cached_slots_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QList<int>>("expected");
        const QByteArray modules = "\"modules\": [\"16GB DDR5\", \"16GB DDR5\"]";
        QTest::newRow("locators") << "{\"ram\": \"32 GB\", " + modules
                                         + ", \"locators\": [[\"Controller0-ChannelA-DIMM1\", \"BANK 0\"], "
                                           "[\"Controller1-ChannelA-DIMM1\", \"BANK 0\"]]}"
                                  << QList<int>{1, 3};
        QTest::newRow("slots only") << "{\"ram\": \"32 GB\", " + modules + ", \"slots\": [1, 3]}" << QList<int>{1, 3};
        QTest::newRow("locators for some modules: slots") << "{\"ram\": \"32 GB\", " + modules
                                                                 + ", \"slots\": [0, 2], \"locators\": "
                                                                   "[[\"DIMM 1\", \"P0 CHANNEL A\"]]}"
                                                          << QList<int>{0, 2};
        QTest::newRow("neither") << "{\"ram\": \"32 GB\", " + modules + "}" << QList<int>{};
    }
    void cached_slots()
    {
        QFETCH(QByteArray, content);
        QFETCH(QList<int>, expected);
        testenv::write_file(hwinfo::ram_cache_path(), content);
        const RamInventory inv = hwinfo::ram_inventory(false);
        QCOMPARE(inv.modules.size(), 2);
        QCOMPARE(inv.module_slots, std::vector<int>(expected.begin(), expected.end()));
    }
};

ZANDREL_TEST_MAIN(TestHwinfoRam)
#include "tst_hwinfo_ram.moc"
