#include "launcher/entry.h"

#include "zandrel/app.h"

namespace launcher {

void main(int argc, char** argv)
{
    app::main(argc, argv);
}

}  // namespace launcher
