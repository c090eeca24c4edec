// The whole program on a home where every file it reads from the user's
// folders is hostile: one start per kind of file (a FIFO, a link to
// /dev/zero, 100 MB, a folder, a file it may not read, invalid UTF-8, deep
// nesting), all of that kind at once, started a few at a time on an Xvfb of
// this test's own, beside a start on ordinary files. Each start shows its
// window (it prints after how long; a start that waits on a file never
// shows one, which the hang bound ends), having spent no more than a second
// of processor time beyond the ordinary start by then (a clock that a busy
// machine does not stretch), and stays under 250 MB at its peak (in a
// sanitizer build: within 50 MB of the ordinary start's), also after the
// record tabs (Health, History, Benchmark, Crashes) have read their files;
// it ends normally when asked; and no file of the user's is lost: each is
// where and as it was, except the settings and the hot-spot history, which
// the program could not read and kept aside as <name>.broken-<date>, byte
// for byte, and its own autostart entry, which it writes anew while that
// reads as text.
//
// Run as root (the test machines), the program runs as the user nobody:
// root reads a file of mode 000 all the same.
//
// And the program on a home with a settings file with one bad line and a
// hot-spot history it cannot read: both are kept aside, the settings that
// still read keep their values, and the window names both kept copies.
#include "support/testenv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <xcb/xcb.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <algorithm>
#include <map>
#include <set>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Beyond an ordinary start's processor time before the window, scaled as
// a sanitizer build slows every step (reading 100 MB whole costs seconds
// either way).
constexpr qint64 EXTRA_CPU_MS = 1000 * testenv::SANITIZER_SCALE;
// Starts running side by side: few, so that on a loaded machine (or under a
// sanitizer) no start is starved into looking hung.
constexpr int AT_ONCE = 3;
constexpr qint64 PEAK_RSS_KB = 250 * 1024;
// A sanitizer build shadows every byte and keeps freed memory in
// quarantine, so its peak is not the program's: there a start's peak is
// held to the ordinary start's plus this (a 100 MB file read whole would
// pass it).
constexpr qint64 EXTRA_PEAK_KB = 50 * 1024;
constexpr qint64 HUGE_BYTES = 100 * 1000 * 1000;

// What may become of a file after a run.
enum class Fate {
    Intact,    // there as it was
    Private,   // there as it was; a regular file the program may write is
               // made the user's alone (0600)
    KeptOrRead,  // kept aside byte for byte when it could not be read
    Consumed,  // the crash box's judgement removes what it judged
    Cache,     // the program's own cache or copy, rebuilt at will
    OwnEntry,  // the program's own desktop entry: written anew at each start
               // while it reads as on, else there as it was
};

struct UserFile {
    const char* path;  // below the home directory
    const char* content;  // as the program or the user writes it
    Fate fate;
};

