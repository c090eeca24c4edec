// Temporary names and the sweep of the ones a crash left behind: only the
// program's own names, only stale regular files of the user, never a link,
// never the file of a process that still runs.
#include "support/testenv.h"

#include "zandrel/fileio.h"
#include "zandrel/tempfiles.h"
#include "zandrel/timebase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using tempfiles::Pattern;

namespace {

// In seconds, and well past the age at which a leftover counts as stale: recentFilesStay() shows
// that 60 seconds is too young and 601 is old enough.
constexpr double HOUR = 3600.0;

// A process id that cannot run: one above the kernel's largest.
pid_t dead_pid()
{
    const QByteArray max = testenv::read_file(QStringLiteral("/proc/sys/kernel/pid_max")).trimmed();
    return static_cast<pid_t>(max.toLongLong() + 1);
}

// Gives the sweep a clock that stands still at `seconds` from now. Files just written then look
// that much older, with no waiting and no change to their times. The moment is taken once and
// captured by value, so the sweep gets the same time however often it asks.
tempfiles::SweepOptions later(double seconds)
{
    tempfiles::SweepOptions o;
    const double at = timebase::wall_seconds() + seconds;
    o.now = [at] { return at; };
    return o;
}

}  // namespace

class TestTempfiles : public QObject {
    Q_OBJECT

private slots:
    void init() { testenv::fresh(); }

