#pragma once
// The files of the user's that this run could not read and moved aside
// (fileio::keep_aside) before writing new ones in their place: the settings
// file, the hot-spot history. The window tells the user about each on
// screen, naming the kept copy, since the log alone goes unseen in the
// background. GUI thread only.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>
#include <optional>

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

    // Records a kept file with the notice's line and emits noted().
    void note(const QString& kept, const QString& line);
    const QVector<Entry>& entries() const { return _entries; }
    // Forgets every entry (tests).
    void clear() { _entries.clear(); }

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

private:
    KeptFiles() = default;
    QVector<Entry> _entries;
};
