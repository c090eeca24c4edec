/*
 * Tests how GPUs are found, named and stored on the first run, and the dialog that lets the user
 * choose between several. Fake NVML data and a made-up DRM tree feed detect_gpus, whose candidates
 * are compared as text through describe(). Other cases send candidates through apply_gpu or
 * run_if_needed into a Config and read its keys back. Cases that open the chooser arm when_modal
 * first, because run_if_needed does not return until the dialog has ended.
 */
#include "support/testenv.h"

#include "zandrel/config.h"
#include "zandrel/card_box.h"
#include "zandrel/first_run.h"
#include "zandrel/vendor.h"

#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <functional>

// Makes the vector known to the meta-type system, through which QTest stores and fetches column
// values. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::vector<GpuCandidate>)

namespace {

GpuCandidate nv(int i, const QString& name)
{
    // An NVML candidate carries no card; apply_gpu then leaves the stored gpu_card as it is.
    return {i, name, "nvml", std::nullopt};
}

GpuCandidate drm(int i, const QString& backend, const QString& card, const QString& model = {})
{
    // Without a model the name is built from backend and card: "amdgpu" and "card1" give "AMD GPU
    // (card1)". Any other backend is labelled Intel.
    const QString name = model.isEmpty() ? (backend == "amdgpu" ? "AMD" : "Intel") + QString(" GPU (") + card + ")"
                                         : model;
    return {i, name, backend, card};
}

// A DRM tree: each item "cardN/hwmonM=name"; a name of "@dir" makes the
// name file unreadable (a directory).
QString make_drm(const QStringList& items)
{
    // The root is the same on each call within a test and nothing is removed, so a second call
    // adds cards to the tree already there. run_without_chooser uses this to make a GPU appear
    // later.
    const QString root = testenv::root() + "/drm";
    QDir().mkpath(root);
    for (const QString& item : items) {
        // For "card1/hwmon3=amdgpu" the file written is drm/card1/device/hwmon/hwmon3/name,
        // holding "amdgpu" and a line feed.
        const QString where = item.section('=', 0, 0);
        const QString name = item.section('=', 1);
        const QString dir = root + "/" + where.section('/', 0, 0) + "/device/hwmon/" + where.section('/', 1);
        // A directory in place of the file makes reading fail even when the tests run as root,
        // which removing the read permission would not.
        if (name == "@dir")
            QDir().mkpath(dir + "/name");
        else
            testenv::write_file(dir + "/name", name.toUtf8() + "\n");
    }
    return root;
}

// Flattens candidates to text so that a failed comparison prints both lists in readable form. An
// NVML card gives "{0, NVIDIA GeForce RTX 4070, nvml, -}", with "-" standing for no card.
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
    // The zero timer fires in the event loop that the dialog itself runs, so this must be called
    // before the code that opens it. Whatever `act` captures by reference has to live until then,
    // and `act` must end the dialog or the caller stays blocked. A failing check in here leaves
    // just the lambda, not the test function.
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
    // QTest runs this before each data row too. The detect rows depend on it: make_drm merely adds
    // to its tree, so cards of an earlier row would otherwise show up in the next.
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
        // Both Intel drivers map to the backend "intel". The index is the position in the finished
        // list, not the card number: card3 gets 1.
        QTest::newRow("Intel xe and i915")
            << QByteArray() << QStringList{"card3/hwmon1=xe", "card0/hwmon0=i915"}
            << std::vector<GpuCandidate>{drm(0, "intel", "card0"), drm(1, "intel", "card3")};
        // Compared as text, "card10" sorts before "card2" because '1' is less than '2'. Inside
        // card10, hwmon10 likewise comes before hwmon2, so its xe chip decides the backend and the
        // amdgpu one is passed over.
        QTest::newRow("text order: card10 before card2, hwmon10 before hwmon2")
            << QByteArray() << QStringList{"card2/hwmon2=amdgpu", "card10/hwmon2=amdgpu", "card10/hwmon10=xe"}
            << std::vector<GpuCandidate>{drm(0, "intel", "card10"), drm(1, "amdgpu", "card2")};
        // An unreadable name skips that hwmon, not the whole card: card1 is still found through
        // hwmon1.
        QTest::newRow("other chips, unreadable names skipped")
            << QByteArray() << QStringList{"card0/hwmon0=nouveau", "card1/hwmon0=@dir", "card1/hwmon1=amdgpu"}
            << std::vector<GpuCandidate>{drm(0, "amdgpu", "card1")};
        // The failure ends the NVML listing, so GPU C is not reported although its own entry is
        // good.
        QTest::newRow("NVML failing on the second device keeps the first")
            << QByteArray("device.0.name = GPU A\ndevice.1.name = fail\ndevice.2.name = GPU C\n") << QStringList{}
            << std::vector<GpuCandidate>{nv(0, "GPU A")};
        // With NVML refused its devices are dropped, and the DRM cards are numbered from 0.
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

