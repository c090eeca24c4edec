/*
 * Checks how the gap between a GPU's edge and junction temperatures is read, recorded over time
 * and judged as a trend. Tests build a small hwmon tree and pass it, a history path and a time in
 * seconds to the recorder, so neither the real card nor the real clock matters. The recorder takes
 * a reading, looks at the age of the last sample and replaces the history file. Much of the rest
 * covers what happens to a history that cannot be read or written, which is reported through the
 * shared KeptFiles object. The trend tests need no hardware tree, just samples and a time.
 */
#include "support/testenv.h"
#include "zandrel/kept_files.h"
#include "zandrel/timebase.h"
#include "zandrel_pro/hotspot.h"

#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

using hotspot::HotspotSample;
using hotspot::RecordOutcome;
using Samples = std::vector<HotspotSample>;
// QFETCH needs this to carry a vector of samples through a table column. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(Samples)

namespace {

// Seconds in a day, since sample times are in seconds.
constexpr double DAY = 86400.0;

// One hwmon device under <root>/<card>/device/hwmon/<hwmon>; an empty value
// leaves that file out.
void make_hwmon(const QString& root, const QString& card, const QString& hwmon, const QByteArray& name,
                const QByteArray& temp1, const QByteArray& temp2)
{
    const QString d = root + QLatin1Char('/') + card + QStringLiteral("/device/hwmon/") + hwmon;
    // The values are written with a closing newline, as the kernel's own files have, so the reader
    // has to cope with it.
    testenv::write_file(d + QStringLiteral("/name"), name + "\n");
    // An empty value means no file, which is a different case from a file with unusable text such
    // as "garbage".
    if (!temp1.isEmpty())
        testenv::write_file(d + QStringLiteral("/temp1_input"), temp1 + "\n");
    if (!temp2.isEmpty())
        testenv::write_file(d + QStringLiteral("/temp2_input"), temp2 + "\n");
}

QString drm()
{
    return testenv::root() + QStringLiteral("/drm");
}

// Recording has to create the hist folder when it is not there; the one test that needs it earlier
// makes it itself.
QString history()
{
    return testenv::root() + QStringLiteral("/hist/hotspot_history.json");
}

}  // namespace

class TestHotspot : public QObject {
    Q_OBJECT

private slots:
    void init() { testenv::fresh(); }

    void reads_first_complete_amdgpu()
    {
        // card0: an amdgpu device without junction; card1: nouveau; card2: amdgpu with both.
        make_hwmon(drm(), "card0", "hwmon3", "amdgpu", "50000", "");
        // This device has both temperatures, so it would be picked if the name were not checked.
        make_hwmon(drm(), "card1", "hwmon4", "nouveau", "40000", "45000");
        // The blanks around the name must not stop the match.
        make_hwmon(drm(), "card2", "hwmon5", " amdgpu ", "65000", "78000");
        const auto r = hotspot::read_gpu_edge_junction(drm());
        QVERIFY(r);
        // The files hold thousandths of a degree, so 65000 reads as 65.0.
        QCOMPARE(r->first, 65.0);
        QCOMPARE(r->second, 78.0);
    }

    void no_reading_without_amdgpu()
    {
        make_hwmon(drm(), "card0", "hwmon3", "nouveau", "40000", "45000");
        // The name fits, but a junction value that is not a number makes the device as useless as
        // one without that file.
        make_hwmon(drm(), "card1", "hwmon4", "amdgpu", "40000", "garbage");
        QVERIFY(!hotspot::read_gpu_edge_junction(drm()));
        QCOMPARE(hotspot::maybe_record_sample(history(), drm(), 1000.0), RecordOutcome::NoReading);
        // Without a reading the recorder leaves the disk alone and does not even create an empty
        // history.
        QVERIFY(!QFileInfo::exists(history()));
    }

    // The Radeon fixture host: card0 is the RX 7800 XT.
    void fixture_host()
    {
        testenv::use_host(QStringLiteral("ryzen-radeon"));
        // Called without a folder, the reader looks at the host chosen above.
        const auto r = hotspot::read_gpu_edge_junction();
        QVERIFY(r);
        QVERIFY(r->second > r->first);
    }

