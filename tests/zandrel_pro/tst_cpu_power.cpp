/*
 * Tests reading CPU power from the RAPL counter and switching read access on and off, without real
 * counters or real privileges. host() and grant() build a small system tree under the test root,
 * which is passed to the functions under test in place of the real one. fake_pkexec() stands in
 * for the privileged launcher and records its call, which pkexec_args() and pkexec_input() read
 * back for comparison. No recorded arguments means that pkexec did not run, so every row relies on
 * init() for a fresh start.
 */
#include "support/testenv.h"

#include "zandrel/runner.h"
#include "zandrel/system_groups.h"
#include "zandrel_pro/cpu_power.h"

using cpu_power::RaplCounterState;

namespace {

// A second copy of the rule text, compared byte for byte with what enable() sends, so any change
// to the rule must be made here too. udev replaces %k with the kernel name of the device, such as
// intel-rapl:0. sysfs files are created anew at boot, which is why group and mode are set again on
// every "add".
const QByteArray RULE =
    "# Zandrel Pro: opt-in CPU power read access (Intel RAPL) for the members of zandrel-rapl.\n"
    "# Re-exposes the RAPL side-channel (PLATYPUS) to them. Remove to revert.\n"
    "SUBSYSTEM==\"powercap\", ACTION==\"add\", KERNEL==\"intel-rapl:*\", "
    "RUN+=\"/bin/chgrp zandrel-rapl /sys/class/powercap/%k/energy_uj\", "
    "RUN+=\"/bin/chmod 0440 /sys/class/powercap/%k/energy_uj\"\n";

// pkexec puts the caller's numeric id in PKEXEC_UID, and getent with cut turns it into a name. The
// steps are joined by &&, so without a name nothing is changed, and a failed step stops the rest.
// The rule arrives on standard input and is stored by cat. If no counter matches, the shell leaves
// the pattern as it is, and the -e test skips it.
const QByteArray ENABLE =
    "PATH=/usr/sbin:/usr/bin:/sbin:/bin\n"
    "export PATH\n"
    "user=''\n"
    "[ -n \"${PKEXEC_UID:-}\" ] && user=$(getent passwd \"$PKEXEC_UID\" | cut -d: -f1)\n"
    "[ -n \"$user\" ]"
    " && { getent group zandrel-rapl >/dev/null || groupadd -r zandrel-rapl; }"
    " && usermod -aG zandrel-rapl \"$user\""
    " && mkdir -p /etc/udev/rules.d"
    " && cat > /etc/udev/rules.d/99-zandrel-rapl.rules"
    " && udevadm control --reload-rules"
    " && for f in /sys/class/powercap/intel-rapl:*/energy_uj; do"
    " [ -e \"$f\" ] || continue; chgrp zandrel-rapl \"$f\" && chmod 0440 \"$f\" || exit 1; done\n";

// Undoes the enabling script in an order that matters: the rule goes first, then the counters
// return to root with mode 0400, and the group goes last, so no counter is left with the number of
// a deleted group. rm -f and the getent test make a missing rule or group count as success, so it
// can be run twice.
const QByteArray DISABLE =
    "PATH=/usr/sbin:/usr/bin:/sbin:/bin\n"
    "export PATH\n"
    "rm -f /etc/udev/rules.d/99-zandrel-rapl.rules"
    " && udevadm control --reload-rules"
    " && for f in /sys/class/powercap/intel-rapl:*/energy_uj; do"
    " [ -e \"$f\" ] || continue; chown 0:0 \"$f\" && chmod 0400 \"$f\" || exit 1; done"
    " && { ! getent group zandrel-rapl >/dev/null || groupdel zandrel-rapl; }\n";

// A host root; with `rapl` the package-0 RAPL directory, with `counter` its
// energy_uj file.
QString host(bool rapl, const QByteArray& counter = QByteArray())
{
    const QString root = testenv::root() + QStringLiteral("/host");
    const QString dir = root + QStringLiteral("/sys/class/powercap/intel-rapl:0");
    // The powercap directory exists in both cases; without `rapl` it is merely empty, which is a
    // different case from a system without power-capping.
    QDir().mkpath(rapl ? dir : root + QStringLiteral("/sys/class/powercap"));
    // isNull() and not isEmpty(): the default argument means no counter file, while empty but
    // non-null data would still create one.
    if (!counter.isNull())
        testenv::write_file(dir + QStringLiteral("/energy_uj"), counter);
    return root;
}

// A fake pkexec, where the system tools are looked for, that keeps how it
// was called and its arguments (NUL-separated) and its standard input, and
// exits with `status`; the shell it is asked to run is the real one.
void fake_pkexec(int status)
{
    // $0 is recorded ahead of the arguments, so a test can see by which path pkexec was called.
    // The script does not run the command it is given, so the enabling and disabling scripts
    // change nothing on the machine.
    testenv::fake_tool(QStringLiteral("pkexec"),
                       QStringLiteral("printf '%s\\0' \"$0\" \"$@\" > '%1/pkexec.args'\ncat > '%1/pkexec.in'\nexit %2")
                           .arg(testenv::root())
                           .arg(status));
    // Placed beside the fake pkexec because the code under test looks for a shell there too and
    // starts nothing without one.
    QFile::link(QStringLiteral("/bin/sh"), testenv::bin_dir() + QStringLiteral("/sh"));
}

// Returns the recorded call, program path first, or an empty list when there is no record.
QList<QByteArray> pkexec_args()
{
    QByteArray a = testenv::read_file(testenv::root() + QStringLiteral("/pkexec.args"));
    if (a.isEmpty())
        return {};
    // Every argument ends in a NUL, so the last one is removed before splitting; otherwise
    // "a\0b\0" would give three parts instead of two.
    a.chop(1);
    return a.split('\0');
}

QByteArray pkexec_input()
{
    return testenv::read_file(testenv::root() + QStringLiteral("/pkexec.in"));
}

// The rule installed in the host root and, with `member`, this user listed
// in its group.
void grant(const QString& root, bool member)
{
    testenv::write_file(root + QLatin1String(cpu_power::RULE_PATH), RULE);
    const QByteArray user = member ? system_groups::user_name().toUtf8() : QByteArray("someone");
    // The user comes second in the member list, so the name must be found between commas and not
    // as the whole field.
    testenv::write_file(root + QStringLiteral("/etc/group"), "root:x:0:\nzandrel-rapl:x:990:other," + user + "\n");
}

}  // namespace

