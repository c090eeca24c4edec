/*
 * Checks the crash black box: it keeps a window of recent readings in a rolling file, marks a
 * running program with a tombstone, and at the next start judges from both whether the last run
 * crashed. Fake clocks, planted files and a fake journalctl stand for the machine, so time, file
 * state and kernel log are set by hand. Data slots supply rows to the slots of the same name.
 * Cases mostly build their own box on a fresh folder, push readings, wait for the writes and then
 * look at the files themselves. The end-to-end case reruns this same program as a child, because a
 * real SIGKILL cannot be tried in-process.
 */
#include "support/testenv.h"
#include "zandrel/reading.h"

#include "zandrel/exithooks.h"
#include "zandrel/kept_files.h"
#include "zandrel/numtext.h"
#include "zandrel/runner.h"
#include "zandrel/vendor.h"
#include "zandrel_pro/crash_box.h"
#include "zandrel_pro/session.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 2024-01-01 12:00:00 UTC; the tests run with TZ=UTC.
constexpr double T_NOON_JAN1 = 1704110400.0;
// 2024-01-02 09:00:00 UTC, 21 hours after the constant above.
constexpr double T_NINE_JAN2 = 1704186000.0;

// The two clocks move separately, so a case can make the wall clock jump while monotonic time runs
// on evenly. The values sit behind shared pointers: the functions given to a box hold them too and
// see later changes, even if this struct is gone.
struct FakeClocks {
    std::shared_ptr<double> wall = std::make_shared<double>(1700000000.25);
    std::shared_ptr<double> mono = std::make_shared<double>(1000.0);
    crash_box::Clock wall_fn() const
    {
        auto p = wall;
        return [p] { return *p; };
    }
    crash_box::Clock mono_fn() const
    {
        auto p = mono;
        return [p] { return *p; };
    }
    // Can be const because it changes the pointed-to times, not the pointers. It moves both clocks
    // alike; a case that wants them to differ changes *wall and *mono itself.
    void advance(double s) const
    {
        *wall += s;
        *mono += s;
    }
};

QString new_base()
{
    return testenv::fresh() + QStringLiteral("/box");
}

// Takes the GPU peak first, while CrashSample holds the CPU value before the GPU one. The second
// sample is 5 lower in both, so the arguments are the peaks and code that looked only at the
// newest sample would give a different verdict: samples_json(86, 10) holds GPU 86 and 81, CPU 10
// and 5.
QByteArray samples_json(double gpu, double cpu)
{
    return CrashBlackBox::to_json({{T_NOON_JAN1 - 2, cpu, gpu, 10, 20, 30}, {T_NOON_JAN1 - 1, cpu - 5, gpu - 5, 11, 21, 31}});
}

// Sets access and modification time to whole seconds; a fraction in t is cut off. A failed
// QCOMPARE here marks the test as failed but returns only from this helper, not from the case that
// called it.
void set_mtime(const QString& path, double t)
{
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(t);
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), ts, 0), 0);
}

// Uses lstat so that a link counts as present by itself, wherever it points. QFile::exists would
// follow the link and miss a dangling one.
bool exists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Counts the "ts" keys instead of parsing, one for each sample in the written form, so the result
// does not depend on the reader that other cases test.
int count_samples(const QString& path)
{
    return static_cast<int>(testenv::read_file(path).count("\"ts\""));
}

// Runs this test program's child_run case with the given mode against
// `home`; returns the child's standard output.
runner::Result run_child(const QString& mode, const QString& home)
{
    // The variables tell child_run that it is a child and which home to use; without the mode it
    // skips itself. The time-out keeps a stuck child from holding the whole test run.
    runner::Options opt;
    opt.timeout_ms = testenv::HANG_MS;
    opt.env = {{"ZANDREL_CRASHBOX_CHILD", mode.toUtf8()}, {"ZANDREL_CRASHBOX_HOME", QFile::encodeName(home)}};
    return runner::run({QCoreApplication::applicationFilePath(), QStringLiteral("child_run")}, opt);
}

// The child's output also carries Qt Test's own lines, so values are found by their key at the
// start of a line. The key includes the equals sign, as in "PID=", and the first match wins. A
// null string means the key was not printed, while an empty value follows a key with nothing after
// it.
QString child_value(const QByteArray& out, const char* key)
{
    for (const QByteArray& line : out.split('\n'))
        if (line.startsWith(key))
            return QString::fromUtf8(line.mid(static_cast<qsizetype>(qstrlen(key))));
    return {};
}

}  // namespace

// The class is declared in a .cpp file, so the moc output has to be included at the end, after the
// declaration. Private slots run as tests in the order declared here, except the _data slots and
// the init functions, which Qt Test calls by their names.
class TestCrashBox : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void first_push_flushes_then_every_five_seconds();
    void failed_flush_waits_for_the_gate();
    void unwritten_tombstone_comes_with_the_next_flush();
    void window_expiry_data();
    void window_expiry();
    void unavailable_values_written_as_null();
    void arm_and_disarm();
    void no_write_after_disarm();

    void hang_markers_data();
    void hang_markers();
    void judgement_data();
    void judgement();
    void judgement_promotion_fails();

    void purge_once();
    void listing_and_deletion();
    void listing_skips_what_no_dump_holds_data();
    void listing_skips_what_no_dump_holds();
    void special_files_never_hold_start_up_data();
    void special_files_never_hold_start_up();
    void keeps_the_newest_dumps();
    void default_place_ignores_xdg();

    void end_to_end_kill_and_clean_exit();
    void child_run();
};

