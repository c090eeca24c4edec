#include "support/testenv.h"

#include "zandrel/runner.h"
#include "zandrel_pro/fan_sensor.h"
#include "zandrel_pro/hwinfo.h"

#include <QFile>

using fan_sensor::CpuFanSelection;
using fan_sensor::FanReading;
using Fans = std::vector<FanReading>;

Q_DECLARE_METATYPE(Fans)

namespace {

const QString RELEASE = QStringLiteral("6.1.0-test-amd64");

QString host_dir()
{
    return testenv::root() + QStringLiteral("/host");
}

// One fan input of hwmon<n> (chip `chip`); a null label: no label file.
void fan(int n, const QString& chip, int index, const QByteArray& rpm, const QString& label = QString())
{
    const QString dir = host_dir() + QStringLiteral("/sys/class/hwmon/hwmon%1").arg(n);
    testenv::write_file(dir + QStringLiteral("/name"), chip.toUtf8() + '\n');
    testenv::write_file(dir + QStringLiteral("/fan%1_input").arg(index), rpm + '\n');
    if (!label.isNull())
        testenv::write_file(dir + QStringLiteral("/fan%1_label").arg(index), label.toUtf8() + '\n');
}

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

// pkexec that logs its first two arguments, keeps the third (the script)
// and exits with `status`.
void fake_pkexec(int status)
{
    testenv::fake_tool(QStringLiteral("pkexec"),
                       QStringLiteral("echo \"pkexec $1 $2\" >> '%1'\nprintf '%s' \"$3\" > '%2/script'\nexit %3")
                           .arg(log_path(), testenv::root())
                           .arg(status));
}

// modprobe that logs and, with `loads`, makes the fan of a loaded driver
// appear.
void fake_modprobe(bool loads)
{
    QString body = QStringLiteral("echo \"modprobe $*\" >> '%1'\n").arg(log_path());
    if (loads)
        body += QStringLiteral("mkdir -p '%1/sys/class/hwmon/hwmon9' && echo nct6798 > '%1/sys/class/hwmon/hwmon9/name'"
                               " && echo 900 > '%1/sys/class/hwmon/hwmon9/fan1_input'\n")
                    .arg(host_dir());
    testenv::fake_tool(QStringLiteral("modprobe"), body);
}

// A module tree with ASUS platform modules and a few hwmon drivers.
void module_tree()
{
    for (const char* m : {"hwmon/nct6775.ko.zst", "hwmon/lm75.ko", "hwmon/it87.ko.xz", "hwmon/k10temp.ko",
                          "hwmon/asus-ec-sensors.ko", "hwmon/abituguru.ko", "hwmon/dell-smm-hwmon.ko",
                          "hwmon/pmbus/adm1275.ko", "platform/x86/asus-wmi.ko", "platform/x86/asus-nb-wmi.ko.zst",
                          "platform/x86/asus-tf103c-dock.ko", "platform/x86/eeepc-laptop.ko",
                          "platform/x86/msi-wmi.ko", "platform/x86/msi-ec.ko"})
        module_file(QLatin1String(m));
}

void vendor(const QByteArray& board, const QByteArray& system)
{
    const QString dmi = host_dir() + QStringLiteral("/sys/class/dmi/id/");
    if (!board.isNull())
        testenv::write_file(dmi + QStringLiteral("board_vendor"), board);
    if (!system.isNull())
        testenv::write_file(dmi + QStringLiteral("sys_vendor"), system);
}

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
        fan_sensor::set_sleeper([](int) {});
    }

    void init()
    {
        testenv::fresh();
        testenv::clear_fake_tools();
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
        QCOMPARE(fan_sensor::list_module_dir(dir), (QStringList{"asus_wmi", "it87", "nct6775"}));
        QCOMPARE(fan_sensor::list_module_dir(dir + QStringLiteral("/none")), QStringList());
    }

    void vendor_word_data()
    {
        QTest::addColumn<QByteArray>("board");
        QTest::addColumn<QByteArray>("system");
        QTest::addColumn<QString>("word");
        QTest::newRow("board vendor") << QByteArray("ASUSTeK COMPUTER INC.\n") << QByteArray("To be filled") << "asustek";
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
        QTest::newRow("ASUS board: platform modules first")
            << QByteArray("ASUSTeK COMPUTER INC.\n") << true
            << QStringList{"asus_nb_wmi", "asus_wmi", "asus_ec_sensors", "it87", "nct6775"};
        QTest::newRow("MSI board") << QByteArray("Micro-Star International Co., Ltd.\n") << true
                                   << QStringList{"msi_ec", "msi_wmi", "asus_ec_sensors", "it87", "nct6775"};
        QTest::newRow("vendor without a row") << QByteArray("Framework\n") << true
                                              << QStringList{"asus_ec_sensors", "it87", "nct6775"};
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
        const QByteArray path = qgetenv("PATH");
        if (modinfo)
            fake_modinfo();
        else
            qputenv("PATH", testenv::bin_dir().toLocal8Bit());
        const QStringList found = fan_sensor::discover_fan_module_candidates(host_dir(), RELEASE);
        qputenv("PATH", path);
        QCOMPARE(found, candidates);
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
        for (int i = 0; i < 6; ++i)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("left out of the load script")));
        const QString s = fan_sensor::fan_load_script(
            {"asus_wmi", "it87", "bad;reboot", "nct6775", "evil\nreboot", "$(reboot)", "x-y", "", "ok_2", "tail\n"});
        QVERIFY(s.contains("\nmodprobe -q asus_wmi >/dev/null 2>&1\nmodprobe -q it87 force=1 >/dev/null 2>&1\n"
                           "modprobe -q nct6775 force=1 >/dev/null 2>&1\nmodprobe -q ok_2 >/dev/null 2>&1\n"));
        QVERIFY(!s.contains("reboot"));
        QVERIFY(!s.contains("x-y"));
        QVERIFY(!s.contains("tail"));
        QVERIFY(s.contains("'KERNEL==\"i2c-[0-9]*\", MODE=\"0660\", GROUP=\"i2c\"' 2>/dev/null"
                           " >/etc/udev/rules.d/70-zandrel-i2c.rules"));
        QVERIFY(s.contains("\"SMBus I801\"*|\"SMBus PIIX4\"*|\"SMBus CHT\"*)"));
        QVERIFY(s.contains("for addr in 50 51 52 53 54 55 56 57; do"));
        QVERIFY(s.contains(">/etc/modules-load.d/zandrel-fan.conf"));
        const runner::Result r = runner::run({"sh", "-n", "-c", s});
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
        QTest::newRow("no fan appears: switch stays on") << true << 0 << false << false << true;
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
        if (candidates)
            module_file(QStringLiteral("hwmon/nct6775.ko"));
        fake_modinfo();
        fake_pkexec(status);
        if (fans_after)
            fan(2, QStringLiteral("nct6798"), 1, "800");
        QCOMPARE(fan_sensor::enable(host_dir(), RELEASE), result);
        QCOMPARE(fan_sensor::is_enabled(), flag);
        if (flag)
            QCOMPARE(testenv::read_file(fan_sensor::flag_path()), QByteArray("enabled"));
        QCOMPARE(calls(QStringLiteral("pkexec")), candidates ? QStringList{"pkexec sh -c"} : QStringList());
        if (candidates)
            QCOMPARE(QString::fromUtf8(testenv::read_file(testenv::root() + QStringLiteral("/script"))),
                     fan_sensor::fan_load_script({"nct6775"}));
    }

    void disable_when_cancelled()
    {
        fake_pkexec(126);
        testenv::write_file(fan_sensor::flag_path(), "enabled");
        QVERIFY(fan_sensor::disable());
        QVERIFY(!fan_sensor::is_enabled());
        QCOMPARE(calls(QStringLiteral("pkexec")), QStringList{"pkexec rm -f"});
        QCOMPARE(testenv::read_file(testenv::root() + QStringLiteral("/script")),
                 QByteArray("/etc/modules-load.d/zandrel-fan.conf"));
        QVERIFY(fan_sensor::disable());  // no flag: still true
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
        const QByteArray list = "# Zandrel Pro\nnct6775\n\n  asus_wmi  \n#it87\n";
        QTest::newRow("switch off") << false << false << list << true << QStringList() << false << false;
        QTest::newRow("fans already there") << true << true << list << true << QStringList() << false << true;
        QTest::newRow("listed modules bring the fans back")
            << true << false << list << true << QStringList{"modprobe nct6775", "modprobe asus_wmi"} << false << true;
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
        if (!load_list.isNull())
            testenv::write_file(host_dir() + QStringLiteral("/etc/modules-load.d/zandrel-fan.conf"), load_list);
        module_file(QStringLiteral("hwmon/nct6775.ko"));
        fake_modinfo();
        fake_modprobe(modprobe_loads);
        fake_pkexec(1);
        QCOMPARE(fan_sensor::try_reload_if_needed(host_dir(), RELEASE), result);
        QCOMPARE(calls(QStringLiteral("modprobe")), modprobes);
        QCOMPARE(calls(QStringLiteral("pkexec")), prompted ? QStringList{"pkexec sh -c"} : QStringList());
    }

    void list_fans_fixture()
    {
        const QString ryzen = testenv::host(QStringLiteral("ryzen-radeon"));
        QCOMPARE(fans_text(fan_sensor::list_fans(ryzen)),
                 QStringLiteral("amdgpu/fan1=1200 nct6798/fan1=812 nct6798/fan2=1143 nct6798/fan3=0 nct6798/fan7=655"));
    }

    void list_fans_labels()
    {
        fan(1, QStringLiteral("nct6798"), 1, "0");
        fan(1, QStringLiteral("nct6798"), 2, "1100", QStringLiteral("CPU_FAN"));
        fan(1, QStringLiteral("nct6798"), 3, "n/a");
        fan(1, QStringLiteral("nct6798"), 10, "500");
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
        QCOMPARE(testenv::read_file(fan_sensor::choice_path()), QByteArray("{\"chip\": \"nct6798\", \"label\": \"fan1\"}"));
        QCOMPARE(fan_sensor::get_cpu_fan_sensor(), (CpuFanSelection{"nct6798", "fan1"}));
        QCOMPARE(fan_sensor::cpu_fan_rpm(host_dir()), 0LL);  // the chosen fan, although stopped
        fan_sensor::set_cpu_fan_sensor(QStringLiteral("nct6798"), QStringLiteral("CPU_FAN"));
        QCOMPARE(fan_sensor::cpu_fan_rpm(host_dir()), 1100LL);
    }

    void choice_file_data()
    {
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

    void cpu_fan_rpm_data()
    {
        QTest::addColumn<Fans>("fans");  // chip, label (empty: none), rpm
        QTest::addColumn<QByteArray>("choice");
        QTest::addColumn<long long>("rpm");
        QTest::newRow("CPU label wins") << Fans{{"nct6798", "SYS_FAN1", 800}, {"nct6798", "CPU_FAN", 1200}}
                                        << QByteArray() << 1200LL;
        QTest::newRow("stopped CPU fan: first running fan")
            << Fans{{"nct6798", "CPU_FAN", 0}, {"nct6798", "SYS_FAN1", 0}, {"nct6798", "SYS_FAN2", 650}} << QByteArray()
            << 650LL;
        QTest::newRow("all stopped") << Fans{{"nct6798", "CPU_FAN", 0}, {"nct6798", "", 0}} << QByteArray() << 0LL;
        QTest::newRow("stale choice: best guess")
            << Fans{{"nct6798", "", 700}, {"nct6798", "cpu fan", 900}}
            << QByteArray("{\"chip\": \"it8688\", \"label\": \"CPU_FAN\"}") << 900LL;
        QTest::newRow("no fans") << Fans{} << QByteArray() << 0LL;
    }
    void cpu_fan_rpm()
    {
        QFETCH(Fans, fans);
        QFETCH(QByteArray, choice);
        QFETCH(long long, rpm);
        int index = 0;
        for (const FanReading& f : fans)
            fan(3, f.chip, ++index, QByteArray::number(f.rpm), f.label.isEmpty() ? QString() : f.label);
        if (!choice.isNull())
            testenv::write_file(fan_sensor::choice_path(), choice);
        QCOMPARE(fan_sensor::cpu_fan_rpm(host_dir()), rpm);
    }

    // The dashboard's CPU fan gauge reads the same fan.
    void cpu_fan_percent()
    {
        hwinfo::set_cpu_fan_rpm_source({});
        fan(1, QStringLiteral("nct6798"), 1, "2400");
        fan(1, QStringLiteral("nct6798"), 2, "1500", QStringLiteral("CPU_FAN"));
        QCOMPARE(hwinfo::cpu_fan_percent(host_dir()), 50.0);
        fan_sensor::set_cpu_fan_sensor(QStringLiteral("nct6798"), QStringLiteral("fan1"));
        QCOMPARE(hwinfo::cpu_fan_percent(host_dir()), 80.0);
        // The fan is kept once found: a maximum that appears later counts
        // from the next look for the fan (a new choice, drivers loaded).
        testenv::write_file(host_dir() + QStringLiteral("/sys/class/hwmon/hwmon1/fan1_max"), "4800\n");
        QCOMPARE(hwinfo::cpu_fan_percent(host_dir()), 80.0);
        fan_sensor::set_cpu_fan_sensor(QStringLiteral("nct6798"), QStringLiteral("fan1"));
        QCOMPARE(hwinfo::cpu_fan_percent(host_dir()), 50.0);
    }

    // Once a second the gauge reads the fan it found, not every chip; a fan
    // that goes away is looked for again.
    void cpu_fan_kept_until_it_goes()
    {
        hwinfo::set_cpu_fan_rpm_source({});
        fan(1, QStringLiteral("nct6798"), 1, "1200", QStringLiteral("CPU_FAN"));
        fan(1, QStringLiteral("nct6798"), 2, "900");
        QCOMPARE(hwinfo::cpu_fan_percent(host_dir()), 40.0);
        const QString input = host_dir() + QStringLiteral("/sys/class/hwmon/hwmon1/fan1_input");
        testenv::write_file(input, "1500\n");
        QCOMPARE(hwinfo::cpu_fan_percent(host_dir()), 50.0);
        // It stops reading, as the file of a chip that went away does.
        testenv::write_file(input, "");
        QCOMPARE(hwinfo::cpu_fan_percent(host_dir()), 30.0);
        // It stays on the fan it found again when the first comes back.
        fan(1, QStringLiteral("nct6798"), 1, "2400", QStringLiteral("CPU_FAN"));
        QCOMPARE(hwinfo::cpu_fan_percent(host_dir()), 30.0);
        fan_sensor::set_cpu_fan_sensor(QStringLiteral("nct6798"), QStringLiteral("CPU_FAN"));
        QCOMPARE(hwinfo::cpu_fan_percent(host_dir()), 80.0);
    }
};

ZANDREL_TEST_MAIN(TestFanSensor)
#include "tst_fan_sensor.moc"
