/*
 * Tests how FPS capture through a packaged MangoHud is installed, refreshed and removed, mostly
 * with small tar packages built in a scratch directory. package() makes the members, use_bundle()
 * writes them as a tar and points ZANDREL_MANGOHUD_BUNDLE at it, and the ms calls unpack the copy
 * and write the layer manifest, configuration, record and Steam override that the tests read back.
 * PATH is replaced so that the fakes answer instead of installed programs. A test that needs
 * another package must set it before the ms call that reads it. The last test works with a real
 * package, display server and Vulkan loader.
 */
#include "support/tarwriter.h"
#include "support/testenv.h"

#include "zandrel/paths.h"
#include "zandrel/runner.h"
#include "zandrel_pro/fps.h"
#include "zandrel_pro/mangohud_setup.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>

#include <sys/stat.h>
#include <unistd.h>

namespace ms = mangohud_setup;
using tarwriter::Format;
using tarwriter::Member;

namespace {

// The library folder in this script is the system's. Unpacking has to rewrite it to the folder of
// the copy, which extraction() checks.
const QByteArray SCRIPT = "#!/bin/sh\nLD_LIBRARY_PATH=\"$LD_LIBRARY_PATH:/usr/lib/mangohud/lib64/\"\nexec \"$@\"\n";
// The version line decides whether a package is new enough, and an unchanged stamp means that an
// unpacked copy is kept.
const QByteArray STAMP = "version=0.7.2\nlibrary-sha256=aa\n";

// The FAKE_LAYER_ paths lead to small libraries that differ in the entry points they export, which
// is what the layer manifest is made from.
QByteArray library(const char* path = FAKE_LAYER_NEGOTIATE)
{
    return testenv::read_file(QString::fromLocal8Bit(path));
}

// A package as the build makes it: the stamp, the launcher script and the
// library.
QList<Member> package(const QByteArray& stamp = STAMP, const QByteArray& lib = library())
{
    // The order matters to the tests that pick members by position: with the stamp in front, index
    // 0 is the stamp, 2 the script and 3 the library.
    QList<Member> m {{"usr/", 'd', {}, 0755},
                     {"usr/bin/mangohud", 'f', SCRIPT, 0755},
                     {"usr/lib/mangohud/lib64/libMangoHud.so", 'f', lib, 0644}};
    // A null stamp leaves the member out, while an empty one would still be packed as an empty
    // file.
    if (!stamp.isNull())
        m.prepend({"mangohud.stamp", 'f', stamp, 0644});
    return m;
}

QList<Member> good_members()
{
    return package();
}

QByteArray golden(const QString& name)
{
    // The scratch paths are not fixed, so the golden files hold marks in their place. They are
    // filled in from the current paths, after which the comparison can be byte for byte.
    QByteArray g = testenv::read_file(testenv::fixtures() + "/mangohud_setup/" + name);
    g.replace("@CONFIG@", paths::config_home().toUtf8());
    g.replace("@DATA@", paths::data_home().toUtf8());
    g.replace("@RUN@", paths::runtime_dir().toUtf8());
    return g;
}

QString system_entry()
{
    return testenv::fixtures() + "/mangohud_setup/system-steam.desktop";
}

// Uses lstat so that a link counts as present even when its target is missing; a check that
// follows links would overlook it.
bool exists(const QString& p)
{
    struct stat st {};
    return ::lstat(p.toLocal8Bit().constData(), &st) == 0;
}

// Nothing was written outside the directory it belongs in.
QStringList leftovers(const QString& dir)
{
    // Hidden and system entries are included so that a dot-named temporary or a broken link shows
    // up too. Sorting makes the result comparable, and a directory that does not exist gives an
    // empty list.
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext())
        out << QFileInfo(it.next()).fileName();
    out.sort();
    return out;
}

}  // namespace

// Lets QList<Member> be a data column. The macro has to stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Member)

class TestMangohudSetup : public QObject {
    Q_OBJECT
    QByteArray _path;

    // Replaces whatever package was set before. Another name gives a second archive at its own
    // path, for tests that switch packages without removing the first.
    QString use_bundle(const QList<Member>& members, Format format = Format::Gnu, const QString& name = "MangoHud-package.tar")
    {
        const QString tar = tarwriter::make_tar(testenv::root() + "/pkg/" + name, members, format);
        qputenv("ZANDREL_MANGOHUD_BUNDLE", tar.toLocal8Bit());
        return tar;
    }

private slots:
    void initTestCase()
    {
        // Kept for cleanupTestCase() and for the Vulkan test, which needs the real programs.
        _path = qgetenv("PATH");
        // The machine's own mangohud and flatpak must not answer.
        qputenv("PATH", testenv::bin_dir().toLocal8Bit());
        // The second argument is the application id. Only Steam and Heroic are reported as
        // installed, the two names that install_writes_golden_files() expects.
        testenv::fake_tool("flatpak",
                           "case \"$2\" in com.valvesoftware.Steam|com.heroicgameslauncher.hgl) exit 0;; esac; exit 1");
    }
    void cleanupTestCase() { qputenv("PATH", _path); }
    void init()
    {
        testenv::fresh();
        // The first candidate does not exist, so a Steam entry is found only if the search goes on
        // to the next.
        ms::set_system_steam_entries({testenv::root() + "/none/steam.desktop", system_entry()});
        // A folder without a package, so that nothing is found there unless a test puts a package
        // in it.
        ms::set_pro_dir(testenv::root() + "/pro");
        use_bundle(good_members());
    }