void TestCrashBox::initTestCase()
{
    // Dump names and the time given to journalctl are compared as fixed text such as
    // 20240101-120000, so the zone has to be set before any box formats a time. tzset() makes the
    // C library take up the changed variable.
    qputenv("TZ", "UTC");
    ::tzset();
    // Several cases expect info messages of this category through ignoreMessage, and an expected
    // message that never arrives fails the test. The rule keeps such messages from being filtered
    // out.
    QLoggingCategory::setFilterRules(QStringLiteral("zandrel.pro.crash_box.info=true"));
}

void TestCrashBox::init()
{
    // Every case answers for journalctl itself; the real one never runs.
    testenv::clear_fake_tools();
    testenv::fake_tool(QStringLiteral("journalctl"), QStringLiteral("exit 0"));
}

void TestCrashBox::first_push_flushes_then_every_five_seconds()
{
    FakeClocks c;
    CrashBlackBox box(new_base(), c.wall_fn(), c.mono_fn());
    QVERIFY(QFileInfo(box.crashes_dir()).isDir());
    // The first push writes at once instead of waiting 5 s, so even a very short run leaves a
    // record. The values also pin the format: whole numbers keep their ".0", and the fraction .25
    // is exact in a double, so the text can be compared byte for byte.
    box.push(50, 60.5, 12, 40, 30);
    box.wait_for_writes();
    QCOMPARE(testenv::read_file(box.rolling_path()),
             QByteArray("{\"samples\": [{\"ts\": 1700000000.25, \"cpu_t\": 50.0, \"gpu_t\": 60.5, \"cpu_u\": 12.0, "
                        "\"mem\": 40.0, \"gpu_vram\": 30.0}]}"));
    QVERIFY(!exists(box.rolling_tmp_path()));

    // The pushes come 4.9, 5.0, 9.9 and 10.0 s after the first. At 4.9 s the gate is shut and the
    // file keeps its 1 sample; at 5.0 s the whole buffer of 3 is written, not just the new
    // reading; the same step then gives 3 and 5.
    const double steps[] = {4.9, 0.1, 4.9, 0.1};
    const int counts[] = {1, 3, 3, 5};
    for (int i = 0; i < 4; ++i) {
        c.advance(steps[i]);
        box.push(50, 60, 10, 40, 30);
        box.wait_for_writes();
        QCOMPARE(count_samples(box.rolling_path()), counts[i]);
    }
}

