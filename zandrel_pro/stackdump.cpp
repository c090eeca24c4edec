/*
 * Writes the stacks of the process's threads to a file descriptor, on request or from inside a
 * crash handler. prepare() has to run first, in ordinary code: it loads the unwinder, installs the
 * request signal's handler and takes the module snapshot that turns addresses into names.
 * dump_all_threads() takes the lock, writes its own stack, then walks /proc/self/task and signals
 * the other threads one at a time; they answer through g_slot and g_answer. The fatal and SIGUSR1
 * handlers send the same dump to the descriptor kept by set_fault_fd().
 */
#include "zandrel_pro/stackdump.h"

#include "zandrel_pro/elf_symbols.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>

#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

// Everything reached from dump_all_threads() and the handlers below uses
// only async-signal-safe system calls and plain memory: no allocation, no
// stdio, no locks other than the dumper's own atomic flag.

namespace stackdump {

namespace {

constexpr int MAX_FRAMES = 100;
constexpr int MAX_MODULES = 512;
constexpr int NAME_LEN = 256;
// Bounds the wait for a thread that blocks the signal or is stuck in the kernel, so that it costs
// the dump a quarter of a second instead of hanging it.
constexpr long ANSWER_WAIT_MS = 250;
constexpr long LATE_ANSWER_WAIT_MS = 50;
constexpr long LOCK_WAIT_MS = 3000;
// A dump made in a handler puts a 4096-byte directory buffer, a 1024-byte output buffer and
// several frame arrays on this stack.
constexpr size_t ALT_STACK_SIZE = 128 * 1024;
constexpr int REQUEST_OFFSET = 6;  // request signal = SIGRTMIN + this

// ---- time and small system helpers ------------------------------------

long long now_ms()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void pause_us(long us)
{
    // Works for less than one second: tv_nsec must stay below 1000000000, so `us` below 1000000.
    timespec ts{0, us * 1000};
    ::nanosleep(&ts, nullptr);
}

pid_t thread_id()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// ---- raw, buffered output ----------------------------------------------

class Out {
public:
    // The descriptor is borrowed: the destructor flushes to it but does not close it.
    explicit Out(int fd) : _fd(fd) {}
    ~Out() { flush(); }
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;

