#pragma once
// What the program knows about hardware makers, in one place: the values of
// the gpu_backend setting and the reader each one gets, the hwmon driver
// names of the GPU and CPU sensor chips and of the chips that are never the
// CPU's, the PCI vendor ids and names of the GPU makers, the fan-sensor
// drivers of boards and chips, the kernel-log lines of a GPU hang and the
// kernel's name of the CPU power counter.
#include "zandrel/gpu_reader.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vendor {

// --- fan-sensor drivers -----------------------------------------------------
// A board maker whose platform drivers may read the fans: the first word of
// its DMI vendor name (lower case), the folder of its modules below the
// kernel's drivers/platform/, and a text their names contain.
struct BoardMaker {
    const char* word;
    const char* subdir;
    const char* stem;
};
// The maker whose DMI vendor word this is (ASUS, Dell, HP, Lenovo, MSI,
// Gigabyte, Supermicro, Acer, Toshiba); none for any other.
const BoardMaker* board_maker(const QString& dmi_word);
// hwmon drivers that only report temperatures: never fan-sensor
// candidates.
const QStringList& temperature_only_drivers();
// Whether a module description names a fan, PWM, Super I/O or embedded
// controller driver, or a maker of such chips.
bool describes_fan_driver(const QString& description);
// Whether a module name begins like a fan chip driver's (nct, it87, w836,
// sch56, f718, lm, adm, ...).
bool is_fan_chip_driver(const QString& module);
// Load options of a fan chip driver (it87, nct6775: "force=1"), or none.
QStringList fan_driver_options(const QString& module);

// --- the kernel log and the CPU power counter --------------------------------
// Kernel-log lines that show a GPU hang (matched ignoring case, each within
// one line): amdgpu ring time-outs and resets, NVIDIA Xid errors and a card
// fallen off the bus, i915 GPU hangs.
const QStringList& gpu_hang_markers();
// True when `text` (kernel-log output) holds a GPU hang marker.
bool shows_gpu_hang(const QString& text);
// The powercap zone of the package energy counter (Intel RAPL), as the
// kernel names it in sysfs and udev: "intel-rapl", package 0 being
// "intel-rapl:0".
#define ZANDREL_RAPL_ZONE "intel-rapl"
inline constexpr char RAPL_ZONE[] = ZANDREL_RAPL_ZONE;

// --- GPU backends (the values of gpu_backend) -------------------------------
inline constexpr char BACKEND_AUTO[] = "auto";
inline constexpr char BACKEND_NVML[] = "nvml";
inline constexpr char BACKEND_AMDGPU[] = "amdgpu";
inline constexpr char BACKEND_INTEL[] = "intel";

// Every value gpu_backend accepts: auto, nvml, amdgpu, intel.
const QStringList& backends();
// Whether the backend reads the GPU through NVML ("auto" and "nvml").
bool uses_nvml(const QString& backend);

// The reader the backend names: "auto" and "nvml" try the NVIDIA reader
// only (none when NVML fails); "amdgpu" and "intel" always give a sysfs
// reader on `card`; anything else gives none.
std::unique_ptr<GpuReader> make_gpu_reader(const QString& backend, int gpu_index, const QString& card);

// --- hwmon driver names -----------------------------------------------------
inline constexpr char HWMON_AMDGPU[] = "amdgpu";
inline constexpr char HWMON_XE[] = "xe";
inline constexpr char HWMON_I915[] = "i915";
inline constexpr char HWMON_CORETEMP[] = "coretemp";
inline constexpr char HWMON_K10TEMP[] = "k10temp";
inline constexpr char HWMON_ZENPOWER[] = "zenpower";

// The chip names of a sysfs backend's own GPU sensor: amdgpu for "amdgpu",
// xe and i915 for "intel"; empty for any other backend.
const QStringList& gpu_hwmon_names(const QString& backend);
// The sysfs backend whose GPU sensor chip has this name ("amdgpu" ->
// "amdgpu", "xe" and "i915" -> "intel"); nothing for any other chip.
std::optional<QString> backend_of_hwmon(const QString& chip);
// The maker a sysfs backend stands for in GPU names: "AMD", "Intel".
QString backend_label(const QString& backend);

// CPU package temperature chips, in the order the automatic choice of the
// CPU temperature source prefers them: coretemp, k10temp, zenpower.
const QStringList& cpu_temp_chips();

// Name beginnings (case-sensitive) of the temperature chips that never
// measure the CPU: drives, radios, chipset, GPUs, batteries, ACPI zones.
// "nvme", "iwlwifi", "pch_", "nouveau", "amdgpu", "radeon", "BAT", "acpitz".
const QStringList& non_cpu_temp_chips();
// Whether the chip's name begins with one of non_cpu_temp_chips().
bool is_non_cpu_temp_chip(const QString& chip);

// --- GPU makers -------------------------------------------------------------
// PCI vendor ids as sysfs writes them (<device>/vendor).
inline constexpr char PCI_INTEL[] = "0x8086";
inline constexpr char PCI_NVIDIA[] = "0x10de";
inline constexpr char PCI_AMD[] = "0x1002";

// "intel", "nvidia" or "amd" for the PCI vendor id, else "other".
QString maker_of_pci(const QString& vendor_id);
// The maker a device name mentions ("NVIDIA GeForce ...", "AMD Radeon ...",
// "Intel(R) Arc ..."), in any letter case: "nvidia", "intel" or "amd";
// empty when it names none.
QString maker_of_name(const QString& name);

}  // namespace vendor
