#pragma once
// The program's entry point.

namespace launcher {

[[noreturn]] void main(int argc, char** argv);

}  // namespace launcher
