// What the record tabs (History, Health, Benchmark) cost when they are shown
// with many stored sessions (not a test: it prints figures). For each tab,
// on the offscreen platform: the time from its show until it shows the
// sessions, and the longest the GUI thread did not answer from the show until
// 300 ms after that (a 1 ms timer's longest gap: the dashboard's glide stalls
// that long); then the
// same for a second show with the folder unchanged and for a show after one
// more session was stored; and, in a run without the timer, the processor
// time the GUI thread spends on a first show (its busy time, which the
// machine's load hardly changes). Median of the runs. Each tab is measured on its
// own and then inside the Pro settings sidebar (its style sheets, its tabs),
// where the program shows it.
//
//   build/tests/bench_record_panels [sessions] [runs]     (default 10000, 3)
#include "support/sessions.h"
#include "support/sidebar_services.h"
#include "support/testenv.h"

#include "launcher/hooks.h"
#include "zandrel/config.h"
#include "zandrel_pro/ui/benchmark_panel.h"
#include "zandrel_pro/ui/health_panel.h"
#include "zandrel_pro/ui/history_panel.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {

struct Figure {
    double shown_ms = 0;  // show until the sessions are on screen
    double stall_ms = 0;  // longest gap of a 1 ms timer meanwhile
    double cpu_ms = 0;    // processor time of the GUI thread meanwhile, in a run without the timer
};

// Processor time of the calling thread, in milliseconds: what the GUI thread
// did, however loaded the machine is.
double thread_cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Runs `show`, then the event loop until `ready` holds (at most 20 s), and
// times it; with `busy`, only the GUI thread's processor time is taken (no
// 1 ms timer adds its own).
Figure show_until(const std::function<void()>& show, const std::function<bool()>& ready, bool busy = false)
{
    QElapsedTimer clock;
    QElapsedTimer since_tick;
    double longest = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longest = std::max(longest, double(since_tick.nsecsElapsed()) / 1e6);
        since_tick.restart();
    });
    if (!busy)
        heartbeat.start(1);
    // The loop sleeps between events; a 2 ms look at `ready` ends it.
    QEventLoop loop;
    QTimer look;
    look.setInterval(2);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (ready() || clock.elapsed() >= 20000)
            loop.quit();
    });
    const double cpu_at_start = thread_cpu_ms();
    clock.start();
    since_tick.start();
    look.start();
    show();
    if (!ready())
        loop.exec();
    look.stop();
    Figure f;
    f.shown_ms = double(clock.nsecsElapsed()) / 1e6;
    // Work still under way (a tab that shows old cards while it reads) may
    // stall the thread after that.
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    f.stall_ms = longest;
    f.cpu_ms = thread_cpu_ms() - cpu_at_start;
    return f;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void store_sessions(int n)
{
    sessions::reset();
    const double start = sessions::at(2023, 1, 1, 8, 0);
    for (int i = 0; i < n; ++i)
        sessions::store(sessions::record(start + i * 3600.0, 1800 + i % 600, 70 + i % 20, 55 + i % 10, 75 + i % 15,
                                         60 + i % 12, 1800));
}

struct Tab {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> make;
    // Whether the tab shows `n` sessions.
    std::function<bool(QWidget&, int n)> shows;
};

void run(const Tab& tab, int n, int runs)
{
    std::vector<double> first_ms, first_stall, first_cpu, again_ms, again_stall, more_ms, more_stall;
    for (int r = 0; r < runs; ++r) {
        store_sessions(n);
        std::unique_ptr<QWidget> w = tab.make();
        w->resize(600, 800);
        const auto show = [&] { w->show(); };
        const Figure first = show_until(show, [&] { return tab.shows(*w, n); });
        w->hide();
        const Figure again = show_until(show, [&] { return tab.shows(*w, n); });
        w->hide();
        sessions::store(sessions::record(sessions::at(2030, 1, 1, 8, 0), 600, 80, 60, 80, 60, 600));
        const Figure more = show_until(show, [&] { return tab.shows(*w, n + 1); });
        // The GUI thread's work for a first show, in a run of its own.
        store_sessions(n);
        std::unique_ptr<QWidget> fresh = tab.make();
        fresh->resize(600, 800);
        const Figure busy = show_until([&] { fresh->show(); }, [&] { return tab.shows(*fresh, n); }, true);
        first_ms.push_back(first.shown_ms);
        first_stall.push_back(first.stall_ms);
        first_cpu.push_back(busy.cpu_ms);
        again_ms.push_back(again.shown_ms);
        again_stall.push_back(again.stall_ms);
        more_ms.push_back(more.shown_ms);
        more_stall.push_back(more.stall_ms);
    }
    std::printf("%-10s first show %7.1f ms (GUI thread stalled up to %6.1f ms, busy %6.1f ms), unchanged folder "
                "%7.1f ms (%6.1f), one more session %7.1f ms (%6.1f)\n",
                tab.name, median(first_ms), median(first_stall), median(first_cpu), median(again_ms),
                median(again_stall), median(more_ms), median(more_stall));
}

