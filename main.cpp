#include "launcher/entry.h"

int main(int argc, char** argv)
{
    launcher::main(argc, argv);
}