// A flush that fails is said on screen (KeptFiles) until one succeeds; the
// next try waits for the gate.
void TestCrashBox::failed_flush_waits_for_the_gate()
{
    // KeptFiles is one instance for the whole process, so a failure left by an earlier case would
    // otherwise be taken for one of this case.
    KeptFiles::instance().clear();
    FakeClocks c;
    CrashBlackBox box(new_base(), c.wall_fn(), c.mono_fn());
    // A folder with something in it at the rolling path cannot be replaced by a file, so the flush
    // fails whatever the user's rights are. The temporary file must not be left behind either.
    QVERIFY(QDir().mkpath(box.rolling_path() + QStringLiteral("/blocker")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^crash_box: flush failed: ")));
    box.push(50, 60, 10, 40, 30);
    c.advance(4);
    box.push(50, 60, 10, 40, 30);  // no second attempt before 5 s
    box.wait_for_writes();
    QVERIFY(!exists(box.rolling_tmp_path()));
    // Polled with the event loop running, because the report of a background write may reach
    // KeptFiles only after wait_for_writes() has returned.
    QTRY_VERIFY_WITH_TIMEOUT(KeptFiles::instance().failure(QString::fromLatin1(unsaved::CRASH_RECORD)),
                             testenv::HANG_MS);
    QCOMPARE(KeptFiles::instance().failure(QString::fromLatin1(unsaved::CRASH_RECORD))->path, box.rolling_path());
    QVERIFY(QDir(box.rolling_path()).removeRecursively());
    // Now 5 s after the failed try, so the gate opens. The file then holds all 3 samples: a failed
    // flush costs no readings, since they stay in the buffer and go out with the next one.
    c.advance(1);
    box.push(50, 60, 10, 40, 30);
    box.wait_for_writes();
    QCOMPARE(count_samples(box.rolling_path()), 3);
    QTRY_VERIFY_WITH_TIMEOUT(!KeptFiles::instance().failure(QString::fromLatin1(unsaved::CRASH_RECORD)),
                             testenv::HANG_MS);
}

// A tombstone arm() cannot write is said on screen and written with the
// next flush: without it the next start would see no crash.
void TestCrashBox::unwritten_tombstone_comes_with_the_next_flush()
{
    KeptFiles::instance().clear();
    FakeClocks c;
    CrashBlackBox box(new_base(), c.wall_fn(), c.mono_fn());
    QVERIFY(QDir().mkpath(box.tombstone_path() + QStringLiteral("/blocker")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^crash_box: cannot write tombstone ")));
    box.arm();
    // Checked directly and not polled: arm() has to report a tombstone it could not write before
    // it returns.
    QVERIFY(KeptFiles::instance().failure(QString::fromLatin1(unsaved::CRASH_RECORD)));
    box.push(50, 60, 10, 40, 30);
    box.wait_for_writes();
    QVERIFY(!exists(box.rolling_path()));  // no record of a run the next start could not judge
    QVERIFY(QDir(box.tombstone_path()).removeRecursively());
    // With the blocker gone and the gate open again, a single flush writes both files. The rolling
    // file has 2 samples, so the reading pushed while the tombstone was missing is kept.
    c.advance(5);
    box.push(50, 60, 10, 40, 30);
    box.wait_for_writes();
    QCOMPARE(QFile(box.tombstone_path()).exists(), true);
    QCOMPARE(count_samples(box.rolling_path()), 2);
    QTRY_VERIFY_WITH_TIMEOUT(!KeptFiles::instance().failure(QString::fromLatin1(unsaved::CRASH_RECORD)),
                             testenv::HANG_MS);
    box.disarm();
}

// Age is measured on the monotonic clock, and exactly 60 s still counts as inside the window. In
// the last two rows only 1 s really passes, so both samples must stay although the wall clock
// moves by an hour or a day; ageing by wall time would drop the older sample in the last row.
void TestCrashBox::window_expiry_data()
{
    QTest::addColumn<double>("mono_step");
    QTest::addColumn<double>("wall_step");
    QTest::addColumn<int>("kept");
    QTest::newRow("60.0 s old stays") << 60.0 << 60.0 << 2;
    QTest::newRow("60.1 s old goes") << 60.1 << 60.1 << 1;
    QTest::newRow("wall clock set back an hour") << 1.0 << -3600.0 << 2;
    QTest::newRow("wall clock jumps a day ahead") << 1.0 << 86400.0 << 2;
}

// The second push is what expires the first sample and, from 5 s on, also rewrites the file. With
// a step of 60.1 the file ends with 1 sample because the old one is dropped before the write; with
// a step of 1 it still shows the first flush, while the buffer already holds 2.
void TestCrashBox::window_expiry()
{
    QFETCH(double, mono_step);
    QFETCH(double, wall_step);
    QFETCH(int, kept);
    FakeClocks c;
    CrashBlackBox box(new_base(), c.wall_fn(), c.mono_fn());
    box.push(1, 2, 3, 4, 5);
    *c.mono += mono_step;
    *c.wall += wall_step;
    box.push(6, 7, 8, 9, 10);
    box.wait_for_writes();
    const std::vector<CrashSample> buf = box.buffer();
    QCOMPARE(int(buf.size()), kept);
    // The samples keep their wall-clock times.
    QCOMPARE(buf.back(), (CrashSample{*c.wall, 6, 7, 8, 9, 10}));
    // A flush follows the monotonic gate only.
    QCOMPARE(count_samples(box.rolling_path()), mono_step >= 5 ? kept : 1);
}

// A reading the machine did not give is stored as null, never as a 0 that
// would look like a measurement, and reads back as unavailable; the peaks
// skip it.
void TestCrashBox::unavailable_values_written_as_null()
{
    FakeClocks c;
    CrashBlackBox box(new_base(), c.wall_fn(), c.mono_fn());
    // Infinity is not the marker for a missing reading, yet it must become null too, since JSON
    // has no way to write it. The 0 for gpu_vram is a real measurement and has to stay 0.0.
    box.push(reading::UNAVAILABLE, std::numeric_limits<double>::infinity(), 1, 2, 0);
    box.wait_for_writes();
    const QByteArray text = testenv::read_file(box.rolling_path());
    QVERIFY(text.contains("\"cpu_t\": null, \"gpu_t\": null, \"cpu_u\": 1.0, \"mem\": 2.0, \"gpu_vram\": 0.0"));
    QVERIFY(!text.contains("NaN"));
    // Copying the rolling file under a dump name lets load_all_dumps() read back exactly what the
    // flush wrote, so writer and reader are tested against each other.
    const QString dump = box.crashes_dir() + QStringLiteral("/crash_20240101-000000.json");
    QVERIFY(QFile::copy(box.rolling_path(), dump));
    const std::vector<CrashDump> all = box.load_all_dumps();
    QCOMPARE(all.size(), size_t(1));
    QCOMPARE(all[0].samples.size(), size_t(1));
    QVERIFY(!reading::available(all[0].samples[0].cpu_t));
    QVERIFY(!reading::available(all[0].gpu_peak()));
    QCOMPARE(all[0].samples[0].gpu_vram, 0.0);
}

// The tombstone holds the process ID as plain digits. disarm() takes away both files, so the next
// start has nothing to judge, and may be called again when they are already gone. In the last part
// a folder blocks the tombstone path, and arm() must warn and return.
void TestCrashBox::arm_and_disarm()
{
    CrashBlackBox box(new_base());
    box.arm();
    QCOMPARE(testenv::read_file(box.tombstone_path()), QByteArray::number(::getpid()));
    box.push(1, 2, 3, 4, 5);
    box.wait_for_writes();
    QVERIFY(exists(box.rolling_path()));
    box.disarm();
    QVERIFY(!exists(box.tombstone_path()));
    QVERIFY(!exists(box.rolling_path()));
    box.disarm();  // twice is fine

    QVERIFY(QDir().mkpath(box.tombstone_path()));
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("crash_box: cannot write tombstone ") + box.tombstone_path()));
    box.arm();
}

// Once disarmed (the program's exit), nothing brings the rolling file
// back: neither a flush asked for just before the disarm nor a reading that
// comes after it. Arming again lets the flushes write again.
void TestCrashBox::no_write_after_disarm()
{
    FakeClocks c;
    const QString base = new_base();
    QString rolling;
    {
        CrashBlackBox box(base, c.wall_fn(), c.mono_fn());
        rolling = box.rolling_path();
        box.arm();
        // There is deliberately no wait_for_writes() before the disarm: the write may still be
        // under way, and disarm() has to make sure that it does not put the file back afterwards.
        box.push(1, 2, 3, 4, 5);  // flushed
        box.disarm();
        QVERIFY(!exists(rolling));
        c.advance(crash_box::FLUSH_INTERVAL_S);
        box.push(6, 7, 8, 9, 10);  // a late reading, past the flush gate
        c.advance(crash_box::FLUSH_INTERVAL_S);
        box.push(6, 7, 8, 9, 10);
    }  // the box's end finishes any write still asked for
    QVERIFY(!exists(rolling));
    QVERIFY(!exists(base + QStringLiteral("/crash_rolling.tmp")));

    CrashBlackBox box(base, c.wall_fn(), c.mono_fn());
    box.arm();
    c.advance(crash_box::FLUSH_INTERVAL_S);
    box.push(1, 2, 3, 4, 5);
    box.wait_for_writes();
    QVERIFY(exists(rolling));
    box.disarm();
}

// A hang is recognised only when the vendor's word and the event stand on the same line, in upper
// or lower case. Only a newline ends a line, so "amdgpu: job\r GPU reset" counts as a hang, while
// the same words parted by \n do not.
void TestCrashBox::hang_markers_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<bool>("hang");
    QTest::newRow("amdgpu ring timeout") << "amdgpu 0000:03:00.0: amdgpu: ring gfx_0.0.0 timeout, signaled seq=1" << true;
    QTest::newRow("AMDGPU ... gpu reset, any case") << "kernel: AMDGPU: something, then gpu reset begin!" << true;
    QTest::newRow("amdgpu and reset on two lines") << "amdgpu: ring test passed\nGPU reset done" << false;
    QTest::newRow("NVRM Xid") << "NVRM: Xid (PCI:0000:01:00): 79, pid=1, GPU has fallen off the bus." << true;
    QTest::newRow("nvidia-drm fallen off") << "nvidia-drm: card has fallen off the bus" << true;
    QTest::newRow("i915 GPU HANG") << "i915 0000:00:02.0: [drm] GPU HANG: ecode 9:1:85dffffb" << true;
    QTest::newRow("carriage return is not a line end") << "amdgpu: job\r GPU reset" << true;
    QTest::newRow("ordinary kernel log") << "usb 1-1: new high-speed USB device\namdgpu: SMU is initialized" << false;
}

void TestCrashBox::hang_markers()
{
    QFETCH(QString, log);
    QFETCH(bool, hang);
    QCOMPARE(vendor::shows_gpu_hang(log), hang);
}

// The rows fix the order of evidence. A GPU peak of 86.0 or a CPU peak of 90.0 is enough by itself
// and journalctl is not run; at 85.9 and 89.9 the kernel log decides. A log that is missing, quiet
// or too slow means no crash. Without a tombstone or without a rolling file there is no judgement
// at all.
void TestCrashBox::judgement_data()
{
    QTest::addColumn<bool>("tombstone");
    QTest::addColumn<QByteArray>("rolling");  // empty: no rolling file
    QTest::addColumn<QString>("journal");     // "missing", "hang", or the output
    QTest::addColumn<bool>("dump");
    QTest::addColumn<bool>("journal_asked");
    QTest::addColumn<QString>("message");  // an expected log line, or empty

    const QByteArray hot_gpu = samples_json(86.0, 50);
    const QByteArray warm = samples_json(85.9, 89.9);
    const QString nothing;
    QTest::newRow("no tombstone") << false << hot_gpu << nothing << false << false << nothing;
    QTest::newRow("tombstone without rolling file") << true << QByteArray() << nothing << false << false << nothing;
    QTest::newRow("GPU peak 86.0") << true << hot_gpu << nothing << true << false << nothing;
    QTest::newRow("CPU peak 90.0") << true << samples_json(40, 90.0) << nothing << true << false << nothing;
    QTest::newRow("warm, quiet kernel log")
        << true << warm << nothing << false << true
        << "crash_box: unclean exit with no thermal/GPU evidence (gpu_peak=85.9 cpu_peak=89.9) - discarding, not a real "
           "crash";
    QTest::newRow("warm, GPU reset in the kernel log")
        << true << warm << "kernel: AMDGPU 0000:03:00.0: starting gpu reset" << true << true << nothing;
    QTest::newRow("warm, amdgpu and reset on separate lines")
        << true << warm << "amdgpu: ring ok\nGPU reset" << false << true << QStringLiteral("crash_box: unclean exit");
    QTest::newRow("warm, journalctl missing") << true << warm << "missing" << false << false << "crash_box: unclean exit";
    QTest::newRow("warm, journalctl hangs") << true << warm << "hang" << false << true << "crash_box: unclean exit";
    // One unknown member spoils the sample: its 99 degrees count for nothing, both peaks read
    // "none", and the question goes to the kernel log as if no heat had been recorded.
    QTest::newRow("sample with an extra member")
        << true << QByteArray(R"({"samples": [{"ts": 1.0, "cpu_t": 99.0, "gpu_t": 99.0, "cpu_u": 1.0, "mem": 1.0, "gpu_vram": 1.0, "x": 1.0}]})")
        << nothing << false << true << "crash_box: unclean exit with no thermal/GPU evidence (gpu_peak=none cpu_peak=none)";
    // The Xid line is evidence enough to promote the file, but its content cannot be parsed. The
    // call therefore returns no dump although the file was moved into the dumps folder.
    QTest::newRow("unreadable rolling file, Xid in the kernel log")
        << true << QByteArray("{not json") << "NVRM: Xid (PCI:0000:01:00): 79" << false << true
        << "crash_box: corrupt dump";
}

// Lays out what an earlier run left behind, makes journalctl answer as the row says, runs
// check_previous_crash() once and then compares result, messages and files.
void TestCrashBox::judgement()
{
    QFETCH(bool, tombstone);
    QFETCH(QByteArray, rolling);
    QFETCH(QString, journal);
    QFETCH(bool, dump);
    QFETCH(bool, journal_asked);
    QFETCH(QString, message);

    // A fake that answers has the hang bound to do so; the one that never
    // answers meets a time-out of half a second.
    const bool hangs = journal == QLatin1String("hang");
    CrashBlackBox box(new_base(), {}, {}, hangs ? 500 : testenv::HANG_MS);
    const QString args_file = testenv::root() + QStringLiteral("/journal-args");
    // The fake writes its arguments down one per line. The file therefore shows both that
    // journalctl was run, just by existing, and with which arguments.
    const QString record = QStringLiteral("printf '%s\\n' \"$@\" > '") + args_file + QStringLiteral("'\n");
    QByteArray saved_path;
    // The time-out ends the hanging fake only once it has written its
    // arguments down.
    std::optional<testenv::KillOnceWritten> recorded;
    if (hangs)
        recorded.emplace(args_file, "--no-pager\n");
    if (journal == QLatin1String("missing")) {
        // Removing the fake is not enough, because a real journalctl could still be found. PATH is
        // narrowed to the folder of fake tools for the one call.
        testenv::clear_fake_tools();
        saved_path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(testenv::bin_dir()));
    } else if (hangs) {
        // It would outlast the hang bound; what it printed before the
        // time-out (a GPU hang) counts for nothing.
        testenv::fake_tool(QStringLiteral("journalctl"),
                           record + QStringLiteral("echo 'NVRM: Xid (PCI:0000:01:00): 79'\nexec sleep 100000"));
    } else {
        testenv::fake_tool(QStringLiteral("journalctl"), record + QStringLiteral("printf '%s\\n' '") + journal + QStringLiteral("'"));
    }
    if (tombstone)
        QVERIFY(testenv::write_file(box.tombstone_path(), "4242"));
    if (!rolling.isEmpty()) {
        QVERIFY(testenv::write_file(box.rolling_path(), rolling));
        // The time of the last flush stands for the time of the crash. The expected values follow
        // from this 12:00:00: the dump name ends in 120000, and the kernel log is asked from 30 s
        // earlier, 11:59:30.
        set_mtime(box.rolling_path(), T_NOON_JAN1);
    }
    if (message.startsWith(QLatin1String("crash_box: corrupt dump")))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^crash_box: corrupt dump .*: skipping$")));
    else if (!message.isEmpty())
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(message)));

    const std::optional<CrashDump> got = box.check_previous_crash();
    // Put back before the checks, because a failed QCOMPARE returns at once and would leave the
    // narrowed PATH to the cases that follow.
    if (!saved_path.isEmpty())
        qputenv("PATH", saved_path);

    QCOMPARE(got.has_value(), dump);
    QCOMPARE(exists(args_file), journal_asked);
    if (journal_asked)
        QCOMPARE(testenv::read_file(args_file), QByteArray("-k\n--since\n2024-01-01 11:59:30\n--no-pager\n"));
    if (!tombstone) {
        QVERIFY(exists(box.rolling_path()));  // nothing to judge: left alone
        return;
    }
    // The tombstone goes in each judged case, also when no dump comes of it; otherwise the same
    // unclean end would be judged again at the next start.
    QVERIFY(!exists(box.tombstone_path()));
    const QString dump_path = box.crashes_dir() + QStringLiteral("/crash_20240101-120000.json");
    if (dump) {
        QCOMPARE(got->path, dump_path);
        QCOMPARE(got->crashed_at, T_NOON_JAN1);
        QCOMPARE(got->samples.size(), size_t(2));
        // Promotion keeps the bytes of the rolling file as they are. Arming afterwards must work
        // on the same box, with this process's ID in place of the old 4242.
        QCOMPARE(testenv::read_file(dump_path), rolling);
        QVERIFY(!exists(box.rolling_path()));
        box.arm();
        QCOMPARE(testenv::read_file(box.tombstone_path()), QByteArray::number(::getpid()));
    } else if (message.startsWith(QLatin1String("crash_box: corrupt dump"))) {
        // Promoted on the kernel's word, but it cannot be shown: it stays.
        QCOMPARE(testenv::read_file(dump_path), rolling);
    } else {
        QVERIFY(!exists(box.rolling_path()));
        QVERIFY(!exists(dump_path));
    }
}

