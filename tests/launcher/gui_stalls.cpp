// Lists every time the GUI thread kept the program from answering for more
// than 16 ms (one frame at 60 Hz) while the whole program starts and then
// runs settled (not a test: it prints figures). It is the program's entry,
// unchanged, with a probe: a thread that posts a call to the GUI thread every
// few milliseconds and times how long each call waits to be run. A call that
// waits longer than 16 ms marks a stall; 30 ms into a stall and every 50 ms
// after, the probe takes the GUI thread's stack (zandrel_pro/stackdump) and
// names the program's own frames on it, innermost first; a stall lists the
// places it was found at, the most frequent first, with how often.
//
//   scripts/measure-stalls.sh [host] [seconds]
//
// or by hand, in the program's environment (ZANDREL_TEST and a host root):
//
//   ZANDREL_STALLS_OUT=FILE ZANDREL_STALLS_SECONDS=70 build/tests/gui_stalls --foreground
//
// After ZANDREL_STALLS_SECONDS (default 70) it writes the list to
// ZANDREL_STALLS_OUT (default: standard error) and ends the program as
// SIGTERM would. Times count from the moment the Qt application exists; the
// first stall is the build of the window before the event loop first runs.
//
// With ZANDREL_STALLS_OPEN_SETTINGS_AT=<s>[,<s>...], the settings panel is
// opened at the first of those seconds (as Ctrl+, opens it), closed at the
// next, opened again at the one after, and so on, and the stalls of the 3 s
// after each are listed on their own: the panel's first opening, its
// closing, a later opening.
#include "launcher/entry.h"
#include "zandrel/window.h"
#include "zandrel_pro/stackdump.h"

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double STALL_MS = 16.0;
constexpr double SAMPLE_AFTER_MS = 30.0;
constexpr double SAMPLE_EVERY_MS = 50.0;
// The start is this long; the settled part is what follows.
constexpr double START_S = 10.0;
// The stalls of this long after the settings panel's opening count as the
// opening's.
constexpr double OPENING_S = 3.0;

struct Stall {
    double at_ms;   // when the late call was posted
    double len_ms;  // how long it waited
    std::string where;
};

std::atomic<unsigned> g_answered{0};
std::atomic<long long> g_answered_ns{0};
Clock::time_point g_t0;

double ms_since_t0(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(t - g_t0).count();
}

// A function name without its parameters, template arguments or return type.
std::string short_name(const char* mangled)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> d(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    std::string s = status == 0 && d ? d.get() : mangled;
    if (const size_t paren = s.find('('); paren != std::string::npos)
        s.erase(paren);
    if (const size_t space = s.rfind(' '); space != std::string::npos)
        s.erase(0, space + 1);
    return s;
}

// The program's own frames on the GUI thread's stack (its thread id is the
// process id), innermost first: "a < b < c".
std::string gui_thread_frames()
{
    const int fd = ::memfd_create("stalls", MFD_CLOEXEC);
    if (fd < 0)
        return "?";
    stackdump::dump_all_threads(fd, nullptr);
    const off_t size = ::lseek(fd, 0, SEEK_END);
    std::string text(static_cast<size_t>(std::max<off_t>(size, 0)), '\0');
    if (size > 0)
        (void)::pread(fd, text.data(), text.size(), 0);
    ::close(fd);

    const std::string head = "Thread " + std::to_string(::getpid()) + " ";
    size_t at = text.find(head);
    if (at == std::string::npos)
        return "?";
    const size_t end = text.find("\nThread ", at + 1);
    const std::string section = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    std::vector<std::string> names, any;
    size_t pos = 0;
    while ((pos = section.find(" (", pos)) != std::string::npos && names.size() < 5) {
        const size_t plus = section.find('+', pos);
        const size_t line_end = section.find('\n', pos);
        if (plus == std::string::npos || plus > line_end) {
            pos = line_end;
            continue;
        }
        const std::string sym = section.substr(pos + 2, plus - pos - 2);
        pos = line_end;
        // Our own code: the namespaces and classes of this program.
        const std::string name = short_name(sym.c_str());
        static const char* const OURS[] = {"Zandrel", "Pro",       "Gauge",     "Sidebar",  "Panel",    "Fps",
                                           "launcher", "app::",    "runner::",  "hwinfo::", "dimm",     "smbus",
                                           "fan_sensor", "cpu_power", "mangohud", "gpu::",   "Session",  "Health",
                                           "History",  "Benchmark", "record_view", "link_utils", "Tab", "Burnin",
                                           "Theme",    "reskin",   "Dashboard", "Net",      "Alert",    "Crash"};
        bool ours = false;
        for (const char* o : OURS)
            ours = ours || name.find(o) != std::string::npos;
        if (ours && (names.empty() || names.back() != name))
            names.push_back(name);
        // The innermost frames that name something, below the dump's own.
        if (!ours && any.size() < 3 && name.find("stackdump") == std::string::npos
            && name.find("sig") != 0 && name.find("__") != 0)
            any.push_back(name);
    }
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : " < ") + n;
    if (!out.empty())
        return out;
    for (const std::string& n : any)
        out += (out.empty() ? "" : " < ") + n;
    return out.empty() ? "(no named frame)" : "(Qt or the system only: " + out + ")";
}

