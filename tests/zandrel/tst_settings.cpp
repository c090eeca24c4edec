/*
 * Drives the settings panel on simulated screens and checks three things together: what it shows,
 * what it writes to the Config and when it rebuilds. Before a test runs, init() lays out two
 * screens in a known order and makes a new Config; panel() then builds a panel on it in two steps,
 * init() and ensure_built(). Values are stored before the panel is built and the change spy is
 * attached after them, so a count of 0 means that the panel itself wrote nothing. Dialogs block
 * their caller, so the handler that answers one is registered with when_modal() before the call
 * that opens it.
 */
#include "support/modal.h"
#include "support/fake_pro_front.h"
#include "support/offscreen_screens.h"
#include "support/testenv.h"

#include "zandrel/cards.h"
#include "zandrel/config.h"
#include "zandrel/first_run.h"
#include "zandrel/registry.h"
#include "zandrel/screens.h"
#include "zandrel/sensor_select.h"
#include "zandrel/settings.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QFormLayout>
#include <QLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>

#include <functional>

using modal::button;
using modal::when_modal;

namespace {

QStringList combo_texts(const QComboBox* c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

// The search goes through all nested children and does not look at visibility, so a text found
// here may belong to a hidden label.
QStringList label_texts(QWidget* w)
{
    QStringList out;
    for (QLabel* l : w->findChildren<QLabel*>())
        out << l->text();
    return out;
}

// A panel that counts the Monitor combo's rebuilds and may bring a Pro page.
class Panel : public SettingsSidebar {
public:
    using SettingsSidebar::SettingsSidebar;
    // Replaces the real page step, so a test can tell whether the build reached it without needing
    // the Pro panels. Returning null stands for "no page".
    QWidget* _build_pro_page() override
    {
        ++pro_page_builds;
        return with_pro_page ? new QLabel("pro page") : nullptr;
    }
    void _refresh_combo_items() override
    {
        // Counts, then calls the base so that the combo is really refilled. A test that relies on
        // the number sets it to 0 after building the panel.
        ++rebuilds;
        SettingsSidebar::_refresh_combo_items();
    }
    void _prepare_reset_dialog(const PremiumDialog& card) override
    {
        // Copies the texts and the parent pointer instead of keeping the card, so they can be
        // checked after _reset() has returned and the dialog is closed.
        reset_card_title = card.title->text();
        reset_card_wrap = card.wrap->objectName();
        reset_card_parent = card.dialog->parentWidget();
    }
    QString reset_card_title, reset_card_wrap;
    QWidget* reset_card_parent = nullptr;
    bool with_pro_page = false;
    int pro_page_builds = 0;
    int rebuilds = 0;
};

}  // namespace

// The tests share _config, which is made anew for each test function and each data row. Panels
// refer to it and are locals of the test, so they are gone before cleanup() frees it.
class TestSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<Config> _config;

    std::unique_ptr<Panel> panel(ProFront* pro = nullptr, bool with_pro_page = false)
    {
        auto p = std::make_unique<Panel>(*_config, nullptr, nullptr, pro);
        // The flag has to be set before ensure_built(), because the pages are built there. The
        // virtual steps can reach Panel's overrides because they run after construction, not from
        // the base constructor.
        p->with_pro_page = with_pro_page;
        p->init();
        p->ensure_built();
        p->resize(400, 800);
        return p;
    }

private slots:
    void init()
    {
        testenv::fresh();
        // Screens are listed in the order they were added: add one by one.
        offscreen::set_screens({"Z:0:100"});
        // Starting from Z alone drops DP-1 and HDMI-1 if an earlier test left them in another
        // order; a screen that stays connected would keep its old place. The result is DP-1 at
        // index 0 and HDMI-1 at index 1. An entry reads name:x:width, and the height is 1080.
        offscreen::set_screens({"Z:0:100", "DP-1:0:2560"});
        offscreen::set_screens({"Z:0:100", "DP-1:0:2560", "HDMI-1:2560:1920"});
        offscreen::set_screens({"DP-1:0:2560", "HDMI-1:2560:1920"});
        _config = std::make_unique<Config>(testenv::root() + "/config.yaml");
    }
    void cleanup() { _config.reset(); }