// Every file the program reads from the user's folders (and the runtime
// folder holds only locks and logs, which belong to other tests).
const UserFile FILES[] = {
    {".config/zandrel/config.yaml",
     "first_run_done: true\ngpu_backend: amdgpu\ngpu_card: card0\npoll_ms: 700\ntray_warning_shown: true\n",
     Fate::KeptOrRead},
    {".config/zandrel/burnin.json",
     "{\n  \"enabled\": false,\n  \"interval_minutes\": 30.0,\n  \"duration_seconds\": 8,\n  \"animation\": \"matrix\"\n}",
     Fate::Intact},
    {".config/zandrel/fps.json", "{\"gpu_pci\": \"0000:03:00.0\", \"gpu_name\": \"Radeon RX 7800 XT\"}", Fate::Intact},
    {".config/zandrel/cpu_fan_sensor.json", "{\"chip\": \"nct6799\", \"label\": \"CPU_FAN\"}", Fate::Intact},
    {".config/zandrel/auto_fps.json", "{\"layer\": \"/nowhere.json\", \"config\": \"/nowhere.conf\", \"launchers\": []}",
     Fate::Intact},
    {".config/zandrel/hwinfo.json", "{\"ram\": \"32 GB DDR5\", \"modules\": [\"16 GB DDR5 6000 MT/s\"]}", Fate::Cache},
    {".config/zandrel/update-check.json", "{\"checked_at\": 1700000000.0, \"ok\": false, \"data\": null}", Fate::Cache},
    {".config/autostart/zandrel-pro.desktop", "[Desktop Entry]\nType=Application\nName=Zandrel Pro\nExec=nothing\n",
     Fate::OwnEntry},
    {".local/share/applications/other.desktop", "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n",
     Fate::Intact},
    {".local/share/zandrel/sessions/session_1700000000.json",
     "{\n  \"started_at\": 1700000000.0,\n  \"ended_at\": 1700003600.0,\n  \"samples\": 3600\n}", Fate::Intact},
    {".local/share/zandrel/crashes/crash_20231114-221320.json",
     "{\"samples\": [{\"ts\": 1700000000.0, \"cpu_t\": 91.0, \"gpu_t\": 88.0, \"cpu_u\": 50.0, \"mem\": 40.0, "
     "\"gpu_vram\": 30.0}]}",
     Fate::Intact},
    {".local/share/zandrel/crash_rolling.json",
     "{\"samples\": [{\"ts\": 1700000000.0, \"cpu_t\": 50.0, \"gpu_t\": 50.0, \"cpu_u\": 5.0, \"mem\": 40.0, "
     "\"gpu_vram\": 30.0}]}",
     Fate::Consumed},
    {".local/share/zandrel/hotspot_history.json", "[{\"ts\": 1700000000.0, \"delta\": 12.0}]", Fate::KeptOrRead},
    {".local/share/zandrel/freeze/faulthandler.log", "earlier stacks\n", Fate::Private},
    {".local/share/zandrel/assets/icon.png", "\x89PNG\r\n\x1a\n", Fate::Intact},
    {".local/share/icons/hicolor/256x256/apps/zandrel.png", "\x89PNG\r\n\x1a\n", Fate::Intact},
};

const char* const KINDS[] = {"FIFO", "link to /dev/zero", "100 MB", "folder", "mode 000", "invalid UTF-8",
                             "deep nesting"};
// A home with every file as the program writes it, started beside the
// others: what a start costs on this machine at this moment.
const char* const ORDINARY = "ordinary files";

QByteArray invalid_utf8(const QByteArray& valid)
{
    // Inside the first text of the file, where a parser meets it.
    const qsizetype quote = valid.indexOf('"');
    if (quote >= 0)
        return valid.left(quote + 1) + "\xff\xfe" + valid.mid(quote + 1);
    return valid + "\xc3\x28\xff\n";
}

// Plants `f` at `path` as a file of `kind`.
bool plant(const QString& path, const UserFile& f, const QString& kind)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray p = QFile::encodeName(path);
    if (kind == "FIFO")
        return ::mkfifo(p.constData(), 0600) == 0;
    if (kind == "link to /dev/zero")
        return ::symlink("/dev/zero", p.constData()) == 0;
    if (kind == "folder")
        return QDir().mkpath(path + "/inside");
    if (kind == "100 MB") {
        const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const bool ok = fd >= 0 && ::write(fd, f.content, std::strlen(f.content)) > 0 && ::ftruncate(fd, HUGE_BYTES) == 0;
        if (fd >= 0)
            ::close(fd);
        return ok;
    }
    QByteArray data = f.content;
    if (kind == ORDINARY)
        return testenv::write_file(path, data);
    if (kind == "invalid UTF-8")
        data = invalid_utf8(data);
    else if (kind == "deep nesting")
        data = QByteArray(200000, '[');
    if (!testenv::write_file(path, data))
        return false;
    return kind != "mode 000" || ::chmod(p.constData(), 0) == 0;
}

// What stands at a path, for comparing before and after: its type, mode
// and, for a file, its bytes (a hash of them, for the 100 MB ones).
QByteArray fingerprint(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return "missing";
    QByteArray out = QByteArray::number(st.st_mode, 8) + ' ';
    if (S_ISLNK(st.st_mode))
        return out + QFile::symLinkTarget(path).toUtf8();
    if (S_ISDIR(st.st_mode))
        return out + QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(',').toUtf8();
    if (!S_ISREG(st.st_mode))
        return out;
    out += QByteArray::number(static_cast<qlonglong>(st.st_size)) + ' ';
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))  // root reads mode 000 too
        return out + "unreadable";
    // The first MiB tells the 100 MB files apart well enough.
    return out + QCryptographicHash::hash(file.read(1 << 20), QCryptographicHash::Sha1).toHex();
}