    // The override of a Steam entry written with CR LF line ends: each
    // launch line gets the prefix, the CRs go, and building it again from
    // the override changes nothing.
    void steam_override_of_crlf_entry()
    {
        const QString prefix = QStringLiteral("env ZANDREL_FPS=1 ");
        // The first line ends in two CRs, so removing just one per line would leave a stray one
        // behind.
        const QString over = ms::steam_override_text(QStringLiteral("[Desktop Entry]\r\r\nExec=steam %U\r\n"), prefix);
        QCOMPARE(over, QStringLiteral("[Desktop Entry]\nExec=env ZANDREL_FPS=1 steam %U\n"));
        // A second pass must recognise its own prefix, or the launch line would grow with each
        // install.
        QCOMPARE(ms::steam_override_text(over, prefix), over);
    }

    // The package is unpacked through the safe extractor (its own tests
    // cover every kind of hostile member); here: what a package must hold,
    // and that a refused one leaves nothing behind and makes capture
    // unavailable.
    void extraction_data()
    {
        QTest::addColumn<QList<Member>>("members");
        QTest::addColumn<Format>("format");
        QTest::addColumn<QString>("detail");  // empty: unpacked
        const QList<Member> good = good_members();
        QTest::newRow("plain tar") << good << Format::Gnu << "";
        QTest::newRow("gzip tar") << good << Format::GnuGzip << "";
        // A leading slash, single or double, is dropped and the member lands inside the copy. Such
        // a package is complete and is accepted, unlike one with a parent step.
        QTest::newRow("absolute names land inside")
            << QList<Member> {{"/mangohud.stamp", 'f', STAMP}, {"/usr/bin/mangohud", 'f', SCRIPT, 0755},
                              {"//usr/lib/mangohud/lib64/libMangoHud.so", 'f', library()}}
            << Format::Gnu << "";
        // The members a package needs are present here and in the next row, so the refusal comes
        // from the added one alone: one bad member spoils the whole package.
        QTest::newRow("parent step") << good + QList<Member> {{"../evil", 'f', "x"}} << Format::Gnu << "package-unusable";
        QTest::newRow("escaping symlink") << good + QList<Member> {{"usr/up", 'l', "../../.."}} << Format::Gnu
                                          << "package-unusable";
        // Stamp and library without the folder and the script.
        QTest::newRow("no launcher script") << QList<Member> {good[0], good[3]} << Format::Gnu << "package-unusable";
        // The first three members, which leaves out the library at index 3.
        QTest::newRow("no library") << good.mid(0, 3) << Format::Gnu << "package-unusable";
    }
    void extraction()
    {
        QFETCH(QList<Member>, members);
        QFETCH(Format, format);
        QFETCH(QString, detail);
        const bool ok = detail.isEmpty();
        use_bundle(members, format);
        // A file beside the scratch folders whose text must be the same after an unpacking that
        // was refused.
        testenv::write_file(testenv::root() + "/outside", "keep");
        QString why;
        const std::optional<QString> so = ms::extracted_library(&why);
        QCOMPARE(so.has_value(), ok);
        // The install directory exists only after success, so its presence can be taken for a
        // finished copy.
        QCOMPARE(exists(ms::install_dir()), ok);
        // Never a temporary tree left beside the install directory.
        QCOMPARE(leftovers(paths::data_dir()), ok ? QStringList {"mangohud"} : QStringList {});
        // The listing before covers the data folder; these are places further up where a ../evil
        // member could land.
        QVERIFY(!exists(testenv::root() + "/home/.local/evil") && !exists(paths::data_home() + "/evil"));
        QCOMPARE(testenv::read_file(testenv::root() + "/outside"), QByteArray("keep"));
        if (ok) {
            QCOMPARE(*so, ms::lib_path());
            QCOMPARE(testenv::read_file(*so), library());
            // The launcher names the extracted library directory.
            QVERIFY(testenv::read_file(ms::script_path()).contains(ms::install_dir().toUtf8() + "/usr/lib/mangohud/lib64/"));
            struct stat st {};
            QCOMPARE(::stat(ms::script_path().toLocal8Bit().constData(), &st), 0);
            // The mask 07777 includes the setuid, setgid and sticky bits, so none of them may be
            // set on the script.
            QCOMPARE(int(st.st_mode & 07777), 0755);
        } else {
            QCOMPARE(why, detail);
            // Installing meets the same refusal and must pass on the same detail, under the
            // general reason that MangoHud is unavailable.
            const AutoFpsInstallResult r = ms::install_auto_fps();
            QVERIFY(!r.ok);
            QCOMPARE(r.reason, QString("mangohud-unavailable"));
            QCOMPARE(r.detail, detail);
            // A damaged package is not an old one, so advice to get a newer MangoHud would mislead
            // here.
            QVERIFY(!ms::needs_newer_mangohud(r));
            QVERIFY(!ms::auto_fps_enabled());
        }
    }