    Out& str(const char* s)
    {
        while (*s)
            put(*s++);
        return *this;
    }
    Out& dec(unsigned long long v)
    {
        char tmp[24];
        int n = 0;
        // Digits come out lowest first and are reversed below. The loop runs at least once, so 0
        // prints as "0".
        do {
            tmp[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        while (n)
            put(tmp[--n]);
        return *this;
    }
    Out& hex(uintptr_t v, int min_digits = 1)
    {
        static const char digits[] = "0123456789abcdef";
        char tmp[2 * sizeof(uintptr_t)];
        int n = 0;
        do {
            tmp[n++] = digits[v & 0xf];
            v >>= 4;
        } while (v);
        // Zeros are added at the high end, before the prefix is written: hex(0x1f, 4) gives
        // 0x001f.
        while (n < min_digits && n < static_cast<int>(sizeof tmp))
            tmp[n++] = '0';
        put('0');
        put('x');
        while (n)
            put(tmp[--n]);
        return *this;
    }
    void flush()
    {
        size_t done = 0;
        while (done < _n && _fd >= 0) {
            // write() may take just part of the buffer, so the loop goes on from `done`. An error
            // other than EINTR drops the rest and leaves ok() false for good.
            const ssize_t w = ::write(_fd, _buf + done, _n - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                _ok = false;
                break;
            }
            done += static_cast<size_t>(w);
        }
        // Emptied after a failure as well, so that put() can go on without running past the
        // buffer.
        _n = 0;
    }
    bool ok() const { return _ok && _fd >= 0; }

private:
    void put(char c)
    {
        if (_n == sizeof _buf)
            flush();
        _buf[_n++] = c;
    }

    int _fd;
    char _buf[1024];
    size_t _n = 0;
    bool _ok = true;
};

// ---- the dumper's lock ---------------------------------------------------
// One dump (or module refresh) at a time. The owner's thread id is kept so
// that a signal arriving in the owner itself (a crash inside a dump) does not
// wait for itself.

std::atomic<pid_t> g_owner{0};

// got: the caller holds the lock and must release it. mine: this thread already holds it further
// down its own stack, and that holder releases it. busy: another thread kept it for the whole
// wait.
enum class Hold { got, mine, busy };

Hold acquire(long wait_ms)
{
    const pid_t me = thread_id();
    const long long deadline = now_ms() + wait_ms;
    for (;;) {
        // A failed exchange overwrites `expected` with the present owner, which tells "mine" from
        // "busy"; it must therefore be 0 again before the next try.
        pid_t expected = 0;
        if (g_owner.compare_exchange_strong(expected, me, std::memory_order_acquire))
            return Hold::got;
        if (expected == me)
            return Hold::mine;
        if (now_ms() >= deadline)
            return Hold::busy;
        pause_us(500);
    }
}

void release()
{
    // Release order pairs with the acquire in acquire(), so the next holder sees the finished
    // module table.
    g_owner.store(0, std::memory_order_release);
}

// ---- module snapshot -----------------------------------------------------
// Written only by refresh_modules() while holding the lock; read only by a
// dump holding the lock.

struct Module {
    uintptr_t base = 0;  // load bias: ELF address = run-time address - base
    uintptr_t lo = 0;
    uintptr_t hi = 0;
    // Holds pointers into the mapped module, not copies, so the snapshot has to be renewed after a
    // module is unloaded.
    elf_symbols::Table symbols;
    char name[NAME_LEN] = {};
};

// Static storage lets a dump read the table without allocating.
Module g_modules[MAX_MODULES];
int g_module_count = 0;
// False while the table is rebuilt. A crash inside refresh_modules() finds the lock "mine", and
// its dump then prints plain addresses instead of reading a half-filled table.
bool g_modules_valid = false;
unsigned long long g_adds = 0;
unsigned long long g_subs = 0;
bool g_counts_known = false;

void copy_name(char* dst, const char* src)
{
    size_t i = 0;
    for (; src[i] && i + 1 < NAME_LEN; ++i)
        dst[i] = src[i];
    dst[i] = '\0';
}

// The GNU hash table does not store the number of symbols, so it is derived from the end of the
// last chain. With symoffset 5, a highest bucket of 12 and the end mark in chain[9], `last` moves
// from 12 to 14 and the count is 15.
size_t gnu_hash_symbol_count(const uint32_t* h)
{
    const uint32_t nbuckets = h[0];
    const uint32_t symoffset = h[1];
    const uint32_t bloom_size = h[2];
    // Layout: four header words, the bloom filter in address-sized words, the buckets, then one
    // chain word for each hashed symbol, starting with symbol number symoffset.
    const auto* bloom = reinterpret_cast<const ElfW(Addr)*>(h + 4);
    const auto* buckets = reinterpret_cast<const uint32_t*>(bloom + bloom_size);
    const uint32_t* chain = buckets + nbuckets;
    uint32_t last = 0;
    for (uint32_t i = 0; i < nbuckets; ++i)
        last = std::max(last, buckets[i]);
    // Empty buckets hold 0. If none reaches symoffset, nothing is hashed and just the symbols in
    // front of the hashed part count.
    if (last < symoffset)
        return symoffset;
    // The low bit of a chain word marks the last symbol of its chain.
    while (!(chain[last - symoffset] & 1))
        ++last;
    return last + 1;
}

void read_dynamic(Module& m, const ElfW(Dyn)* dyn)
{
    uintptr_t symtab = 0, strtab = 0, hash = 0, gnu_hash = 0;
    size_t strsz = 0;
    for (const ElfW(Dyn)* d = dyn; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_SYMTAB: symtab = d->d_un.d_ptr; break;
        case DT_STRTAB: strtab = d->d_un.d_ptr; break;
        case DT_STRSZ: strsz = d->d_un.d_val; break;
        case DT_HASH: hash = d->d_un.d_ptr; break;
        case DT_GNU_HASH: gnu_hash = d->d_un.d_ptr; break;
        default: break;
        }
    }
    // The loader relocates these entries in place for the objects it maps;
    // the kernel-provided vDSO keeps them as plain ELF addresses.
    auto fix = [&](uintptr_t p) { return (p && p < m.base) ? p + m.base : p; };
    // The base is added just to a nonzero pointer below it: with base 0x7f0000000000, 0x2a8
    // becomes 0x7f00000002a8, while an address above the base stays as it is. 0, an absent entry,
    // stays 0.
    symtab = fix(symtab);
    strtab = fix(strtab);
    hash = fix(hash);
    gnu_hash = fix(gnu_hash);
    auto inside = [&](uintptr_t p) { return p >= m.lo && p < m.hi; };
    // Tables outside the module's mapped range are not followed. The module then has no symbols,
    // and its frames show the file name and offset alone.
    if (!inside(symtab) || !inside(strtab) || strsz == 0)
        return;
    size_t n = 0;
    // The second word of a DT_HASH table is its chain count, which equals the number of symbols.
    if (hash && inside(hash))
        n = reinterpret_cast<const uint32_t*>(hash)[1];
    else if (gnu_hash && inside(gnu_hash))
        n = gnu_hash_symbol_count(reinterpret_cast<const uint32_t*>(gnu_hash));
    m.symbols.syms = reinterpret_cast<const ElfW(Sym)*>(symtab);
    m.symbols.count = n;
    m.symbols.strs = reinterpret_cast<const char*>(strtab);
    m.symbols.strsz = strsz;
}

int add_module(dl_phdr_info* info, size_t, void*)
{
    // A nonzero return ends dl_iterate_phdr(), so modules beyond the table's size are left out and
    // their frames print as bare addresses.
    if (g_module_count >= MAX_MODULES)
        return 1;
    Module& m = g_modules[g_module_count];
    m = Module{};
    m.base = info->dlpi_addr;
    // With hi at 0 this is an empty range, which the first PT_LOAD segment replaces. An object
    // without such a segment keeps lo above hi and is skipped below without using up its slot.
    m.lo = UINTPTR_MAX;
    const ElfW(Dyn)* dyn = nullptr;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD) {
            m.lo = std::min<uintptr_t>(m.lo, m.base + ph.p_vaddr);
            m.hi = std::max<uintptr_t>(m.hi, m.base + ph.p_vaddr + ph.p_memsz);
        } else if (ph.p_type == PT_DYNAMIC) {
            dyn = reinterpret_cast<const ElfW(Dyn)*>(m.base + ph.p_vaddr);
        }
    }
    if (m.lo >= m.hi)
        return 0;
    if (info->dlpi_name && info->dlpi_name[0]) {
        copy_name(m.name, info->dlpi_name);
    } else {
        // The main program has no name in the loader's list.
        const ssize_t n = ::readlink("/proc/self/exe", m.name, NAME_LEN - 1);
        // readlink() does not terminate the string; NAME_LEN - 1 above left room for this zero.
        m.name[n > 0 ? n : 0] = '\0';
        if (n <= 0)
            copy_name(m.name, "?");
    }
    if (dyn)
        read_dynamic(m, dyn);
    ++g_module_count;
    return 0;
}

int read_counts(dl_phdr_info* info, size_t size, void* data)
{
    auto* counts = static_cast<unsigned long long*>(data);
    // `size` tells whether the C library's structure has the counters. If not, counts[2] stays 0
    // and refresh_modules() rebuilds the table at each call.
    if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof info->dlpi_subs) {
        counts[0] = info->dlpi_adds;
        counts[1] = info->dlpi_subs;
        counts[2] = 1;
    }
    return 1;  // the counters are the same in every entry
}

