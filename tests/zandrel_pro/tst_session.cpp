#include "support/testenv.h"
#include "zandrel/reading.h"
#include "zandrel/timebase.h"

#include "zandrel_pro/session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <memory>

#include <sys/stat.h>

namespace {

// A wall clock the test moves by hand.
struct FakeClock {
    std::shared_ptr<double> now = std::make_shared<double>(1700000000.0);
    session::WallClock fn() const
    {
        auto p = now;
        return [p] { return *p; };
    }
    void set(double t) const { *now = t; }
    void advance(double s) const { *now += s; }
};

QString new_dir()
{
    return testenv::fresh() + QStringLiteral("/sessions");
}

QStringList session_files(const QString& dir)
{
    return QDir(dir).entryList({QStringLiteral("session_*.json")}, QDir::Files, QDir::Name);
}

}  // namespace

class TestSession : public QObject {
    Q_OBJECT

private slots:
    void running_means_and_auto_start();
    void fps_drop_rule_data();
    void fps_drop_rule();
    void fps_drop_cooldown_data();
    void fps_drop_cooldown();
    void fps_drop_limit();
    void fps_running_values();
    void start_drops_running_session();
    void stored_file_exact_bytes_and_mode();
    void empty_session_stored_without_figures();
    void unavailable_values_left_out();
    void no_game_no_frame_rate();
    void fps_mean_of_rows();
    void same_second_sessions_keep_both_files();
    void disk_error_returns_record();
    void load_all_skips_unreadable_files();
    void load_all_defaults_and_errors_data();
    void load_all_defaults_and_errors();
    void load_all_skips_what_no_session_holds_data();
    void load_all_skips_what_no_session_holds();
    void failed_checkpoint_keeps_the_session_running();
    void duration();
};

void TestSession::running_means_and_auto_start()
{
    FakeClock clock;
    SessionTracker t(new_dir(), clock.fn());
    QVERIFY(!t.active());
    QVERIFY(!t.push_fps(60, 60, 50));  // frame rates never start a session
    QVERIFY(!t.active());

    clock.set(1700000123.5);
    t.push(50, 40, 10, 30, 20);
    QVERIFY(t.active());
    QCOMPARE(t.record()->started_at, 1700000123.5);
    QCOMPARE(t.record()->fps_samples, 0LL);
    t.push(60, -5, 30, 35, 10);
    t.push(70, 45, 20, 25, 15);

    const SessionRecord* r = t.record();
    QCOMPARE(r->samples, 3LL);
    QCOMPARE(r->cpu_temp_max, 70.0);
    QCOMPARE(r->cpu_temp_avg, 60.0);
    QCOMPARE(r->gpu_temp_max, 45.0);
    QCOMPARE(r->gpu_temp_avg, 80.0 / 3.0);
    QCOMPARE(r->cpu_usage_max, 30.0);
    QCOMPARE(r->cpu_usage_avg, 20.0);
    QCOMPARE(r->mem_max, 35.0);
    QCOMPARE(r->gpu_vram_max, 20.0);
    QCOMPARE(r->ended_at, 0.0);

    clock.advance(10);
    const std::optional<SessionRecord> done = t.stop();
    QVERIFY(done);
    QVERIFY(!t.active());
    QCOMPARE(done->ended_at, 1700000133.5);
    QCOMPARE(done->cpu_temp_avg, 60.0);
    QVERIFY(!t.stop());
}

void TestSession::fps_drop_rule_data()
{
    QTest::addColumn<double>("gpu");
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("second");
    QTest::addColumn<bool>("drop");

    QTest::newRow("30 % fall, GPU 80.0") << 80.0 << 100.0 << 69.0 << true;
    QTest::newRow("exactly 30 %") << 85.0 << 100.0 << 70.0 << true;
    QTest::newRow("29 % fall") << 85.0 << 100.0 << 71.0 << false;
    QTest::newRow("GPU 79.9") << 79.9 << 100.0 << 60.0 << false;
    QTest::newRow("fall to zero") << 90.0 << 100.0 << 0.0 << false;
    QTest::newRow("rise") << 90.0 << 50.0 << 100.0 << false;
}

