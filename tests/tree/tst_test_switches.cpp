// A build without the tests obeys no test switch. The program linked as such
// a build links it (tests/tree/extra.cmake: the same libraries, with
// zandrel/test_switches.cpp compiled without ZANDREL_TEST_SWITCHES) holds
// none of the switches' names, and no source but that module names an
// environment switch of ours other than the few every build honours. The
// switches are whatever the module names, so a new one, or one moved out of
// the build switch's branch, is judged too.
#include "support/testenv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Named in every build: the sysfs read seam of the GPU readers (ZANDREL_TEST
// with ZANDREL_SYSFS_ROOT), the MangoHud package to use (trusted only where
// no other user can have put it), and the variable the Steam launcher
// override sets for games.
const QStringList EVERY_BUILD = {"ZANDREL_TEST", "ZANDREL_SYSFS_ROOT", "ZANDREL_MANGOHUD_BUNDLE", "ZANDREL_FPS"};

const QRegularExpression& quoted_name()
{
    static const QRegularExpression re(QStringLiteral("\"(ZANDREL_[A-Z0-9_]+)\""));
    return re;
}

QByteArray whole(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QDir source_root()
{
    return QDir(QDir(QStringLiteral(ZANDREL_FIXTURES_DIR "/../..")).canonicalPath());
}

// The test switches: every variable of ours the switch module names, in
// either branch of its build switch, but for those every build reads.
QStringList test_switches()
{
    const QString text = QString::fromUtf8(whole(source_root().filePath("zandrel/test_switches.cpp")));
    QStringList names;
    for (auto it = quoted_name().globalMatch(text); it.hasNext();) {
        const QString name = it.next().captured(1);
        if (!EVERY_BUILD.contains(name) && !names.contains(name))
            names << name;
    }
    return names;
}

// Which of the switches' names the file holds.
QStringList names_in(const QByteArray& bytes, const QStringList& names)
{
    QStringList found;
    for (const QString& name : names)
        if (bytes.contains(name.toLatin1()))
            found << name;
    return found;
}

}  // namespace

class TestTestSwitches : public QObject {
    Q_OBJECT
private slots:
    void program_without_tests_holds_no_switch()
    {
        const QStringList names = test_switches();
        // The scan finds the module's switches, the time-out seams and the
        // low alert thresholds among them.
        for (const char* name : {"ZANDREL_SYSTEM_TOOL_DIRS", "ZANDREL_HOST_ROOT", "ZANDREL_UPDATE_TIMEOUT_MS",
                                 "ZANDREL_LINK_WAIT_MS", "ZANDREL_ALERT_TEST"})
            QVERIFY2(names.contains(QLatin1String(name)), name);
        const QByteArray with = whole(testenv::program());
        const QByteArray without = whole(QStringLiteral(ZANDREL_PROGRAM_WITHOUT_TESTS));
        QVERIFY(!with.isEmpty() && !without.isEmpty());
        // The names are there to be found in this build's own program...
        QCOMPARE(names_in(with, names), names);
        // ...and in none of a build without the tests.
        QVERIFY2(names_in(without, names).isEmpty(), qPrintable(names_in(without, names).join(", ")));
    }

    void only_the_switch_module_names_them()
    {
        const QDir root = source_root();
        QVERIFY(QFileInfo(root.filePath("zandrel/test_switches.cpp")).isFile());
        QStringList faults;
        QStringList files{root.filePath("main.cpp")};
        for (const char* top : {"zandrel", "zandrel_pro", "launcher"}) {
            QDirIterator it(root.filePath(QLatin1String(top)), {"*.cpp", "*.h"}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                files << it.next();
        }
        for (const QString& path : files) {
            const QString rel = root.relativeFilePath(path);
            if (rel == QLatin1String("zandrel/test_switches.cpp"))
                continue;
            const QString text = QString::fromUtf8(whole(path));
            for (auto it = quoted_name().globalMatch(text); it.hasNext();) {
                const QString name = it.next().captured(1);
                if (!EVERY_BUILD.contains(name))
                    faults << rel + QStringLiteral(": ") + name;
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }
};

ZANDREL_TEST_MAIN(TestTestSwitches)
#include "tst_test_switches.moc"