const Module* find_module(uintptr_t a)
{
    for (int i = 0; i < g_module_count; ++i) {
        if (a >= g_modules[i].lo && a < g_modules[i].hi)
            return &g_modules[i];
    }
    return nullptr;
}

// The exported function or object that holds `a`, or null.
const char* find_symbol(const Module& m, uintptr_t a, uintptr_t* start)
{
    const ElfW(Sym)* best = nullptr;
    uintptr_t best_start = 0;
    for (size_t i = 0; i < m.symbols.count; ++i) {
        const ElfW(Sym)& s = m.symbols.syms[i];
        if (!elf_symbols::is_code_or_data(s) || !m.symbols.name(s))
            continue;
        const uintptr_t lo = m.base + s.st_value;
        // A symbol of size 0 counts as one byte and so matches at its exact start.
        const uintptr_t hi = lo + std::max<uintptr_t>(s.st_size, 1);
        // Of overlapping symbols the one that starts last wins: with 0x1000-0x1100 and
        // 0x1040-0x1060, address 0x1050 gets the second.
        if (a >= lo && a < hi && (!best || lo > best_start)) {
            best = &s;
            best_start = lo;
        }
    }
    if (!best)
        return nullptr;
    *start = best_start;
    return m.symbols.name(*best);
}

// ---- stack capture and the request protocol ------------------------------

