#include "support/hang_bound.h"
#include "support/modal.h"
#include "support/tarwriter.h"
#include "support/testenv.h"

#include "zandrel/card_box.h"
#include "zandrel/config.h"
#include "zandrel/kept_files.h"
#include "zandrel/paths.h"
#include "zandrel_pro/fps.h"
#include "zandrel_pro/mangohud_setup.h"
#include "zandrel_pro/ui/fps_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <memory>
#include <mutex>

Q_DECLARE_METATYPE(std::vector<Gpu>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const Gpu INTEL{"Intel(R) UHD Graphics 770", "0000:00:02.0", "intel"};
const Gpu NVIDIA{"NVIDIA GeForce RTX 4070", "0000:01:00.0", "nvidia"};

const QString ON = "Active: launch a game (restart Steam once to apply). FPS appears in the bottom status bar.";
const QString OFF = "Off: turn on to read FPS automatically from your games.";
const QString GENERAL_HINT = "No FPS data yet. Make sure the game was launched after enabling capture (Steam needs "
                             "a restart), or it may use a renderer we don't support.";

// The world outside the panel: a capture setup that answers as the case
// says, a user who confirms or cancels, a clock the case moves, and a log
// of every call in order.
struct Fake {
    // The install and uninstall run off the GUI thread, one at a time; the
    // case reads what they left once the panel has their verdict.
    std::mutex lock;
    // When set, the install waits for it (off the GUI thread only).
    std::shared_ptr<QSemaphore> install_gate;
    std::atomic<bool> setup_on_gui_thread = false;
    std::vector<Gpu> gpus{INTEL};
    mangohud_setup::PackageState package = mangohud_setup::PackageState::Ships;
    AutoFpsStatus status;
    AutoFpsInstallResult install_result{true, {}, {}, {}, {}, false};
    bool confirm = true;
    std::optional<QString> anticheat;
    double now = 100.0;
    QStringList calls;
    QString warn_title, warn_text;
    // Counted on the panel's listing thread, which may outlive this fake.
    std::shared_ptr<std::atomic<int>> listings = std::make_shared<std::atomic<int>>(0);

    FpsPanel::Hooks hooks()
    {
        FpsPanel::Hooks h;
        // Runs on the listing thread: holds copies, never this fake, which a
        // test may destroy before the thread gets to it.
        h.list_gpus = [gpus = gpus, listings = listings] {
            ++*listings;
            return gpus;
        };
        h.package = [this] { return package; };
        h.status = [this] {
            const std::lock_guard<std::mutex> hold(lock);
            calls << "status";
            return status;
        };
        h.install = [this](const QString& pci) {
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                setup_on_gui_thread = true;
            else if (install_gate)
                install_gate->acquire();
            const std::lock_guard<std::mutex> hold(lock);
            calls << "install:" + pci;
            if (install_result.ok)
                status.enabled = true;
            return install_result;
        };
        h.uninstall = [this] {
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                setup_on_gui_thread = true;
            const std::lock_guard<std::mutex> hold(lock);
            calls << "uninstall";
            status.enabled = false;
        };
        h.confirm = [this](QWidget*) {
            calls << "confirm";
            return confirm;
        };
        h.warn = [this](QWidget*, const QString& title, const QString& text) {
            calls << "warn";
            warn_title = title;
            warn_text = text;
        };
        h.scan_anticheat = [this] { return anticheat; };
        h.clock = [this] { return now; };
        return h;
    }
};

AutoFpsInstallResult failed(const QString& reason, const QString& detail = {})
{
    AutoFpsInstallResult r;
    r.reason = reason;
    r.detail = detail;
    return r;
}

}  // namespace

class TestFpsPanel : public QObject {
    Q_OBJECT

    std::unique_ptr<Config> _config;

    // A panel with its controls, shown (as its tab), once its GPU list is
    // in.
    std::unique_ptr<FpsPanel> attached(Fake& fake)
    {
        auto p = std::make_unique<FpsPanel>();
        p->set_hooks(fake.hooks());
        p->attach_config(_config.get());
        p->show();
        if (!QTest::qWaitFor([&] { return p->_gpus_listed; }, testenv::HANG_MS))
            return nullptr;
        fake.calls.clear();
        return p;
    }