void TestSession::fps_drop_rule()
{
    QFETCH(double, gpu);
    QFETCH(double, first);
    QFETCH(double, second);
    QFETCH(bool, drop);

    FakeClock clock;
    SessionTracker t(new_dir(), clock.fn());
    t.push(55.35, gpu, 10, 10, 10);
    QVERIFY(!t.push_fps(first, first, first));  // no previous rate yet
    clock.advance(0.1);
    const std::optional<FpsDropEvent> e = t.push_fps(second, second, second);
    QCOMPARE(e.has_value(), drop);
    QCOMPARE(t.record()->fps_drop_events.size(), size_t(drop ? 1 : 0));
    if (drop) {
        const FpsDropEvent want{*clock.now, first, second, gpu, 55.4};
        QCOMPARE(*e, want);
        QCOMPARE(t.record()->fps_drop_events.front(), want);
    }
}

void TestSession::fps_drop_cooldown_data()
{
    QTest::addColumn<double>("gap");
    QTest::addColumn<int>("drops");
    QTest::newRow("4 s apart") << 4.0 << 1;
    QTest::newRow("5 s apart") << 5.0 << 2;
}

void TestSession::fps_drop_cooldown()
{
    QFETCH(double, gap);
    QFETCH(int, drops);

    FakeClock clock;
    SessionTracker t(new_dir(), clock.fn());
    t.push(60, 85, 10, 10, 10);
    t.push_fps(100, 100, 100);
    QVERIFY(t.push_fps(50, 50, 50));
    clock.advance(gap);
    t.push_fps(100, 100, 100);
    QCOMPARE(t.push_fps(50, 50, 50).has_value(), drops == 2);
    QCOMPARE(t.record()->fps_drop_events.size(), size_t(drops));
}

void TestSession::fps_drop_limit()
{
    FakeClock clock;
    SessionTracker t(new_dir(), clock.fn());
    t.push(60, 85, 10, 10, 10);
    for (int i = 0; i < 50; ++i) {
        t.push_fps(100, 100, 100);
        QVERIFY(t.push_fps(50, 50, 50));
        clock.advance(5);
    }
    t.push_fps(100, 100, 100);
    QVERIFY(!t.push_fps(50, 50, 50));
    QCOMPARE(t.record()->fps_drop_events.size(), size_t(50));
}

void TestSession::fps_running_values()
{
    SessionTracker t(new_dir());
    t.push(50, 50, 10, 10, 10);
    t.push_fps(60, 50, 0.0);
    t.push_fps(30, 40, 40.0);
    QCOMPARE(t.record()->fps_avg, 45.0);
    QCOMPARE(t.record()->fps_max, 60.0);
    QCOMPARE(t.record()->fps_low_1pct, 40.0);
    t.push_fps(30, 45, 35.0);
    t.push_fps(30, 45, 50.0);
    QCOMPARE(t.record()->fps_low_1pct, 35.0);
    QCOMPARE(t.record()->fps_samples, 4LL);
}

void TestSession::start_drops_running_session()
{
    const QString dir = new_dir();
    FakeClock clock;
    SessionTracker t(dir, clock.fn());
    t.push(90, 90, 90, 90, 90);
    t.push_fps(100, 100, 100);
    clock.advance(3);
    t.start();
    QCOMPARE(t.record()->samples, 0LL);
    QCOMPARE(t.record()->started_at, *clock.now);
    // The remembered rate and GPU temperature were reset with the session.
    t.push(50, 50, 10, 10, 10);
    QVERIFY(!t.push_fps(10, 10, 10));
    QVERIFY(session_files(dir).isEmpty());
}