    void entry_text_data()
    {
        QTest::addColumn<int>("i");
        QTest::addColumn<QRect>("avail");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("maker");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("is_default");
        QTest::addColumn<QString>("expected");
        // The index counts from 0 and the text from 1, so i = 1 gives "Monitor 2". The x offset
        // carries its sign, "+2560" here and "-1280" in the next row.
        QTest::newRow("named default") << 1 << QRect(2560, 0, 1920, 1080) << "HDMI-1" << "" << "" << true
                                       << "Monitor 2  1920×1080 (HDMI-1 +2560) ★";
        // Blanks around the name are trimmed.
        QTest::newRow("negative x") << 0 << QRect(-1280, 0, 1280, 1024) << " DP-2 " << "" << "" << false
                                    << "Monitor 1  1280×1024 (DP-2 -1280)";
        // Without a name, the trimmed maker and model stand in for it, joined by one space; with
        // only a model, as in the next row, no stray space is left.
        QTest::newRow("maker and model") << 2 << QRect(0, 0, 800, 480) << "" << " Acme " << " Panel7 " << false
                                         << "Monitor 3  800×480 (Acme Panel7 +0)";
        QTest::newRow("only a model") << 0 << QRect(0, 0, 800, 480) << "" << "" << "Panel7" << false
                                      << "Monitor 1  800×480 (Panel7 +0)";
        // A name of blanks counts as none, and a null rectangle gives question marks for the size
        // instead of "0×0".
        QTest::newRow("nothing known, no geometry") << 0 << QRect() << " " << "" << "" << false
                                                    << "Monitor 1  ?×? (unavailable)";
    }
    void entry_text()
    {
        QFETCH(int, i);
        QFETCH(QRect, avail);
        QFETCH(QString, name);
        QFETCH(QString, maker);
        QFETCH(QString, model);
        QFETCH(bool, is_default);
        QFETCH(QString, expected);
        QCOMPARE(settings::monitor_entry_text(i, avail, name, maker, model, is_default), expected);
    }

    // Stored values beyond the spin boxes' ranges are shown clamped and
    // stay stored; building the panel writes nothing.
    void build_writes_nothing_and_clamps_data()
    {
        QTest::addColumn<int>("poll");
        QTest::addColumn<int>("smooth");
        QTest::addColumn<int>("shown_poll");
        QTest::addColumn<int>("shown_smooth");
        // 60000 is shown as the maximum 10000 and 100 samples as 60, while the Config keeps both.
        QTest::newRow("above the ranges") << 60000 << 100 << 10000 << 60;
        QTest::newRow("inside") << 250 << 7 << 250 << 7;
    }
    void build_writes_nothing_and_clamps()
    {
        QFETCH(int, poll);
        QFETCH(int, smooth);
        QFETCH(int, shown_poll);
        QFETCH(int, shown_smooth);
        _config->set("poll_ms", poll);
        _config->set("smooth_n", smooth);
        // Only the identity of the second screen is stored here, not its index, so the selection
        // of row 1 below has to come from the identity.
        _config->set("screen_uuid", screens::screen_uuid(QGuiApplication::screens()[1]));
        QSignalSpy spy(_config.get(), &Config::changed);
        auto p = panel();
        QCOMPARE(spy.count(), 0);
        QCOMPARE(p->_poll_spin->value(), shown_poll);
        QCOMPARE(p->_smooth_spin->value(), shown_smooth);
        QCOMPARE(p->_poll_spin->minimum(), 100);
        QCOMPARE(p->_poll_spin->maximum(), 10000);
        QCOMPARE(p->_poll_spin->singleStep(), 100);
        QCOMPARE(p->_poll_spin->suffix(), QString(" ms"));
        QCOMPARE(p->_smooth_spin->minimum(), 1);
        QCOMPARE(p->_smooth_spin->maximum(), 60);
        QCOMPARE(p->_smooth_spin->suffix(), QString(" samples"));
        // For the first row this is still 60000, although the spin box shows 10000.
        QCOMPARE(_config->get("poll_ms").to_int(), poll);
        // The monitor follows the stored identity.
        QCOMPARE(p->_screen_combo->currentIndex(), 1);
        QCOMPARE(combo_texts(p->_screen_combo),
                 QStringList({"Monitor 1  2560×1080 (DP-1 +0)", "Monitor 2  1920×1080 (HDMI-1 +2560)"}));

        // 2000 differs from the shown value in both rows, so the spin box reports a change and the
        // panel stores it.
        p->_poll_spin->setValue(2000);
        QCOMPARE(_config->get("poll_ms").to_int(), 2000);
        // Emitting the button's signal by hand stands for a picked colour and avoids opening a
        // colour dialog.
        p->_color_btns["tick_color"]->color_changed("#123456");
        QCOMPARE(_config->get("tick_color").to_text(), QString("#123456"));
    }