    static QCheckBox* toggle(FpsPanel& p) { return p._auto_toggle; }
    // Flips the capture switch and waits for the set-up's verdict (the
    // switch takes clicks again).
    static void flip(FpsPanel& p, bool on)
    {
        p._auto_toggle->setChecked(on);
        QTRY_VERIFY_WITH_TIMEOUT(p._auto_toggle->isEnabled(), testenv::HANG_MS);
    }
    static bool hint_shown(FpsPanel& p) { return !p._hint_label->isHidden() && !p._hint_label->text().isEmpty(); }
    static void fire(FpsPanel& p) { p._check_missing_fps_diagnosis(); }

    static void store_choice(const Gpu& g)
    {
        FpsConfig cfg{g.pci, g.name};
        QVERIFY(cfg.save());
    }

private slots:
    void init()
    {
        testenv::fresh();
        _config = std::make_unique<Config>(testenv::root() + "/config.yaml");
    }

    void cleanup() { _config.reset(); }

    // Bare, the panel is its title and a divider; the configuration (only
    // a signal here) gives it its controls, once, whenever it comes. The
    // GPU list (vulkaninfo, lspci) is made only when the tab first shows,
    // and once.
    void controlsAddedOnceWithConfig()
    {
        Fake fake;
        FpsPanel p;
        p.set_hooks(fake.hooks());
        const auto shown_labels = [&p] {
            const QList<QLabel*> all = p.findChildren<QLabel*>();
            return std::count_if(all.begin(), all.end(), [](const QLabel* l) { return !l->isHidden(); });
        };
        QCOMPARE(shown_labels(), 1);  // the title; the line of an unsaved GPU choice is hidden
        p.attach_config(nullptr);
        QVERIFY(!p.findChild<QCheckBox*>());
        p.attach_config(_config.get());
        p.attach_config(_config.get());
        QCOMPARE(p.findChildren<QCheckBox*>().size(), 1);
        QCOMPARE(fake.calls, QStringList{"status"});
        QCOMPARE(toggle(p)->text(), QString("Auto-capture FPS in games"));
        QTest::qWait(300);  // a listing started now would have run
        QCOMPARE(fake.listings->load(), 0);

        p.show();
        QVERIFY(QTest::qWaitFor([&] { return p._gpus_listed; }, testenv::HANG_MS));
        p.hide();
        p.show();
        QTest::qWait(100);
        QCOMPARE(fake.listings->load(), 1);
    }

    // Switching capture on or off and following a new GPU run the set-up
    // off the GUI thread (it unpacks MangoHud and asks flatpak, seconds):
    // the switch keeps the user's choice, takes no click and the status
    // says to wait; the event loop goes on. A GPU picked meanwhile is
    // installed after the set-up under way.
    void captureStepsWaitOffTheGuiThread()
    {
        Fake fake;
        fake.gpus = {INTEL, NVIDIA};
        fake.install_gate = std::make_shared<QSemaphore>();
        auto p = attached(fake);
        QVERIFY(p);
        toggle(*p)->setChecked(true);
        QVERIFY(!fake.setup_on_gui_thread);
        QVERIFY(toggle(*p)->isChecked() && !toggle(*p)->isEnabled());
        QCOMPARE(p->_status_label->text(), QString("Please wait…"));
        bool looped = false;
        QTimer::singleShot(0, p.get(), [&] { looped = true; });
        QTRY_VERIFY_WITH_TIMEOUT(looped, testenv::HANG_MS);
        p->findChild<QComboBox*>()->setCurrentIndex(1);  // while the install for INTEL waits

        fake.install_gate->release();
        const auto calls = [&fake] {
            const std::lock_guard<std::mutex> hold(fake.lock);
            return fake.calls;
        };
        QTRY_VERIFY_WITH_TIMEOUT(calls().contains("status"), testenv::HANG_MS);
        QVERIFY(!toggle(*p)->isEnabled());  // the install for the new GPU follows
        fake.install_gate->release();
        QTRY_VERIFY_WITH_TIMEOUT(toggle(*p)->isEnabled(), testenv::HANG_MS);
        QCOMPARE(fake.calls, (QStringList{"confirm", "install:" + INTEL.pci, "status", "install:" + NVIDIA.pci,
                                          "status"}));
        QCOMPARE(p->_status_label->text(), ON);
        QVERIFY(toggle(*p)->isEnabled());

        flip(*p, false);
        QVERIFY(!fake.setup_on_gui_thread);
        QCOMPARE(fake.calls.mid(5), (QStringList{"uninstall", "status"}));
        QCOMPARE(p->_status_label->text(), OFF);
    }