    // Only a MangoHud that logs row by row (0.7 or later, as the package's
    // stamp says) is unpacked and used.
    void version_gate_data()
    {
        // A null value reaches package() as null and leaves the stamp member out.
        QTest::addColumn<QByteArray>("stamp");  // null: no stamp member
        QTest::addColumn<bool>("ok");
        QTest::newRow("0.6.8") << QByteArray("version=0.6.8\nlibrary-sha256=aa\n") << false;
        QTest::newRow("0.7.2") << QByteArray("version=0.7.2\nlibrary-sha256=aa\n") << true;
        // Two parts are enough, and 0.7 itself is the first accepted version.
        QTest::newRow("0.7") << QByteArray("version=0.7\n") << true;
        QTest::newRow("1.0.0") << QByteArray("version=1.0.0\n") << true;
        // The parts are compared as numbers: 10 is more than 7, although the text 0.10 sorts
        // before 0.7.
        QTest::newRow("0.10.1") << QByteArray("version=0.10.1\n") << true;
        // An empty or unreadable version, or none, is refused in the same way as an old one, with
        // the same detail.
        QTest::newRow("no version found") << QByteArray("version=\nlibrary-sha256=aa\n") << false;
        QTest::newRow("not a version") << QByteArray("version=seven\n") << false;
        QTest::newRow("no stamp") << QByteArray() << false;
    }
    void version_gate()
    {
        QFETCH(QByteArray, stamp);
        QFETCH(bool, ok);
        use_bundle(package(stamp));
        const AutoFpsInstallResult r = ms::install_auto_fps();
        QCOMPARE(r.ok, ok);
        QCOMPARE(ms::auto_fps_enabled(), ok);
        // The gate comes before the unpacking counts: a version that is refused leaves no copy
        // behind.
        QCOMPARE(exists(ms::install_dir()), ok);
        if (!ok) {
            QCOMPARE(r.reason, QString("mangohud-unavailable"));
            QCOMPARE(r.detail, QString(ms::unavailable::TOO_OLD));
            QVERIFY(ms::needs_newer_mangohud(r));
        }
    }

    // A build without a package (no MangoHud 0.7 or later on the build
    // machine) says so, and starts nothing: not a copy that an earlier build
    // unpacked either, live-logging or not. Capture that such a build
    // switched on stays as it is, and can be switched off.
    void no_package()
    {
        use_bundle(package());
        QVERIFY(ms::install_auto_fps().ok);
        // Kept to prove that a refresh without a package does not rewrite the manifest.
        const QByteArray manifest = testenv::read_file(ms::layer_manifest());

        // init() pointed the program folder at a place without a package, so with the variable
        // gone no candidate is left.
        qunsetenv("ZANDREL_MANGOHUD_BUNDLE");
        QCOMPARE(ms::package_state(), ms::PackageState::None);
        ms::refresh_auto_fps();
        QCOMPARE(testenv::read_file(ms::layer_manifest()), manifest);
        ms::uninstall_auto_fps();
        QVERIFY(!ms::auto_fps_enabled());
        QVERIFY(!exists(ms::install_dir()));  // switching off took the copy too
        // A copy that an earlier build unpacked and left behind.
        use_bundle(package());
        // Unpacks a copy without switching capture on, which is the state of a copy left behind.
        QVERIFY(ms::extracted_library());
        qunsetenv("ZANDREL_MANGOHUD_BUNDLE");
        for (const QByteArray& stamp : {QByteArray(STAMP), QByteArray("version=0.6.8\n")}) {
            // Only the stamp of the copy changes. Both a new and an old version must give the same
            // answer, because a missing package is decided without regard to the copy.
            testenv::write_file(ms::install_dir() + "/mangohud.stamp", stamp);
            const AutoFpsInstallResult r = ms::install_auto_fps();
            QVERIFY(!r.ok);
            QCOMPARE(r.detail, QString(ms::unavailable::NO_PACKAGE));
            QVERIFY(ms::needs_newer_mangohud(r));
            QVERIFY(!ms::auto_fps_enabled());
        }
    }

    // What the package offers, as the FPS tab asks before it offers capture.
    void package_state()
    {
        use_bundle(package());
        QCOMPARE(ms::package_state(), ms::PackageState::Ships);
        use_bundle(package("version=0.6.8\n"));
        QCOMPARE(ms::package_state(), ms::PackageState::TooOld);
        qunsetenv("ZANDREL_MANGOHUD_BUNDLE");
        QCOMPARE(ms::package_state(), ms::PackageState::None);
    }

    // The layer manifest names the entry points the library exports.
    void manifest_follows_exports_data()
    {
        QTest::addColumn<QString>("lib");
        // The expected object in compact form. QJsonObject keeps its keys sorted, so the device
        // entry comes before the instance one.
        QTest::addColumn<QByteArray>("functions");  // empty: install refused
        QTest::newRow("negotiation") << FAKE_LAYER_NEGOTIATE
                                     << QByteArray(R"({"vkNegotiateLoaderLayerInterfaceVersion":"vkNegotiateLoaderLayerInterfaceVersion"})");
        QTest::newRow("overlay entry points")
            << FAKE_LAYER_OVERLAY
            << QByteArray(R"({"vkGetDeviceProcAddr":"overlay_GetDeviceProcAddr","vkGetInstanceProcAddr":"overlay_GetInstanceProcAddr"})");
        QTest::newRow("neither") << FAKE_LAYER_NONE << QByteArray();
        // A desktop file in the library's place: contents that cannot be read as a library are
        // refused like a library without entry points.
        QTest::newRow("not a library") << testenv::fixtures() + "/mangohud_setup/system-steam.desktop" << QByteArray();
    }
    void manifest_follows_exports()
    {
        QFETCH(QString, lib);
        QFETCH(QByteArray, functions);
        // The bytes are packed under the usual library name, so the row differs from a normal
        // install in its exports alone.
        use_bundle(package(STAMP, testenv::read_file(lib)));
        const AutoFpsInstallResult r = ms::install_auto_fps();
        QCOMPARE(r.ok, !functions.isEmpty());
        if (functions.isEmpty()) {
            QCOMPARE(r.reason, QString("mangohud-unavailable"));
            QCOMPARE(r.detail, QString(ms::unavailable::NO_LAYER_ENTRY));
            // The exports have to be checked before anything is written, or a refused install
            // would leave a manifest or a Steam override behind.
            QVERIFY(!exists(ms::layer_manifest()) && !exists(ms::steam_override()) && !exists(ms::record_path()));
            return;
        }
        const QJsonObject layer = QJsonDocument::fromJson(testenv::read_file(ms::layer_manifest())).object()["layer"].toObject();
        QCOMPARE(QJsonDocument(layer["functions"].toObject()).toJson(QJsonDocument::Compact), functions);
    }