// The copies `path` was kept as (<path>.broken-*).
QStringList kept_copies(const QString& path)
{
    const QFileInfo fi(path);
    QStringList out;
    for (const QString& n : QDir(fi.absolutePath()).entryList({fi.fileName() + ".broken-*"},
                                                              QDir::AllEntries | QDir::System | QDir::Hidden))
        out << fi.absolutePath() + '/' + n;
    return out;
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*)
{
    ::remove(path);
    return 0;
}

// A home of the program's on the test's display, with the user and the
// tools of a test run.
class Run {
public:
    Run(const QString& dir, const QString& display) : _dir(dir), _display(display) {}

    QString home() const { return _dir + "/home"; }
    QString file(const char* rel) const { return home() + '/' + QLatin1String(rel); }

    // The home with the fixture's settings and the one-time notices seen.
    void prepare()
    {
        QDir().mkpath(home() + "/.config/zandrel");
        QDir().mkpath(_dir + "/run");
        QDir().mkpath(_dir + "/bin");
        ::chmod(QFile::encodeName(_dir + "/run").constData(), 0700);
        for (const char* marker : {".safety_ack_shown", ".free_version_notice_shown", ".no_browser_notice_shown"})
            testenv::write_file(home() + "/.config/zandrel/" + marker, "");
        // The core's desktop setup has run before (it would rewrite its
        // icons), and the program runs as an AppImage (the stray-entry sweep).
        testenv::write_file(home() + "/.local/share/applications/zandrel.desktop", "[Desktop Entry]\nName=Zandrel\n");
        testenv::write_file(_dir + "/Zandrel-Pro.AppImage", "not really");
        // The previous run ended uncleanly: the crash box judges its rolling file.
        testenv::write_file(home() + "/.local/share/zandrel/running.lock", "1");
        for (const auto& [name, body] : {std::pair{"dmidecode", "exit 1"}, {"pkexec", "exit 126"}, {"journalctl", "exit 0"}}) {
            testenv::write_file(_dir + "/bin/" + name, QByteArray("#!/bin/sh\n") + body + "\n");
            ::chmod(QFile::encodeName(_dir + "/bin/" + name).constData(), 0755);
        }
        ::mkfifo(QFile::encodeName(control()).constData(), 0666);
    }

    // Hands the home to nobody when the test runs as root.
    void hand_over()
    {
        if (::geteuid() != 0)
            return;
        testenv::run_tool({"chown", "-R", "nobody:nogroup", _dir});
    }

    void start()
    {
        QStringList env = {
            "PATH=" + _dir + "/bin:/usr/bin:/bin",
            "HOME=" + home(),
            "XDG_CONFIG_HOME=" + home() + "/.config",
            "XDG_DATA_HOME=" + home() + "/.local/share",
            "XDG_RUNTIME_DIR=" + _dir + "/run",
            "DISPLAY=" + _display,
            "QT_QPA_PLATFORM=xcb",
            "ZANDREL_TEST=1",
            "ZANDREL_HOST_ROOT=" + testenv::host("ryzen-radeon"),
            "ZANDREL_SYSFS_ROOT=" + testenv::host("ryzen-radeon") + "/sys/class/drm",
            "ZANDREL_UPDATE_URL=https://127.0.0.1:9/version.json",
            "APPIMAGE=" + _dir + "/Zandrel-Pro.AppImage",
            // Runs as an AppImage does: the program lies below APPDIR.
            "APPDIR=" + QFileInfo(QStringLiteral(ZANDREL_ENTRY_QUIT_HELPER)).absolutePath(),
            "ZANDREL_QUIT_FILE=" + _dir + "/quit",
            "ZANDREL_CONTROL_FIFO=" + control(),
        };
        for (const char* keep :
             {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "DBUS_SESSION_BUS_ADDRESS"})
            if (qEnvironmentVariableIsSet(keep))
                env << QString::fromLatin1(keep) + '=' + qEnvironmentVariable(keep);
        QStringList args{QStringLiteral(ZANDREL_ENTRY_QUIT_HELPER), "--foreground"};
        QString program = args.takeFirst();
        if (::geteuid() == 0) {
            args = QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups", program} + args;
            program = "setpriv";
        }
        _process.setEnvironment(env);
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.setStandardOutputFile(_dir + "/log");
        _process.start(program, args);
        _clock.start();
    }