void print(FILE* out, const char* title, const std::vector<Stall>& stalls)
{
    double total = 0, longest = 0;
    for (const Stall& s : stalls) {
        total += s.len_ms;
        longest = std::max(longest, s.len_ms);
    }
    std::fprintf(out, "%s: %zu stalls over %.0f ms, %.1f ms in all, longest %.1f ms\n", title, stalls.size(), STALL_MS,
                 total, longest);
    for (const Stall& s : stalls)
        std::fprintf(out, "  at %9.1f ms  %7.1f ms  %s\n", s.at_ms, s.len_ms, s.where.c_str());
}

// Opens or closes the settings panel as its shortcut does (from the GUI
// thread).
void open_settings()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<Zandrel*>(w); window && window->isVisible()) {
            window->toggle_settings();
            return;
        }
}

void watch(double seconds, QByteArray out_path, std::vector<double> toggle_at)
{
    std::vector<Stall> before_loop, start, settled;
    std::vector<std::vector<Stall>> toggled(toggle_at.size());
    unsigned seq = 0;
    bool first = true;
    size_t toggles = 0;
    for (;;) {
        const Clock::time_point posted = Clock::now();
        if (ms_since_t0(posted) > seconds * 1000.0)
            break;
        if (toggles < toggle_at.size() && ms_since_t0(posted) >= toggle_at[toggles] * 1000.0) {
            ++toggles;
            QMetaObject::invokeMethod(QCoreApplication::instance(), open_settings, Qt::QueuedConnection);
        }
        const unsigned mine = ++seq;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [mine] {
                g_answered_ns.store(Clock::now().time_since_epoch().count());
                g_answered.store(mine);
            },
            Qt::QueuedConnection);
        std::map<std::string, int> seen;  // where the GUI thread was found, how often
        double next_sample = SAMPLE_AFTER_MS;
        while (g_answered.load() != mine) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            if (ms_since_t0(Clock::now()) - ms_since_t0(posted) > next_sample) {
                next_sample += SAMPLE_EVERY_MS;
                ++seen[gui_thread_frames()];
            }
        }
        std::vector<std::pair<int, std::string>> places;
        for (const auto& [place, count] : seen)
            places.emplace_back(count, place);
        std::sort(places.begin(), places.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::string where;
        for (size_t i = 0; i < places.size() && i < 3; ++i)
            where += (i ? "; " : "") + places[i].second + (places.size() > 1 || places[i].first > 1
                                                                ? " (" + std::to_string(places[i].first) + "x)"
                                                                : std::string());
        const Clock::time_point answered{Clock::duration(g_answered_ns.load())};
        const double len = std::chrono::duration<double, std::milli>(answered - posted).count();
        if (len > STALL_MS) {
            const Stall s{ms_since_t0(posted), len, where.empty() ? "(shorter than the sampling point)" : where};
            std::vector<Stall>* in = first ? &before_loop : s.at_ms < START_S * 1000.0 ? &start : &settled;
            for (size_t i = 0; i < toggle_at.size(); ++i)
                if (s.at_ms >= toggle_at[i] * 1000.0 - 1.0 && s.at_ms < (toggle_at[i] + OPENING_S) * 1000.0)
                    in = &toggled[i];
            in->push_back(s);
        }
        first = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }

    FILE* out = out_path.isEmpty() ? stderr : std::fopen(out_path.constData(), "w");
    if (!out)
        out = stderr;
    print(out, "build of the window, until the event loop first ran", before_loop);
    print(out, "start (the first 10 s, the build above left out)", start);
    char title[96];
    std::snprintf(title, sizeof title, "settled (%.0f s to %.0f s)", START_S, seconds);
    print(out, title, settled);
    for (size_t i = 0; i < toggle_at.size(); ++i) {
        const char* what = i == 0 ? "first opening" : i % 2 ? "closing" : "opening again";
        std::snprintf(title, sizeof title, "%s of the settings panel (%.1f s to %.1f s)", what, toggle_at[i],
                      toggle_at[i] + OPENING_S);
        print(out, title, toggled[i]);
    }
    if (out != stderr)
        std::fclose(out);
    // Ends the program as SIGTERM would.
    ::kill(::getpid(), SIGTERM);
}

void start_probe()
{
    g_t0 = Clock::now();
    stackdump::prepare();
    const QByteArray seconds = qgetenv("ZANDREL_STALLS_SECONDS");
    const double s = seconds.isEmpty() ? 70.0 : std::max(1.0, seconds.toDouble());
    std::vector<double> toggle_at;
    for (const QByteArray& at : qgetenv("ZANDREL_STALLS_OPEN_SETTINGS_AT").split(','))
        if (!at.trimmed().isEmpty())
            toggle_at.push_back(at.toDouble());
    std::thread(watch, s, qgetenv("ZANDREL_STALLS_OUT"), toggle_at).detach();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(start_probe)

int main(int argc, char** argv)
{
    launcher::main(argc, argv);
}
