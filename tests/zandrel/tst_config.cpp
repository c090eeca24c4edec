// The settings store: loading and typing, validation, writing, debounce and
// the choice of the panel screen.
#include "support/testenv.h"

#include "zandrel/config.h"
#include "zandrel/kept_files.h"
#include "zandrel/paths.h"
#include "zandrel/screens.h"

#include <QDir>
#include <QThread>
#include <QFileInfo>
#include <QSignalSpy>

#include <sys/stat.h>
#include <sys/types.h>

namespace {

QString cfg_file()
{
    return paths::config_dir() + "/config.yaml";
}

void write_cfg(const QByteArray& text)
{
    testenv::write_file(cfg_file(), text);
}

ScreenInfo screen(const QString& name, const QString& serial = QString())
{
    ScreenInfo s;
    s.manufacturer = "ACME";
    s.model = "P7";
    s.serial = serial;
    s.name = name;
    s.size_mm = QSizeF(597, 336);
    return s;
}

}  // namespace

class TestConfig : public QObject {
    Q_OBJECT
private slots:
    void init() { testenv::fresh(); }

    void missing_file_gives_defaults_and_one_line()
    {
        testenv::StderrCapture err;
        Config c;
        QCOMPARE(err.text(), "[Zandrel] No config at " + cfg_file() + ", using defaults\n");
        for (const auto& [key, def] : DEFAULTS)
            QCOMPARE(c.get(key), def);
        c.save_now();
        QVERIFY(QFileInfo::exists(cfg_file()));
        Config again;
        for (const auto& [key, def] : DEFAULTS)
            QCOMPARE(again.get(key), def);
    }

    void empty_file_is_silent()
    {
        write_cfg("");
        testenv::StderrCapture err;
        Config c;
        QCOMPARE(err.text(), QString());
        QCOMPARE(c.get("poll_ms"), ConfigValue(1000));
    }