    void records_and_writes_one_line()
    {
        make_hwmon(drm(), "card0", "hwmon3", "amdgpu", "65000", "78000");
        QCOMPARE(hotspot::maybe_record_sample(history(), drm(), 1000.5), RecordOutcome::Recorded);
        // 78.0 minus 65.0 gives 13.0. The comparison is byte for byte, so spacing, key order and
        // the decimal in 13.0 are part of the format.
        QCOMPARE(testenv::read_file(history()), QByteArray("[{\"ts\": 1000.5, \"delta\": 13.0}]"));
        // The history must be the only file in its folder: a temporary file used for the
        // replacement may not stay behind.
        QCOMPARE(QFileInfo(history()).dir().entryList(QDir::Files), QStringList{"hotspot_history.json"});
    }

    void interval_data()
    {
        QTest::addColumn<double>("age");
        // The outcome travels as an int, so the enum does not need to be registered for use in a
        // table.
        QTest::addColumn<int>("outcome");
        QTest::newRow("71999 s") << 71999.0 << int(RecordOutcome::TooSoon);
        // 72000 seconds are 20 hours, and the limit itself is enough.
        QTest::newRow("72000 s") << 72000.0 << int(RecordOutcome::Recorded);
        // When the clock has been set back, the age is negative and counts as too soon, so samples
        // stay in order of time.
        QTest::newRow("clock before last") << -5.0 << int(RecordOutcome::TooSoon);
    }

    void interval()
    {
        QFETCH(double, age);
        QFETCH(int, outcome);
        make_hwmon(drm(), "card0", "hwmon3", "amdgpu", "60000", "70000");
        // The first sample has nothing before it and is recorded whatever the time; the second
        // call is the one under test.
        QCOMPARE(hotspot::maybe_record_sample(history(), drm(), 1e9), RecordOutcome::Recorded);
        QCOMPARE(int(hotspot::maybe_record_sample(history(), drm(), 1e9 + age)), outcome);
        const Samples h = hotspot::load_history(history());
        // A refused sample must leave the stored history at one entry.
        QCOMPARE(h.size(), size_t(outcome == int(RecordOutcome::Recorded) ? 2 : 1));
        QCOMPARE(h.back().delta, 10.0);
    }

    void malformed_history_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not json") << "file" << QByteArray("[{\"ts\": 1,");
        QTest::newRow("object") << "file" << QByteArray("{\"ts\": 1, \"delta\": 2}");
        // The first entry is good, yet one bad entry makes the whole file unreadable: entries are
        // not dropped one by one, which would lose data without a word.
        QTest::newRow("text ts") << "file" << QByteArray("[{\"ts\": 1, \"delta\": 2}, {\"ts\": \"5\", \"delta\": 2}]");
        QTest::newRow("missing delta") << "file" << QByteArray("[{\"ts\": 1}]");
        QTest::newRow("number element") << "file" << QByteArray("[{\"ts\": 1, \"delta\": 2}, 3]");
        // 1e300 is a valid JSON number, so it takes a check of the range to refuse it as a time.
        QTest::newRow("time out of range") << "file" << QByteArray("[{\"ts\": 1e300, \"delta\": 2}]");
        QTest::newRow("invalid UTF-8") << "file" << QByteArray("[{\"ts\": 1, \"delta\": 2, \"x\": \"\xff\"}]");
        // A hundred thousand open brackets must end as unreadable and not use up the stack.
        QTest::newRow("deep nesting") << "file" << QByteArray(100000, '[');
        // 5 MiB of blanks between two brackets is still a valid empty array, so the size is the
        // only reason to refuse it.
        QTest::newRow("over the cap") << "file" << "[" + QByteArray(5 << 20, ' ') + "]";
        // Opening a pipe for reading normally waits for a writer, so a plain open would hang here.
        QTest::newRow("fifo") << "fifo" << QByteArray();
        QTest::newRow("directory") << "dir" << QByteArray();
        // /dev/zero never ends, so reading up to the end of the file would not return.
        QTest::newRow("link to /dev/zero") << "zero" << QByteArray();
    }