    void gpuPicker_data()
    {
        QTest::addColumn<std::vector<Gpu>>("gpus");
        QTest::addColumn<QString>("stored");  // pci in fps.json, "" for no file
        QTest::addColumn<int>("selected");    // -1: no picker
        QTest::newRow("one GPU") << std::vector<Gpu>{NVIDIA} << NVIDIA.pci << -1;
        QTest::newRow("two GPUs, no choice yet") << std::vector<Gpu>{INTEL, NVIDIA} << QString() << 0;
        QTest::newRow("two GPUs, stored choice") << std::vector<Gpu>{INTEL, NVIDIA} << NVIDIA.pci << 1;
        QTest::newRow("two GPUs, stored GPU gone") << std::vector<Gpu>{INTEL, NVIDIA} << "0000:09:00.0" << 0;
    }

    // The picker shows every GPU by name under the title's divider,
    // selects the stored one (else the first) and rewrites nothing; the
    // capture installs for the GPU it shows.
    void gpuPicker()
    {
        QFETCH(std::vector<Gpu>, gpus);
        QFETCH(QString, stored);
        QFETCH(int, selected);
        if (!stored.isEmpty())
            store_choice(Gpu{"stored name", stored, "other"});
        const QByteArray before = testenv::read_file(gpu::fps_config_path());

        Fake fake;
        fake.gpus = gpus;
        auto p = attached(fake);
        QVERIFY(p);
        QComboBox* combo = p->findChild<QComboBox*>();
        if (selected < 0) {
            QVERIFY(!combo);
            QVERIFY(!p->findChild<QLabel*>("fpsGpuLabel"));
        } else {
            QVERIFY(combo);
            QCOMPARE(combo->count(), 2);
            QCOMPARE(combo->itemText(1), NVIDIA.name);
            QCOMPARE(combo->itemData(1).toString(), NVIDIA.pci);
            QCOMPARE(combo->currentIndex(), selected);
            // title, divider, GPU row, the line of an unsaved choice, divider, switch
            QCOMPARE(p->_layout->itemAt(2)->layout()->indexOf(combo), 1);
            QCOMPARE(p->_layout->itemAt(3)->widget()->objectName(), QStringLiteral("fpsUnsaved"));
            QVERIFY(qobject_cast<QFrame*>(p->_layout->itemAt(4)->widget()));
            QCOMPARE(p->_layout->itemAt(5)->widget(), toggle(*p));
        }
        QCOMPARE(testenv::read_file(gpu::fps_config_path()), before);

        flip(*p, true);
        const QString pci = selected < 0 ? QString() : gpus[static_cast<size_t>(selected)].pci;
        QCOMPARE(fake.calls, (QStringList{"confirm", "install:" + pci, "status"}));
    }

