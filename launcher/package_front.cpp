/*
 * Registers one factory per panel name, so that a panel is built only when its factory runs, and
 * makes the FPS worker on request.
 */
#include "launcher/package_front.h"

#include "zandrel_pro/fps.h"
#include "zandrel_pro/ui/fps_panel.h"
#include "zandrel_pro/ui/health_panel.h"
#include "zandrel_pro/ui/history_panel.h"
#include "zandrel_pro/ui/session_panel.h"

ProPackageFront::ProPackageFront()
{
    set_panel_factory(QStringLiteral("SessionPanel"), [] { return new SessionPanel(); });
    set_panel_factory(QStringLiteral("HistoryPanel"), [] { return new HistoryPanel(); });
    set_panel_factory(QStringLiteral("HealthPanel"), [] { return new HealthPanel(); });
    set_panel_factory(QStringLiteral("FpsPanel"), [] { return new FpsPanel(); });
}

ProPackageFront& ProPackageFront::instance()
{
    // Built on the first call; C++ runs this initialisation once, even with several threads.
    static ProPackageFront front;
    return front;
}

FpsWorkerBase* ProPackageFront::create_fps_worker(QObject* parent)
{
    return new FpsWorker(fps::fps_log_dir(), parent);
}
