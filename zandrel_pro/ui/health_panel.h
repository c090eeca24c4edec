#pragma once
// The Health tab: each time it is shown it gathers the temperature figures
// of every recorded session and the running one, records a GPU hot-spot
// sample when one is due, and shows one card per finding of the health
// diagnosis (one green card when all is well). GUI thread only.
#include "zandrel_pro/health.h"
#include "zandrel_pro/hotspot.h"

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

    // Runs the diagnosis on these figures (°C; unavailable when no session
    // had them) and rebuilds the cards. Without any temperature it says so
    // in place of the cards.
    void refresh(double gpu_avg, double gpu_max, double cpu_avg, double cpu_max, bool cpu_throttled = false,
                 const std::optional<hotspot::HotspotTrend>& hotspot_trend = std::nullopt);

    // Gathers the figures of the stored sessions and the running one and
    // calls refresh; with no session at all nothing changes.
    void refresh_from_history();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QVBoxLayout* _cards_layout = nullptr;
    QScrollArea* _scroll = nullptr;
    QLabel* _placeholder = nullptr;
};