void TestSession::stored_file_exact_bytes_and_mode()
{
    const QString dir = new_dir();
    FakeClock clock;
    clock.set(1700000000.5);
    SessionTracker t(dir, clock.fn());
    t.push(55.35, 80.25, 12.5, 40, 30);
    t.push(60, 81, 7.5, 41, 31);
    t.push_fps(100.04, 90, 45);
    clock.advance(2);
    QVERIFY(t.push_fps(60, 80, 40));
    clock.set(1700000100.25);
    QVERIFY(t.stop());

    QCOMPARE(session_files(dir), QStringList{QStringLiteral("session_1700000000.json")});
    const QString path = dir + QStringLiteral("/session_1700000000.json");
    const QByteArray want =
        "{\n"
        "  \"started_at\": 1700000000.5,\n"
        "  \"ended_at\": 1700000100.25,\n"
        "  \"samples\": 2,\n"
        "  \"cpu_temp_max\": 60.0,\n"
        "  \"cpu_temp_avg\": 57.675,\n"
        "  \"gpu_temp_max\": 81.0,\n"
        "  \"gpu_temp_avg\": 80.625,\n"
        "  \"cpu_usage_max\": 12.5,\n"
        "  \"cpu_usage_avg\": 10.0,\n"
        "  \"mem_max\": 41.0,\n"
        "  \"gpu_vram_max\": 31.0,\n"
        "  \"fps_samples\": 2,\n"
        "  \"fps_max\": 100.04,\n"
        "  \"fps_avg\": 80.02000000000001,\n"
        "  \"fps_low_1pct\": 40.0,\n"
        "  \"fps_drop_events\": [\n"
        "    {\n"
        "      \"ts\": 1700000002.5,\n"
        "      \"fps_from\": 100.0,\n"
        "      \"fps_to\": 60.0,\n"
        "      \"gpu_temp\": 81.0,\n"
        "      \"cpu_temp\": 60.0\n"
        "    }\n"
        "  ]\n"
        "}";
    QCOMPARE(testenv::read_file(path), want);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    // Only the session file is left in the directory.
    QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);

    const std::vector<SessionRecord> back = session::load_all(dir);
    QCOMPARE(back.size(), size_t(1));
    QCOMPARE(back.front().fps_drop_events.size(), size_t(1));
    QCOMPARE(back.front().cpu_temp_avg, 57.675);
    QCOMPARE(back.front().samples, 2LL);
}

// A session without a single reading has no figures: they are left out of
// its file (an old file's zeros still load) and read back as no data.
void TestSession::empty_session_stored_without_figures()
{
    const QString dir = new_dir();
    FakeClock clock;
    SessionTracker t(dir, clock.fn());
    t.start();
    clock.advance(1);
    QVERIFY(t.stop());
    const QByteArray text = testenv::read_file(dir + QStringLiteral("/session_1700000000.json"));
    QVERIFY(text.contains("\"samples\": 0,\n"));
    QVERIFY(!text.contains("cpu_temp_max"));
    QVERIFY(!text.contains("mem_max"));
    QVERIFY(text.contains("\"fps_samples\": 0,\n"));
    QVERIFY(text.contains("\"fps_drop_events\": []\n}"));
    const std::vector<SessionRecord> back = session::load_all(dir);
    QCOMPARE(back.size(), size_t(1));
    SessionRecord want;
    want.started_at = 1700000000.0;
    want.ended_at = 1700000001.0;
    QCOMPARE(back.front(), want);
    QVERIFY(!reading::available(back.front().cpu_temp_max));
}

