#include "support/hang_bound.h"
#include "support/testenv.h"

#include "zandrel_pro/fps.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <algorithm>
#include <optional>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the tail loop on the test thread against a fake clock: every wait
// returns after 50 ms at most (as a change in the directory would end it),
// advances the clock and may change the files; the loop ends after
// `max_sleeps` waits. `bounds` keeps the bound of each wait (-1: none).
struct Drive {
    double now = 100.0;
    int sleeps = 0;
    int max_sleeps = 10;
    std::function<void(int)> on_sleep;
    std::vector<int> bounds;

    void run(FpsWorker& w)
    {
        w.set_clock([this] { return now; });
        w._tail_loop([this] { return sleeps >= max_sleeps; },
                     [this](int ms) {
                         ++sleeps;
                         bounds.push_back(ms);
                         now += (ms < 0 ? 50 : std::min(ms, 50)) / 1000.0;
                         if (on_sleep)
                             on_sleep(sleeps);
                     });
    }
};

void append(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::Append));
    f.write(data);
}

void set_mtime(const QString& path, time_t t)
{
    const timespec ts[2] = {{t, 0}, {t, 0}};
    ::utimensat(AT_FDCWD, path.toLocal8Bit().constData(), ts, 0);
}

const QByteArray HEADER = "os,cpu,gpu,ram,kernel,driver,cpuscheduler\nLinux,Ryzen,Radeon,32GB,6.1,Mesa,\n"
                          "fps,frametime,cpu_load,gpu_load\n";

double arg(const QSignalSpy& spy, int row, int col)
{
    return spy.at(row).at(col).toDouble();
}

}  // namespace

class TestFps : public QObject {
    Q_OBJECT
private slots:
    void init() { testenv::fresh(); }