// A plain file where the dumps folder should be makes the promotion fail, although a GPU peak of
// 95 makes the verdict clear. The rolling file stays, so the readings are not lost, but the
// tombstone is gone and a later start will not judge them again.
void TestCrashBox::judgement_promotion_fails()
{
    CrashBlackBox box(new_base());
    QVERIFY(QDir(box.crashes_dir()).removeRecursively());
    QVERIFY(testenv::write_file(box.crashes_dir(), "not a directory"));
    QVERIFY(testenv::write_file(box.tombstone_path(), "4242"));
    QVERIFY(testenv::write_file(box.rolling_path(), samples_json(95, 50)));
    set_mtime(box.rolling_path(), T_NOON_JAN1);
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("crash_box: cannot promote rolling file → ")
                                                  + box.crashes_dir() + QStringLiteral("/crash_20240101-120000.json")));
    QVERIFY(!box.check_previous_crash());
    QVERIFY(!exists(box.tombstone_path()));
    QVERIFY(exists(box.rolling_path()));
}

// The purge applies the same limits to stored dumps: 80/85 goes, while CPU 91 or GPU 86 saves a
// dump. One without samples has no peak and goes too. An unreadable one stays with a warning, as
// nothing can be said about its heat.
void TestCrashBox::purge_once()
{
    FakeClocks c;
    *c.wall = 1700000000.9;
    CrashBlackBox box(new_base(), c.wall_fn(), c.mono_fn());
    const auto put = [&](const char* name, const QByteArray& data) {
        const QString p = box.crashes_dir() + QLatin1Char('/') + QLatin1String(name);
        testenv::write_file(p, data);
        return p;
    };
    const QString cool = put("crash_20230101-000000.json", samples_json(80, 85));
    const QString hot_cpu = put("crash_20230102-000000.json", samples_json(70, 91));
    const QString hot_gpu = put("crash_20230103-000000.json", samples_json(86, 10));
    const QString empty = put("crash_20230104-000000.json", "{\"samples\": []}");
    const QString broken = put("crash_20230105-000000.json", "garbage");

    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("crash_box: corrupt dump %1: skipping").arg(broken)));
    QTest::ignoreMessage(QtInfoMsg, "crash_box: purged 2 false-positive crash dump(s) from before the fix");
    QCOMPARE(box.purge_stale_dumps_once(), 2);
    QVERIFY(!exists(cool));
    QVERIFY(!exists(empty));
    QVERIFY(exists(hot_cpu));
    QVERIFY(exists(hot_gpu));
    QVERIFY(exists(broken));
    // The marker holds the wall time in whole seconds, cut and not rounded: 1700000000.9 gives
    // 1700000000. Once it exists the purge does nothing, so the cool dump added next survives the
    // second call.
    QCOMPARE(testenv::read_file(box.marker_path()), QByteArray("1700000000"));

    const QString later = put("crash_20230106-000000.json", samples_json(50, 50));
    QCOMPARE(box.purge_stale_dumps_once(), 0);
    QVERIFY(exists(later));
}

