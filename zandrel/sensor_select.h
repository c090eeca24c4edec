#pragma once
// The CPU temperature source picker: which hwmon temperature sensor feeds
// the CPU temperature gauge. The choice is the text stored in
// `cpu_temp_source`: "auto", a chip name ("k10temp": its first entry) or a
// chip name and an entry label ("coretemp/Package id 0"). The sensor worker
// reads the key on every poll.
#include <QString>
#include <QWidget>

#include <map>
#include <utility>
#include <vector>

class Config;
class QComboBox;

namespace sensor_select {

// (display text, key) pairs in offer order.
using SourceList = std::vector<std::pair<QString, QString>>;
// Slot name -> its sources; the one slot is "cpu_temp".
using Sources = std::map<QString, SourceList>;

// ("auto", "auto") first, then the entries of every chip that may be the
// CPU's (not vendor::is_non_cpu_temp_chip) as keys, each key once, in the system-metrics reader's order. Reads the hardware under
// `root` (empty: the host root) once per call.
Sources detect_available_sensors(const QString& root = QString());

// Where the GPU gauges' values come from on this machine, by the
// configured backend: NVML for "auto" and "nvml", the card's kernel files
// for "amdgpu" and "intel" (or that no card is there). `root` as above.
QString gpu_source_note(const Config& config, const QString& root = QString());

}  // namespace sensor_select

class SensorSelectWidget : public QWidget {
    Q_OBJECT
public:
    // Reads the sources once; from then on every change of a combo's
    // selection is written to the configuration at once.
    explicit SensorSelectWidget(Config& config, QWidget* parent = nullptr);

    // The combo box of a slot ("cpu_temp"), or null.
    QComboBox* combo(const QString& slot) const;

private:
    void fill(const QString& slot, const QString& key, QComboBox* combo);

    Config& _config;
    sensor_select::Sources _sources;
    std::map<QString, QComboBox*> _combos;
};