    void layout_contract()
    {
        auto p = panel();
        const QStringList labels = label_texts(p.get());
        for (const char* t : {"Settings", "DISPLAY", "SAMPLING", "COLORS", "SENSORS", "Monitor", "Poll rate",
                                 "Smoothing", "Background", "Inner circle", "Arc track", "Tick marks", "Sources", "GPU"})
            QVERIFY2(labels.contains(t), t);
        for (const char* t : {"Set as default", "Sensor Sources...", "Re-detect GPU", "Reset to defaults", "About"})
            QVERIFY2(button(p.get(), t), t);
        // Without a ProFront the button does not exist at all; when a page cannot be built, it
        // exists but is hidden, as pro_page_without_a_panel() shows.
        QVERIFY(!button(p.get(), "Pro Features →"));
        QVERIFY(!p->_pro_btn);
        QCOMPARE(p->_stack->count(), 1);
        // The parts a derived panel reaches without searching for texts.
        QCOMPARE(p->_colors_header->text(), QString("COLORS"));
        QCOMPARE(p->_reset_btn, button(p.get(), "Reset to defaults"));
        QCOMPARE(p->_about_btn, button(p.get(), "About"));
        // Position 2 of the content layout is part of the contract: inserting something above the
        // form breaks this line.
        QCOMPARE(p->_content_layout->itemAt(2)->layout(), p->_form);
        QCOMPARE(p->_scroll->widget()->layout(), p->_content_layout);
        QCOMPARE(p->_stack->widget(0), p->_settings_page);
        QCOMPARE(p->pro_page_builds, 0);
        for (const char* literal : {"#1a1630", "#ccc", "#252040", "#443e70", "#eee", "#3d3870", "#332e55", "#7c6ef5"})
            QVERIFY2(p->styleSheet().contains(literal), literal);
        QCOMPARE(p->_color_btns["bg_color"]->size(), QSize(48, 28));
        QCOMPARE(p->_color_btns["bg_color"]->color(), QString("#252040"));
    }

    // With a Pro layer the panel's own build reaches the derived page step.
    void pro_page_through_two_phases()
    {
        // The front is declared before the panel, so it outlives it even when a failed check
        // leaves the test early.
        fakepro::FakeProFront front;
        auto p = panel(&front, true);
        QCOMPARE(p->pro_page_builds, 1);
        QCOMPARE(p->_stack->count(), 2);
        // The Pro page is added behind the settings page, which stays in front until the button is
        // clicked.
        QCOMPARE(p->_stack->currentIndex(), 0);
        button(p.get(), "Pro Features →")->click();
        QCOMPARE(p->_stack->currentIndex(), 1);
    }

