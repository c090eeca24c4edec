// A build without the tests obeys no test switch. The program linked as such
// a build links it (tests/tree/extra.cmake: the same libraries, with
// zandrel/test_switches.cpp compiled without ZANDREL_TEST_SWITCHES) holds
// none of the switches' names, and no source but that module names an
// environment switch of ours other than the few every build honours.
#include "support/testenv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Read only by zandrel/test_switches, only in a build with the tests.
const char* const TEST_SWITCHES[] = {"ZANDREL_SYSTEM_TOOL_DIRS", "ZANDREL_NVML_LIB", "ZANDREL_TEST_BOX_ANSWER",
                                     "ZANDREL_HOST_ROOT",        "ZANDREL_SITE_HOST", "ZANDREL_UPDATE_URL",
                                     "ZANDREL_UPDATE_CA"};

// Named in every build: the sysfs read seam of the GPU readers (ZANDREL_TEST
// with ZANDREL_SYSFS_ROOT), the low alert thresholds, the MangoHud package
// to use (trusted only where no other user can have put it), and the
// variable the Steam launcher override sets for games.
const QStringList EVERY_BUILD = {"ZANDREL_TEST", "ZANDREL_SYSFS_ROOT", "ZANDREL_ALERT_TEST",
                                 "ZANDREL_MANGOHUD_BUNDLE", "ZANDREL_FPS"};

QByteArray whole(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Which of the switches' names the file holds.
QStringList names_in(const QByteArray& bytes)
{
    QStringList found;
    for (const char* name : TEST_SWITCHES)
        if (bytes.contains(name))
            found << QString::fromLatin1(name);
    return found;
}

}  // namespace

class TestTestSwitches : public QObject {
    Q_OBJECT
private slots:
    void program_without_tests_holds_no_switch()
    {
        const QByteArray with = whole(testenv::program());
        const QByteArray without = whole(QStringLiteral(ZANDREL_PROGRAM_WITHOUT_TESTS));
        QVERIFY(!with.isEmpty() && !without.isEmpty());
        // The names are there to be found in this build's own program...
        QCOMPARE(names_in(with).size(), int(std::size(TEST_SWITCHES)));
        // ...and in none of a build without the tests.
        QVERIFY2(names_in(without).isEmpty(), qPrintable(names_in(without).join(", ")));
    }

    void only_the_switch_module_names_them()
    {
        const QDir root(QDir(QStringLiteral(ZANDREL_FIXTURES_DIR "/../..")).canonicalPath());
        QVERIFY(QFileInfo(root.filePath("zandrel/test_switches.cpp")).isFile());
        static const QRegularExpression quoted(QStringLiteral("\"(ZANDREL_[A-Z0-9_]+)\""));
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
            for (auto it = quoted.globalMatch(text); it.hasNext();) {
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