    void one_pct_low_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("expected");
        QTest::newRow("empty") << 0 << 0.0;
        QTest::newRow("one") << 1 << 1.0;
        QTest::newRow("199: smallest") << 199 << 1.0;
        QTest::newRow("200: two smallest") << 200 << 1.5;
        QTest::newRow("2000: twenty smallest") << 2000 << 10.5;
    }
    void one_pct_low()
    {
        QFETCH(int, count);
        QFETCH(double, expected);
        std::vector<double> v;
        for (int i = 1; i <= count; ++i)
            v.push_back(i);
        std::shuffle(v.begin(), v.end(), std::mt19937(7));
        QCOMPARE(fps::one_pct_low(v), expected);
    }

    void parse_fps_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<double>("expected");  // 0: no result
        QTest::newRow("row") << QByteArray("59.5,16.8,12,40") << 59.5;
        QTest::newRow("1000 accepted") << QByteArray("1000,1.0") << 1000.0;
        QTest::newRow("1000.5 rejected") << QByteArray("1000.5,1.0") << 0.0;
        QTest::newRow("zero") << QByteArray("0,0") << 0.0;
        QTest::newRow("negative") << QByteArray("-3,1") << 0.0;
        QTest::newRow("no comma read whole") << QByteArray(" 144 \r") << 144.0;
        QTest::newRow("plus sign") << QByteArray("+30,1") << 30.0;
        QTest::newRow("exponent") << QByteArray("6e1,1") << 60.0;
        QTest::newRow("data header") << QByteArray("fps,frametime") << 0.0;
        QTest::newRow("nan") << QByteArray("nan,1") << 0.0;
        QTest::newRow("inf") << QByteArray("inf,1") << 0.0;
        QTest::newRow("empty") << QByteArray("") << 0.0;
        QTest::newRow("trailing junk") << QByteArray("60fps,1") << 0.0;
        QTest::newRow("binary") << QByteArray("\x01\xff\x00", 3) << 0.0;
        // Rows that are no frame: MangoHud's first rows time their frame
        // from zero (the machine's uptime), and any frame of a second or more.
        QTest::newRow("0.7.2 placeholder row")
            << QByteArray("0.000298,3.35572e+06,12.5,0,45,40,500,96,0.523,14,5.64,0,0.342,0") << 0.0;
        QTest::newRow("0.8.4 placeholder row")
            << QByteArray("0.000298,3.35572e+06,12.5,8.6,0,45,40,500,96,0.523,14,5.64,0,0.342,4700,0") << 0.0;
        QTest::newRow("a frame of seconds") << QByteArray("0.4,2500,10") << 0.0;
        QTest::newRow("one second: no frame") << QByteArray("1,1000,10") << 0.0;
        QTest::newRow("uptime-sized frame time beside a rate") << QByteArray("60,3.35572e+06") << 0.0;
        QTest::newRow("slow but a frame") << QByteArray("2.5,400") << 2.5;
        QTest::newRow("frame time not a number") << QByteArray("59.5,n/a") << 59.5;
    }
    void parse_fps()
    {
        QFETCH(QByteArray, line);
        QFETCH(double, expected);
        const std::optional<double> v = FpsWorker::_parse_fps(line);
        if (expected == 0.0)
            QVERIFY(!v);
        else
            QCOMPARE(v.value_or(-1), expected);
    }

    // A log that appears while the worker runs is read from its first
    // line; header lines are skipped; silence after data gives one
    // connection_lost and the same file growing again keeps its history.
    void new_log_silence_and_resume()
    {
        const QString dir = testenv::root() + "/logs";
        QDir().mkpath(dir);
        const QString log = dir + "/game_2024.csv";
        FpsWorker w(dir);
        QSignalSpy upd(&w, &FpsWorker::fps_updated);
        QSignalSpy lost(&w, &FpsWorker::connection_lost);
        Drive d;
        d.max_sleeps = 100;  // 5 s of 50 ms sleeps
        d.on_sleep = [&](int n) {
            if (n == 1)
                testenv::write_file(log, HEADER + "60,16\n30,33\n90,11\n");
            if (n == 2)
                QCOMPARE(upd.count(), 3);  // its rows come at once
            if (n == 60)
                append(log, "120,8\n");
        };
        d.run(w);
        QCOMPARE(upd.count(), 4);
        QCOMPARE(arg(upd, 0, 0), 60.0);
        QCOMPARE(arg(upd, 2, 0), 90.0);
        QCOMPARE(arg(upd, 2, 1), 60.0);
        QCOMPARE(arg(upd, 2, 2), 30.0);
        QCOMPARE(arg(upd, 3, 1), 75.0);  // history kept across the silence
        QCOMPARE(lost.count(), 2);       // once per silence: before and after the resumed row
    }

    void header_only_log_is_silent()
    {
        const QString dir = testenv::root() + "/logs";
        QDir().mkpath(dir);
        FpsWorker w(dir);
        QSignalSpy upd(&w, &FpsWorker::fps_updated);
        QSignalSpy lost(&w, &FpsWorker::connection_lost);
        Drive d;
        d.max_sleeps = 60;
        d.on_sleep = [&](int n) {
            if (n == 1)
                testenv::write_file(dir + "/a.csv", HEADER);
        };
        d.run(w);
        QCOMPARE(upd.count(), 0);
        QCOMPARE(lost.count(), 0);
    }

    // An unfinished last line waits for its line end.
    void incomplete_line_waits()
    {
        const QString dir = testenv::root() + "/logs";
        const QString log = dir + "/a.csv";
        QDir().mkpath(dir);
        FpsWorker w(dir);
        QSignalSpy upd(&w, &FpsWorker::fps_updated);
        Drive d;
        d.max_sleeps = 4;
        d.on_sleep = [&](int n) {
            if (n == 1)
                testenv::write_file(log, "6");
            if (n == 2) {
                QCOMPARE(upd.count(), 0);
                append(log, "0,1\n");
            }
        };
        d.run(w);
        QCOMPARE(upd.count(), 1);
        QCOMPARE(arg(upd, 0, 0), 60.0);
    }

    void row_2001_pushes_out_the_first()
    {
        const QString dir = testenv::root() + "/logs";
        QDir().mkpath(dir);
        QByteArray rows = "1000,1\n";
        for (int i = 0; i < 2000; ++i)
            rows += "10,100\n";
        FpsWorker w(dir);
        QSignalSpy upd(&w, &FpsWorker::fps_updated);
        Drive d;
        d.max_sleeps = 2;
        d.on_sleep = [&](int n) {
            if (n == 1)
                testenv::write_file(dir + "/a.csv", rows);
        };
        d.run(w);
        QCOMPARE(upd.count(), 2001);
        QCOMPARE(arg(upd, 1999, 1), (1000.0 + 1999 * 10.0) / 2000.0);
        QCOMPARE(arg(upd, 2000, 1), 10.0);
        QCOMPARE(arg(upd, 2000, 2), 10.0);
    }

    // A newer log is only taken once the current one has gone quiet, and
    // then with a fresh history.
    void newer_log_waits_for_silence()
    {
        const QString dir = testenv::root() + "/logs";
        const QString a = dir + "/a.csv";
        const QString b = dir + "/b.csv";
        QDir().mkpath(dir);
        FpsWorker w(dir);
        QSignalSpy upd(&w, &FpsWorker::fps_updated);
        QSignalSpy lost(&w, &FpsWorker::connection_lost);
        Drive d;
        d.max_sleeps = 120;
        d.on_sleep = [&](int n) {
            if (n == 1) {
                testenv::write_file(a, "50,1\n");
                set_mtime(a, 1000);
            }
            if (n == 20)
                QCOMPARE(lost.count(), 0);
            if (n == 2)
                testenv::write_file(b, "200,5\n");  // newer mtime than a
            if (n >= 2 && n <= 10) {
                append(a, "52,1\n");
                set_mtime(a, 1000);  // b stays the newer log
            }
        };
        d.run(w);
        QCOMPARE(lost.count(), 2);  // a went quiet, later b went quiet
        QCOMPARE(upd.count(), 1 + 9 + 1);
        for (int i = 0; i < 10; ++i)
            QVERIFY(arg(upd, i, 0) < 100);
        QCOMPARE(arg(upd, 10, 0), 200.0);
        QCOMPARE(arg(upd, 10, 1), 200.0);  // fresh history
    }

    // A log left from before the start is no running game: nothing of it is
    // replayed (a large one is not even read), and only the rows it gains
    // from now on count.
    void leftover_log_is_not_replayed()
    {
        const QString dir = testenv::root() + "/logs";
        const QString log = dir + "/old_game.csv";
        QByteArray rows = HEADER;
        for (int i = 0; i < 100000; ++i)
            rows += "60,16.6,12,40\n";
        testenv::write_file(log, rows);
        set_mtime(log, 1000);
        FpsWorker w(dir);
        QSignalSpy upd(&w, &FpsWorker::fps_updated);
        QSignalSpy lost(&w, &FpsWorker::connection_lost);
        Drive d;
        d.max_sleeps = 60;
        d.on_sleep = [&](int n) {
            if (n == 40)
                append(log, "144,6.9\n");
        };
        d.run(w);
        QCOMPARE(upd.count(), 1);
        QCOMPARE(arg(upd, 0, 0), 144.0);
        QCOMPARE(arg(upd, 0, 1), 144.0);  // the history holds live rows only
        QCOMPARE(lost.count(), 0);
    }

    // A large log is followed from near its end: whole rows only, never the
    // tail of one cut in the middle. The cap is taken as the log is read,
    // not when it is opened: a log the directory's watch reported at its
    // creation (empty then) that is copied in at once is followed from near
    // its end all the same.
    void large_log_read_from_near_its_end_data()
    {
        QTest::addColumn<bool>("copied_in");
        QTest::newRow("appears whole") << false;
        QTest::newRow("copied in after its creation") << true;
    }
    void large_log_read_from_near_its_end()
    {
        QFETCH(bool, copied_in);
        const QString dir = testenv::root() + "/logs";
        QDir().mkpath(dir);
        const QString log = dir + "/big.csv";
        QByteArray rows;
        while (rows.size() < 4 * fps::MAX_CATCH_UP_BYTES)
            rows += "123.4,8.1,50,60\n";
        FpsWorker w(dir);
        QSignalSpy upd(&w, &FpsWorker::fps_updated);
        Drive d;
        d.max_sleeps = copied_in ? 3 : 2;
        d.on_sleep = [&](int n) {
            if (n == 1)
                testenv::write_file(log, copied_in ? HEADER : HEADER + rows);  // copied in: the loop opens it small
            if (n == 2 && copied_in)
                append(log, rows);
        };
        d.run(w);
        QVERIFY(upd.count() > 0);
        QVERIFY2(upd.count() <= fps::MAX_CATCH_UP_BYTES / 16 + 1, qPrintable(QString::number(upd.count())));
        for (int i = 0; i < upd.count(); ++i)
            QCOMPARE(arg(upd, i, 0), 123.4);
    }

    // A log rotated by rename (the same name, a new file) and a log
    // truncated in place are both followed: their new rows count, whole.
    void rotated_and_truncated_logs_data()
    {
        QTest::addColumn<bool>("rotate");
        QTest::newRow("renamed away, new file") << true;
        QTest::newRow("truncated in place") << false;
    }
    void rotated_and_truncated_logs()
    {
        QFETCH(bool, rotate);
        const QString dir = testenv::root() + "/logs";
        const QString log = dir + "/game.csv";
        QDir().mkpath(dir);
        FpsWorker w(dir);
        QSignalSpy upd(&w, &FpsWorker::fps_updated);
        QSignalSpy lost(&w, &FpsWorker::connection_lost);
        Drive d;
        d.max_sleeps = 80;
        d.on_sleep = [&](int n) {
            if (n == 1)
                testenv::write_file(log, HEADER + QByteArray("61.5,16.2\n").repeated(30));
            if (n == 5) {
                if (rotate) {
                    QVERIFY(QFile::rename(log, dir + "/game.csv.1"));
                    testenv::write_file(log, HEADER + "45,22\n");
                } else {
                    QFile f(log);
                    QVERIFY(f.open(QIODevice::ReadWrite));
                    QVERIFY(f.resize(0));
                    f.write("45,22\n");
                }
            }
            if (n > 5 && n < 40)
                append(log, "45,22\n");
        };
        d.run(w);
        QCOMPARE(upd.count(), 30 + 35);
        for (int i = 0; i < upd.count(); ++i)
            QVERIFY2(arg(upd, i, 0) == (i < 30 ? 61.5 : 45.0), qPrintable(QString::number(arg(upd, i, 0))));
        QCOMPARE(arg(upd, upd.count() - 1, 2), 45.0);  // no fragment became the 1% low
        QCOMPARE(lost.count(), 1);                     // one game, silent only at the end
    }

    // MangoHud's summary beside a game's log is never taken for the log,
    // whether it was written at the same moment or later.
    void summary_is_not_a_log_data()
    {
        QTest::addColumn<int>("summary_age");  // seconds after the log
        QTest::newRow("same time") << 0;
        QTest::newRow("newer") << 5;
    }
    void summary_is_not_a_log()
    {
        QFETCH(int, summary_age);
        const QString dir = testenv::root() + "/logs";
        QDir().mkpath(dir);
        const auto write = [&] {
            testenv::write_file(dir + "/g.csv", HEADER + "60,16\n");
            // A value line that ends with a line end: read as a row, it
            // would be a frame rate of 30.
            testenv::write_file(dir + "/g_summary.csv",
                                "0.1% Min FPS,1% Min FPS,97% Percentile FPS,Average FPS\n30.0,40.0,58.0,60.0\n");
            set_mtime(dir + "/g.csv", 1000);
            set_mtime(dir + "/g_summary.csv", 1000 + summary_age);
        };
        FpsWorker w(dir);
        QSignalSpy upd(&w, &FpsWorker::fps_updated);
        Drive d;
        d.max_sleeps = 60;
        d.on_sleep = [&](int n) {
            if (n == 1) {
                write();
                QCOMPARE(w._newest_csv().value_or(QString()), dir + "/g.csv");
            }
        };
        d.run(w);
        QCOMPARE(upd.count(), 1);
        QCOMPARE(arg(upd, 0, 0), 60.0);
    }

    // Logs of both MangoHud layouts, written row by row while the worker
    // follows them: 0.6 writes a system header, its values and the column
    // header; 0.7 and later may open with a version block and frame the
    // system information with separator lines. At the end MangoHud writes
    // the summary beside the log.
    void layouts_read_row_by_row_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::newRow("0.6") << HEADER;
        QTest::newRow("0.7") << QByteArray("os,cpu,gpu,ram,kernel,driver,cpuscheduler\n"
                                           "Debian GNU/Linux 13 (trixie),AMD Ryzen 7 7700X,AMD Radeon RX 7800 XT,32 GB,"
                                           "6.12.38,Mesa 25.0.7,\n"
                                           "fps,frametime,cpu_load,gpu_load,cpu_temp,gpu_temp,gpu_core_clock,gpu_mem_clock,"
                                           "gpu_vram_used,gpu_power,ram_used,swap_used,process_rss,elapsed\n");
        QTest::newRow("0.7 with version block")
            << QByteArray("v1\nMangoHud v0.7.2\n---------------------SYSTEM INFO---------------------\n"
                          "os,cpu,gpu,ram,kernel,driver,cpuscheduler\n"
                          "Arch Linux,Intel Core i5-12400,NVIDIA GeForce RTX 3060,16 GB,6.15.2,570.153.02,\n"
                          "--------------------FRAME METRICS--------------------\n"
                          "fps,frametime,cpu_load,gpu_load,cpu_temp,gpu_temp,elapsed\n");
    }
    void layouts_read_row_by_row()
    {
        QFETCH(QByteArray, head);
        const QString dir = testenv::root() + "/logs";
        const QString log = dir + "/vkcube_2025-01-01_12-00-00.csv";
        testenv::write_file(log, "");
        FpsWorker w(dir);
        QSignalSpy upd(&w, &FpsWorker::fps_updated);
        QSignalSpy lost(&w, &FpsWorker::connection_lost);
        const QList<QByteArray> rows {"59.8,16.72,12.5,40,55,61,1800,1000,2.1,80,7.5,0,900,100000000\n",
                                      "61.2,16.34,13.0,41,55,61,1800,1000,2.1,80,7.5,0,900,200000000\n",
                                      "30.5,32.79,12.9,41,55,62,1800,1000,2.1,80,7.5,0,900,300000000\n"};
        Drive d;
        d.max_sleeps = 80;
        d.on_sleep = [&](int n) {
            if (n == 2)
                append(log, head);
            if (n >= 3 && n < 3 + rows.size()) {
                QCOMPARE(upd.count(), n - 3);  // each row as it comes
                append(log, rows[n - 3]);
            }
            if (n == 10)  // logging stops: the summary, newer than the log
                testenv::write_file(dir + "/vkcube_2025-01-01_12-00-00_summary.csv",
                                    "0.1% Min FPS,1% Min FPS,97% Percentile FPS,Average FPS,GPU Load,CPU Load\n"
                                    "30.5,30.5,61.2,50.5,40.7,12.8\n");
        };
        d.run(w);
        QCOMPARE(upd.count(), 3);
        QCOMPARE(arg(upd, 0, 0), 59.8);
        QCOMPARE(arg(upd, 2, 0), 30.5);
        QCOMPARE(arg(upd, 2, 1), (59.8 + 61.2 + 30.5) / 3);
        QCOMPARE(arg(upd, 2, 2), 30.5);
        QCOMPARE(lost.count(), 1);  // the game ended; the summary brought nothing
    }

    // A game's log as MangoHud 0.7.2 and 0.8.4 write it, opening with the
    // uptime-sized placeholder rows of the first frames: they reach no
    // sample, so neither the band, the average nor the 1 % low (nor the
    // session, which takes the samples) ever sees them.
    void placeholder_first_rows_data()
    {
        QTest::addColumn<QByteArray>("log");
        const QByteArray sys = "os,cpu,gpu,ram,kernel,driver,cpuscheduler\n"
                               "Debian GNU/Linux 13 (trixie),AMD Ryzen 7 7700X,AMD Radeon RX 7800 XT,32 GB,6.12.38,"
                               "Mesa 25.0.7,\n";
        QTest::newRow("0.7.2") << sys + "fps,frametime,cpu_load,gpu_load,cpu_temp,gpu_temp,gpu_core_clock,"
                                        "gpu_mem_clock,gpu_vram_used,gpu_power,ram_used,swap_used,process_rss,elapsed\n"
                                        "0.000298,3.35572e+06,12.5,0,45,40,500,96,0.523,14,5.64,0,0.342,0\n"
                                        "0.000298,3.35572e+06,12.5,0,45,40,500,96,0.523,14,5.64,0,0.342,100000000\n"
                                        "0.000298,3.35572e+06,12.5,0,45,40,500,96,0.523,14,5.64,0,0.342,200000000\n"
                                        "0.000298,3.35572e+06,12.5,0,45,40,500,96,0.523,14,5.64,0,0.342,300000000\n"
                                        "59.8,16.72,12.5,40,55,61,1800,1000,2.1,80,7.5,0,0.9,400000000\n"
                                        "61.2,16.34,13,41,55,61,1800,1000,2.1,80,7.5,0,0.9,500000000\n"
                                        "30.5,32.79,12.9,41,55,62,1800,1000,2.1,80,7.5,0,0.9,600000000\n";
        QTest::newRow("0.8.4") << sys + "fps,frametime,cpu_load,cpu_power,gpu_load,cpu_temp,gpu_temp,gpu_core_clock,"
                                        "gpu_mem_clock,gpu_vram_used,gpu_power,ram_used,swap_used,process_rss,cpu_mhz,"
                                        "elapsed\n"
                                        "0.000298,3.35572e+06,12.5,8.6,0,45,40,500,96,0.523,14,5.64,0,0.342,4700,0\n"
                                        "0.000298,3.35572e+06,12.5,8.6,0,45,40,500,96,0.523,14,5.64,0,0.342,4700,"
                                        "100000000\n"
                                        "0.000298,3.35572e+06,12.5,8.6,0,45,40,500,96,0.523,14,5.64,0,0.342,4700,"
                                        "200000000\n"
                                        "0.000298,3.35572e+06,12.5,8.6,0,45,40,500,96,0.523,14,5.64,0,0.342,4700,"
                                        "300000000\n"
                                        "59.8,16.72,12.5,61.3,40,55,61,1800,1000,2.1,80,7.5,0,0.9,5250,400000000\n"
                                        "61.2,16.34,13,62.0,41,55,61,1800,1000,2.1,80,7.5,0,0.9,5250,500000000\n"
                                        "30.5,32.79,12.9,60.7,41,55,62,1800,1000,2.1,80,7.5,0,0.9,5300,600000000\n";
    }
    void placeholder_first_rows()
    {
        QFETCH(QByteArray, log);
        const QString dir = testenv::root() + "/logs";
        QDir().mkpath(dir);
        FpsWorker w(dir);
        QSignalSpy upd(&w, &FpsWorker::fps_updated);
        Drive d;
        d.max_sleeps = 5;
        d.on_sleep = [&](int n) {
            if (n == 1)
                testenv::write_file(dir + "/game_2025-01-01_12-00-00.csv", log);
        };
        d.run(w);
        QCOMPARE(upd.count(), 3);
        QCOMPARE(arg(upd, 0, 0), 59.8);  // "now": never 0
        QCOMPARE(arg(upd, 0, 2), 59.8);  // the 1 % low of the real rows alone
        QCOMPARE(arg(upd, 2, 1), (59.8 + 61.2 + 30.5) / 3);
        QCOMPARE(arg(upd, 2, 2), 30.5);
    }

    void newest_csv_picks_latest_mtime()
    {
        const QString dir = testenv::root() + "/logs";
        testenv::write_file(dir + "/old.csv", "1\n");
        testenv::write_file(dir + "/new.csv", "1\n");
        testenv::write_file(dir + "/newest.txt", "1\n");
        testenv::write_file(dir + "/sub/deeper.csv", "1\n");
        set_mtime(dir + "/old.csv", 1000);
        set_mtime(dir + "/new.csv", 2000);
        set_mtime(dir + "/newest.txt", 3000);
        set_mtime(dir + "/sub/deeper.csv", 4000);
        FpsWorker w(dir);
        QCOMPARE(w._newest_csv().value_or(QString()), dir + "/new.csv");
        QVERIFY(!FpsWorker(dir + "/missing")._newest_csv());
    }

    void log_dir_safety_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("safe");
        QTest::newRow("nothing yet") << "none" << true;
        QTest::newRow("own directory") << "dir" << true;
        QTest::newRow("symbolic link to a directory") << "link" << false;
        QTest::newRow("dangling link") << "dangling" << false;
        QTest::newRow("regular file") << "file" << false;
        QTest::newRow("another user's directory") << "foreign" << false;
        QTest::newRow("no runtime directory") << "noruntime" << false;
    }
    void log_dir_safety()
    {
        QFETCH(QString, kind);
        QFETCH(bool, safe);
        const QString at = fps::fps_log_dir();
        const QByteArray p = at.toLocal8Bit();
        if (kind == "dir" || kind == "foreign")
            QDir().mkpath(at);
        if (kind == "foreign") {
            if (::getuid() != 0)
                QSKIP("changing a directory's owner needs root");
            QCOMPARE(::chown(p.constData(), 65534, 65534), 0);
        }
        if (kind == "link") {
            QDir().mkpath(testenv::root() + "/elsewhere");
            QVERIFY(::symlink((testenv::root() + "/elsewhere").toLocal8Bit().constData(), p.constData()) == 0);
        }
        if (kind == "dangling")
            QVERIFY(::symlink("/nonexistent/zandrel", p.constData()) == 0);
        if (kind == "file")
            testenv::write_file(at, "x");
        if (kind == "noruntime")
            qputenv("XDG_RUNTIME_DIR", "");
        QCOMPARE(fps::is_fps_log_dir_safe(), safe);

        // The worker on an unsafe default directory reports once and reads nothing.
        if (!safe && kind != "noruntime") {
            FpsWorker w;
            QSignalSpy lost(&w, &FpsWorker::connection_lost);
            w.start();
            QVERIFY(w.wait(testenv::HANG_MS));
            QCOMPARE(lost.count(), 1);
        }
    }

    // Nothing is polled: without a log, and after a game's silence was
    // reported, the loop waits for a change in the directory without a
    // bound; while rows flow, its waits end just past 1.5 s after the last
    // row, where the silence is reported.
    void waits_for_changes_not_a_clock()
    {
        const QString dir = testenv::root() + "/logs";
        QDir().mkpath(dir);
        const QString log = dir + "/game.csv";
        FpsWorker w(dir);
        QSignalSpy lost(&w, &FpsWorker::connection_lost);
        Drive d;
        d.max_sleeps = 80;
        double row_at = 0, lost_at = 0;
        std::vector<int> bounds_with_rows;
        connect(&w, &FpsWorker::connection_lost, this, [&] { lost_at = d.now; });
        d.on_sleep = [&](int n) {
            if (n == 5) {
                testenv::write_file(log, "60,16\n");
                row_at = d.now;
            }
        };
        d.run(w);
        QCOMPARE(lost.count(), 1);
        QVERIFY2(lost_at - row_at > fps::IDLE_TIMEOUT_S && lost_at - row_at < fps::IDLE_TIMEOUT_S + 0.003,
                 qPrintable(QString::number(lost_at - row_at)));
        // Before the log and after the silence: no bound; between: the
        // time left to the silence's deadline, shrinking.
        const auto first_bounded = std::find_if(d.bounds.begin(), d.bounds.end(), [](int b) { return b >= 0; });
        QVERIFY(first_bounded != d.bounds.end());
        QVERIFY(std::all_of(d.bounds.begin(), first_bounded, [](int b) { return b < 0; }));
        QCOMPARE(*first_bounded, 1501);
        const auto after = std::find_if(first_bounded, d.bounds.end(), [](int b) { return b < 0; });
        QVERIFY(std::is_sorted(first_bounded, after, std::greater<int>()));
        QVERIFY(after != d.bounds.end());
        QVERIFY(std::all_of(after, d.bounds.end(), [](int b) { return b < 0; }));
    }

    // The thread proper: creates its directory, follows a log, stops.
    void thread_runs_and_stops()
    {
        FpsWorker w;
        QSignalSpy upd(&w, &FpsWorker::fps_updated);
        w.start();
        QTRY_VERIFY(QFileInfo(fps::fps_log_dir()).isDir());
        QCOMPARE(QFileInfo(fps::fps_log_dir()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
        testenv::write_file(fps::fps_log_dir() + "/g.csv", HEADER + "75,13\n");
        QTRY_COMPARE(upd.count(), 1);
        QCOMPARE(arg(upd, 0, 0), 75.0);
        QVERIFY(w.stop(testenv::HANG_MS));
        QVERIFY(w.isFinished());
    }

    // The log directory is made again when it is gone (MangoHud writes no
    // log into a folder that is not there); when it cannot be, the worker
    // says why, and says it no more once the folder is back.
    void log_dir_made_again_or_said_why()
    {
        const QString parent = testenv::root() + "/run";
        const QString dir = parent + "/zandrel-fps";
        QVERIFY(QDir().mkpath(parent));
        FpsWorker w(dir);
        QSignalSpy upd(&w, &FpsWorker::fps_updated);
        QSignalSpy problem(&w, &FpsWorker::log_dir_problem);
        w.start();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(dir).isDir(), testenv::HANG_MS);

        QVERIFY(QDir(dir).removeRecursively());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(dir).isDir(), testenv::HANG_MS);
        QCOMPARE(QFileInfo(dir).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
        testenv::write_file(dir + "/a.csv", HEADER + "75,13\n");
        QTRY_COMPARE_WITH_TIMEOUT(upd.count(), 1, testenv::HANG_MS);

        // Its parent replaced by a file: the folder cannot be made. The
        // parent is moved away whole first: the worker makes the folder again
        // as soon as it sees it gone, which would leave a parent emptied in
        // place not empty.
        QVERIFY(QDir().rename(parent, parent + "-gone"));
        QVERIFY(QDir(parent + "-gone").removeRecursively());
        QVERIFY(testenv::write_file(parent, "not a folder"));
        QTRY_VERIFY_WITH_TIMEOUT(!problem.isEmpty() && !problem.last().at(0).toString().isEmpty(), testenv::HANG_MS);
        QVERIFY2(problem.last().at(0).toString().startsWith("the log folder " + dir + " cannot be made: "),
                 qPrintable(problem.last().at(0).toString()));

        QVERIFY(QFile::remove(parent));
        QVERIFY(QDir().mkpath(parent));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(dir).isDir(), testenv::HANG_MS);
        QTRY_COMPARE_WITH_TIMEOUT(problem.last().at(0).toString(), QString(), testenv::HANG_MS);
        w.stop();
        QVERIFY(w.isFinished());
    }

    // Where inotify takes the watch and reports nothing (a folder on a FUSE
    // mount), a slow look still finds the first log, and the folder made
    // again when it went.
    void slow_look_finds_a_first_log_where_inotify_says_nothing()
    {
        const QString dir = testenv::root() + "/logs";
        QDir().mkpath(dir);
        const QString log = dir + "/game.csv";
        FpsWorker w(dir);
        w.set_watch_options({fps::SLOW_LOOK_MS, true});
        QSignalSpy upd(&w, &FpsWorker::fps_updated);
        w.start();
        testenv::write_file(log, HEADER);
        // Rows until one is read (a log there before the loop began counts
        // from the rows it gains).
        QTRY_VERIFY_WITH_TIMEOUT((append(log, "88,11\n"), upd.count() > 0), testenv::HANG_MS);
        QCOMPARE(arg(upd, 0, 0), 88.0);
        // And the rows that follow, which that inotify does not report either.
        const qsizetype before = upd.count();
        append(log, "89,11\n");
        QTRY_VERIFY_WITH_TIMEOUT(upd.count() > before && arg(upd, upd.count() - 1, 0) == 89.0, testenv::HANG_MS);
        // Nor does it say that the folder went: the look sees to it.
        QVERIFY(QDir(dir).removeRecursively());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(dir).isDir(), testenv::HANG_MS);
        w.stop();
        QVERIFY(w.isFinished());
    }

    // A worker that waits for its first log (nothing in the folder, a slow
    // look far off) ends at once when stopped: stop() gives it 2 s, the look
    // is 30 s away.
    void stop_ends_a_worker_waiting_for_its_first_log()
    {
        const QString dir = testenv::root() + "/empty/zandrel-fps";
        QDir().mkpath(testenv::root() + "/empty");
        FpsWorker w(dir);
        w.set_watch_options({30 * 1000, true});  // neither a look nor an event ends its wait before stop() gives up
        w.start();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(dir).isDir(), testenv::HANG_MS);  // it runs, and waits
        w.stop();
        QVERIFY(w.isFinished());
    }

    // The watch wakes for what concerns the folder only: files coming and
    // going beside it in the runtime directory do not end a wait, and the
    // parent is watched only while the folder may go without a word of its
    // own (a log in it was deleted and may still be open) or is missing.
    void watch_wakes_only_for_the_folder()
    {
        const QString parent = testenv::root() + "/run";
        const QString dir = parent + "/zandrel-fps";
        QVERIFY(QDir().mkpath(dir));
        fps::DirWatch watch(dir, -1, {60 * 1000, false});
        QVERIFY(watch.problem().isEmpty());
        QVERIFY(!watch.watching_parent());
        testenv::write_file(dir + "/a.csv", "60,16\n");
        QCOMPARE(watch.wait(testenv::HANG_MS), fps::DirWatch::Wake::Changed);
        QVERIFY(watch.heard());

        for (int i = 0; i < 300; ++i) {
            testenv::write_file(parent + QStringLiteral("/other-%1").arg(i), "x");
            QFile::remove(parent + QStringLiteral("/other-%1").arg(i));
        }
        QCOMPARE(watch.wait(200), fps::DirWatch::Wake::Timeout);

        // A log deleted while it is open: the folder's removal would not be
        // reported by the folder itself, so its parent is watched now; the
        // removal is seen, and the folder made again.
        QFile open_log(dir + "/a.csv");
        QVERIFY(open_log.open(QIODevice::ReadOnly));
        QVERIFY(QFile::remove(dir + "/a.csv"));
        while (watch.wait(200) == fps::DirWatch::Wake::Changed) {
        }
        QVERIFY(watch.watching_parent());
        for (int i = 0; i < 50; ++i)
            testenv::write_file(parent + QStringLiteral("/more-%1").arg(i), "x");
        QCOMPARE(watch.wait(200), fps::DirWatch::Wake::Timeout);
        QVERIFY(QDir().rmdir(dir));
        QCOMPARE(watch.wait(testenv::HANG_MS), fps::DirWatch::Wake::Changed);
        QVERIFY(QFileInfo(dir).isDir());
        QVERIFY(!watch.watching_parent());
        QVERIFY(watch.problem().isEmpty());
    }

    // Asking returns at once and waiting is the owner's (a window asks all
    // its threads first, then waits once). A worker stopped and started
    // again sleeps again: the wake that ended its first run is not left set,
    // which would turn every wait of the second into a turn of a busy loop.
    void restarted_thread_sleeps_again()
    {
        FpsWorker w;
        w.setObjectName(QStringLiteral("zr-fps-restart"));
        w.start();
        QTRY_VERIFY(QFileInfo(fps::fps_log_dir()).isDir());
        w.request_stop();
        QVERIFY(w.wait(testenv::HANG_MS));
        w.start();
        // The thread's CPU time (user and system, in clock ticks) by its name.
        const auto cpu_ticks = []() -> std::optional<long long> {
            for (const QString& tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                const QString base = QStringLiteral("/proc/self/task/") + tid;
                if (testenv::read_file(base + QStringLiteral("/comm")).trimmed() != "zr-fps-restart")
                    continue;
                const QByteArray stat = testenv::read_file(base + QStringLiteral("/stat"));
                const QList<QByteArray> f = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
                if (f.size() > 12)
                    return f[11].toLongLong() + f[12].toLongLong();  // utime, stime
            }
            return std::nullopt;
        };
        QTRY_VERIFY(cpu_ticks().has_value());
        const long long before = *cpu_ticks();
        // A second of the clock with nothing to follow: a thread that sleeps
        // uses next to nothing of it, one that turns without sleeping most
        // of it even on a loaded machine.
        QTest::qWait(1000);
        const std::optional<long long> after = cpu_ticks();
        QVERIFY(after.has_value());
        const long long ticks_per_s = ::sysconf(_SC_CLK_TCK);
        QVERIFY2(*after - before < ticks_per_s / 5, qPrintable(QStringLiteral("%1 ticks").arg(*after - before)));
        QVERIFY(w.stop(testenv::HANG_MS));
    }

    // The running thread learns of changes without polling: a silence is
    // reported, a log in a directory that was removed and made again is
    // found, and stop() ends the wait at once.
    void thread_follows_changes()
    {
        FpsWorker w;
        QSignalSpy upd(&w, &FpsWorker::fps_updated);
        QSignalSpy lost(&w, &FpsWorker::connection_lost);
        w.start();
        const QString dir = fps::fps_log_dir();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(dir).isDir(), testenv::HANG_MS);
        testenv::write_file(dir + "/a.csv", HEADER + "75,13\n");
        QTRY_COMPARE_WITH_TIMEOUT(upd.count(), 1, testenv::HANG_MS);
        append(dir + "/a.csv", "76,13\n");
        QTRY_COMPARE_WITH_TIMEOUT(upd.count(), 2, testenv::HANG_MS);
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, testenv::HANG_MS);
        QVERIFY(QDir(dir).removeRecursively());
        QVERIFY(QDir().mkpath(dir));
        testenv::write_file(dir + "/b.csv", HEADER + "90,11\n");
        QTRY_COMPARE_WITH_TIMEOUT(upd.count(), 3, testenv::HANG_MS);
        QCOMPARE(arg(upd, 2, 0), 90.0);
        QVERIFY(w.stop(testenv::HANG_MS));
        QVERIFY(w.isFinished());
    }
};

ZANDREL_TEST_MAIN(TestFps)
#include "tst_fps.moc"