    // The copy is unpacked again only when the package is another one: the
    // same stamp keeps it, another stamp replaces it as a whole, and with
    // capture on the manifest follows the new library.
    void refresh_follows_the_package()
    {
        QVERIFY(ms::install_auto_fps().ok);
        // No package contains this file, so it survives only as long as the tree is not replaced.
        const QString marker = ms::install_dir() + "/usr/lib/mangohud/lib64/left-by-the-old-copy";
        testenv::write_file(marker, "x");
        // Another path and other archive bytes, but the same stamp, which is what counts.
        use_bundle(good_members(), Format::GnuGzip, "same-stamp.tar");
        QVERIFY(ms::extracted_library());
        QVERIFY(exists(marker));  // same stamp: untouched

        // Stamp and library both change. The new library exports the overlay entry points, so a
        // manifest that was not rewritten would still name the negotiation one.
        use_bundle(package("version=0.8.3\nlibrary-sha256=bb\n", library(FAKE_LAYER_OVERLAY)));
        ms::refresh_auto_fps();
        // The marker must go, which shows that the tree is replaced and not unpacked over the old
        // one.
        QVERIFY(!exists(marker));
        QCOMPARE(testenv::read_file(ms::lib_path()), library(FAKE_LAYER_OVERLAY));
        QCOMPARE(testenv::read_file(ms::install_dir() + "/mangohud.stamp"), QByteArray("version=0.8.3\nlibrary-sha256=bb\n"));
        // Neither the old tree nor a temporary one may stay beside the new copy.
        QCOMPARE(leftovers(paths::data_dir()), QStringList {"mangohud"});
        const QJsonObject layer = QJsonDocument::fromJson(testenv::read_file(ms::layer_manifest())).object()["layer"].toObject();
        QVERIFY(layer["functions"].toObject().contains("vkGetInstanceProcAddr"));

        // With capture off nothing is refreshed or written.
        ms::uninstall_auto_fps();
        // A package with yet another stamp state is on offer, but with capture off the refresh
        // must not unpack it. The removed copy therefore stays removed.
        use_bundle(good_members(), Format::Gnu, "third.tar");
        ms::refresh_auto_fps();
        QVERIFY(!ms::auto_fps_enabled());
        QVERIFY(!exists(ms::install_dir()));
    }

    // A truncated package is refused; a leftover tree without its library
    // is never used and gives way to a complete copy.
    void interrupted_extraction_not_reused()
    {
        tarwriter::make_tar(testenv::root() + "/full.tar", good_members());
        QByteArray cut = testenv::read_file(testenv::root() + "/full.tar");
        // In a plain tar the library's bytes stand as they are, so its first 64 bytes find where
        // it starts. The cut 5000 bytes later falls inside the library, after the stamp and script
        // have been read whole.
        cut.truncate(cut.indexOf(library().left(64)) + 5000);
        testenv::write_file(testenv::root() + "/cut.tar", cut);
        qputenv("ZANDREL_MANGOHUD_BUNDLE", (testenv::root() + "/cut.tar").toLocal8Bit());
        QVERIFY(!ms::extracted_library());
        QVERIFY(!exists(ms::install_dir()));

        // Builds the tree by hand with a matching stamp but no library, so a check of the stamp
        // alone would accept it.
        testenv::write_file(ms::script_path(), SCRIPT);  // as a crash would leave it
        testenv::write_file(ms::install_dir() + "/mangohud.stamp", STAMP);
        // The cut package is still the one on offer, so neither the leftover tree nor the package
        // can supply a library.
        QVERIFY(!ms::extracted_library());
        qputenv("ZANDREL_MANGOHUD_BUNDLE", (testenv::root() + "/full.tar").toLocal8Bit());
        QCOMPARE(ms::extracted_library().value_or(QString()), ms::lib_path());
        QCOMPARE(testenv::read_file(ms::lib_path()), library());
    }

    void bundle_lookup()
    {
        const QString pro = testenv::root() + "/pro";
        // A path that names no file is passed over, and the program folder is tried next.
        qputenv("ZANDREL_MANGOHUD_BUNDLE", (testenv::root() + "/missing.tar").toLocal8Bit());
        QVERIFY(!ms::_bundle_tar(pro));
        // One byte is enough, because the lookup picks a file and does not open it as an archive.
        testenv::write_file(pro + "/vendor/MangoHud-package.tar", "x");
        QCOMPARE(ms::_bundle_tar(pro).value_or(QString()), pro + "/vendor/MangoHud-package.tar");
        const QString image_package = testenv::root() + "/appdir/usr/share/mangohud/MangoHud-package.tar";
        testenv::write_file(image_package, "x");
        // Another image's folder, inherited: not this program's package.
        qputenv("APPDIR", QFile::encodeName(testenv::root() + "/appdir"));
        QCOMPARE(ms::_bundle_tar(pro).value_or(QString()), pro + "/vendor/MangoHud-package.tar");
        // The same APPDIR counts once the program itself runs as an image, and then its package
        // comes before the one in the vendor folder.
        testenv::as_appimage(testenv::root() + "/Zandrel-Pro.AppImage");
        QCOMPARE(ms::_bundle_tar(pro).value_or(QString()), image_package);
        // Unset so that the tests that follow do not inherit it.
        qunsetenv("APPDIR");
    }