std::atomic<uintptr_t> g_restorer{0};  // the kernel's return path from a handler
// 0 until prepare() has installed the handler; until then dump_other() reports other stacks as not
// available.
std::atomic<int> g_request_sig{0};

struct Frames {
    void* pc[MAX_FRAMES];
    int count = 0;
    bool from_signal = false;  // the first frame is an interrupted pc, not a return address
};

// Records the calling thread's stack. Inside a signal handler the frames of
// the handler itself are cut off, so the stack starts where the thread was
// interrupted.
__attribute__((noinline)) void capture(Frames& f)
{
    // The 16 extra entries make up for handler frames that are cut off below.
    void* raw[MAX_FRAMES + 16];
    const int n = ::backtrace(raw, MAX_FRAMES + 16);
    int start = 0;
    f.from_signal = false;
    if (const uintptr_t r = g_restorer.load(std::memory_order_relaxed)) {
        for (int i = 0; i < n; ++i) {
            const auto pc = reinterpret_cast<uintptr_t>(raw[i]);
            // backtrace() lists the innermost frame first, so a hit in the restorer's code divides
            // the handler from the interrupted code: with the hit at raw[3], the stack starts at
            // raw[4]. The first hit belongs to the innermost handler.
            if (pc >= r && pc < r + 16) {
                start = i + 1;
                f.from_signal = true;
                break;
            }
        }
    }
    f.count = std::min(n - start, MAX_FRAMES);
    for (int i = 0; i < f.count; ++i)
        f.pc[i] = raw[start + i];
}

// The answer slot. The asking thread stores the request's number; the asked
// thread claims the slot with that number, copies its frames and marks it
// done. A late answer to an abandoned request finds another number and is
// dropped.
constexpr uint32_t CLAIMED = 1u << 31;
// The low 30 bits carry the request's number, the top two its state. Request 5 takes the slot
// through 5, 0x80000005 (claimed), 0x40000005 (done) and back to 0.
constexpr uint32_t DONE = 1u << 30;
constexpr uint32_t SEQ_MASK = DONE - 1;

std::atomic<uint32_t> g_slot{0};
std::atomic<uint32_t> g_seq{0};
// Filled by the thread that claimed the slot, before it stores DONE; the asking thread reads it
// after seeing DONE.
Frames g_answer;

