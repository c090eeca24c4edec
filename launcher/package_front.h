#pragma once
// The Pro package's front as the core obtains it (app::PRO_FRONT): the Pro
// panels by name and the FPS capture worker.
#include "zandrel/pro_front.h"

class ProPackageFront : public ProFront {
public:
    // Offers the four panels: SessionPanel, HistoryPanel, HealthPanel and
    // FpsPanel.
    ProPackageFront();

    // The process's one front.
    static ProPackageFront& instance();

    // A FpsWorker on the default log directory (fps::fps_log_dir()).
    FpsWorkerBase* create_fps_worker(QObject* parent) override;
};