    // The names the writers make are the names the sweep finds.
    void writersNamesAreSwept()
    {
        const QString dir = testenv::root() + QStringLiteral("/d");
        QVERIFY(QDir().mkpath(dir));
        // Not const, because mkostemp writes the random letters into this buffer. It also creates
        // the file, so closing the descriptor leaves an empty leftover behind.
        QByteArray unique = tempfiles::unique_template(dir + QStringLiteral("/hotspot_history.json"));
        const int fd = ::mkostemp(unique.data(), O_CLOEXEC);
        QVERIFY(fd >= 0);
        ::close(fd);
        // Both names carry a dead process id. With the id of this test they would belong to a
        // running writer and stay.
        const QString pid = tempfiles::pid_path(dir + QStringLiteral("/Zandrel-Pro.AppImage"), dead_pid());
        const QString stem = tempfiles::stem_path(dir, QStringLiteral("session"), dead_pid());
        QVERIFY(testenv::write_file(pid, "x"));
        QVERIFY(testenv::write_file(stem, "x"));
        // The real target lies beside its leftovers and has to survive the sweep.
        QVERIFY(testenv::write_file(dir + QStringLiteral("/hotspot_history.json"), "[]"));
        const std::vector<Pattern> patterns = {{Pattern::Unique, QStringLiteral("hotspot_history.json")},
                                               {Pattern::Pid, QStringLiteral("Zandrel-Pro.AppImage")},
                                               {Pattern::Stem, QStringLiteral("session")}};
        // Just written: a save may still be going on.
        QCOMPARE(tempfiles::remove_stale(dir, patterns), 0);
        // One leftover for each of the three patterns; the same call without the later clock
        // removed none of them.
        QCOMPARE(tempfiles::remove_stale(dir, patterns, later(HOUR)), 3);
        // Hidden is needed in the filter: some temporary names start with a dot and would
        // otherwise be missed if they were left.
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"hotspot_history.json"});
        // fileio's replacement leaves nothing of its own behind.
        QVERIFY(fileio::replace(dir + QStringLiteral("/hotspot_history.json"), "[1]"));
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"hotspot_history.json"});
    }

    void whatStaysAndWhatGoes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("entry");  // file, link, dir, foreign (another owner)
        QTest::addColumn<bool>("removed");
        const QString dead = QString::number(dead_pid());
        // The test process itself serves as the running writer, since its id is certain to be
        // alive during the sweep.
        const QString own = QString::number(::getpid());

        // This row is swept with an empty target name, which matches a replacement of any file.
        // Rows with ".desktop" in the name get "steam.desktop" as their target instead.
        QTest::newRow("replacement of any name") << ".burnin.json.tmp.Ab12Cd" << "file" << true;
        QTest::newRow("shared target") << ".steam.desktop.tmp.x9Y8z7" << "file" << true;
        QTest::newRow("other program's file in a shared place") << ".other.desktop.tmp.x9Y8z7" << "file" << false;
        // mkostemp fills in exactly six letters or digits, so five of them, or a dash among them,
        // cannot be one of the program's names.
        QTest::newRow("five random letters") << ".burnin.json.tmp.Ab12C" << "file" << false;
        QTest::newRow("not a letter") << ".burnin.json.tmp.Ab-2Cd" << "file" << false;
        QTest::newRow("no leading dot") << "burnin.json.tmp.Ab12Cd" << "file" << false;
        // The target's name between the dot and ".tmp." may not be empty, even when any target is
        // accepted.
        QTest::newRow("no name") << ".tmp.Ab12Cd" << "file" << false;
        QTest::newRow("a real file") << "burnin.json" << "file" << false;
        QTest::newRow("session of a dead writer") << ".session-" + dead + ".tmp" << "file" << true;
        QTest::newRow("session of a running writer") << ".session-" + own + ".tmp" << "file" << false;
        QTest::newRow("session, pid not a number") << ".session-12x.tmp" << "file" << false;
        // 0 is no process's own id; kill() takes it to mean the caller's whole process group, so
        // it can't be used to ask whether a writer lives.
        QTest::newRow("session, pid 0") << ".session-0.tmp" << "file" << false;
        QTest::newRow("session, no pid") << ".session-.tmp" << "file" << false;
        QTest::newRow("stable copy of a dead writer") << "Zandrel-Pro.AppImage.tmp." + dead << "file" << true;
        QTest::newRow("stable copy of a running writer") << "Zandrel-Pro.AppImage.tmp." + own << "file" << false;
        // The number is that of a dead process, but a writer would not spell it with a zero in
        // front. The text must match, not just its value.
        QTest::newRow("stable copy, leading zero") << "Zandrel-Pro.AppImage.tmp.0" + dead << "file" << false;
        QTest::newRow("a link under a temporary name") << ".burnin.json.tmp.Ab12Cd" << "link" << false;
        QTest::newRow("a directory under a temporary name") << ".burnin.json.tmp.Ab12Cd" << "dir" << false;
        QTest::newRow("another user's file") << ".burnin.json.tmp.Ab12Cd" << "foreign" << false;
    }

    void whatStaysAndWhatGoes()
    {
        QFETCH(QString, name);
        QFETCH(QString, entry);
        QFETCH(bool, removed);
        const QString dir = testenv::root() + QStringLiteral("/d");
        const QString path = dir + QLatin1Char('/') + name;
        const QString outside = testenv::root() + QStringLiteral("/outside");
        // Target of the link row. It lies outside the swept folder, and its contents are compared
        // at the end to show that the sweep did not reach through the link.
        QVERIFY(testenv::write_file(outside, "keep"));
        QVERIFY(QDir().mkpath(dir));
        if (entry == QLatin1String("link"))
            QVERIFY(QFile::link(outside, path));
        else if (entry == QLatin1String("dir"))
            QVERIFY(QDir().mkpath(path));
        else
            QVERIFY(testenv::write_file(path, "partial"));
        // The owner is changed only in the "foreign" row, as && stops before the call in the
        // others. Without the right to do it the row is skipped, not failed.
        if (entry == QLatin1String("foreign") && ::lchown(QFile::encodeName(path).constData(), 4242, 4242) != 0)
            QSKIP("changing a file's owner needs root");

        // In a shared place only the named targets count; steam.desktop
        // stands for those.
        const std::vector<Pattern> patterns = {
            {Pattern::Unique, name.contains(QLatin1String(".desktop")) ? QStringLiteral("steam.desktop") : QString()},
            {Pattern::Stem, QStringLiteral("session")},
            {Pattern::Pid, QStringLiteral("Zandrel-Pro.AppImage")}};
        // The clock is an hour ahead in every row, so a file that stays does so because of its
        // name, kind, owner or writer and not its age.
        QCOMPARE(tempfiles::remove_stale(dir, patterns, later(HOUR)), removed ? 1 : 0);
        // exists() follows links and is false for one that leads nowhere, so isSymLink() is asked
        // too, to see the entry itself.
        QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), !removed);
        QCOMPARE(testenv::read_file(outside), QByteArray("keep"));
    }

    // Recent means a recent change of the contents or of the status: a
    // copy that set an old modification time stays while its change time
    // is recent, and a file stays while its modification time is recent.
    void recentFilesStay()
    {
        const QString dir = testenv::root() + QStringLiteral("/d");
        const QString path = dir + QStringLiteral("/.x.json.tmp.Ab12Cd");
        QVERIFY(testenv::write_file(path, "partial"));
        // An empty target accepts any replaced file's name, which leaves age as the only thing
        // that decides below.
        const std::vector<Pattern> any = {{Pattern::Unique, {}}};
        const timespec old_times[2] = {{0, 0}, {0, 0}};
        // Sets the modification time to 1970. The kernel sets the change time to now as part of
        // this call, and that cannot be chosen by the caller. At 60 seconds ahead only the change
        // time is recent, and it keeps the file.
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old_times, 0), 0);
        QCOMPARE(tempfiles::remove_stale(dir, any, later(60.0)), 0);

        // Now the other way round: the modification time lies an hour ahead while the change time
        // is the present.
        const timespec future[2] = {{static_cast<time_t>(timebase::wall_seconds() + HOUR), 0},
                                    {static_cast<time_t>(timebase::wall_seconds() + HOUR), 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), future, 0), 0);
        // At this clock the change is 3660 seconds old but the modification only about 60, so the
        // file stays.
        QCOMPARE(tempfiles::remove_stale(dir, any, later(HOUR + 60.0)), 0);
        // The modification is now about 601 seconds old and the change 4201. Both are past the
        // limit, and the file goes.
        QCOMPARE(tempfiles::remove_stale(dir, any, later(HOUR + 601.0)), 1);
    }

    void missingDirectoryRemovesNothing()
    {
        // A folder that isn't there is an ordinary case with a count of 0, so a caller need not
        // create it first.
        QCOMPARE(tempfiles::remove_stale(testenv::root() + QStringLiteral("/none"), {{Pattern::Unique, {}}},
                                         later(HOUR)),
                 0);
    }
};

ZANDREL_TEST_MAIN(TestTempfiles)
#include "tst_tempfiles.moc"
