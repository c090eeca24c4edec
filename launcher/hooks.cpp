#include "launcher/hooks.h"

#include "launcher/packaged_paths.h"
#include "launcher/pro_cards.h"
#include "launcher/pro_gauge_area.h"
#include "launcher/pro_sidebar.h"
#include "launcher/pro_window.h"
#include "zandrel/card_box.h"
#include "zandrel/config.h"
#include "zandrel/fileio.h"
#include "zandrel/gauge.h"
#include "zandrel/paths.h"
#include "zandrel/registry.h"
#include "zandrel/setup.h"
#include "zandrel_pro/autostart.h"
#include "zandrel_pro/mangohud_setup.h"
#include "zandrel_pro/pro_setup.h"
#include "zandrel_pro/temp_unit.h"
#include "zandrel_pro/theme.h"

#include <QFileInfo>

namespace hooks {

namespace {

std::optional<CrashDump>& kept_crash()
{
    static std::optional<CrashDump> dump;
    return dump;
}

// The gauges' near-white texts ("#eeeeff" numbers, "#ffffff" titles, and
// a colour setting stored as one of them) take the theme's value ink while
// it is set and not empty.
void install_value_ink()
{
    if (gauge::pro_qcolor_shim)
        return;
    gauge::color_from_text = [real = gauge::color_from_text](const QString& text) {
        const QString lower = text.toLower();
        if ((lower == QLatin1String("#eeeeff") || lower == QLatin1String("#ffffff")) && gauge::VALUE_INK
            && !gauge::VALUE_INK->isEmpty())
            return real(*gauge::VALUE_INK);
        return real(text);
    };
    gauge::VALUE_INK.reset();
    gauge::pro_qcolor_shim = true;
}

// The Pro classes in their slots, in this order: settings sidebar, gauge
// area, Quit card, main window, About card.
void fill_registry()
{
    registry::settings_sidebar().install([](Config& c, SensorWorker* w, QWidget* p, ProFront* pro) -> SettingsSidebar* {
        return registry::build<ProSidebar>(c, w, p, pro);
    });
    registry::gauge_area().install(
        [](Config& c, QWidget* p) -> GaugeArea* { return registry::build<ProGaugeArea>(c, p); });
    registry::quit_dialog().install([](QWidget* p) -> QuitDialog* { return registry::build<ProQuitDialog>(p); });
    registry::main_window().install([](Config& c, const QIcon& i) -> Zandrel* {
        // Pop-ups and record panels show temperatures in the unit the store holds.
        TempUnit::instance().follow(c);
        return registry::build<ProWindow>(c, i);
    });
    registry::about_dialog().install([](QWidget* p) -> AboutDialog* { return registry::build<ProAboutDialog>(p); });
}

}  // namespace

namespace {

// A theme setting names one of the themes there are: a text cut short in a
// torn file ("theme: n") is no theme and gives the default.
Validator theme_name()
{
    return [shorter = config::text_shorter_than(32)](const ConfigValue& v) {
        return shorter(v) && theme::THEMES().contains(v.to_text());
    };
}

}  // namespace

void register_pro_keys()
{
    config::register_key(QStringLiteral("temp_unit"), "C", [](const ConfigValue& v) {
        return v.is_text() && (v.to_text() == QLatin1String("C") || v.to_text() == QLatin1String("F"));
    });
    config::register_key(QStringLiteral("net_iface"), "", config::text_shorter_than(64));
    config::register_key(QStringLiteral("theme"), "default", theme_name());
    // default_theme starts as whatever theme's default is by now.
    config::register_key(QStringLiteral("default_theme"), *DEFAULTS.find(QStringLiteral("theme")), theme_name());
    config::register_key(QStringLiteral("default_theme_migrated"), false, config::boolean());
    config::register_key(QStringLiteral("update_check_enabled"), true, config::boolean());
    config::register_key(QStringLiteral("dismissed_update_version"), "", config::text_shorter_than(32));
}

QString tray_icon_target()
{
    return paths::data_home() + QStringLiteral("/icons/hicolor/48x48/apps/zandrel.png");
}

void install_tray_icon()
{
    const QString target = tray_icon_target();
    if (QFileInfo(target).isFile())
        return;
    const QString icon = packaged::icon_path();
    if (icon.isEmpty())
        return;
    if (paths::make_dirs(QFileInfo(target).absolutePath()))
        fileio::copy(icon, target);
}

bool uninstall_pro(const setup::Options& opt, QString* error)
{
    if (mangohud_setup::auto_fps_enabled())
        mangohud_setup::uninstall_auto_fps();
    for (const QString& p : {autostart::desktop_path(), autostart::stable_link(), pro_setup::desktop_path(),
                             pro_setup::icon_path(), tray_icon_target()})
        if (!setup::remove_item(p, opt, error))
            return false;
    return true;
}

void apply_pro_patches(std::optional<CrashDump> previous_crash)
{
    install_tray_icon();
    register_pro_keys();
    install_value_ink();
    cards::set_skin(pro_cards::skin_card);
    kept_crash() = std::move(previous_crash);
    fill_registry();
    setup::set_uninstall_step(uninstall_pro);
}

const std::optional<CrashDump>& previous_crash()
{
    return kept_crash();
}

}  // namespace hooks
