/*
 * Turns the GPUs found on the machine into one stored choice. Detection appends NVML devices and
 * then sysfs cards to a single list, whose order fixes both the sysfs indexes and the rows of the
 * dialog. run_if_needed() stores a lone candidate directly and otherwise blocks in the dialog,
 * reading its selection after exec() returns. The flag it sets last keeps later starts from
 * detecting again.
 */
#include "zandrel/first_run.h"

#include "zandrel/card_box.h"
#include "zandrel/config.h"
#include "zandrel/end_request.h"
#include "zandrel/gpu_sysfs.h"
#include "zandrel/hostroot.h"
#include "zandrel/nvml.h"
#include "zandrel/vendor.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace first_run {

namespace {

QStringList sorted_entries(const QString& dir, const QString& pattern)
{
    QStringList e = QDir(dir).entryList({pattern}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                                        QDir::NoSort);
    // Plain text order, not numeric: card10 comes before card2.
    std::sort(e.begin(), e.end());
    return e;
}

// A failing device ends the loop instead of being skipped, so each NVML index equals the
// candidate's position in the list, and the sysfs cards can number on from there without a clash.
void detect_nvml(std::vector<GpuCandidate>& out)
{
    if (nvml::init() != nvml::SUCCESS)
        return;
    unsigned int count = 0;
    if (nvml::device_count(&count) != nvml::SUCCESS)
        return;
    for (unsigned int i = 0; i < count; ++i) {
        nvml::Device device = nullptr;
        if (nvml::device_handle_by_index(i, &device) != nvml::SUCCESS)
            return;
        const auto name = nvml::device_name(device);
        if (!name)
            return;
        out.push_back({static_cast<int>(i), *name, QString::fromLatin1(vendor::BACKEND_NVML), std::nullopt});
    }
}

}  // namespace

std::vector<GpuCandidate> detect_gpus(const QString& drm_root)
{
    std::vector<GpuCandidate> out;
    detect_nvml(out);

    const QString root = SysfsGpuReader::drm_root(drm_root);
    // Every <root>/card*/device/hwmon/hwmon*/name, as (path text, card).
    std::vector<std::pair<QString, QString>> names;
    // The pattern also matches connector entries such as card0-DP-1. One without a device/hwmon
    // directory adds nothing, because listing a missing directory gives an empty list.
    for (const QString& card : sorted_entries(root, QStringLiteral("card*"))) {
        const QString hw = root + QLatin1Char('/') + card + QStringLiteral("/device/hwmon");
        for (const QString& h : sorted_entries(hw, QStringLiteral("hwmon*")))
            names.emplace_back(hw + QLatin1Char('/') + h + QStringLiteral("/name"), card);
    }
    // Sorting whole paths can differ from the nested order above: '-' sorts before '/', so
    // card1-DP-1/... precedes card1/..., although card1 alone precedes card1-DP-1.
    std::sort(names.begin(), names.end());

    for (const auto& [path, card] : names) {
        const auto text = hostroot::read_trimmed(path);
        if (!text)
            continue;
        // A chip without a backend does not claim its card, so a later hwmon of the same card can
        // still match.
        const auto backend = vendor::backend_of_hwmon(QString::fromUtf8(*text));
        if (!backend)
            continue;
        // NVML candidates hold no card and never compare equal here; only an earlier hwmon of the
        // same card does.
        const bool seen = std::any_of(out.begin(), out.end(), [&card = card](const GpuCandidate& c) { return c.card == card; });
        if (seen)
            continue;
        // The card's model ("AMD Radeon RX 7800 XT"), so that the discrete
        // card and the integrated one can be told apart; without a name
        // database, the maker and the card.
        QString name = vendor::gpu_model_name(root + QLatin1Char('/') + card + QStringLiteral("/device"));
        if (name.isEmpty())
            name = vendor::backend_label(*backend) + QStringLiteral(" GPU");
        // The size is taken before the push: after two NVML devices the first card gets index 2.
        out.push_back({static_cast<int>(out.size()), name, *backend, card});
    }
    // A name two cards share (two cards of one model, or none known) gets
    // its card.
    std::vector<bool> shared(out.size());
    // Worked out for the whole list before any name changes. Were it done while renaming, the
    // first of two equal names would gain its suffix and the second would then look unique.
    for (size_t i = 0; i < out.size(); ++i)
        shared[i] = std::count_if(out.begin(), out.end(), [&](const GpuCandidate& o) { return o.name == out[i].name; }) > 1;
    for (size_t i = 0; i < out.size(); ++i) {
        GpuCandidate& c = out[i];
        // An NVML candidate counts towards a shared name but keeps its own, having no card to add.
        // The " GPU" ending catches the fallback label even when it is unique.
        if (c.card && (shared[i] || c.name.endsWith(QLatin1String(" GPU"))))
            c.name += QStringLiteral(" (") + *c.card + QLatin1Char(')');
    }
    return out;
}

