#include "support/testenv.h"

#include "zandrel/kept_files.h"
#include "zandrel/paths.h"
#include "zandrel/runner.h"
#include "zandrel_pro/fan_sensor.h"
#include "zandrel_pro/hwinfo.h"

#include <QFile>
#include <QRegularExpression>

using fan_sensor::CpuFanSelection;
using fan_sensor::FanReading;
using Fans = std::vector<FanReading>;

// Lets a list of fans travel through a test data column, as addColumn and QFETCH need a registered
// type.
Q_DECLARE_METATYPE(Fans)

namespace {

// Handed to the code under test in place of the running kernel's release, and used by
// module_file() for its folder; the two must agree or no module is found.
const QString RELEASE = QStringLiteral("6.1.0-test-amd64");

QString host_dir()
{
    return testenv::root() + QStringLiteral("/host");
}

// One fan input of hwmon<n> (chip `chip`); a null label: no label file.
void fan(int n, const QString& chip, int index, const QByteArray& rpm, const QString& label = QString())
{
    // Repeated calls with the same n and chip add fans to one chip; the name file is simply
    // written again with the same text.
    const QString dir = host_dir() + QStringLiteral("/sys/class/hwmon/hwmon%1").arg(n);
    testenv::write_file(dir + QStringLiteral("/name"), chip.toUtf8() + '\n');
    testenv::write_file(dir + QStringLiteral("/fan%1_input").arg(index), rpm + '\n');
    // Null and empty differ here: an empty but non-null label would write a blank label file, so
    // cpu_fan() turns its empty labels into null ones first.
    if (!label.isNull())
        testenv::write_file(dir + QStringLiteral("/fan%1_label").arg(index), label.toUtf8() + '\n');
}

// An empty file will do as a module, since the expectations rest on its name and folder, with
// descriptions coming from the fake modinfo.
void module_file(const QString& relative)
{
    testenv::write_file(host_dir() + QStringLiteral("/lib/modules/") + RELEASE + QStringLiteral("/kernel/drivers/")
                            + relative,
                        QByteArray());
}

QString log_path()
{
    return testenv::root() + QStringLiteral("/tools.log");
}

QStringList calls(const QString& tool)
{
    QStringList out;
    for (const QString& line :
         QString::fromUtf8(testenv::read_file(log_path())).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (line.startsWith(tool + QLatin1Char(' ')))
            out << line;
    return out;
}

// modinfo answering from a table of descriptions.
void fake_modinfo()
{
    // The module name is the third argument, as the calls have the form "modinfo -F description
    // nct6775". A name outside the table fails. it87 is not in it, yet discovery() expects it as a
    // candidate, so a known chip name has to be enough without a description.
    testenv::fake_tool(QStringLiteral("modinfo"), QStringLiteral(R"(echo "modinfo $*" >> '%1'
case "$3" in
    nct6775) echo "Driver for NCT6775F and compatible chips" ;;
    lm75) echo "LM75 driver" ;;
    asus_ec_sensors) echo "HW monitoring driver for ASUS motherboards that provide data via the EC" ;;
    abituguru) echo "Abit uGuru Sensor device" ;;
    dell_smm_hwmon) echo "Dell laptop SMM BIOS hwmon driver" ;;
    asus_wmi) echo "Asus Generic WMI Driver" ;;
    asus_nb_wmi) echo "Asus Notebooks WMI Hotkey Driver" ;;
    asus_tf103c_dock) echo "X86 Android tablet dock driver" ;;
    eeepc_laptop) echo "Eee PC Hotkey Driver for ASUS machines" ;;
    msi_wmi) echo "MSI laptop WMI hotkeys" ;;
    msi_ec) echo "Embedded controller driver for MSI laptops" ;;
    *) exit 1 ;;
esac)")
                                                  .arg(log_path()));
}

// pkexec, where the system tools are looked for, that logs how it was
// called and its first two arguments, keeps the third (the script) and
// exits with `status`; the shell it is asked for is the real one.
void fake_pkexec(int status)
{
    // The script is only stored and never run, so a test must set up beforehand whatever the
    // script would have changed. printf '%s' writes it without an added newline or escape
    // handling, which lets the tests compare it byte for byte.
    testenv::fake_tool(QStringLiteral("pkexec"),
                       QStringLiteral("echo \"pkexec $0 $1 $2\" >> '%1'\nprintf '%s' \"$3\" > '%2/script'\nexit %3")
                           .arg(log_path(), testenv::root())
                           .arg(status));
    QFile::link(QStringLiteral("/bin/sh"), testenv::bin_dir() + QStringLiteral("/sh"));
}

// The log line of a pkexec call that ran the shell, both by absolute path.
QString pkexec_sh_call()
{
    // Has to follow the echo in fake_pkexec(), which logs $0, $1 and $2. The script itself is $3
    // and stays out of the log, as its many lines would break the one line per call that calls()
    // relies on.
    return QStringLiteral("pkexec %1/pkexec %1/sh -c").arg(testenv::bin_dir());
}

// A root script made to run on a tree below `tree` instead of the machine:
// its system paths moved there, its PATH line dropped so that the fake
// tools of bin_dir() answer, and plain files standing for device nodes.
QString on_tree(QString script, const QString& tree)
{
    // The text must match the script's PATH lines to the byte. If it did not, nothing would be
    // removed and the script would call the system's own tools instead of the fakes.
    script.remove(QStringLiteral("PATH=/usr/sbin:/usr/bin:/sbin:/bin\nexport PATH\n"));
    // replace() does not look again at what it has inserted, so the new path, which itself
    // contains /sys/, does not get the tree in front twice.
    script.replace(QStringLiteral("/sys/"), tree + QStringLiteral("/sys/"));
    script.replace(QStringLiteral("/etc/"), tree + QStringLiteral("/etc/"));
    // Only particular /dev/ paths are moved. A plain replacement of /dev/ would also catch the
    // >/dev/null redirections in the script.
    script.replace(QStringLiteral("/dev/i2c-"), tree + QStringLiteral("/dev/i2c-"));
    // A node=/dev/i2c- path that the line above has moved no longer has /dev/ right after the
    // equals sign, so it does not match here and is not moved a second time.
    script.replace(QStringLiteral("node=/dev/"), QStringLiteral("node=") + tree + QStringLiteral("/dev/"));
    // The shell's -c holds only for character devices, which an ordinary user cannot create, so
    // the check is loosened to mere existence.
    script.replace(QStringLiteral("[ -c "), QStringLiteral("[ -e "));
    return script;
}

