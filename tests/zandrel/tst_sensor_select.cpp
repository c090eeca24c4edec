/*
 * Writes small hwmon trees and checks which CPU temperature sources are detected in them, then
 * checks how the picker widget shows and stores a choice. For detection, make_host() writes the
 * tree and keys() reduces the result to a flat list that can be compared. The widget tests fill a
 * Config before they build the widget, because it takes its selection from there, and start the
 * signal spy after that, so the count covers just what the widget writes.
 */
#include "support/testenv.h"

#include "zandrel/config.h"
#include "zandrel/sensor_select.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>

namespace {

// A host root with one hwmon device per item: "name" followed by its
// temperature entries, ":" and "," separated; "-" is an entry without a
// label file ("k10temp:-,-", "coretemp:Package id 0,Core 0").
QString make_host(const QStringList& devices)
{
    // fresh() is called here, so a test that needs both a host and a Config calls make_host()
    // first and takes testenv::root() for config.yaml afterwards.
    const QString root = testenv::fresh() + "/host";
    int n = 0;
    for (const QString& d : devices) {
        const QString dir = root + QStringLiteral("/sys/class/hwmon/hwmon%1").arg(n++);
        const QStringList parts = d.split(':');
        testenv::write_file(dir + "/name", parts[0].toUtf8() + "\n");
        // value(1) is an empty string for an item without a colon, which gives no entries, just a
        // name file. Empty entries are dropped too, so an unlabelled one needs its "-" or the
        // later ones would move up a number.
        const QStringList labels = parts.value(1).split(',', Qt::SkipEmptyParts);
        for (int i = 0; i < labels.size(); ++i) {
            const QString base = dir + QStringLiteral("/temp%1_").arg(i + 1);
            // Temperature files count from 1, devices from 0. Values are thousandths of a degree:
            // the entries of one device read 40, 41, 42 °C and so on.
            testenv::write_file(base + "input", QByteArray::number(40000 + i * 1000) + "\n");
            if (labels[i] != "-")
                testenv::write_file(base + "label", labels[i].toUtf8() + "\n");
        }
    }
    return root;
}

QStringList keys(const sensor_select::Sources& s)
{
    QStringList out;
    for (const auto& [text, key] : s.at("cpu_temp")) {
        // A mismatch adds an extra item, so the caller's list comparison fails and prints the text
        // concerned.
        if (text != key)
            out << "text/key differ: " + text;
        out << key;
    }
    return out;
}

}  // namespace

class TestSensorSelect : public QObject {
    Q_OBJECT
private slots:
    void detect_data()
    {
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("only hidden chips")
            << QStringList{"nvme:Composite", "iwlwifi_1:-", "pch_cannonlake:-", "nouveau:-", "amdgpu:edge",
                           "radeon:-", "BAT0:-", "acpitz:-,-"}
            << QStringList{"auto"};
        QTest::newRow("unlabelled entries give the bare chip once") << QStringList{"k10temp:-,-"}
                                                                    << QStringList{"auto", "k10temp"};
        // Core 0 is in hwmon0 and again in hwmon2: it is listed once, at its first place, and Core
        // 4 follows from the second device.
        QTest::newRow("labelled entries, chip split over two devices")
            << QStringList{"coretemp:Package id 0,Core 0", "nvme:Composite", "coretemp:Core 0,Core 4"}
            << QStringList{"auto", "coretemp/Package id 0", "coretemp/Core 0", "coretemp/Core 4"};
        // BATT is hidden because it begins with BAT, as BAT0 does above; the other two differ from
        // a hidden prefix in case and stay.
        QTest::newRow("hidden prefixes are case-sensitive")
            << QStringList{"battery_temp:-", "BATT:-", "Nvme:-"} << QStringList{"auto", "battery_temp", "Nvme"};
        // The bare chip name stands where its unlabelled entry is, between temp1 and temp3.
        QTest::newRow("labelled and unlabelled on one chip")
            << QStringList{"nct6798:SYSTIN,-,CPUTIN"} << QStringList{"auto", "nct6798/SYSTIN", "nct6798", "nct6798/CPUTIN"};
        QTest::newRow("no sensors at all") << QStringList{} << QStringList{"auto"};
    }
    void detect()
    {
        QFETCH(QStringList, devices);
        QFETCH(QStringList, expected);
        QCOMPARE(keys(sensor_select::detect_available_sensors(make_host(devices))), expected);
    }