class TestCpuPower : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        testenv::fresh();
        // The tools are cleared as well, because no_pkexec_or_no_shell needs a start where neither
        // pkexec nor sh can be found.
        testenv::clear_fake_tools();
    }

    void watts_over_samples()
    {
        const QString root = host(true, "10000000\n");
        double now = 100.0;
        const auto clock = [&now] { return now; };

        // With no earlier state there is nothing to subtract from, so the first reading yields no
        // watts and only sets the base.
        auto r = cpu_power::read_w(std::nullopt, root, clock);
        QVERIFY(!r.watts);
        QCOMPARE(r.state, (RaplCounterState{10000000, 100.0}));

        now = 101.0;
        testenv::write_file(root + "/sys/class/powercap/intel-rapl:0/energy_uj", "75000000\n");
        r = cpu_power::read_w(r.state, root, clock);
        // The counter is in microjoules: 75000000 - 10000000 is 65 J, and over 1 s that makes 65
        // W.
        QCOMPARE(r.watts, std::optional<double>(65.0));
        QCOMPARE(r.state, (RaplCounterState{75000000, 101.0}));

        // Same instant: no watts.
        const auto same = cpu_power::read_w(r.state, root, clock);
        // No time has passed, so a result would need a division by zero.
        QVERIFY(!same.watts);

        // Wrap: no watts, the new value is the base.
        now = 102.0;
        testenv::write_file(root + "/sys/class/powercap/intel-rapl:0/energy_uj", "5000\n");
        r = cpu_power::read_w(r.state, root, clock);
        QVERIFY(!r.watts);
        // The lower value becomes the new base, so one wrap costs a single sample.
        QCOMPARE(r.state, (RaplCounterState{5000, 102.0}));
        now = 102.5;
        testenv::write_file(root + "/sys/class/powercap/intel-rapl:0/energy_uj", "10005000\n");
        r = cpu_power::read_w(r.state, root, clock);
        // Measured from the base taken after the wrap: 10005000 - 5000 is 10 J, and over 0.5 s
        // that makes 20 W.
        QCOMPARE(r.watts, std::optional<double>(20.0));
    }

    void unreadable_counter_data()
    {
        QTest::addColumn<bool>("rapl");
        QTest::addColumn<QByteArray>("counter");
        QTest::newRow("no RAPL") << false << QByteArray();
        QTest::newRow("no counter file") << true << QByteArray();
        // Digits followed by other text are refused as a whole; the leading 12 is not used.
        QTest::newRow("not a number") << true << QByteArray("12x\n");
    }
    void unreadable_counter()
    {
        QFETCH(bool, rapl);
        QFETCH(QByteArray, counter);
        const QString root = host(rapl, counter);
        const auto r = cpu_power::read_w(RaplCounterState{1, 1.0}, root, [] { return 5.0; });
        QVERIFY(!r.watts);
        // The earlier state is dropped too, so when the counter returns the next reading sets a
        // new base instead of averaging over the gap.
        QVERIFY(!r.state);
    }

    // The caption says what is missing, never "Intel CPUs only": AMD
    // processors have the counter too.
    void unsupported_reason_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("starts");
        QTest::newRow("virtual machine: no powercap") << "vm" << "Not available: this system has no power-capping";
        QTest::newRow("powercap without RAPL") << "powercap" << "Not available: no RAPL energy counter";
        QTest::newRow("RAPL there") << "rapl" << "";
    }
    void unsupported_reason()
    {
        // Inside this slot the fetched `host` hides the helper function of the same name, so the
        // directories are made by hand below.
        QFETCH(QString, host);
        QFETCH(QString, starts);
        QString root = testenv::host("vm");
        if (host != "vm") {
            root = testenv::root() + "/h";
            QDir().mkpath(root + "/sys/class/powercap");
            if (host == "rapl")
                QDir().mkpath(root + "/sys/class/powercap/intel-rapl:0");
        }
        const QString reason = cpu_power::unsupported_reason(root);
        // Every text starts with an empty prefix, so the row that expects no reason has to test
        // for an empty one itself.
        QVERIFY2(starts.isEmpty() ? reason.isEmpty() : reason.startsWith(starts), qPrintable(reason));
    }

    // The switch runs its fixed script through pkexec, both by absolute
    // path from the system folders (never a pkexec or sh of the user's
    // PATH), with the rule on standard input; on is what the counter, or
    // the grant waiting for the next login, says afterwards.
    void enable_data()
    {
        QTest::addColumn<bool>("rapl");
        QTest::addColumn<QByteArray>("counter");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("granted");  // 0 nothing, 1 rule and group without us, 2 with us
        QTest::addColumn<bool>("prompted");
        QTest::addColumn<bool>("result");
        QTest::newRow("counter readable") << true << QByteArray("123\n") << 0 << 2 << true << true;
        // The counter cannot be read yet, but the rule and the membership are in place, and that
        // already counts as on.
        QTest::newRow("granted for the next login") << true << QByteArray() << 0 << 2 << true << true;
        QTest::newRow("group without this user") << true << QByteArray() << 0 << 1 << true << false;
        // Without RAPL the call gives up before pkexec, so the user is not asked for a password to
        // no purpose.
        QTest::newRow("no RAPL: no prompt") << false << QByteArray() << 0 << 0 << false << false;
        // pkexec exits with 126 when the dialog is dismissed. The counter is readable in this row,
        // so the false result comes from the exit status alone.
        QTest::newRow("prompt cancelled") << true << QByteArray("123\n") << 126 << 0 << true << false;
        QTest::newRow("script ran, nothing readable") << true << QByteArray() << 0 << 0 << true << false;
    }
    void enable()
    {
        QFETCH(bool, rapl);
        QFETCH(QByteArray, counter);
        QFETCH(int, status);
        QFETCH(int, granted);
        QFETCH(bool, prompted);
        QFETCH(bool, result);
        const QString root = host(rapl, counter);
        // The fake pkexec changes nothing, so what the script would have left behind is set up
        // before the call.
        if (granted)
            grant(root, granted == 2);
        fake_pkexec(status);
        // Decoys named pkexec and sh; the check after the call fails if either was started.
        const testenv::PlantedTools planted({"pkexec", "sh"});
        QCOMPARE(cpu_power::is_supported(root), rapl);
        QCOMPARE(cpu_power::enable(root), result);
        QVERIFY(!planted.ran());
        if (!prompted) {
            QVERIFY(pkexec_args().isEmpty());
            return;
        }
        // The whole command is compared, so both programs must be given by their full path in the
        // tool directory and the script must be passed as one argument after -c.
        QCOMPARE(pkexec_args(), (QList<QByteArray>{QFile::encodeName(testenv::bin_dir() + "/pkexec"),
                                                  QFile::encodeName(testenv::bin_dir() + "/sh"), "-c", ENABLE}));
        QCOMPARE(pkexec_input(), RULE);
        // Ties the public constant to the script that was really passed.
        QCOMPARE(QByteArray(cpu_power::ENABLE_SCRIPT), ENABLE);
    }

    // Switching off removes the rule, gives the counters back to root
    // alone and deletes the group with its memberships.
    void disable_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("done") << 0;
        QTest::newRow("cancelled") << 126;
    }
    void disable()
    {
        QFETCH(int, status);
        fake_pkexec(status);
        const testenv::PlantedTools planted({"pkexec", "sh"});
        // The result follows the exit status of pkexec alone: 0 is success and 126, a dismissed
        // prompt, is failure.
        QCOMPARE(cpu_power::disable(), status == 0);
        QVERIFY(!planted.ran());
        QCOMPARE(pkexec_args(), (QList<QByteArray>{QFile::encodeName(testenv::bin_dir() + "/pkexec"),
                                                  QFile::encodeName(testenv::bin_dir() + "/sh"), "-c", DISABLE}));
        // The disabling script reads nothing, so unlike enable() no rule is sent along.
        QCOMPARE(pkexec_input(), QByteArray());
    }

    void is_granted_data()
    {
        QTest::addColumn<bool>("rule");
        QTest::addColumn<QByteArray>("groups");
        QTest::addColumn<bool>("granted");
        const QByteArray me = system_groups::user_name().toUtf8();
        QTest::newRow("rule and membership") << true << "zandrel-rapl:x:990:" + me + "\n" << true;
        QTest::newRow("membership, rule removed") << false << "zandrel-rapl:x:990:" + me + "\n" << false;
        // The member is the user's name with an x in front, so a search for the name inside the
        // line would match wrongly; whole names must be compared.
        QTest::newRow("rule, group without us") << true << QByteArray("zandrel-rapl:x:990:x" + me + "\n") << false;
        // The user belongs to a group, but to a different one, so membership has to be looked up
        // in the zandrel-rapl line.
        QTest::newRow("rule, no group") << true << QByteArray("i2c:x:991:" + me + "\n") << false;
    }
    void is_granted()
    {
        QFETCH(bool, rule);
        QFETCH(QByteArray, groups);
        QFETCH(bool, granted);
        // No counter file is created, so the answer can come only from the rule and the group.
        const QString root = host(true);
        if (rule)
            testenv::write_file(root + QLatin1String(cpu_power::RULE_PATH), RULE);
        testenv::write_file(root + "/etc/group", groups);
        QCOMPARE(cpu_power::is_granted(root), granted);
    }

    void no_pkexec_or_no_shell()
    {
        // Nothing where the system tools are looked for, then pkexec
        // without a shell: nothing runs, not even one found on PATH.
        const testenv::PlantedTools planted({"pkexec", "sh"});
        // The counter is present and readable, so the refusal must come from the missing tools and
        // not from missing support.
        QVERIFY(!cpu_power::enable(host(true, "1\n")));
        QVERIFY(!cpu_power::disable());
        fake_pkexec(0);
        // fake_pkexec() also placed the shell link. Removing it leaves a pkexec with nothing to
        // run.
        QFile::remove(testenv::bin_dir() + "/sh");
        QVERIFY(!cpu_power::enable(host(true, "1\n")));
        QVERIFY(!cpu_power::disable());
        // pkexec was available for the last two calls, so the empty record shows the shell is
        // looked up before anything is started.
        QVERIFY(pkexec_args().isEmpty());
        QVERIFY(!planted.ran());
    }

    void is_enabled_follows_the_counter()
    {
        // The RAPL directory alone is not enough; the energy_uj file inside must be readable.
        QVERIFY(!cpu_power::is_enabled(host(true)));
        QVERIFY(cpu_power::is_enabled(host(true, "1\n")));
    }

    void scripts_parse()
    {
        for (const char* script : {cpu_power::ENABLE_SCRIPT, cpu_power::DISABLE_SCRIPT}) {
            // With -n the shell parses the script without executing it, so the syntax is checked
            // while users, groups and udev rules stay untouched.
            const runner::Result r = testenv::run_tool({"sh", "-n", "-c", QString::fromUtf8(script)});
            QVERIFY2(r.ok(), r.err.constData());
        }
    }
};

ZANDREL_TEST_MAIN(TestCpuPower)
#include "tst_cpu_power.moc"