// A PCI device with `driver` and i2c adapters on it, as sysfs shows them:
// the adapter under the device, its i2c-dev node, and the two lookups
// (/sys/bus/i2c/devices, /sys/class/i2c-dev) as links; each adapter has
// SPD clients at 0x50 and 0x51.
void pci_adapters(const QString& tree, const QString& pci, const QString& driver, const QList<int>& buses)
{
    const QString dev = tree + QStringLiteral("/sys/devices/pci0000:00/") + pci;
    QDir().mkpath(tree + QStringLiteral("/sys/bus/pci/drivers/") + driver);
    QDir().mkpath(dev);
    // In sysfs the last part of this link's target names the driver, which is how an i801_smbus
    // adapter can be told from an i915 one.
    QFile::link(tree + QStringLiteral("/sys/bus/pci/drivers/") + driver, dev + QStringLiteral("/driver"));
    for (int n : buses) {
        const QString adapter = dev + QStringLiteral("/i2c-%1").arg(n);
        // Clients are named by bus and four-digit hex address: bus 1 gets 1-0050 and 1-0051.
        for (const char* client : {"0050", "0051"})
            QDir().mkpath(adapter + QStringLiteral("/%1-").arg(n) + QLatin1String(client));
        // The kernel would remove a client whose address is written here; this plain file just
        // keeps what was written, for the tests to read.
        testenv::write_file(adapter + QStringLiteral("/delete_device"), QByteArray());
        const QString node = adapter + QStringLiteral("/i2c-dev/i2c-%1").arg(n);
        QDir().mkpath(node);
        // Leads from the i2c-dev entry back to the adapter, and from there up to the PCI device
        // that carries the driver link.
        QFile::link(adapter, node + QStringLiteral("/device"));
        QDir().mkpath(tree + QStringLiteral("/sys/bus/i2c/devices"));
        QFile::link(adapter, tree + QStringLiteral("/sys/bus/i2c/devices/i2c-%1").arg(n));
        QDir().mkpath(tree + QStringLiteral("/sys/class/i2c-dev"));
        QFile::link(node, tree + QStringLiteral("/sys/class/i2c-dev/i2c-%1").arg(n));
        testenv::write_file(tree + QStringLiteral("/dev/i2c-%1").arg(n), QByteArray());
    }
}

// Account tools that log what they are asked; getent knows one user and,
// when `group_gid` is not empty, the SMBus group.
void fake_account_tools(const QString& group_gid)
{
    const QString log = log_path();
    // The ownership tools are faked along with the account tools because an ordinary user cannot
    // give files to root or to a group he is not in. The tests therefore compare the commands
    // asked for, not the resulting owners or modes.
    for (const char* tool : {"groupadd", "groupdel", "usermod", "udevadm", "modprobe", "chgrp", "chmod", "chown"})
        testenv::fake_tool(QLatin1String(tool), QStringLiteral("echo \"%1 $*\" >> '%2'").arg(QLatin1String(tool), log));
    QString getent = QStringLiteral("case \"$1 $2\" in\n"
                                    "    'passwd 1000') echo 'tester:x:1000:1000::/home/tester:/bin/sh' ;;\n");
    // Without a group id getent answers 2, its status for an unknown key, so the load script finds
    // no group and has to create one. With an id the group already exists, as the switch-off
    // script expects to find it.
    if (!group_gid.isEmpty())
        getent += QStringLiteral("    'group zandrel-smbus') echo 'zandrel-smbus:x:%1:tester' ;;\n").arg(group_gid);
    getent += QStringLiteral("    *) exit 2 ;;\nesac");
    testenv::fake_tool(QStringLiteral("getent"), getent);
}

// modprobe that logs and, with `loads`, makes the fan of a loaded driver
// appear.
void fake_modprobe(bool loads)
{
    QString body = QStringLiteral("echo \"modprobe $*\" >> '%1'\n").arg(log_path());
    // The fan appears whatever module is asked for, so its presence does not tell which one
    // helped; the log shows which were tried.
    if (loads)
        body += QStringLiteral("mkdir -p '%1/sys/class/hwmon/hwmon9' && echo nct6798 > '%1/sys/class/hwmon/hwmon9/name'"
                               " && echo 900 > '%1/sys/class/hwmon/hwmon9/fan1_input'\n")
                    .arg(host_dir());
    testenv::fake_tool(QStringLiteral("modprobe"), body);
}

// A module tree with ASUS platform modules and a few hwmon drivers.
void module_tree()
{
    // The names mix plain and compressed modules, dashes and subfolders. Some are there to be
    // refused: lm75, k10temp and adm1275 without being asked about, abituguru and dell-smm-hwmon
    // after modinfo has answered, and asus-tf103c-dock and eeepc-laptop although their name or
    // description mentions ASUS.
    for (const char* m : {"hwmon/nct6775.ko.zst", "hwmon/lm75.ko", "hwmon/it87.ko.xz", "hwmon/k10temp.ko",
                          "hwmon/asus-ec-sensors.ko", "hwmon/abituguru.ko", "hwmon/dell-smm-hwmon.ko",
                          "hwmon/pmbus/adm1275.ko", "platform/x86/asus-wmi.ko", "platform/x86/asus-nb-wmi.ko.zst",
                          "platform/x86/asus-tf103c-dock.ko", "platform/x86/eeepc-laptop.ko",
                          "platform/x86/msi-wmi.ko", "platform/x86/msi-ec.ko"})
        module_file(QLatin1String(m));
}

