#include "zandrel_pro/ui/session_loader.h"

#include <mutex>
#include <utility>

namespace {

// The records of the last read of a folder, while some tab still holds
// them, so that another tab reading the same folder as it stands takes them
// instead of reading every file again.
struct Shared {
    std::mutex lock;
    QString dir;
    std::optional<quint64> stamp;
    std::weak_ptr<const std::vector<SessionRecord>> records;
};

Shared& shared()
{
    static Shared* s = new Shared;  // reached from job threads until the end
    return *s;
}

SessionLoader::Records read(const QString& dir, const std::optional<quint64>& stamp)
{
    Shared& s = shared();
    {
        const std::lock_guard<std::mutex> hold(s.lock);
        if (s.dir == dir && s.stamp == stamp)
            if (SessionLoader::Records held = s.records.lock())
                return held;
    }
    auto records = std::make_shared<const std::vector<SessionRecord>>(session::load_all(dir));
    const std::lock_guard<std::mutex> hold(s.lock);
    s.dir = dir;
    s.stamp = stamp;
    s.records = records;
    return records;
}

}  // namespace

SessionLoader::SessionLoader(QObject* owner, std::function<void(const Records&)> loaded, QString dir)
    : _dir(std::move(dir)),
      _loaded(std::move(loaded)),
      _records(std::make_shared<const std::vector<SessionRecord>>()),
      _jobs(owner)
{
}

void SessionLoader::load()
{
    if (_running) {
        _again = true;
        return;
    }
    _start();
}

void SessionLoader::_start()
{
    _running = true;
    // The folder is worked out here, on the owner's thread.
    const QString dir = _dir.isEmpty() ? session::sessions_dir() : _dir;
    // The stamp of the records held, when there are any (a folder that
    // cannot be listed has none).
    std::optional<std::optional<quint64>> known;
    if (_read_once)
        known.emplace(_stamp);
    _jobs.run<Result>(
        QStringLiteral("zandrel-sessions"),
        [dir, known] {
            // The stamp before the read: a session stored meanwhile makes
            // the next look read again.
            Result r;
            r.stamp = session::folder_stamp(dir);
            if (known && *known == r.stamp)
                return r;
            r.records = read(dir, r.stamp);
            return r;
        },
        [this](Result r) { _done(std::move(r)); });
}

void SessionLoader::_done(Result result)
{
    _running = false;
    if (result.records) {
        _stamp = result.stamp;
        _read_once = true;
        _records = std::move(result.records);
        if (_loaded)
            _loaded(_records);
    }
    if (_again) {
        _again = false;
        _start();
    }
}