void request_handler(int, siginfo_t* si, void*)
{
    const int saved_errno = errno;
    // Accepts just a value queued by this process. The same signal sent with plain kill() carries
    // no request number and is ignored.
    if (si && si->si_code == SI_QUEUE && si->si_pid == ::getpid()) {
        const auto seq = static_cast<uint32_t>(si->si_value.sival_int);
        // Captured into a local first, so the slot stays claimed just for the copy and not for the
        // slow unwinding.
        Frames mine;
        capture(mine);
        uint32_t expected = seq;
        if (g_slot.compare_exchange_strong(expected, seq | CLAIMED, std::memory_order_acquire)) {
            g_answer = mine;
            // Release order makes the copied frames visible to the asking thread before it can see
            // DONE.
            g_slot.store(seq | DONE, std::memory_order_release);
        }
    }
    // The interrupted code may be about to read errno after a failed call of its own.
    errno = saved_errno;
}

void write_thread_name(Out& out, pid_t tid)
{
    // The path is put together by hand because snprintf() is not async-signal-safe; thread 123
    // gives /proc/self/task/123/comm.
    char path[64] = "/proc/self/task/";
    size_t n = std::strlen(path);
    char digits[16];
    int d = 0;
    for (auto v = static_cast<unsigned>(tid); v; v /= 10)
        digits[d++] = static_cast<char>('0' + v % 10);
    while (d)
        path[n++] = digits[--d];
    // Six bytes: the five characters and the terminating zero.
    std::memcpy(path + n, "/comm", 6);
    char name[32] = {};
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ssize_t r;
        do {
            r = ::read(fd, name, sizeof name - 1);
        } while (r < 0 && errno == EINTR);
        ::close(fd);
        if (r > 0) {
            name[r] = '\0';
            if (char* nl = std::strchr(name, '\n'))
                *nl = '\0';
        }
    }
    out.str("Thread ").dec(static_cast<unsigned>(tid)).str(" \"").str(name).str("\"");
}

void write_frames(Out& out, const Frames& f, bool symbols)
{
    for (int i = 0; i < f.count; ++i) {
        const auto pc = reinterpret_cast<uintptr_t>(f.pc[i]);
        // A return address points after the call; look up the call itself.
        const uintptr_t at = (i == 0 && f.from_signal) || pc == 0 ? pc : pc - 1;
        out.str("  #").dec(static_cast<unsigned>(i)).str(i < 10 ? "  " : " ").hex(pc, 16);
        const Module* m = symbols ? find_module(at) : nullptr;
        if (m) {
            // Offsets are taken from pc itself, not from the lookup address, so a call that ends a
            // function can show an offset equal to the function's size.
            out.str(" ").str(m->name).str("+").hex(pc - m->base);
            uintptr_t start = 0;
            if (const char* sym = find_symbol(*m, at, &start))
                out.str(" (").str(sym).str("+").hex(pc - start).str(")");
        }
        out.str("\n");
    }
    if (f.count == 0)
        out.str("  (no frames)\n");
}

uint32_t next_seq()
{
    uint32_t s = (g_seq.fetch_add(1, std::memory_order_relaxed) + 1) & SEQ_MASK;
    // After the 30 bits wrap the number can be 0, which stands for an empty slot, so the next one
    // is taken.
    if (s == 0)
        s = (g_seq.fetch_add(1, std::memory_order_relaxed) + 1) & SEQ_MASK;
    return s;
}

bool wait_for_answer(uint32_t seq, long wait_ms)
{
    const long long deadline = now_ms() + wait_ms;
    // Polls with short sleeps because a condition variable may not be used in a signal handler.
    while (g_slot.load(std::memory_order_acquire) != (seq | DONE)) {
        if (now_ms() >= deadline)
            return false;
        pause_us(200);
    }
    return true;
}