void apply_gpu(Config& config, const GpuCandidate& gpu)
{
    config.set(QStringLiteral("gpu_index"), gpu.index);
    config.set(QStringLiteral("gpu_backend"), gpu.backend);
    if (gpu.card)
        config.set(QStringLiteral("gpu_card"), *gpu.card);
}

void run_if_needed(Config& config)
{
    if (config.get(QStringLiteral("first_run_done")).to_bool())
        return;
    const std::vector<GpuCandidate> gpus = detect_gpus();
    if (gpus.size() == 1) {
        apply_gpu(config, gpus.front());
    } else if (gpus.size() >= 2) {
        FirstRunDialog dialog(gpus);
        // In the theme the window will start with.
        cards::apply_skin(&dialog, &config);
        dialog.exec();
        // Ended by SIGTERM or SIGINT rather than answered: nothing chosen,
        // and the next start asks again.
        if (end_request::asked())
            return;
        // Empty when the dialog was closed without the button, with Escape for instance; the GPU
        // settings then stay as they were.
        if (const auto chosen = dialog.selected_gpu())
            apply_gpu(config, *chosen);
    }
    // Also reached when no GPU was found or none was chosen, so the question does not return on
    // the next start.
    config.set(QStringLiteral("first_run_done"), true);
}

}  // namespace first_run

FirstRunDialog::FirstRunDialog(const std::vector<GpuCandidate>& gpus, QWidget* parent)
    : QDialog(parent), _gpus(gpus)
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog | Qt::WindowStaysOnTopHint);
    // Leaves the window itself unpainted, so that the corners outside the rounded frame of the
    // inner widget show what lies behind.
    setAttribute(Qt::WA_TranslucentBackground);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* wrap = new QWidget(this);
    wrap->setObjectName(QStringLiteral("wrap"));
    wrap->setAttribute(Qt::WA_StyledBackground);
    // The #wrap selector keeps the border and radius off the child widgets, which would inherit an
    // unqualified rule.
    wrap->setStyleSheet(
        QStringLiteral("QWidget#wrap { background: #1a1630; border: 1px solid #443e70; border-radius: 12px; }"));
    outer->addWidget(wrap);

    auto* lay = new QVBoxLayout(wrap);
    lay->setContentsMargins(28, 24, 28, 24);
    lay->setSpacing(14);

    auto* title = new QLabel(QStringLiteral("Welcome to Zandrel"), wrap);
    title->setStyleSheet(
        QStringLiteral("color: #fff; font-size: 16px; font-weight: bold; font-family: 'Inter'; background: transparent;"));
    lay->addWidget(title);

    auto* subtitle = new QLabel(QStringLiteral("Select the GPU you want to monitor:"), wrap);
    subtitle->setStyleSheet(
        QStringLiteral("color: #aaa; font-size: 12px; font-family: 'Inter'; background: transparent;"));
    lay->addWidget(subtitle);

    _list = new QListWidget(wrap);
    // Every row drawn alike but for its fill: the same padding for the
    // selected one (a rule for it alone drew its text further in), and the
    // selection as the only mark of the row the keyboard is on.
    _list->setStyleSheet(QStringLiteral(
        "QListWidget { background: #252040; border: 1px solid #443e70; border-radius: 4px; color: #eee;"
        " font-family: 'Inter'; outline: none; }"
        " QListWidget::item { padding: 6px; border: none; background: transparent; color: #eee; }"
        " QListWidget::item:selected { padding: 6px; border: none; background: #3d3870; color: #fff; }"));
    // Row i stands for _gpus[i], and _accept() depends on that: sorting or filtering the rows
    // would store the wrong GPU.
    for (const GpuCandidate& g : _gpus)
        _list->addItem(g.name);
    // Preselects the first candidate, so pressing the button straight away chooses it.
    if (_list->count() > 0)
        _list->setCurrentRow(0);
    lay->addWidget(_list);

    auto* row = new QHBoxLayout();
    row->addStretch();
    auto* start = new QPushButton(QStringLiteral("Start Monitoring"), wrap);
    start->setStyleSheet(QStringLiteral(
        "QPushButton { background: #6457d4; border: none; border-radius: 4px; padding: 8px 18px; color: #fff;"
        " font-weight: bold; font-family: 'Inter'; }"
        " QPushButton:hover { background: #9080ff; }"));
    start->setCursor(Qt::PointingHandCursor);
    connect(start, &QPushButton::clicked, this, &FirstRunDialog::_accept);
    row->addWidget(start);
    lay->addLayout(row);
}

void FirstRunDialog::_accept()
{
    const int row = _list->currentRow();
    // currentRow() is -1 when no row is current; the dialog then still closes, with _selected left
    // empty.
    if (row >= 0 && row < static_cast<int>(_gpus.size()))
        _selected = _gpus[static_cast<size_t>(row)];
    accept();
}
