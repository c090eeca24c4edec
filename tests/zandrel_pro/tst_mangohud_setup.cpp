#include "support/testenv.h"

#include "zandrel/datadirs.h"
#include "zandrel/paths.h"
#include "zandrel/runner.h"
#include "zandrel_pro/fps.h"
#include "zandrel_pro/mangohud_setup.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ms = mangohud_setup;

namespace {

struct Member {
    QByteArray name;
    char kind = 'f';  // f file, d dir, l symlink, h hard link, p fifo, c char device
    QByteArray data;  // file contents, or the link target
    int mode = 0644;
};

const QByteArray SCRIPT = "#!/bin/sh\nLD_LIBRARY_PATH=\"$LD_LIBRARY_PATH:/usr/lib/mangohud/lib64/\"\nexec \"$@\"\n";
const QByteArray LIBRARY(100000, 'L');

QList<Member> good_members()
{
    return {{"usr/", 'd', {}, 0755},
            {"usr/bin/mangohud", 'f', SCRIPT, 0755},
            {"usr/lib/mangohud/lib64/libMangoHud.so", 'f', LIBRARY, 0644}};
}

// Writes a tar (optionally gzip-compressed) holding `members`.
QString make_tar(const QString& path, const QList<Member>& members, bool gzip = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    archive* a = archive_write_new();
    archive_write_set_format_gnutar(a);
    if (gzip)
        archive_write_add_filter_gzip(a);
    archive_write_open_filename(a, path.toLocal8Bit().constData());
    for (const Member& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.constData());
        archive_entry_set_perm(e, static_cast<mode_t>(m.mode));
        switch (m.kind) {
        case 'f':
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_size(e, m.data.size());
            break;
        case 'd':
            archive_entry_set_filetype(e, AE_IFDIR);
            break;
        case 'l':
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, m.data.constData());
            break;
        case 'h':
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_hardlink(e, m.data.constData());
            break;
        case 'p':
            archive_entry_set_filetype(e, AE_IFIFO);
            break;
        case 'c':
            archive_entry_set_filetype(e, AE_IFCHR);
            archive_entry_set_rdev(e, makedev(1, 3));
            break;
        }
        archive_write_header(a, e);
        if (m.kind == 'f')
            archive_write_data(a, m.data.constData(), static_cast<size_t>(m.data.size()));
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return path;
}

QByteArray golden(const QString& name)
{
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

bool exists(const QString& p)
{
    struct stat st {};
    return ::lstat(p.toLocal8Bit().constData(), &st) == 0;
}

// Nothing was written outside the directory it belongs in.
QStringList leftovers(const QString& dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext())
        out << QFileInfo(it.next()).fileName();
    out.sort();
    return out;
}

}  // namespace

Q_DECLARE_METATYPE(Member)

class TestMangohudSetup : public QObject {
    Q_OBJECT
    QByteArray _path;

    void use_bundle(const QList<Member>& members, bool gzip = false)
    {
        const QString tar = make_tar(testenv::root() + "/pkg/MangoHud-package.tar", members, gzip);
        qputenv("ZANDREL_MANGOHUD_BUNDLE", tar.toLocal8Bit());
    }

private slots:
    void initTestCase()
    {
        _path = qgetenv("PATH");
        // The machine's own mangohud and flatpak must not answer.
        qputenv("PATH", testenv::bin_dir().toLocal8Bit());
        testenv::fake_tool("flatpak",
                           "case \"$2\" in com.valvesoftware.Steam|com.heroicgameslauncher.hgl) exit 0;; esac; exit 1");
    }
    void cleanupTestCase() { qputenv("PATH", _path); }
    void init()
    {
        testenv::fresh();
        ms::set_system_steam_entries({testenv::root() + "/none/steam.desktop", system_entry()});
        use_bundle(good_members());
    }

