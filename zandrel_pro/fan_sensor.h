#pragma once
// Fan-sensor drivers and the CPU fan.
//
// Finds the kernel modules that plausibly expose fans (Super I/O chips,
// vendor embedded controllers) without a list of boards, loads them on the
// user's request in one root script run through pkexec, keeps the modules
// that produced fan readings in a modules-load list for later boots, and in
// the same script grants the user access to the chipset's SMBus host
// adapters for the memory-module temperatures (through a group of its own
// and a udev rule naming those adapters only; the memory modules' SPD hubs
// on them are taken from the kernel's own drivers). Switching off removes
// the modules-load list, the rule and the group again; the loaded drivers
// and the freed hubs stay so until the next boot. Lists the readable fans,
// stores the user's CPU fan choice and reads that fan's speed. Nothing here runs as root but on the user's
// request.
//
// Files under /sys, /proc, /dev, /etc and /lib/modules are read under a
// host root (zandrel/hostroot.h); an empty `root` means hostroot::root().
// The root script itself always works on the real system.
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace fan_sensor {

struct FanReading {
    QString chip;
    QString label;
    long long rpm = 0;

    bool operator==(const FanReading&) const = default;
};

struct CpuFanSelection {
    QString chip;
    QString label;

    bool operator==(const CpuFanSelection&) const = default;
};

// Where the script persists the winners, the SMBus rule, its group and
// text, the script that undoes it all, and the flag and choice files.
extern const char MODULES_LOAD_PATH[];
extern const char I2C_RULE_PATH[];
extern const char SMBUS_GROUP[];
extern const char I2C_RULE_TEXT[];
extern const char DISABLE_SCRIPT[];
// The drivers of the SMBus host adapters the rule names.
const QStringList& smbus_drivers();
QString flag_path();
QString choice_path();

// The running kernel's release (uname -r).
QString kernel_release();
// <root>/lib/modules/<release>/kernel/drivers; an empty release means
// kernel_release().
QString module_tree(const QString& root, const QString& release);

// Module names of every file below `dir` (any depth) whose name contains
// ".ko": the name up to the first ".ko" with "-" turned into "_", each once,
// sorted. A missing directory gives an empty list.
QStringList list_module_dir(const QString& dir);
// `modinfo -F description <module>`, trimmed; "" without modinfo or on any
// failure.
QString module_description(const QString& module);
// First word of the board (else system) vendor, lower-cased; "".
QString dmi_vendor_word(const QString& root = QString());

// Vendor platform modules first, then hwmon modules, each once. Runs one
// modinfo per module of the tree on the first call for a (root, release)
// and remembers the result for the life of the process.
QStringList discover_fan_module_candidates(const QString& root = QString(), const QString& release = QString());
// Forgets the remembered discoveries (tests).
void clear_discovery_cache();

// The root script that loads `candidates`, grants SMBus access and
// persists the winners. Only names made of ASCII letters, digits and
// underscores are written into it; any other name is left out.
QString fan_load_script(const QStringList& candidates);

// At least one <root>/sys/class/hwmon/hwmon*/fan*_input exists.
bool fan_inputs_exist(const QString& root = QString());

// Waits between loading modules and looking for their fans; tests replace
// it to run without delay.
using Sleeper = std::function<void(int ms)>;
void set_sleeper(Sleeper sleeper);

bool is_supported(const QString& root = QString(), const QString& release = QString());
bool is_enabled();
// Loads the candidates as root (one polkit prompt) and writes the flag;
// true when fan inputs exist afterwards.
bool enable(const QString& root = QString(), const QString& release = QString());
// Removes, as root, the modules-load file, the SMBus rule and group (with
// the memberships), then the flag; true when done. Refused or failed: the
// flag stays and the result is false. Without anything left to remove: no
// prompt.
bool disable(const QString& root = QString());
// On the user's request, with the switch on but no fan: reload the listed
// modules as the user, else enable() again. True when fan inputs exist.
bool try_reload_if_needed(const QString& root = QString(), const QString& release = QString());

// Every readable fan that may be the CPU's, stopped ones included, in path
// order; else the system-metrics reader's fans. A graphics card's fans
// (vendor::is_gpu_hwmon_chip) are never listed.
std::vector<FanReading> list_fans(const QString& root = QString());

std::optional<CpuFanSelection> get_cpu_fan_sensor();
void set_cpu_fan_sensor(const QString& chip, const QString& label);

// The CPU fan as it reads now: its chip, label and speed, and the fan's own
// maximum (fanN_max) when its chip gives one.
struct CpuFan {
    QString chip;
    QString label;
    long long rpm = 0;
    std::optional<long long> max_rpm;
    QString input;  // its fanN_input file

    bool operator==(const CpuFan&) const = default;
};

// Among list_fans(): the chosen fan (also at 0 RPM), else the best guess:
// a running fan labelled CPU, any running fan, the first fan. Nothing when
// no fan may be the CPU's: its speed is then unavailable, never a graphics
// card's fan.
std::optional<CpuFan> cpu_fan(const QString& root = QString());
// Goes up whenever the CPU fan may have moved: a new choice, fan drivers
// loaded. A reader that keeps the CPU fan's files looks for it again then.
unsigned fan_generation();

}  // namespace fan_sensor
