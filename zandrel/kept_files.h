#pragma once
// The files of the user's that this run could not read and moved aside
// (fileio::keep_aside) before writing new ones in their place: the settings
// file, the hot-spot history. The window tells the user about each on
// screen, naming the kept copy, since the log alone goes unseen in the
// background. GUI thread only.
#include <QObject>
#include <QString>
#include <QVector>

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

signals:
    void noted(const KeptFiles::Entry& entry);

private:
    KeptFiles() = default;
    QVector<Entry> _entries;
};