// The same tabs as the program shows them: picked in the Pro settings
// sidebar, with its style sheets over them.
void run_in_sidebar(const std::vector<Tab>& tabs, int n, int runs)
{
    Config cfg(testenv::root() + "/sidebar-config.yaml");
    auto machine = std::make_shared<fakesidebar::Machine>();
    for (const Tab& tab : tabs) {
        std::vector<double> first_ms, first_stall, first_cpu, again_ms, again_stall;
        for (int r = 0; r < runs; ++r) {
            store_sessions(n);
            std::unique_ptr<ProSidebar> s = fakesidebar::build_sidebar(cfg, machine);
            s->resize(560, 900);
            s->show();
            QTabWidget* pro_tabs = s->pro_tabs();
            int index = -1;
            for (int i = 0; i < pro_tabs->count(); ++i)
                if (pro_tabs->tabText(i) == QLatin1String(tab.name))
                    index = i;
            QWidget* panel = pro_tabs->widget(index);
            const auto show = [&] { pro_tabs->setCurrentIndex(index); };
            const Figure first = show_until(show, [&] { return tab.shows(*panel, n); });
            pro_tabs->setCurrentIndex(0);
            const Figure again = show_until(show, [&] { return tab.shows(*panel, n); });
            // The GUI thread's work for a first show, in a sidebar of its own.
            std::unique_ptr<ProSidebar> t = fakesidebar::build_sidebar(cfg, machine);
            t->resize(560, 900);
            t->show();
            QWidget* fresh = t->pro_tabs()->widget(index);
            const Figure busy = show_until([&] { t->pro_tabs()->setCurrentIndex(index); },
                                           [&] { return tab.shows(*fresh, n); }, true);
            first_ms.push_back(first.shown_ms);
            first_stall.push_back(first.stall_ms);
            first_cpu.push_back(busy.cpu_ms);
            again_ms.push_back(again.shown_ms);
            again_stall.push_back(again.stall_ms);
        }
        std::printf("%-10s in the sidebar: first show %7.1f ms (GUI thread stalled up to %6.1f ms, busy %6.1f ms), "
                    "unchanged folder %7.1f ms (%6.1f)\n",
                    tab.name, median(first_ms), median(first_stall), median(first_cpu), median(again_ms),
                    median(again_stall));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    testenv::prepare();
    QApplication app(argc, argv);
    testenv::fresh();
    testenv::use_host("ryzen-radeon");
    hooks::register_pro_keys();
    testenv::FakeToolsOnly no_tools;  // the FPS tab's GPU list finds no tool
    const int n = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::printf("record tabs with %d stored sessions, offscreen, median of %d runs\n", n, runs);

    const std::vector<Tab> tabs = {
        {"History", [] { return std::make_unique<HistoryPanel>(); },
         [](QWidget& w, int count) {
             auto* t = w.findChild<QTableView*>();
             return t && t->model() && t->model()->rowCount() == count;
         }},
        {"Benchmark", [] { return std::make_unique<BenchmarkPanel>(); },
         [](QWidget& w, int count) {
             auto* c = w.findChild<QComboBox*>();
             return c && c->count() == count;
         }},
        // The Health tab shows its cards once it has read the sessions; the
        // figures do not tell one more session apart.
        {"Health", [] { return std::make_unique<HealthPanel>(); },
         [](QWidget& w, int) {
             auto* s = w.findChild<QScrollArea*>();
             return s && s->isVisible();
         }},
    };
    for (const Tab& tab : tabs)
        run(tab, n, runs);
    run_in_sidebar(tabs, n, runs);
    sessions::reset();
    return 0;
}
