#pragma once
// The Throttle tab: the GPU's current throttle state as a coloured badge, a
// one-line summary, one bullet per detail sentence and a footer naming the
// data source. The main window hands it a state after every sensor reading,
// also while the tab is hidden. GUI thread only.
#include "zandrel_pro/throttle.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

class ThrottlePanel : public QWidget {
    Q_OBJECT
public:
    explicit ThrottlePanel(QWidget* parent = nullptr);

    // Shows one state; the bullets are rebuilt every time.
    void update_state(const throttle::ThrottleState& state);

private:
    void _set_status(const QString& severity, const QString& summary);
    void _add_bullet(const QString& text, const QString& severity);
    void _clear_bullets();

    QLabel* _badge = nullptr;
    QLabel* _summary = nullptr;
    QVBoxLayout* _details = nullptr;
    QLabel* _footer = nullptr;
    // The severity the badge is styled for: a state that keeps its severity
    // (the usual case, once a second) costs no re-polish.
    std::optional<QString> _badge_severity;

    friend class TestThrottlePanel;
};
