/*
 * Keeps two records for the user: files moved aside and writes that failed. write_failed() and
 * write_succeeded() bring each report to this object's thread, where _failed() and _succeeded()
 * update the failures, the retries and the timer together. A failure that leaves a retry waiting
 * starts the timer, and it stops once none is left. For unreadable files, keep_if_unreadable()
 * decides, keep() moves the file and note() records the copy.
 */
#include "zandrel/kept_files.h"

#include "zandrel/fileio.h"
#include "zandrel/logging.h"
#include "zandrel/paths.h"
#include "zandrel/timebase.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QThread>
#include <QTimer>

#include <algorithm>

ZANDREL_LOG_CATEGORY(lc_kept, "zandrel.kept_files")

KeptFiles& KeptFiles::instance()
{
    // The initialiser runs once, even when several threads ask at the same moment.
    static auto* list = [] {
        auto* l = new KeptFiles();  // outlives static destruction
        // It belongs to the GUI thread, whichever thread asks first.
        if (QCoreApplication* app = QCoreApplication::instance(); app && l->thread() != app->thread())
            l->moveToThread(app->thread());
        return l;
    }();
    return *list;
}

KeptFiles::KeptFiles() : _retry_timer(new QTimer(this))  // moves with the list to the GUI thread
{
    _retry_timer->setInterval(unsaved::RETRY_MS);
    connect(_retry_timer, &QTimer::timeout, this, &KeptFiles::retry_now);
}

// Neither signal is emitted, so a view already showing the lists is not told.
void KeptFiles::clear()
{
    _entries.clear();
    _failures.clear();
    _retries.clear();
    _retry_timer->stop();
}

QString KeptFiles::Failure::line() const
{
    return QStringLiteral("%1 not saved (%2): %3").arg(what, shown_path(path), reason);
}

void KeptFiles::write_failed(const QString& what, const QString& path, const QString& reason,
                             std::function<void()> retry)
{
    const Failure f{what, path, reason};
    // On the list's own thread the record is complete on return. From another thread the arguments
    // are copied into a queued call, so failures() may not show it yet.
    if (QThread::currentThread() == thread())
        _failed(f, std::move(retry));
    else
        QMetaObject::invokeMethod(this, [this, f, retry = std::move(retry)] { _failed(f, retry); },
                                  Qt::QueuedConnection);
}

void KeptFiles::write_succeeded(const QString& what)
{
    // Queued the same way as failures, so one thread's reports arrive in the order it made them
    // and a success cannot overtake an earlier failure.
    if (QThread::currentThread() == thread())
        _succeeded(what);
    else
        QMetaObject::invokeMethod(this, [this, what] { _succeeded(what); }, Qt::QueuedConnection);
}

void KeptFiles::_failed(const Failure& failure, std::function<void()> retry)
{
    // The latest report decides: a failure without a retry also drops the one stored earlier for
    // the same `what`.
    if (retry)
        _retries[failure.what] = std::move(retry);
    else
        _retries.erase(failure.what);
    // A running timer is left alone, since start() would begin the interval again and frequent
    // failures could put the retries off indefinitely.
    if (!_retries.empty() && !_retry_timer->isActive() && QCoreApplication::instance())
        _retry_timer->start();
    const auto it = std::find_if(_failures.begin(), _failures.end(),
                                 [&](const Failure& f) { return f.what == failure.what; });
    if (it != _failures.end()) {
        // A retry that fails again for the same reason lands here and emits nothing.
        if (*it == failure)
            return;
        *it = failure;
    } else {
        _failures.append(failure);
    }
    emit failures_changed();
}

void KeptFiles::_succeeded(const QString& what)
{
    _retries.erase(what);
    if (_retries.empty())
        _retry_timer->stop();
    const auto it = std::find_if(_failures.begin(), _failures.end(), [&](const Failure& f) { return f.what == what; });
    // A success with no failure on record, the ordinary case, emits nothing.
    if (it == _failures.end())
        return;
    _failures.erase(it);
    emit failures_changed();
}

std::optional<KeptFiles::Failure> KeptFiles::failure(const QString& what) const
{
    for (const Failure& f : _failures)
        if (f.what == what)
            return f;
    return std::nullopt;
}

void KeptFiles::retry_now()
{
    // A retry reports its own outcome, which changes the list it is in.
    std::vector<std::function<void()>> due;
    // The functions are copied, so a retry can erase or replace its own map entry without
    // upsetting the loop or destroying the function that is running.
    for (const auto& [what, retry] : _retries)
        due.push_back(retry);
    for (const auto& retry : due)
        retry();
}

void KeptFiles::note(const QString& kept, const QString& line)
{
    const Entry e{kept, line};
    _entries.append(e);
    emit noted(e);
}

QString KeptFiles::shown_path(const QString& path)
{
    const QString home = paths::home();
    // The slash is part of the comparison: with home /home/u, /home/u/x becomes ~/x, while
    // /home/u2/x stays as it is. So does the home directory itself.
    if (home.isEmpty() || home == QLatin1String("/") || !path.startsWith(home + QLatin1Char('/')))
        return path;
    return QLatin1Char('~') + path.mid(home.size());
}

std::optional<QString> KeptFiles::keep(const QString& path, const QString& line, double now, QString* error)
{
    const std::optional<QString> kept = fileio::keep_aside(path, now, error);
    if (kept)
        note(*kept, line.arg(shown_path(*kept)));
    return kept;
}

bool KeptFiles::keep_if_unreadable(const QString& path, qsizetype max_bytes,
                                   const std::function<bool(const QByteArray&)>& readable, const QString& what,
                                   QString* error)
{
    const fileio::ReadResult r = fileio::read_regular(path, max_bytes);
    // A missing file leaves nothing to keep. Any other read failure counts as unreadable, and
    // `readable` sees only bytes that were actually read.
    if (r.error == fileio::ReadError::Missing || (r.data && readable(*r.data)))
        return true;
    QString why;
    // The line is filled in two rounds: here `what` goes in and %2 becomes a literal %1, which
    // keep() then replaces with the copy's path. `what` must therefore hold no % marker of its
    // own.
    const std::optional<QString> kept =
        keep(path, QStringLiteral("Your %1 could not be read: the file was kept as %2, and a new one was written.")
                       .arg(what, QStringLiteral("%1")),
             timebase::wall_seconds(), &why);
    if (!kept) {
        const QString text = QStringLiteral("cannot move the unreadable %1 aside: %2").arg(path, why);
        qCWarning(lc_kept).noquote() << text;
        if (error)
            *error = text;
        return false;
    }
    qCWarning(lc_kept).noquote() << QStringLiteral("the unreadable %1 was kept as %2").arg(path, *kept);
    return true;
}

bool KeptFiles::json_object(const QByteArray& bytes)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    // An empty file fails to parse and a top-level array is not an object, so both are refused.
    return err.error == QJsonParseError::NoError && doc.isObject();
}
