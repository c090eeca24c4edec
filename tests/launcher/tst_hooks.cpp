// The edition hooks: the tray icon copy, the Pro settings, the value ink,
// the Pro classes in the registry and the crash dump kept for the Crashes
// tab; and where the packaged icon and logo are found.
#include "support/modal.h"
#include "support/testenv.h"

#include "launcher/hooks.h"
#include "launcher/packaged_paths.h"
#include "launcher/pro_cards.h"
#include "launcher/pro_gauge_area.h"
#include "launcher/pro_sidebar.h"
#include "launcher/pro_window.h"
#include "zandrel/config.h"
#include "zandrel/gauge.h"
#include "zandrel/registry.h"
#include "zandrel/settings.h"
#include "zandrel/tray.h"
#include "zandrel/window.h"
#include "zandrel_pro/temp_unit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

Q_DECLARE_METATYPE(ConfigValue)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const QStringList PRO_KEYS{"temp_unit",   "net_iface", "theme", "default_theme", "default_theme_migrated",
                           "update_check_enabled", "dismissed_update_version"};

QString config_file()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + "/zandrel/config.yaml";
}

// The title of the About card that `open` brings up (modally) when it is
// the Pro one, else an empty text.
QString pro_about_title(const std::function<void()>& open)
{
    QString title;
    const auto seen = modal::answer_next([&](QWidget* w) {
        if (auto* about = qobject_cast<ProAboutDialog*>(w))
            title = about->title_label()->text();
    });
    open();
    return *seen ? title : QString();
}

}  // namespace