    // A package another user could have put there is refused with a
    // warning (its library would run in every game): one writable by others,
    // one in a folder another account owns. The next candidate counts.
    void untrusted_package_refused()
    {
        const QString pro = testenv::root() + "/pro";
        const QString shipped = pro + "/vendor/MangoHud-package.tar";
        testenv::write_file(shipped, "x");
        const QString open = testenv::root() + "/open.tar";
        testenv::write_file(open, "x");
        // Only the file is opened up here. The second half of the test leaves the file alone and
        // changes its folder.
        QFile::setPermissions(open, QFile::permissions(open) | QFile::WriteOther);
        qputenv("ZANDREL_MANGOHUD_BUNDLE", QFile::encodeName(open));
        // Qt Test fails the test if the announced message does not come, so this also checks that
        // the refusal is reported with its cause.
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable("MangoHud package " + open + " refused: " + open + ": writable by others"));
        QCOMPARE(ms::_bundle_tar(pro).value_or(QString()), shipped);

        // The first half has been checked by now. Only giving a folder away needs root, since
        // chown to another account is not allowed otherwise.
        if (::geteuid() != 0)
            QSKIP("needs root to give a folder to another account");
        const QString theirs = testenv::root() + "/theirs";
        testenv::write_file(theirs + "/MangoHud-package.tar", "x");
        // The group id -1 leaves the group as it is. The package inside still belongs to the
        // running user, so the refusal must come from the folder's owner.
        QCOMPARE(::chown(QFile::encodeName(theirs).constData(), 65534, static_cast<gid_t>(-1)), 0);
        qputenv("ZANDREL_MANGOHUD_BUNDLE", QFile::encodeName(theirs + "/MangoHud-package.tar"));
        QTest::ignoreMessage(QtWarningMsg, qPrintable("MangoHud package " + theirs + "/MangoHud-package.tar refused: "
                                                      + theirs + ": belongs to another user (uid 65534)"));
        QCOMPARE(ms::_bundle_tar(pro).value_or(QString()), shipped);
        qunsetenv("ZANDREL_MANGOHUD_BUNDLE");
    }

    void install_writes_golden_files()
    {
        // The address is part of the golden configuration, so the call must pass the same one.
        const AutoFpsInstallResult r = ms::install_auto_fps("0000:01:00.0");
        QVERIFY(r.ok);
        // The native launcher comes from the system's desktop entry, and the Flatpak names below
        // from the fake flatpak.
        QCOMPARE(r.launchers, QStringList {"Steam"});
        QCOMPARE(r.flatpak_detected, (QStringList {"Steam", "Heroic"}));
        QVERIFY(!r.existing_mangohud);
        QVERIFY(ms::auto_fps_status().enabled);
        QCOMPARE(testenv::read_file(ms::config_path()), golden("mangohud.conf.golden"));
        QCOMPARE(testenv::read_file(ms::layer_manifest()), golden("zandrel_mangohud.json.golden"));
        QCOMPARE(testenv::read_file(ms::record_path()), golden("auto_fps.json.golden"));
        QCOMPARE(testenv::read_file(ms::steam_override()), golden("steam.desktop.golden"));
        // There was no entry of the user's own, so there is nothing to back up.
        QVERIFY(!exists(ms::steam_backup()));

        // Switching off reverts every change, as the FPS card promises:
        // the configuration and the unpacked copy go as well.
        ms::uninstall_auto_fps();
        QVERIFY(!ms::auto_fps_enabled());
        QVERIFY(!exists(ms::steam_override()));
        QVERIFY(!exists(ms::record_path()));
        QVERIFY(!exists(ms::config_path()));
        QVERIFY(!exists(ms::install_dir()));
        QVERIFY(exists(QFileInfo(ms::install_dir()).absolutePath()));  // the data folder itself stays
    }

    void pci_dev_line_data()
    {
        QTest::addColumn<QString>("pci");
        QTest::addColumn<bool>("written");
        QTest::newRow("address") << "0000:03:00.1" << true;
        QTest::newRow("empty") << "" << false;
        // The line break would add a setting of its own to the configuration, so the whole value
        // is refused and not just cut.
        QTest::newRow("not an address") << "0000:03:00.1\nfps_only=0" << false;
        // Hex digits are accepted in lower case only.
        QTest::newRow("upper case") << "0000:0A:00.0" << false;
    }
    void pci_dev_line()
    {
        QFETCH(QString, pci);
        QFETCH(bool, written);
        // A refused address does not stop the install; only the pci_dev line is left out.
        QVERIFY(ms::install_auto_fps(pci).ok);
        const QByteArray conf = testenv::read_file(ms::config_path());
        QCOMPARE(conf.contains("pci_dev="), written);
        // Six lines without the address and seven with it. Counting them also shows that no other
        // line came in with the value.
        QCOMPARE(conf.count('\n'), written ? 7 : 6);
    }

    // Install, install again with another GPU, uninstall: the user's own
    // entry (or none) is what is left at the end, byte for byte.
    void round_trip_data()
    {
        QTest::addColumn<bool>("user_entry");
        QTest::newRow("no user entry") << false;
        QTest::newRow("user's own entry") << true;
    }
    void round_trip()
    {
        QFETCH(bool, user_entry);
        const QByteArray own = "[Desktop Entry]\nName=My Steam\nExec=steam -silent %U\n";
        if (user_entry) {
            // The mode 0640 is set so that a backup made with a default mode would be noticed.
            testenv::write_file(ms::steam_override(), own);
            ::chmod(ms::steam_override().toLocal8Bit().constData(), 0640);
        }
        QVERIFY(ms::install_auto_fps("0000:01:00.0").ok);
        QCOMPARE(exists(ms::steam_backup()), user_entry);
        if (user_entry) {
            QCOMPARE(testenv::read_file(ms::steam_backup()), own);
            struct stat st {};
            QCOMPARE(::lstat(ms::steam_backup().toLocal8Bit().constData(), &st), 0);
            QCOMPARE(int(st.st_mode & 07777), 0640);  // copied with its mode
        }
        // The entry now in place is the override from the first install. Taking it for the user's
        // own would overwrite the backup, so the restored text would be wrong.
        QVERIFY(ms::install_auto_fps("0000:00:02.0").ok);
        QCOMPARE(exists(ms::steam_backup()), user_entry);
        const QByteArray text = testenv::read_file(ms::steam_override());
        // The user's entry has one launch line and the system's has two, so a count above that
        // means a line was prefixed again.
        QCOMPARE(text.count("ZANDREL_FPS"), user_entry ? 1 : 2);  // never prefixed twice
        QVERIFY(testenv::read_file(ms::config_path()).contains("pci_dev=0000:00:02.0"));
        const QJsonObject rec = QJsonDocument::fromJson(testenv::read_file(ms::record_path())).object();
        QCOMPARE(rec.value("steam_native_backup").toString(), user_entry ? ms::steam_backup() : QString());
        // With no entry of the user's, the key must be present and hold null; a missing key would
        // be undefined, and isNull() would say false.
        QCOMPARE(rec.value("steam_native_backup").isNull(), !user_entry);

        ms::uninstall_auto_fps();
        QCOMPARE(exists(ms::steam_override()), user_entry);
        // The restored text must be the user's, without the prefix and without a trace of the
        // system entry.
        if (user_entry)
            QCOMPARE(testenv::read_file(ms::steam_override()), own);
        QVERIFY(!exists(ms::steam_backup()));
        QVERIFY(!ms::auto_fps_enabled());
    }

    // A backup left from an older install does not win over the entry the
    // user has now.
    void stale_backup_gives_way_to_current_entry()
    {
        // Both files exist before the install, as if an earlier one had not been undone. The
        // install must back up the new text over the old.
        testenv::write_file(ms::steam_backup(), "[Desktop Entry]\nExec=old\n");
        testenv::write_file(ms::steam_override(), "[Desktop Entry]\nExec=new %U\n");
        QVERIFY(ms::install_auto_fps().ok);
        ms::uninstall_auto_fps();
        QCOMPARE(testenv::read_file(ms::steam_override()), QByteArray("[Desktop Entry]\nExec=new %U\n"));
    }

    // Uninstall restores only from the fixed backup path.
    void uninstall_ignores_recorded_paths()
    {
        QVERIFY(ms::install_auto_fps().ok);
        const QString elsewhere = testenv::root() + "/precious";
        testenv::write_file(elsewhere, "precious");
        QJsonObject rec = QJsonDocument::fromJson(testenv::read_file(ms::record_path())).object();
        // Points the record at an unrelated file. An uninstall that followed it would move, copy
        // or delete that file.
        rec["steam_native_backup"] = elsewhere;
        rec["steam_native"] = elsewhere;
        testenv::write_file(ms::record_path(), QJsonDocument(rec).toJson());
        ms::uninstall_auto_fps();
        QCOMPARE(testenv::read_file(elsewhere), QByteArray("precious"));
        // No backup exists at the fixed path, so the override is simply removed.
        QVERIFY(!exists(ms::steam_override()));
    }

    // The override replaces a link at its place and never writes through it.
    void override_never_follows_a_link()
    {
        const QString target = testenv::root() + "/linked.desktop";
        testenv::write_file(target, "[Desktop Entry]\nExec=steam\n");
        // The folder does not exist yet, and symlink() does not create it.
        QDir().mkpath(ms::apps_dir());
        QVERIFY(::symlink(target.toLocal8Bit().constData(), ms::steam_override().toLocal8Bit().constData()) == 0);
        QVERIFY(ms::install_auto_fps().ok);
        // The target keeps its text, so the install put a new file in the link's place instead of
        // opening the link for writing.
        QCOMPARE(testenv::read_file(target), QByteArray("[Desktop Entry]\nExec=steam\n"));
        QVERIFY(!QFileInfo(ms::steam_override()).isSymLink());
        QVERIFY(testenv::read_file(ms::steam_override()).contains("Exec=env ZANDREL_FPS=1"));
    }

    void no_system_steam_entry()
    {
        ms::set_system_steam_entries({testenv::root() + "/none/steam.desktop"});
        const AutoFpsInstallResult r = ms::install_auto_fps();
        // Missing launchers are no error: capture is on, with an empty list.
        QVERIFY(r.ok);
        QVERIFY(r.launchers.isEmpty());
        const QJsonObject rec = QJsonDocument::fromJson(testenv::read_file(ms::record_path())).object();
        // Without a Steam entry the keys are left out, while an install that wrote an override
        // without a backup records null.
        QVERIFY(!rec.contains("steam_native_backup") && !rec.contains("steam_native"));
        QVERIFY(!exists(ms::steam_override()));
    }

    void unsafe_log_dir_writes_nothing()
    {
        // The log folder is a link to a folder shared by other accounts, which the install must
        // refuse to use.
        QVERIFY(::symlink("/tmp", fps::fps_log_dir().toLocal8Bit().constData()) == 0);
        const AutoFpsInstallResult r = ms::install_auto_fps();
        QCOMPARE(r.reason, QString("fps-log-dir-unsafe"));
        // The check has to come before the first write, since not even the folders may have been
        // created.
        QVERIFY(!exists(paths::config_dir()) && !exists(ms::layer_dir()) && !exists(ms::apps_dir()));
    }

    // A record that cannot be written takes the whole install back.
    void failed_record_rolls_back()
    {
        const QByteArray own = "[Desktop Entry]\nExec=mine\n";
        testenv::write_file(ms::steam_override(), own);
        // A non-empty directory in the record's place makes writing the record fail, whatever
        // rights the test runs with.
        QDir().mkpath(ms::record_path() + "/blocker");
        const AutoFpsInstallResult r = ms::install_auto_fps();
        QVERIFY(!r.ok);
        QCOMPARE(r.reason, QString("write-failed"));
        QVERIFY(!ms::auto_fps_enabled());
        // The user's entry must be back as it was, so the rollback restores and does not just
        // delete.
        QCOMPARE(testenv::read_file(ms::steam_override()), own);
    }

    void exec_prefix_quoting_data()
    {
        QTest::addColumn<QString>("config_home");
        QTest::addColumn<QString>("word");  // the MANGOHUD_CONFIGFILE value as written
        QTest::newRow("plain") << "/h/.config" << "/h/.config/zandrel/mangohud.conf";
        // A percent sign starts a field code in an Exec line, so it is doubled.
        QTest::newRow("percent") << "/h/100%" << "/h/100%%/zandrel/mangohud.conf";
        // The value is put in single quotes, and the quote inside closes them, stands in double
        // quotes and opens them again.
        QTest::newRow("space and quote") << "/h/it's mine" << "'/h/it'\"'\"'s mine/zandrel/mangohud.conf'";
        // Single quotes keep the dollar sign literal. The backslash is doubled because desktop
        // entry values use it as an escape sign.
        QTest::newRow("dollar and backslash") << "/h/$x\\y" << "'/h/$x\\\\y/zandrel/mangohud.conf'";
    }
    void exec_prefix_quoting()
    {
        QFETCH(QString, config_home);
        QFETCH(QString, word);
        qputenv("XDG_CONFIG_HOME", config_home.toUtf8());
        // A prefix that could not be made gives an empty text here and fails the comparison. The
        // blank at the end parts it from the launch command.
        QCOMPARE(ms::_env_prefix().value_or(QString()), "env ZANDREL_FPS=1 MANGOHUD_CONFIGFILE=" + word + " ");
    }

    void unwritable_config_path_fails_clearly()
    {
        // A line break in the path would start a second Exec line in the override, and quoting
        // cannot prevent that.
        qputenv("XDG_CONFIG_HOME", (testenv::root() + "/bad\nExec=x").toUtf8());
        const AutoFpsInstallResult r = ms::install_auto_fps();
        QCOMPARE(r.reason, QString("config-path-unsafe"));
        QVERIFY(!ms::auto_fps_enabled() && !exists(ms::steam_override()));
    }

    void existing_user_mangohud()
    {
        QVERIFY(!ms::_existing_user_mangohud());
        // The test covers three signs of a user's MangoHud one at a time: a layer manifest, a
        // program on PATH and a configuration file.
        testenv::write_file(ms::layer_dir() + "/MangoHud.x86_64.json", "{}");
        QVERIFY(ms::_existing_user_mangohud());
        // Clears the first sign, so that the program on PATH has to be noticed alone.
        testenv::fresh();
        testenv::fake_tool("mangohud", "exit 0");
        QVERIFY(ms::_existing_user_mangohud());
        // The fakes folder outlives fresh(), as the flatpak fake shows, so this one must be
        // removed by hand, also for the later tests.
        QFile::remove(testenv::bin_dir() + "/mangohud");
        testenv::write_file(paths::config_home() + "/MangoHud/MangoHud.conf", "");
        QVERIFY(ms::_existing_user_mangohud());
    }

    // The package built from the distribution's MangoHud, loaded by the
    // real Vulkan loader (Mesa's software driver) into a program that draws:
    // the loader inserts the private layer and the FPS worker reads rows
    // while the program runs.
    void distribution_mangohud_with_vulkan_loader()
    {
        const QString version = QStringLiteral(ZANDREL_SYSTEM_MANGOHUD_VERSION);
        // Drops the scratch settings from init(), so that the lookup finds the package that the
        // build made.
        ms::set_pro_dir({});
        qunsetenv("ZANDREL_MANGOHUD_BUNDLE");
        qputenv("PATH", _path);
        // A guard, because QSKIP and a failed check both return early and the later tests need the
        // fake PATH again.
        const auto restore_path = qScopeGuard([] { qputenv("PATH", testenv::bin_dir().toLocal8Bit()); });
        if (!ms::_bundle_tar()) {
            if (!version.isEmpty())
                QSKIP(qPrintable("the machine's MangoHud " + version
                                 + " is older than 0.7 and cannot log live, so no MangoHud package was built"));
            QSKIP("needs the mangohud package, 0.7 or newer");
        }
        if (!runner::available("vkcube") || !runner::available("vulkaninfo") || !runner::available("Xvfb"))
            QSKIP("needs the vulkan-tools, mesa-vulkan-drivers and xvfb packages");
        const AutoFpsInstallResult r = ms::install_auto_fps();
        QVERIFY2(r.ok, qPrintable(r.reason + " " + r.detail));
        QVERIFY(r.existing_mangohud);  // the system's mangohud is on PATH
        const QJsonObject layer = QJsonDocument::fromJson(testenv::read_file(ms::layer_manifest())).object()["layer"].toObject();
        QCOMPARE(layer["library_path"].toString(), ms::lib_path());

        testenv::OwnedProcess xvfb;
        // With -displayfd 1 the server picks a free display number itself and writes it to its
        // standard output, so a display already in use does no harm.
        xvfb.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
        // Also ends when the server has stopped, so a failed start is noticed at once by the size
        // check, which wants more than the colon.
        QTRY_VERIFY(xvfb.canReadLine() || xvfb.state() != QProcess::Running);
        const QString display = ":" + QString::fromLatin1(xvfb.readLine()).trimmed();
        QVERIFY(display.size() > 1);

        FpsWorker worker;
        int rows = 0;  // counted on this thread, as the program's receivers do
        // Queued with this as receiver, the lambda runs in the test's own thread, so the counter
        // needs no lock. It advances only while an event loop runs, which qWait() provides.
        connect(&worker, &FpsWorker::fps_updated, this, [&rows] { ++rows; }, Qt::QueuedConnection);
        worker.start();
        // Declared after the worker, so it runs first on every way out and the worker is stopped
        // before it is destroyed.
        const auto stop_worker = qScopeGuard([&] { worker.stop(); });
        // The folder must be there before the cube starts, or there would be nowhere to write the
        // log.
        QTRY_VERIFY(QFileInfo(fps::fps_log_dir()).isDir());  // where MangoHud writes

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Inherited values could switch the layer off, bring in other settings or lead the cube to
        // a Wayland session instead of the Xvfb display.
        for (const char* v : {"DISABLE_MANGOHUD", "WAYLAND_DISPLAY", "MANGOHUD", "MANGOHUD_CONFIG"})
            env.remove(v);
        env.insert("DISPLAY", display);
        env.insert("ZANDREL_FPS", "1");
        env.insert("MANGOHUD_CONFIGFILE", ms::config_path());
        // Makes the loader report its layers, which is the text searched for below. It goes to
        // stderr, hence the merged channels.
        env.insert("VK_LOADER_DEBUG", "layer");
        testenv::OwnedProcess cube;
        cube.setProcessEnvironment(env);
        cube.setProcessChannelMode(QProcess::MergedChannels);
        // A frame count so high that the cube does not finish by itself while rows are awaited.
        cube.start("vkcube", {"--c", "1000000"});
        QCOMPARE(cube.state(), QProcess::Running);
        // MangoHud writes about ten rows a second once logging has started.
        QDeadlineTimer deadline(testenv::HANG_MS);
        // Ends on the fifth row, when the cube stops or when time runs out. At ten rows a second,
        // five take about half a second.
        while (rows < 5 && cube.state() == QProcess::Running && !deadline.hasExpired())
            QTest::qWait(100);
        // Noted before end() stops the cube, because afterwards the state no longer tells whether
        // it had ended by itself.
        const bool ran = cube.state() == QProcess::Running;
        cube.end();
        const QString out = QString::fromUtf8(cube.readAll());
        // The layer is checked first, since without it the missing rows would only be a
        // consequence.
        QVERIFY2(out.contains("Insert instance layer \"VK_LAYER_ZANDREL_mangohud\""), qPrintable(out.right(3000)));
        QVERIFY2(ran, qPrintable("vkcube ended early:\n" + out.right(3000)));
        QVERIFY2(rows >= 5, qPrintable(QString::number(rows) + " rows"));  // while the program still draws

        // Without ZANDREL_FPS=1, or with DISABLE_MANGOHUD=1, the loader
        // leaves the private layer (and the extracted library) alone.
        const auto vulkaninfo = [](std::vector<std::pair<QByteArray, QByteArray>> vars) {
            runner::Options opt;
            opt.timeout_ms = testenv::HANG_MS;
            opt.merge_stderr = true;
            vars.emplace_back("VK_LOADER_DEBUG", "layer");
            opt.env = vars;
            // Variables from the surrounding session must not decide whether the layer loads.
            opt.unset_env = {"ZANDREL_FPS", "DISABLE_MANGOHUD", "DISPLAY", "WAYLAND_DISPLAY"};
            return QString::fromUtf8(runner::run({"vulkaninfo", "--summary"}, opt).out);
        };
        // DISABLE_MANGOHUD must win when both variables are set. The library's path in the
        // loader's report would show that the copy had been touched.
        QVERIFY(!vulkaninfo({{"ZANDREL_FPS", "1"}, {"DISABLE_MANGOHUD", "1"}}).contains(ms::lib_path()));
        QVERIFY(!vulkaninfo({}).contains(ms::lib_path()));
    }
};

ZANDREL_TEST_MAIN(TestMangohudSetup)
#include "tst_mangohud_setup.moc"
