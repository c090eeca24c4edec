#include "support/testenv.h"

#include "zandrel/config.h"
#include "zandrel/first_run.h"

#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <functional>

Q_DECLARE_METATYPE(std::vector<GpuCandidate>)

namespace {

GpuCandidate nv(int i, const QString& name)
{
    return {i, name, "nvml", std::nullopt};
}

GpuCandidate drm(int i, const QString& backend, const QString& card)
{
    return {i, (backend == "amdgpu" ? "AMD" : "Intel") + QString(" GPU (") + card + ")", backend, card};
}

// A DRM tree: each item "cardN/hwmonM=name"; a name of "@dir" makes the
// name file unreadable (a directory).
QString make_drm(const QStringList& items)
{
    const QString root = testenv::root() + "/drm";
    QDir().mkpath(root);
    for (const QString& item : items) {
        const QString where = item.section('=', 0, 0);
        const QString name = item.section('=', 1);
        const QString dir = root + "/" + where.section('/', 0, 0) + "/device/hwmon/" + where.section('/', 1);
        if (name == "@dir")
            QDir().mkpath(dir + "/name");
        else
            testenv::write_file(dir + "/name", name.toUtf8() + "\n");
    }
    return root;
}

QString describe(const std::vector<GpuCandidate>& gpus)
{
    QStringList out;
    for (const GpuCandidate& g : gpus)
        out << QString("{%1, %2, %3, %4}").arg(g.index).arg(g.name, g.backend, g.card.value_or("-"));
    return out.join(' ');
}

// Runs `act` on the modal dialog once it is up.
void when_modal(std::function<void(FirstRunDialog*)> act)
{
    QTimer::singleShot(0, [act] {
        auto* d = qobject_cast<FirstRunDialog*>(QApplication::activeModalWidget());
        QVERIFY(d);
        act(d);
    });
}

}  // namespace

class TestFirstRun : public QObject {
    Q_OBJECT
private slots:
    void init() { testenv::fresh(); }

    void detect_data()
    {
        QTest::addColumn<QByteArray>("nvml");
        QTest::addColumn<QStringList>("drm");
        QTest::addColumn<std::vector<GpuCandidate>>("expected");
        QTest::newRow("NVIDIA and AMD on card1")
            << QByteArray("device.0.name = NVIDIA GeForce RTX 4070\n") << QStringList{"card1/hwmon3=amdgpu"}
            << std::vector<GpuCandidate>{nv(0, "NVIDIA GeForce RTX 4070"), drm(1, "amdgpu", "card1")};
        QTest::newRow("AMD card with two amdgpu hwmons is listed once")
            << QByteArray() << QStringList{"card0/hwmon2=amdgpu", "card0/hwmon5=amdgpu"}
            << std::vector<GpuCandidate>{drm(0, "amdgpu", "card0")};
        QTest::newRow("Intel xe and i915")
            << QByteArray() << QStringList{"card3/hwmon1=xe", "card0/hwmon0=i915"}
            << std::vector<GpuCandidate>{drm(0, "intel", "card0"), drm(1, "intel", "card3")};
        QTest::newRow("text order: card10 before card2, hwmon10 before hwmon2")
            << QByteArray() << QStringList{"card2/hwmon2=amdgpu", "card10/hwmon2=amdgpu", "card10/hwmon10=xe"}
            << std::vector<GpuCandidate>{drm(0, "intel", "card10"), drm(1, "amdgpu", "card2")};
        QTest::newRow("other chips, unreadable names skipped")
            << QByteArray() << QStringList{"card0/hwmon0=nouveau", "card1/hwmon0=@dir", "card1/hwmon1=amdgpu"}
            << std::vector<GpuCandidate>{drm(0, "amdgpu", "card1")};
        QTest::newRow("NVML failing on the second device keeps the first")
            << QByteArray("device.0.name = GPU A\ndevice.1.name = fail\ndevice.2.name = GPU C\n") << QStringList{}
            << std::vector<GpuCandidate>{nv(0, "GPU A")};
        QTest::newRow("NVML initialisation refused") << QByteArray("init = fail\ndevice.0.name = GPU A\n")
                                                     << QStringList{"card0/hwmon0=amdgpu"}
                                                     << std::vector<GpuCandidate>{drm(0, "amdgpu", "card0")};
        QTest::newRow("nothing") << QByteArray() << QStringList{} << std::vector<GpuCandidate>{};
    }
    void detect()
    {
        QFETCH(QByteArray, nvml);
        QFETCH(QStringList, drm);
        QFETCH(std::vector<GpuCandidate>, expected);
        if (!nvml.isEmpty())
            testenv::fake_nvml(nvml);
        QCOMPARE(describe(first_run::detect_gpus(make_drm(drm))), describe(expected));
    }