    // The two cards of ryzen-radeon have different models, so their names carry no card suffix;
    // same_model_twice covers the case where they do.
    void recorded_hosts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<std::vector<GpuCandidate>>("expected");
        QTest::newRow("intel-nvidia") << "intel-nvidia"
                                      << std::vector<GpuCandidate>{nv(0, "NVIDIA GeForce RTX 4070")};
        // Each card by its model, as libdrm's list names it for its revision.
        QTest::newRow("ryzen-radeon") << "ryzen-radeon"
                                      << std::vector<GpuCandidate>{drm(0, "amdgpu", "card0", "AMD Radeon RX 7800 XT"),
                                                                   drm(1, "amdgpu", "card1", "AMD Radeon Graphics")};
        QTest::newRow("intel-laptop") << "intel-laptop"
                                      << std::vector<GpuCandidate>{};  // no hwmon: nothing the chooser can read
        QTest::newRow("vm") << "vm" << std::vector<GpuCandidate>{};
        QTest::newRow("intel-ddr5") << "intel-ddr5"
                                    << std::vector<GpuCandidate>{drm(0, "intel", "card0", "Intel Arc A770")};
    }
    void recorded_hosts()
    {
        QFETCH(QString, host);
        QFETCH(std::vector<GpuCandidate>, expected);
        testenv::use_host(host);
        // No root is passed here, unlike in detect(), so the default lookup runs against the host
        // chosen above.
        QCOMPARE(describe(first_run::detect_gpus()), describe(expected));
    }

    // Model names from the databases a system keeps: libdrm's list of
    // amdgpu cards by device and revision, else the PCI id database.
    void model_names_data()
    {
        QTest::addColumn<QString>("vendor");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("revision");
        QTest::addColumn<QString>("name");
        // The ids arrive as "0x747e" and "0xc8" while the list holds "747E" and "C8": the prefix
        // and the letter case must not matter.
        QTest::newRow("amdgpu.ids by revision") << "0x1002" << "0x747e" << "0xc8" << "AMD Radeon RX 7800 XT";
        QTest::newRow("other revision") << "0x1002" << "0x747e" << "0xff" << "AMD Radeon RX 7700 XT";
        // Revision 01 is not in amdgpu.ids, so the pci.ids line is used. From "Navi 32 [Radeon RX
        // 7700 XT / 7800 XT]" the bracketed part is kept and the short vendor name put in front.
        QTest::newRow("revision unknown: pci.ids model") << "0x1002" << "0x747e" << "0x01"
                                                         << "AMD Radeon RX 7700 XT / 7800 XT";
        // With no brackets on the line, the whole device text follows the vendor name.
        QTest::newRow("pci.ids without a model") << "0x1002" << "0x164e" << "" << "AMD Raphael";
        QTest::newRow("pci.ids Intel") << "0x8086" << "0x9a49" << "0x01" << "Intel Iris Xe Graphics";
        QTest::newRow("pci.ids NVIDIA") << "0x10de" << "0x2786" << "0xa1" << "NVIDIA GeForce RTX 4070";
        // 0e3b stands in the made-up file just on a line indented by two tabs, which names a
        // subsystem of 747e. Matching it as a device would give a wrong name.
        QTest::newRow("subsystem line is not a device") << "0x1002" << "0x0e3b" << "" << "";
        QTest::newRow("unknown device") << "0x8086" << "0xffff" << "" << "";
        QTest::newRow("not an id") << "0x1002" << "junk" << "" << "";
    }
    void model_names()
    {
        QFETCH(QString, vendor);
        QFETCH(QString, device);
        QFETCH(QString, revision);
        QFETCH(QString, name);
        const QString root = testenv::root() + "/host";
        testenv::write_file(root + "/usr/share/libdrm/amdgpu.ids",
                            "# comment\n1.0.0\n747E,\tC8,\tAMD Radeon RX 7800 XT\n747E,\tFF,\tAMD Radeon RX 7700 XT\n");
        // The class section at the end has lines with one tab, the same shape as device lines, but
        // they belong to no vendor.
        testenv::write_file(root + "/usr/share/hwdata/pci.ids",
                            "# ids\n1002  Advanced Micro Devices, Inc. [AMD/ATI]\n\t164e  Raphael\n"
                            "\t747e  Navi 32 [Radeon RX 7700 XT / 7800 XT]\n\t\t1002 0e3b  Radeon RX 7800 XT\n"
                            "10de  NVIDIA Corporation\n\t2786  AD104 [GeForce RTX 4070]\n"
                            "8086  Intel Corporation\n\t9a49  TigerLake-LP GT2 [Iris Xe Graphics]\n"
                            "C 03  Display controller\n\t00  VGA compatible controller\n");
        QCOMPARE(vendor::gpu_model_name(vendor, device, revision, root), name);
        // Without either database the result is an empty name, whatever the ids; detection then
        // falls back to names such as "AMD GPU (card1)".
        QCOMPARE(vendor::gpu_model_name(vendor, device, revision, testenv::root() + "/no-databases"), QString());
    }

    // Two cards of one model are told apart by their card.
    void same_model_twice()
    {
        const QString drm_root = make_drm({"card0/hwmon0=amdgpu", "card1/hwmon1=amdgpu"});
        // The ids are written as sysfs gives them, with the 0x prefix and a closing line feed.
        for (const char* card : {"card0", "card1"}) {
            testenv::write_file(drm_root + "/" + card + "/device/vendor", "0x1002\n");
            testenv::write_file(drm_root + "/" + card + "/device/device", "0x747e\n");
            testenv::write_file(drm_root + "/" + card + "/device/revision", "0xc8\n");
        }
        testenv::write_file(testenv::root() + "/host/usr/share/libdrm/amdgpu.ids", "747E,\tC8,\tAMD Radeon RX 7800 XT\n");
        // Points the model lookup at the list written above, since detect_gpus takes just the DRM
        // root as its argument here.
        qputenv("ZANDREL_HOST_ROOT", (testenv::root() + "/host").toUtf8());
        QCOMPARE(describe(first_run::detect_gpus(drm_root)),
                 describe({drm(0, "amdgpu", "card0", "AMD Radeon RX 7800 XT (card0)"),
                           drm(1, "amdgpu", "card1", "AMD Radeon RX 7800 XT (card1)")}));
    }

    void apply_keeps_card_for_nvml()
    {
        Config config(testenv::root() + "/config.yaml");
        // card4 differs from the default card0, so a reset to the default would be noticed as well
        // as an overwrite.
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
        // The timer can fire only while an event loop runs, which here means while a dialog is up.
        // Closing that dialog lets the test fail on `shown` instead of hanging.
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
        // card9 exists nowhere in the tree and serves as a marker: a repeated detection would
        // replace it with a real card or open the chooser.
        config.set("gpu_card", "card9");
        first_run::run_if_needed(config);
        QCOMPARE(config.get("gpu_card").to_text(), QString("card9"));

        // A separate settings file gives a Config whose first run is not yet done.
        Config empty(testenv::root() + "/empty.yaml");
        qputenv("ZANDREL_SYSFS_ROOT", (testenv::root() + "/none").toUtf8());
        first_run::run_if_needed(empty);
        QCOMPARE(empty.get("first_run_done").to_bool(), true);
        // With nothing found, the GPU keys keep their defaults, "auto" and card0; just the done
        // flag is set.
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
        // Escape counts as a finished first run, so the chooser does not come back, but no GPU is
        // stored and the defaults remain.
        QTest::newRow("Escape") << "escape" << "auto" << 0;
    }
    void chooser()
    {
        QFETCH(QString, action);
        QFETCH(QString, backend);
        QFETCH(int, index);
        // One NVIDIA and one AMD GPU are needed, as a single one would be stored without asking.
        testenv::fake_nvml("device.0.name = NVIDIA GeForce RTX 4070\n");
        qputenv("ZANDREL_SYSFS_ROOT", make_drm({"card1/hwmon3=amdgpu"}).toUtf8());
        Config config(testenv::root() + "/config.yaml");
        // The checks inside the lambda prove nothing if it never runs; this flag shows that it
        // did.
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
        // Just the second row has a card to store. Accepting the NVIDIA row leaves the default
        // card0, and so does Escape.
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
        // Markup in a GPU name must stay literal text in the list.
        QCOMPARE(d.list()->item(0)->text(), QString("A <b>bold</b>"));
        // A dialog that has not been accepted reports no GPU, even though the chooser starts with
        // its first row current.
        QVERIFY(!d.selected_gpu());

        // The selected row's text starts where the others' does (to the
        // pixel its brighter edge may reach).
        d.show();
        // The list needs its final layout before it is grabbed and its row rectangles are read.
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // visualItemRect gives viewport coordinates, so the viewport is grabbed rather than the
        // list with its frame.
        const QImage shot = d.list()->viewport()->grab().toImage();
        // Walks the row column by column from the left and returns the first x holding a pixel
        // lighter than 150 of 255, which is where the light text begins on the dark ground.
        // Returns -1 if the row has none.
        const auto text_start = [&shot](const QRect& row) {
            for (int x = row.left(); x <= row.right(); ++x)
                for (int y = row.top(); y <= row.bottom(); ++y)
                    if (QColor(shot.pixel(x, y)).lightness() > 150)
                        return x;
            return -1;
        };
        const int selected = text_start(d.list()->visualItemRect(d.list()->item(0)));
        const int other = text_start(d.list()->visualItemRect(d.list()->item(1)));
        // Rules out -1, where no text was found and two equal failures would pass the next check,
        // and 0, where something bright touches the row's edge.
        QVERIFY(selected > 0 && other > 0);
        QVERIFY2(std::abs(selected - other) <= 1, qPrintable(QStringLiteral("%1 / %2").arg(selected).arg(other)));
    }

    // The chooser opens before the window: the skin is given the settings,
    // to find the theme the window will start with.
    void chooser_skin_gets_the_settings()
    {
        testenv::fake_nvml("device.0.name = NVIDIA GeForce RTX 4070\n");
        qputenv("ZANDREL_SYSFS_ROOT", make_drm({"card1/hwmon3=amdgpu"}).toUtf8());
        Config config(testenv::root() + "/config.yaml");
        const Config* given = nullptr;
        QWidget* skinned = nullptr;
        // The skin is global and captures locals by reference, so it is cleared below before they
        // go out of scope.
        cards::set_skin([&](QWidget* card, const Config* settings) {
            skinned = card;
            given = settings;
        });
        when_modal([&](FirstRunDialog* d) {
            // By the time the dialog is modal the skin must already have been applied to it.
            QCOMPARE(skinned, d);
            d->reject();
        });
        first_run::run_if_needed(config);
        cards::set_skin({});
        // Compares addresses: the skin has to receive this very Config, not a copy or null.
        QCOMPARE(given, &config);
    }
};

ZANDREL_TEST_MAIN(TestFirstRun)
#include "tst_first_run.moc"
