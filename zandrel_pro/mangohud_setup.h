#pragma once
// Automatic frame-rate capture: the MangoHud build that ships with the
// program is unpacked once under the data directory and registered as a
// private Vulkan layer that only processes with ZANDREL_FPS=1 load; a
// MangoHud configuration logs into the FPS log directory, and a user-level
// Steam entry starts Steam (and so every game) with that environment.
// Everything done is recorded in auto_fps.json so that it can be undone.
//
// The feature is on exactly when the private layer manifest exists.
#include <QString>
#include <QStringList>

#include <optional>

namespace json {
class Value;
}

struct AutoFpsStatus {
    bool enabled = false;            // the private layer manifest exists
    bool existing_mangohud = false;  // the user runs a MangoHud of their own
};

struct AutoFpsInstallResult {
    bool ok = false;
    // When not ok: "mangohud-unavailable", "fps-log-dir-unsafe",
    // "config-path-unsafe" (the configuration path cannot be put into a
    // desktop entry's launch command) or "write-failed" (a file could not be
    // written; nothing stays switched on).
    QString reason;
    QString detail;  // the file concerned, for "write-failed"
    QStringList launchers;
    QStringList flatpak_detected;
    bool existing_mangohud = false;
};

namespace mangohud_setup {

// Paths, worked out from the environment at each call.
QString install_dir();     // D/zandrel/mangohud
QString script_path();     // install_dir/usr/bin/mangohud
QString lib_dir();         // install_dir/usr/lib/mangohud/lib64
QString lib_path();        // lib_dir/libMangoHud.so
QString layer_dir();       // D/vulkan/implicit_layer.d
QString layer_manifest();  // layer_dir/zandrel_mangohud.json
QString config_path();     // C/zandrel/mangohud.conf
QString record_path();     // C/zandrel/auto_fps.json
QString apps_dir();        // D/applications
QString steam_override();  // apps_dir/steam.desktop
QString steam_backup();    // apps_dir/steam.desktop.zrbak

// The system Steam entries looked for, in order. Tests put their own here;
// an empty list restores the system's.
void set_system_steam_entries(const QStringList& candidates);
QStringList system_steam_entries();

bool auto_fps_enabled();
AutoFpsStatus auto_fps_status();
AutoFpsInstallResult install_auto_fps(const QString& pci_dev = {});
void uninstall_auto_fps();

// ---- steps, public for tests ----

// The package: $ZANDREL_MANGOHUD_BUNDLE, $APPDIR/usr/share/mangohud/...,
// then <pro_dir>/vendor/MangoHud-package.tar.
std::optional<QString> _bundle_tar(const QString& pro_dir = {});

// Unpacks `tar` into the existing empty directory `dest`, member by member
// under the safety rules; false with a reason on the first refused member
// or error.
bool safe_extract(const QString& tar, const QString& dest, QString* why = nullptr);

struct ExtractedCopy {
    QString script;
    QString lib_dir;
};
// The extracted copy, unpacking the package first when there is none.
std::optional<ExtractedCopy> _extract_bundle();
// Points the launcher script at the extracted library directory.
void _fix_script_paths(const QString& script, const QString& install_dir);
// The extracted libMangoHud.so (unpacking when needed), or nothing.
std::optional<QString> extracted_library();

bool _write_auto_config(const QString& pci_dev);
bool _write_private_layer(const QString& so_path);
// "env ZANDREL_FPS=1 MANGOHUD_CONFIGFILE=<path> " as written in a desktop
// entry, or nothing when the path cannot be written there safely.
std::optional<QString> _env_prefix();
// One POSIX shell word for `s`.
QString shell_quote(const QString& s);
// The Steam override built from a base entry's text.
QString steam_override_text(const QString& base, const QString& prefix);
std::optional<QString> _steam_native_src();
bool _flatpak_installed(const QString& app_id);
bool _existing_user_mangohud();

}  // namespace mangohud_setup