    bool started() const { return _clock.isValid(); }

    qint64 pid() const { return _process.processId(); }
    qint64 elapsed_ms() const { return _clock.elapsed(); }
    QProcess& process() { return _process; }

    void send(const QByteArray& line)
    {
        const int fd = ::open(QFile::encodeName(control()).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            (void)::write(fd, line.constData(), static_cast<size_t>(line.size()));
            ::close(fd);
        }
    }

    void quit()
    {
        testenv::write_file(_dir + "/quit", "");
        ::chmod(QFile::encodeName(_dir + "/quit").constData(), 0644);
    }

    // The peak resident memory so far, in kB (VmHWM), or -1.
    qint64 peak_rss_kb() const
    {
        for (const QByteArray& line : testenv::read_file(QString("/proc/%1/status").arg(pid())).split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        return -1;
    }

    // The processor time spent so far (user and system, all threads), in ms.
    qint64 cpu_ms() const
    {
        const QByteArray stat = testenv::read_file(QString("/proc/%1/stat").arg(pid()));
        // The fields after the command, which is in parentheses: utime, stime
        // are fields 14 and 15 of the line, 12 and 13 after it.
        const QList<QByteArray> f = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (f.size() < 13)
            return -1;
        return (f[11].toLongLong() + f[12].toLongLong()) * 1000 / ::sysconf(_SC_CLK_TCK);
    }

    // Where the program lists the texts on screen once the tabs were shown.
    QString shown() const { return _dir + "/shown"; }

    QString log() const { return QString::fromUtf8(testenv::read_file(_dir + "/log")).right(3000); }

private:
    QString control() const { return _dir + "/control"; }

    QString _dir;
    QString _display;
    testenv::OwnedProcess _process;  // ended with the run, whatever the verdict
    QElapsedTimer _clock;
};

// Whether a window of process `pid` is mapped and viewable on the display.
bool has_window(xcb_connection_t* c, qint64 pid)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "_NET_WM_PID"), nullptr);
    if (!atom)
        return false;
    bool found = false;
    if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr)) {
        const xcb_window_t* kids = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            xcb_get_property_reply_t* prop = xcb_get_property_reply(
                c, xcb_get_property(c, 0, kids[i], atom->atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            const bool ours = prop && xcb_get_property_value_length(prop) == 4
                              && *static_cast<const uint32_t*>(xcb_get_property_value(prop)) == uint32_t(pid);
            free(prop);
            if (!ours)
                continue;
            if (xcb_get_window_attributes_reply_t* attrs =
                    xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[i]), nullptr)) {
                found = attrs->map_state == XCB_MAP_STATE_VIEWABLE;
                free(attrs);
            }
        }
        free(tree);
    }
    free(atom);
    return found;
}

struct Outcome {
    qint64 window_ms = -1;      // -1: no window
    qint64 window_cpu_ms = -1;  // processor time spent by then
    qint64 peak_kb = -1;
    bool ended = false;
    int exit_code = -1;
    QString log;
};

}  // namespace

class TestHostileFiles : public QObject {
    Q_OBJECT

    testenv::OwnedProcess _xvfb;
    QString _display;
    xcb_connection_t* _x = nullptr;
    QString _base;
    std::map<QString, std::unique_ptr<Run>> _runs;
    std::map<QString, Outcome> _outcomes;

