#pragma once
// Stored sessions for the record panels' tests. The session store's folder
// is fixed at its first use in a process, so every case empties it.
#include "support/testenv.h"

#include "zandrel/numtext.h"
#include "zandrel_pro/session.h"

#include <QDateTime>
#include <QDir>

namespace sessions {

// No stored session and no running one.
inline void reset()
{
    SessionTracker& t = SessionTracker::instance();
    if (t.active())
        t.stop();
    QDir(session::sessions_dir()).removeRecursively();
}

// Local wall-clock time as epoch seconds.
inline double at(int y, int mo, int d, int h, int mi, double s = 0.0)
{
    return static_cast<double>(QDateTime(QDate(y, mo, d), QTime(h, mi)).toSecsSinceEpoch()) + s;
}

inline SessionRecord record(double started_at, double duration_s, double cpu_max, double cpu_avg, double gpu_max,
                            double gpu_avg, long long samples = 10)
{
    SessionRecord r;
    r.started_at = started_at;
    r.ended_at = started_at + duration_s;
    r.samples = samples;
    r.cpu_temp_max = cpu_max;
    r.cpu_temp_avg = cpu_avg;
    r.gpu_temp_max = gpu_max;
    r.gpu_temp_avg = gpu_avg;
    return r;
}

inline void store(const SessionRecord& r)
{
    const auto n = static_cast<long long>(r.started_at);
    testenv::write_file(session::sessions_dir() + "/session_" + numtext::integer(n) + ".json",
                        SessionTracker::to_json(r));
}

}  // namespace sessions