// Asks thread `tid` for its stack and writes it. Holding the lock.
void dump_other(Out& out, pid_t tid, bool symbols)
{
    const int sig = g_request_sig.load(std::memory_order_relaxed);
    write_thread_name(out, tid);
    if (sig <= 0) {
        out.str(": stack not available\n\n");
        return;
    }
    const uint32_t seq = next_seq();
    // Stored before the signal goes out: a thread that answered sooner would not find its number
    // and would drop the answer.
    g_slot.store(seq, std::memory_order_release);
    siginfo_t si;
    std::memset(&si, 0, sizeof si);
    si.si_signo = sig;
    si.si_code = SI_QUEUE;
    si.si_pid = ::getpid();
    si.si_uid = ::getuid();
    si.si_value.sival_int = static_cast<int>(seq);
    // This call reaches one given thread and carries a value along. It is made directly because
    // the thread is known here by its kernel id, not by a pthread_t.
    if (::syscall(SYS_rt_tgsigqueueinfo, ::getpid(), tid, sig, &si) != 0) {
        const bool gone = errno == ESRCH;
        g_slot.store(0, std::memory_order_release);
        out.str(gone ? ": ended before it could answer\n\n" : ": could not be asked for its stack\n\n");
        return;
    }
    bool answered = wait_for_answer(seq, ANSWER_WAIT_MS);
    if (!answered) {
        // Withdraws the request. If the exchange succeeds, nobody had claimed it, and a handler
        // that runs later finds another number. If it fails, the slot is claimed or already done,
        // and a short further wait is worthwhile.
        uint32_t expected = seq;
        if (!g_slot.compare_exchange_strong(expected, 0, std::memory_order_acq_rel))
            answered = wait_for_answer(seq, LATE_ANSWER_WAIT_MS);  // it claimed the slot just now
    }
    if (!answered) {
        g_slot.store(0, std::memory_order_release);
        out.str(": did not answer within ").dec(ANSWER_WAIT_MS).str(" ms\n\n");
        return;
    }
    const Frames f = g_answer;
    g_slot.store(0, std::memory_order_release);
    out.str(":\n");
    write_frames(out, f, symbols);
    out.str("\n");
}

// The record that getdents64 writes. d_name runs on past its declared single byte, and d_reclen
// gives the distance to the next record.
struct linux_dirent64_raw {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// Gives 0 for anything but a positive decimal number, which drops the entries "." and "..". The
// range is checked at each digit, so a long string stops early.
pid_t parse_tid(const char* s)
{
    long v = 0;
    if (!*s)
        return 0;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9')
            return 0;
        v = v * 10 + (*s - '0');
        if (v > 0x7fffffff)
            return 0;
    }
    return static_cast<pid_t>(v);
}

// ---- fault log and handlers ------------------------------------------------

std::atomic<int> g_fault_fd{-1};

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGFPE, SIGABRT, SIGBUS, SIGILL};
struct sigaction g_previous[NSIG];
bool g_fatal_installed[NSIG] = {};
std::atomic<bool> g_usr1_installed{false};

const char* signal_name(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGUSR1: return "SIGUSR1";
    default: return "?";
    }
}

void write_signal_title(int fd, const char* lead, int sig)
{
    Out out(fd);
    out.str(lead).dec(static_cast<unsigned>(sig)).str(" (").str(signal_name(sig)).str(")");
    out.str(" in process ").dec(static_cast<unsigned>(::getpid()));
    out.str(", thread ").dec(static_cast<unsigned>(thread_id())).str("\n");
}

void fatal_handler(int sig, siginfo_t* si, void*)
{
    const int saved_errno = errno;
    // Put the earlier handler back first: a fault inside this dump, or the
    // same signal in another thread, then takes its normal course at once.
    ::sigaction(sig, &g_previous[sig], nullptr);
    // Without a log the dump is skipped, but the signal still goes on to the earlier handler.
    const int fd = g_fault_fd.load(std::memory_order_acquire);
    if (fd >= 0) {
        write_signal_title(fd, "Fatal signal ", sig);
        dump_all_threads(fd, nullptr);
    }
    errno = saved_errno;
    // A fault of the program itself recurs when the handler returns. A signal
    // that was sent (raise, abort, kill) is sent again; it stays pending while
    // this handler runs and is delivered on return.
    if (!si || si->si_code <= 0)
        ::syscall(SYS_tgkill, ::getpid(), thread_id(), sig);
}