class TestHooks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        testenv::fresh();
        hooks::apply_pro_patches();
    }
    void init()
    {
        testenv::fresh();
        testenv::mark_notices_seen();  // the windows built here are not about them
    }

    // The seven keys close the table in their order, with their defaults;
    // a second installation changes nothing.
    void pro_keys()
    {
        const auto& items = DEFAULTS.items();
        QCOMPARE(items.size(), size_t(24));
        QStringList last;
        for (size_t i = items.size() - 7; i < items.size(); ++i)
            last << items[i].first;
        QCOMPARE(last, PRO_KEYS);
        const QList<ConfigValue> defaults{"C", "", "default", "default", false, true, ""};
        for (int i = 0; i < PRO_KEYS.size(); ++i)
            QCOMPARE(*DEFAULTS.find(PRO_KEYS[i]), defaults[i]);

        gauge::VALUE_INK = QStringLiteral("#123456");  // what a theme set meanwhile
        hooks::apply_pro_patches();
        QCOMPARE(DEFAULTS.items().size(), size_t(24));
        QCOMPARE(gauge::VALUE_INK, std::optional<QString>("#123456"));  // the ink step ran once
        gauge::VALUE_INK.reset();
    }

    void validators_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<ConfigValue>("value");
        QTest::addColumn<bool>("valid");
        QTest::newRow("temp_unit F") << "temp_unit" << ConfigValue("F") << true;
        QTest::newRow("temp_unit K") << "temp_unit" << ConfigValue("K") << false;
        QTest::newRow("temp_unit c") << "temp_unit" << ConfigValue("c") << false;
        QTest::newRow("net_iface 63") << "net_iface" << ConfigValue(QString(63, 'e')) << true;
        QTest::newRow("net_iface 64") << "net_iface" << ConfigValue(QString(64, 'e')) << false;
        QTest::newRow("net_iface number") << "net_iface" << ConfigValue(7) << false;
        // A theme setting names a theme there is.
        QTest::newRow("theme nord") << "theme" << ConfigValue("nord") << true;
        QTest::newRow("theme default") << "theme" << ConfigValue("default") << true;
        QTest::newRow("theme cut short") << "theme" << ConfigValue("n") << false;
        QTest::newRow("theme no such") << "theme" << ConfigValue(QString(31, 't')) << false;
        QTest::newRow("theme 32") << "theme" << ConfigValue(QString(32, 't')) << false;
        QTest::newRow("theme number") << "theme" << ConfigValue(3) << false;
        QTest::newRow("default_theme abyss") << "default_theme" << ConfigValue("abyss") << true;
        QTest::newRow("default_theme cut short") << "default_theme" << ConfigValue("aby") << false;
        QTest::newRow("default_theme 32") << "default_theme" << ConfigValue(QString(32, 't')) << false;
        QTest::newRow("migrated true") << "default_theme_migrated" << ConfigValue(true) << true;
        QTest::newRow("migrated 1") << "default_theme_migrated" << ConfigValue(1) << false;
        QTest::newRow("update check text") << "update_check_enabled" << ConfigValue("yes") << false;
        QTest::newRow("dismissed 31") << "dismissed_update_version" << ConfigValue(QString(31, '9')) << true;
        QTest::newRow("dismissed 32") << "dismissed_update_version" << ConfigValue(QString(32, '9')) << false;
    }
    void validators()
    {
        QFETCH(QString, key);
        QFETCH(ConfigValue, value);
        QFETCH(bool, valid);
        QVERIFY(VALIDATORS.count(key));
        QCOMPARE(VALIDATORS.at(key)(value), valid);
    }

    // A settings file torn inside its last value ("theme: nord" cut to
    // "theme: n"): whichever key was last, the torn line is not taken (a
    // value cut short may pass its key's test: "coretemp/Pack") and the key
    // keeps its default; one line says so, and the file is kept aside before
    // the first save.
    void torn_file_data()
    {
        QTest::addColumn<QByteArray>("last");
        QTest::addColumn<QString>("key");
        QTest::addColumn<ConfigValue>("fallback");
        QTest::newRow("theme") << QByteArray("theme: n") << "theme" << ConfigValue("default");
        QTest::newRow("default_theme") << QByteArray("default_theme: nor") << "default_theme" << ConfigValue("default");
        QTest::newRow("temp_unit") << QByteArray("temp_unit: ") << "temp_unit" << ConfigValue("C");
        QTest::newRow("gpu_backend") << QByteArray("gpu_backend: amdg") << "gpu_backend" << ConfigValue("auto");
        QTest::newRow("gpu_card") << QByteArray("gpu_card: car") << "gpu_card" << ConfigValue("card0");
        QTest::newRow("a cut value that passes its test") << QByteArray("theme: nor") << "theme" << ConfigValue("default");
    }
    void torn_file()
    {
        QFETCH(QByteArray, last);
        QFETCH(QString, key);
        QVERIFY(testenv::write_file(config_file(), "poll_ms: 2000\nupdate_check_enabled: false\n" + last));
        testenv::StderrCapture err;
        Config c;
        QTEST(c.get(key), "fallback");
        QCOMPARE(c.get("poll_ms"), ConfigValue(2000));  // the whole lines before it keep their values
        QCOMPARE(c.get("update_check_enabled"), ConfigValue(false));
        QCOMPARE(err.text(), "[Zandrel] Config: " + config_file() + " ends inside a line (cut short): its last line is "
                                                                  "not taken\n");
        QVERIFY(c.file_unread());
    }

    // A file without the Pro keys: every key in the next written file; one
    // with a bad unit: the default and the invalid-value line.
    void pro_keys_in_the_settings_file()
    {
        QVERIFY(testenv::write_file(config_file(), "poll_ms: 2000\ntemp_unit: K\n"));
        testenv::StderrCapture err;
        Config c;
        QCOMPARE(c.get("temp_unit"), ConfigValue("C"));
        QVERIFY(err.text().contains("[Zandrel] Config: invalid value for 'temp_unit': 'K', using default\n"));
        c.save_now();
        const QByteArray written = testenv::read_file(config_file());
        QCOMPARE(written.count('\n'), 24);
        for (const QString& k : PRO_KEYS)
            QVERIFY2(written.contains("\n" + k.toUtf8() + ": ") || written.startsWith(k.toUtf8() + ": "),
                     qPrintable(k));
    }

    // Copied on the first launch only; a link at the target is replaced, not
    // followed.
    void tray_icon()
    {
        const QString target = hooks::tray_icon_target();
        QCOMPARE(target, qEnvironmentVariable("XDG_DATA_HOME") + "/icons/hicolor/48x48/apps/zandrel.png");
        const QByteArray icon = testenv::read_file(packaged::icon_path());
        QVERIFY(!icon.isEmpty());

        hooks::install_tray_icon();
        QCOMPARE(testenv::read_file(target), icon);
        QVERIFY(testenv::write_file(target, "an older icon"));
        hooks::install_tray_icon();
        QCOMPARE(testenv::read_file(target), QByteArray("an older icon"));

        QFile::remove(target);
        const QString elsewhere = testenv::root() + "/elsewhere.png";
        QVERIFY(QFile::link(elsewhere, target));
        hooks::install_tray_icon();
        QVERIFY(!QFileInfo(target).isSymLink());
        QCOMPARE(testenv::read_file(target), icon);
        QVERIFY(!QFileInfo::exists(elsewhere));

        // XDG_DATA_HOME with a leading ~
        qputenv("XDG_DATA_HOME", "~/data");
        QCOMPARE(hooks::tray_icon_target(), QDir::homePath() + "/data/icons/hicolor/48x48/apps/zandrel.png");
    }

    void value_ink_data()
    {
        QTest::addColumn<std::optional<QString>>("ink");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        const std::optional<QString> red("#ff0000"), none, empty("");
        QTest::newRow("number") << red << "#eeeeff" << "#ff0000";
        QTest::newRow("title") << red << "#ffffff" << "#ff0000";
        QTest::newRow("upper case") << red << "#EEEEFF" << "#ff0000";
        QTest::newRow("three digits are another text") << red << "#fff" << "#ffffff";
        QTest::newRow("other colour") << red << "#39ff14" << "#39ff14";
        QTest::newRow("empty ink") << empty << "#eeeeff" << "#eeeeff";
        QTest::newRow("no ink") << none << "#ffffff" << "#ffffff";
    }
    void value_ink()
    {
        QFETCH(std::optional<QString>, ink);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        QVERIFY(gauge::pro_qcolor_shim);
        gauge::VALUE_INK = ink;
        const QColor got = gauge::color_from_text(text);
        gauge::VALUE_INK.reset();
        QCOMPARE(got.name(), colour);
    }

    // After the hooks every About and Quit card the core builds is the Pro
    // one: from the slots, from the window (tray, status band) and from the
    // settings sidebar.
    void pro_cards_everywhere()
    {
        std::unique_ptr<AboutDialog> about(registry::about_dialog().create(nullptr));
        QVERIFY(qobject_cast<ProAboutDialog*>(about.get()));
        std::unique_ptr<QuitDialog> quit(registry::quit_dialog().create(nullptr));
        QVERIFY(qobject_cast<ProQuitDialog*>(quit.get()));

        testenv::use_host("ryzen-radeon");
        tray::available = [] { return false; };
        Config cfg;
        cfg.set("gpu_backend", "amdgpu");
        cfg.set("gpu_card", "card0");
        cfg.set("tray_warning_shown", true);
        cfg.set("theme", "nord");  // the opener's theme colours the card
        const QString nord = "Zandrel <span style='color:#88c0d0'>Pro</span>";
        std::unique_ptr<Zandrel> window(registry::main_window().create(cfg, QIcon()));
        QCOMPARE(pro_about_title([&] { window->_show_about(); }), nord);

        SettingsSidebar sidebar(cfg, nullptr);
        sidebar.init();
        sidebar.ensure_built();
        QPushButton* about_btn = nullptr;
        for (QPushButton* b : sidebar.findChildren<QPushButton*>())
            if (b->text() == "About")
                about_btn = b;
        QVERIFY(about_btn);
        QCOMPARE(pro_about_title([&] { about_btn->click(); }), nord);
        window.reset();
        tray::reset_available();
    }

    // Each of the five slots builds its Pro class, and the window built
    // through its slot holds the Pro sidebar and gauge area.
    void pro_classes_in_every_slot()
    {
        testenv::use_host("ryzen-radeon");
        tray::available = [] { return false; };
        Config cfg;
        cfg.set("gpu_backend", "amdgpu");
        cfg.set("gpu_card", "card0");
        cfg.set("tray_warning_shown", true);

        std::unique_ptr<SettingsSidebar> sidebar(registry::settings_sidebar().create(cfg, nullptr, nullptr, nullptr));
        QVERIFY(dynamic_cast<ProSidebar*>(sidebar.get()));
        std::unique_ptr<GaugeArea> area(registry::gauge_area().create(cfg, nullptr));
        QVERIFY(qobject_cast<ProGaugeArea*>(area.get()));
        std::unique_ptr<QuitDialog> quit(registry::quit_dialog().create(nullptr));
        QVERIFY(qobject_cast<ProQuitDialog*>(quit.get()));
        std::unique_ptr<AboutDialog> about(registry::about_dialog().create(nullptr));
        QVERIFY(qobject_cast<ProAboutDialog*>(about.get()));
        std::unique_ptr<Zandrel> window(registry::main_window().create(cfg, QIcon()));
        QVERIFY(qobject_cast<ProWindow*>(window.get()));
        QVERIFY(window->findChild<ProSidebar*>());
        QVERIFY(window->findChild<ProGaugeArea*>());
        // The temperatures outside the gauges follow the store's unit.
        cfg.set("temp_unit", "F");
        QVERIFY(TempUnit::instance().fahrenheit());
        cfg.set("temp_unit", "C");
        QVERIFY(!TempUnit::instance().fahrenheit());
        window.reset();
        tray::reset_available();
    }

    void previous_crash_is_kept()
    {
        CrashDump dump;
        dump.path = "/x/crash_20240101-120000.json";
        dump.samples = {{1.0, 50, 91, 10, 20, 30}};
        hooks::apply_pro_patches(dump);
        QVERIFY(hooks::previous_crash());
        QCOMPARE(hooks::previous_crash()->path, dump.path);
        QCOMPARE(hooks::previous_crash()->gpu_peak(), 91.0);
        hooks::apply_pro_patches();
        QVERIFY(!hooks::previous_crash());
    }

    // Inside an AppImage the pictures come from its data folder; the Pro
    // folder's icon wins over the core's; only regular files count.
    void packaged_paths()
    {
        const QString share = testenv::as_appimage(testenv::root() + "/Zandrel-Pro.AppImage") + "/usr/share/zandrel-pro";
        QVERIFY(testenv::write_file(share + "/assets/icon.png", "core icon"));
        QCOMPARE(packaged::icon_path(), share + "/assets/icon.png");
        QCOMPARE(packaged::logo_path(), QString());
        QDir().mkpath(share + "/assets/zandrel.png");  // a folder is no logo
        QCOMPARE(packaged::logo_path(), QString());
        QVERIFY(testenv::write_file(share + "/zandrel_pro/assets/icon.png", "pro icon"));
        QCOMPARE(packaged::icon_path(), share + "/zandrel_pro/assets/icon.png");
        qunsetenv("APPDIR");

        // The build tree: the source tree's own files.
        QVERIFY(packaged::icon_path().endsWith("/assets/icon.png"));
        QVERIFY(QFileInfo(packaged::icon_path()).isFile());
        QVERIFY(packaged::logo_path().endsWith("/assets/zandrel.png"));
        QVERIFY(QFileInfo(packaged::logo_path()).isFile());
    }
};

ZANDREL_TEST_MAIN(TestHooks)
#include "tst_hooks.moc"
