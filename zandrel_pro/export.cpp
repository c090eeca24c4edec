#include "zandrel_pro/export.h"

#include "zandrel/numtext.h"
#include "zandrel/reading.h"

#include <QStringList>

namespace export_ {

QString session_to_csv(const std::vector<SessionRecord>& records)
{
    // Every field is a number, so no field ever needs quoting. A figure the
    // session has no data for is an empty cell, never a 0.
    const auto number = [](double v) { return reading::available(v) ? numtext::repr(v) : QString(); };
    const auto one_decimal = [](double v) { return reading::available(v) ? numtext::fixed(v, 1) : QString(); };
    const QString eol = QStringLiteral("\r\n");
    QString out = QStringLiteral(
                      "started_at,ended_at,duration_s,samples,cpu_temp_max,cpu_temp_avg,"
                      "gpu_temp_max,gpu_temp_avg,cpu_usage_max,cpu_usage_avg,mem_max,gpu_vram_max")
                  + eol;
    for (const SessionRecord& r : records) {
        const QStringList fields = {
            numtext::repr(r.started_at),
            numtext::repr(r.ended_at),
            numtext::fixed(r.duration_s(), 1),
            numtext::integer(r.samples),
            number(r.cpu_temp_max),
            one_decimal(r.cpu_temp_avg),
            number(r.gpu_temp_max),
            one_decimal(r.gpu_temp_avg),
            number(r.cpu_usage_max),
            one_decimal(r.cpu_usage_avg),
            number(r.mem_max),
            number(r.gpu_vram_max),
        };
        out += fields.join(QLatin1Char(',')) + eol;
    }
    return out;
}

}  // namespace export_