void usr1_handler(int sig, siginfo_t*, void*)
{
    const int saved_errno = errno;
    const int fd = g_fault_fd.load(std::memory_order_acquire);
    if (fd >= 0) {
        write_signal_title(fd, "Stacks requested by signal ", sig);
        dump_all_threads(fd, nullptr);
    }
    errno = saved_errno;
}

bool install(int sig, void (*fn)(int, siginfo_t*, void*), struct sigaction* previous, int extra_flags = 0)
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = fn;
    // SA_ONSTACK lets the handler run after a stack overflow, on threads that have an alternate
    // stack. SA_NODEFER is left out, so the signal is blocked while its handler runs; the resend
    // in fatal_handler() relies on that.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | extra_flags;
    sigemptyset(&sa.sa_mask);
    return ::sigaction(sig, &sa, previous) == 0;
}

// Set just for a stack mapped by ensure_alt_stack(), so release_alt_stack() leaves one that
// somebody else installed alone. The length includes the guard page.
thread_local void* t_alt_stack = nullptr;
thread_local size_t t_alt_stack_len = 0;

}  // namespace

int request_signal()
{
    // SIGRTMIN is a run-time value in the C library, hence a function and not a constant.
    return SIGRTMIN + REQUEST_OFFSET;
}

bool prepare()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        // The first backtrace() loads the unwinder (dlopen, malloc): do it
        // here and never for the first time in a signal handler.
        void* warm[4];
        ::backtrace(warm, 4);

        const int sig = request_signal();
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = request_handler;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
        sigemptyset(&sa.sa_mask);
        if (::sigaction(sig, &sa, nullptr) == 0) {
            struct sigaction now;
            // Read back because the C library fills in sa_restorer itself. capture() looks for
            // this address to find where the handler's frames end.
            if (::sigaction(sig, nullptr, &now) == 0)
                g_restorer.store(reinterpret_cast<uintptr_t>(now.sa_restorer));
            // Stored after the handler is in place: a nonzero value lets dump_other() send the
            // signal, whose default action would end the process.
            g_request_sig.store(sig);
            ok = true;
        }
    });
    // Outside call_once, so a repeated call picks up libraries loaded since the last one.
    refresh_modules();
    return ok;
}

bool ensure_alt_stack()
{
    stack_t current;
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return true;
    const long page = ::sysconf(_SC_PAGESIZE);
    size_t size = ALT_STACK_SIZE;
#ifdef _SC_SIGSTKSZ
    // The size a signal frame needs depends on the processor's register state; four times the
    // system's figure is used where that exceeds 128 KiB.
    if (const long min = ::sysconf(_SC_SIGSTKSZ); min > 0)
        size = std::max(size, static_cast<size_t>(min) * 4);
#endif
    // Rounds up to whole pages: with 4096-byte pages 131072 stays, and 131073 becomes 135168.
    size = (size + page - 1) / page * page;
    void* p = ::mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (p == MAP_FAILED)
        return false;
    ::mprotect(p, page, PROT_NONE);  // guard below the stack
    stack_t st;
    // ss_sp is the lowest address of the stack, here just above the guard page. The stack grows
    // down, so an overflow faults there instead of overwriting other memory.
    st.ss_sp = static_cast<char*>(p) + page;
    st.ss_flags = 0;
    st.ss_size = size;
    if (::sigaltstack(&st, nullptr) != 0) {
        ::munmap(p, size + page);
        return false;
    }
    t_alt_stack = p;
    t_alt_stack_len = size + page;
    return true;
}

void release_alt_stack()
{
    if (!t_alt_stack)
        return;
    stack_t st;
    std::memset(&st, 0, sizeof st);
    // Disabled before the memory is unmapped, or a signal in between would run on a stack that is
    // gone. Works on the calling thread's stack alone.
    st.ss_flags = SS_DISABLE;
    ::sigaltstack(&st, nullptr);
    ::munmap(t_alt_stack, t_alt_stack_len);
    t_alt_stack = nullptr;
    t_alt_stack_len = 0;
}

