// A user's mouse wheel over the settings panel of the whole program, on an
// X server of this test's own (Xvfb) as a 800 x 480 and a 1920 x 480 panel:
// the wheel comes as a physical one sends it (X buttons 4 and 5, through
// xdotool and the X server's XTEST extension), swept over the open panel on
// every tab, and changes no setting: the settings folder is byte for byte
// as it was, while the program runs and after it ended, while the page under
// the pointer scrolls. The only clicks are on the tab buttons, each found
// where the panel shows it just before the click. Then a spin box clicked
// takes the wheel: its setting changes.
//
// The keyboard there too, keys pressed as a keyboard sends them (xdotool,
// XTEST): Ctrl+, opens the panel, Tab reaches the page's first control
// with an outline in the accent on screen, Escape with its list open closes
// the list alone, the next Escape the panel.
//
// The program is the entry with the test ways in of entry_quit_helper: it
// opens the panel on request and says where the panel and its tab buttons
// are and where the keyboard is; the recorded Ryzen desktop gives it fans to
// choose from.
#include "support/hang_bound.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

namespace {

// Room between the sweep and the panel's edges, and between its points.
constexpr int EDGE = 6;
constexpr int STEP_X = 40;
constexpr int STEP_Y = 16;
// Longer than the settings store waits before it writes a change.
constexpr int SAVE_WAIT_MS = 1500;

struct Places {
    QRect panel;
    QList<std::pair<QString, QRect>> tabs;
    QString current;
    int scroll = 0;  // how far the shown page is scrolled
    QRect spin;      // its first spin box, when that shows whole

    QRect tab(const QString& title) const
    {
        for (const auto& [t, r] : tabs)
            if (t == title)
                return r;
        return {};
    }
};

std::optional<Places> read_places(const QString& path)
{
    const QByteArray text = testenv::read_file(path);
    if (text.isEmpty())
        return std::nullopt;
    Places p;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> w = line.split(' ');
        const auto rect = [&w](int at) {
            return QRect(w.value(at).toInt(), w.value(at + 1).toInt(), w.value(at + 2).toInt(), w.value(at + 3).toInt());
        };
        if (w.value(0) == "panel" && w.size() == 5)
            p.panel = rect(1);
        else if (w.value(0) == "tab" && w.size() == 6)
            p.tabs.append({QString::fromUtf8(w[1]), rect(2)});
        else if (w.value(0) == "current" && w.size() == 2)
            p.current = QString::fromUtf8(w[1]);
        else if (w.value(0) == "scroll" && w.size() == 2)
            p.scroll = w[1].toInt();
        else if (w.value(0) == "spin" && w.size() == 5)
            p.spin = rect(1);
    }
    if (p.panel.isEmpty() || p.tabs.isEmpty())
        return std::nullopt;
    return p;
}

// Every file of the folder (its subfolders too), by name: its mode and bytes.
QMap<QString, QByteArray> folder(const QString& dir)
{
    QMap<QString, QByteArray> out;
    const QDir root(dir);
    QStringList todo{dir};
    while (!todo.isEmpty()) {
        const QDir d(todo.takeFirst());
        for (const QFileInfo& fi : d.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            if (fi.isDir() && !fi.isSymLink()) {
                todo << fi.absoluteFilePath();
                continue;
            }
            struct stat st {};
            ::lstat(QFile::encodeName(fi.absoluteFilePath()).constData(), &st);
            out[root.relativeFilePath(fi.absoluteFilePath())] =
                QByteArray::number(st.st_mode, 8) + '\n' + testenv::read_file(fi.absoluteFilePath());
        }
    }
    return out;
}

// The names whose entries differ between two looks at a folder.
QStringList differences(const QMap<QString, QByteArray>& a, const QMap<QString, QByteArray>& b)
{
    QStringList out;
    QStringList names = a.keys() + b.keys();
    names.removeDuplicates();
    for (const QString& n : names)
        if (a.value(n) != b.value(n))
            out << n;
    return out;
}

}  // namespace