    // The core's Pro page: the four panels of the Pro package in tabs, wired
    // to each other and to a running FPS worker that its owner joins. The
    // worker runs from init(), before any page is built.
    void pro_page()
    {
        fakepro::FakeProFront front;
        // Uses SettingsSidebar itself, because Panel overrides the page step that is tested here.
        auto p = std::make_unique<SettingsSidebar>(*_config, nullptr, nullptr, &front);
        p->init();
        // After init() there is no stack and no FPS panel yet, but the worker is already running,
        // so it must cope with having nobody to deliver to.
        QVERIFY(!p->is_built() && !p->_stack && !p->fps_panel());
        QVERIFY(front.last_worker && front.last_worker->isRunning());
        p->ensure_built();
        QCOMPARE(p->_stack->count(), 2);
        QCOMPARE(p->_stack->currentIndex(), 0);
        QWidget* page = p->_stack->widget(1);
        auto* tabs = page->findChild<QTabWidget*>();
        QVERIFY(tabs);
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i)
            titles << tabs->tabText(i);
        QCOMPARE(titles, QStringList({"Sessions", "History", "Health", "FPS"}));
        // The casts check both the type and the tab order; a panel on the wrong tab gives null and
        // fails below.
        auto* session = qobject_cast<fakepro::SessionPanel*>(tabs->widget(0));
        auto* history = qobject_cast<fakepro::HistoryPanel*>(tabs->widget(1));
        QVERIFY(qobject_cast<fakepro::HealthPanel*>(tabs->widget(2)));
        auto* fps = qobject_cast<fakepro::FpsPanel*>(tabs->widget(3));
        QVERIFY(session && history && fps);

        // There and back.
        QCOMPARE(p->_pro_btn, button(p.get(), "Pro Features →"));
        p->_pro_btn->click();
        QCOMPARE(p->_stack->currentWidget(), page);
        QPushButton* back = button(page, "← Settings");
        QCOMPARE(p->_back_btn, back);
        QCOMPARE(p->_pro_tabs, tabs);
        QCOMPARE(page->layout()->itemAt(0)->widget(), back);
        back->click();
        QCOMPARE(p->_stack->currentIndex(), 0);

        // A stored session refreshes the history; asking for it shows it.
        emit session->session_stored();
        QCOMPARE(history->refreshes, 1);
        // Leaves the History tab out of view first, so that the request has to switch to it.
        tabs->setCurrentIndex(3);
        emit session->history_requested();
        QCOMPARE(tabs->currentWidget(), history);

        // Readings reach the Sessions panel.
        p->push_reading(41, 52, 17, 33, 66);
        QCOMPARE(session->readings, (std::vector<std::vector<double>>{{41, 52, 17, 33, 66}}));

        // The worker runs at once and reaches the FPS panel on the GUI thread.
        QVERIFY(front.last_worker && front.last_worker->isRunning());
        QCOMPARE(p->fps_worker(), front.last_worker.data());
        QCOMPARE(p->fps_panel(), fps);
        // The worker is a child of the sidebar, not of the page, which fits its start before the
        // page exists.
        QCOMPARE(front.last_worker->parent(), p.get());
        front.last_worker->emit_from_thread(60, 58, 41);
        // The worker emits from its own thread, so the calls arrive once the event loop runs;
        // QTRY_COMPARE keeps it running while it waits. The sample is checked right after, so it
        // has to arrive no later than the loss.
        QTRY_COMPARE(fps->lost, 1);
        QCOMPARE(fps->samples, (std::vector<std::vector<double>>{{60, 58, 41}}));
        QVERIFY(fps->on_gui_thread);

