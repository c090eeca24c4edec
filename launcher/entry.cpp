#include "launcher/entry.h"

#include "zandrel/app.h"
#include "zandrel_pro/leftovers.h"

namespace launcher {

void main(int argc, char** argv)
{
    // What a crash during an earlier save left behind (plain file calls:
    // safe before the core's fork).
    leftovers::remove_stale_temp_files();
    app::main(argc, argv);
}

}  // namespace launcher