    void recorded_hosts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<std::vector<GpuCandidate>>("expected");
        QTest::newRow("intel-nvidia") << "intel-nvidia"
                                      << std::vector<GpuCandidate>{nv(0, "NVIDIA GeForce RTX 4070")};
        QTest::newRow("ryzen-radeon") << "ryzen-radeon"
                                      << std::vector<GpuCandidate>{drm(0, "amdgpu", "card0"),
                                                                   drm(1, "amdgpu", "card1")};
    }
    void recorded_hosts()
    {
        QFETCH(QString, host);
        QFETCH(std::vector<GpuCandidate>, expected);
        testenv::use_host(host);
        QCOMPARE(describe(first_run::detect_gpus()), describe(expected));
    }

    void apply_keeps_card_for_nvml()
    {
        Config config(testenv::root() + "/config.yaml");
        config.set("gpu_card", "card4");
        first_run::apply_gpu(config, nv(1, "X"));
        QCOMPARE(config.get("gpu_index").to_int(), 1);
        QCOMPARE(config.get("gpu_backend").to_text(), QString("nvml"));
        QCOMPARE(config.get("gpu_card").to_text(), QString("card4"));
        first_run::apply_gpu(config, drm(2, "amdgpu", "card1"));
        QCOMPARE(config.get("gpu_index").to_int(), 2);
        QCOMPARE(config.get("gpu_backend").to_text(), QString("amdgpu"));
        QCOMPARE(config.get("gpu_card").to_text(), QString("card1"));
    }

    // One GPU: stored without a dialog. None: only the first run ends. A
    // finished first run detects nothing.
    void run_without_chooser()
    {
        const QString drm_root = make_drm({"card1/hwmon0=amdgpu"});
        qputenv("ZANDREL_SYSFS_ROOT", drm_root.toUtf8());
        Config config(testenv::root() + "/config.yaml");
        // A chooser, if one came up, would be closed and noted.
        bool shown = false;
        QTimer guard;
        connect(&guard, &QTimer::timeout, [&] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                shown = true;
                w->close();
            }
        });
        guard.start(0);
        first_run::run_if_needed(config);
        QVERIFY(!shown);
        QCOMPARE(config.get("gpu_index").to_int(), 0);
        QCOMPARE(config.get("gpu_backend").to_text(), QString("amdgpu"));
        QCOMPARE(config.get("gpu_card").to_text(), QString("card1"));
        QCOMPARE(config.get("first_run_done").to_bool(), true);

        // Done: a second GPU appearing later changes nothing.
        make_drm({"card2/hwmon0=amdgpu"});
        config.set("gpu_card", "card9");
        first_run::run_if_needed(config);
        QCOMPARE(config.get("gpu_card").to_text(), QString("card9"));

        Config empty(testenv::root() + "/empty.yaml");
        qputenv("ZANDREL_SYSFS_ROOT", (testenv::root() + "/none").toUtf8());
        first_run::run_if_needed(empty);
        QCOMPARE(empty.get("first_run_done").to_bool(), true);
        QCOMPARE(empty.get("gpu_backend").to_text(), QString("auto"));
        QCOMPARE(empty.get("gpu_card").to_text(), QString("card0"));
    }

    void chooser_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("index");
        QTest::newRow("accept the first row") << "accept" << "nvml" << 0;
        QTest::newRow("second row") << "second" << "amdgpu" << 1;
        QTest::newRow("Escape") << "escape" << "auto" << 0;
    }
    void chooser()
    {
        QFETCH(QString, action);
        QFETCH(QString, backend);
        QFETCH(int, index);
        testenv::fake_nvml("device.0.name = NVIDIA GeForce RTX 4070\n");
        qputenv("ZANDREL_SYSFS_ROOT", make_drm({"card1/hwmon3=amdgpu"}).toUtf8());
        Config config(testenv::root() + "/config.yaml");
        bool seen = false;
        when_modal([&](FirstRunDialog* d) {
            seen = true;
            QCOMPARE(d->list()->count(), 2);
            QCOMPARE(d->list()->item(1)->text(), QString("AMD GPU (card1)"));
            QCOMPARE(d->list()->currentRow(), 0);
            QPushButton* start = d->findChild<QPushButton*>();
            QCOMPARE(start->text(), QString("Start Monitoring"));
            if (action == "escape") {
                QTest::keyClick(d, Qt::Key_Escape);
                return;
            }
            if (action == "second")
                d->list()->setCurrentRow(1);
            start->click();
        });
        first_run::run_if_needed(config);
        QVERIFY(seen);
        QCOMPARE(config.get("gpu_backend").to_text(), backend);
        QCOMPARE(config.get("gpu_index").to_int(), index);
        QCOMPARE(config.get("gpu_card").to_text(), QString("card") + (action == "second" ? "1" : "0"));
        QCOMPARE(config.get("first_run_done").to_bool(), true);
    }

    void dialog_look()
    {
        FirstRunDialog d({nv(0, "A <b>bold</b>"), drm(1, "intel", "card1")});
        QWidget* wrap = d.findChild<QWidget*>("wrap");
        QVERIFY(wrap);
        QVERIFY(wrap->styleSheet().contains("background: #1a1630; border: 1px solid #443e70; border-radius: 12px;"));
        QVERIFY(d.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(d.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(d.testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(d.list()->item(0)->text(), QString("A <b>bold</b>"));
        QVERIFY(!d.selected_gpu());
    }
};

ZANDREL_TEST_MAIN(TestFirstRun)
#include "tst_first_run.moc"