class TestX11Wheel : public QObject {
    Q_OBJECT

    QString _xdotool;
    QProcess _xvfb;
    QProcess _program;
    QString _display;
    QString _dir;

    QString config_dir() const { return _dir + "/home/.config/zandrel"; }

    // A line for the program, once it reads its control FIFO.
    bool send(const QByteArray& line)
    {
        int fd = -1;
        (void)QTest::qWaitFor(
            [&] {
                fd = ::open(QFile::encodeName(_dir + "/control").constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                return fd >= 0 || _program.state() == QProcess::NotRunning;
            },
            testenv::HANG_MS);
        if (fd < 0)
            return false;
        const bool ok = ::write(fd, line.constData(), static_cast<size_t>(line.size())) == line.size();
        ::close(fd);
        return ok;
    }

    // Where the panel and its tabs are, once the program has handled every
    // input sent before (the answer comes through its event loop after
    // them) and shows `current` (any tab when empty).
    std::optional<Places> places(const QString& current = {})
    {
        static int n = 0;
        const QString path = _dir + "/places-" + QString::number(++n);
        if (!send("places " + path.toUtf8() + '\n'))
            return std::nullopt;
        std::optional<Places> p;
        const bool got = QTest::qWaitFor(
            [&] {
                if (_program.state() == QProcess::NotRunning)
                    return true;
                p = read_places(path);
                return p && (current.isEmpty() || p->current == current);
            },
            testenv::HANG_MS);
        if (!got || (p && !current.isEmpty() && p->current != current))
            return std::nullopt;
        return p;
    }

    // Runs xdotool with `args` on the test's display; true when it ran.
    bool xdotool(const QStringList& args)
    {
        QProcess x;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", _display);
        x.setProcessEnvironment(env);
        x.start(_xdotool, args);
        return x.waitForFinished(testenv::HANG_MS) && x.exitStatus() == QProcess::NormalExit && x.exitCode() == 0;
    }

    // The settings folder once it stands still (the start writes the
    // settings and the memory-module list).
    QMap<QString, QByteArray> settled_folder()
    {
        QMap<QString, QByteArray> last = folder(config_dir());
        QMap<QString, QByteArray> now;
        (void)QTest::qWaitFor(
            [&] {
                QTest::qWait(SAVE_WAIT_MS);
                now = folder(config_dir());
                const bool still = now == last;
                last = now;
                return still;
            },
            testenv::HANG_MS);
        return now;
    }

    struct Keyboard {
        QString window, panel, popup, outline;  // outline: the class of what it is round, or "none"
        QRect outlined;
    };
    // Where the keyboard is, once the program has read the request.
    std::optional<Keyboard> keyboard()
    {
        static int n = 0;
        const QString path = _dir + "/keyboard-" + QString::number(++n);
        if (!send("keyboard " + path.toUtf8() + '\n'))
            return std::nullopt;
        QByteArray text;
        (void)QTest::qWaitFor([&] { return _program.state() == QProcess::NotRunning || !(text = testenv::read_file(path)).isEmpty(); },
                              testenv::HANG_MS);
        if (text.isEmpty())
            return std::nullopt;
        Keyboard k;
        for (const QByteArray& line : text.split('\n')) {
            const QList<QByteArray> w = line.split(' ');
            const QString value = QString::fromUtf8(w.value(1));
            if (w.value(0) == "window")
                k.window = value;
            else if (w.value(0) == "panel")
                k.panel = value;
            else if (w.value(0) == "popup")
                k.popup = value;
            else if (w.value(0) == "outline") {
                k.outline = value;
                if (w.size() == 6)
                    k.outlined = QRect(w[2].toInt(), w[3].toInt(), w[4].toInt(), w[5].toInt());
            }
        }
        return k;
    }
    // Waits until the keyboard is where `wanted` says; the last look.
    std::optional<Keyboard> keyboard_until(const std::function<bool(const Keyboard&)>& wanted)
    {
        std::optional<Keyboard> k;
        (void)QTest::qWaitFor([&] { return _program.state() == QProcess::NotRunning || ((k = keyboard()) && wanted(*k)); },
                              testenv::HANG_MS);
        return k && wanted(*k) ? k : std::nullopt;
    }

    QString log() const { return QString::fromUtf8(testenv::read_file(_dir + "/log")).right(2000); }

    // Xvfb with a `screen` ("800x480x24") and the program on it: a first
    // start on the recorded desktop, its one-time notices seen.
    void start(const QString& screen)
    {
        _xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"});
        QVERIFY(_xvfb.waitForStarted(testenv::HANG_MS));
        QTRY_VERIFY_WITH_TIMEOUT(_xvfb.canReadLine() || _xvfb.state() == QProcess::NotRunning, testenv::HANG_MS);
        _display = ':' + QString::fromLatin1(_xvfb.readLine().trimmed());
        QVERIFY2(_display.size() > 1, "Xvfb gave no display");

        _dir = testenv::root() + "/run";
        const QString host = testenv::host("ryzen-radeon");
        QVERIFY(testenv::write_file(config_dir() + "/config.yaml",
                                    "gpu_backend: amdgpu\ngpu_card: card0\nfirst_run_done: true\ntray_warning_shown: true\n"));
        for (const char* marker : {".safety_ack_shown", ".free_version_notice_shown", ".no_browser_notice_shown"})
            QVERIFY(testenv::write_file(config_dir() + '/' + marker, ""));
        QDir().mkpath(_dir + "/xdg-run");
        ::chmod(QFile::encodeName(_dir + "/xdg-run").constData(), 0700);
        for (const auto& [name, body] : {std::pair{"dmidecode", "exit 1"}, {"pkexec", "exit 126"}, {"journalctl", "exit 0"}}) {
            QVERIFY(testenv::write_file(_dir + "/bin/" + name, QByteArray("#!/bin/sh\n") + body + "\n"));
            ::chmod(QFile::encodeName(_dir + "/bin/" + name).constData(), 0755);
        }
        QVERIFY(::mkfifo(QFile::encodeName(_dir + "/control").constData(), 0600) == 0);
        _program.setEnvironment({
            "PATH=" + _dir + "/bin:/usr/bin:/bin",
            "HOME=" + _dir + "/home",
            "XDG_CONFIG_HOME=" + _dir + "/home/.config",
            "XDG_DATA_HOME=" + _dir + "/home/.local/share",
            "XDG_RUNTIME_DIR=" + _dir + "/xdg-run",
            "DISPLAY=" + _display,
            "QT_QPA_PLATFORM=xcb",
            "ZANDREL_TEST=1",
            "ZANDREL_SYSTEM_TOOL_DIRS=" + _dir + "/bin",
            "ZANDREL_HOST_ROOT=" + host,
            "ZANDREL_SYSFS_ROOT=" + host + "/sys/class/drm",
            "ZANDREL_UPDATE_URL=https://127.0.0.1:9/version.json",
            "ZANDREL_QUIT_FILE=" + _dir + "/quit",
            "ZANDREL_CONTROL_FIFO=" + _dir + "/control",
        });
        _program.setProcessChannelMode(QProcess::MergedChannels);
        _program.setStandardOutputFile(_dir + "/log");
        _program.start(QStringLiteral(ZANDREL_ENTRY_QUIT_HELPER), {"--foreground"});
        QVERIFY(_program.waitForStarted(testenv::HANG_MS));
    }

    void stop_all()
    {
        for (QProcess* p : {&_program, &_xvfb}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(testenv::HANG_MS);
            }
        }
    }

private slots:
    void initTestCase()
    {
        _xdotool = QStandardPaths::findExecutable("xdotool");
        QVERIFY2(!_xdotool.isEmpty(), "xdotool is needed (scripts/install-deps.sh installs it)");
        QVERIFY2(!QStandardPaths::findExecutable("Xvfb").isEmpty(), "Xvfb is needed (scripts/install-deps.sh installs it)");
    }