// A session in which no game ran has no frame rate: its file leaves the
// figures out, as it does a missing temperature, and they read back as no
// data; a file written with the zeros of before reads the same, and one
// with a game keeps its figures.
void TestSession::no_game_no_frame_rate()
{
    const QString dir = new_dir();
    FakeClock clock;
    SessionTracker t(dir, clock.fn());
    t.push(50, 60, 10, 20, 30);
    clock.advance(1);
    t.push_fps(reading::UNAVAILABLE, reading::UNAVAILABLE, reading::UNAVAILABLE);  // nothing enters
    QVERIFY(t.stop());
    const QByteArray text = testenv::read_file(dir + QStringLiteral("/session_1700000000.json"));
    QVERIFY(text.contains("\"gpu_vram_max\": 30.0,\n  \"fps_samples\": 0,\n  \"fps_drop_events\": []\n}"));
    QVERIFY(!text.contains("fps_max"));
    QVERIFY(!text.contains("fps_avg"));
    QVERIFY(!text.contains("fps_low_1pct"));
    std::vector<SessionRecord> back = session::load_all(dir);
    QCOMPARE(back.size(), size_t(1));
    QVERIFY(!reading::available(back.front().fps_max));
    QVERIFY(!reading::available(back.front().fps_avg));
    QVERIFY(!reading::available(back.front().fps_low_1pct));
    QCOMPARE(back.front().cpu_temp_max, 50.0);

    const QByteArray before = "{\"started_at\": 1600000000.0, \"ended_at\": 1600000060.0, \"samples\": 60, "
                              "\"fps_samples\": %1, \"fps_max\": %2, \"fps_avg\": %3, \"fps_low_1pct\": %4, "
                              "\"fps_drop_events\": []}";
    const auto old_file = [&](const char* name, int samples, double max, double avg, double low) {
        testenv::write_file(dir + QLatin1Char('/') + QLatin1String(name),
                            QString::fromLatin1(before).arg(samples).arg(max).arg(avg).arg(low).toUtf8());
    };
    old_file("session_1600000000.json", 0, 0.0, 0.0, 0.0);
    old_file("session_1600000100.json", 600, 144.5, 120.25, 60.5);
    back = session::load_all(dir);
    QCOMPARE(back.size(), size_t(3));
    QVERIFY(!reading::available(back[0].fps_max));
    QVERIFY(!reading::available(back[0].fps_avg));
    QVERIFY(!reading::available(back[0].fps_low_1pct));
    QCOMPARE(back[1].fps_samples, 600LL);
    QCOMPARE(back[1].fps_max, 144.5);
    QCOMPARE(back[1].fps_avg, 120.25);
    QCOMPARE(back[1].fps_low_1pct, 60.5);
}

// A sensor the machine does not have (a virtual machine's CPU temperature)
// or a reading that failed enters no maximum and no mean, is left out of
// the file and reads back as no data; the other figures are real, 0
// included.
void TestSession::unavailable_values_left_out()
{
    const QString dir = new_dir();
    SessionTracker t(dir);
    const double na = reading::UNAVAILABLE;
    const double inf = std::numeric_limits<double>::infinity();
    t.push(na, na, 10, 10, 0);
    t.push(na, inf, 20, 30, -inf);
    QVERIFY(!reading::available(t.record()->cpu_temp_max));
    QVERIFY(!reading::available(t.record()->cpu_temp_avg));
    QCOMPARE(t.record()->cpu_usage_avg, 15.0);
    QCOMPARE(t.record()->gpu_vram_max, 0.0);
    // A temperature that comes back is averaged over its own readings.
    t.push(60, 70, 30, 20, 0);
    t.push(50, na, 40, 20, 0);
    QCOMPARE(t.record()->cpu_temp_avg, 55.0);
    QCOMPARE(t.record()->cpu_temp_max, 60.0);
    QCOMPARE(t.record()->gpu_temp_avg, 70.0);
    t.push_fps(inf, na, na);
    QVERIFY(t.stop());

    SessionTracker vm(dir);
    vm.push(na, na, 10, 10, na);
    QVERIFY(vm.stop());
    const QStringList files = session_files(dir);
    QCOMPARE(files.size(), 2);
    const QByteArray text = testenv::read_file(dir + QLatin1Char('/') + files.back());
    QVERIFY(!text.contains("NaN"));
    QVERIFY(!text.contains("Infinity"));
    QVERIFY(!text.contains("cpu_temp_max"));
    QVERIFY(!text.contains("gpu_temp_avg"));
    QVERIFY(!text.contains("gpu_vram_max"));
    QVERIFY(text.contains("\"mem_max\": 10.0,"));
    const std::vector<SessionRecord> back = session::load_all(dir);
    QCOMPARE(back.size(), size_t(2));
    QCOMPARE(back[0].cpu_temp_avg, 55.0);
    QVERIFY(!reading::available(back[1].cpu_temp_max));
    QVERIFY(!reading::available(back[1].gpu_vram_max));
    QCOMPARE(back[1].cpu_usage_max, 10.0);
}