    // Starts the runs a few at a time (the ordinary one first), shows their
    // window's record tabs and ends them: the outcome of each. A run is
    // given up on only when it has shown no window, or not ended, within
    // the hang bound.
    void run_all()
    {
        std::vector<std::pair<QString, Run*>> waiting;
        waiting.emplace_back(ORDINARY, _runs[ORDINARY].get());
        for (auto& [kind, run] : _runs)
            if (kind != ORDINARY)
                waiting.emplace_back(kind, run.get());
        std::set<QString> asked_to_quit;
        std::map<QString, QElapsedTimer> last_accept;
        size_t next = 0;
        for (bool busy = true; busy;) {
            int running = 0;
            for (auto& [kind, run] : _runs)
                running += run->started() && run->process().state() != QProcess::NotRunning;
            while (running < AT_ONCE && next < waiting.size()) {
                waiting[next++].second->start();
                ++running;
            }
            busy = running > 0;
            for (auto& [kind, run] : _runs) {
                if (!run->started())
                    continue;
                Outcome& o = _outcomes[kind];
                if (run->process().state() == QProcess::NotRunning) {
                    if (!o.ended) {
                        o.ended = run->process().exitStatus() == QProcess::NormalExit;
                        o.exit_code = run->process().exitCode();
                        o.log = run->log();
                    }
                    continue;
                }
                if (o.window_ms < 0 && has_window(_x, run->pid())) {
                    o.window_ms = run->elapsed_ms();
                    o.window_cpu_ms = run->cpu_ms();
                    // What opening the record tabs runs, which read their
                    // files, once the main window shows.
                    run->send("show HealthPanel\nshow HistoryPanel\nshow BenchmarkPanel\nshow CrashPanel\n"
                              "texts " + run->shown().toUtf8() + "\n");
                }
                // Settings that could not be read bring the first-run
                // questions back (the GPU, no system tray): each is answered.
                if (o.window_ms >= 0 && !asked_to_quit.count(kind)
                    && (!last_accept[kind].isValid() || last_accept[kind].elapsed() >= 250)) {
                    run->send("accept\n");
                    last_accept[kind].start();
                }
                if (o.window_ms >= 0 && !asked_to_quit.count(kind) && QFileInfo::exists(run->shown())) {
                    o.peak_kb = run->peak_rss_kb();
                    run->quit();
                    asked_to_quit.insert(kind);
                }
                if (run->elapsed_ms() > testenv::HANG_MS) {
                    if (o.peak_kb < 0)
                        o.peak_kb = run->peak_rss_kb();
                    o.log = run->log();
                    run->process().kill();
                    run->process().waitForFinished(testenv::HANG_MS);
                }
            }
            QTest::qWait(25);
        }
        for (auto& [kind, run] : _runs) {
            qInfo().noquote() << QStringLiteral("%1: window after %2 ms (%3 ms of processor time), peak %4 MB, ended %5")
                                     .arg(kind, -20)
                                     .arg(_outcomes[kind].window_ms)
                                     .arg(_outcomes[kind].window_cpu_ms)
                                     .arg(_outcomes[kind].peak_kb / 1024)
                                     .arg(_outcomes[kind].ended ? QString::number(_outcomes[kind].exit_code)
                                                                : QStringLiteral("no"));
        }
    }

private slots:
    void initTestCase()
    {
        _xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x720x24", "-nolisten", "tcp", "-ac"});
        if (_xvfb.state() != QProcess::Running)
            QSKIP("no Xvfb");
        QTRY_VERIFY(_xvfb.canReadLine() || _xvfb.state() == QProcess::NotRunning);
        _display = ':' + QString::fromLatin1(_xvfb.readLine().trimmed());
        _x = xcb_connect(_display.toLatin1().constData(), nullptr);
        QVERIFY(_x && !xcb_connection_has_error(_x));

        QByteArray base = QFile::encodeName(QDir::tempPath()) + "/zandrel-hostile-XXXXXX";
        QVERIFY(::mkdtemp(base.data()));
        _base = QFile::decodeName(base);
        ::chmod(base.constData(), 0755);  // the program's user finds its home

        const QStringList only = qEnvironmentVariable("ZANDREL_HOSTILE_KINDS").split(',', Qt::SkipEmptyParts);
        QList<const char*> kinds{ORDINARY};
        for (const char* kind : KINDS)
            if (only.isEmpty() || only.contains(QLatin1String(kind)))
                kinds << kind;
        for (const char* kind : kinds) {
            auto run = std::make_unique<Run>(_base + '/' + QString::number(_runs.size()), _display);
            run->prepare();
            for (const UserFile& f : FILES)
                QVERIFY2(plant(run->file(f.path), f, kind), f.path);
            run->hand_over();
            _runs[kind] = std::move(run);
        }
        // Prints, for each kind, when the window came and the peak memory.
        run_all();
    }