    void init() { testenv::fresh(); }
    void cleanup() { stop_all(); }

    void wheel_over_every_tab_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::newRow("800 x 480") << "800x480x24";
        QTest::newRow("1920 x 480") << "1920x480x24";
    }
    void wheel_over_every_tab()
    {
        QFETCH(QString, screen);
        start(screen);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(send("settings\n"), qPrintable(log()));
        std::optional<Places> open = places();
        QVERIFY2(open && _program.state() == QProcess::Running, qPrintable(log()));
        const QMap<QString, QByteArray> before = settled_folder();
        QVERIFY(before.contains("config.yaml"));

        // Per tab: click its button where it is now (the panel may have
        // moved or wrapped its rows since the last look), then three passes
        // over the panel, every point one notch: down row by row from the
        // top, up from the top, down from the bottom; the page scrolls under
        // the pointer meanwhile.
        const auto sweep_of = [](const Places& p) {
            int top = p.panel.top();
            for (const auto& [title, rect] : p.tabs)
                top = std::max(top, rect.bottom() + 1);
            return QRect(QPoint(p.panel.left(), top), p.panel.bottomRight()).adjusted(EDGE, EDGE, -EDGE, -EDGE);
        };
        const auto click_tab = [&](const QString& title) {
            const std::optional<Places> now = places();
            const QRect r = now ? now->tab(title) : QRect();
            return !r.isEmpty()
                && xdotool({"mousemove", QString::number(r.center().x()), QString::number(r.center().y()), "click", "1"});
        };
        QStringList scrolled;
        for (const auto& [title, ignored] : open->tabs) {
            QVERIFY2(click_tab(title), qPrintable(title + ": " + log()));
            const std::optional<Places> shown = places(title);
            QVERIFY2(shown, qPrintable(title + ": " + log()));
            const QRect sweep = sweep_of(*shown);
            QVERIFY2(sweep.height() > STEP_Y && sweep.width() > STEP_X, qPrintable(log()));
            for (const auto& [button, downwards] : {std::pair{"5", true}, {"4", true}, {"5", false}}) {
                QStringList args;
                for (int row = 0; row * STEP_Y <= sweep.height(); ++row) {
                    const int y = downwards ? sweep.top() + row * STEP_Y : sweep.bottom() - row * STEP_Y;
                    for (int x = sweep.left(); x <= sweep.right(); x += STEP_X)
                        args << "mousemove" << QString::number(x) << QString::number(y) << "click" << "--delay" << "1" << button;
                }
                QVERIFY(xdotool(args));
                // The first pass, downwards: a page longer than the panel scrolled.
                if (QString::fromLatin1(button) == "5" && downwards) {
                    const std::optional<Places> after = places(title);
                    QVERIFY2(after, qPrintable(title + ": " + log()));
                    if (after->scroll > 0)
                        scrolled << title;
                }
            }
        }
        QVERIFY2(scrolled.contains("Settings"), qPrintable(scrolled.join(", ")));
        // Every wheel handled: the first tab shown again after them.
        const QString first = open->tabs.first().first;
        QVERIFY(click_tab(first));
        std::optional<Places> back = places(first);
        QVERIFY2(back, qPrintable(log()));

        const QMap<QString, QByteArray> running = settled_folder();
        QVERIFY2(running == before, qPrintable("changed while running: " + differences(before, running).join(", ")));

        // Clicked, a spin box takes the wheel (the page scrolled back to
        // its top first, with the wheel over the labels' column).
        const QPoint labels(back->panel.left() + 24, sweep_of(*back).center().y());
        QVERIFY(xdotool({"mousemove", QString::number(labels.x()), QString::number(labels.y()), "click", "--repeat",
                         "40", "--delay", "1", "4"}));
        back = places(first);
        QVERIFY2(back && !back->spin.isEmpty(), qPrintable(log()));
        const QPoint text(back->spin.left() + 12, back->spin.center().y());  // its number, not an arrow
        QVERIFY(xdotool({"mousemove", QString::number(text.x()), QString::number(text.y()), "click", "1", "sleep",
                         "0.3", "click", "4"}));
        QVERIFY(places(first));
        const QMap<QString, QByteArray> taken = settled_folder();
        QVERIFY2(differences(before, taken) == QStringList{"config.yaml"}, qPrintable(differences(before, taken).join(", ")));
        QVERIFY(taken.value("config.yaml").contains("poll_ms: 1100"));

        QVERIFY(testenv::write_file(_dir + "/quit", ""));
        QVERIFY2(_program.waitForFinished(testenv::HANG_MS), qPrintable(log()));
        QCOMPARE(_program.exitStatus(), QProcess::NormalExit);
        const QMap<QString, QByteArray> after = folder(config_dir());
        QVERIFY2(after == taken, qPrintable("changed by the end: " + differences(taken, after).join(", ")));
    }

    void keyboard_through_the_panel()
    {
        start("800x480x24");
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(keyboard_until([](const Keyboard& k) { return k.window == "full"; }), qPrintable(log()));
        // The window takes the keyboard (there is no window manager to give
        // it), then Ctrl+, and Tab as a keyboard sends them.
        QVERIFY(xdotool({"search", "--onlyvisible", "--name", "^Zandrel$", "windowfocus", "--sync", "key", "ctrl+comma"}));
        QVERIFY2(places(), qPrintable(log()));
        QVERIFY(xdotool({"key", "Tab"}));
        const std::optional<Keyboard> first =
            keyboard_until([](const Keyboard& k) { return k.outline == "ListBox"; });
        QVERIFY2(first && first->panel == "open", qPrintable(log()));

        // The outline shows on the screen, in the default look's accent.
        const QString shot = _dir + "/screen.png";
        QProcess grab;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", _display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        grab.setProcessEnvironment(env);
        grab.start(QStringLiteral(ZANDREL_GRAB_SCREEN), {shot});
        QVERIFY(grab.waitForFinished(testenv::HANG_MS) && grab.exitCode() == 0);
        const QImage screen(shot);
        const QRect r = first->outlined;
        QCOMPARE(screen.pixelColor(r.left() - 2, r.center().y()).name(), QStringLiteral("#7c6ef5"));
        QCOMPARE(screen.pixelColor(r.center().x(), r.top() - 2).name(), QStringLiteral("#7c6ef5"));

        // Enter opens the list; Escape closes it alone: the next Tab still
        // goes on in the open panel.
        QVERIFY(xdotool({"key", "Return"}));
        QVERIFY2(keyboard_until([](const Keyboard& k) { return k.popup == "open"; }), qPrintable(log()));
        QVERIFY(xdotool({"key", "Escape"}));
        QVERIFY2(keyboard_until([](const Keyboard& k) { return k.popup == "closed"; }), qPrintable(log()));
        QVERIFY(xdotool({"key", "Tab"}));
        const std::optional<Keyboard> next =
            keyboard_until([](const Keyboard& k) { return k.outline == "QPushButton"; });
        QVERIFY2(next && next->panel == "open", qPrintable(log()));
        // The next Escape closes the panel.
        QVERIFY(xdotool({"key", "Escape"}));
        QVERIFY2(keyboard_until([](const Keyboard& k) { return k.panel == "closed" && k.outline == "none"; }),
                 qPrintable(log()));

        QVERIFY(testenv::write_file(_dir + "/quit", ""));
        QVERIFY2(_program.waitForFinished(testenv::HANG_MS), qPrintable(log()));
    }
};

ZANDREL_TEST_MAIN(TestX11Wheel)
#include "tst_x11_wheel.moc"