    // A file that is not one YAML mapping: the line, and every key that
    // still reads on its own line keeps its value.
    void malformed_files_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("poll_ms");
        QTest::addColumn<int>("smooth_n");
        QTest::newRow("list at top") << QByteArray("- a\n- b\n") << 1000 << 5;
        QTest::newRow("scalar at top") << QByteArray("hello\n") << 1000 << 5;
        QTest::newRow("broken yaml") << QByteArray("poll_ms: [1, 2\n") << 1000 << 5;
        QTest::newRow("two documents") << QByteArray("poll_ms: 250\n---\nsmooth_n: 3\n") << 250 << 3;
        // An indented line belongs to something above it, never to a key.
        QTest::newRow("one bad line among good ones")
            << QByteArray("first_run_done: true\nthis is: [broken\npoll_ms: 250\n  smooth_n: 3\n") << 250 << 5;
    }
    void malformed_files()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, poll_ms);
        QFETCH(int, smooth_n);
        write_cfg(text);
        testenv::StderrCapture err;
        Config c;
        QCOMPARE(err.text(), QString("[Zandrel] Config parse error, using defaults\n"));
        QCOMPARE(c.get("poll_ms"), ConfigValue(poll_ms));
        QCOMPARE(c.get("smooth_n"), ConfigValue(smooth_n));
        QVERIFY(c.file_unread());
    }

    // What could not be read is never written over: the first save moves it
    // aside as config.yaml.broken-<date> (a FIFO, a directory or a link as
    // it is, a file with its bytes), tells KeptFiles, and then writes the
    // settings in force; the next start reads them without a word.
    void unread_file_is_kept_before_the_first_save_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("poll_ms");
        const QByteArray bad_line = "first_run_done: true\ngpu_card: card3\nthis is: [broken\npoll_ms: 250\n";
        QTest::newRow("a bad line") << "file" << bad_line << 250;
        QTest::newRow("list at top") << "file" << QByteArray("- poll_ms: 250\n") << 1000;
        QTest::newRow("over-size") << "file" << "poll_ms: 250\n" + QByteArray(70000, '#') + "\n" << 1000;
        QTest::newRow("deep nesting") << "file" << QByteArray(20000, '[') << 1000;
        QTest::newRow("fifo") << "fifo" << QByteArray() << 1000;
        QTest::newRow("directory") << "dir" << QByteArray() << 1000;
        QTest::newRow("link to /dev/zero") << "zero" << QByteArray() << 1000;
    }
    void unread_file_is_kept_before_the_first_save()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, text);
        QFETCH(int, poll_ms);
        KeptFiles::instance().clear();
        QVERIFY(testenv::plant(cfg_file(), kind, text));
        QSignalSpy noted(&KeptFiles::instance(), &KeptFiles::noted);

        Config c;
        QCOMPARE(c.get("poll_ms"), ConfigValue(poll_ms));
        QVERIFY(c.file_unread());
        QVERIFY(KeptFiles::instance().entries().isEmpty());  // nothing moved before a save
        c.save_now();

        QCOMPARE(noted.count(), 1);
        const KeptFiles::Entry kept = KeptFiles::instance().entries().value(0);
        QVERIFY2(QFileInfo(kept.kept).fileName().startsWith("config.yaml.broken-"), qPrintable(kept.kept));
        QCOMPARE(QFileInfo(kept.kept).absolutePath(), paths::config_dir());
        QVERIFY2(kept.line.contains(KeptFiles::shown_path(kept.kept)), qPrintable(kept.line));
        QVERIFY(kept.line.contains("~/"));
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(kept.kept).constData(), &st), 0);
        if (kind == "file")
            QCOMPARE(testenv::read_file(kept.kept), text);
        else if (kind == "fifo")
            QVERIFY(S_ISFIFO(st.st_mode));
        else if (kind == "zero")
            QCOMPARE(QFileInfo(kept.kept).symLinkTarget(), QString("/dev/zero"));
        else
            QVERIFY(QFileInfo::exists(kept.kept + "/inside"));
        QVERIFY(!c.file_unread());

        testenv::StderrCapture err;
        Config again;
        QCOMPARE(err.text(), QString());
        QCOMPARE(again.get("poll_ms"), ConfigValue(poll_ms));
        QVERIFY(!again.file_unread());
        c.save_now();
        QCOMPARE(noted.count(), 1);
    }

    // Two starts with a broken file in one second keep both copies.
    void kept_copies_never_replace_each_other()
    {
        KeptFiles::instance().clear();
        for (int i = 0; i < 3; ++i) {
            write_cfg("poll_ms: [" + QByteArray::number(i) + "\n");
            Config c;
            c.save_now();
        }
        QCOMPARE(KeptFiles::instance().entries().size(), 3);
        QSet<QString> seen;
        for (int i = 0; i < 3; ++i) {
            const QString kept = KeptFiles::instance().entries().at(i).kept;
            seen.insert(kept);
            QCOMPARE(testenv::read_file(kept), "poll_ms: [" + QByteArray::number(i) + "\n");
        }
        QCOMPARE(seen.size(), 3);
    }

    // Files that used to hang start-up or eat the memory: each ends at once
    // (the child running it is killed after the watchdog's time) with the
    // defaults and a clear line.
    void hostile_files_end_at_once_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("cause");  // the line before the parse error, if any
        QTest::newRow("one comma: documents without end") << "file" << QByteArray(",") << "";
        QTest::newRow("one comma after a mapping") << "file" << QByteArray("poll_ms: 25000\n,\n") << "";
        QTest::newRow("fifo") << "fifo" << QByteArray() << "is not a regular file";
        QTest::newRow("link to /dev/zero") << "zero" << QByteArray() << "is not a regular file";
        QTest::newRow("directory") << "dir" << QByteArray() << "is not a regular file";
        QTest::newRow("over-size") << "file" << "poll_ms: 250\n" + QByteArray(1 << 20, '#') + "\n"
                                   << "is larger than 65536 bytes";
    }
    void hostile_files_end_at_once()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, text);
        QFETCH(QString, cause);
        QVERIFY(testenv::plant(cfg_file(), kind, text));
        const auto out = testenv::in_child([] {
            testenv::StderrCapture err;
            Config c;
            return (err.text() + "poll_ms=" + c.get("poll_ms").display()).toUtf8();
        });
        QVERIFY2(out.has_value(), "loading the settings did not end");
        QString expected;
        if (!cause.isEmpty())
            expected = "[Zandrel] Config: " + cfg_file() + " " + cause + "\n";
        expected += "[Zandrel] Config parse error, using defaults\npoll_ms=";
        expected += kind == "file" && text.startsWith("poll_ms: 25000") ? "25000" : "1000";
        QCOMPARE(QString::fromUtf8(*out), expected);
    }

    // A value made of nested aliases ("billion laughs", a few hundred bytes
    // that stand for gigabytes of text) is shown cut as any other value,
    // without being expanded; so is a sequence that contains itself.
    void alias_bombs_are_not_expanded_data()
    {
        QByteArray bomb = "a: &a [\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\"]\n";
        for (char c = 'b'; c <= 'i'; ++c) {
            QByteArray line = QByteArray(1, c) + ": &" + c + " [";
            for (int i = 0; i < 9; ++i)
                line += (i ? ",*" : "*") + QByteArray(1, char(c - 1));
            bomb += line + "]\n";
        }
        bomb += "screen_index: *i\n";
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("billion laughs") << bomb << QString(9, '[') + "'lol', 'lol', 'lol', 'lol', 'lo";
        QTest::newRow("self reference") << QByteArray("smooth_n: &s [*s]\n") << QString(40, '[');
    }
    void alias_bombs_are_not_expanded()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, shown);
        write_cfg(text);
        const auto out = testenv::in_child([] {
            testenv::StderrCapture err;
            Config c;
            return err.text().toUtf8();
        });
        QVERIFY2(out.has_value(), "loading the settings did not end");
        const QString key = text.startsWith("smooth_n") ? "smooth_n" : "screen_index";
        QCOMPARE(QString::fromUtf8(*out),
                 "[Zandrel] Config: invalid value for '" + key + "': '" + shown + "', using default\n");
    }

    // How YAML 1.1 types a scalar decides whether a key accepts it.
    void typing_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("shown");  // the value in the warning, if rejected
        QTest::newRow("int") << QByteArray("poll_ms: 250") << "poll_ms" << true << "";
        QTest::newRow("too small") << QByteArray("poll_ms: 50") << "poll_ms" << false << "50";
        QTest::newRow("quoted number") << QByteArray("poll_ms: '250'") << "poll_ms" << false << "250";
        QTest::newRow("float") << QByteArray("poll_ms: 250.0") << "poll_ms" << false << "250.0";
        QTest::newRow("bool for int") << QByteArray("smooth_n: true") << "smooth_n" << false << "True";
        QTest::newRow("octal") << QByteArray("smooth_n: 010") << "smooth_n" << true << "";
        QTest::newRow("hex") << QByteArray("smooth_n: 0x1f") << "smooth_n" << true << "";
        QTest::newRow("yes is bool") << QByteArray("first_run_done: yes") << "first_run_done" << true << "";
        QTest::newRow("off is bool") << QByteArray("tray_minimize_to_tray: off") << "tray_minimize_to_tray" << true
                                     << "";
        QTest::newRow("int for bool") << QByteArray("first_run_done: 1") << "first_run_done" << false << "1";
        QTest::newRow("tilde is null") << QByteArray("default_screen_index: ~") << "default_screen_index" << true
                                       << "";
        QTest::newRow("empty is null") << QByteArray("default_screen_index:") << "default_screen_index" << true
                                       << "";
        QTest::newRow("null for int") << QByteArray("screen_index: null") << "screen_index" << false << "None";
        QTest::newRow("colour without #") << QByteArray("bg_color: 252040") << "bg_color" << false << "252040";
        QTest::newRow("quoted colour") << QByteArray("bg_color: '#102030'") << "bg_color" << true << "";
        QTest::newRow("bad backend") << QByteArray("gpu_backend: cuda") << "gpu_backend" << false << "cuda";
        QTest::newRow("card100") << QByteArray("gpu_card: card100") << "gpu_card" << false << "card100";
        QTest::newRow("card7") << QByteArray("gpu_card: card7") << "gpu_card" << true << "";
        QTest::newRow("127 code points")
            << QByteArray("cpu_temp_source: ") + QString(127, QChar(0xe9)).toUtf8() << "cpu_temp_source" << true << "";
        QTest::newRow("128 code points")
            << QByteArray("cpu_temp_source: ") + QByteArray(128, 'a') << "cpu_temp_source" << false
            << QString(40, 'a');
        QTest::newRow("list") << QByteArray("screen_index: [1, 2]") << "screen_index" << false << "[1, 2]";
        QTest::newRow("date is not a text") << QByteArray("cpu_temp_source: 2024-01-01") << "cpu_temp_source" << false
                                            << "2024-01-01";
        QTest::newRow("cut at 40 code points")
            << QByteArray("cpu_temp_source: ") + QString(39, 'a').toUtf8() + "\xF0\x9F\x94\xA5" + QByteArray(100, 'b')
            << "cpu_temp_source" << false << QString(39, 'a') + QString::fromUtf8("\xF0\x9F\x94\xA5");
        QTest::newRow("bad uuid") << QByteArray("screen_uuid: zandrel-x") << "screen_uuid" << false << "zandrel-x";
    }
    void typing()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, key);
        QFETCH(bool, accepted);
        QFETCH(QString, shown);
        write_cfg(line + "\n");
        testenv::StderrCapture err;
        Config c;
        if (accepted) {
            QCOMPARE(err.text(), QString());
            QVERIFY(c.get(key) != *DEFAULTS.find(key) || key == "default_screen_index");
        } else {
            QCOMPARE(err.text(),
                     "[Zandrel] Config: invalid value for '" + key + "': '" + shown + "', using default\n");
            QCOMPARE(c.get(key), *DEFAULTS.find(key));
        }
    }

    void unknown_keys_are_dropped()
    {
        write_cfg("bogus: 1\npoll_ms: 500\n");
        testenv::StderrCapture err;
        Config c;
        QCOMPARE(err.text(), QString());
        c.save_now();
        const QByteArray written = testenv::read_file(cfg_file());
        QVERIFY(!written.contains("bogus"));
        QVERIFY(written.contains("poll_ms: 500\n"));
    }

    void written_file_is_exact()
    {
        Config c;
        c.set("cpu_temp_source", QStringLiteral("k10temp/Tctl"));
        c.set("screen_uuid", screens::screen_uuid(screen("DP-1", "X9")));
        c.save_now();
        const QByteArray expected =
            "bg_color: '#252040'\n"
            "cpu_temp_source: k10temp/Tctl\n"
            "default_screen_index: null\n"
            "default_screen_uuid: null\n"
            "first_run_done: false\n"
            "gpu_backend: auto\n"
            "gpu_card: card0\n"
            "gpu_index: 0\n"
            "inner_color: '#1e1a35'\n"
            "poll_ms: 1000\n"
            "screen_index: 0\n"
            "screen_uuid: zandrel-0727da49-a197-5f02-a585-8d58db1e99f3\n"
            "smooth_n: 5\n"
            "tick_color: '#3d3860'\n"
            "track_color: '#332e55'\n"
            "tray_minimize_to_tray: true\n"
            "tray_warning_shown: false\n";
        QCOMPARE(testenv::read_file(cfg_file()), expected);
        struct stat st {};
        QCOMPARE(::stat(cfg_file().toLocal8Bit().constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        QVERIFY(!QFileInfo::exists(cfg_file() + ".tmp"));
    }

    // Texts that a YAML reader would turn into something else are quoted,
    // and every text reads back unchanged.
    void texts_round_trip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("plain") << "auto" << QByteArray("cpu_temp_source: auto");
        QTest::newRow("empty") << "" << QByteArray("cpu_temp_source: ''");
        QTest::newRow("looks like bool") << "yes" << QByteArray("cpu_temp_source: 'yes'");
        QTest::newRow("looks like int") << "123" << QByteArray("cpu_temp_source: '123'");
        QTest::newRow("looks like null") << "null" << QByteArray("cpu_temp_source: 'null'");
        QTest::newRow("colon space") << "a: b" << QByteArray("cpu_temp_source: 'a: b'");
        QTest::newRow("quote") << "it's" << QByteArray("cpu_temp_source: it's");
        QTest::newRow("leading quote") << "'x" << QByteArray("cpu_temp_source: '''x'");
        QTest::newRow("non-ascii") << "Tcé" << QByteArray("cpu_temp_source: \"Tc\\xE9\"");
        QTest::newRow("spaces") << "Package id 0" << QByteArray("cpu_temp_source: Package id 0");
        QTest::newRow("trailing space") << "x " << QByteArray("cpu_temp_source: 'x '");
    }
    void texts_round_trip()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, line);
        {
            Config c;
            c.set("cpu_temp_source", text);
            c.save_now();
            QVERIFY2(testenv::read_file(cfg_file()).contains(line + "\n"), testenv::read_file(cfg_file()).constData());
        }
        Config back;
        QCOMPARE(back.get("cpu_temp_source"), ConfigValue(text));
    }

    void set_is_strict_and_debounced()
    {
        Config c;
        QSignalSpy spy(&c, &Config::changed);
        c.set("poll_ms", 1000);  // equal: nothing
        c.set("tray_warning_shown", false);
        QCOMPARE(spy.count(), 0);
        c.set("gpu_index", true);  // true is not 0 or 1: stored as given
        QCOMPARE(spy.count(), 1);
        QCOMPARE(c.get("gpu_index"), ConfigValue(true));
        QVERIFY(ConfigValue(true) != ConfigValue(1));
        QVERIFY(ConfigValue("1") != ConfigValue(1));
        QTRY_VERIFY(!c.save_timer().isActive());  // that change's write has passed
        spy.clear();

        // The save comes 500 ms (the timer's interval, whatever the
        // machine's speed) after the last change of a burst: each change
        // starts the wait again, also one made once the wait was over but
        // before the save could run.
        const QString f = cfg_file();
        QFile::remove(f);
        QCOMPARE(c.save_timer().interval(), 500);
        QVERIFY(c.save_timer().isSingleShot());
        c.set("poll_ms", 500);
        QVERIFY(c.save_timer().isActive());
        QThread::msleep(600);  // the save is due; no event has run it
        QCOMPARE(c.save_timer().remainingTime(), 0);
        c.set("poll_ms", 700);
        QVERIFY(c.save_timer().remainingTime() > 0);
        QCOMPARE(spy.count(), 2);
        QVERIFY(!QFileInfo::exists(f));
        // Written once, with the burst's last value.
        QTRY_VERIFY(QFileInfo::exists(f));
        QVERIFY(testenv::read_file(f).contains("poll_ms: 700\n"));
        QVERIFY(!c.save_timer().isActive());
    }

    // A save that fails keeps the values in force, is said on screen
    // (KeptFiles) with what and why, and is tried again (by the next change
    // and at the retry interval) until it succeeds, which ends the notice.
    void save_error_is_said_and_tried_again()
    {
        KeptFiles::instance().clear();
        // The config directory's place is taken by a file: the save fails.
        testenv::write_file(paths::config_home() + "/zandrel", "x");
        Config c;
        c.set("poll_ms", 300);
        testenv::StderrCapture err;
        c.save_now();
        QVERIFY(err.text().startsWith("[Zandrel] Config save error: "));
        QCOMPARE(c.get("poll_ms"), ConfigValue(300));
        const auto failure = KeptFiles::instance().failure(unsaved::SETTINGS);
        QVERIFY(failure);
        QCOMPARE(failure->path, paths::config_dir());
        QVERIFY2(failure->reason.startsWith("cannot create the folder: "), qPrintable(failure->reason));

        c.set("smooth_n", 9);  // the next change tries again, and fails again
        QTRY_VERIFY_WITH_TIMEOUT(!c.save_timer().isActive(), testenv::HANG_MS);
        QVERIFY(KeptFiles::instance().failure(unsaved::SETTINGS));

        QVERIFY(QFile::remove(paths::config_home() + "/zandrel"));
        KeptFiles::instance().retry_now();  // as the interval does
        QVERIFY2(!KeptFiles::instance().failure(unsaved::SETTINGS),
                 qPrintable(KeptFiles::instance().failure(unsaved::SETTINGS)->line()));
        Config again;
        QCOMPARE(again.get("poll_ms"), ConfigValue(300));
        QCOMPARE(again.get("smooth_n"), ConfigValue(9));
    }

    // A file cut short while it was written (a full disk, a crash) ends
    // inside a line, whose value may be half of one that still passes its
    // test; a value outside its key's set is no more what this program wrote.
    // Either way the line is not taken, and the file is kept as
    // config.yaml.broken-<date> (with the notice's line) before the first
    // save writes over it.
    void cut_or_wrong_file_is_kept_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("backend");
        QTest::newRow("cut inside its last line")
            << QByteArray("bg_color: '#102030'\ncpu_temp_source: coretemp/Pack") << "auto" << "auto";
        QTest::newRow("cut, not YAML") << QByteArray("cpu_temp_source: coretemp/Package id 0\ngpu_backend: 'amd")
                                       << "coretemp/Package id 0" << "auto";
        QTest::newRow("a value outside its set")
            << QByteArray("bg_color: '#102030'\ncpu_temp_source: coretemp/Package id 0\ngpu_backend: amdg\n")
            << "coretemp/Package id 0" << "auto";
    }
    void cut_or_wrong_file_is_kept()
    {
        QFETCH(QByteArray, text);
        KeptFiles::instance().clear();
        write_cfg(text);
        testenv::StderrCapture err;
        Config c;
        QTEST(c.get("cpu_temp_source").to_text(), "source");
        QTEST(c.get("gpu_backend").to_text(), "backend");
        QVERIFY(c.file_unread());
        QVERIFY(!err.text().isEmpty());
        c.save_now();
        QCOMPARE(KeptFiles::instance().entries().size(), 1);
        const KeptFiles::Entry kept = KeptFiles::instance().entries().at(0);
        QVERIFY2(QFileInfo(kept.kept).fileName().startsWith("config.yaml.broken-"), qPrintable(kept.kept));
        QCOMPARE(testenv::read_file(kept.kept), text);
        QVERIFY(kept.line.startsWith("Your settings could not be read in full: the file was kept as ~/"));
        // What is written holds no torn value.
        QFETCH(QString, source);
        QVERIFY(testenv::read_file(cfg_file()).contains("cpu_temp_source: " + source.toUtf8() + "\n"));
        Config again;
        QVERIFY(!again.file_unread());
    }

    void registered_keys_load_validate_and_keep_order()
    {
        const size_t before = DEFAULTS.size();
        config::register_key("zz_test_unit", "C", [](const ConfigValue& v) { return v == ConfigValue("C") || v == ConfigValue("F"); });
        config::register_key("poll_ms", 5, config::int_range(100, 60000));  // present: default kept
        QCOMPARE(DEFAULTS.size(), before + 1);
        QCOMPARE(DEFAULTS.items().back().first, QStringLiteral("zz_test_unit"));
        QCOMPARE(*DEFAULTS.find("poll_ms"), ConfigValue(1000));
        write_cfg("zz_test_unit: F\n");
        {
            Config c;
            QCOMPARE(c.get("zz_test_unit"), ConfigValue("F"));
        }
        write_cfg("zz_test_unit: K\n");
        testenv::StderrCapture err;
        Config c;
        QCOMPARE(c.get("zz_test_unit"), ConfigValue("C"));
        QVERIFY(err.text().contains("invalid value for 'zz_test_unit': 'K'"));
    }

    void clamp_screen_indices_cases()
    {
        const std::vector<ScreenInfo> two{screen("DP-1"), screen("HDMI-1")};
        {
            Config c;
            QSignalSpy spy(&c, &Config::changed);
            c.clamp_screen_indices(std::vector<ScreenInfo>{});
            QCOMPARE(spy.count(), 0);
        }
        {
            // One-time migration from the stored index.
            Config c;
            c.set("default_screen_index", 1);
            c.clamp_screen_indices(two);
            QCOMPARE(c.get("default_screen_uuid"), ConfigValue(screens::screen_uuid(two[1])));
            QCOMPARE(c.get("screen_index"), ConfigValue(1));
            QCOMPARE(c.get("screen_uuid"), ConfigValue(screens::screen_uuid(two[1])));
        }
        {
            // A stored default that is not connected is kept; the window uses screen 0.
            Config c;
            const QString absent = screens::screen_uuid(screen("DP-9"));
            c.set("default_screen_uuid", absent);
            c.set("default_screen_index", 1);
            c.set("screen_index", 1);
            c.clamp_screen_indices(two);
            QCOMPARE(c.get("screen_index"), ConfigValue(0));
            QCOMPARE(c.get("screen_uuid"), ConfigValue(screens::screen_uuid(two[0])));
            QCOMPARE(c.get("default_screen_uuid"), ConfigValue(absent));
        }
        {
            // The default is found again wherever it is listed now.
            Config c;
            c.set("default_screen_uuid", screens::screen_uuid(two[0]));
            const std::vector<ScreenInfo> swapped{two[1], two[0]};
            c.clamp_screen_indices(swapped);
            QCOMPARE(c.get("screen_index"), ConfigValue(1));
        }
    }
};

ZANDREL_TEST_MAIN(TestConfig)
#include "tst_config.moc"