    void cleanupTestCase()
    {
        if (_x)
            xcb_disconnect(_x);
        _runs.clear();  // ends what still runs
        _xvfb.end();
        if (!_base.isEmpty() && !qEnvironmentVariableIsSet("ZANDREL_KEEP_HOMES"))
            ::nftw(QFile::encodeName(_base).constData(), remove_entry, 64, FTW_DEPTH | FTW_PHYS);
    }

    void every_file_hostile_data()
    {
        QTest::addColumn<QString>("kind");
        for (const auto& [kind, run] : _runs)
            if (kind != ORDINARY)
                QTest::newRow(qPrintable(kind)) << kind;
    }

    void every_file_hostile()
    {
        QFETCH(QString, kind);
        const Outcome& o = _outcomes[kind];
        QVERIFY2(o.window_ms >= 0, qPrintable("no window:\n" + o.log));
        // Reading a huge file whole costs seconds of processor time before
        // the window; the wall clock says as much only on an idle machine.
        const Outcome& ordinary = _outcomes[ORDINARY];
        QVERIFY2(ordinary.window_ms >= 0, qPrintable("no window on the ordinary home:\n" + ordinary.log));
        QVERIFY2(o.window_cpu_ms >= 0 && ordinary.window_cpu_ms >= 0, "no processor time");
        QVERIFY2(o.window_cpu_ms <= ordinary.window_cpu_ms + EXTRA_CPU_MS,
                 qPrintable(QString("%1 ms of processor time before the window (ordinary files: %2 ms)")
                                .arg(o.window_cpu_ms)
                                .arg(ordinary.window_cpu_ms)));
        const qint64 peak_cap = testenv::SANITIZED ? ordinary.peak_kb + EXTRA_PEAK_KB : PEAK_RSS_KB;
        QVERIFY2(o.peak_kb > 0 && ordinary.peak_kb > 0 && o.peak_kb < peak_cap,
                 qPrintable(QString("peak %1 kB (ordinary files: %2 kB)").arg(o.peak_kb).arg(ordinary.peak_kb)));
        QVERIFY2(o.ended && o.exit_code == 0, qPrintable("no normal end:\n" + o.log));

        // The same files planted afresh, to compare with.
        const QString ref_dir = _base + "/reference-" + QString::number(qHash(kind));
        Run reference(ref_dir, _display);
        const Run& run = *_runs[kind];
        for (const UserFile& f : FILES) {
            QVERIFY(plant(reference.file(f.path), f, kind));
            const QString path = run.file(f.path);
            const QByteArray planted = fingerprint(reference.file(f.path));
            const QStringList kept = kept_copies(path);
            switch (f.fate) {
            case Fate::Intact:
                QVERIFY2(kept.isEmpty(), f.path);
                QVERIFY2(fingerprint(path) == planted,
                         qPrintable(QString("%1 changed: %2").arg(f.path, QString::fromUtf8(fingerprint(path)))));
                break;
            case Fate::Private: {
                QVERIFY2(kept.isEmpty(), f.path);
                QByteArray expected = planted;
                if (expected.startsWith("100") && !expected.startsWith("100000 "))
                    expected = "100600" + expected.mid(expected.indexOf(' '));
                QVERIFY2(fingerprint(path) == expected,
                         qPrintable(QString("%1 changed: %2").arg(f.path, QString::fromUtf8(fingerprint(path)))));
                break;
            }
            case Fate::OwnEntry:
                // Only an entry that reads as text is taken for one that is on.
                QVERIFY2(kept.isEmpty(), f.path);
                if (kind == "deep nesting")
                    QVERIFY2(testenv::read_file(path).startsWith("[Desktop Entry]\n"), f.path);
                else
                    QVERIFY2(fingerprint(path) == planted,
                             qPrintable(QString("%1 changed: %2").arg(f.path, QString::fromUtf8(fingerprint(path)))));
                break;
            case Fate::KeptOrRead:
                // Kept aside as it was, or read: then nothing was kept and the
                // file holds what the program made of it.
                QVERIFY2(kept.size() <= 1, f.path);
                if (kept.size() == 1) {
                    QCOMPARE(fingerprint(kept.first()), planted);
                    QVERIFY2(QFileInfo(path).isFile(), f.path);
                } else {
                    QCOMPARE(kind, QStringLiteral("invalid UTF-8"));  // a YAML file with one bad value
                    QVERIFY(testenv::read_file(path).contains("first_run_done: true"));
                }
                break;
            case Fate::Consumed:
            case Fate::Cache:
                break;
            }
        }
    }