    // The package the program uses decides before anything is offered:
    // without a MangoHud that logs live (none, or an older one given as the
    // package) the switch is off and says that MangoHud 0.7 or newer is
    // needed, and nothing calls it bundled; capture an earlier build
    // switched on can still be switched off. With one, the confirmation
    // calls it bundled, and promises nothing drawn in the game (the
    // settings written make MangoHud's overlay fully transparent).
    void package_decides_before_enable_data()
    {
        QTest::addColumn<QByteArray>("stamp");  // empty: no package
        QTest::addColumn<bool>("capture_on");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("says");
        QTest::newRow("MangoHud 0.7.2") << QByteArray("version=0.7.2\n") << false << true << OFF;
        QTest::newRow("MangoHud 0.6.8 as the package")
            << QByteArray("version=0.6.8\n") << false << false
            << "Unavailable: the MangoHud package of this build is older than 0.7; it writes a game's log only when "
               "logging stops. MangoHud 0.7 or newer is needed.";
        QTest::newRow("no package") << QByteArray() << false << false
                                    << "Unavailable: this build of Zandrel ships no MangoHud package. MangoHud 0.7 or "
                                       "newer is needed.";
        QTest::newRow("no package, capture on from an earlier build") << QByteArray() << true << true << ON;
    }
    void package_decides_before_enable()
    {
        QFETCH(QByteArray, stamp);
        QFETCH(bool, capture_on);
        QFETCH(bool, usable);
        QFETCH(QString, says);
        const QString tar = testenv::root() + "/MangoHud-package.tar";
        if (!stamp.isEmpty())
            tarwriter::make_tar(tar, {{"mangohud.stamp", 'f', stamp}});
        qputenv("ZANDREL_MANGOHUD_BUNDLE", tar.toLocal8Bit());
        mangohud_setup::set_pro_dir(testenv::root() + "/pro");  // holds no package
        Fake fake;
        fake.confirm = false;
        fake.status.enabled = capture_on;
        FpsPanel::Hooks h = fake.hooks();
        h.package = nullptr;  // the real look at the package
        h.confirm = nullptr;  // the panel's own box
        auto p = std::make_unique<FpsPanel>();
        p->set_hooks(h);
        p->attach_config(_config.get());
        p->show();
        QVERIFY(QTest::qWaitFor([&] { return p->_gpus_listed; }, testenv::HANG_MS));
        QCOMPARE(toggle(*p)->isEnabled(), usable);
        QCOMPARE(p->_status_label->text(), says);
        if (stamp.startsWith("version=0.7")) {
            QString info;
            const auto seen = modal::answer_next([&](QWidget* w) {
                auto* box = qobject_cast<CardBox*>(w);
                QVERIFY(box);
                info = box->informative_text();
            });
            flip(*p, true);
            QVERIFY(*seen);
            QVERIFY(info.contains("bundled with Zandrel"));
            QVERIFY(info.contains("Nothing is drawn over the game: the frame rate shows in the bottom status bar."));
            QVERIFY(!info.contains("in-game"));
            QVERIFY(info.contains("anytime: every change is reverted."));
        }
        qunsetenv("ZANDREL_MANGOHUD_BUNDLE");
        mangohud_setup::set_pro_dir({});
    }

    // A new choice is stored and, while capture is on, installed.
    void gpuChoiceStoredAndApplied_data()
    {
        QTest::addColumn<bool>("capture");
        QTest::newRow("capture off") << false;
        QTest::newRow("capture on") << true;
    }

    void gpuChoiceStoredAndApplied()
    {
        QFETCH(bool, capture);
        Fake fake;
        fake.gpus = {INTEL, NVIDIA};
        fake.status.enabled = capture;
        auto p = attached(fake);
        QVERIFY(p);
        p->findChild<QComboBox*>()->setCurrentIndex(1);
        QTRY_VERIFY_WITH_TIMEOUT(toggle(*p)->isEnabled(), testenv::HANG_MS);
        const FpsConfig cfg = FpsConfig::load();
        QCOMPARE(cfg.gpu_pci, NVIDIA.pci);
        QCOMPARE(cfg.gpu_name, NVIDIA.name);
        QCOMPARE(fake.calls, (capture ? QStringList{"install:" + NVIDIA.pci, "status"} : QStringList{}));
    }

    // The GPU list never holds up the controls. Capture switched on before
    // the tab was shown starts the list; until it is in, capture goes to the
    // default GPU and then follows the stored choice; a panel closed before
    // the list is in is simply not told.
    void gpuListArrivesLate()
    {
        store_choice(NVIDIA);
        auto gate = std::make_shared<QSemaphore>();
        auto listings = std::make_shared<std::atomic<int>>(0);
        Fake fake;
        FpsPanel::Hooks hooks = fake.hooks();
        hooks.list_gpus = [gate, listings] {
            ++*listings;
            gate->acquire();
            return std::vector<Gpu>{INTEL, NVIDIA};
        };

        auto p = std::make_unique<FpsPanel>();
        p->set_hooks(hooks);
        p->attach_config(_config.get());
        QVERIFY(toggle(*p));
        flip(*p, true);
        QCOMPARE(fake.calls, (QStringList{"status", "confirm", "install:", "status"}));
        QTRY_COMPARE_WITH_TIMEOUT(listings->load(), 1, testenv::HANG_MS);
        gate->release();
        QTRY_VERIFY_WITH_TIMEOUT(p->findChild<QComboBox*>(), testenv::HANG_MS);
        QTRY_VERIFY_WITH_TIMEOUT(toggle(*p)->isEnabled(), testenv::HANG_MS);
        QCOMPARE(fake.calls.mid(4), (QStringList{"install:" + NVIDIA.pci, "status"}));

        auto gone = std::make_unique<FpsPanel>();
        gone->set_hooks(hooks);
        gone->attach_config(_config.get());
        gone->show();
        QTRY_COMPARE_WITH_TIMEOUT(listings->load(), 2, testenv::HANG_MS);
        gone.reset();
        gate->release();
        QTest::qWait(100);  // the list comes back to nobody
    }

