#pragma once
// The program's entry point: the Pro instance guards, the crash box's
// start-up, the edition hooks and the OpenGL format, then the core's
// start-up (app::main), which never returns.
namespace launcher {

[[noreturn]] void main(int argc, char** argv);

}  // namespace launcher