    // One bad line in the settings and a hot-spot history the program may
    // not read (an intact file of mode 000): both are kept aside byte for
    // byte, the settings that still read keep their values, a new history
    // begins, and the window names both kept copies.
    void damaged_settings_and_history_are_kept_and_named()
    {
        const QByteArray settings = "first_run_done: true\ngpu_backend: amdgpu\ngpu_card: card0\npoll_ms: 700\n"
                                    "this is: [not yaml\ntray_warning_shown: true\nsmooth_n: 7\n";
        const QByteArray history = "[{\"ts\": 1600000000.0, \"delta\": 11.0}, {\"ts\": 1650000000.0, \"delta\": 13.5}]";
        Run run(_base + "/damaged", _display);
        run.prepare();
        QVERIFY(testenv::write_file(run.file(".config/zandrel/config.yaml"), settings));
        const QString hist = run.file(".local/share/zandrel/hotspot_history.json");
        QVERIFY(testenv::write_file(hist, history));
        QVERIFY(QFile::setPermissions(hist, {}));
        run.hand_over();
        if (::geteuid() != 0 && QFile(hist).open(QIODevice::ReadOnly))
            QSKIP("this user reads a file of mode 000");

        run.start();
        QTRY_VERIFY(has_window(_x, run.pid()) || run.process().state() == QProcess::NotRunning);
        run.send("show HealthPanel\ntexts " + run.shown().toUtf8() + "\n");
        QTRY_VERIFY(QFileInfo::exists(run.shown()));
        const QString shown = QString::fromUtf8(testenv::read_file(run.shown()));
        run.quit();
        QVERIFY2(run.process().waitForFinished(testenv::HANG_MS), qPrintable(run.log()));
        QCOMPARE(run.process().exitCode(), 0);

        const QStringList kept_settings = kept_copies(run.file(".config/zandrel/config.yaml"));
        QCOMPARE(kept_settings.size(), 1);
        QCOMPARE(testenv::read_file(kept_settings.first()), settings);
        const QByteArray now = testenv::read_file(run.file(".config/zandrel/config.yaml"));
        for (const char* line : {"first_run_done: true", "gpu_card: card0", "poll_ms: 700", "smooth_n: 7",
                                 "tray_warning_shown: true"})
            QVERIFY2(now.contains(line), line);

        const QStringList kept_history = kept_copies(hist);
        QCOMPARE(kept_history.size(), 1);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(kept_history.first()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, 0u);
        QCOMPARE(testenv::read_file(kept_history.first()), history);
        QCOMPARE(testenv::read_file(hist).count("\"ts\""), 1);

        // On screen: each kept copy by its name under the home folder.
        for (const QString& kept : {kept_settings.first(), kept_history.first()}) {
            const QString name = "~/" + QDir(run.home()).relativeFilePath(kept);
            QVERIFY2(shown.contains(name), qPrintable(name + " not on screen:\n" + shown));
        }
    }
};

ZANDREL_TEST_MAIN(TestHostileFiles)
#include "tst_hostile_files.moc"