// The session's frame rate is the mean of the game's rows, not a mean of
// the worker's running averages (which counts the first rows again and
// again).
void TestSession::fps_mean_of_rows()
{
    SessionTracker t(new_dir());
    t.push(50, 50, 10, 10, 10);
    // Rows 100, 50, 50, 50 with the worker's running averages beside them.
    t.push_fps(100, 100, 100);
    t.push_fps(50, 75, 50);
    t.push_fps(50, 200.0 / 3.0, 50);
    t.push_fps(50, 62.5, 50);
    QCOMPARE(t.record()->fps_avg, 62.5);
    QCOMPARE(t.record()->fps_samples, 4LL);
}

void TestSession::same_second_sessions_keep_both_files()
{
    const QString dir = new_dir();
    FakeClock clock;
    clock.set(1700000000.1);
    SessionTracker t(dir, clock.fn());
    t.push(41, 41, 1, 1, 1);
    clock.set(1700000000.4);
    t.stop();
    t.push(42, 42, 2, 2, 2);
    clock.set(1700000000.6);
    t.stop();
    t.push(43, 43, 3, 3, 3);
    clock.set(1700000001.0);
    t.stop();
    t.push(44, 44, 4, 4, 4);  // the next second
    t.stop();

    QCOMPARE(session_files(dir), (QStringList{"session_1700000000.json", "session_1700000000_0001.json",
                                              "session_1700000000_0002.json", "session_1700000001.json"}));
    const std::vector<SessionRecord> all = session::load_all(dir);
    QCOMPARE(all.size(), size_t(4));
    for (size_t i = 0; i < all.size(); ++i)
        QCOMPARE(all[i].cpu_temp_max, 41.0 + static_cast<double>(i));
}

void TestSession::disk_error_returns_record()
{
    const QString root = testenv::fresh();
    const QString dir = root + QStringLiteral("/blocked/sessions");
    QVERIFY(testenv::write_file(root + QStringLiteral("/blocked"), "not a directory"));
    SessionTracker t(dir);
    t.push(50, 50, 50, 50, 50);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Session not saved \\(disk error\\): .+")));
    const std::optional<SessionRecord> r = t.stop();
    QVERIFY(r);
    QCOMPARE(r->samples, 1LL);
    QVERIFY(!t.active());
}

