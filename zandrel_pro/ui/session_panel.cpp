/*
 * Shows the running session and lets the user close it at a checkpoint. The session lives in the
 * shared SessionTracker; the panel holds only widgets and reads the tracker's record whenever it
 * redraws. Readings enter through push(), which feeds the tracker and then refreshes the peaks,
 * while a one-second timer refreshes the elapsed time independently. Without a record both
 * refreshes leave the labels as they are, so _reset_labels() supplies the idle texts.
 */
#include "zandrel_pro/ui/session_panel.h"

#include "zandrel/timebase.h"
#include "zandrel/unsaved_note.h"
#include "zandrel_pro/ui/record_view.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const char* const CHECKPOINT_STYLE =
    "QPushButton { background: #5a1020; border: 1px solid #ff2040; border-radius: 6px; color: #ff6070;"
    " font-weight: bold; padding: 7px 16px; }"
    "QPushButton:hover { background: #7a1828; color: white; }";
const char* const LINK_STYLE =
    "QPushButton { background: transparent; border: none; color: #9080ff; font-size: 11px; padding: 2px 0px; }"
    "QPushButton:hover { color: #9080ff; }";

// The title is read as Latin-1; the value arrives as a QString, so it may hold characters outside
// that set, such as a long dash.
QString peak_text(const char* title, const QString& value)
{
    return QString::fromLatin1(title) + QLatin1Char('\n') + value;
}

}  // namespace

SessionPanel::SessionPanel(QWidget* parent) : SessionPanelBase(parent), _tracker(SessionTracker::instance())
{
    // A QWidget subclass does not paint its style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromLatin1(record_view::PANEL_STYLE));

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(20, 20, 20, 20);
    lay->setSpacing(8);

    lay->addWidget(record_view::header(QStringLiteral("SESSION"), this));
    lay->addWidget(record_view::rule(this));

    auto* view = new QVBoxLayout();
    view->setContentsMargins(0, 0, 0, 0);
    view->setSpacing(6);

    _elapsed = new QLabel(this);
    _elapsed->setAlignment(Qt::AlignCenter);
    _elapsed->setStyleSheet(QStringLiteral("color: white; font-size: 18px; font-weight: bold;"));
    view->addWidget(_elapsed);

    auto* peaks = new QHBoxLayout();
    peaks->setSpacing(16);
    for (QLabel** l : {&_cpu_peak, &_gpu_peak}) {
        *l = new QLabel(this);
        (*l)->setAlignment(Qt::AlignCenter);
        (*l)->setStyleSheet(QStringLiteral("color: #ccc; font-size: 11px;"));
        peaks->addWidget(*l);
    }
    view->addLayout(peaks);

    // The doubled ampersand shows as one; a single one would mark a keyboard shortcut.
    _checkpoint_btn = new QPushButton(QStringLiteral("Save && New Session"), this);
    _checkpoint_btn->setStyleSheet(QString::fromLatin1(CHECKPOINT_STYLE));
    _checkpoint_btn->setCursor(Qt::PointingHandCursor);
    connect(_checkpoint_btn, &QPushButton::clicked, this, &SessionPanel::_checkpoint);
    view->addWidget(_checkpoint_btn);

    // A session not stored (here or at a checkpoint before) is not ended:
    // it keeps recording, and this line says so until one is stored.
    _save_error = new UnsavedNote({QString::fromLatin1(unsaved::SESSION)}, this, [](const KeptFiles::Failure& f) {
        return QStringLiteral("Session not saved: %1. It keeps recording.").arg(f.reason);
    });
    _save_error->setObjectName(QStringLiteral("sessionSaveError"));
    _save_error->setAlignment(Qt::AlignCenter);
    view->addWidget(_save_error);

    _history_btn = new QPushButton(QStringLiteral("View history"), this);
    _history_btn->setStyleSheet(QString::fromLatin1(LINK_STYLE));
    _history_btn->setCursor(Qt::PointingHandCursor);
    // Signal to signal: the panel only passes the wish on and opens nothing itself.
    connect(_history_btn, &QPushButton::clicked, this, &SessionPanel::history_requested);
    view->addWidget(_history_btn);

    lay->addLayout(view);
    // The record sits at the top of the tab, whatever its height.
    lay->addStretch(1);
    // Idle texts first: the two refreshes below write only when a session runs, and resetting
    // after them would wipe its figures.
    _reset_labels();
    // Built while a session runs (the tab is built when the settings panel
    // first opens): it shows that session at once.
    _show_peaks();
    // The timer first fires after a full second; without this call a running session would show
    // "00m 00s" until then.
    _tick();

    _timer = new QTimer(this);
    _timer->setInterval(1000);
    connect(_timer, &QTimer::timeout, this, &SessionPanel::_tick);
    _timer->start();
}

void SessionPanel::push(double cpu_t, double gpu_t, double cpu_u, double mem, double gpu_vram)
{
    // The tracker goes first, because the peaks are read back from its record; the other way round
    // they would lag one reading behind.
    _tracker.push(cpu_t, gpu_t, cpu_u, mem, gpu_vram);
    _show_peaks();
}

void SessionPanel::_show_peaks()
{
    // Asked for anew on each call and not kept, since a checkpoint can end the session the record
    // belongs to.
    if (const SessionRecord* r = _tracker.record()) {
        _cpu_peak->setText(peak_text("CPU peak", record_view::degrees(r->cpu_temp_max)));
        _gpu_peak->setText(peak_text("GPU peak", record_view::degrees(r->gpu_temp_max)));
    }
}

void SessionPanel::_tick()
{
    if (const SessionRecord* r = _tracker.record())
        _elapsed->setText(record_view::elapsed(timebase::wall_seconds() - r->started_at));
}

void SessionPanel::_checkpoint()
{
    const SessionTracker::Checkpoint done = _tracker.checkpoint();
    // Not stored, so not ended: the labels keep showing the session that
    // still runs, and the tab says why (the tracker told KeptFiles).
    if (!done.error.isEmpty())
        return;
    // With neither an error nor a stored record, no signal goes out and only the labels are reset.
    if (done.stored) {
        // The record belongs to the local `done`, so a directly connected slot must copy what it
        // wants to keep.
        emit session_stopped(*done.stored);
        emit session_stored();
    }
    // The next tick and the next reading fill the labels again from the record then running.
    _reset_labels();
}

void SessionPanel::_reset_labels()
{
    _elapsed->setText(QStringLiteral("00m 00s"));
    _cpu_peak->setText(peak_text("CPU peak", QStringLiteral(" - ")));
    _gpu_peak->setText(peak_text("GPU peak", QStringLiteral(" - ")));
}
