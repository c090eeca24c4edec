// The core program on its own: app::main without the Pro edition's hooks, so
// it shows the core window with its six gauges. Not a test:
// scripts/measure-cpu.sh measures it (the installed program shows the Pro
// dashboard).
#include "zandrel/app.h"

int main(int argc, char** argv)
{
    app::main(argc, argv);
}
