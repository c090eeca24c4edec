#pragma once
// The Sessions tab: feeds every reading into the session recorder, shows
// the running session's elapsed time and temperature peaks, and offers the
// checkpoint that stores the running session and starts the next one at
// once (the before/after points the Benchmark tab compares); a session that
// cannot be stored keeps running, and the tab says why. GUI thread only.
#include "zandrel/pro_front.h"
#include "zandrel_pro/session.h"

class QLabel;
class QPushButton;
class QTimer;

class SessionPanel : public SessionPanelBase {
    Q_OBJECT
public:
    explicit SessionPanel(QWidget* parent = nullptr);

    // One reading: CPU °C, GPU °C, CPU load %, RAM %, VRAM %. Starts a
    // session when none runs.
    void push(double cpu_t, double gpu_t, double cpu_u, double mem, double gpu_vram) override;

signals:
    // The session a checkpoint just stored (session_stored follows).
    // "View history" emits history_requested.
    void session_stopped(const SessionRecord& record);

private:
    // The running session's peaks, when one runs.
    void _show_peaks();
    void _tick();
    void _checkpoint();
    void _reset_labels();

    SessionTracker& _tracker;
    QTimer* _timer = nullptr;
    QLabel* _elapsed = nullptr;
    QLabel* _cpu_peak = nullptr;
    QLabel* _gpu_peak = nullptr;
    QPushButton* _checkpoint_btn = nullptr;
    QLabel* _save_error = nullptr;  // why a session was not stored (UnsavedNote)
    QPushButton* _history_btn = nullptr;

    friend class TestSessionPanel;
};