        // Its owner stops and joins it before the page goes.
        p.reset();
        // "stopped" has to come before "destroyed": destroying a QThread that is still running
        // aborts the program.
        QCOMPARE(front.log->events, QStringList({"worker created", "stopped", "destroyed"}));
    }

    // A panel the Pro package cannot provide: no page, no worker, one line.
    void pro_page_without_a_panel()
    {
        // The argument names the panel that this front lacks; the error line below repeats it.
        fakepro::FakeProFront front("HealthPanel");
        testenv::StderrCapture err;
        SettingsSidebar p(*_config, nullptr, nullptr, &front);
        p.init();
        p.ensure_built();
        // The whole captured text is compared, line end included, so a second message would fail
        // the test.
        QCOMPARE(err.text(), QString("[Zandrel] Pro page not built: module zandrel_pro has no attribute 'HealthPanel'\n"));
        QCOMPARE(p._stack->count(), 1);
        QVERIFY(button(&p, "Pro Features →")->isHidden());
        // Not even "worker created" may be logged: a missing panel is noticed before a worker is
        // made.
        QVERIFY(front.log->events.isEmpty());
        p.push_reading(1, 2, 3, 4, 5);  // nothing to record into
    }

    // Screens unplugged and plugged within 50 ms: one rebuild, the row of
    // the configured screen (now listed first) selected, nothing written.
    void screen_signals_coalesce()
    {
        // Index and identity both point at HDMI-1 to begin with; the screen changes below make
        // them disagree.
        _config->set("screen_index", 1);
        _config->set("screen_uuid", screens::screen_uuid(QGuiApplication::screens()[1]));
        auto p = panel();
        // Discards the fills done while building, so the count covers the screen signals alone.
        p->rebuilds = 0;
        QSignalSpy spy(_config.get(), &Config::changed);
        // DP-1 goes, then DP-3 comes and HDMI-1 moves. HDMI-1 stays connected throughout, so it is
        // now the oldest screen and listed first, though DP-3 lies to its left.
        offscreen::set_screens({"HDMI-1:2560:1920"});
        offscreen::set_screens({"DP-3:0:1280", "HDMI-1:1280:1920"});
        QCOMPARE(p->rebuilds, 0);
        QTRY_COMPARE(p->rebuilds, 1);
        // Waits longer than the 50 ms window, so a second rebuild still pending would show up in
        // the count.
        QTest::qWait(80);
        QCOMPARE(p->rebuilds, 1);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(combo_texts(p->_screen_combo),
                 QStringList({"Monitor 1  1920×1080 (HDMI-1 +1280)", "Monitor 2  1280×1080 (DP-3 +0)"}));
        // The stored screen_index is still 1, yet row 0 is selected: the identity decides, and the
        // stale index is not corrected.
        QCOMPARE(p->_screen_combo->currentIndex(), 0);

        // A geometry change of a listed screen is heard too.
        offscreen::set_screens({"DP-3:0:1024", "HDMI-1:1024:1920"});
        QTRY_COMPARE(p->rebuilds, 2);
        QCOMPARE(p->_screen_combo->itemText(1), QString("Monitor 2  1024×1080 (DP-3 +0)"));
        QCOMPARE(spy.count(), 0);
    }

    // The star follows the physical monitor across a rebuild that changes
    // its index.
    void default_monitor_star()
    {
        auto p = panel();
        // A choice made in the combo is stored, unlike the selection that a rebuild makes.
        p->_screen_combo->setCurrentIndex(1);
        QCOMPARE(_config->get("screen_index").to_int(), 1);
        button(p.get(), "Set as default")->click();
        QCOMPARE(_config->get("default_screen_index").to_int(), 1);
        QCOMPARE(_config->get("default_screen_uuid").to_text(), screens::screen_uuid(QGuiApplication::screens()[1]));
        QCOMPARE(p->_screen_combo->itemText(1), QString("Monitor 2  1920×1080 (HDMI-1 +2560) ★"));

        // Unplugging DP-1 moves HDMI-1 from index 1 to 0. The stored default index now names no
        // row, so the star can only come from the stored identity.
        offscreen::set_screens({"HDMI-1:2560:1920"});
        QTRY_COMPARE(p->_screen_combo->count(), 1);
        QCOMPARE(p->_screen_combo->itemText(0), QString("Monitor 1  1920×1080 (HDMI-1 +2560) ★"));
        QCOMPARE(p->_screen_combo->currentIndex(), 0);
    }

    void redetect_data()
    {
        QTest::addColumn<QByteArray>("nvml");
        QTest::addColumn<QStringList>("cards");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("card");
        // "done" is the value expected for first_run_done after a detection that found something;
        // the test starts from its opposite.
        QTest::addColumn<bool>("done");
        // Nothing found leaves the settings alone: backend and card are the ones a new Config
        // gives.
        QTest::newRow("none") << QByteArray() << QStringList() << "No GPU detected.\nCheck your drivers and try again."
                              << "" << "auto" << "card0" << true;
        QTest::newRow("one AMD on card1") << QByteArray() << QStringList{"card1"} << "Found: AMD GPU (card1)"
                                          << "Restart the app to apply." << "amdgpu" << "card1" << true;
        // With two GPUs none is chosen. Clearing first_run_done brings the question back at the
        // next start, and backend and card stay as they were.
        QTest::newRow("two") << QByteArray("device.0.name = NVIDIA <b>X</b>\n") << QStringList{"card1"}
                             << "Found 2 GPUs:\n• NVIDIA <b>X</b>\n• AMD GPU (card1)"
                             << "Restart the app to choose which GPU to monitor: it asks again at the next start, as "
                                "on the first one."
                             << "auto" << "card0" << false;
    }
    void redetect()
    {
        QFETCH(QByteArray, nvml);
        QFETCH(QStringList, cards);
        QFETCH(QString, message);
        QFETCH(QString, second);
        QFETCH(QString, backend);
        QFETCH(QString, card);
        QFETCH(bool, done);
        if (!nvml.isEmpty())
            testenv::fake_nvml(nvml);
        const QString drm = testenv::root() + "/drm";
        QDir().mkpath(drm);
        // The name file of a card's hwmon device is all that is written, and it is enough for the
        // card to be reported as an AMD GPU.
        for (const QString& c : cards)
            testenv::write_file(drm + "/" + c + "/device/hwmon/hwmon0/name", "amdgpu\n");
        qputenv("ZANDREL_SYSFS_ROOT", drm.toUtf8());
        // Starts from the opposite value, so a missing write is noticed: for one card false must
        // become true, for two true must become false.
        _config->set("first_run_done", !done);
        auto p = panel();
        QStringList shown;
        when_modal([&](QDialog* d) {
            for (QLabel* l : d->findChildren<QLabel*>())
                if (l->text() != "GPU Detection") {
                    // Device names come from the driver and may hold markup; as plain text, the
                    // <b> in the third row is shown as typed instead of making the name bold.
                    QCOMPARE(l->textFormat(), Qt::PlainText);
                    shown << l->text();
                }
            button(d, "OK")->click();
        });
        p->_reset_gpu_detection();
        QStringList expected{message};
        if (!second.isEmpty())
            expected << second;
        QCOMPARE(shown, expected);
        QCOMPARE(_config->get("gpu_backend").to_text(), backend);
        QCOMPARE(_config->get("gpu_card").to_text(), card);
        // With no card found the flag must keep its starting value, !done.
        QCOMPARE(_config->get("first_run_done").to_bool(), cards.isEmpty() ? !done : done);
    }

    void reset_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("with_default");
        QTest::newRow("Cancel button") << "cancel" << false;
        QTest::newRow("Escape") << "escape" << true;
        QTest::newRow("reset, no default monitor") << "reset" << false;
        // The panel starts on screen 1 while the default is screen 0, so going back to the default
        // is visible as a move.
        QTest::newRow("reset, default monitor on the other screen") << "reset" << true;
    }
    void reset()
    {
        QFETCH(QString, how);
        QFETCH(bool, with_default);
        // This copy of the list serves for both storing and checking, so the indexes mean the same
        // screens throughout.
        const QList<QScreen*> screens = QGuiApplication::screens();
        _config->set("screen_index", 1);
        _config->set("screen_uuid", screens::screen_uuid(screens[1]));
        if (with_default) {
            _config->set("default_screen_index", 0);
            _config->set("default_screen_uuid", screens::screen_uuid(screens[0]));
        }
        _config->set("poll_ms", 3000);
        _config->set("smooth_n", 9);
        _config->set("bg_color", "#000000");
        _config->set("cpu_temp_source", "k10temp");
        _config->set("first_run_done", true);
        auto p = panel();
        QCOMPARE(p->_screen_combo->currentIndex(), 1);
        QSignalSpy spy(_config.get(), &Config::changed);

        when_modal([&](QDialog* d) {
            QVERIFY(label_texts(d).contains("Reset to defaults"));
            QVERIFY(d->findChild<QWidget*>("wrap"));
            QCOMPARE(d->parentWidget(), p.get());
            // Escape goes to the dialog as a key press and must have the same effect as Cancel.
            if (how == "escape")
                QTest::keyClick(d, Qt::Key_Escape);
            else
                button(d, how == "cancel" ? "Cancel" : "Reset")->click();
        });
        // Returns once the handler above has closed the dialog, so the results can be checked at
        // once.
        p->_reset();
        // A derived panel is handed the card before it runs.
        QCOMPARE(p->reset_card_title, QString("Reset to defaults"));
        QCOMPARE(p->reset_card_wrap, QString("wrap"));
        QCOMPARE(p->reset_card_parent, p.get());

        if (how != "reset") {
            QCOMPARE(spy.count(), 0);
            QCOMPARE(_config->get("poll_ms").to_int(), 3000);
            return;
        }
        // Goes through the defaults themselves, so a key added there is covered without a change
        // here. Keys with "screen" in them follow other rules and are checked below.
        for (const auto& [key, value] : DEFAULTS) {
            if (key.contains("screen"))
                continue;
            QVERIFY2(_config->get(key) == value, qPrintable(key));
        }
        QCOMPARE(p->_poll_spin->value(), 1000);
        QCOMPARE(p->_smooth_spin->value(), 5);
        QCOMPARE(p->_color_btns["bg_color"]->color(), QString("#252040"));
        // With a default monitor the reset moves to it, index 0; without one the panel stays on
        // screen 1 and does not fall back to the first.
        const int expected_screen = with_default ? 0 : 1;
        QCOMPARE(_config->get("screen_index").to_int(), expected_screen);
        QCOMPARE(_config->get("screen_uuid").to_text(), screens::screen_uuid(screens[expected_screen]));
        QCOMPARE(p->_screen_combo->currentIndex(), expected_screen);
        // The reset neither clears a default monitor nor invents one.
        QCOMPARE(_config->get("default_screen_index").is_null(), !with_default);
    }

    // The sensor dialog holds the picker; opening and closing it writes nothing.
    void sensor_sources_dialog()
    {
        auto p = panel();
        QSignalSpy spy(_config.get(), &Config::changed);
        bool seen = false;
        when_modal([&](QDialog* d) {
            seen = true;
            QVERIFY(label_texts(d).contains("Sensor Sources"));
            QVERIFY(d->findChild<SensorSelectWidget*>());
            button(d, "Close")->click();
        });
        p->_open_sensor_select();
        // The checks inside the handler run only if a dialog appeared; this catches the case where
        // none did.
        QVERIFY(seen);
        QCOMPARE(spy.count(), 0);
    }

    void about_uses_the_registry()
    {
        auto p = panel();
        bool built = false;
        // The installed factory notes the call and still builds an ordinary AboutDialog, so there
        // is a Close button to click.
        registry::about_dialog().install([&](QWidget* parent) -> AboutDialog* {
            built = true;
            return registry::build<AboutDialog>(parent);
        });
        when_modal([&](QDialog* d) { button(d, "Close")->click(); });
        button(p.get(), "About")->click();
        // Removed before the check, because a failed QVERIFY returns at once and would leave a
        // factory holding a reference to the local "built".
        registry::about_dialog().reset();
        QVERIFY(built);
    }

    void color_button()
    {
        ColorButton b("#252040");
        QSignalSpy spy(&b, &ColorButton::color_changed);
        b.set_color("#abcdef");
        QCOMPARE(b.color(), QString("#abcdef"));
        QVERIFY(b.styleSheet().contains("background: #abcdef; border: 1px solid #555; border-radius: 4px;"));
        // Setting a colour from code does not emit the signal; otherwise showing stored colours
        // would write them back to the Config.
        QCOMPARE(spy.count(), 0);
    }
};

ZANDREL_TEST_MAIN(TestSettings)
#include "tst_settings.moc"
