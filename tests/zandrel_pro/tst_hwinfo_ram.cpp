/*
 * Checks how dmidecode text becomes a RamInventory, and how that inventory is probed, cached and
 * reported. Parsing is tested on text that dump() and device() build from short Dimm records. The
 * probe tests install fake dmidecode and pkexec scripts; where these are made with tool(), they
 * log their calls, so calls() shows which one ran and in what order. The fakes, and a prepared
 * cache file if there is one, must be in place before the first hwinfo call, because that call
 * decides whether a tool is started and what is written for later calls.
 */
#include "support/testenv.h"

#include "zandrel_pro/hwinfo_ram.h"

#include <QFile>

#include <optional>

using hwinfo::RamInventory;

namespace {

// The values of one slot as dmidecode words them. Null and the word Unknown are different cases:
// null leaves out the whole speed line, while Unknown prints the line with that word in it, and
// the parser answers the two differently.
struct Dimm {
    QString size;
    QString type;
    QString speed;
    QString configured;  // a null text: no such line
    QString maker;
    QString part;
};

// fromUtf8 turns a null pointer into a null QString, which is what device() tests for, so an
// omitted speed means a missing line and not an empty value.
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
    // The channel letter follows n: 0 gives P0 CHANNEL A and 1 gives P0 CHANNEL B. The Locator is
    // DIMM 1 whatever n is, so the bank locator alone tells two equal modules apart.
    s += QStringLiteral("\tSize: %1\n\tForm Factor: DIMM\n\tLocator: DIMM 1\n\tBank Locator: P0 CHANNEL %2\n")
             .arg(d.size, QChar(u'A' + n));
    s += QStringLiteral("\tType: %1\n\tType Detail: Synchronous Unbuffered (Unregistered)\n").arg(d.type);
    if (!d.speed.isNull())
        s += QStringLiteral("\tSpeed: %1\n").arg(d.speed);
    s += QStringLiteral("\tManufacturer: %1\n\tSerial Number: 00000000\n").arg(d.maker);
    // The blanks after the part number must not reach the module line; the expected texts have
    // none, neither at the end nor before a CL figure.
    s += QStringLiteral("\tPart Number: %1   \n\tRank: 1\n").arg(d.part);
    if (!d.configured.isNull())
        s += QStringLiteral("\tConfigured Memory Speed: %1\n").arg(d.configured);
    s += QStringLiteral("\tMinimum Voltage: 1.1 V\n\n");
    return s;
}

// An empty list still gives the header and the array section, a readable dump without a module,
// which chain_data() uses for a run that succeeds but finds nothing. The array's maximum of 128 GB
// is a size that the parser must not count as a module.
QString dump(std::initializer_list<Dimm> dimms)
{
    QString s = QStringLiteral("# dmidecode 3.4\nGetting SMBIOS data from sysfs.\nSMBIOS 3.5.0 present.\n\n"
                               "Handle 0x003F, DMI type 16, 23 bytes\nPhysical Memory Array\n"
                               "\tLocation: System Board Or Motherboard\n\tMaximum Capacity: 128 GB\n"
                               "\tNumber Of Devices: 4\n\n");
    // Counted for each entry given, also for an empty slot, so a module keeps the channel letter
    // of its position in the list.
    int n = 0;
    for (const Dimm& d : dimms)
        s += device(d, n++);
    return s;
}

// Rated at 6400 and configured at 6000, so DDR5-6000 in a result proves that the configured speed
// wins. The size is in MB: 16384 / 1024 = 16.
const Dimm GSKILL = D("16384 MB", "DDR5", "6400 MT/s", "6000 MT/s", "G Skill Intl", "F5-6000J3038F16G");
const QString GSKILL_LINE = QStringLiteral("16GB DDR5-6000 G.Skill F5-6000J3038F16G");
// The summary keeps the maker as dmidecode spells it, while the module line has the tidied
// G.Skill.
const QString GSKILL_SUMMARY = QStringLiteral("2×16 GB (32 GB) DDR5-6000 (G Skill Intl)");

