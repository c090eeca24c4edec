#pragma once
// The Health tab: each time it is shown it gathers the temperature figures
// of every recorded session and the running one, records a GPU hot-spot
// sample when one is due, and shows one card per finding of the health
// diagnosis (one green card when all is well). The stored sessions are read
// off the GUI thread, and only when their folder changed
// (session_loader.h); the cards follow when they arrive.
#include "zandrel_pro/health.h"
#include "zandrel_pro/hotspot.h"
#include "zandrel_pro/ui/session_loader.h"

#include <QFrame>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

// One finding: severity and component, message, suggestion and the link
// to suggested hardware.
class ConditionCard : public QFrame {
    Q_OBJECT
public:
    explicit ConditionCard(const health::Condition& condition, QWidget* parent = nullptr);
};

class HealthPanel : public QWidget {
    Q_OBJECT
public:
    explicit HealthPanel(QWidget* parent = nullptr);

    // Runs the diagnosis on these figures (°C) and rebuilds the cards.
    void refresh(double gpu_avg, double gpu_max, double cpu_avg, double cpu_max, bool cpu_throttled = false,
                 const std::optional<hotspot::HotspotTrend>& hotspot_trend = std::nullopt);

    // Records a hot-spot sample when due, takes the trend, and looks at the
    // stored sessions: the figures of those read last and the running one
    // go to refresh at once, and again when the look finds the folder
    // changed (before the first read: only then). With no session at all
    // nothing changes.
    void refresh_from_history();
    // Whether the stored sessions are being looked at.
    bool loading() const { return _loader.loading(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The diagnosis over the sessions read last and the running one.
    void _diagnose();

    QVBoxLayout* _cards_layout = nullptr;
    QScrollArea* _scroll = nullptr;
    QLabel* _placeholder = nullptr;
    std::optional<hotspot::HotspotTrend> _trend;
    bool _read_once = false;
    SessionLoader _loader{this, [this](const SessionLoader::Records&) {
                              _read_once = true;
                              _diagnose();
                          }};  // last
};
