#pragma once
// The stored sessions for the record tabs (History, Health, Benchmark).
// They are read off the GUI thread, so a tab shown with thousands of
// sessions never holds up the dashboard, and read again only when the
// sessions folder changed since the last read (a session stored, removed,
// replaced or edited): showing a tab again costs a listing of the folder.
// Tabs that read the same folder as it stands share one copy of its records.
//
// The owner keeps a SessionLoader as its last member (it holds the owner's
// background jobs) and asks for the sessions with load(); the records come
// to its `loaded` function on its thread.
#include "zandrel/background.h"
#include "zandrel_pro/session.h"

#include <QModelIndex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;

class SessionLoader {
public:
    using Records = std::shared_ptr<const std::vector<SessionRecord>>;

    // `loaded` runs on `owner`'s thread, while the owner lives, each time a
    // look at the folder found it changed (the first look always does).
    // `dir`: the sessions folder (empty: session::sessions_dir()).
    SessionLoader(QObject* owner, std::function<void(const Records&)> loaded, QString dir = {});

    // Looks at the folder off the GUI thread and reads it when it changed.
    // A call while a look runs makes one more look once it has ended.
    void load();
    bool loading() const { return _running; }
    // The records of the last read, oldest first (empty before it).
    const Records& records() const { return _records; }

private:
    struct Result {
        std::optional<quint64> stamp;
        Records records;  // none: the folder had not changed
    };
    void _start();
    void _done(Result result);

    QString _dir;
    std::function<void(const Records&)> _loaded;
    Records _records;
    std::optional<quint64> _stamp;  // of the records read
    bool _read_once = false;
    bool _running = false;
    bool _again = false;
    BackgroundJobs _jobs;  // last: goes first
};

// A model over the records of a load, one row per record (`Base` is Qt's
// list or table model): the panel's views make a row's texts only when they
// show it, so thousands of sessions cost no more than a screenful.
template <class Base>
class RecordRows : public Base {
public:
    using Base::Base;

    void set_records(SessionLoader::Records records)
    {
        this->beginResetModel();
        _records = std::move(records);
        this->endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() || !_records ? 0 : static_cast<int>(_records->size());
    }

protected:
    SessionLoader::Records _records;
};
