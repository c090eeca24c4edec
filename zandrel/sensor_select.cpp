/*
 * Builds the settings panel on which the user picks the CPU temperature source and reads where the
 * GPU values come from. The sources are detected once, when the widget is constructed, and fill()
 * turns them into combo box entries whose data is the text stored in the configuration. A
 * selection change writes straight to the configuration, with no separate apply step. The
 * detection and the GPU note are free functions that take a root directory, so they also work
 * without the widget.
 */
#include "zandrel/sensor_select.h"

#include "zandrel/config.h"
#include "zandrel/hostroot.h"
#include "zandrel/list_box.h"
#include "zandrel/sysmetrics.h"
#include "zandrel/vendor.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace sensor_select {

Sources detect_available_sensors(const QString& root)
{
    // The automatic choice comes first whatever is detected; fill() relies on this when it falls
    // back to index 0.
    SourceList list{{QStringLiteral("auto"), QStringLiteral("auto")}};
    const sysmetrics::Reader reader(root);
    for (const sysmetrics::TempChip& chip : reader.temperatures()) {
        // The automatic choice in sensor::pick_cpu_temp() leaves out the same chips in its last
        // resort.
        if (vendor::is_non_cpu_temp_chip(chip.name))
            continue;
        for (const sysmetrics::TempEntry& e : chip.entries) {
            // These are the forms that sensor::pick_cpu_temp() takes apart again: "chip/label" for
            // a labelled entry, the bare chip name for one without a label.
            const QString key = e.label.isEmpty() ? chip.name : chip.name + QLatin1Char('/') + e.label;
            // Two chips with the same name and label give the same key, which could not tell them
            // apart in the configuration, so it is offered once.
            const bool seen = std::any_of(list.begin(), list.end(), [&](const auto& p) { return p.second == key; });
            if (!seen)
                list.emplace_back(key, key);
        }
    }
    return {{QStringLiteral("cpu_temp"), list}};
}

QString gpu_source_note(const Config& config, const QString& root)
{
    const QString backend = config.get(QStringLiteral("gpu_backend")).to_text();
    // Decided before the card is looked at, because gpu_card plays no part in the text for an NVML
    // backend.
    if (vendor::uses_nvml(backend))
        return QStringLiteral("GPU gauges read from NVML (NVIDIA driver); without one they show no value.");
    QString card = config.get(QStringLiteral("gpu_card")).to_text();
    if (card.isEmpty())
        card = QStringLiteral("card0");
    // An empty `root` stands for the host root; a caller can pass another directory to look at a
    // different tree.
    const QString device = hostroot::path(root.isEmpty() ? hostroot::root() : root,
                                          QStringLiteral("/sys/class/drm/") + card + QStringLiteral("/device"));
    if (!QFileInfo(device).isDir())
        return QStringLiteral("No GPU found at ") + card + QStringLiteral(": the GPU gauges show no value.");
    // The last part of the link's target is the driver name: a target ending in "/drivers/amdgpu"
    // gives "amdgpu". Without the link the text is empty and the brackets are left out.
    const QString driver = QFileInfo(device + QStringLiteral("/driver")).symLinkTarget().section(QLatin1Char('/'), -1);
    return QStringLiteral("GPU gauges read from ") + card + QStringLiteral("'s kernel files")
        + (driver.isEmpty() ? QString() : QStringLiteral(" (") + driver + QLatin1Char(')'))
        + QStringLiteral("; a value the card does not give shows no value.");
}

}  // namespace sensor_select

namespace {

struct SlotRow {
    const char* slot;
    const char* label;
};

// One row per slot; the configuration key is the slot + "_source".
constexpr SlotRow SLOTS[] = {{"cpu_temp", "CPU Temp"}};

}  // namespace

SensorSelectWidget::SensorSelectWidget(Config& config, QWidget* parent)
    : QWidget(parent), _config(config), _sources(sensor_select::detect_available_sensors())
{
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 8, 0, 0);
    lay->setSpacing(6);

    auto* header = new QLabel(QStringLiteral("SENSOR SOURCES"), this);
    header->setStyleSheet(
        QStringLiteral("color: #9080ff; font-size: 10px; font-weight: bold; letter-spacing: 2px;"));
    lay->addWidget(header);

    auto* auto_note = new QLabel(QStringLiteral("\"Auto\" uses the highest-priority detected source."), this);
    auto_note->setStyleSheet(QStringLiteral("color: #999; font-size: 10px;"));
    auto_note->setWordWrap(true);
    lay->addWidget(auto_note);

    // Where this machine's GPU values come from, and that no CPU sensor was
    // found when none was.
    QString source_note = sensor_select::gpu_source_note(_config);
    const auto cpu = _sources.find(QStringLiteral("cpu_temp"));
    // One entry means that only "auto" is in the list, so no usable sensor was detected.
    if (cpu == _sources.end() || cpu->second.size() <= 1)
        source_note += QStringLiteral("\nNo CPU temperature sensor found: CPU TEMP shows no value.");
    auto* fan_note = new QLabel(source_note, this);
    fan_note->setStyleSheet(QStringLiteral("color: #9a94c8; font-size: 10px;"));
    fan_note->setWordWrap(true);
    lay->addWidget(fan_note);

    auto* form = new QFormLayout();
    form->setVerticalSpacing(6);
    form->setLabelAlignment(Qt::AlignLeft);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    for (const SlotRow& row : SLOTS) {
        const QString slot = QString::fromLatin1(row.slot);
        auto* combo = new ListBox(this);
        combo->setStyleSheet(QStringLiteral(
            "QComboBox { background: #252040; border: 1px solid #443e70; border-radius: 4px;"
            " padding: 4px 8px; color: #eee; }"
            " QComboBox::drop-down { border: none; width: 18px; }"
            " QComboBox QAbstractItemView { background: #252040; color: #eee; border: 1px solid #443e70;"
            " selection-background-color: #3d3870; outline: none; }"));
        // The row's slot name serves three times: as the key into the detected sources, as the key
        // into _combos and, with "_source" added, as the configuration key.
        fill(slot, slot + QStringLiteral("_source"), combo);
        _combos[slot] = combo;
        form->addRow(QString::fromLatin1(row.label), combo);
    }
    lay->addLayout(form);
}

QComboBox* SensorSelectWidget::combo(const QString& slot) const
{
    const auto it = _combos.find(slot);
    // An unknown slot gives nullptr, so callers must test the result.
    return it == _combos.end() ? nullptr : it->second;
}

void SensorSelectWidget::fill(const QString& slot, const QString& key, QComboBox* combo)
{
    const auto it = _sources.find(slot);
    const sensor_select::SourceList list =
        it != _sources.end() ? it->second : sensor_select::SourceList{{QStringLiteral("auto"), QStringLiteral("auto")}};
    for (const auto& [text, source] : list)
        combo->addItem(text, source);

    QString current = _config.get(key).to_text();
    if (current.isEmpty())
        current = QStringLiteral("auto");
    // A stored source that is not in the list shows as "auto", but the stored value stays as it is
    // until the user picks another entry.
    const int found = combo->findData(current);
    combo->setCurrentIndex(found >= 0 ? found : 0);

    // Connected only after the entries and the current index are set. Connected earlier, adding
    // the first entry would already change the index and overwrite the stored setting with "auto".
    connect(combo, &QComboBox::currentIndexChanged, this, [this, key, combo](int index) {
        // The index is -1 when the combo box has no current entry; there is then no source to
        // store.
        if (index >= 0)
            _config.set(key, combo->itemData(index).toString());
    });
}
