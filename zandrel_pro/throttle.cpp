/*
 * Turns NVML's throttle reason mask into a state with a summary, detail sentences and a severity.
 * detect() fetches the mask and passes it to decode(), which walks the table of reason texts; if
 * NVML fails at some step, unavailable() supplies the state instead. The same table answers
 * label(), detail() and costs_performance(), so wording and classification cannot drift apart.
 */
#include "zandrel_pro/throttle.h"

#include "zandrel/nvml.h"

namespace throttle {

namespace {

// One row per flag. `costs` decides whether the reason counts as throttling or as a harmless
// limit. Row order matters, because decode() lists the reasons in the order of the table.
struct ReasonText {
    ThrottleReason reason;
    bool costs;
    const char* label;
    const char* detail;
};

// In ascending bit order.
const ReasonText REASON_TEXTS[] = {
    {ThrottleReason::IDLE, false, "GPU idle", "GPU is not under load: clocks reduced to save power."},
    {ThrottleReason::APP_CLOCK, false, "Application clock cap",
     "An application or the driver has set a maximum clock limit."},
    {ThrottleReason::POWER_LIMIT, true, "Power limit hit", "GPU is drawing more than its configured TDP cap."},
    {ThrottleReason::HW_SLOWDOWN, true, "Hardware slowdown",
     "GPU protection circuit triggered: thermal or power conditions critical."},
    {ThrottleReason::SYNC_BOOST, false, "Sync boost", "Clocks are locked for synchronisation across multiple GPUs."},
    {ThrottleReason::SW_THERMAL, true, "Software thermal limit", "Driver is reducing clocks due to high temperature."},
    {ThrottleReason::HW_THERMAL, true, "Thermal throttling", "GPU is overheating: clocks reduced to protect hardware."},
    {ThrottleReason::POWER_BRAKE, true, "Power brake", "Motherboard is limiting power delivery via PCIe power brake."},
    {ThrottleReason::DISPLAY_CLK, false, "Display clock limit",
     "Clocks are constrained by the active display output settings."},
};

// Matches a single flag exactly; NONE or several flags combined give null, which the callers turn
// into false or an empty text.
const ReasonText* find(ThrottleReason reason)
{
    for (const auto& t : REASON_TEXTS) {
        if (t.reason == reason)
            return &t;
    }
    return nullptr;
}

bool contains(const std::vector<ThrottleReason>& list, ThrottleReason r)
{
    for (auto x : list) {
        if (x == r)
            return true;
    }
    return false;
}

}  // namespace

// Kept apart from the text table: decode() does not read this list, so a new reason has to be
// added in both.
const std::vector<ThrottleReason> ALL_REASONS = {
    ThrottleReason::IDLE,       ThrottleReason::APP_CLOCK,  ThrottleReason::POWER_LIMIT,
    ThrottleReason::HW_SLOWDOWN, ThrottleReason::SYNC_BOOST, ThrottleReason::SW_THERMAL,
    ThrottleReason::HW_THERMAL, ThrottleReason::POWER_BRAKE, ThrottleReason::DISPLAY_CLK,
};

const char* const UNAVAILABLE_SUMMARY = "Throttle detection unavailable (NVML / NVIDIA driver required).";
const char* const FULL_SPEED_SUMMARY = "No throttling: running at full speed.";
const char* const INTENTIONAL_SUMMARY = "Intentional clock limit active";

bool costs_performance(ThrottleReason reason)
{
    const ReasonText* t = find(reason);
    return t && t->costs;
}

QString label(ThrottleReason reason)
{
    const ReasonText* t = find(reason);
    return t ? QString::fromUtf8(t->label) : QString();
}

QString detail(ThrottleReason reason)
{
    const ReasonText* t = find(reason);
    return t ? QString::fromUtf8(t->detail) : QString();
}

// The order of the tests sets the rank: thermal throttling or a power brake is "crit" whatever
// else is active, any other costly reason is "warn", and what remains, such as sync boost alone,
// is "info".
QString ThrottleState::severity() const
{
    if (!supported)
        return QStringLiteral("none");
    if (reasons.empty() || (reasons.size() == 1 && reasons.front() == ThrottleReason::IDLE))
        return QStringLiteral("none");
    if (contains(reasons, ThrottleReason::HW_THERMAL) || contains(reasons, ThrottleReason::POWER_BRAKE))
        return QStringLiteral("crit");
    if (throttling)
        return QStringLiteral("warn");
    return QStringLiteral("info");
}

ThrottleState unavailable()
{
    ThrottleState s;
    s.supported = false;
    s.throttling = false;
    s.summary = QString::fromUtf8(UNAVAILABLE_SUMMARY);
    return s;
}

// For example, mask 70 = 64 + 4 + 2 gives the reasons APP_CLOCK, POWER_LIMIT and HW_THERMAL. The
// last two cost performance, so the summary is "Power limit hit + Thermal throttling", and the
// application clock sentence comes last in the details.
ThrottleState decode(std::uint64_t mask)
{
    ThrottleState s;
    s.supported = true;
    std::vector<ThrottleReason> bad;
    for (const auto& t : REASON_TEXTS) {
        if (mask & static_cast<std::uint64_t>(t.reason)) {
            s.reasons.push_back(t.reason);
            if (t.costs)
                bad.push_back(t.reason);
        }
    }
    s.throttling = !bad.empty();

    // severity() makes the same test; the two must agree, or a full-speed summary could come with
    // a severity other than "none".
    if (s.reasons.empty() || (s.reasons.size() == 1 && s.reasons.front() == ThrottleReason::IDLE)) {
        s.summary = QString::fromUtf8(FULL_SPEED_SUMMARY);
        return s;
    }

    QStringList labels;
    for (auto r : bad) {
        labels << label(r);
        s.details << detail(r);
    }
    for (auto r : s.reasons) {
        // Harmless limits follow the costly ones. Idle is left out, so idle plus a clock cap
        // explains just the cap.
        if (!costs_performance(r) && r != ThrottleReason::IDLE)
            s.details << detail(r);
    }
    // No costly label means that only deliberate limits are active, as idle alone has already
    // returned.
    s.summary = labels.isEmpty() ? QString::fromUtf8(INTENTIONAL_SUMMARY) : labels.join(QStringLiteral(" + "));
    return s;
}

// Each step needs the one before it: the library must be initialised to look up the device, and
// the handle is needed to read the mask.
ThrottleState detect(unsigned gpu_index)
{
    if (nvml::init() != nvml::SUCCESS)
        return unavailable();
    nvml::Device dev = nullptr;
    if (nvml::device_handle_by_index(gpu_index, &dev) != nvml::SUCCESS)
        return unavailable();
    unsigned long long mask = 0;
    if (nvml::device_current_clocks_throttle_reasons(dev, &mask) != nvml::SUCCESS)
        return unavailable();
    return decode(mask);
}

}  // namespace throttle