    void extraction_data()
    {
        QTest::addColumn<QList<Member>>("members");
        QTest::addColumn<bool>("gzip");
        QTest::addColumn<bool>("ok");
        const QList<Member> good = good_members();
        QTest::newRow("plain tar") << good << false << true;
        QTest::newRow("gzip tar") << good << true << true;
        QTest::newRow("absolute names land inside")
            << QList<Member> {{"/usr/bin/mangohud", 'f', SCRIPT, 0755},
                              {"//usr/lib/mangohud/lib64/libMangoHud.so", 'f', LIBRARY}} << false << true;
        QTest::newRow("links inside") << good + QList<Member> {{"usr/lib/mangohud/lib64/libMH.so", 'l', "libMangoHud.so"},
                                                               {"usr/lib/mangohud/lib64/hard.so", 'h',
                                                                "usr/lib/mangohud/lib64/libMangoHud.so"}}
                                      << false << true;
        QTest::newRow("parent step") << good + QList<Member> {{"../evil", 'f', "x"}} << false << false;
        QTest::newRow("parent step inside a name") << good + QList<Member> {{"usr/../../evil", 'f', "x"}} << false << false;
        QTest::newRow("absolute symlink") << good + QList<Member> {{"usr/passwd", 'l', "/etc/passwd"}} << false << false;
        QTest::newRow("escaping symlink") << good + QList<Member> {{"usr/up", 'l', "../../.."}} << true << false;
        QTest::newRow("write through a link")
            << QList<Member> {{"usr/lib", 'l', "bin"}} + good << false << false;
        QTest::newRow("escape through an earlier link")
            << good + QList<Member> {{"usr/back", 'l', ".."}, {"usr/out", 'l', "back/../x"}} << false << false;
        QTest::newRow("absolute hard link") << good + QList<Member> {{"usr/h", 'h', "/etc/passwd"}} << false << false;
        QTest::newRow("escaping hard link") << good + QList<Member> {{"usr/h", 'h', "../outside"}} << false << false;
        QTest::newRow("fifo") << good + QList<Member> {{"usr/pipe", 'p', {}}} << false << false;
        QTest::newRow("device") << good + QList<Member> {{"usr/null", 'c', {}}} << false << false;
        QTest::newRow("no launcher script") << good.mid(2) << false << false;
    }
    void extraction()
    {
        QFETCH(QList<Member>, members);
        QFETCH(bool, gzip);
        QFETCH(bool, ok);
        use_bundle(members, gzip);
        testenv::write_file(testenv::root() + "/outside", "keep");
        const std::optional<QString> so = ms::extracted_library();
        QCOMPARE(so.has_value(), ok);
        QCOMPARE(exists(ms::install_dir()), ok);
        // Never a temporary tree left beside the install directory.
        QCOMPARE(leftovers(paths::data_dir()), ok ? QStringList {"mangohud"} : QStringList {});
        QVERIFY(!exists(testenv::root() + "/home/.local/evil") && !exists(paths::data_home() + "/evil"));
        QCOMPARE(testenv::read_file(testenv::root() + "/outside"), QByteArray("keep"));
        if (ok) {
            QCOMPARE(*so, ms::lib_path());
            QCOMPARE(testenv::read_file(*so), LIBRARY);
            // The launcher names the extracted library directory.
            QVERIFY(testenv::read_file(ms::script_path()).contains(ms::install_dir().toUtf8() + "/usr/lib/mangohud/lib64/"));
            struct stat st {};
            QCOMPARE(::stat(ms::script_path().toLocal8Bit().constData(), &st), 0);
            QCOMPARE(int(st.st_mode & 07777), 0755);
        } else {
            const AutoFpsInstallResult r = ms::install_auto_fps();
            QVERIFY(!r.ok);
            QCOMPARE(r.reason, QString("mangohud-unavailable"));
            QVERIFY(!ms::auto_fps_enabled());
        }
    }

    void modes_data()
    {
        QTest::addColumn<int>("in");
        QTest::addColumn<int>("out");
        QTest::newRow("set-id and sticky dropped") << 07777 << 0755;
        QTest::newRow("private kept") << 0600 << 0600;
        QTest::newRow("group write dropped, execute follows owner") << 0477 << 0644;
        QTest::newRow("owner execute only") << 0100 << 0700;
    }
    void modes()
    {
        QFETCH(int, in);
        QFETCH(int, out);
        const QString dest = testenv::root() + "/dest";
        QDir().mkpath(dest);
        make_tar(testenv::root() + "/m.tar", {{"f", 'f', "x", in}});
        QVERIFY(ms::safe_extract(testenv::root() + "/m.tar", dest));
        struct stat st {};
        QCOMPARE(::lstat((dest + "/f").toLocal8Bit().constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), out);
    }

