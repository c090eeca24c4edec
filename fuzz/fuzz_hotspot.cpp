// hotspot_history.json, read as the Health tab reads it and then written
// with one more sample. A history that reads holds samples in range, and
// the next sample is appended to it; one that does not read is kept aside
// byte for byte, never written over, and a new history starts.
#include "support.h"

#include "zandrel/kept_files.h"
#include "zandrel_pro/hotspot.h"
#include "zandrel_pro/record_range.h"

#include <QDir>
#include <QFile>

#include <cmath>

namespace {

// Emptied and rebuilt for each input, while the sensor tree in g_sysfs is written once at start-up
// and shared by every input.
QString g_dir;
QString g_sysfs;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init();
    g_dir = fuzz::scratch() + QStringLiteral("/hist");
    g_sysfs = fuzz::scratch() + QStringLiteral("/drm");
    const QString hw = g_sysfs + QStringLiteral("/card0/device/hwmon/hwmon0");
    fuzz::make_dir(hw);
    // hwmon temperatures are in thousandths of a degree: 72500 - 60000 gives 72.5 - 60.0 = 12.5,
    // the delta expected of the new sample below. Changing either file means changing that number
    // too.
    fuzz::write_file(hw + QStringLiteral("/name"), "amdgpu\n");
    fuzz::write_file(hw + QStringLiteral("/temp1_input"), "60000\n");
    fuzz::write_file(hw + QStringLiteral("/temp2_input"), "72500\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    fuzz::remove_tree(g_dir);
    fuzz::make_dir(g_dir);
    // The list of kept files outlives a single input; without this, entries from an earlier one
    // would upset the counts of 0 and 1 checked below.
    KeptFiles::instance().clear();
    const QString path = g_dir + QStringLiteral("/hotspot_history.json");
    fuzz::write_file(path, bytes);

    // Read before the recording step, which may replace the file, so that h stays the baseline for
    // the comparisons.
    const hotspot::History h = hotspot::read_history(path);
    fuzz::require(h.status != hotspot::History::Status::Missing, "a file is there");
    if (h.status == hotspot::History::Status::Ok)
        for (const hotspot::HotspotSample& s : h.samples)
            fuzz::require(record_range::time_ok(s.ts) && std::isfinite(s.delta), "samples are in range");
    else
        fuzz::require(h.samples.empty(), "a history that does not read has no samples");

    // A fixed time makes the outcome depend on the input alone and lets the stored time be
    // compared exactly.
    const double now = 2.0e9;
    const hotspot::RecordOutcome out = hotspot::maybe_record_sample(path, g_sysfs, now);
    const hotspot::History after = hotspot::read_history(path);
    if (h.status == hotspot::History::Status::Ok) {
        fuzz::require(KeptFiles::instance().entries().isEmpty(), "a history that reads is not kept aside");
        if (out == hotspot::RecordOutcome::Recorded) {
            fuzz::require(after.status == hotspot::History::Status::Ok, "the written history reads");
            // Exactly one more: a history of 3 samples must come back with 4, so losing an old one
            // fails here too.
            fuzz::require(after.samples.size() == h.samples.size() + 1, "one sample appended");
            fuzz::require(after.samples.back().ts == now && after.samples.back().delta == 12.5, "the new sample");
        } else {
            fuzz::require(out == hotspot::RecordOutcome::TooSoon, "only a recent sample holds the next back");
            fuzz::require(QFile(path).open(QIODevice::ReadOnly), "the history stays");
        }
    } else {
        // Missing was ruled out above, so the file exists but did not read; it offers no earlier
        // sample that could make this one too soon.
        fuzz::require(out == hotspot::RecordOutcome::Recorded, "a new history starts");
        fuzz::require(after.samples.size() == 1, "with this sample alone");
        fuzz::require(KeptFiles::instance().entries().size() == 1, "the old one is kept aside");
        // Taking the front entry relies on the size check just before it.
        QFile kept(KeptFiles::instance().entries().front().kept);
        fuzz::require(kept.open(QIODevice::ReadOnly) && kept.readAll() == bytes, "byte for byte");
    }
    return 0;
}