    void captureOn_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("no MangoHud of the user") << false;
        QTest::newRow("user's own MangoHud") << true;
    }

    void captureOn()
    {
        QFETCH(bool, existing);
        Fake fake;
        fake.status.existing_mangohud = existing;
        auto p = attached(fake);
        QVERIFY(p);
        QCOMPARE(p->_status_label->text(), OFF);
        flip(*p, true);
        QCOMPARE(fake.calls, (QStringList{"confirm", "install:", "status"}));
        QVERIFY(toggle(*p)->isChecked());
        QCOMPARE(p->_status_label->text(), existing ? ON + "  Your existing MangoHud is untouched." : ON);
        QVERIFY(p->_diagnosis_timer->isActive());
    }

    void captureOff()
    {
        Fake fake;
        fake.status.enabled = true;
        auto p = attached(fake);
        QVERIFY(p);
        QVERIFY(toggle(*p)->isChecked());
        QCOMPARE(p->_status_label->text(), ON);
        flip(*p, false);
        QCOMPARE(fake.calls, (QStringList{"uninstall", "status"}));
        QCOMPARE(p->_status_label->text(), OFF);
        QVERIFY(!p->_diagnosis_timer->isActive());
    }

    // Cancel or a failed install puts the switch back, which runs the off
    // path once (nothing of this install to undo) and nothing after it.
    void switchPutBack_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("cancelled") << false << QStringList{"confirm", "uninstall", "status"};
        QTest::newRow("install failed") << true << QStringList{"confirm", "install:", "warn", "uninstall", "status"};
    }

    void switchPutBack()
    {
        QFETCH(bool, confirm);
        QFETCH(QStringList, calls);
        Fake fake;
        fake.confirm = confirm;
        fake.install_result = failed("fps-log-dir-unsafe");
        auto p = attached(fake);
        QVERIFY(p);
        flip(*p, true);
        QCOMPARE(fake.calls, calls);
        QVERIFY(!toggle(*p)->isChecked());
        QCOMPARE(p->_status_label->text(), OFF);
        QVERIFY(!p->_diagnosis_timer || !p->_diagnosis_timer->isActive());
        QVERIFY(!QFile::exists(gpu::fps_config_path()));
    }

    // The real confirmation: "Enable" confirms, closing the box does not.
    void confirmationBox_data()
    {
        QTest::addColumn<bool>("enable");
        QTest::newRow("Enable pressed") << true;
        QTest::newRow("box closed") << false;
    }

    void confirmationBox()
    {
        QFETCH(bool, enable);
        Fake fake;
        FpsPanel::Hooks hooks = fake.hooks();
        hooks.confirm = nullptr;
        auto p = std::make_unique<FpsPanel>();
        p->set_hooks(hooks);
        p->attach_config(_config.get());
        QString title, ok_text;
        QTimer answer;  // answers the box once it is up
        connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<CardBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            answer.stop();
            title = box->windowTitle();
            for (QPushButton* b : box->findChildren<QPushButton*>())
                if (b->isDefault())
                    ok_text = b->text();
            QVERIFY(box->button(QStringLiteral("Cancel")));
            if (enable)
                box->button(QStringLiteral("Enable"))->click();
            else
                box->close();
        });
        answer.start(10);
        flip(*p, true);
        QCOMPARE(title, QString("Enable automatic FPS capture"));
        QCOMPARE(ok_text, QString("Enable"));
        QCOMPARE(toggle(*p)->isChecked(), enable);
        QCOMPARE(fake.calls.contains("install:"), enable);
    }

    void installFailureSaysWhy_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("mangohud");      // the MangoHud headline
        QTest::addColumn<QString>("why");        // in the reason line
        QTest::addColumn<bool>("needs_newer");
        const QString conf = "/home/a b/.config/zandrel/mangohud.conf";
        QTest::newRow("no package") << "mangohud-unavailable" << "no-package" << true << "ships no MangoHud" << true;
        QTest::newRow("too old") << "mangohud-unavailable" << "mangohud-too-old" << true << "too old" << true;
        QTest::newRow("package unusable") << "mangohud-unavailable" << "package-unusable" << true
                                          << "could not be unpacked" << false;
        QTest::newRow("no layer entry point") << "mangohud-unavailable" << "no-layer-entry-point" << true
                                              << "cannot be loaded as a Vulkan layer" << false;
        QTest::newRow("log folder unsafe") << "fps-log-dir-unsafe" << "" << false << "folder for FPS logs, {log dir}, cannot be trusted" << false;
        QTest::newRow("config path unsafe") << "config-path-unsafe" << conf << false
                                            << "launch command: " + conf << false;
        QTest::newRow("write failed") << "write-failed" << "/d/applications/steam.desktop" << false
                                      << "nothing was switched on: /d/applications/steam.desktop" << false;
        QTest::newRow("unknown reason") << "disk-on-fire" << "sda" << false << "disk-on-fire (sda)" << false;
    }

    void installFailureSaysWhy()
    {
        QFETCH(QString, reason);
        QFETCH(QString, detail);
        QFETCH(bool, mangohud);
        QFETCH(QString, why);
        QFETCH(bool, needs_newer);
        Fake fake;
        fake.install_result = failed(reason, detail);
        auto p = attached(fake);
        QVERIFY(p);
        flip(*p, true);
        QCOMPARE(fake.warn_title, QString("FPS capture"));
        const QStringList parts = fake.warn_text.split("\n\n");
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[0], mangohud ? QString("MangoHud is unavailable, so automatic FPS capture could not be "
                                              "enabled. The rest of Zandrel works normally.")
                                    : QString("Automatic FPS capture could not be enabled. The rest of Zandrel works "
                                              "normally."));
        why.replace("{log dir}", fps::fps_log_dir());
        QVERIFY2(parts[1].contains(why), qPrintable(parts[1]));
        QCOMPARE(parts[1].endsWith(" MangoHud 0.7 or newer is needed."), needs_newer);
        QVERIFY(!toggle(*p)->isChecked());
    }

    // The real setup without a MangoHud package in this build.
    void realSetupWithoutPackage()
    {
        mangohud_setup::set_pro_dir(testenv::root() + "/pro");
        qputenv("ZANDREL_MANGOHUD_BUNDLE", QFile::encodeName(testenv::root() + "/missing.tar"));
        Fake fake;
        FpsPanel::Hooks hooks = fake.hooks();
        hooks.status = nullptr;
        hooks.install = nullptr;
        hooks.uninstall = nullptr;
        auto p = std::make_unique<FpsPanel>();
        p->set_hooks(hooks);
        p->attach_config(_config.get());
        flip(*p, true);
        qunsetenv("ZANDREL_MANGOHUD_BUNDLE");
        mangohud_setup::set_pro_dir({});
        QVERIFY2(fake.warn_text.endsWith("MangoHud 0.7 or newer is needed."), qPrintable(fake.warn_text));
        QVERIFY(!toggle(*p)->isChecked());
        QVERIFY(!mangohud_setup::auto_fps_enabled());
    }

    void hintAfterTwentySeconds_data()
    {
        QTest::addColumn<std::optional<QString>>("anticheat");
        QTest::addColumn<QString>("hint");
        QTest::newRow("no anti-cheat") << std::optional<QString>() << GENERAL_HINT;
        QTest::newRow("BattlEye running")
            << std::optional<QString>("BattlEye")
            << "No FPS data yet - BattlEye is running and commonly blocks third-party overlays in this game. This is "
               "expected; Zandrel can't work around it.";
    }

    // Capture already on at start arms the diagnosis; with no frame rate
    // in 20 s the hint shows once.
    void hintAfterTwentySeconds()
    {
        QFETCH(std::optional<QString>, anticheat);
        QFETCH(QString, hint);
        Fake fake;
        fake.status.enabled = true;
        fake.anticheat = anticheat;
        auto p = attached(fake);
        QVERIFY(p);
        QTimer* t = p->_diagnosis_timer;
        QVERIFY(t && t->isActive() && t->isSingleShot());
        QCOMPARE(t->interval(), 20000);
        QCOMPARE(t->timerType(), Qt::PreciseTimer);
        QVERIFY(!hint_shown(*p));
        fake.now += 20.0;
        t->start(1);  // the time is up (by the panel's clock)
        QTRY_VERIFY(hint_shown(*p));
        QCOMPARE(p->_hint_label->text(), hint);
        QVERIFY(!t->isActive());
    }

    // A timer that wakes before the 20 s are up waits for the rest instead
    // of judging (and losing) the hint.
    void earlyTimerWaitsForTheRest()
    {
        Fake fake;
        auto p = attached(fake);
        QVERIFY(p);
        flip(*p, true);
        fake.now += 19.4;
        fire(*p);
        QVERIFY(!hint_shown(*p));
        QVERIFY(p->_diagnosis_timer->isActive());
        QCOMPARE(p->_diagnosis_timer->interval(), 600);
        fake.now += 0.6;
        fire(*p);
        QCOMPARE(p->_hint_label->text(), GENERAL_HINT);
    }

    // A sample before the time is up means no hint for this capture; one
    // after the hint hides it; so does switching capture off.
    void hintClearedByFrameRateOrOff_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("sample before 20 s") << "sample-before";
        QTest::newRow("sample after the hint") << "sample-after";
        QTest::newRow("capture off after the hint") << "off-after";
    }

    void hintClearedByFrameRateOrOff()
    {
        QFETCH(QString, when);
        Fake fake;
        fake.status.enabled = true;
        auto p = attached(fake);
        QVERIFY(p);
        if (when == "sample-before") {
            fake.now += 5.0;
            p->push(60.0, 58.0, 41.0);
            QVERIFY(!p->_diagnosis_timer->isActive());
            fake.now += 20.0;
            fire(*p);
            QVERIFY(!hint_shown(*p));
            return;
        }
        fake.now += 20.0;
        fire(*p);
        QVERIFY(hint_shown(*p));
        if (when == "sample-after")
            p->note_fps_received();
        else
            toggle(*p)->setChecked(false);
        QVERIFY(!hint_shown(*p));
    }

    // While capture is on and its log folder cannot be made, the status says
    // so in place of "Active"; it says "Active" again once the folder is
    // back. Off, there is nothing to say.
    void logFolderProblemInTheStatus()
    {
        Fake fake;
        auto p = attached(fake);
        QVERIFY(p);
        const QString problem = "the log folder /run/user/0/zandrel-fps cannot be made: Permission denied";
        p->on_log_dir_problem(problem);
        QCOMPARE(p->_status_label->text(), OFF);
        flip(*p, true);
        QCOMPARE(p->_status_label->text(), "On, but no frame rate can arrive: " + problem + ".");
        p->on_log_dir_problem(QString());
        QCOMPARE(p->_status_label->text(), ON);
        p->on_log_dir_problem(problem);
        QCOMPARE(p->_status_label->text(), "On, but no frame rate can arrive: " + problem + ".");
    }

    // A GPU choice that cannot be saved is said in the tab and over the
    // dashboard (KeptFiles), and saved again at the retry once it can be.
    void unsavedGpuChoiceSaidAndSavedAgain()
    {
        KeptFiles::instance().clear();
        Fake fake;
        fake.gpus = {INTEL, NVIDIA};
        auto p = attached(fake);
        QVERIFY(p);
        auto* note = p->findChild<QLabel*>("fpsUnsaved");
        QVERIFY(note && note->isHidden());
        QVERIFY(testenv::write_file(paths::config_dir(), "a file where the folder belongs"));
        p->findChild<QComboBox*>()->setCurrentIndex(1);
        QVERIFY(!note->isHidden());
        QVERIFY2(note->text().startsWith("Frame-rate GPU choice not saved: "), qPrintable(note->text()));
        QVERIFY(KeptFiles::instance().failure(QString::fromLatin1(unsaved::FPS_GPU_CHOICE)));

        QVERIFY(QFile::remove(paths::config_dir()));
        KeptFiles::instance().retry_now();
        QVERIFY(note->isHidden());
        QVERIFY(!KeptFiles::instance().failure(QString::fromLatin1(unsaved::FPS_GPU_CHOICE)));
        QCOMPARE(FpsConfig::load().gpu_pci, NVIDIA.pci);
    }
};

ZANDREL_TEST_MAIN(TestFpsPanel)
#include "tst_fps_panel.moc"