void refresh_modules()
{
    // Without the lock the old snapshot stays in use.
    if (acquire(LOCK_WAIT_MS) != Hold::got)
        return;
    unsigned long long counts[3] = {0, 0, 0};
    ::dl_iterate_phdr(read_counts, counts);
    // Equal counts of added and removed objects mean that the loader's list has not changed, so
    // the table still holds.
    if (g_counts_known && counts[2] && counts[0] == g_adds && counts[1] == g_subs) {
        release();
        return;
    }
    g_modules_valid = false;
    g_module_count = 0;
    ::dl_iterate_phdr(add_module, nullptr);
    // These were read before the table was filled. A library loaded in between makes the next
    // comparison fail, which leads to a rebuild.
    g_adds = counts[0];
    g_subs = counts[1];
    g_counts_known = counts[2] != 0;
    g_modules_valid = true;
    release();
}

bool dump_all_threads(int fd, const char* title)
{
    if (fd < 0)
        return false;
    Out out(fd);
    if (title)
        out.str(title).str("\n");
    const Hold hold = acquire(LOCK_WAIT_MS);
    // While another thread holds the lock it may be rewriting the table, so this thread's frames
    // are then printed without names.
    const bool symbols = hold != Hold::busy && g_modules_valid;
    const pid_t me = thread_id();

    Frames own;
    capture(own);
    write_thread_name(out, me);
    out.str(" (this thread):\n");
    write_frames(out, own, symbols);
    out.str("\n");
    // "mine" ends here as well: the outer holder may be in the middle of a request, and a new one
    // would overwrite its slot. The lock is left for that holder to release.
    if (hold != Hold::got) {
        out.str("Other threads not shown: another stack dump is in progress\n\n");
        out.flush();
        return out.ok();
    }

    const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        out.str("Other threads not shown: /proc/self/task cannot be read\n\n");
    } else {
        alignas(8) char buf[4096];
        for (;;) {
            // Called directly because opendir() allocates memory.
            const long n = ::syscall(SYS_getdents64, dir, buf, sizeof buf);
            if (n <= 0)
                break;
            for (long pos = 0; pos < n;) {
                const auto* d = reinterpret_cast<const linux_dirent64_raw*>(buf + pos);
                pos += d->d_reclen;
                const pid_t tid = parse_tid(d->d_name);
                if (tid > 0 && tid != me)
                    dump_other(out, tid, symbols);
            }
        }
        ::close(dir);
    }
    out.flush();
    release();
    // Tells whether the text was written, not whether each thread answered.
    return out.ok();
}

void set_fault_fd(int fd)
{
    // The lock keeps the old descriptor from being closed under a dump that holds it. If it cannot
    // be had, the new descriptor is still put in place and the old one stays open.
    const Hold hold = acquire(LOCK_WAIT_MS);
    const int old = g_fault_fd.exchange(fd, std::memory_order_acq_rel);
    if (old >= 0 && old != fd && hold == Hold::got)
        ::close(old);
    if (hold == Hold::got)
        release();
}

int fault_fd()
{
    return g_fault_fd.load(std::memory_order_acquire);
}

bool install_fatal_handlers()
{
    // Each signal once per process: a second installation would record this
    // handler as the one to put back.
    for (int sig : FATAL_SIGNALS) {
        if (g_fatal_installed[sig])
            continue;
        // A failure leaves the signals before it installed; a later call skips those and tries the
        // rest.
        if (!install(sig, fatal_handler, &g_previous[sig]))
            return false;
        g_fatal_installed[sig] = true;
    }
    return true;
}

bool install_usr1_handler()
{
    if (g_usr1_installed.load())
        return true;
    // The process goes on after this dump: a blocking call that the signal
    // interrupted is resumed rather than failing with EINTR.
    if (!install(SIGUSR1, usr1_handler, nullptr, SA_RESTART))
        return false;
    g_usr1_installed.store(true);
    return true;
}

}  // namespace stackdump
