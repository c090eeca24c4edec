// MangoHud's CSV log: the input is a whole log file, followed to its end by
// the frame-rate worker's loop (header and other rows that hold no frame
// rate are skipped). Every reported rate is plausible, and the average and
// the 1 % low stay within the rates seen.
#include "support.h"

#include "zandrel_pro/fps.h"

#include <cmath>
#include <memory>

namespace {

QString g_dir;
std::unique_ptr<FpsWorker> g_worker;
double g_min = 0.0;
double g_max = 0.0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init();
    g_dir = fuzz::scratch() + QStringLiteral("/fps");
    fuzz::make_dir(g_dir);
    g_worker = std::make_unique<FpsWorker>(g_dir);
    g_worker->set_clock([] { return 100.0; });
    QObject::connect(
        g_worker.get(), &FpsWorker::fps_updated, g_worker.get(),
        [](double current, double average, double low) {
            fuzz::require(std::isfinite(current) && current > 0.0 && current <= fps::MAX_PLAUSIBLE_FPS,
                          "a reported frame rate is plausible");
            g_min = g_min == 0.0 ? current : std::min(g_min, current);
            g_max = std::max(g_max, current);
            const double slack = 1e-9 * g_max;
            fuzz::require(average >= g_min - slack && average <= g_max + slack, "the average lies within the rates");
            fuzz::require(low >= g_min - slack && low <= average + slack, "the 1 % low lies between the least rate and the average");
        },
        Qt::DirectConnection);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write_file(g_dir + QStringLiteral("/game_2024-01-01_12-00-00.csv"), fuzz::bytes(data, size));
    g_min = g_max = 0.0;
    // One pass: the loop stops at its first wait, which comes when the file
    // has no further complete line.
    bool waited = false;
    g_worker->_tail_loop([&] { return waited; }, [&](int) { waited = true; });
    return 0;
}