void TestSession::load_all_skips_unreadable_files()
{
    const QString dir = new_dir();
    const auto put = [&](const char* name, const QByteArray& data) {
        QVERIFY(testenv::write_file(dir + QLatin1Char('/') + QLatin1String(name), data));
    };
    put("session_1700000300.json", "{\"started_at\": 1700000300.0, \"ended_at\": 1700000400.0, \"samples\": 5}");
    put("session_1700000100.json", "{\"started_at\": 1700000100.0, \"samples\": 3}");
    put("session_1700000200.json", "{\"started_at\": 1700000200.0, \"extra\": 1}");
    put("session_1700000250.json", "{\"started_at\": 17000");
    put("session_1700000260.json", "[1, 2]");
    put("session_1700000270.json", "{\"samples\": \"many\"}");
    put("session_1700000280.json", "{\"fps_drop_events\": [{\"ts\": 1.0}]}");
    put("session_1700000290.json", QByteArray("{\"started_at\": 1.0, \"x\": \"\xff\"}"));
    put("notes.txt", "not a session");
    put("session_1700000500.txt", "{}");
    put(".session-1.tmp", "{\"started_at\": 1.0}");

    for (const char* name : {"session_1700000200.json", "session_1700000250.json", "session_1700000260.json",
                             "session_1700000270.json", "session_1700000280.json", "session_1700000290.json"})
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Skipping unreadable session %1: .+")
                                                                  .arg(QRegularExpression::escape(QLatin1String(name)))));
    const std::vector<SessionRecord> all = session::load_all(dir);
    QCOMPARE(all.size(), size_t(2));
    QCOMPARE(all[0].started_at, 1700000100.0);
    QCOMPARE(all[0].samples, 3LL);
    QCOMPARE(all[1].started_at, 1700000300.0);
    QCOMPARE(all[1].ended_at, 1700000400.0);
}

void TestSession::load_all_defaults_and_errors_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("count");
    QTest::newRow("missing directory") << "missing" << 0;
    QTest::newRow("entry that cannot be read") << "dir-entry" << 1;
    QTest::newRow("dangling link") << "dangling" << 1;
    QTest::newRow("member missing") << "no-start" << 1;
}

void TestSession::load_all_defaults_and_errors()
{
    QFETCH(QString, layout);
    QFETCH(int, count);
    const QString dir = new_dir();
    const QString unreadable = QStringLiteral("session_1700000200.json");
    if (layout == QLatin1String("dir-entry") || layout == QLatin1String("dangling")) {
        // The readable session survives the one that cannot be read (a
        // directory, or a link to nothing, under a session's name).
        QVERIFY(testenv::write_file(dir + QStringLiteral("/session_1700000100.json"), "{\"samples\": 2}"));
        if (layout == QLatin1String("dir-entry"))
            QVERIFY(QDir().mkpath(dir + QLatin1Char('/') + unreadable));
        else
            QVERIFY(QFile::link(dir + QStringLiteral("/gone"), dir + QLatin1Char('/') + unreadable));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Skipping unreadable session %1: .+")
                                                                  .arg(QRegularExpression::escape(unreadable))));
    } else if (layout == QLatin1String("no-start")) {
        QVERIFY(testenv::write_file(dir + QStringLiteral("/session_1700000100.json"), "{\"samples\": 4}"));
    }
    const double before = timebase::wall_seconds();
    const std::vector<SessionRecord> all = session::load_all(dir);
    QCOMPARE(all.size(), size_t(count));
    if (layout == QLatin1String("dir-entry") || layout == QLatin1String("dangling"))
        QCOMPARE(all.front().samples, 2LL);
    if (layout == QLatin1String("no-start")) {
        // A file without a start time starts at the moment of loading.
        QVERIFY(all.front().started_at >= before);
        QVERIFY(all.front().started_at <= timebase::wall_seconds());
        QCOMPARE(all.front().samples, 4LL);
        QCOMPARE(all.front().ended_at, 0.0);
    }
}