    // A truncated package is refused; a leftover tree without a launcher
    // script is never used and gives way to a complete copy.
    void interrupted_extraction_not_reused()
    {
        make_tar(testenv::root() + "/full.tar", good_members());
        QByteArray cut = testenv::read_file(testenv::root() + "/full.tar");
        cut.truncate(cut.indexOf(LIBRARY.left(64)) + 5000);
        testenv::write_file(testenv::root() + "/cut.tar", cut);
        qputenv("ZANDREL_MANGOHUD_BUNDLE", (testenv::root() + "/cut.tar").toLocal8Bit());
        QVERIFY(!ms::extracted_library());
        QVERIFY(!exists(ms::install_dir()));

        testenv::write_file(ms::lib_path(), "trunc");  // as a crash would leave it
        QVERIFY(!ms::extracted_library());
        qputenv("ZANDREL_MANGOHUD_BUNDLE", (testenv::root() + "/full.tar").toLocal8Bit());
        QCOMPARE(ms::extracted_library().value_or(QString()), ms::lib_path());
        QCOMPARE(testenv::read_file(ms::lib_path()), LIBRARY);
    }

    void bundle_lookup()
    {
        const QString pro = testenv::root() + "/pro";
        qputenv("ZANDREL_MANGOHUD_BUNDLE", (testenv::root() + "/missing.tar").toLocal8Bit());
        QVERIFY(!ms::_bundle_tar(pro));
        testenv::write_file(pro + "/vendor/MangoHud-package.tar", "x");
        QCOMPARE(ms::_bundle_tar(pro).value_or(QString()), pro + "/vendor/MangoHud-package.tar");
        testenv::write_file(testenv::root() + "/app/usr/share/mangohud/MangoHud-package.tar", "x");
        qputenv("APPDIR", (testenv::root() + "/app").toLocal8Bit());
        QCOMPARE(ms::_bundle_tar(pro).value_or(QString()), testenv::root() + "/app/usr/share/mangohud/MangoHud-package.tar");
        qunsetenv("APPDIR");
    }

    void install_writes_golden_files()
    {
        const AutoFpsInstallResult r = ms::install_auto_fps("0000:01:00.0");
        QVERIFY(r.ok);
        QCOMPARE(r.launchers, QStringList {"Steam"});
        QCOMPARE(r.flatpak_detected, (QStringList {"Steam", "Heroic"}));
        QVERIFY(!r.existing_mangohud);
        QVERIFY(ms::auto_fps_status().enabled);
        QCOMPARE(testenv::read_file(ms::config_path()), golden("mangohud.conf.golden"));
        QCOMPARE(testenv::read_file(ms::layer_manifest()), golden("zandrel_mangohud.json.golden"));
        QCOMPARE(testenv::read_file(ms::record_path()), golden("auto_fps.json.golden"));
        QCOMPARE(testenv::read_file(ms::steam_override()), golden("steam.desktop.golden"));
        QVERIFY(!exists(ms::steam_backup()));

        ms::uninstall_auto_fps();
        QVERIFY(!ms::auto_fps_enabled());
        QVERIFY(!exists(ms::steam_override()));
        QVERIFY(!exists(ms::record_path()));
        QVERIFY(exists(ms::config_path()));
        QVERIFY(exists(ms::lib_path()));
    }