void TestCrashBox::listing_and_deletion()
{
    CrashBlackBox box(new_base());
    const auto put = [&](const char* name, const QByteArray& data, double mtime) {
        const QString p = box.crashes_dir() + QLatin1Char('/') + QLatin1String(name);
        testenv::write_file(p, data);
        set_mtime(p, mtime);
        return p;
    };
    // An empty sample list is a valid dump and is listed with unavailable peaks. A sample with
    // members missing makes the whole dump corrupt. The last two files do not fit the crash_*.json
    // pattern and are left out of the list, which runs from newest to oldest.
    const QString jan1 = put("crash_20240101-120000.json", "{\"samples\": []}", T_NOON_JAN1);
    const QString jan2 = put("crash_20240102-090000.json", samples_json(92, 60), T_NINE_JAN2);
    const QString bad = put("crash_20240103-000000.json", R"({"samples": [{"ts": 1.0}]})", T_NINE_JAN2);
    put("notes.json", "{}", T_NINE_JAN2);
    put("crash_20240104-000000.txt", "{}", T_NINE_JAN2);

    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("crash_box: corrupt dump %1: skipping").arg(bad)));
    std::vector<CrashDump> all = box.load_all_dumps();
    QCOMPARE(all.size(), size_t(2));
    QCOMPARE(all[0].path, jan2);
    QCOMPARE(all[0].crashed_at, T_NINE_JAN2);
    QCOMPARE(all[0].gpu_peak(), 92.0);
    QCOMPARE(all[0].cpu_peak(), 60.0);
    QCOMPARE(all[0].samples.front(), (CrashSample{T_NOON_JAN1 - 2, 60, 92, 10, 20, 30}));
    QCOMPARE(all[1].path, jan1);
    QVERIFY(all[1].samples.empty());
    QVERIFY(!reading::available(all[1].gpu_peak()));
    QVERIFY(!reading::available(all[1].cpu_peak()));

    box.delete_dump(all[0]);
    QVERIFY(!exists(jan2));
    box.delete_dump(all[0]);  // already gone: no warning

    QVERIFY(QFile::remove(bad));
    // A folder that is not empty takes the place of the dump, so the deletion really fails. That
    // must give a warning, unlike a file that is simply gone.
    QVERIFY(QDir().mkpath(bad + QStringLiteral("/inside")));
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("crash_box: cannot delete %1").arg(bad)));
    box.delete_dump(CrashDump{0.0, {}, bad});
}

