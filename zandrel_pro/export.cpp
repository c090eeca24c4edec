#include "zandrel_pro/export.h"

#include "zandrel/numtext.h"

#include <QStringList>

namespace export_ {

QString session_to_csv(const std::vector<SessionRecord>& records)
{
    // Every field is a number, so no field ever needs quoting.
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
            numtext::repr(r.cpu_temp_max),
            numtext::fixed(r.cpu_temp_avg, 1),
            numtext::repr(r.gpu_temp_max),
            numtext::fixed(r.gpu_temp_avg, 1),
            numtext::repr(r.cpu_usage_max),
            numtext::fixed(r.cpu_usage_avg, 1),
            numtext::repr(r.mem_max),
            numtext::repr(r.gpu_vram_max),
        };
        out += fields.join(QLatin1Char(',')) + eol;
    }
    return out;
}

}  // namespace export_
