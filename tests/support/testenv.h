#pragma once
// Test environment: every test process (and every case that asks for it)
// runs with HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR inside a
// fresh temporary directory, a bin directory for fake tools first on PATH,
// ZANDREL_TEST set, the offscreen platform and an update feed address where
// nothing answers, so no test touches a real home or the network or runs a
// real system tool that changes the machine. The link helpers give the fake
// openers the hang bound to end (ZANDREL_LINK_WAIT_MS).
#include "support/hang_bound.h"
#include "support/owned_process.h"

#include "zandrel/runner.h"

#include <QApplication>
#include <QString>
#include <QtTest>

#include <functional>
#include <optional>

namespace testenv {

// Called once before the application object exists.
void prepare();

// New, empty HOME and XDG directories for the next case; returns its root.
QString fresh();
// The current case's root directory.
QString root();
// The directory first on PATH, and the only folder where the system tools
// that act for root are looked for (zandrel/system_tools.h): fake tools go
// here, and a tool without a fake is not available.
QString bin_dir();
// Writes an executable shell script named `name` into bin_dir().
void fake_tool(const QString& name, const QString& script_body);
// Removes every fake tool.
void clear_fake_tools();
// Makes the case run as the program started from its AppImage: APPIMAGE is
// `image` (it may be empty) and APPDIR a folder of the case under which the
// running program counts as lying (zandrel/appimage_env.h). Returns APPDIR.
// fresh() ends it.
QString as_appimage(const QString& image);
// tests/fixtures in the source tree.
QString fixtures();
// The built program.
QString program();
// Writes `data` to `path`, creating parent directories.
bool write_file(const QString& path, const QByteArray& data);
QByteArray read_file(const QString& path);
// The process `pid` exists and is no zombie.
bool alive(pid_t pid);
// Puts at `path` (its folder made first) what a hostile home may hold where
// a file of the program belongs: "file" (`content`), "fifo", "zero" (a link
// to /dev/zero) or "dir" (a folder holding an empty folder "inside");
// "missing" puts nothing. False when it cannot.
bool plant(const QString& path, const QString& kind, const QByteArray& content = {});

// While it lives, PATH holds only the fake tools (no real tool, a browser
// opener say, can start) and BROWSER is unset; both come back afterwards.
class FakeToolsOnly {
public:
    FakeToolsOnly();
    ~FakeToolsOnly();
    FakeToolsOnly(const FakeToolsOnly&) = delete;
    FakeToolsOnly& operator=(const FakeToolsOnly&) = delete;

private:
    QByteArray _path;
    std::optional<QByteArray> _browser;
};

// Tools of the given names planted in a folder of the user's first on PATH,
// as a program running as the user could plant them (~/.local/bin): the
// system tools that act for root must never be taken from there. PATH comes
// back when it goes.
class PlantedTools {
public:
    explicit PlantedTools(const QStringList& names);
    ~PlantedTools();
    PlantedTools(const PlantedTools&) = delete;
    PlantedTools& operator=(const PlantedTools&) = delete;

    // Some planted tool ran.
    bool ran() const;

private:
    QByteArray _path;
    QString _log;
};

// Captures what is written to file descriptor 2 while it lives.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    // Everything written so far.
    QString text() const;

private:
    int _saved = -1;
    QString _file;
};

// Runs `work` in a forked child of the test process and returns what it
// returns, or nothing when the child has not finished within the hang bound
// (it is then killed, with what it started) or died. A watchdog for cases
// whose regression would block or spin for good: the case fails instead of
// hanging the suite.
std::optional<QByteArray> in_child(const std::function<QByteArray()>& work);
// The same with a bound of the caller's.
std::optional<QByteArray> in_child(int timeout_ms, const std::function<QByteArray()>& work);

// runner::run for a tool the test runs itself (a validator, a script under
// test): its time-out is the hang bound, not the product's default.
runner::Result run_tool(const QStringList& args, runner::Options opt = {});

// While it lives, the tool runner kills a child that ran past its time-out
// only once `file` ends with `ending` (or the hang bound has passed): a fake
// tool that a time-out ends has still written down what it was asked,
// however late a loaded machine ran its shell.
class KillOnceWritten {
public:
    KillOnceWritten(const QString& file, const QByteArray& ending);
    ~KillOnceWritten();
    KillOnceWritten(const KillOnceWritten&) = delete;
    KillOnceWritten& operator=(const KillOnceWritten&) = delete;

private:
    runner::KillFunction _old;
};

// Runs `work` on a thread of its own and waits for it within the hang
// bound: false when it has not returned by then (it is left to run; what it
// started ends with the test process). `work` holds what it uses by value
// (shared pointers for results), since it may outlive the case.
bool returns_within_bound(std::function<void()> work);

// Marks the program's one-time notices (the first-run, safety and
// no-browser notices) as seen in the configuration directory `config_dir`
// (default: $XDG_CONFIG_HOME/zandrel), as a user who has answered them
// once: a test that starts the program and does not test the notices calls
// it, so that no notice comes over the window while the test looks at it.
void mark_notices_seen(const QString& config_dir = QString());

// Fake hardware. Every test process loads the fake NVML built with the tests
// (tests/zandrel/fake_nvml.cpp) in place of the real library; until a case
// configures it, it behaves as a machine without an NVIDIA driver. fresh()
// returns to that state and to the real host root.
//
// Writes `config` (the fake's file format) into the case directory and makes
// the fake read it; returns the file's path.
QString fake_nvml(const QByteArray& config);
// Makes the fake log its calls into a file in the case directory; returns
// the log's path.
QString fake_nvml_log();
// tests/fixtures/hosts/<name>
QString host(const QString& name);
// Runs the case against a recorded host: ZANDREL_HOST_ROOT and
// ZANDREL_SYSFS_ROOT point into it, and the fake NVML reads the host's
// nvml.conf when it has one (else: no NVIDIA driver). Returns host(name).
QString use_host(const QString& name);

}  // namespace testenv

#define ZANDREL_TEST_MAIN(TestClass)                 \
    int main(int argc, char** argv)                  \
    {                                                \
        testenv::prepare();                          \
        QApplication app(argc, argv);                \
        TestClass tc;                                \
        return QTest::qExec(&tc, argc, argv);        \
    }
