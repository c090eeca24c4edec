#pragma once
// The slide-in settings panel of the main window.
//
// For now the panel is an empty page that the window slides in and out and
// feeds with readings; its controls come with the settings page.
#include <QWidget>

class Config;
class SensorWorker;
class ProFront;

namespace settings {

// The smallest width the main window gives the open panel.
inline constexpr int SIDEBAR_W = 320;

}  // namespace settings

class SettingsSidebar : public QWidget {
    Q_OBJECT
public:
    // Stores its arguments; init() builds. `pro` is the Pro layer's handle,
    // or none in the core alone.
    SettingsSidebar(Config& config, SensorWorker* worker, QWidget* parent = nullptr, ProFront* pro = nullptr);
    virtual void init();

    // The five values of a reading that the Pro pages record (no GPU fan).
    virtual void push_reading(double cpu_t, double gpu_t, double cpu_u, double mem, double gpu_vram);

protected:
    Config& _config;
    SensorWorker* _worker;
    ProFront* _pro;
};
