// A stored session file, read as the session history reads it. A record
// that loads is stored again byte for byte the same way, and the stored
// text loads back to the same record.
#include "support.h"

#include "zandrel_pro/session.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString why;
    const std::optional<SessionRecord> r = session::parse_record(fuzz::bytes(data, size), &why);
    if (!r) {
        fuzz::require(!why.isEmpty(), "a refused file has a reason");
        return 0;
    }
    const QByteArray stored = SessionTracker::to_json(*r);
    const std::optional<SessionRecord> back = session::parse_record(stored, &why);
    fuzz::require(back.has_value(), "a stored session can be read");
    fuzz::require(*back == *r, "a stored session reads back unchanged");
    fuzz::require(SessionTracker::to_json(*back) == stored, "storing a session again gives the same bytes");
    return 0;
}