// Numbers no reading holds, special files and huge files in the dumps
// folder: each such dump is left out (with a warning), in a moment and
// without reading it whole; the others list.
void TestCrashBox::listing_skips_what_no_dump_holds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");
    const auto one = [](const char* sample) { return QByteArray("{\"samples\": [") + sample + "]}"; };
    QTest::newRow("time 1e300") << "file"
                                << one(R"({"ts": 1e300, "cpu_t": 1.0, "gpu_t": 1.0, "cpu_u": 1.0, "mem": 1.0, "gpu_vram": 1.0})");
    QTest::newRow("negative time") << "file"
                                   << one(R"({"ts": -1.0, "cpu_t": 1.0, "gpu_t": 1.0, "cpu_u": 1.0, "mem": 1.0, "gpu_vram": 1.0})");
    QTest::newRow("huge temperature")
        << "file" << one(R"({"ts": 1.0, "cpu_t": 1e300, "gpu_t": 1.0, "cpu_u": 1.0, "mem": 1.0, "gpu_vram": 1.0})");
    // 5 << 20 is 5242880 spaces inside an otherwise valid, empty sample list, so size alone is the
    // reason to leave this one out.
    QTest::newRow("over the cap") << "file" << "{\"samples\": [" + QByteArray(5 << 20, ' ') + "]}";
    QTest::newRow("fifo") << "fifo" << QByteArray();
    QTest::newRow("link to /dev/zero") << "zero" << QByteArray();
    QTest::newRow("directory") << "dir" << QByteArray();
}

