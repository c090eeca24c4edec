#include "zandrel/settings.h"

SettingsSidebar::SettingsSidebar(Config& config, SensorWorker* worker, QWidget* parent, ProFront* pro)
    : QWidget(parent), _config(config), _worker(worker), _pro(pro)
{
}

void SettingsSidebar::init()
{
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("SettingsSidebar { background: #1a1630; border-left: 1px solid #443e70; }"));
}

void SettingsSidebar::push_reading(double, double, double, double, double)
{
    // Nothing records readings until the Pro pages exist.
}
