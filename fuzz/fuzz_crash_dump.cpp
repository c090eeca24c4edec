// A crash dump in crashes/ and the rolling file judged at start-up, read as
// the Crashes tab and the start-up read them. A dump that loads holds only
// readings in range; its samples are stored again and read back unchanged;
// the judgement ends with no tombstone, and a rolling file becomes a dump
// only when it is a file that loads.
#include "support.h"

#include "zandrel_pro/crash_box.h"
#include "zandrel_pro/record_range.h"

#include <QFileInfo>

#include <cmath>

namespace {

QString g_base;

bool same(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool same_samples(const std::vector<CrashSample>& a, const std::vector<CrashSample>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!same(a[i].ts, b[i].ts) || !same(a[i].cpu_t, b[i].cpu_t) || !same(a[i].gpu_t, b[i].gpu_t)
            || !same(a[i].cpu_u, b[i].cpu_u) || !same(a[i].mem, b[i].mem) || !same(a[i].gpu_vram, b[i].gpu_vram))
            return false;
    return true;
}

void check_in_range(const CrashDump& d)
{
    for (const CrashSample& s : d.samples) {
        fuzz::require(record_range::time_ok(s.ts), "a sample's time is in range");
        for (double v : {s.cpu_t, s.gpu_t, s.cpu_u, s.mem, s.gpu_vram})
            fuzz::require(record_range::reading_ok(v), "a sample's reading is in range");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init();
    // No journalctl: the judgement's kernel-log question fails at once.
    const QString bin = fuzz::scratch() + QStringLiteral("/empty-bin");
    fuzz::make_dir(bin);
    qputenv("PATH", bin.toLocal8Bit());
    g_base = fuzz::scratch() + QStringLiteral("/box");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    fuzz::remove_tree(g_base);
    CrashBlackBox box(g_base);

    fuzz::write_file(box.crashes_dir() + QStringLiteral("/crash_20240101-120000.json"), bytes);
    const std::vector<CrashDump> dumps = box.load_all_dumps();
    fuzz::require(dumps.size() <= 1, "one file, at most one dump");
    if (!dumps.empty()) {
        check_in_range(dumps.front());
        fuzz::write_file(box.crashes_dir() + QStringLiteral("/crash_20240101-120000.json"),
                         CrashBlackBox::to_json(dumps.front().samples));
        const std::vector<CrashDump> again = box.load_all_dumps();
        fuzz::require(again.size() == 1 && same_samples(again.front().samples, dumps.front().samples),
                      "stored samples read back unchanged");
    }

    // The same bytes as the rolling file of a run that ended uncleanly.
    fuzz::remove_tree(box.crashes_dir());
    fuzz::make_dir(box.crashes_dir());
    fuzz::write_file(box.tombstone_path(), "1");
    fuzz::write_file(box.rolling_path(), bytes);
    const std::optional<CrashDump> found = box.check_previous_crash();
    fuzz::require(!QFileInfo::exists(box.tombstone_path()), "the judgement removes the tombstone");
    if (found) {
        check_in_range(*found);
        fuzz::require(found->gpu_peak() >= crash_box::CRASH_GPU_TEMP_THRESHOLD
                          || found->cpu_peak() >= crash_box::CRASH_CPU_TEMP_THRESHOLD,
                      "a dump needs evidence");
    }
    return 0;
}