    // A history that is there but cannot be read reads as empty, and is
    // never written over: the next sample moves it aside as
    // hotspot_history.json.broken-<date> (tells KeptFiles) and starts a new
    // history.
    void malformed_history()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        // KeptFiles is shared by the whole process. Entries left by an earlier row would spoil the
        // count of one below.
        KeptFiles::instance().clear();
        QVERIFY(testenv::plant(history(), kind, content));
        QVERIFY(hotspot::load_history(history()).empty());
        // load_history gives the same empty list for an unreadable file as for an empty one; the
        // status from read_history tells them apart.
        QCOMPARE(hotspot::read_history(history()).status, hotspot::History::Status::Unreadable);

        make_hwmon(drm(), "card0", "hwmon3", "amdgpu", "60000", "70000");
        QCOMPARE(hotspot::maybe_record_sample(history(), drm(), 10.0), RecordOutcome::Recorded);
        // The new history holds just the new sample; nothing is carried over from the unreadable
        // one.
        QCOMPARE(hotspot::load_history(history()).size(), size_t(1));
        QCOMPARE(KeptFiles::instance().entries().size(), 1);
        const QString kept = KeptFiles::instance().entries().at(0).kept;
        QVERIFY2(QFileInfo(kept).fileName().startsWith("hotspot_history.json.broken-"), qPrintable(kept));
        struct stat st {};
        // lstat looks at the link itself. With stat the /dev/zero row would see the device behind
        // it, and the check for a link would fail.
        QCOMPARE(::lstat(QFile::encodeName(kept).constData(), &st), 0);
        // Moving aside must keep the thing as it was: the same bytes for a file, the same type for
        // a pipe, link or directory.
        if (kind == "file")
            QCOMPARE(testenv::read_file(kept), content);
        else if (kind == "fifo")
            QVERIFY(S_ISFIFO(st.st_mode));
        else if (kind == "zero")
            QVERIFY(S_ISLNK(st.st_mode));
        else
            QVERIFY(S_ISDIR(st.st_mode));
    }

    // A history the program cannot move aside (every kept name taken) stays
    // as it is: nothing is written.
    void unreadable_history_that_cannot_move_stays()
    {
        testenv::write_file(history(), "not json");
        // The name is built from the same time, 10.0, that is passed to the recorder below;
        // another time would give a free name and the move would work.
        const QString stem = history() + ".broken-" + QString::fromStdString(timebase::local_time_text(10.0, "%Y%m%d-%H%M%S"));
        testenv::write_file(stem, "");
        // With the plain name above, the endings -2 to -100 take up 100 names.
        for (int n = 2; n <= 100; ++n)
            testenv::write_file(stem + "-" + QString::number(n), "");
        make_hwmon(drm(), "card0", "hwmon3", "amdgpu", "60000", "70000");
        // This has to come before the call that warns. Qt Test also fails the test if the message
        // does not appear, so the warning itself is checked.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^cannot move the unreadable .* aside"));
        QCOMPARE(hotspot::maybe_record_sample(history(), drm(), 10.0), RecordOutcome::WriteFailed);
        QCOMPARE(testenv::read_file(history()), QByteArray("not json"));
    }

    // The file is replaced, never written in place: a link at its name is
    // replaced, and the file it pointed to stays as it was.
    void replaces_rather_than_follows()
    {
        make_hwmon(drm(), "card0", "hwmon3", "amdgpu", "60000", "70000");
        const QString other = testenv::root() + QStringLiteral("/other.json");
        testenv::write_file(other, "[]");
        // The link can be made only in a folder that exists.
        QDir().mkpath(QFileInfo(history()).path());
        QVERIFY(QFile::link(other, history()));
        QCOMPARE(hotspot::maybe_record_sample(history(), drm(), 10.0), RecordOutcome::Recorded);
        // "[]" is a valid empty history, so the sample is recorded. Written through the link, it
        // would have ended up in this file.
        QCOMPARE(testenv::read_file(other), QByteArray("[]"));
        QVERIFY(!QFileInfo(history()).isSymLink());
    }

    // A history that cannot be written is said on screen (KeptFiles) until
    // a later sample is written.
    void write_failure_is_reported()
    {
        KeptFiles::instance().clear();
        make_hwmon(drm(), "card0", "hwmon3", "amdgpu", "60000", "70000");
        // A plain file stands where the folder would have to be, so the folder cannot be made,
        // whatever rights the user running the tests has.
        testenv::write_file(testenv::root() + QStringLiteral("/blocker"), "x");
        const QString bad = testenv::root() + QStringLiteral("/blocker/hotspot_history.json");
        QCOMPARE(hotspot::maybe_record_sample(bad, drm(), 10.0), RecordOutcome::WriteFailed);
        QVERIFY(KeptFiles::instance().failure(QString::fromLatin1(unsaved::HOTSPOT_HISTORY)));
        QVERIFY(QFile::remove(testenv::root() + QStringLiteral("/blocker")));
        // The time is the same as in the failed attempt, so a sample that was not written does not
        // start the waiting time.
        QCOMPARE(hotspot::maybe_record_sample(bad, drm(), 10.0), RecordOutcome::Recorded);
        QVERIFY(!KeptFiles::instance().failure(QString::fromLatin1(unsaved::HOTSPOT_HISTORY)));
    }

    void default_path_is_under_home()
    {
        // The variable points elsewhere to show that it has no effect: the path is built from
        // HOME.
        qputenv("XDG_DATA_HOME", "/nonexistent/elsewhere");
        QCOMPARE(hotspot::history_path(),
                 QString::fromLocal8Bit(qgetenv("HOME")) + QStringLiteral("/.local/share/zandrel/hotspot_history.json"));
    }

    void trend_data()
    {
        QTest::addColumn<Samples>("samples");
        QTest::addColumn<double>("now");
        QTest::addColumn<bool>("has");
        QTest::addColumn<double>("then");
        QTest::addColumn<double>("last");
        QTest::addColumn<double>("growth");

        const Samples three{{0.0, 10.0}, {30 * DAY, 14.0}, {61 * DAY, 17.0}};
        // At day 61 the window starts at day 1, so the sample of day 0 is left out: 17 minus 14
        // gives 3.
        QTest::newRow("day 0 falls out") << three << 61 * DAY << true << 14.0 << 17.0 << 3.0;
        // At day 60 the window starts exactly at day 0, which still counts: 17 minus 10 gives 7.
        // The sample of day 61 lies after the given time and is used all the same.
        QTest::newRow("window start inclusive") << three << 60 * DAY << true << 10.0 << 17.0 << 7.0;
        // A shrinking gap is reported as a negative growth and not cut off at zero.
        QTest::newRow("shrinking") << Samples{{0, 15.0}, {DAY, 11.5}} << 2 * DAY << true << 15.0 << 11.5 << -3.5;
        QTest::newRow("single sample") << Samples{{0, 10.0}} << DAY << false << 0.0 << 0.0 << 0.0;
        // Two samples exist, but day 0 is outside the window, and the one that remains gives
        // nothing to compare.
        QTest::newRow("one inside window") << Samples{{0, 10.0}, {61 * DAY, 12.0}} << 61 * DAY << false << 0.0
                                           << 0.0 << 0.0;
        QTest::newRow("empty") << Samples{} << 0.0 << false << 0.0 << 0.0 << 0.0;
    }

    void trend()
    {
        QFETCH(Samples, samples);
        QFETCH(double, now);
        QFETCH(bool, has);
        // The samples are handed over directly, so the path is left empty.
        const auto t = hotspot::analyze_trend(samples, QString(), now);
        QCOMPARE(bool(t), has);
        if (!has)
            return;
        // QTEST compares with the column of that name in the current row, which is why these
        // columns are not fetched above.
        QTEST(t->delta_then, "then");
        QTEST(t->delta_now, "last");
        QTEST(t->growth, "growth");
        QCOMPARE(t->window_days, 60);
    }

    void trend_from_file()
    {
        // The second time has no decimals, so whole numbers must be accepted as well.
        testenv::write_file(history(), "[{\"ts\": 0.0, \"delta\": 9.0}, {\"ts\": 86400, \"delta\": 12.5}]");
        // Passing no samples makes the function load them from the path. The window of 7 days
        // covers both.
        const auto t = hotspot::analyze_trend(std::nullopt, history(), 2 * DAY, 7);
        QVERIFY(t);
        QCOMPARE(t->growth, 3.5);
        QCOMPARE(t->window_days, 7);
    }
};

ZANDREL_TEST_MAIN(TestHotspot)
#include "tst_hotspot.moc"