// Numbers no session holds (a start time of 1e300 s would become a
// duration no integer holds), special files and huge files: the file is
// skipped with a warning, the others load.
void TestSession::load_all_skips_what_no_session_holds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("start 1e300") << "file" << QByteArray("{\"started_at\": 1e300}");
    QTest::newRow("start overflowing") << "file" << QByteArray("{\"started_at\": 1e400}");
    QTest::newRow("start before 1970") << "file" << QByteArray("{\"started_at\": -5.0}");
    QTest::newRow("end past 9999") << "file" << QByteArray("{\"started_at\": 1.0, \"ended_at\": 3e11}");
    QTest::newRow("negative count") << "file" << QByteArray("{\"samples\": -3}");
    QTest::newRow("huge temperature") << "file" << QByteArray("{\"cpu_temp_max\": 1e300}");
    QTest::newRow("drop event time") << "file"
                                     << QByteArray("{\"fps_drop_events\": [{\"ts\": 1e300, \"fps_from\": 1.0, "
                                                   "\"fps_to\": 1.0, \"gpu_temp\": 1.0, \"cpu_temp\": 1.0}]}");
    QTest::newRow("over the cap") << "file" << "{\"samples\": 1" + QByteArray(5 << 20, ' ') + "}";
    QTest::newRow("fifo") << "fifo" << QByteArray();
    QTest::newRow("link to /dev/zero") << "zero" << QByteArray();
}

void TestSession::load_all_skips_what_no_session_holds()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    const QString dir = new_dir();
    QVERIFY(testenv::write_file(dir + QStringLiteral("/session_1700000100.json"), "{\"samples\": 2}"));
    const QString bad = dir + QStringLiteral("/session_1700000200.json");
    QVERIFY(testenv::plant(bad, kind, content));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^Skipping unreadable session session_1700000200\\.json: .+")));
    const auto out = testenv::in_child([&] {
        const std::vector<SessionRecord> all = session::load_all(dir);
        return QByteArray::number(static_cast<qulonglong>(all.size())) + ' '
               + QByteArray::number(all.empty() ? 0 : all.front().samples);
    });
    QVERIFY2(out.has_value(), "loading the sessions did not end");
    QCOMPARE(*out, QByteArray("1 2"));
    session::load_all(dir);  // the warning, in this process
}

// A checkpoint whose session cannot be stored ends nothing: the session
// keeps running with everything it recorded, and the reason comes back.
// Once the folder can be written, the checkpoint stores it and starts the
// next one.
void TestSession::failed_checkpoint_keeps_the_session_running()
{
    const QString root = testenv::fresh();
    const QString dir = root + QStringLiteral("/blocked/sessions");
    QVERIFY(testenv::write_file(root + QStringLiteral("/blocked"), "not a directory"));
    FakeClock clock;
    SessionTracker t(dir, clock.fn());
    t.push(50, 60, 10, 20, 30);
    clock.advance(30);
    t.push(70, 80, 10, 20, 30);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Session not saved \\(disk error\\): .+")));
    const SessionTracker::Checkpoint failed = t.checkpoint();
    QVERIFY(!failed.stored);
    QVERIFY(!failed.error.isEmpty());
    QVERIFY(t.active());
    QCOMPARE(t.record()->samples, 2LL);
    QCOMPARE(t.record()->started_at, 1700000000.0);
    QCOMPARE(t.record()->ended_at, 0.0);
    QCOMPARE(t.record()->cpu_temp_avg, 60.0);

    QVERIFY(QFile::remove(root + QStringLiteral("/blocked")));
    clock.advance(5);
    const SessionTracker::Checkpoint done = t.checkpoint();
    QVERIFY(done.error.isEmpty());
    QVERIFY(done.stored);
    QCOMPARE(done.stored->samples, 2LL);
    QCOMPARE(done.stored->ended_at, 1700000035.0);
    QCOMPARE(session_files(dir), QStringList{QStringLiteral("session_1700000000.json")});
    QVERIFY(t.active());
    QCOMPARE(t.record()->samples, 0LL);
    QCOMPARE(t.record()->started_at, 1700000035.0);
}

void TestSession::duration()
{
    SessionRecord r;
    r.started_at = 100.0;
    QCOMPARE(r.duration_s(160.5), 60.5);
    r.ended_at = 130.0;
    QCOMPARE(r.duration_s(160.5), 30.0);
    QCOMPARE(r.duration_s(), 30.0);
}

ZANDREL_TEST_MAIN(TestSession)
#include "tst_session.moc"
