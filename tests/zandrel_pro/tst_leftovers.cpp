// The start-up sweep finds the temporaries that a crash during a save
// leaves in each place the program writes, and nothing else.
#include "support/testenv.h"

#include "zandrel/paths.h"
#include "zandrel/setup.h"
#include "zandrel/timebase.h"
#include "zandrel_pro/autostart.h"
#include "zandrel_pro/hotspot.h"
#include "zandrel_pro/leftovers.h"
#include "zandrel_pro/mangohud_setup.h"
#include "zandrel_pro/pro_setup.h"
#include "zandrel_pro/session.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A temporary as fileio leaves it beside `target` when the save dies.
QString unique_leftover(const QString& target)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    QByteArray name = tempfiles::unique_template(target);
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return {};
    ::close(fd);
    return QString::fromLocal8Bit(name);
}

}  // namespace

class TestLeftovers : public QObject {
    Q_OBJECT

private slots:
    void crashLeftoversGoAtTheNextStart()
    {
        // The Pro entries follow XDG_DATA_HOME; the core's stay under HOME.
        const QString root = testenv::fresh();
        qputenv("XDG_DATA_HOME", (root + QStringLiteral("/xdgdata")).toLocal8Bit());
        const pid_t dead = static_cast<pid_t>(
            testenv::read_file(QStringLiteral("/proc/sys/kernel/pid_max")).trimmed().toLongLong() + 1);

        QStringList gone;
        for (const QString& target :
             {paths::config_dir() + QStringLiteral("/burnin.json"), hotspot::history_path(),
              pro_setup::desktop_path(),
              pro_setup::icon_path(), autostart::desktop_path(), mangohud_setup::steam_override(),
              mangohud_setup::layer_manifest(), setup::desktop_path(), setup::autostart_path(), setup::icon_path()})
            gone << unique_leftover(target);
        gone << tempfiles::stem_path(session::sessions_dir(), session::TEMP_STEM, dead)
             << tempfiles::pid_path(autostart::stable_link(), dead);
        for (const QString& f : gone.mid(gone.size() - 2))
            QVERIFY(testenv::write_file(f, "partial"));
        QVERIFY(!gone.contains(QString()));

        const QStringList kept = {
            hotspot::history_path(),
            session::sessions_dir() + QStringLiteral("/session_1700000000.json"),
            tempfiles::stem_path(session::sessions_dir(), session::TEMP_STEM, ::getpid()),
            paths::applications_dir() + QStringLiteral("/.other.desktop.tmp.Ab12Cd"),
            QFileInfo(setup::desktop_path()).absolutePath() + QStringLiteral("/.other.desktop.tmp.Ab12Cd"),
        };
        for (const QString& f : kept)
            QVERIFY(testenv::write_file(f, "{}"));

        // Right after a save they may be in use; an hour later they are not.
        QCOMPARE(leftovers::remove_stale_temp_files(), 0);
        tempfiles::SweepOptions later;
        const double at = timebase::wall_seconds() + 3600.0;
        later.now = [at] { return at; };
        QCOMPARE(leftovers::remove_stale_temp_files(later), gone.size());
        for (const QString& f : gone)
            QVERIFY2(!QFileInfo::exists(f), qPrintable(f));
        for (const QString& f : kept)
            QVERIFY2(QFileInfo::exists(f), qPrintable(f));
    }
};

ZANDREL_TEST_MAIN(TestLeftovers)
#include "tst_leftovers.moc"