void TestCrashBox::listing_skips_what_no_dump_holds()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    CrashBlackBox box(new_base());
    testenv::write_file(box.crashes_dir() + QStringLiteral("/crash_20240101-120000.json"), samples_json(92, 60));
    const QString bad = box.crashes_dir() + QStringLiteral("/crash_20240102-090000.json");
    QVERIFY(testenv::plant(bad, kind, content));
    // Runs in a child process because opening a FIFO without a writer, or reading /dev/zero to its
    // end, would never return. A stuck listing then shows up as a missing result and not as a test
    // run that hangs.
    const auto out = testenv::in_child([&] {
        const std::vector<CrashDump> all = box.load_all_dumps();
        return QByteArray::number(static_cast<qulonglong>(all.size())) + ' '
               + (all.empty() ? QByteArray() : QFileInfo(all.front().path).fileName().toUtf8());
    });
    QVERIFY2(out.has_value(), "listing the dumps did not end");
    QCOMPARE(*out, QByteArray("1 crash_20240101-120000.json"));
    QVERIFY(exists(bad));
}

// A FIFO, a link to /dev/zero or a folder at the box's own files never
// holds start-up: the judgement, the purge and arming end at once, and
// nothing but a plain rolling file becomes a dump.
void TestCrashBox::special_files_never_hold_start_up_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("hang_in_journal");
    for (const char* kind : {"fifo", "zero", "dir"}) {
        for (const char* file : {"running.lock", "crash_rolling.json", ".crashes_migrated_v3"})
            QTest::addRow("%s at %s", kind, file) << QString::fromLatin1(file) << QString::fromLatin1(kind) << false;
        // With a quiet kernel log a cool or unreadable record is dropped anyway. The GPU hang
        // gives a reason to promote, so this row shows that the kind of file alone keeps it from
        // becoming a dump.
        QTest::addRow("%s at crash_rolling.json, GPU hang in the journal", kind)
            << QStringLiteral("crash_rolling.json") << QString::fromLatin1(kind) << true;
    }
}

void TestCrashBox::special_files_never_hold_start_up()
{
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QFETCH(bool, hang_in_journal);
    if (hang_in_journal)
        testenv::fake_tool(QStringLiteral("journalctl"), QStringLiteral("echo 'NVRM: Xid 79, GPU has fallen off'"));
    CrashBlackBox box(new_base());
    // Without a tombstone the judgement would end before it looked at the rolling file. When the
    // tombstone itself is the planted file, nothing else may be written there.
    if (file != QLatin1String("running.lock"))
        testenv::write_file(box.tombstone_path(), "1");  // an unclean end to judge
    const QString path = box.base_dir() + QLatin1Char('/') + file;
    QVERIFY(testenv::plant(path, kind));
    const auto out = testenv::in_child([&] {
        // Between them these calls touch each planted path: the purge reads its marker, the
        // judgement the tombstone and the rolling file, and arm() writes the tombstone.
        box.purge_stale_dumps_once();
        const bool dump = box.check_previous_crash().has_value();
        box.prune_dumps();
        box.arm();
        return QByteArray(dump ? "dump" : "no dump");
    });
    QVERIFY2(out.has_value(), "start-up did not end");
    QCOMPARE(*out, QByteArray("no dump"));
    // QDir::System is needed to list FIFOs and devices; without it a special file moved into the
    // dumps folder would go unnoticed.
    QVERIFY(QDir(box.crashes_dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
    if (file == QLatin1String("crash_rolling.json") && kind == QLatin1String("dir"))
        QVERIFY(QFileInfo::exists(path + QStringLiteral("/inside")));  // a folder is never a dump, nor removed
}

// Of 25 matching names 20 may stay. The five oldest by name are the folder, the link and the dumps
// of 1 to 3 January; the first two cannot be removed, so the result is 3 and names.mid(3) is left.
// The second call finds 22, fails on the same two again and returns 0: only real removals are
// counted.
void TestCrashBox::keeps_the_newest_dumps()
{
    CrashBlackBox box(new_base());
    QStringList names;
    for (int i = 0; i < 23; ++i) {
        // The day is padded to two digits, so that order by name is also order by date, both for
        // the box and for the sorted entryList() below.
        const QString name = QStringLiteral("crash_202401%1-120000.json").arg(i + 1, 2, 10, QLatin1Char('0'));
        testenv::write_file(box.crashes_dir() + QLatin1Char('/') + name, samples_json(92, 60));
        names << name;
    }
    QVERIFY(QDir().mkpath(box.crashes_dir() + QStringLiteral("/crash_20230101-000000.json")));  // no file: stays
    QVERIFY(QFile::link(box.crashes_dir() + QStringLiteral("/crash_20240101-120000.json"),
                        box.crashes_dir() + QStringLiteral("/crash_20230102-000000.json")));
    testenv::write_file(box.crashes_dir() + QStringLiteral("/notes.json"), "{}");
    // Only plain files go: the folder and the link stay, with a warning.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^crash_box: cannot remove old dump .*crash_20230101-000000\\.json$")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^crash_box: cannot remove old dump .*crash_20230102-000000\\.json$")));
    QCOMPARE(box.prune_dumps(), 3);
    const QStringList left = QDir(box.crashes_dir()).entryList({QStringLiteral("crash_2024*.json")}, QDir::Files);
    QCOMPARE(left, names.mid(3));
    QVERIFY(QFileInfo(box.crashes_dir() + QStringLiteral("/crash_20230101-000000.json")).isDir());
    QVERIFY(QFileInfo::exists(box.crashes_dir() + QStringLiteral("/notes.json")));
    QVERIFY(QFileInfo(box.crashes_dir() + QStringLiteral("/crash_20230102-000000.json")).isSymLink());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^crash_box: cannot remove old dump ")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^crash_box: cannot remove old dump ")));
    QCOMPARE(box.prune_dumps(), 0);
}

