// The program with the Pro dashboard window and gauge area in the registry
// and the Pro settings registered (not a test). The fixture scripts run it
// (ZANDREL_BIN=build/tests/zandrel-pro-dashboard) to measure and
// photograph the dashboard:
//   scripts/measure-cpu.sh --pro, scripts/screenshot-dashboard.sh
#include "support/pro_keys.h"

#include "launcher/entry.h"
#include "launcher/pro_window.h"
#include "zandrel/registry.h"

int main(int argc, char** argv)
{
    pro_keys::register_all();
    registry::gauge_area().install(
        [](Config& c, QWidget* p) -> GaugeArea* { return registry::build<ProGaugeArea>(c, p); });
    registry::main_window().install(
        [](Config& c, const QIcon& i) -> Zandrel* { return registry::build<ProWindow>(c, i); });
    launcher::main(argc, argv);
}
