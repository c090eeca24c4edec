#include "zandrel_pro/crash_box.h"

#include "zandrel/exithooks.h"
#include "zandrel/fileio.h"
#include "zandrel/jsonwriter.h"
#include "zandrel/kept_files.h"
#include "zandrel/reading.h"
#include "zandrel/logging.h"
#include "zandrel/numtext.h"
#include "zandrel/paths.h"
#include "zandrel/runner.h"
#include "zandrel/timebase.h"
#include "zandrel/vendor.h"
#include "zandrel_pro/record_range.h"
#include "zandrel_pro/session.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ZANDREL_LOG_CATEGORY(lc_crash, "zandrel.pro.crash_box")

namespace crash_box {

double monotonic_time()
{
    // Counts the time the machine was suspended too: readings taken before a
    // suspend are as old as the wall clock says, whatever a clock step does.
    timespec ts {};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

QString default_base_dir()
{
    return paths::home() + QStringLiteral("/.local/share/zandrel");
}

}  // namespace crash_box

namespace {

QByteArray local(const QString& path)
{
    return path.toLocal8Bit();
}

bool exists_nofollow(const QString& path)
{
    struct stat st {};
    return ::lstat(local(path).constData(), &st) == 0;
}

// Removes a file; a missing one is no error.
bool remove_file(const QString& path)
{
    return ::unlink(local(path).constData()) == 0 || errno == ENOENT;
}

std::optional<double> mtime_of(const QString& path)
{
    struct stat st {};
    if (::stat(local(path).constData(), &st) != 0)
        return std::nullopt;
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

QString local_time_text(double epoch, const char* format)
{
    return QString::fromStdString(timebase::local_time_text(epoch, format));
}

// Writes `data` to `path`, replacing its content; never follows a link
// standing at that name, never waits for a FIFO and never writes into
// anything but a regular file. The crash records are the user's alone
// (0600), also when an older file had another mode.
bool write_file(const QString& path, const QByteArray& data, int* err = nullptr)
{
    const int fd = ::open(local(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                          fileio::PRIVATE_MODE);
    if (fd < 0) {
        if (err)
            *err = errno;
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) == 0
              && ::fchmod(fd, fileio::masked(fileio::PRIVATE_MODE)) == 0 && fileio::write_all(fd, data);
    int e = ok ? 0 : (errno ? errno : EINVAL);
    if (::close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (err)
        *err = e;
    return ok;
}

QString errno_reason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

bool is_regular_nofollow(const QString& path)
{
    struct stat st {};
    return ::lstat(local(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// A rolling or dump file's bytes (a regular file of a sane size), or
// nothing with a warning saying why.
std::optional<QByteArray> read_samples_file(const QString& path)
{
    const fileio::ReadResult r = fileio::read_regular(path, fileio::RECORD_MAX_BYTES);
    if (!r.data)
        qCWarning(lc_crash).noquote() << QStringLiteral("crash_box: cannot read %1: %2")
                                             .arg(path, r.reason(fileio::RECORD_MAX_BYTES));
    return r.data;
}

// Every number of the samples is one a reading can hold: a time of this
// era, values in range or unavailable.
bool samples_in_range(const std::vector<CrashSample>& samples)
{
    return std::all_of(samples.begin(), samples.end(), [](const CrashSample& s) {
        return record_range::time_ok(s.ts) && record_range::reading_ok(s.cpu_t) && record_range::reading_ok(s.gpu_t)
               && record_range::reading_ok(s.cpu_u) && record_range::reading_ok(s.mem)
               && record_range::reading_ok(s.gpu_vram);
    });
}

// Builds the samples of a rolling or dump file; false when the file is not
// in that format (bad JSON, top level not an object, a sample without
// exactly the six numeric members).
bool parse_samples(const QByteArray& data, std::vector<CrashSample>& out)
{
    out.clear();
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonValue samples = doc.object().value(QLatin1String("samples"));
    if (samples.isUndefined())
        return true;
    if (!samples.isArray())
        return false;
    static const char* const names[6] = {"ts", "cpu_t", "gpu_t", "cpu_u", "mem", "gpu_vram"};
    for (const QJsonValue& v : samples.toArray()) {
        const QJsonObject o = v.toObject();
        if (!v.isObject() || o.size() != 6)
            return false;
        double vals[6] = {};
        for (int k = 0; k < 6; ++k) {
            const QJsonValue m = o.value(QLatin1String(names[k]));
            // A reading the machine did not give is stored as null.
            if (k > 0 && m.isNull()) {
                vals[k] = reading::UNAVAILABLE;
                continue;
            }
            if (!m.isDouble())
                return false;
            vals[k] = m.toDouble();
        }
        out.push_back({vals[0], vals[1], vals[2], vals[3], vals[4], vals[5]});
    }
    if (!samples_in_range(out)) {
        out.clear();
        return false;
    }
    return true;
}

// The highest available value; unavailable when no sample has one.
double peak(const std::vector<CrashSample>& samples, double CrashSample::*field)
{
    double m = reading::UNAVAILABLE;
    for (const CrashSample& s : samples)
        if (reading::available(s.*field) && !(m >= s.*field))
            m = s.*field;
    return m;
}

// Names of the dumps in `dir` (crash_*.json), sorted ascending.
std::vector<std::string> dump_names(const QString& dir)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(local(dir).constData());
    if (!d)
        return names;
    while (const dirent* e = ::readdir(d)) {
        const size_t len = std::strlen(e->d_name);
        if (len >= 11 && std::strncmp(e->d_name, "crash_", 6) == 0 && std::strcmp(e->d_name + len - 5, ".json") == 0)
            names.emplace_back(e->d_name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

json::Value finite_or_zero(double v)
{
    return json::Value(std::isfinite(v) ? v : 0.0);
}

// A peak for the log: one decimal, or "none" without any reading.
QString peak_text(double v)
{
    return reading::available(v) ? numtext::fixed(v, 1) : QStringLiteral("none");
}

// A reading, or null when the machine did not give it.
json::Value reading_or_null(double v)
{
    return reading::available(v) ? json::Value(v) : json::Value();
}

}  // namespace

bool CrashSample::operator==(const CrashSample& o) const
{
    return ts == o.ts && reading::same(cpu_t, o.cpu_t) && reading::same(gpu_t, o.gpu_t)
           && reading::same(cpu_u, o.cpu_u) && reading::same(mem, o.mem) && reading::same(gpu_vram, o.gpu_vram);
}

double CrashDump::gpu_peak() const
{
    return peak(samples, &CrashSample::gpu_t);
}

double CrashDump::cpu_peak() const
{
    return peak(samples, &CrashSample::cpu_t);
}

CrashBlackBox::CrashBlackBox(QString base_dir, crash_box::Clock wall, crash_box::Clock monotonic,
                             int journal_timeout_ms)
    : _base(base_dir.isEmpty() ? crash_box::default_base_dir() : std::move(base_dir)),
      _wall(wall ? std::move(wall) : crash_box::Clock(timebase::wall_seconds)),
      _mono(monotonic ? std::move(monotonic) : crash_box::Clock(crash_box::monotonic_time)),
      _journal_timeout_ms(journal_timeout_ms)
{
    // Without these directories the box cannot keep anything, but the
    // program still starts.
    for (const QString& dir : {_base, crashes_dir()})
        if (!paths::make_dirs(dir))
            qCWarning(lc_crash).noquote() << QStringLiteral("crash_box: cannot create %1").arg(dir);
}

CrashBlackBox& CrashBlackBox::instance()
{
    static auto* box = new CrashBlackBox();  // outlives static destruction
    return *box;
}

QString CrashBlackBox::crashes_dir() const
{
    return _base + QStringLiteral("/crashes");
}

QString CrashBlackBox::rolling_path() const
{
    return _base + QStringLiteral("/crash_rolling.json");
}

QString CrashBlackBox::rolling_tmp_path() const
{
    return _base + QStringLiteral("/crash_rolling.tmp");
}

QString CrashBlackBox::tombstone_path() const
{
    return _base + QStringLiteral("/running.lock");
}

QString CrashBlackBox::marker_path() const
{
    return _base + QStringLiteral("/.crashes_migrated_v3");
}

QByteArray CrashBlackBox::to_json(const std::vector<CrashSample>& samples)
{
    json::Value arr = json::Value::array();
    for (const CrashSample& s : samples) {
        arr.push(json::Value::object()
                     .add(QStringLiteral("ts"), finite_or_zero(s.ts))
                     .add(QStringLiteral("cpu_t"), reading_or_null(s.cpu_t))
                     .add(QStringLiteral("gpu_t"), reading_or_null(s.gpu_t))
                     .add(QStringLiteral("cpu_u"), reading_or_null(s.cpu_u))
                     .add(QStringLiteral("mem"), reading_or_null(s.mem))
                     .add(QStringLiteral("gpu_vram"), reading_or_null(s.gpu_vram)));
    }
    return json::Value::object().add(QStringLiteral("samples"), std::move(arr)).dump();
}

std::vector<CrashSample> CrashBlackBox::buffer() const
{
    std::vector<CrashSample> out;
    out.reserve(_buffer.size());
    for (const Entry& e : _buffer)
        out.push_back(e.sample);
    return out;
}

void CrashBlackBox::push(double cpu_t, double gpu_t, double cpu_u, double mem, double gpu_vram)
{
    // The samples carry wall-clock times; the window and the flush gate
    // follow the monotonic clock, so a clock step neither empties the buffer
    // nor stops the flushes.
    const double mono = _mono();
    _buffer.push_back({{_wall(), cpu_t, gpu_t, cpu_u, mem, gpu_vram}, mono});
    while (!_buffer.empty() && _buffer.front().mono < mono - crash_box::WINDOW_SECONDS)
        _buffer.pop_front();
    if (!_last_flush || mono - *_last_flush >= crash_box::FLUSH_INTERVAL_S) {
        _last_flush = mono;
        flush();
    }
}

void CrashBlackBox::flush()
{
    {
        const std::lock_guard lock(_queue_mx);
        if (_disarmed)
            return;
        _pending = buffer();  // an older flush not yet written is replaced
        if (!_writer.joinable())
            _writer = std::thread([this] { _write_loop(); });
    }
    _queue_cv.notify_all();
}

void CrashBlackBox::_write_loop()
{
    for (;;) {
        std::vector<CrashSample> samples;
        {
            std::unique_lock lock(_queue_mx);
            _queue_cv.wait(lock, [this] { return _pending || _stopping; });
            if (!_pending)
                return;
            samples = std::move(*_pending);
            _pending.reset();
            _writing = true;
        }
        {
            const std::lock_guard file(_file_mx);
            bool disarmed;
            {
                const std::lock_guard lock(_queue_mx);
                disarmed = _disarmed;
            }
            if (!disarmed) {
                // The tombstone arm() could not write comes first: without
                // it the next start sees no crash.
                int err = 0;
                if (_tombstone_missing
                    && write_file(tombstone_path(), QByteArray::number(static_cast<qlonglong>(::getpid())), &err))
                    _tombstone_missing = false;
                if (_tombstone_missing) {
                    KeptFiles::instance().write_failed(QString::fromLatin1(unsaved::CRASH_RECORD), tombstone_path(),
                                                       errno_reason(err));
                } else {
                    fileio::ReplaceOptions opt;
                    opt.mode = fileio::PRIVATE_MODE;
                    opt.temp_path = rolling_tmp_path();
                    QString error;
                    if (fileio::replace(rolling_path(), to_json(samples), opt, &error)) {
                        KeptFiles::instance().write_succeeded(QString::fromLatin1(unsaved::CRASH_RECORD));
                    } else {
                        qCWarning(lc_crash).noquote() << QStringLiteral("crash_box: flush failed: ") + error;
                        KeptFiles::instance().write_failed(QString::fromLatin1(unsaved::CRASH_RECORD), rolling_path(),
                                                           error);
                    }
                }
            }
        }
        {
            const std::lock_guard lock(_queue_mx);
            _writing = false;
        }
        _queue_cv.notify_all();
    }
}

void CrashBlackBox::wait_for_writes()
{
    std::unique_lock lock(_queue_mx);
    _queue_cv.wait(lock, [this] { return !_pending && !_writing; });
}

CrashBlackBox::~CrashBlackBox()
{
    {
        const std::lock_guard lock(_queue_mx);
        _stopping = true;
    }
    _queue_cv.notify_all();
    if (_writer.joinable())
        _writer.join();
}

void CrashBlackBox::arm()
{
    {
        const std::lock_guard lock(_queue_mx);
        _disarmed = false;
    }
    int err = 0;
    const std::lock_guard file(_file_mx);
    _tombstone_missing = !write_file(tombstone_path(), QByteArray::number(static_cast<qlonglong>(::getpid())), &err);
    if (_tombstone_missing) {
        qCWarning(lc_crash).noquote() << QStringLiteral("crash_box: cannot write tombstone %1").arg(tombstone_path());
        KeptFiles::instance().write_failed(QString::fromLatin1(unsaved::CRASH_RECORD), tombstone_path(),
                                           errno_reason(err));
    }
}

void CrashBlackBox::disarm()
{
    {
        const std::lock_guard lock(_queue_mx);
        _disarmed = true;
        _pending.reset();
    }
    _queue_cv.notify_all();  // wait_for_writes() need not wait for the dropped flush
    const std::lock_guard file(_file_mx);  // a write under way ends first
    remove_file(tombstone_path());
    remove_file(rolling_path());
}

std::optional<CrashDump> CrashBlackBox::load_dump(const QString& path) const
{
    CrashDump dump;
    const std::optional<double> mtime = mtime_of(path);
    const std::optional<QByteArray> data = mtime ? read_samples_file(path) : std::nullopt;
    if (!data || !parse_samples(*data, dump.samples)) {
        qCWarning(lc_crash).noquote() << QStringLiteral("crash_box: corrupt dump %1: skipping").arg(path);
        return std::nullopt;
    }
    dump.crashed_at = *mtime;
    dump.path = path;
    return dump;
}

std::vector<CrashDump> CrashBlackBox::load_all_dumps() const
{
    std::vector<std::string> names = dump_names(crashes_dir());
    std::reverse(names.begin(), names.end());
    std::vector<CrashDump> out;
    for (const std::string& name : names)
        if (auto dump = load_dump(crashes_dir() + QLatin1Char('/') + QString::fromLocal8Bit(name.c_str())))
            out.push_back(std::move(*dump));
    return out;
}

// Removes the file `name` right inside the dumps folder when it is a plain
// file; the folder is opened without following a link. 0 or the errno.
int CrashBlackBox::remove_dump_file(const QByteArray& name) const
{
    const int dir = ::open(local(crashes_dir()).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    int err = EPERM;
    if (dir < 0 || ::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        err = errno;
    else if (S_ISREG(st.st_mode))
        err = ::unlinkat(dir, name.constData(), 0) == 0 ? 0 : errno;
    if (dir >= 0)
        ::close(dir);
    return err;
}

void CrashBlackBox::delete_dump(const CrashDump& dump) const
{
    // Only a plain file right inside the dumps folder goes: a path from
    // elsewhere, a folder replaced by a link, or a link standing in for a
    // dump is left alone.
    const QFileInfo file(dump.path);
    const QByteArray name = local(file.fileName());
    int err = EPERM;
    if (!name.isEmpty() && QDir::cleanPath(file.absolutePath()) == QDir::cleanPath(crashes_dir()))
        err = remove_dump_file(name);
    if (err != 0 && err != ENOENT)
        qCWarning(lc_crash).noquote() << QStringLiteral("crash_box: cannot delete %1").arg(dump.path);
}

int CrashBlackBox::prune_dumps()
{
    const std::vector<std::string> names = dump_names(crashes_dir());
    const auto excess = static_cast<qsizetype>(names.size()) - crash_box::MAX_DUMPS;
    int removed = 0;
    for (qsizetype i = 0; i < excess; ++i) {
        const int err = remove_dump_file(QByteArray::fromStdString(names[static_cast<size_t>(i)]));
        if (err == 0)
            ++removed;
        else if (err != ENOENT)
            qCWarning(lc_crash).noquote() << QStringLiteral("crash_box: cannot remove old dump %1/%2")
                                                 .arg(crashes_dir(), QString::fromLocal8Bit(names[static_cast<size_t>(i)].c_str()));
    }
    if (removed > 0)
        qCInfo(lc_crash).noquote() << QStringLiteral("crash_box: removed %1 old crash dump(s), keeping the newest %2")
                                          .arg(removed)
                                          .arg(crash_box::MAX_DUMPS);
    return removed;
}

int CrashBlackBox::purge_stale_dumps_once()
{
    if (exists_nofollow(marker_path()))
        return 0;
    int removed = 0;
    for (const std::string& name : dump_names(crashes_dir())) {
        const QString path = crashes_dir() + QLatin1Char('/') + QString::fromLocal8Bit(name.c_str());
        const std::optional<CrashDump> dump = load_dump(path);
        if (!dump)
            continue;
        if (dump->gpu_peak() >= crash_box::CRASH_GPU_TEMP_THRESHOLD
            || dump->cpu_peak() >= crash_box::CRASH_CPU_TEMP_THRESHOLD)
            continue;
        if (remove_file(path))
            ++removed;
        else
            qCWarning(lc_crash).noquote() << QStringLiteral("crash_box: cannot remove stale dump %1").arg(path);
    }
    const auto now = static_cast<long long>(std::floor(_wall()));
    if (!write_file(marker_path(), QByteArray::number(now)))
        qCWarning(lc_crash).noquote() << QStringLiteral("crash_box: cannot write migration marker");
    if (removed > 0)
        qCInfo(lc_crash).noquote()
            << QStringLiteral("crash_box: purged %1 false-positive crash dump(s) from before the fix").arg(removed);
    return removed;
}

bool CrashBlackBox::kernel_log_shows_hang(double crashed_at) const
{
    const QString since = local_time_text(crashed_at - 30, "%Y-%m-%d %H:%M:%S");
    runner::Options opt;
    opt.timeout_ms = _journal_timeout_ms;
    const runner::Result r = runner::run(
        {QStringLiteral("journalctl"), QStringLiteral("-k"), QStringLiteral("--since"), since, QStringLiteral("--no-pager")},
        opt);
    if (!r.started || r.timed_out)
        return false;
    QString text = QString::fromLocal8Bit(r.out);
    text.remove(QChar::ReplacementCharacter);  // bytes that did not decode
    return vendor::shows_gpu_hang(text);
}

std::optional<CrashDump> CrashBlackBox::check_previous_crash()
{
    if (!exists_nofollow(tombstone_path()))
        return std::nullopt;
    const std::optional<double> mtime = exists_nofollow(rolling_path()) ? mtime_of(rolling_path()) : std::nullopt;
    if (!mtime) {
        // The previous run ended before its first reading.
        remove_file(tombstone_path());
        return std::nullopt;
    }
    const double crashed_at = mtime.value();

    CrashDump probe;
    const std::optional<QByteArray> data = read_samples_file(rolling_path());
    if (!data || !parse_samples(*data, probe.samples))
        probe.samples.clear();
    const double gpu_peak = probe.gpu_peak();
    const double cpu_peak = probe.cpu_peak();
    const bool evidence = gpu_peak >= crash_box::CRASH_GPU_TEMP_THRESHOLD
                          || cpu_peak >= crash_box::CRASH_CPU_TEMP_THRESHOLD
                          || kernel_log_shows_hang(crashed_at);
    if (!evidence) {
        qCInfo(lc_crash).noquote()
            << QStringLiteral("crash_box: unclean exit with no thermal/GPU evidence (gpu_peak=%1 cpu_peak=%2) - "
                              "discarding, not a real crash")
                   .arg(peak_text(gpu_peak), peak_text(cpu_peak));
        remove_file(tombstone_path());
        remove_file(rolling_path());
        return std::nullopt;
    }

    const QString dump_path = crashes_dir() + QStringLiteral("/crash_")
                              + local_time_text(crashed_at, "%Y%m%d-%H%M%S") + QStringLiteral(".json");
    // Only a file becomes a dump: a FIFO, a directory or a link planted
    // there stays where it is.
    if (!is_regular_nofollow(rolling_path()) || ::rename(local(rolling_path()).constData(), local(dump_path).constData()) != 0) {
        qCWarning(lc_crash).noquote() << QStringLiteral("crash_box: cannot promote rolling file → %1").arg(dump_path);
        remove_file(tombstone_path());
        return std::nullopt;
    }
    remove_file(tombstone_path());
    return load_dump(dump_path);
}

namespace crash_box {

std::optional<CrashDump> startup()
{
    CrashBlackBox& box = CrashBlackBox::instance();
    box.purge_stale_dumps_once();
    std::optional<CrashDump> dump = box.check_previous_crash();
    box.prune_dumps();
    box.arm();
    // Hooks run newest first: the session is stored, then the box disarmed.
    exithooks::add([] { CrashBlackBox::instance().disarm(); });
    SessionTracker::instance();
    exithooks::add([] { SessionTracker::instance().stop(); });
    return dump;
}

}  // namespace crash_box