// A null value leaves the file out, while a blank one writes it. vendor_word() needs both, to tell
// a missing vendor from an empty one.
void vendor(const QByteArray& board, const QByteArray& system)
{
    const QString dmi = host_dir() + QStringLiteral("/sys/class/dmi/id/");
    if (!board.isNull())
        testenv::write_file(dmi + QStringLiteral("board_vendor"), board);
    if (!system.isNull())
        testenv::write_file(dmi + QStringLiteral("sys_vendor"), system);
}

// Joins the fans into one text such as "nct6798/fan1=812", so a single comparison covers the
// values, the labels and the order.
QString fans_text(const Fans& fans)
{
    QStringList out;
    for (const auto& f : fans)
        out << QStringLiteral("%1/%2=%3").arg(f.chip, f.label).arg(f.rpm);
    return out.join(QLatin1Char(' '));
}

}  // namespace

class TestFanSensor : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Pauses taken through this hook return at once, so rows in which no fan ever appears cost
        // no real waiting. Set once, it holds for all the tests of the class.
        fan_sensor::set_sleeper([](int) {});
    }

    void init()
    {
        testenv::fresh();
        testenv::clear_fake_tools();
        // A candidate list or a fan remembered from one row would otherwise answer for the next,
        // whose tree is different.
        fan_sensor::clear_discovery_cache();
        hwinfo::Caches::instance().reset();
        QDir().mkpath(host_dir());
    }

    void module_listing()
    {
        const QString dir = testenv::root() + QStringLiteral("/mods");
        for (const char* f : {"nct6775.ko.zst", "sub/deeper/asus-wmi.ko", "it87.ko.xz", "nct6775.ko", "README",
                              "modules.order"})
            testenv::write_file(dir + QLatin1Char('/') + QLatin1String(f), QByteArray());
        // Folders are searched to any depth, the .ko and compression endings go, and dashes become
        // underscores. The two nct6775 files count once, the result is sorted, and files that are
        // not modules are ignored.
        QCOMPARE(fan_sensor::list_module_dir(dir), (QStringList{"asus_wmi", "it87", "nct6775"}));
        QCOMPARE(fan_sensor::list_module_dir(dir + QStringLiteral("/none")), QStringList());
    }

    void vendor_word_data()
    {
        QTest::addColumn<QByteArray>("board");
        QTest::addColumn<QByteArray>("system");
        QTest::addColumn<QString>("word");
        // The first word in lower case is what counts: "ASUSTeK COMPUTER INC." gives "asustek".
        QTest::newRow("board vendor") << QByteArray("ASUSTeK COMPUTER INC.\n") << QByteArray("To be filled") << "asustek";
        // A board vendor of nothing but white space counts as missing, so the system vendor is
        // used. Words end at a space and not at a dash, hence "micro-star" and not "micro".
        QTest::newRow("empty board, system vendor") << QByteArray(" \n") << QByteArray("Micro-Star International Co., Ltd.\n")
                                                    << "micro-star";
        QTest::newRow("neither") << QByteArray() << QByteArray() << "";
    }
    void vendor_word()
    {
        QFETCH(QByteArray, board);
        QFETCH(QByteArray, system);
        QFETCH(QString, word);
        vendor(board, system);
        QCOMPARE(fan_sensor::dmi_vendor_word(host_dir()), word);
    }

    void discovery_data()
    {
        QTest::addColumn<QByteArray>("board");
        QTest::addColumn<bool>("modinfo");
        QTest::addColumn<QStringList>("candidates");
        // The vendor's platform modules come first, then the hwmon ones, each group in
        // alphabetical order.
        QTest::newRow("ASUS board: platform modules first")
            << QByteArray("ASUSTeK COMPUTER INC.\n") << true
            << QStringList{"asus_nb_wmi", "asus_wmi", "asus_ec_sensors", "it87", "nct6775"};
        // asus_ec_sensors stays a candidate on an MSI board too: the vendor picks the platform
        // modules but does not filter the hwmon ones.
        QTest::newRow("MSI board") << QByteArray("Micro-Star International Co., Ltd.\n") << true
                                   << QStringList{"msi_ec", "msi_wmi", "asus_ec_sensors", "it87", "nct6775"};
        QTest::newRow("vendor without a row") << QByteArray("Framework\n") << true
                                              << QStringList{"asus_ec_sensors", "it87", "nct6775"};
        // Without descriptions asus_ec_sensors and the platform modules drop out, and only modules
        // known by their chip name remain.
        QTest::newRow("no modinfo: chip names only") << QByteArray("ASUSTeK COMPUTER INC.\n") << false
                                                     << QStringList{"it87", "nct6775"};
    }
    void discovery()
    {
        QFETCH(QByteArray, board);
        QFETCH(bool, modinfo);
        QFETCH(QStringList, candidates);
        module_tree();
        vendor(board, QByteArray());
        // A modinfo of the user's PATH (that would call every module a fan
        // driver) is never asked: only the system's own.
        const testenv::PlantedTools planted({"modinfo"});
        if (modinfo)
            fake_modinfo();
        const QStringList found = fan_sensor::discover_fan_module_candidates(host_dir(), RELEASE);
        QCOMPARE(found, candidates);
        QVERIFY(!planted.ran());
        // The checks below look at which modinfo calls were made, and in this row there is no
        // system modinfo to log them.
        if (!modinfo)
            return;
        // One modinfo per hwmon module outside the deny set, none for lm75,
        // k10temp or adm1275.
        const QStringList runs = calls(QStringLiteral("modinfo"));
        for (const char* m : {"nct6775", "it87", "asus_ec_sensors", "abituguru", "dell_smm_hwmon"})
            QVERIFY2(runs.contains(QStringLiteral("modinfo -F description ") + QLatin1String(m)), m);
        QVERIFY(!runs.join(' ').contains("lm75") && !runs.join(' ').contains("k10temp")
                && !runs.join(' ').contains("adm1275"));
        // Remembered: a second call and is_supported() run nothing.
        QFile::remove(log_path());
        QCOMPARE(fan_sensor::discover_fan_module_candidates(host_dir(), RELEASE), candidates);
        QVERIFY(fan_sensor::is_supported(host_dir(), RELEASE));
        QCOMPARE(calls(QStringLiteral("modinfo")), QStringList());
    }

    void script()
    {
        // One warning for each refused name: of the ten names passed below, four are kept and six
        // refused. A warning expected here that does not come fails the test.
        for (int i = 0; i < 6; ++i)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("left out of the load script")));
        const QString s = fan_sensor::fan_load_script(
            {"asus_wmi", "it87", "bad;reboot", "nct6775", "evil\nreboot", "$(reboot)", "x-y", "", "ok_2", "tail\n"});
        // The four lines are compared as one piece, so this also proves that they keep the order
        // of the list and that nothing from a refused name slipped in between. Only it87 and
        // nct6775 get force=1.
        QVERIFY(s.contains("\nmodprobe -q asus_wmi >/dev/null 2>&1\nmodprobe -q it87 force=1 >/dev/null 2>&1\n"
                           "modprobe -q nct6775 force=1 >/dev/null 2>&1\nmodprobe -q ok_2 >/dev/null 2>&1\n"));
        QVERIFY(!s.contains("reboot"));
        QVERIFY(!s.contains("x-y"));
        // A name ending in a newline is an easy one to let through, because a pattern closed with
        // $ also matches just before a final newline.
        QVERIFY(!s.contains("tail"));
        QVERIFY(s.startsWith("PATH=/usr/sbin:/usr/bin:/sbin:/bin\nexport PATH\n"));
        // The quotes around RULE keep the shell from expanding anything in the rule text. That
        // text has to end in a newline, or the closing RULE would not stand on a line of its own.
        QVERIFY(s.contains("cat >/etc/udev/rules.d/70-zandrel-i2c.rules 2>/dev/null <<'RULE'\n"
                           + QString::fromLatin1(fan_sensor::I2C_RULE_TEXT) + "RULE\n"));
        QVERIFY(s.contains("        i801_smbus|piix4_smbus) return 0 ;;\n"));
        QVERIFY(s.contains("for addr in 50 51 52 53 54 55 56 57; do"));
        QVERIFY(s.contains(">/etc/modules-load.d/zandrel-fan.conf"));
        // With -n the shell only parses the script, so a syntax error shows up without anything
        // being run.
        const runner::Result r = testenv::run_tool({"sh", "-n", "-c", s});
        QVERIFY2(r.ok(), r.err.constData());
    }

    void enable_data()
    {
        QTest::addColumn<bool>("candidates");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("fans_after");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("flag");
        QTest::newRow("fans appear") << true << 0 << true << true << true;
        // The result tells whether fans are there, the flag whether the switch is on. Here the
        // script went through, so the two differ.
        QTest::newRow("no fan appears: switch stays on") << true << 0 << false << false << true;
        // 126 is what pkexec returns when the user dismisses its dialog. A fan is present in this
        // row, yet the refusal decides: false, and no flag.
        QTest::newRow("prompt cancelled") << true << 126 << true << false << false;
        QTest::newRow("no candidate: no prompt") << false << 0 << true << false << false;
    }
    void enable()
    {
        QFETCH(bool, candidates);
        QFETCH(int, status);
        QFETCH(bool, fans_after);
        QFETCH(bool, result);
        QFETCH(bool, flag);
        // One module gives exactly one candidate, which is why the stored script can be compared
        // with fan_load_script({"nct6775"}) at the end.
        if (candidates)
            module_file(QStringLiteral("hwmon/nct6775.ko"));
        fake_modinfo();
        fake_pkexec(status);
        // The fake pkexec does not run the script, so the fan a driver would bring has to be in
        // place before the call.
        if (fans_after)
            fan(2, QStringLiteral("nct6798"), 1, "800");
        QCOMPARE(fan_sensor::enable(host_dir(), RELEASE), result);
        QCOMPARE(fan_sensor::is_enabled(), flag);
        if (flag)
            QCOMPARE(testenv::read_file(fan_sensor::flag_path()), QByteArray("enabled"));
        QCOMPARE(calls(QStringLiteral("pkexec")), candidates ? QStringList{pkexec_sh_call()} : QStringList());
        if (candidates)
            QCOMPARE(QString::fromUtf8(testenv::read_file(testenv::root() + QStringLiteral("/script"))),
                     fan_sensor::fan_load_script({"nct6775"}));
    }

    // The rule: the SMBus host adapters only, by their driver, for the
    // program's own group.
    void rule_text()
    {
        // udev's DRIVERS also looks at the parents of a device, which is needed because the driver
        // belongs to the PCI device above the i2c node. Mode 0660 gives the group read and write
        // access and others none.
        QCOMPARE(QByteArray(fan_sensor::I2C_RULE_TEXT),
                 QByteArray("# Zandrel Pro: opt-in SMBus access for the memory-module temperatures, for the members of "
                            "zandrel-smbus.\n"
                            "# Only the chipset's SMBus host adapters (i801, piix4). Remove to revert.\n"
                            "SUBSYSTEM==\"i2c-dev\", KERNEL==\"i2c-[0-9]*\", DRIVERS==\"i801_smbus\", MODE=\"0660\", "
                            "GROUP=\"zandrel-smbus\"\n"
                            "SUBSYSTEM==\"i2c-dev\", KERNEL==\"i2c-[0-9]*\", DRIVERS==\"piix4_smbus\", MODE=\"0660\", "
                            "GROUP=\"zandrel-smbus\"\n"));
    }

    // The load script run on a made-up machine: an Intel SMBus, an AMD one
    // with two ports, and a graphics card's display bus. Only the SMBus
    // adapters go to the group, only their SPD clients are freed, the user
    // joins the group, the rule and the winners are written.
    void load_script_on_a_tree()
    {
        const QString tree = testenv::root() + QStringLiteral("/machine");
        pci_adapters(tree, QStringLiteral("0000:00:1f.4"), QStringLiteral("i801_smbus"), {0});
        // Two adapters below one PCI device, so both have to be found through the same driver
        // link.
        pci_adapters(tree, QStringLiteral("0000:00:14.0"), QStringLiteral("piix4_smbus"), {1, 2});
        // The counterexample: its clients sit at the same addresses as the memory modules, and
        // only the driver sets it apart.
        pci_adapters(tree, QStringLiteral("0000:00:02.0"), QStringLiteral("i915"), {3});
        const QString hw = tree + QStringLiteral("/sys/class/hwmon/hwmon0");
        testenv::write_file(hw + QStringLiteral("/name"), "nct6798\n");
        testenv::write_file(hw + QStringLiteral("/fan1_input"), "800\n");
        QDir().mkpath(tree + QStringLiteral("/sys/module/nct6775"));
        QDir().mkpath(hw + QStringLiteral("/device/driver"));
        // The module name comes from the target of this link. The chip calls itself nct6798 while
        // its module is nct6775, so a script that used the name file would write the wrong boot
        // list.
        QFile::link(tree + QStringLiteral("/sys/module/nct6775"), hw + QStringLiteral("/device/driver/module"));
        fake_account_tools(QString());

        runner::Options opt;
        // pkexec sets this variable to the calling user's id, but here the shell is started
        // directly. 1000 is the one id the fake getent knows, and it leads to the user name tester
        // in the usermod call.
        opt.env = {{"PKEXEC_UID", "1000"}};
        const runner::Result r =
            testenv::run_tool({QStringLiteral("/bin/sh"), QStringLiteral("-c"), on_tree(fan_sensor::fan_load_script({"nct6775"}), tree)},
                        opt);
        QVERIFY2(r.ok(), r.err.constData());
        // The script prints the modules that brought a fan, one to a line, and nothing else on its
        // standard output.
        QCOMPARE(r.out, QByteArray("nct6775\n"));

        // Buses 0 to 2 belong to the two SMBus drivers; bus 3 on the graphics card must not
        // appear.
        QCOMPARE(calls(QStringLiteral("chgrp")),
                 (QStringList{"chgrp zandrel-smbus " + tree + "/dev/i2c-0", "chgrp zandrel-smbus " + tree + "/dev/i2c-1",
                              "chgrp zandrel-smbus " + tree + "/dev/i2c-2"}));
        QCOMPARE(calls(QStringLiteral("chmod")),
                 (QStringList{"chmod 0660 " + tree + "/dev/i2c-0", "chmod 0660 " + tree + "/dev/i2c-1",
                              "chmod 0660 " + tree + "/dev/i2c-2"}));
        QCOMPARE(calls(QStringLiteral("groupadd")), QStringList{"groupadd -r zandrel-smbus"});
        QCOMPARE(calls(QStringLiteral("usermod")), QStringList{"usermod -aG zandrel-smbus tester"});
        QCOMPARE(calls(QStringLiteral("modprobe")), (QStringList{"modprobe -q nct6775 force=1", "modprobe -q i2c-dev"}));
        const QString devices = tree + QStringLiteral("/sys/devices/pci0000:00/");
        // Writing with > replaces the content of a plain file, so of the two addresses freed in
        // turn, 0x50 and 0x51, only the last can still be read.
        for (const char* bus : {"0000:00:1f.4/i2c-0", "0000:00:14.0/i2c-1", "0000:00:14.0/i2c-2"})
            QCOMPARE(testenv::read_file(devices + QLatin1String(bus) + "/delete_device"), QByteArray("0x51\n"));
        QCOMPARE(testenv::read_file(devices + "0000:00:02.0/i2c-3/delete_device"), QByteArray());
        QCOMPARE(testenv::read_file(tree + "/etc/udev/rules.d/70-zandrel-i2c.rules"), QByteArray(fan_sensor::I2C_RULE_TEXT));
        QCOMPARE(testenv::read_file(tree + "/etc/modules-load.d/zandrel-fan.conf"), QByteArray("# Zandrel Pro\nnct6775\n"));
    }

    // The switch-off script on the same kind of machine: the boot list and
    // the rule go, the adapters the group holds go back to root alone, the
    // group goes with its memberships.
    void disable_script_on_a_tree()
    {
        const QString tree = testenv::root() + QStringLiteral("/machine");
        pci_adapters(tree, QStringLiteral("0000:00:1f.4"), QStringLiteral("i801_smbus"), {0});
        testenv::write_file(tree + "/etc/udev/rules.d/70-zandrel-i2c.rules", fan_sensor::I2C_RULE_TEXT);
        // A neighbour in the same folder, to show that the script removes its own rule by name and
        // leaves the others.
        testenv::write_file(tree + "/etc/udev/rules.d/60-other.rules", "keep\n");
        testenv::write_file(tree + "/etc/modules-load.d/zandrel-fan.conf", "# Zandrel Pro\nnct6775\n");
        // The test cannot hand the node to a foreign group, so it works the other way round:
        // getent reports the group the node already has as the id of zandrel-smbus. If the file
        // belongs to group 1000, the fake group gets id 1000 and the node counts as held by it.
        fake_account_tools(QString::number(QFileInfo(tree + "/dev/i2c-0").groupId()));

        const runner::Result r = testenv::run_tool(
            {QStringLiteral("/bin/sh"), QStringLiteral("-c"), on_tree(QString::fromLatin1(fan_sensor::DISABLE_SCRIPT), tree)});
        QVERIFY2(r.ok(), r.err.constData());
        QVERIFY(!QFileInfo::exists(tree + "/etc/udev/rules.d/70-zandrel-i2c.rules"));
        QVERIFY(!QFileInfo::exists(tree + "/etc/modules-load.d/zandrel-fan.conf"));
        QVERIFY(QFileInfo::exists(tree + "/etc/udev/rules.d/60-other.rules"));
        QCOMPARE(calls(QStringLiteral("chown")), QStringList{"chown 0:0 " + tree + "/dev/i2c-0"});
        QCOMPARE(calls(QStringLiteral("chmod")), QStringList{"chmod 0600 " + tree + "/dev/i2c-0"});
        QCOMPARE(calls(QStringLiteral("groupdel")), QStringList{"groupdel zandrel-smbus"});
        // Looks for this one call among those logged, so further udevadm calls do not fail the
        // test.
        QVERIFY(calls(QStringLiteral("udevadm")).contains("udevadm trigger --subsystem-match=i2c-dev"));
    }

    // Switching off runs the script that takes the grants back; refused, the
    // flag stays (the switch shows it is still on). With nothing left to
    // take back, no prompt.
    void disable_data()
    {
        QTest::addColumn<QString>("installed");  // a system file or group left by the load script
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("prompted");
        QTest::addColumn<bool>("result");
        QTest::newRow("done") << "/etc/modules-load.d/zandrel-fan.conf" << 0 << true << true;
        // Each of the three traces, the boot list, the rule and the group, is enough by itself to
        // call for the script.
        QTest::newRow("rule only") << "/etc/udev/rules.d/70-zandrel-i2c.rules" << 0 << true << true;
        QTest::newRow("group only") << "/etc/group" << 0 << true << true;
        QTest::newRow("cancelled: still on") << "/etc/modules-load.d/zandrel-fan.conf" << 126 << true << false;
        // With status 126 a prompt would have ended in failure, so the true result also shows that
        // pkexec was not needed.
        QTest::newRow("nothing left: no prompt") << "" << 126 << false << true;
    }
    void disable()
    {
        QFETCH(QString, installed);
        QFETCH(int, status);
        QFETCH(bool, prompted);
        QFETCH(bool, result);
        // The group is recognised by its entry in the group file, so that row needs real lines;
        // for the other two files a placeholder content is enough.
        if (installed == QLatin1String("/etc/group"))
            testenv::write_file(host_dir() + installed, "root:x:0:\nzandrel-smbus:x:990:someone\n");
        else if (!installed.isEmpty())
            testenv::write_file(host_dir() + installed, "x\n");
        testenv::write_file(fan_sensor::flag_path(), "enabled");
        fake_pkexec(status);
        const testenv::PlantedTools planted({"pkexec", "sh"});
        QCOMPARE(fan_sensor::disable(host_dir()), result);
        // The flag goes only with success: a refused prompt returns false and leaves it in place.
        QCOMPARE(fan_sensor::is_enabled(), !result);
        QVERIFY(!planted.ran());
        QCOMPARE(calls(QStringLiteral("pkexec")), prompted ? QStringList{pkexec_sh_call()} : QStringList());
        if (prompted)
            QCOMPARE(testenv::read_file(testenv::root() + QStringLiteral("/script")), QByteArray(fan_sensor::DISABLE_SCRIPT));
    }

    void reload_data()
    {
        QTest::addColumn<bool>("flag");
        QTest::addColumn<bool>("fans");
        QTest::addColumn<QByteArray>("load_list");
        QTest::addColumn<bool>("modprobe_loads");
        QTest::addColumn<QStringList>("modprobes");
        QTest::addColumn<bool>("prompted");
        QTest::addColumn<bool>("result");
        // Holds a comment, a blank line, a name with spaces round it and a commented-out module;
        // what must come out is nct6775 and asus_wmi, in that order.
        const QByteArray list = "# Zandrel Pro\nnct6775\n\n  asus_wmi  \n#it87\n";
        QTest::newRow("switch off") << false << false << list << true << QStringList() << false << false;
        QTest::newRow("fans already there") << true << true << list << true << QStringList() << false << true;
        // The first modprobe already makes the fan appear, yet both calls are expected: the whole
        // list is loaded, not just enough of it.
        QTest::newRow("listed modules bring the fans back")
            << true << false << list << true << QStringList{"modprobe nct6775", "modprobe asus_wmi"} << false << true;
        // When the list does not help, the full switch-on with its prompt follows. The result is
        // false because the fake pkexec refuses.
        QTest::newRow("listed modules do not help: enable again")
            << true << false << list << false << QStringList{"modprobe nct6775", "modprobe asus_wmi"} << true << false;
        QTest::newRow("no list: enable again") << true << false << QByteArray() << true << QStringList() << true << false;
    }
    void reload()
    {
        QFETCH(bool, flag);
        QFETCH(bool, fans);
        QFETCH(QByteArray, load_list);
        QFETCH(bool, modprobe_loads);
        QFETCH(QStringList, modprobes);
        QFETCH(bool, prompted);
        QFETCH(bool, result);
        if (flag)
            testenv::write_file(fan_sensor::flag_path(), "enabled");
        if (fans)
            fan(0, QStringLiteral("it8688"), 1, "700");
        // A null list means no file at all, which is the row that goes straight to the prompt.
        if (!load_list.isNull())
            testenv::write_file(host_dir() + QStringLiteral("/etc/modules-load.d/zandrel-fan.conf"), load_list);
        // Gives the switch-on a candidate; without one it would end before the prompt and the rows
        // that expect a prompt would fail.
        module_file(QStringLiteral("hwmon/nct6775.ko"));
        fake_modinfo();
        fake_modprobe(modprobe_loads);
        // Status 1 makes a prompt fail, so a true result can only come from fans found without
        // one.
        fake_pkexec(1);
        const testenv::PlantedTools planted({"pkexec", "sh", "modinfo", "modprobe"});
        QCOMPARE(fan_sensor::try_reload_if_needed(host_dir(), RELEASE), result);
        QCOMPARE(calls(QStringLiteral("modprobe")), modprobes);
        QCOMPARE(calls(QStringLiteral("pkexec")), prompted ? QStringList{pkexec_sh_call()} : QStringList());
        QVERIFY(!planted.ran());
    }

    void list_fans_fixture()
    {
        const QString ryzen = testenv::host(QStringLiteral("ryzen-radeon"));
        // fan3 stands still and is listed all the same: 0 is a reading, not a missing fan.
        QCOMPARE(fans_text(fan_sensor::list_fans(ryzen)),
                 QStringLiteral("nct6798/fan1=812 nct6798/fan2=1143 nct6798/fan3=0 nct6798/fan7=655"));
    }

    void list_fans_labels()
    {
        fan(1, QStringLiteral("nct6798"), 1, "0");
        fan(1, QStringLiteral("nct6798"), 2, "1100", QStringLiteral("CPU_FAN"));
        // An input that is not a number drops the fan from the list, unlike the 0 of fan 1.
        fan(1, QStringLiteral("nct6798"), 3, "n/a");
        fan(1, QStringLiteral("nct6798"), 10, "500");
        // fan10 comes before fan1 because the file names are compared as text: after "fan1" the 0
        // of fan10_input sorts before the underscore of fan1_input. A fan without a label file is
        // called by its input, such as fan1.
        QCOMPARE(fans_text(fan_sensor::list_fans(host_dir())),
                 QStringLiteral("nct6798/fan10=500 nct6798/fan1=0 nct6798/CPU_FAN=1100"));  // path text order
        QCOMPARE(fan_sensor::list_fans(host_dir() + QStringLiteral("/none")), Fans());
    }

    void choice_round_trip()
    {
        QCOMPARE(fan_sensor::get_cpu_fan_sensor(), std::nullopt);
        fan(1, QStringLiteral("nct6798"), 1, "0");
        fan(1, QStringLiteral("nct6798"), 2, "1100", QStringLiteral("CPU_FAN"));
        fan_sensor::set_cpu_fan_sensor(QStringLiteral("nct6798"), QStringLiteral("fan1"));
        // Pins the file to the byte, spaces after the colons and the comma included.
        QCOMPARE(testenv::read_file(fan_sensor::choice_path()), QByteArray("{\"chip\": \"nct6798\", \"label\": \"fan1\"}"));
        QCOMPARE(fan_sensor::get_cpu_fan_sensor(), (CpuFanSelection{"nct6798", "fan1"}));
        QCOMPARE(fan_sensor::cpu_fan(host_dir())->rpm, 0LL);  // the chosen fan, although stopped
        fan_sensor::set_cpu_fan_sensor(QStringLiteral("nct6798"), QStringLiteral("CPU_FAN"));
        QCOMPARE(fan_sensor::cpu_fan(host_dir())->rpm, 1100LL);
    }

    void choice_file_data()
    {
        // A choice file that cannot be used counts as no choice at all, whether the JSON is
        // broken, incomplete or of another shape.
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("malformed") << QByteArray("{\"chip\": ");
        QTest::newRow("missing label") << QByteArray("{\"chip\": \"nct6798\"}");
        QTest::newRow("not an object") << QByteArray("[\"nct6798\", \"fan1\"]");
    }
    void choice_file()
    {
        QFETCH(QByteArray, content);
        testenv::write_file(fan_sensor::choice_path(), content);
        QCOMPARE(fan_sensor::get_cpu_fan_sensor(), std::nullopt);
    }

    void cpu_fan_data()
    {
        QTest::addColumn<Fans>("fans");  // chip, label (empty: none), rpm
        QTest::addColumn<QByteArray>("choice");
        QTest::addColumn<QString>("chosen");  // "chip/label=rpm", empty: no CPU fan
        QTest::newRow("CPU label wins") << Fans{{"nct6798", "SYS_FAN1", 800}, {"nct6798", "CPU_FAN", 1200}}
                                        << QByteArray() << "nct6798/CPU_FAN=1200";
        // The CPU label counts only for a fan that turns. Here it stands still, so the guess
        // passes to the first fan with a speed above 0.
        QTest::newRow("stopped CPU fan: first running fan")
            << Fans{{"nct6798", "CPU_FAN", 0}, {"nct6798", "SYS_FAN1", 0}, {"nct6798", "SYS_FAN2", 650}} << QByteArray()
            << "nct6798/SYS_FAN2=650";
        QTest::newRow("all stopped: a real 0") << Fans{{"nct6798", "CPU_FAN", 0}, {"nct6798", "", 0}} << QByteArray()
                                               << "nct6798/CPU_FAN=0";
        // The chosen chip is not there, so the choice is passed over and the guess is made afresh.
        // The label is matched without regard to case, and "cpu fan" with a space counts too.
        QTest::newRow("stale choice: best guess")
            << Fans{{"nct6798", "", 700}, {"nct6798", "cpu fan", 900}}
            << QByteArray("{\"chip\": \"it8688\", \"label\": \"CPU_FAN\"}") << "nct6798/cpu fan=900";
        // A graphics card's fan is never the CPU's, not even when chosen.
        QTest::newRow("only a GPU fan") << Fans{{"amdgpu", "", 1200}} << QByteArray() << "";
        // Neither graphics fan is taken although both are running; the stopped cooler wins with a
        // real 0. It is the third fan and has no label, hence fan3.
        QTest::newRow("GPU fan first, a stopped CPU cooler")
            << Fans{{"amdgpu", "", 1200}, {"nouveau", "", 900}, {"thinkpad", "", 0}} << QByteArray()
            << "thinkpad/fan3=0";
        QTest::newRow("GPU fan chosen") << Fans{{"amdgpu", "", 1200}, {"nct6798", "", 700}}
                                        << QByteArray("{\"chip\": \"amdgpu\", \"label\": \"fan1\"}")
                                        << "nct6798/fan2=700";
        QTest::newRow("no fans") << Fans{} << QByteArray() << "";
    }
    void cpu_fan()
    {
        QFETCH(Fans, fans);
        QFETCH(QByteArray, choice);
        QFETCH(QString, chosen);
        int index = 0;
        for (const FanReading& f : fans) {
            ++index;  // each fan on a chip of its own, in path order
            // The first fan goes to hwmon3, the next to hwmon4 and so on. The numbers stay single
            // digits for these short lists, so text order is the order of the row. The index also
            // gives an unlabelled fan its name, fan2 for the second.
            fan(2 + index, f.chip, index, QByteArray::number(f.rpm), f.label.isEmpty() ? QString() : f.label);
        }
        if (!choice.isNull())
            testenv::write_file(fan_sensor::choice_path(), choice);
        const auto got = fan_sensor::cpu_fan(host_dir());
        QCOMPARE(got ? got->chip + "/" + got->label + "=" + QString::number(got->rpm) : QString(), chosen);
    }

    // The dashboard's CPU fan gauge reads the same fan, in per cent only
    // of the fan's own maximum: a chip without one (most Super-I/O chips, a
    // ThinkPad's fan) gives the speed alone, and a graphics card's maximum
    // is never borrowed.
    void cpu_fan_speed()
    {
        fan(1, QStringLiteral("nct6798"), 1, "2400");
        fan(1, QStringLiteral("nct6798"), 2, "1500", QStringLiteral("CPU_FAN"));
        fan(2, QStringLiteral("amdgpu"), 1, "1000");
        // The only maximum on this host belongs to the graphics card, so a percentage for the CPU
        // fan could come from nowhere else.
        testenv::write_file(host_dir() + QStringLiteral("/sys/class/hwmon/hwmon2/fan1_max"), "3300\n");
        hwinfo::CpuFanSpeed s = hwinfo::cpu_fan(host_dir());
        QCOMPARE(s.rpm, 1500.0);
        QVERIFY(!reading::available(s.percent));
        fan_sensor::set_cpu_fan_sensor(QStringLiteral("nct6798"), QStringLiteral("fan1"));
        // The new choice shows in the very next reading, although the gauge has just read the
        // other fan.
        QCOMPARE(hwinfo::cpu_fan(host_dir()).rpm, 2400.0);
        testenv::write_file(host_dir() + QStringLiteral("/sys/class/hwmon/hwmon1/fan1_max"), "4800\n");
        // 2400 of 4800 rpm is 50 per cent.
        QCOMPARE(hwinfo::cpu_fan_percent(host_dir()), 50.0);
        testenv::write_file(host_dir() + QStringLiteral("/sys/class/hwmon/hwmon1/fan1_max"), "2000\n");
        // 2400 of 2000 rpm would be 120 per cent; the figure stops at 100.
        QCOMPARE(hwinfo::cpu_fan_percent(host_dir()), 100.0);

        s = hwinfo::cpu_fan(host_dir() + QStringLiteral("/none"));
        // Without a fan both figures are marked as unavailable and not given as 0, which would
        // mean a stopped fan.
        QVERIFY(!reading::available(s.rpm));
        QVERIFY(!reading::available(s.percent));
    }

    // The recorded hosts: the Radeon desktop's CPU fan is the board's, not
    // the card's; the ThinkPad's fan has no maximum.
    void cpu_fan_on_recorded_hosts()
    {
        const auto ryzen = fan_sensor::cpu_fan(testenv::host(QStringLiteral("ryzen-radeon")));
        QVERIFY(ryzen);
        QCOMPARE(ryzen->chip, QStringLiteral("nct6798"));
        const hwinfo::CpuFanSpeed laptop = hwinfo::cpu_fan(testenv::host(QStringLiteral("intel-laptop")));
        QCOMPARE(laptop.rpm, 2900.0);
        QVERIFY(!reading::available(laptop.percent));
        QVERIFY(!fan_sensor::cpu_fan(testenv::host(QStringLiteral("vm"))));
    }

    // Once a second the gauge reads the fan it found, not every chip; a fan
    // that goes away is looked for again.
    void cpu_fan_kept_until_it_goes()
    {
        fan(1, QStringLiteral("nct6798"), 1, "1200", QStringLiteral("CPU_FAN"));
        fan(1, QStringLiteral("nct6798"), 2, "900");
        QCOMPARE(hwinfo::cpu_fan(host_dir()).rpm, 1200.0);
        const QString input = host_dir() + QStringLiteral("/sys/class/hwmon/hwmon1/fan1_input");
        testenv::write_file(input, "1500\n");
        QCOMPARE(hwinfo::cpu_fan(host_dir()).rpm, 1500.0);
        // It stops reading, as the file of a chip that went away does.
        testenv::write_file(input, "");
        // The remembered fan no longer reads, so the search runs again within this same call and
        // no reading is missed.
        QCOMPARE(hwinfo::cpu_fan(host_dir()).rpm, 900.0);
        // It stays on the fan it found again when the first comes back.
        fan(1, QStringLiteral("nct6798"), 1, "2400", QStringLiteral("CPU_FAN"));
        QCOMPARE(hwinfo::cpu_fan(host_dir()).rpm, 900.0);
        // Making a choice also ends the hold on the remembered fan, so the next reading is the
        // labelled one again.
        fan_sensor::set_cpu_fan_sensor(QStringLiteral("nct6798"), QStringLiteral("CPU_FAN"));
        QCOMPARE(hwinfo::cpu_fan(host_dir()).rpm, 2400.0);
    }

    // A CPU fan choice that cannot be saved is said on screen (KeptFiles)
    // and saved at the retry once it can be; meanwhile it is in force.
    void unsaved_choice_is_said_and_saved_again()
    {
        // The list of failures is shared by the whole process, so entries left by earlier tests
        // have to go first.
        KeptFiles::instance().clear();
        fan(1, QStringLiteral("nct6798"), 1, "2400");
        fan(1, QStringLiteral("nct6798"), 2, "1500", QStringLiteral("CPU_FAN"));
        // A plain file in the place of the settings folder makes the save fail, and it does so
        // even for root, whom missing permissions would not stop.
        QVERIFY(testenv::write_file(paths::config_dir(), "a file where the folder belongs"));
        // The expected warning has to be announced before the call that causes it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^cannot write .*cpu_fan_sensor\\.json")));
        fan_sensor::set_cpu_fan_sensor(QStringLiteral("nct6798"), QStringLiteral("fan1"));
        const auto failure = KeptFiles::instance().failure(QString::fromLatin1(unsaved::CPU_FAN_CHOICE));
        QVERIFY(failure);
        QCOMPARE(failure->path, fan_sensor::choice_path());

        // Clears the way for the folder. The retry is called by hand, so the test does not depend
        // on when one would come by itself.
        QVERIFY(QFile::remove(paths::config_dir()));
        KeptFiles::instance().retry_now();
        QVERIFY(!KeptFiles::instance().failure(QString::fromLatin1(unsaved::CPU_FAN_CHOICE)));
        QCOMPARE(hwinfo::cpu_fan(host_dir()).rpm, 2400.0);
        // After the retry the choice can be read back, and its failure entry is gone.
        QCOMPARE(fan_sensor::get_cpu_fan_sensor()->label, QStringLiteral("fan1"));
    }
};

ZANDREL_TEST_MAIN(TestFanSensor)
#include "tst_fan_sensor.moc"