// XDG_DATA_HOME points elsewhere on purpose. The box must still choose .local/share under the home
// folder, so its files are found again whatever that variable says at the next start.
void TestCrashBox::default_place_ignores_xdg()
{
    testenv::fresh();
    qputenv("XDG_DATA_HOME", QFile::encodeName(testenv::root() + QStringLiteral("/elsewhere")));
    QCOMPARE(crash_box::default_base_dir(), testenv::root() + QStringLiteral("/home/.local/share/zandrel"));
}

// Three runs share one home: the first is killed, the second finds the dump and exits cleanly, the
// third finds nothing. The second run pushes a GPU value of 91 as well, which shows that heat
// without a tombstone left behind is not a crash.
void TestCrashBox::end_to_end_kill_and_clean_exit()
{
    const QString home = testenv::fresh() + QStringLiteral("/home");
    const QString base = home + QStringLiteral("/.local/share/zandrel");

    // A run killed with a hot GPU leaves its tombstone and rolling file ...
    runner::Result r = run_child(QStringLiteral("kill"), home);
    QVERIFY(r.started);
    QCOMPARE(r.signal, SIGKILL);
    const QString pid = child_value(r.out, "PID=");
    QVERIFY(!pid.isEmpty());
    QCOMPARE(QString::fromLatin1(testenv::read_file(base + QStringLiteral("/running.lock"))), pid);
    QVERIFY(exists(base + QStringLiteral("/crash_rolling.json")));
    // SIGKILL leaves no chance for exit hooks, so the killed run has stored no session. The single
    // session found after the second run must therefore be that run's own.
    QVERIFY(QDir(home + QStringLiteral("/.local/share/zandrel/sessions")).entryList(QDir::Files).isEmpty());

    // ... which the next start turns into a dump, and a clean exit of that
    // run leaves neither tombstone nor rolling file behind.
    r = run_child(QStringLiteral("exit"), home);
    QCOMPARE(r.exit_code, 0);
    const QString dump = child_value(r.out, "DUMP=");
    QVERIFY2(dump.startsWith(base + QStringLiteral("/crashes/crash_")), qPrintable(dump));
    QVERIFY(exists(dump));
    QCOMPARE(child_value(r.out, "GPU_PEAK="), QStringLiteral("91.0"));
    QVERIFY(!exists(base + QStringLiteral("/running.lock")));
    QVERIFY(!exists(base + QStringLiteral("/crash_rolling.json")));
    // The exit hooks stored the session of that run.
    const std::vector<SessionRecord> sessions = session::load_all(home + QStringLiteral("/.local/share/zandrel/sessions"));
    QCOMPARE(sessions.size(), size_t(1));
    QCOMPARE(sessions.front().gpu_temp_max, 91.0);

    // The start after a clean exit finds nothing to judge.
    r = run_child(QStringLiteral("exit"), home);
    QCOMPARE(r.exit_code, 0);
    QCOMPARE(child_value(r.out, "DUMP="), QStringLiteral("none"));
    // Still the one dump from the killed run: neither of the clean exits added another.
    QCOMPARE(QDir(base + QStringLiteral("/crashes")).entryList(QDir::Files).size(), 1);
}

// Not a test by itself: the child process of end_to_end_kill_and_clean_exit.
void TestCrashBox::child_run()
{
    const QByteArray mode = qgetenv("ZANDREL_CRASHBOX_CHILD");
    if (mode.isEmpty())
        QSKIP("runs only as the child of end_to_end_kill_and_clean_exit");
    const QByteArray home = qgetenv("ZANDREL_CRASHBOX_HOME");
    // Set before startup(), which is the first call here that works out the box's folder.
    // XDG_DATA_HOME is set to match the home folder, so the session files land where the parent
    // looks for them.
    qputenv("HOME", home);
    qputenv("XDG_DATA_HOME", home + "/.local/share");

    const std::optional<CrashDump> dump = crash_box::startup();
    std::printf("PID=%d\nDUMP=%s\nGPU_PEAK=%s\n", static_cast<int>(::getpid()),
                dump ? qPrintable(dump->path) : "none", dump ? qPrintable(numtext::fixed(dump->gpu_peak(), 1)) : "");
    // Standard output is a pipe here and so fully buffered; without the flush the kill would throw
    // away the lines the parent reads.
    std::fflush(stdout);
    CrashBlackBox::instance().push(60, 91, 50, 40, 30);
    // The rolling file has to be on disk before the kill, or the next start would find a tombstone
    // with no record and judge nothing.
    CrashBlackBox::instance().wait_for_writes();
    SessionTracker::instance().push(60, 91, 50, 40, 30);
    if (mode == "kill")
        ::raise(SIGKILL);
    // Leaves through the exit hooks and not by returning to Qt Test. They disarm the box and store
    // the session, which the parent checks after an "exit" run.
    exithooks::exit_process(0);
}

ZANDREL_TEST_MAIN(TestCrashBox)
#include "tst_crash_box.moc"
