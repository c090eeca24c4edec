// Kernel files read as numbers: an integer attribute file (hostroot), a
// hwmon temperature input, /proc/meminfo and two successive /proc/stat
// heads. The input up to its first NUL byte is every file's text and the
// first /proc/stat; what follows the NUL (or the same text again) is the
// second /proc/stat.
#include "support.h"

#include "zandrel/hostroot.h"
#include "zandrel/sysmetrics.h"

#include <string>

namespace {

QString g_root;

QString under_root(const char* absolute)
{
    return g_root + QLatin1String(absolute);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init();
    g_root = fuzz::scratch() + QStringLiteral("/host");
    fuzz::make_dir(under_root("/proc"));
    fuzz::make_dir(under_root("/sys/class/hwmon/hwmon0"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto [first, second] = fuzz::split_at_nul(fuzz::bytes(data, size));

    const std::optional<qint64> parsed = hostroot::parse_int(first);
    if (parsed) {
        const std::string text = std::to_string(*parsed);
        fuzz::require(hostroot::parse_int(QByteArray::fromStdString(text)) == parsed, "an integer reads back");
    }

    const QString input = under_root("/sys/class/hwmon/hwmon0/temp1_input");
    fuzz::write_file(input, first);
    const std::optional<qint64> from_file = hostroot::read_int(input);
    // A file longer than an integer file can be (63 bytes) is refused
    // whatever it holds.
    if (first.size() <= 63)
        fuzz::require(from_file == parsed, "a file reads as its text parses");
    else
        fuzz::require(!from_file, "a long file is no integer file");
    const std::optional<double> temp = sysmetrics::Reader::read_temp(input);
    fuzz::require(temp.has_value() == from_file.has_value(), "a temperature reads when its integer does");

    fuzz::write_file(under_root("/proc/meminfo"), first);
    fuzz::write_file(under_root("/proc/stat"), first);
    sysmetrics::Reader reader(g_root);
    if (const std::optional<sysmetrics::MemoryInfo> m = reader.memory()) {
        fuzz::require(m->total > 0 && m->available >= 0 && m->available <= m->total, "memory figures are possible");
        fuzz::require(m->percent >= 0.0 && m->percent <= 100.0, "memory use is a percentage");
    }
    const double busy1 = reader.cpu_percent();
    fuzz::write_file(under_root("/proc/stat"), second);
    const double busy2 = reader.cpu_percent();
    fuzz::require(busy1 >= 0.0 && busy1 <= 100.0 && busy2 >= 0.0 && busy2 <= 100.0, "CPU load is a percentage");

    return 0;
}
