// Shared helpers: number text, JSON writer, file reading, child-process
// runner, exit hooks.
#include "support/hang_bound.h"
#include "support/testenv.h"

#include "zandrel/exithooks.h"
#include "zandrel/fileio.h"
#include "zandrel/jsonwriter.h"
#include "zandrel/numtext.h"
#include "zandrel/paths.h"
#include "zandrel/runner.h"
#include "zandrel/system_tools.h"
#include "zandrel/timebase.h"

#include <QLocale>

#include <clocale>
#include <cmath>

#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// runner::run within the hang bound: nothing when it has not returned by
// then (a runner that waits for its child past the time-out).
std::optional<runner::Result> run_within_bound(const QStringList& args, const runner::Options& o)
{
    auto result = std::make_shared<runner::Result>();
    if (!testenv::returns_within_bound([args, o, result] { *result = runner::run(args, o); }))
        return std::nullopt;
    return *result;
}

}  // namespace

class TestHelpers : public QObject {
    Q_OBJECT
private slots:
    void fixed_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        // Exact binary ties go to the even digit; others round correctly.
        QTest::newRow("tie down") << 0.125 << 2 << "0.12";
        QTest::newRow("tie up") << 0.375 << 2 << "0.38";
        QTest::newRow("2.5 -> 2") << 2.5 << 0 << "2";
        QTest::newRow("3.5 -> 4") << 3.5 << 0 << "4";
        QTest::newRow("not a tie") << 2.675 << 2 << "2.67";  // 2.67499999...
        QTest::newRow("negative zero keeps sign") << -0.04 << 1 << "-0.0";
        QTest::newRow("padding") << 7.0 << 3 << "7.000";
        QTest::newRow("nan") << std::nan("") << 1 << "nan";
    }
    void fixed()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(numtext::fixed(value, decimals), text);
    }

    void fixed_ignores_locale()
    {
        QLocale::setDefault(QLocale(QLocale::German));
        std::setlocale(LC_ALL, "de_DE.UTF-8");
        QCOMPARE(numtext::fixed(1.5, 1), QStringLiteral("1.5"));
        QCOMPARE(numtext::fixed_width(3.25, 6, 1), QStringLiteral("   3.2"));
        std::setlocale(LC_ALL, "C");
        QLocale::setDefault(QLocale::c());
    }

    void whole_is_half_even()
    {
        QCOMPARE(numtext::whole(0.5), QStringLiteral("0"));
        QCOMPARE(numtext::whole(1.5), QStringLiteral("2"));
        QCOMPARE(numtext::whole(72.5), QStringLiteral("72"));
        QCOMPARE(numtext::whole(-2.5), QStringLiteral("-2"));
        QCOMPARE(numtext::whole(89.51), QStringLiteral("90"));
    }

    void repr_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 13.0 << "13.0";
        QTest::newRow("short") << 0.1 << "0.1";
        QTest::newRow("big") << 1e16 << "1e+16";
        QTest::newRow("small") << 1.5e-5 << "1.5e-05";
        QTest::newRow("limit small") << 1e-4 << "0.0001";
        QTest::newRow("limit big") << 1234567890123456.0 << "1234567890123456.0";
        QTest::newRow("fraction") << 123456.789 << "123456.789";
        QTest::newRow("negative zero") << -0.0 << "-0.0";
    }
    void repr()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(numtext::repr(value), text);
    }

    void json_layout()
    {
        json::Value v = json::Value::object();
        v.add("b", 1).add("a", json::Value::Array{1.0, 2.5, nullptr, true}).add("s", QStringLiteral("é\"\n"));
        QCOMPARE(v.dump(2), QByteArray("{\n  \"b\": 1,\n  \"a\": [\n    1.0,\n    2.5,\n    null,\n    true\n  ],\n"
                                       "  \"s\": \"\\u00e9\\\"\\n\"\n}"));
        json::Value flat = json::Value::object();
        flat.add("b", 1).add("a", json::Value::array()).add("o", json::Value::object());
        QCOMPARE(flat.dump(), QByteArray("{\"b\": 1, \"a\": [], \"o\": {}}"));
        json::Value::Options utf8;
        utf8.ensure_ascii = false;
        QCOMPARE(json::Value(QStringLiteral("°C")).dump(utf8), QByteArray("\"°C\""));
    }

    // The files the program parses: only regular files within the cap, and
    // nothing that could block is waited for (the watchdog fails a read
    // that does not end).
    void read_regular_refuses_what_is_not_a_file_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("error");
        QTest::newRow("file") << "file" << int(fileio::ReadError::None);
        QTest::newRow("missing") << "missing" << int(fileio::ReadError::Missing);
        QTest::newRow("directory") << "dir" << int(fileio::ReadError::NotRegular);
        QTest::newRow("fifo") << "fifo" << int(fileio::ReadError::NotRegular);
        QTest::newRow("link to /dev/zero") << "zero" << int(fileio::ReadError::NotRegular);
        QTest::newRow("over the cap") << "big" << int(fileio::ReadError::TooLarge);
    }
    void read_regular_refuses_what_is_not_a_file()
    {
        QFETCH(QString, kind);
        QFETCH(int, error);
        testenv::fresh();
        const QString path = testenv::root() + "/state.json";
        if (kind == "file")
            testenv::write_file(path, "{\"a\": 1}");
        else if (kind == "dir")
            QDir().mkpath(path);
        else if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == "zero")
            QVERIFY(QFile::link("/dev/zero", path));
        else if (kind == "big")
            testenv::write_file(path, QByteArray(101, ' '));
        const auto out = testenv::in_child([&] {
            const fileio::ReadResult r = fileio::read_regular(path, 100);
            const QJsonObject json = fileio::read_json_object(path);
            return QByteArray::number(int(r.error)) + ' ' + r.data.value_or("-") + ' '
                   + QByteArray::number(json.value("a").toInt());
        });
        QVERIFY2(out.has_value(), "the read did not end");
        const QByteArray expected = error == int(fileio::ReadError::None) ? QByteArray("0 {\"a\": 1} 1")
                                                                            : QByteArray::number(error) + " - 0";
        QCOMPARE(*out, expected);
    }

    // A file the program cannot read is said once, however often it is
    // read again; a missing one is no news.
    void read_file_warns_once_per_path()
    {
        testenv::fresh();
        const QString fifo = testenv::root() + "/fan.json";
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QTest::ignoreMessage(QtWarningMsg, qPrintable("cannot read " + fifo + ": not a regular file"));
        for (int i = 0; i < 3; ++i)
            QVERIFY(!fileio::read_json(fifo));
        testenv::write_file(testenv::root() + "/big.json", "{\"a\": 1}" + QByteArray(fileio::SETTINGS_MAX_BYTES, ' '));
        QTest::ignoreMessage(QtWarningMsg, qPrintable("cannot read " + testenv::root() + "/big.json: larger than "
                                                      + QString::number(fileio::SETTINGS_MAX_BYTES) + " bytes"));
        QVERIFY(fileio::read_json_object(testenv::root() + "/big.json").isEmpty());
        QVERIFY(!fileio::read_file(testenv::root() + "/missing.json", 10));
    }

    // Keeping a file aside moves whatever stands at the path under a new
    // name of its own, and never replaces anything.
    void keep_aside_never_replaces()
    {
        testenv::fresh();
        const QString path = testenv::root() + "/state.json";
        const QString stamp = QString::fromStdString(timebase::local_time_text(1e9, "%Y%m%d-%H%M%S"));
        QStringList kept;
        for (const QByteArray& text : {QByteArray("one"), QByteArray("two"), QByteArray("three")}) {
            testenv::write_file(path, text);
            const std::optional<QString> k = fileio::keep_aside(path, 1e9);
            QVERIFY(k);
            QVERIFY(!QFileInfo::exists(path));
            kept << *k;
        }
        QCOMPARE(kept, QStringList({path + ".broken-" + stamp, path + ".broken-" + stamp + "-2",
                                    path + ".broken-" + stamp + "-3"}));
        QCOMPARE(testenv::read_file(kept[0]), QByteArray("one"));
        QCOMPARE(testenv::read_file(kept[2]), QByteArray("three"));

        QVERIFY(QDir().mkpath(path + "/inside"));
        const std::optional<QString> dir = fileio::keep_aside(path, 1e9);
        QVERIFY(dir && QFileInfo::exists(*dir + "/inside"));

        QString error;
        QVERIFY(!fileio::keep_aside(path, 1e9, &error));  // nothing there
        QVERIFY(!error.isEmpty());
    }

    void runner_captures_and_reports()
    {
        const runner::Result r =
            testenv::run_tool({"sh", "-c", "echo out; echo err >&2; exit 3"});
        QVERIFY(r.started);
        QCOMPARE(r.exit_code, 3);
        QCOMPARE(r.out, QByteArray("out\n"));
        QCOMPARE(r.err, QByteArray("err\n"));
        QVERIFY(!r.ok());
    }

    // A child started by fork and exec, to end with the thread that starts
    // it, runs as a spawned one does: its input, output, error, working
    // folder, environment, status and signals, and a program that cannot
    // run is an error, not a start.
    void runner_fork_path_runs_as_spawn_does()
    {
        testenv::fresh();
        runner::Options o;
        o.die_with_parent = true;
        o.input = "in\n";
        o.cwd = testenv::root();
        o.env = {{"ZR_X", "x y"}};
        const runner::Result r = testenv::run_tool(
            {"sh", "-c", "read v; echo \"$v $ZR_X $(pwd)\"; echo err >&2; grep -E '^(SigBlk|SigIgn)' /proc/$$/status; "
                         "exit 3"},
            o);
        QVERIFY(r.started);
        QCOMPARE(r.exit_code, 3);
        QCOMPARE(r.err, QByteArray("err\n"));
        const QList<QByteArray> lines = r.out.split('\n');
        QCOMPARE(lines.value(0), "in x y " + QFile::encodeName(testenv::root()));
        QCOMPARE(lines.value(1), QByteArray("SigBlk:\t0000000000000000"));
        QVERIFY(lines.value(2).startsWith("SigIgn:"));  // SIGTERM and SIGINT not ignored
        QCOMPARE(lines.value(2).mid(7).trimmed().toULongLong(nullptr, 16) & ((1ULL << (SIGTERM - 1)) | (1ULL << (SIGINT - 1))), 0ULL);
        // Executable, but no program the system can run.
        const QString garbage = testenv::root() + "/garbage";
        QVERIFY(testenv::write_file(garbage, "not a program\n"));
        QVERIFY(QFile::setPermissions(garbage, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const runner::Result bad = testenv::run_tool({garbage}, o);
        QVERIFY(!bad.started);
    }

    void runner_arguments_are_not_a_shell()
    {
        const runner::Result r = testenv::run_tool({"printf", "%s|", "a b", "$(id)", ";x"});
        QVERIFY(r.ok());
        QCOMPARE(r.out, QByteArray("a b|$(id)|;x|"));
    }

    void runner_input_and_large_output()
    {
        runner::Options o;
        o.input = QByteArray(300000, 'x');
        const runner::Result r = testenv::run_tool({"cat"}, o);
        QVERIFY(r.ok());
        QCOMPARE(r.out.size(), 300000);
    }

    void runner_missing_tool_and_timeout()
    {
        const runner::Result missing = runner::run({"zandrel-no-such-tool"});
        QVERIFY(!missing.started);
        QVERIFY(!runner::available("zandrel-no-such-tool"));

        // A child that would outlast the hang bound: the runner returns at
        // its time-out, not at the child's end.
        runner::Options o;
        o.timeout_ms = 200;
        const std::optional<runner::Result> slow = run_within_bound({"sleep", "100000"}, o);
        QVERIFY2(slow, "the runner waited for its child past the time-out");
        QVERIFY(slow->started);
        QVERIFY(slow->timed_out);
        QVERIFY(!slow->ok());
    }

    // The caller gets control back near the time-out whatever the child
    // does: one that closed its standard streams and keeps running, one that
    // cannot be signalled (a root child through pkexec: here the kill call
    // fails with EPERM). Such a child is collected later, not waited for.
    void runner_keeps_its_time_out_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("killable");
        // Each child would outlast the hang bound.
        QTest::newRow("closes its streams, keeps running") << "exec <&- >&- 2>&-; exec sleep 100000" << true;
        QTest::newRow("cannot be signalled") << "exec sleep 100000" << false;
        QTest::newRow("both") << "exec <&- >&- 2>&-; exec sleep 100000" << false;
    }
    void runner_keeps_its_time_out()
    {
        QFETCH(QString, script);
        QFETCH(bool, killable);
        struct Restore {
            runner::KillFunction old;
            ~Restore() { runner::set_kill_function(old); }
        } restore{killable ? runner::set_kill_function(nullptr) : runner::set_kill_function([](pid_t, int) {
            errno = EPERM;
            return -1;
        })};
        runner::Options o;
        o.timeout_ms = 300;
        const std::optional<runner::Result> within = run_within_bound({"sh", "-c", script}, o);
        QVERIFY2(within, "the runner waited for its child past the time-out");
        const runner::Result& r = *within;
        QVERIFY(r.started);
        QVERIFY(r.timed_out);
        QVERIFY(!r.ok());
        if (killable) {
            QCOMPARE(::kill(r.pid, 0), -1);  // killed and collected
            return;
        }
        // Still running; once it ends the background reaper collects it,
        // with no further call of ours.
        QCOMPARE(::kill(r.pid, 0), 0);
        QCOMPARE(::kill(r.pid, SIGKILL), 0);
        QTRY_VERIFY(::kill(r.pid, 0) == -1 && errno == ESRCH);
    }

    // The end of the program: a tool a thread waits for with a long
    // time-out (a password prompt) is killed and its run() returns at once,
    // cancelled; later runs start nothing. In a process of its own, since
    // the end is for good. Played for a tool that can be signalled and for
    // one that cannot (a root process), which is left running.
    void runner_end_all_data()
    {
        QTest::addColumn<bool>("killable");
        QTest::newRow("killable") << true;
        QTest::newRow("cannot be signalled") << false;
    }
    void runner_end_all()
    {
        QFETCH(bool, killable);
        testenv::fresh();
        const QString pid_file = testenv::root() + "/tool.pid";
        const std::optional<QByteArray> out = testenv::in_child(testenv::HANG_MS, [&]() -> QByteArray {
            if (!killable)
                runner::set_kill_function([](pid_t, int) {
                    errno = EPERM;
                    return -1;
                });
            runner::Result waited;
            std::thread waiter([&] {
                runner::Options o;
                o.timeout_ms = 2 * testenv::HANG_MS;
                waited = runner::run({"sh", "-c", "echo $$ > '" + pid_file + "'; exec sleep 600"}, o);
            });
            while (testenv::read_file(pid_file).trimmed().isEmpty())
                ::usleep(10000);
            const bool ending_before = runner::ending();
            runner::end_all();
            waiter.join();  // the case's hang bound guards this
            const runner::Result later = runner::run({"true"});
            return QByteArray::number(ending_before) + ' ' + QByteArray::number(runner::ending()) + ' '
                + QByteArray::number(waited.started) + ' ' + QByteArray::number(waited.cancelled) + ' '
                + QByteArray::number(waited.timed_out) + ' ' + QByteArray::number(waited.ok()) + ' '
                + QByteArray::number(later.started) + ' ' + QByteArray::number(later.cancelled);
        });
        QVERIFY(out);
        QCOMPARE(*out, QByteArray("0 1 1 1 0 0 0 1"));
        const pid_t tool = testenv::read_file(pid_file).trimmed().toInt();
        QVERIFY(tool > 0);
        if (killable) {
            QTRY_VERIFY_WITH_TIMEOUT(::kill(tool, 0) == -1 && errno == ESRCH, testenv::HANG_MS);
        } else {
            QCOMPARE(::kill(tool, 0), 0);  // left to end on its own
            ::kill(tool, SIGKILL);
        }
    }

    // The spawn step alone: standard streams of the caller's choice and a
    // session of the child's own.
    void runner_spawn_streams_and_session()
    {
        testenv::fresh();
        const QString file = testenv::root() + "/out.txt";
        const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        runner::SpawnOptions so;
        so.out = {runner::Stream::Kind::Fd, fd};
        so.new_session = true;
        std::optional<runner::Child> child =
            runner::spawn({"sh", "-c", "read x; echo \"$x\" $$ $(cut -d' ' -f6 /proc/$$/stat); echo e >&2"}, so);
        ::close(fd);
        QVERIFY(child.has_value());
        QCOMPARE(child->in, -1);  // /dev/null: read gets nothing
        QByteArray err;
        QVERIFY(runner::pump(*child, {}, 1024, runner::monotonic_ms() + testenv::HANG_MS, nullptr, &err));
        QVERIFY(runner::reap(*child, false));
        QVERIFY(WIFEXITED(child->status) && WEXITSTATUS(child->status) == 0);
        QCOMPARE(err, QByteArray("e\n"));
        const QList<QByteArray> words = testenv::read_file(file).trimmed().split(' ');
        QCOMPARE(words.size(), 2);  // "" pid sid, the empty word dropped by trimmed()
        QCOMPARE(words[0], words[1]);  // it leads its own session
        QCOMPARE(words[0].toInt(), int(child->pid));
    }

    void runner_finds_fake_tools_first()
    {
        testenv::fake_tool("modprobe", "echo fake \"$@\"");
        const runner::Result r = testenv::run_tool({"modprobe", "-r", "x"});
        QCOMPARE(r.out, QByteArray("fake -r x\n"));
        testenv::clear_fake_tools();
    }

    void exit_hooks_run_newest_first_once()
    {
        QStringList order;
        exithooks::add([&] { order << "first"; });
        exithooks::add([&] { order << "second"; });
        exithooks::run_all();
        exithooks::run_all();
        QCOMPARE(order, (QStringList{"second", "first"}));
    }

    void xdg_rules_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("expected");  // relative to HOME
        QTest::newRow("unset") << QByteArray() << "/.config/zandrel";
        QTest::newRow("tilde") << QByteArray("~/cfg") << "/cfg/zandrel";
    }
    void xdg_rules()
    {
        QFETCH(QByteArray, config);
        QFETCH(QString, expected);
        testenv::fresh();
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        if (config.isNull())
            qputenv("XDG_CONFIG_HOME", "");  // empty counts as unset
        else
            qputenv("XDG_CONFIG_HOME", config);
        QCOMPARE(paths::config_dir(), paths::home() + expected);
        qputenv("XDG_RUNTIME_DIR", "");
        QCOMPARE(paths::lock_dir(), paths::home() + "/.cache/zandrel");
        qputenv("XDG_CONFIG_HOME", saved);
    }

    // A replaced file gets the asked mode less the umask, as any new file of
    // the user's (it used to be 0644 whatever the umask), also over an older
    // file of another mode and through a fixed temporary name; the umask is
    // read without being changed.
    void replace_honours_the_umask_data()
    {
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("asked");  // -1: the default
        QTest::addColumn<bool>("fixed_temp");
        QTest::addColumn<int>("mode");
        QTest::newRow("022, default") << 022 << -1 << false << 0644;
        QTest::newRow("077, default") << 077 << -1 << false << 0600;
        QTest::newRow("002, default") << 002 << -1 << false << 0664;
        QTest::newRow("022, private") << 022 << int(fileio::PRIVATE_MODE) << false << 0600;
        QTest::newRow("077, private") << 077 << int(fileio::PRIVATE_MODE) << true << 0600;
        QTest::newRow("077, default, fixed temporary") << 077 << -1 << true << 0600;
        QTest::newRow("027, a script") << 027 << 0755 << false << 0750;
    }
    void replace_honours_the_umask()
    {
        QFETCH(int, umask);
        QFETCH(int, asked);
        QFETCH(bool, fixed_temp);
        QFETCH(int, mode);
        testenv::fresh();
        const QString path = testenv::root() + "/state.json";
        QVERIFY(testenv::write_file(path, "old"));
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(0x7777)));  // 0777: an older file
        const mode_t saved = ::umask(static_cast<mode_t>(umask));
        fileio::ReplaceOptions opt;
        if (asked >= 0)
            opt.mode = static_cast<mode_t>(asked);
        if (fixed_temp)
            opt.temp_path = path + ".tmp";
        const mode_t seen = fileio::current_umask();
        const bool ok = fileio::replace(path, "new", opt);
        const mode_t after = ::umask(saved);
        QVERIFY(ok);
        QCOMPARE(int(seen), umask);
        QCOMPARE(int(after), umask);  // read, not changed
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), mode);
        QCOMPARE(testenv::read_file(path), QByteArray("new"));
    }

    // The system tools are looked for in their folders only (the tests'
    // stand-ins here), never on PATH, and only by a bare name.
    void system_tools_by_absolute_path()
    {
        testenv::fresh();
        testenv::clear_fake_tools();
        const QString elsewhere = testenv::root() + "/on-path";
        QVERIFY(testenv::write_file(elsewhere + "/modinfo", "#!/bin/sh\n"));
        QVERIFY(QFile::setPermissions(elsewhere + "/modinfo", QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(elsewhere) + ':' + path);
        QCOMPARE(system_tools::path("modinfo"), QString());
        qputenv("PATH", path);
        testenv::fake_tool("modinfo", "exit 0");
        testenv::fake_tool("pkexec", "exit 0");
        QCOMPARE(system_tools::path("modinfo"), testenv::bin_dir() + "/modinfo");
        QCOMPARE(system_tools::command("modinfo", {"-F", "x"}), (QStringList{testenv::bin_dir() + "/modinfo", "-F", "x"}));
        QCOMPARE(system_tools::pkexec("modinfo", {"y"}),
                 (QStringList{testenv::bin_dir() + "/pkexec", testenv::bin_dir() + "/modinfo", "y"}));
        QCOMPARE(system_tools::pkexec("sh", {"-c", ":"}), QStringList());  // no sh there
        QCOMPARE(system_tools::path("../bin/modinfo"), QString());
        QCOMPARE(system_tools::path(elsewhere + "/modinfo"), QString());
        // Outside a test the variable counts for nothing.
        const QByteArray test = qgetenv("ZANDREL_TEST");
        qunsetenv("ZANDREL_TEST");
        const QStringList real = system_tools::dirs();
        qputenv("ZANDREL_TEST", test);
        QCOMPARE(real, (QStringList{"/usr/sbin", "/usr/bin", "/sbin", "/bin"}));
    }

    // A runtime directory that is not the user's own is ignored, as an
    // unset one is: the locks go to ~/.cache/zandrel, the frame-rate logs
    // to their fallback.
    void runtime_dir_must_be_private_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("other_owner");
        QTest::addColumn<bool>("used");
        QTest::newRow("0700, own") << 0700 << false << true;
        QTest::newRow("0750, own") << 0750 << false << true;
        QTest::newRow("group-writable") << 0770 << false << false;
        QTest::newRow("world-writable, sticky") << 01777 << false << false;
        QTest::newRow("another user's") << 0700 << true << false;
    }
    void runtime_dir_must_be_private()
    {
        QFETCH(int, mode);
        QFETCH(bool, other_owner);
        QFETCH(bool, used);
        testenv::fresh();
        const QString run = testenv::root() + "/shared-run";
        QVERIFY(QDir().mkpath(run));
        const QByteArray r = QFile::encodeName(run);
        QCOMPARE(::chmod(r.constData(), static_cast<mode_t>(mode)), 0);
        if (other_owner) {
            if (::getuid() != 0)
                QSKIP("needs root to give the directory away");
            QCOMPARE(::chown(r.constData(), 65534, 65534), 0);
        }
        qputenv("XDG_RUNTIME_DIR", r);
        QCOMPARE(paths::runtime_dir(), used ? run : QString());
        QCOMPARE(paths::lock_dir(), used ? run : paths::home() + "/.cache/zandrel");

        qputenv("XDG_RUNTIME_DIR", r + "/missing");  // reported by whoever uses it
        QCOMPARE(paths::runtime_dir(), run + "/missing");
    }
};

ZANDREL_TEST_MAIN(TestHelpers)
#include "tst_helpers.moc"
