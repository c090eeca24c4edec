#pragma once
// Automatic frame-rate capture: the MangoHud build that ships with the
// program is unpacked once under the data directory and registered as a
// private Vulkan layer that only processes with ZANDREL_FPS=1 load; a
// MangoHud configuration logs into the FPS log directory, and a user-level
// Steam entry starts Steam (and so every game) with that environment.
// Everything done is recorded in auto_fps.json so that it can be undone.
//
// The feature is on exactly when the private layer manifest exists.
//
// Capture starts only from the package the running program ships: a copy
// that an earlier build of the program unpacked is not started by a build
// without a package (nothing here could tell what it is). A capture that an
// earlier build switched on stays as it is until switched off.
//
// The package carries a stamp beside MangoHud's files ("mangohud.stamp":
// "version=<MangoHud version>" and a line naming the library's build); only
// a MangoHud of 0.7 or later is used, since older ones write a game's log
// only when logging stops. The extracted copy keeps the stamp of the package
// it came from and is replaced when the program ships a different package.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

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
    // For "mangohud-unavailable" one of the mangohud_setup::unavailable
    // texts; for "config-path-unsafe" and "write-failed" the file concerned.
    QString detail;
    QStringList launchers;
    QStringList flatpak_detected;
    bool existing_mangohud = false;
};

namespace mangohud_setup {

// Why MangoHud is unavailable: the detail of a "mangohud-unavailable" result.
namespace unavailable {
// No MangoHud package ships with this program: it was built without a
// MangoHud that can log live (none, or one older than 0.7).
inline constexpr char NO_PACKAGE[] = "no-package";
// The package holds a MangoHud older than 0.7, or does not say which.
inline constexpr char TOO_OLD[] = "mangohud-too-old";
// The package could not be unpacked safely (a refused member, a broken
// archive, no launcher script or library, a file-system error).
inline constexpr char BAD_PACKAGE[] = "package-unusable";
// The library exports no entry point the Vulkan loader can call.
inline constexpr char NO_LAYER_ENTRY[] = "no-layer-entry-point";
}  // namespace unavailable

// True when the result is a failure that a MangoHud of 0.7 or later, in the
// program's build, would mend (the FPS panel says so).
bool needs_newer_mangohud(const AutoFpsInstallResult& r);

// The oldest MangoHud that writes its log row by row.
inline constexpr int MIN_MAJOR = 0;
inline constexpr int MIN_MINOR = 7;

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
// The data folder whose vendor/MangoHud-package.tar an installed program
// uses. Tests put their own here; an empty text restores the program's.
void set_pro_dir(const QString& dir);

bool auto_fps_enabled();
AutoFpsStatus auto_fps_status();
AutoFpsInstallResult install_auto_fps(const QString& pci_dev = {});
// Switches capture off: the layer manifest, the Steam override (the user's
// own entry comes back), the record, mangohud.conf and the unpacked copy go.
void uninstall_auto_fps();
// While capture is on, brings the extracted copy and the layer manifest in
// line with the package the program ships now (after an update of the
// program). Meant to run once at start; does nothing while capture is off.
// May run on any thread: install, uninstall and refresh take one lock.
void refresh_auto_fps();

// What the program's MangoHud package offers: a MangoHud that logs live
// (0.7 or later), none at all, or an older one (or one that does not say
// which), which capture refuses.
enum class PackageState { Ships, None, TooOld };
PackageState package_state();

// ---- steps, public for tests ----

// The package: $ZANDREL_MANGOHUD_BUNDLE, $APPDIR/usr/share/mangohud/...,
// then <pro_dir>/vendor/MangoHud-package.tar, or the build tree's package
// when pro_dir is the source tree's (the program runs from its build tree).
std::optional<QString> _bundle_tar(const QString& pro_dir = {});

// The stamp member of a package, and the MangoHud version a stamp names
// (major, minor), when it names one.
inline constexpr char STAMP_MEMBER[] = "mangohud.stamp";
std::optional<QByteArray> package_stamp(const QString& tar);
std::optional<std::pair<int, int>> stamp_version(const QByteArray& stamp);
// The stamp names a MangoHud of 0.7 or later.
bool can_log_live(const QByteArray& stamp);

struct ExtractedCopy {
    QString script;
    QString lib_dir;
};
// The extracted copy: unpacked from the package when there is none or when
// it came from another package (a new tree renamed into place), used as it
// is when its stamp is the package's. Nothing, with one of the unavailable
// texts in `detail`, when there is no usable copy, and when the program
// ships no package (a copy left by an earlier build is not used).
std::optional<ExtractedCopy> _extract_bundle(QString* detail = nullptr);
// Points the launcher script at the extracted library directory.
void _fix_script_paths(const QString& script, const QString& install_dir);
// The extracted libMangoHud.so (unpacking when needed), or nothing.
std::optional<QString> extracted_library(QString* detail = nullptr);

// How the Vulkan loader enters the library, from what it exports:
// Negotiate when it exports vkNegotiateLoaderLayerInterfaceVersion,
// OverlayProcAddr when it exports MangoHud's own overlay_GetInstanceProcAddr
// and overlay_GetDeviceProcAddr; nothing otherwise (or when it is not a
// readable ELF file).
enum class LayerEntry { Negotiate, OverlayProcAddr };
std::optional<LayerEntry> layer_entry(const QString& so_path);

bool _write_auto_config(const QString& pci_dev);
bool _write_private_layer(const QString& so_path, LayerEntry entry);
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