    void pci_dev_line_data()
    {
        QTest::addColumn<QString>("pci");
        QTest::addColumn<bool>("written");
        QTest::newRow("address") << "0000:03:00.1" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("not an address") << "0000:03:00.1\nfps_only=0" << false;
        QTest::newRow("upper case") << "0000:0A:00.0" << false;
    }
    void pci_dev_line()
    {
        QFETCH(QString, pci);
        QFETCH(bool, written);
        QVERIFY(ms::install_auto_fps(pci).ok);
        const QByteArray conf = testenv::read_file(ms::config_path());
        QCOMPARE(conf.contains("pci_dev="), written);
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
        QVERIFY(ms::install_auto_fps("0000:00:02.0").ok);
        QCOMPARE(exists(ms::steam_backup()), user_entry);
        const QByteArray text = testenv::read_file(ms::steam_override());
        QCOMPARE(text.count("ZANDREL_FPS"), user_entry ? 1 : 2);  // never prefixed twice
        QVERIFY(testenv::read_file(ms::config_path()).contains("pci_dev=0000:00:02.0"));
        const QJsonObject rec = QJsonDocument::fromJson(testenv::read_file(ms::record_path())).object();
        QCOMPARE(rec.value("steam_native_backup").toString(), user_entry ? ms::steam_backup() : QString());
        QCOMPARE(rec.value("steam_native_backup").isNull(), !user_entry);

        ms::uninstall_auto_fps();
        QCOMPARE(exists(ms::steam_override()), user_entry);
        if (user_entry)
            QCOMPARE(testenv::read_file(ms::steam_override()), own);
        QVERIFY(!exists(ms::steam_backup()));
        QVERIFY(!ms::auto_fps_enabled());
    }

    // A backup left from an older install does not win over the entry the
    // user has now.
    void stale_backup_gives_way_to_current_entry()
    {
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
        rec["steam_native_backup"] = elsewhere;
        rec["steam_native"] = elsewhere;
        testenv::write_file(ms::record_path(), QJsonDocument(rec).toJson());
        ms::uninstall_auto_fps();
        QCOMPARE(testenv::read_file(elsewhere), QByteArray("precious"));
        QVERIFY(!exists(ms::steam_override()));
    }

    // The override replaces a link at its place and never writes through it.
    void override_never_follows_a_link()
    {
        const QString target = testenv::root() + "/linked.desktop";
        testenv::write_file(target, "[Desktop Entry]\nExec=steam\n");
        QDir().mkpath(ms::apps_dir());
        QVERIFY(::symlink(target.toLocal8Bit().constData(), ms::steam_override().toLocal8Bit().constData()) == 0);
        QVERIFY(ms::install_auto_fps().ok);
        QCOMPARE(testenv::read_file(target), QByteArray("[Desktop Entry]\nExec=steam\n"));
        QVERIFY(!QFileInfo(ms::steam_override()).isSymLink());
        QVERIFY(testenv::read_file(ms::steam_override()).contains("Exec=env ZANDREL_FPS=1"));
    }

    void no_system_steam_entry()
    {
        ms::set_system_steam_entries({testenv::root() + "/none/steam.desktop"});
        const AutoFpsInstallResult r = ms::install_auto_fps();
        QVERIFY(r.ok);
        QVERIFY(r.launchers.isEmpty());
        const QJsonObject rec = QJsonDocument::fromJson(testenv::read_file(ms::record_path())).object();
        QVERIFY(!rec.contains("steam_native_backup") && !rec.contains("steam_native"));
        QVERIFY(!exists(ms::steam_override()));
    }

    void unsafe_log_dir_writes_nothing()
    {
        QVERIFY(::symlink("/tmp", fps::fps_log_dir().toLocal8Bit().constData()) == 0);
        const AutoFpsInstallResult r = ms::install_auto_fps();
        QCOMPARE(r.reason, QString("fps-log-dir-unsafe"));
        QVERIFY(!exists(paths::config_dir()) && !exists(ms::layer_dir()) && !exists(ms::apps_dir()));
    }

    // A record that cannot be written takes the whole install back.
    void failed_record_rolls_back()
    {
        const QByteArray own = "[Desktop Entry]\nExec=mine\n";
        testenv::write_file(ms::steam_override(), own);
        QDir().mkpath(ms::record_path() + "/blocker");
        const AutoFpsInstallResult r = ms::install_auto_fps();
        QVERIFY(!r.ok);
        QCOMPARE(r.reason, QString("write-failed"));
        QVERIFY(!ms::auto_fps_enabled());
        QCOMPARE(testenv::read_file(ms::steam_override()), own);
    }