    void recorded_hosts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("ryzen-radeon") << "ryzen-radeon"
                                      << QStringList{"auto", "k10temp/Tctl", "k10temp/Tccd1", "nct6798/SYSTIN",
                                                     "nct6798/CPUTIN", "nct6798/AUXTIN0",
                                                     "nct6798/PECI Agent 0 Calibration"};
        QTest::newRow("intel-laptop") << "intel-laptop"
                                      << QStringList{"auto", "thinkpad", "coretemp/Package id 0", "coretemp/Core 0",
                                                     "coretemp/Core 1", "coretemp/Core 2", "coretemp/Core 3"};
    }
    void recorded_hosts()
    {
        QFETCH(QString, host);
        QFETCH(QStringList, expected);
        testenv::fresh();
        testenv::use_host(host);
        // Called without a root, detection reads the host chosen by use_host(); detect() passes
        // its root instead.
        QCOMPARE(keys(sensor_select::detect_available_sensors()), expected);
    }

    // The card says where this machine's GPU values come from, never NVML
    // on a machine that reads its card's own files, and that no CPU
    // temperature sensor was found when none was.
    void source_notes_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("note");
        const QString no_cpu = "\nNo CPU temperature sensor found: CPU TEMP shows no value.";
        QTest::newRow("radeon") << "ryzen-radeon" << "amdgpu" << "card0"
                                << "GPU gauges read from card0's kernel files (amdgpu); a value the card does not "
                                   "give shows no value.";
        // The GPU note and the CPU note share one label, separated by a line break.
        QTest::newRow("virtual machine") << "vm" << "auto" << ""
                                         << "GPU gauges read from NVML (NVIDIA driver); without one they show no "
                                            "value." + no_cpu;
        QTest::newRow("card gone") << "ryzen-radeon" << "amdgpu" << "card7"
                                   << "No GPU found at card7: the GPU gauges show no value.";
        QTest::newRow("nvidia") << "intel-nvidia" << "nvml" << ""
                                << "GPU gauges read from NVML (NVIDIA driver); without one they show no value.";
    }
    void source_notes()
    {
        QFETCH(QString, host);
        QFETCH(QString, backend);
        QFETCH(QString, card);
        QFETCH(QString, note);
        testenv::fresh();
        testenv::use_host(host);
        Config config(testenv::root() + "/config.yaml");
        config.set("gpu_backend", backend);
        config.set("gpu_card", card);
        SensorSelectWidget w(config);
        QStringList texts;
        for (const QLabel* l : w.findChildren<QLabel*>())
            texts << l->text();
        // contains() compares whole texts, so a CPU line added to the label would fail the rows
        // that do not expect one.
        QVERIFY2(texts.contains(note), qPrintable(texts.join(" | ")));
    }

    // A stored source that is no longer detected shows as "auto" and stays
    // stored; building the widget writes nothing.
    void stale_key_kept()
    {
        const QString root = make_host({"k10temp:Tctl,Tccd1"});
        // The widget takes only the Config, so the root reaches it through the environment and has
        // to be set before it is built.
        qputenv("ZANDREL_HOST_ROOT", root.toUtf8());
        Config config(testenv::root() + "/config.yaml");
        config.set("cpu_temp_source", "coretemp/Package id 0");
        QSignalSpy spy(&config, &Config::changed);
        SensorSelectWidget w(config);
        QComboBox* combo = w.combo("cpu_temp");
        QVERIFY(combo);
        // "auto", "k10temp/Tctl" and "k10temp/Tccd1"; the stored coretemp key gets no row of its
        // own.
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->currentText(), QString("auto"));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(config.get("cpu_temp_source").to_text(), QString("coretemp/Package id 0"));

        // A real choice does replace the stale key, with a single change signal.
        combo->setCurrentIndex(2);
        QCOMPARE(config.get("cpu_temp_source").to_text(), QString("k10temp/Tccd1"));
        QCOMPARE(spy.count(), 1);
    }

    void stored_key_selected_and_reselect_writes_nothing()
    {
        const QString root = make_host({"k10temp:Tctl,Tccd1"});
        qputenv("ZANDREL_HOST_ROOT", root.toUtf8());
        Config config(testenv::root() + "/config.yaml");
        config.set("cpu_temp_source", "k10temp/Tctl");
        QSignalSpy spy(&config, &Config::changed);
        SensorSelectWidget w(config);
        QComboBox* combo = w.combo("cpu_temp");
        QCOMPARE(combo->currentIndex(), 1);
        // Row 1 is already current, so the combo reports no change and nothing reaches the Config.
        combo->setCurrentIndex(1);
        QCOMPARE(spy.count(), 0);
        // Choosing "auto" stores that word as the key; it does not remove the entry.
        combo->setCurrentIndex(0);
        QCOMPARE(config.get("cpu_temp_source").to_text(), QString("auto"));
        QCOMPARE(spy.count(), 1);
    }
};

// The test class has Q_OBJECT and is defined in this .cpp, so its moc output must be included
// here.
ZANDREL_TEST_MAIN(TestSensorSelect)
#include "tst_sensor_select.moc"
