#pragma once
// The edition hooks: what turns the core monitor into the Pro program inside
// one process, installed once by the entry before the core's start-up. They
// copy the tray icon to where the core looks for it, add the Pro settings to
// the settings tables, make the gauges' near-white texts follow the theme's
// value ink, and put the Pro classes into the replaceable-class registry.
#include "zandrel/setup.h"
#include "zandrel_pro/crash_box.h"

#include <QString>

#include <optional>

namespace hooks {

// Installs everything, in this order: the tray icon copy, the seven Pro
// settings, the value-ink step, the cards' theme skin, the crash dump found
// at start-up (kept for the Crashes tab), the registry, the Pro part of
// "--uninstall". Runs before any Config or core window
// exists; a second call changes nothing that the first installed.
void apply_pro_patches(std::optional<CrashDump> previous_crash = std::nullopt);

// The seven Pro settings join the settings tables, in this order:
// temp_unit, net_iface, theme, default_theme, default_theme_migrated,
// update_check_enabled, dismissed_update_version. Call before any Config.
void register_pro_keys();

// The Pro program's part of "--uninstall", run before the core's items (see
// setup::set_uninstall_step): automatic frame-rate capture is switched off
// (the user's own Steam entry comes back), then the Pro autostart entry, the
// stable copy, the Pro menu entry and its icon and the tray icon copy go.
bool uninstall_pro(const setup::Options& opt, QString* error);

// <data home>/icons/hicolor/48x48/apps/zandrel.png: the core's fallback icon.
QString tray_icon_target();
// Copies the tray icon (packaged::icon_path()) to tray_icon_target() unless
// a regular file is there already or there is no icon; errors are ignored.
void install_tray_icon();

// The crash dump of the previous run that apply_pro_patches was given; the
// Pro settings sidebar hands it to the Crashes tab.
const std::optional<CrashDump>& previous_crash();

}  // namespace hooks
