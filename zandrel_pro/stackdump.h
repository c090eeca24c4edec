#pragma once
// Call stacks of every thread of the process, written with raw write(2)
// from ordinary code or from inside a signal handler.
//
// The thread that dumps lists the process's threads in /proc/self/task and
// asks each of the others for its stack with one real-time signal, waiting a
// bounded time for the answer; a thread that does not answer (it blocks the
// signal, or is stuck in the kernel) is named as such. The answering thread
// only records its return addresses; the dumping thread does all formatting.
//
// Every frame is printed as its address, the module that holds it and the
// offset inside that module (so a dump can be resolved offline with
// addr2line), plus the nearest dynamic symbol when the module exports one.
// Symbols come from a snapshot of the loaded modules taken outside signal
// context (prepare(), refresh_modules()), so the signal path never takes the
// dynamic loader's locks, allocates, or touches stdio or Qt.

namespace stackdump {

// Readies the process: loads the unwinder (glibc's backtrace() loads libgcc
// on its first call, which allocates), installs the handler of the request
// signal and takes the module snapshot. Idempotent; false when the request
// handler could not be installed (stacks of other threads are then missing).
bool prepare();

// Gives the calling thread an alternate signal stack when it has none, so
// that a stack overflow can still be reported from it. The stack stays for
// the life of the thread; call release_alt_stack() before a thread that
// called this ends.
bool ensure_alt_stack();
void release_alt_stack();

// Re-reads the module table when modules were loaded or unloaded since the
// last snapshot. Ordinary context only.
void refresh_modules();

// Writes the stacks of all threads to `fd`, the calling thread first, under
// a first line `title` (none when null). Usable from a signal handler.
// When another dump holds the dumper for too long, only the calling thread's
// stack is written, with a line that says so. False when a write failed.
bool dump_all_threads(int fd, const char* title);

// The fault log: the descriptor the fatal-signal and SIGUSR1 handlers write
// to. The module keeps it open for the life of the process; a later call
// replaces (and closes) the earlier descriptor.
void set_fault_fd(int fd);
int fault_fd();

// On SIGSEGV, SIGFPE, SIGABRT, SIGBUS and SIGILL: the stacks of all threads
// go to the fault log, then the handler that was there before is put back
// and the signal takes its normal course (the process ends by it).
bool install_fatal_handlers();
// On SIGUSR1: the stacks of all threads go to the fault log and the process
// goes on.
bool install_usr1_handler();

// The real-time signal used to ask a thread for its stack.
int request_signal();

}  // namespace stackdump
