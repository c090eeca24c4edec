// The program with the Pro dashboard window and gauge area in the registry
// (not a test); the entry installs the rest of the edition hooks. The
// fixture scripts run it (ZANDREL_BIN=build/tests/zandrel-pro-dashboard) to
// measure and photograph the dashboard:
//   scripts/measure-cpu.sh --pro, scripts/screenshot-dashboard.sh
#include "launcher/entry.h"
#include "launcher/pro_window.h"
#include "zandrel/registry.h"

int main(int argc, char** argv)
{
    registry::gauge_area().install(
        [](Config& c, QWidget* p) -> GaugeArea* { return registry::build<ProGaugeArea>(c, p); });
    registry::main_window().install(
        [](Config& c, const QIcon& i) -> Zandrel* { return registry::build<ProWindow>(c, i); });
    launcher::main(argc, argv);
}
