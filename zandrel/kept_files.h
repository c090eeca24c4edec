#pragma once
// What became of the user's files in this run that the user must hear of on
// screen, since the log alone goes unseen in the background:
// - the files this run could not read and moved aside (fileio::keep_aside)
//   before writing new ones in their place (the settings file, the hot-spot
//   history), each named with its kept copy;
// - the writes of the user's data that failed (settings, sessions, the
//   hot-spot history, the frame-rate GPU and CPU fan choices, the crash
//   record, the burn-in settings), each named with its reason until a later
//   write of the same data succeeds. Writes that can be made again are
//   tried again at a modest interval.
// The window's notice and the tab concerned show them. GUI thread only,
// but for write_failed() and write_succeeded().
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>
#include <map>
#include <optional>

class QTimer;

// What a failed write was of, as the notice and the tabs name it.
namespace unsaved {
inline constexpr const char* SETTINGS = "Settings";
inline constexpr const char* SESSION = "Session";
inline constexpr const char* HOTSPOT_HISTORY = "Hot-spot history";
inline constexpr const char* FPS_GPU_CHOICE = "Frame-rate GPU choice";
inline constexpr const char* CPU_FAN_CHOICE = "CPU fan choice";
inline constexpr const char* CRASH_RECORD = "Crash record";
inline constexpr const char* BURNIN_SETTINGS = "Burn-in settings";
// How often a write that failed and can be made again is tried again.
inline constexpr int RETRY_MS = 30 * 1000;
}  // namespace unsaved

class KeptFiles : public QObject {
    Q_OBJECT
public:
    struct Entry {
        QString kept;  // the kept copy's path
        QString line;  // the notice's one line about it
        bool operator==(const Entry&) const = default;
    };

    // The process's one list (never destroyed).
    static KeptFiles& instance();

    // A write of the user's data that failed.
    struct Failure {
        QString what;    // what was not saved (unsaved::SETTINGS, ...); one failure per `what`
        QString path;    // the file or folder that could not be written
        QString reason;  // the system's text
        // The notice's line: "<what> not saved (<path as shown>): <reason>".
        QString line() const;
        bool operator==(const Failure& o) const
        {
            return what == o.what && path == o.path && reason == o.reason;
        }
    };

    // Records a kept file with the notice's line and emits noted().
    void note(const QString& kept, const QString& line);
    const QVector<Entry>& entries() const { return _entries; }
    // Forgets every entry and failure (tests).
    void clear();

    // Writing `what` to `path` failed for `reason`: recorded in place of an
    // earlier failure of the same `what`, and failures_changed() is
    // emitted. `retry`, when given, makes the write again (and reports its
    // outcome as the first write did); it runs every unsaved::RETRY_MS until
    // a write of `what` succeeds. Any thread: from another thread the record
    // is made on the GUI thread a moment later.
    void write_failed(const QString& what, const QString& path, const QString& reason,
                      std::function<void()> retry = {});
    // A write of `what` succeeded: its failure, if any, goes. Any thread.
    void write_succeeded(const QString& what);
    const QVector<Failure>& failures() const { return _failures; }
    std::optional<Failure> failure(const QString& what) const;
    // Runs the retries now, as the interval would (tests).
    void retry_now();

    // A path as the notice shows it: the home directory as "~".
    static QString shown_path(const QString& path);

    // Moves what stands at `path` aside (fileio::keep_aside, named after
    // `now`, epoch seconds) and records the kept copy with the notice's
    // `line`, whose %1 becomes the copy's path as shown. The kept path, or
    // nothing with the reason in `error`.
    std::optional<QString> keep(const QString& path, const QString& line, double now, QString* error = nullptr);

    // Before a settings file is written: when something stands at `path`
    // that is not a regular file of at most `max_bytes` whose bytes
    // `readable` accepts, it is kept aside and noted ("Your <what> could not
    // be read: ..."). False when it had to be kept and could not be (the
    // caller then writes nothing), with the reason in `error`.
    bool keep_if_unreadable(const QString& path, qsizetype max_bytes,
                            const std::function<bool(const QByteArray&)>& readable, const QString& what,
                            QString* error = nullptr);
    // `readable` for JSON files holding one object.
    static bool json_object(const QByteArray& bytes);

signals:
    void noted(const KeptFiles::Entry& entry);
    // A failure came, changed or went.
    void failures_changed();

private:
    KeptFiles();
    void _failed(const Failure& failure, std::function<void()> retry);
    void _succeeded(const QString& what);

    QVector<Entry> _entries;
    QVector<Failure> _failures;
    std::map<QString, std::function<void()>> _retries;  // by `what`
    QTimer* _retry_timer;
};
