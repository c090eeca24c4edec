/*
 * Hands out the slots as function-local statics, each made on the first call to its accessor, so
 * install() works at any point of start-up, whatever order globals elsewhere are initialized in.
 */
#include "zandrel/registry.h"

#include "zandrel/cards.h"
#include "zandrel/settings.h"
#include "zandrel/window.h"

namespace registry {

MainWindowSlot& main_window()
{
    static MainWindowSlot slot([](Config& c, const QIcon& i) -> Zandrel* { return build<Zandrel>(c, i); });
    return slot;
}

AboutDialogSlot& about_dialog()
{
    static AboutDialogSlot slot([](QWidget* p) -> AboutDialog* { return build<AboutDialog>(p); });
    return slot;
}

QuitDialogSlot& quit_dialog()
{
    static QuitDialogSlot slot([](QWidget* p) -> QuitDialog* { return build<QuitDialog>(p); });
    return slot;
}

GaugeAreaSlot& gauge_area()
{
    static GaugeAreaSlot slot([](Config& c, QWidget* p) -> GaugeArea* { return build<GaugeArea>(c, p); });
    return slot;
}

SettingsSidebarSlot& settings_sidebar()
{
    // The core default, which reset() restores; build() runs init() before returning, so create()
    // then yields an initialized sidebar.
    static SettingsSidebarSlot slot([](Config& c, SensorWorker* w, QWidget* p, ProFront* pro) -> SettingsSidebar* {
        return build<SettingsSidebar>(c, w, p, pro);
    });
    return slot;
}

}  // namespace registry