    void exec_prefix_quoting_data()
    {
        QTest::addColumn<QString>("config_home");
        QTest::addColumn<QString>("word");  // the MANGOHUD_CONFIGFILE value as written
        QTest::newRow("plain") << "/h/.config" << "/h/.config/zandrel/mangohud.conf";
        QTest::newRow("percent") << "/h/100%" << "/h/100%%/zandrel/mangohud.conf";
        QTest::newRow("space and quote") << "/h/it's mine" << "'/h/it'\"'\"'s mine/zandrel/mangohud.conf'";
        QTest::newRow("dollar and backslash") << "/h/$x\\y" << "'/h/$x\\\\y/zandrel/mangohud.conf'";
    }
    void exec_prefix_quoting()
    {
        QFETCH(QString, config_home);
        QFETCH(QString, word);
        qputenv("XDG_CONFIG_HOME", config_home.toUtf8());
        QCOMPARE(ms::_env_prefix().value_or(QString()), "env ZANDREL_FPS=1 MANGOHUD_CONFIGFILE=" + word + " ");
    }

    void unwritable_config_path_fails_clearly()
    {
        qputenv("XDG_CONFIG_HOME", (testenv::root() + "/bad\nExec=x").toUtf8());
        const AutoFpsInstallResult r = ms::install_auto_fps();
        QCOMPARE(r.reason, QString("config-path-unsafe"));
        QVERIFY(!ms::auto_fps_enabled() && !exists(ms::steam_override()));
    }

    void existing_user_mangohud()
    {
        QVERIFY(!ms::_existing_user_mangohud());
        testenv::write_file(ms::layer_dir() + "/MangoHud.x86_64.json", "{}");
        QVERIFY(ms::_existing_user_mangohud());
        testenv::fresh();
        testenv::fake_tool("mangohud", "exit 0");
        QVERIFY(ms::_existing_user_mangohud());
        QFile::remove(testenv::bin_dir() + "/mangohud");
        testenv::write_file(paths::config_home() + "/MangoHud/MangoHud.conf", "");
        QVERIFY(ms::_existing_user_mangohud());
    }

    // The package built from the distribution's MangoHud, loaded by the
    // real Vulkan loader (Mesa's software driver).
    void distribution_mangohud_with_vulkan_loader()
    {
        qputenv("PATH", _path);
        const QString tar = datadirs::pro_dir() + "/vendor/MangoHud-package.tar";
        const bool have = QFileInfo(tar).isFile() && runner::available("vulkaninfo");
        if (!have) {
            qputenv("PATH", testenv::bin_dir().toLocal8Bit());
            QSKIP("needs the mangohud, vulkan-tools and mesa-vulkan-drivers packages");
        }
        qunsetenv("ZANDREL_MANGOHUD_BUNDLE");
        const AutoFpsInstallResult r = ms::install_auto_fps();
        QVERIFY(r.ok);
        QVERIFY(r.existing_mangohud);  // the system's mangohud is on PATH
        const QJsonObject layer = QJsonDocument::fromJson(testenv::read_file(ms::layer_manifest())).object()["layer"].toObject();
        QCOMPARE(layer["library_path"].toString(), ms::lib_path());

        const auto vulkan = [](std::vector<std::pair<QByteArray, QByteArray>> env) {
            runner::Options opt;
            opt.timeout_ms = 60000;
            opt.merge_stderr = true;
            env.emplace_back("VK_LOADER_DEBUG", "layer");
            opt.env = env;
            opt.unset_env = {"ZANDREL_FPS", "DISABLE_MANGOHUD", "DISPLAY", "WAYLAND_DISPLAY"};
            return QString::fromUtf8(runner::run({"vulkaninfo", "--summary"}, opt).out);
        };
        const QString on = vulkan({{"ZANDREL_FPS", "1"}});
        const QString disabled = vulkan({{"ZANDREL_FPS", "1"}, {"DISABLE_MANGOHUD", "1"}});
        const QString off = vulkan({});
        qputenv("PATH", testenv::bin_dir().toLocal8Bit());
        QVERIFY2(on.contains("VK_LAYER_ZANDREL_mangohud"), qPrintable(on.right(3000)));
        // The loader takes the private layer (and opens the extracted
        // library) only while ZANDREL_FPS=1 and DISABLE_MANGOHUD is not set.
        QVERIFY2(on.contains(ms::lib_path()), qPrintable(on.right(3000)));
        QVERIFY(!disabled.contains(ms::lib_path()));
        QVERIFY(!off.contains(ms::lib_path()));
    }
};

ZANDREL_TEST_MAIN(TestMangohudSetup)
#include "tst_mangohud_setup.moc"