QString log_path()
{
    return testenv::root() + QStringLiteral("/tools.log");
}

// A fake tool that logs "<name> <args>" and prints `output` with `status`.
void tool(const QString& name, const QString& output, int status)
{
    // The output goes through a file and cat, so its tabs, quotes and line breaks need no escaping
    // in the shell script.
    const QString out = testenv::root() + QStringLiteral("/%1.out").arg(name);
    testenv::write_file(out, output.toUtf8());
    // Both fakes append to one log, so the order of its lines is the order of the runs. The arg()
    // with three texts fills %1 to %3 in one pass, and the second one then fills %4.
    testenv::fake_tool(name, QStringLiteral("echo \"%1 $*\" >> '%2'\ncat '%3'\nexit %4")
                                 .arg(name, log_path(), out)
                                 .arg(status));
}

QStringList calls()
{
    // Skipping empty parts drops the piece after the last line break. A log that was removed reads
    // as no calls, which the cache checks rely on.
    return QString::fromUtf8(testenv::read_file(log_path())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

class TestHwinfoRam : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each data row too. The rows of chain() depend on it: a cache left
    // by one row would keep the next from starting a tool.
    void init()
    {
        testenv::fresh();
        testenv::clear_fake_tools();
        // This host's MemTotal is 32617016 KiB; divided by 1048576 that is 31.1, which the
        // size-only summary shows as 31 GB.
        testenv::use_host(QStringLiteral("intel-nvidia"));  // MemTotal 31.1 GiB
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        // An empty summary together with an empty module list means that no module could be read
        // from the text.
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("modules");

        QTest::newRow("two equal G.Skill modules") << dump({GSKILL, GSKILL}) << GSKILL_SUMMARY
                                                   << QStringList{GSKILL_LINE, GSKILL_LINE};
        // Without a configured speed the rated one is used, and a maker or part given as Unknown
        // is left out of both texts.
        QTest::newRow("unknown maker and part")
            << dump({D("8 GB", "DDR4", "3200 MT/s", nullptr, "Unknown", "Unknown")})
            << QStringLiteral("8 GB DDR4-3200") << QStringList{"8GB DDR4-3200"};
        // 16 + 8 = 24, and since the sizes differ there is no count in front. The second module
        // line shows its configured 2933, while the summary shows 3200. CL16 is taken from the C16
        // in the part number.
        QTest::newRow("unequal sizes, no count")
            << dump({D("16 GB", "DDR4", "3200 MT/s", "3200 MT/s", "Kingston", "KF432C16BB/16"),
                     D("8 GB", "DDR4", "3200 MT/s", "2933 MT/s", "Kingston", "KF432C16BB/8")})
            << QStringLiteral("24 GB DDR4-3200 (Kingston)")
            << QStringList{"16GB DDR4-3200 Kingston KF432C16BB/16 CL16", "8GB DDR4-2933 Kingston KF432C16BB/8 CL16"};
        // Slots without a readable size drop out completely: the type, speed and NO DIMM maker
        // they carry must not show in the summary.
        QTest::newRow("empty and unknown slots")
            << dump({D("No Module Installed", "Unknown", "Unknown", "Unknown", "NO DIMM", "NO DIMM"),
                     D("Unknown", "DDR5", "4800 MT/s"),
                     D("32 GB", "DDR5", "4800 MT/s", "4800 MT/s", "Samsung", "M425R4GA3BB0-CWMOD")})
            << QStringLiteral("32 GB DDR5-4800 (Samsung)") << QStringList{"32GB DDR5-4800 Samsung M425R4GA3BB0-CWMOD"};
        // Sizes are whole gigabytes, so 512 MB is less than one and is dropped, while 2048 / 1024
        // = 2 is kept.
        QTest::newRow("MB sizes: 512 MB dropped, 2048 MB kept")
            << dump({D("512 MB", "DDR2", "667 MT/s"), D("2048 MB", "DDR3", "1600 MT/s")})
            << QStringLiteral("2 GB DDR3-1600") << QStringList{"2GB DDR3-1600"};
        // Type, speed and maker are picked separately for the summary. Here the speed is that of
        // the first module and the type and maker are those of the second, which gives DDR4-5600,
        // a pair that neither module has. The module lines keep each module's own values.
        QTest::newRow("mixed types and makers")
            << dump({D("16 GB", "DDR5", "5600 MT/s", nullptr, "Corsair", "CMK32GX5M2B5600C36"),
                     D("16 GB", "DDR4", "3600 MT/s", nullptr, "A-DATA Technology", "AX4U360016G18I-CL18")})
            << QStringLiteral("2×16 GB (32 GB) DDR4-5600 (A-DATA Technology)")
            << QStringList{"16GB DDR5-5600 Corsair CMK32GX5M2B5600C36 CL36",
                           "16GB DDR4-3600 A-DATA Technology AX4U360016G18I-CL18 CL18"};
        // Other and Unknown do not count as types. A module line shows a speed only after a type,
        // so just the size is left, but the summary still gives the higher of 4800 and 5200.
        QTest::newRow("speeds without a type")
            << dump({D("16 GB", "Other", "4800 MT/s"), D("16 GB", "Unknown", "5200 MT/s")})
            << QStringLiteral("2×16 GB (32 GB) 5200 MT/s") << QStringList{"16GB", "16GB"};
        // A configured line that says Unknown does not fall back to the rated 3200. Only a missing
        // line does, as in the row with an unknown maker and part.
        QTest::newRow("configured speed unknown hides the speed")
            << dump({D("8 GB", "DDR4", "3200 MT/s", "Unknown")}) << QStringLiteral("8 GB DDR4")
            << QStringList{"8GB DDR4"};
        // The module lines turn G  SKILL INTL. into G.Skill and cut Intl from the Crucial name,
        // but leave g.skill as it is. The summary uses the maker's full text.
        QTest::newRow("maker spellings")
            << dump({D("8 GB", "DDR4", "3200 MT/s", nullptr, "g.skill", "F4-3200C16-8GVKB"),
                     D("8 GB", "DDR4", "3200 MT/s", nullptr, "G  SKILL INTL.", "F4-3200C14-8GTZ"),
                     D("8 GB", "DDR4", "3200 MT/s", nullptr, "Crucial Technology Intl", "BL8G32C16U4B.M8FE1")})
            << QStringLiteral("3×8 GB (24 GB) DDR4-3200 (Crucial Technology Intl)")
            << QStringList{"8GB DDR4-3200 g.skill F4-3200C16-8GVKB CL16", "8GB DDR4-3200 G.Skill F4-3200C14-8GTZ CL14",
                           "8GB DDR4-3200 Crucial Technology BL8G32C16U4B.M8FE1 CL16"};
        // A size must be a number, a blank and a unit, and more than zero. When each one fails
        // this, the result is the same as for no module.
        QTest::newRow("sizes that are not numbers")
            << dump({D("16GiB", "DDR5"), D("about 8 GB", "DDR5"), D("0 GB", "DDR5")}) << QString() << QStringList();
        // The total of what is read must fit: a sum past 2^63 - 1 is unknown,
        // never a wrapped number.
        QTest::newRow("total at the limit")
            << dump({D("9223372036854775806 GB", "DDR5"), D("1 GB", "DDR5")})
            << QStringLiteral("9223372036854775807 GB DDR5") << QStringList{"9223372036854775806GB DDR5", "1GB DDR5"};
        // Each size is 2^63 - 1 and can be read alone, but the sum cannot be held, so the module
        // lines are given up together with the summary.
        QTest::newRow("sizes adding past the limit")
            << dump({D("9223372036854775807 GB", "DDR5"), D("9223372036854775807 GB", "DDR5")}) << QString()
            << QStringList();
        // 2^63 itself cannot be read as a size. Unlike a sum that is too large, this costs only
        // the one module, and the 8 GB beside it still counts.
        QTest::newRow("one size past the limit")
            << dump({D("9223372036854775808 GB", "DDR5"), D("8 GB", "DDR5")}) << QStringLiteral("8 GB DDR5")
            << QStringList{"8GB DDR5"};
        // An error text has no Memory Device section, so it parses to an empty inventory and not
        // to a failure of its own.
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
        // The slots run parallel to the module lines, so a dropped module must not leave an entry
        // here either.
        QCOMPARE(inv.module_slots.size(), size_t(modules.size()));
    }

    void recorded_host_slots()
    {
        const RamInventory inv =
            hwinfo::parse_dmidecode(QString::fromUtf8(testenv::read_file(testenv::host("ryzen-radeon") + "/dmidecode-memory.txt")));
        QCOMPARE(inv.modules.size(), 2);
        // Slots are numbered two to a channel: A1 is 0, A2 is 1, B1 is 2 and B2 is 3.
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
        // What the cache was made from comes with it: each module's
        // locators, and the memory the kernel had (MemTotal, KiB). A refusal
        // keeps no size: the usable size is taken at each start.
        const QByteArray good_cache = "{\"ram\": \"2\\u00d716 GB (32 GB) DDR5-6000 (G Skill Intl)\", \"modules\": "
                                      "[\"16GB DDR5-6000 G.Skill F5-6000J3038F16G\", "
                                      "\"16GB DDR5-6000 G.Skill F5-6000J3038F16G\"], \"locators\": [[\"DIMM 1\", "
                                      "\"P0 CHANNEL A\"], [\"DIMM 1\", \"P0 CHANNEL B\"]], \"mem_total_kib\": 32617016}";
        const QByteArray size_cache = "{\"ram\": \"\", \"modules\": [], \"refused\": true, \"mem_total_kib\": 32617016}";
        // Both by absolute path, from the system's folders.
        const QString root_run = "pkexec " + testenv::bin_dir() + "/dmidecode -t memory";
        // pkexec would succeed here as well, yet it must not appear in the calls: a good first run
        // ends the chain.
        QTest::newRow("user run suffices, no prompt")
            << 0 << good << 0 << QStringList{"dmidecode -t memory"} << good_cache;
        QTest::newRow("user run fails, pkexec reads")
            << 1 << QString() << 0 << QStringList{"dmidecode -t memory", root_run} << good_cache;
        // pkexec exits with 126 when the user dismisses its prompt.
        QTest::newRow("prompt cancelled: size only")
            << 1 << QString() << 126 << QStringList{"dmidecode -t memory", root_run}
            << size_cache;
        // Exit status 0 is not enough. A run that lists no module is treated like a failed one,
        // and the chain goes on to pkexec.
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
        // This fake prints the good dump whatever its status, so the row with 126 also proves that
        // the output of a refused run is not used.
        tool(QStringLiteral("pkexec"), dump({GSKILL, GSKILL}), root_status);
        // Held in an optional so that reset() can end it in the middle of the test; ran() has to
        // be asked before that.
        std::optional<testenv::PlantedTools> planted;
        planted.emplace(QStringList{"dmidecode", "pkexec"});

        const QString summary = hwinfo::ram_summary();
        QVERIFY(!planted->ran());
        planted.reset();
        // The :: is needed because QFETCH declared a local named calls, which hides the function.
        QCOMPARE(::calls(), calls);
        QCOMPARE(testenv::read_file(hwinfo::ram_cache_path()), cache);
        QCOMPARE(summary, root_status == 126 ? QStringLiteral("31 GB") : GSKILL_SUMMARY);

        // Later calls, also in later runs, come from the cache alone.
        QFile::remove(log_path());
        QCOMPARE(hwinfo::ram_summary(), summary);
        // A refusal is cached too: the cancelled row gives no module lines and still must not
        // start a tool again.
        const QStringList lines = root_status == 126 ? QStringList() : QStringList{GSKILL_LINE, GSKILL_LINE};
        QCOMPARE(hwinfo::ram_modules(), lines);
        // The log was removed after the first call, so one more tool run would create it again and
        // show up here.
        QCOMPARE(::calls(), QStringList());
    }

    void missing_tools_fall_back_to_size()
    {
        // Neither tool among the system's: no module lines, the size is the
        // summary; the ones on the user's PATH are not asked.
        const testenv::PlantedTools planted({"dmidecode", "pkexec"});
        // No fake was installed in this test, so this first call goes through the whole chain
        // without finding a tool.
        QCOMPARE(hwinfo::ram_modules(), QStringList());
        QCOMPARE(hwinfo::ram_summary(), QStringLiteral("31 GB"));
        QVERIFY(!planted.ran());
    }

    // What a cache holds decides whether it is read again: a refusal (the
    // previous builds kept the size alone) is not, and its size is the
    // kernel's now; a module list without the locators the slots are read
    // from is (once: the new cache serves every later call).
    void cache_forms_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("modules");
        // The number of tool runs that the two calls in cache_forms() cause together: 0 means that
        // the cache was accepted, 1 that it was replaced once.
        QTest::addColumn<int>("runs");
        // The cached 64 GB must not come out. A size text without a module list counts as a
        // refusal, and the size is worked out again from MemTotal.
        QTest::newRow("old refusal: today's size") << QByteArray("{\"ram\": \"64 GB\"}") << "31 GB" << QStringList()
                                                   << 0;
        QTest::newRow("refusal") << QByteArray("{\"ram\": \"\", \"modules\": [], \"refused\": true}") << "31 GB"
                                 << QStringList() << 0;
        // The cached line has no speed, so the DDR4-3200 in the result can only come from a new
        // run.
        QTest::newRow("modules only") << QByteArray("{\"modules\": [\"8GB DDR4\"]}") << "8 GB DDR4-3200"
                                      << QStringList{"8GB DDR4-3200"} << 1;
        // Text that is not complete JSON counts as no cache, not as a refusal, so the tool is
        // asked.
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
        // This one would fail, and its call would be logged: a needless step to pkexec raises the
        // count to 2.
        tool(QStringLiteral("pkexec"), QString(), 1);
        QCOMPARE(hwinfo::ram_modules(), modules);
        QCOMPARE(hwinfo::ram_summary(), summary);
        QCOMPARE(::calls().size(), runs);
    }

    // The cache keeps each module's locators and the slots follow from
    // them as this program reads them. A cache without them, as the previous
    // builds wrote it (the slots they had read: [0, 1, 0, 1] on boards that
    // name slots "ControllerN-ChannelA-DIMMn"), is read again, as at a first
    // start: the modules get their hubs' slots.
    void cached_slots_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QList<int>>("expected");
        QTest::addColumn<int>("runs");
        const QByteArray modules = "\"modules\": [\"16GB DDR5\", \"16GB DDR5\", \"16GB DDR5\", \"16GB DDR5\"]";
        // A1 and B1 give 0 and 2. In the long names the controller tells the two channels apart,
        // so Controller1-ChannelA-DIMM1 is slot 3 and not 1.
        QTest::newRow("locators") << "{\"ram\": \"64 GB\", " + modules
                                         + ", \"locators\": [[\"Controller0-ChannelA-DIMM1\", \"BANK 0\"], "
                                           "[\"Controller1-ChannelA-DIMM1\", \"BANK 0\"], [\"A1\", \"\"], [\"B1\", \"\"]]}"
                                  << QList<int>{1, 3, 0, 2} << 0;
        QTest::newRow("the previous build's slots") << "{\"ram\": \"64 GB\", " + modules + ", \"slots\": [0, 1, 0, 1]}"
                                                    << QList<int>{0, 1, 2, 3} << 1;
        // One pair of locators for four modules is not enough, and the stored slots 0, 2, 1, 3 do
        // not fill the gap: the expected ones are those of a new run.
        QTest::newRow("locators for some modules") << "{\"ram\": \"64 GB\", " + modules
                                                          + ", \"slots\": [0, 2, 1, 3], \"locators\": "
                                                            "[[\"DIMM 1\", \"P0 CHANNEL A\"]]}"
                                                   << QList<int>{0, 1, 2, 3} << 1;
        QTest::newRow("neither") << "{\"ram\": \"64 GB\", " + modules + "}" << QList<int>{0, 1, 2, 3} << 1;
    }
    void cached_slots()
    {
        QFETCH(QByteArray, content);
        QFETCH(QList<int>, expected);
        // Replaces the host that init() chose. The cached modules add up to 64 GB, and the row
        // that expects no run needs a kernel figure that fits them.
        testenv::use_host(QStringLiteral("intel-ddr5"));
        testenv::write_file(hwinfo::ram_cache_path(), content);
        tool(QStringLiteral("dmidecode"), QString::fromUtf8(testenv::read_file(testenv::host("intel-ddr5") + "/dmidecode-memory.txt")), 0);
        const RamInventory inv = hwinfo::ram_inventory(false);
        QCOMPARE(inv.modules.size(), 4);
        QCOMPARE(inv.module_slots, std::vector<int>(expected.begin(), expected.end()));
        QTEST(int(::calls().size()), "runs");
        // This holds on both routes: an accepted cache already has the locators, and a new read
        // writes them.
        QVERIFY(testenv::read_file(hwinfo::ram_cache_path()).contains("\"locators\""));
    }

    // A cache that no longer holds the machine's memory is read again: modules
    // added since (MemTotal above the modules' sum, or moved from the MemTotal
    // the cache was made with) or taken out (far below the sum). One that
    // never matched the kernel's figure but was made with today's MemTotal is
    // not read again at every start.
    void cache_follows_the_memory_data()
    {
        QTest::addColumn<QByteArray>("cache");
        QTest::addColumn<int>("runs");
        // The JSON is left open at its end, so that a row can add a MemTotal figure or just the
        // closing brace. Its 32 GB fit the host's 31.1 GiB.
        const QByteArray two = "{\"ram\": \"2\\u00d716 GB (32 GB) DDR5\", \"modules\": [\"16GB DDR5\", \"16GB DDR5\"], "
                               "\"locators\": [[\"A1\", \"\"], [\"B1\", \"\"]]";
        // Seven entries with a comma and one without make eight modules, 128 GB against the host's
        // 31.1 GiB.
        const QByteArray eight = "{\"ram\": \"8\\u00d716 GB (128 GB) DDR5\", \"modules\": [" + QByteArray("\"16GB DDR5\", ").repeated(7)
                                 + "\"16GB DDR5\"], \"locators\": [" + QByteArray("[\"A1\", \"\"], ").repeated(7) + "[\"A1\", \"\"]]";
        QTest::newRow("fits, as written") << two + ", \"mem_total_kib\": 32617016}" << 0;
        // 32617016 - 32600000 = 17016 KiB, about 17 MiB, which is far too little to mean a changed
        // module.
        QTest::newRow("MemTotal moved by some MiB") << two + ", \"mem_total_kib\": 32600000}" << 0;
        // The modules' sum still fits the host, so the recorded figure alone causes the run: it is
        // about half of today's.
        QTest::newRow("made with less memory") << two + ", \"mem_total_kib\": 16300000}" << 1;
        QTest::newRow("no MemTotal, fits") << two + "}" << 0;
        // Modules of 16 GB in total cannot give the kernel 31.1 GiB, so the list must be out of
        // date.
        QTest::newRow("no MemTotal, modules added") << QByteArray("{\"ram\": \"16 GB\", \"modules\": [\"16GB DDR5\"], "
                                                                  "\"locators\": [[\"A1\", \"\"]]}")
                                                    << 1;
        QTest::newRow("no MemTotal, modules taken out") << eight + "}" << 1;
        // The same eight modules as in the row before, but the recorded MemTotal equals today's,
        // and that outweighs the poor fit.
        QTest::newRow("never matched, same MemTotal") << eight + ", \"mem_total_kib\": 32617016}" << 0;
    }
    void cache_follows_the_memory()
    {
        QFETCH(QByteArray, cache);
        testenv::write_file(hwinfo::ram_cache_path(), cache);
        tool(QStringLiteral("dmidecode"), dump({GSKILL, GSKILL}), 0);
        const RamInventory inv = hwinfo::ram_inventory(false);
        QTEST(int(::calls().size()), "runs");
        QVERIFY(!inv.modules.isEmpty());
        // Read again or not, the next call reads the cache alone.
        QFile::remove(log_path());
        // The whole inventory is compared, so the cache must give back just what the first call
        // returned.
        QCOMPARE(hwinfo::ram_inventory(false), inv);
        QCOMPARE(::calls(), QStringList());
    }

    // What failed is said: "needs root" only when rights were what failed.
    void failure_says_what_failed_data()
    {
        // Shell code for the two fakes. It is installed directly and not through tool(), because
        // these cases write to stderr or choose their own output and status.
        QTest::addColumn<QString>("user_script");
        QTest::addColumn<QString>("root_script");
        QTest::addColumn<QString>("line");
        const QString tail = QStringLiteral(". The RAM panel shows the usable size only.\n");
        // Both runs fail over rights, so the line says that root is needed. Status 126 is put into
        // words as a dismissed prompt and not shown as a number.
        QTest::newRow("refused prompt")
            << "echo '/sys/firmware/dmi/tables/smbios_entry_point: Permission denied' >&2\nexit 1"
            << "exit 126"
            << "[Zandrel] Memory inventory needs root (dmidecode): dmidecode failed (exit status 1): "
               "/sys/firmware/dmi/tables/smbios_entry_point: Permission denied; the administrator prompt was dismissed"
                   + tail;
        // A virtual machine without SMBIOS, run as root: nothing about rights.
        QTest::newRow("no SMBIOS")
            << "echo '# dmidecode 3.4'\necho '# No SMBIOS nor DMI entry point found, sorry.'\nexit 0"
            << "echo '# No SMBIOS nor DMI entry point found, sorry.'\nexit 0"
            << "[Zandrel] Memory inventory unavailable: dmidecode found no memory module: # No SMBIOS nor DMI entry point "
               "found, sorry.; pkexec dmidecode found no memory module: # No SMBIOS nor DMI entry point found, sorry."
                   + tail;
        // Neither run says a word about rights, so the line says unavailable and quotes the status
        // and the stderr text of both.
        QTest::newRow("broken tool") << "echo 'dmidecode: Bad address' >&2\nexit 2"
                                     << "echo 'dmidecode: Bad address' >&2\nexit 2"
                                     << "[Zandrel] Memory inventory unavailable: dmidecode failed (exit status 2): "
                                        "dmidecode: Bad address; pkexec dmidecode failed (exit status 2): dmidecode: Bad address"
                                            + tail;
    }
    void failure_says_what_failed()
    {
        QFETCH(QString, user_script);
        QFETCH(QString, root_script);
        testenv::fake_tool(QStringLiteral("dmidecode"), user_script);
        testenv::fake_tool(QStringLiteral("pkexec"), root_script);
        // Must exist before ram_summary() is called, since the message is printed during the
        // probe.
        testenv::StderrCapture err;
        QCOMPARE(hwinfo::ram_summary(), QStringLiteral("31 GB"));
        // The captured text is compared as a whole, so a second message would fail the test too.
        QTEST(err.text(), "line");
    }
};

ZANDREL_TEST_MAIN(TestHwinfoRam)
#include "tst_hwinfo_ram.moc"
