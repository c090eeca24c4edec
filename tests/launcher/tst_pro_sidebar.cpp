// The Pro settings sidebar: its tabs and the Pro page under them, the Pro
// sections and their rows on a made-up machine, the reset, the Burn-in tab
// and frame rates for the session record.
#include "support/hang_bound.h"
#include "support/modal.h"
#include "support/sidebar_services.h"
#include "support/testenv.h"
#include "support/window_input.h"

#include "launcher/hooks.h"
#include "launcher/package_front.h"
#include "launcher/pro_gauge_area.h"
#include "launcher/pro_sidebar.h"
#include "launcher/pro_window.h"
#include "launcher/reskin.h"
#include "launcher/sidebar_rows.h"
#include "zandrel/config.h"
#include "zandrel/focus_ring.h"
#include "zandrel/gauge.h"
#include "zandrel/list_box.h"
#include "zandrel/paths.h"
#include "zandrel/pro_front.h"
#include "zandrel/registry.h"
#include "zandrel/tray.h"
#include "zandrel/wheel_guard.h"
#include "zandrel_pro/burnin_config.h"
#include "zandrel_pro/session.h"
#include "zandrel_pro/theme.h"
#include "zandrel_pro/ui/benchmark_panel.h"
#include "zandrel_pro/ui/burnin_settings.h"
#include "zandrel_pro/ui/crash_panel.h"
#include "zandrel_pro/ui/fps_panel.h"
#include "zandrel_pro/ui/health_panel.h"
#include "zandrel_pro/ui/help_panel.h"
#include "zandrel_pro/ui/history_panel.h"
#include "zandrel_pro/ui/session_panel.h"
#include "zandrel_pro/ui/throttle_panel.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

Q_DECLARE_METATYPE(std::vector<GpuCandidate>)

using fakesidebar::Machine;

using modal::button;
using modal::when_modal;

namespace {

QLabel* label_with(QWidget* w, const QString& text)
{
    for (QLabel* l : w->findChildren<QLabel*>())
        if (l->text() == text)
            return l;
    return nullptr;
}

// Whether one of the widget's labels contains `text`.
bool label_containing(QWidget* w, const QString& text)
{
    for (const QLabel* l : w->findChildren<QLabel*>())
        if (l->text().contains(text))
            return true;
    return false;
}

QStringList combo_texts(const QComboBox* c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

GpuCandidate candidate(int index, const QString& name, const QString& backend, std::optional<QString> card = {})
{
    return GpuCandidate{index, name, backend, std::move(card)};
}

}  // namespace

class TestProSidebar : public QObject {
    Q_OBJECT

    std::unique_ptr<Config> _cfg;
    std::shared_ptr<Machine> _m;
    std::unique_ptr<testenv::FakeToolsOnly> _tools;  // the FPS tab's GPU list finds no tool

    std::unique_ptr<ProSidebar> sidebar() { return fakesidebar::build_sidebar(*_cfg, _m); }

    // The Pro window as the program builds it, with this sidebar in it.
    std::unique_ptr<ProWindow> window() { return fakesidebar::build_window(*_cfg, _m); }

    static ProSidebar* sidebar_of(ProWindow* w) { return w->findChild<ProSidebar*>(); }
    // A gauge of the window by its title.
    static Gauge* gauge_titled(ProWindow* w, const QString& title)
    {
        for (Gauge* g : w->findChildren<Gauge*>())
            if (g->title == title)
                return g;
        return nullptr;
    }

    // The content of the Settings tab, top to bottom: label texts, "form"
    // for the core's form, "box" for a section's rows, "line", "stretch",
    // button texts; hidden widgets in brackets.
    static QStringList content(const ProSidebar& s)
    {
        QStringList out;
        QVBoxLayout* lay = s._content_layout;
        for (int i = 0; i < lay->count(); ++i) {
            QLayoutItem* item = lay->itemAt(i);
            QString what;
            if (item->layout())
                what = QStringLiteral("form");
            else if (item->spacerItem())
                what = QStringLiteral("stretch");
            else if (auto* l = qobject_cast<QLabel*>(item->widget()))
                what = l->text();
            else if (auto* b = qobject_cast<QPushButton*>(item->widget()))
                what = b->text();
            else if (qobject_cast<QFrame*>(item->widget()))
                what = QStringLiteral("line");
            else
                what = QStringLiteral("box");
            if (item->widget() && item->widget()->isHidden())
                what = QLatin1Char('[') + what + QLatin1Char(']');
            out << what;
        }
        return out;
    }

private slots:
    void initTestCase() { hooks::register_pro_keys(); }
    void init()
    {
        testenv::fresh();
        testenv::mark_notices_seen();  // the windows built here are not about them
        testenv::use_host("ryzen-radeon");
        _tools = std::make_unique<testenv::FakeToolsOnly>();
        tray::available = [] { return false; };
        _cfg = std::make_unique<Config>();
        _cfg->set("tray_warning_shown", true);
        _cfg->set("gpu_backend", "amdgpu");
        _cfg->set("gpu_card", "card0");
        _m = std::make_shared<Machine>();
        _m->gpus = {candidate(0, "AMD GPU (card0)", "amdgpu", "card0")};
        _m->interfaces = {"enp14s0", "wlan0"};
    }
    void cleanup()
    {
        _cfg.reset();
        _tools.reset();
        fakesidebar::reset_program_state();
        pro_services::reset_hooks();
    }

    // The wheel as the window system delivers it, two notches each way
    // over every control of every tab (spin boxes, lists, sliders), on a
    // narrow and a tall panel: no setting changes, nothing is asked of the
    // machine, no control takes the focus, and the settings folder stays
    // byte for byte as it was, while the page under the pointer scrolls.
    // Once the user clicked a control, it takes the wheel.
    void wheel_changes_no_setting_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("320 x 400") << QSize(320, 400);
        QTest::newRow("480 x 800") << QSize(480, 800);
    }
    void wheel_changes_no_setting()
    {
        QFETCH(QSize, size);
        _m->gpus = {candidate(0, "AMD GPU (card0)", "amdgpu", "card0"), candidate(1, "Intel GPU (card1)", "intel", "card1")};
        _m->fan_enabled = true;
        _m->fans = {{"nct6798", "fan1", 812}, {"nct6798", "fan2", 0}};
        _m->cpu_fan = fan_sensor::CpuFanSelection{"nct6798", "fan1"};
        auto s = sidebar();
        s->resize(size);
        s->show();
        s->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(s.get(), testenv::HANG_MS));
        _cfg->save_now();
        const auto folder = [] {
            QMap<QString, QByteArray> files;
            const QDir dir(paths::config_dir());
            for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
                files[name] = testenv::read_file(dir.filePath(name));
            return files;
        };
        const QMap<QString, QByteArray> before = folder();
        QVERIFY(before.contains("config.yaml"));
        const qsizetype calls = _m->calls.size();
        QSignalSpy changed(_cfg.get(), &Config::changed);

        QTabWidget* tabs = s->pro_tabs();
        QStringList wheeled;
        int scrolls = 0;
        for (int t = 0; t < tabs->count(); ++t) {
            QVERIFY(window_input::click(s->tab_rows()->buttons().at(t)));
            QTRY_COMPARE_WITH_TIMEOUT(tabs->currentIndex(), t, testenv::HANG_MS);
            for (QWidget* c : tabs->widget(t)->findChildren<QWidget*>()) {
                if (!wheel_guard::guarded_kind(c) || !c->isVisible())
                    continue;
                for (QWidget* p = c->parentWidget(); p; p = p->parentWidget())
                    if (auto* area = qobject_cast<QScrollArea*>(p))
                        area->ensureWidgetVisible(c);
                const QRect on_window(c->mapTo(s.get(), QPoint(0, 0)), c->size());
                if (!s->rect().contains(on_window.center()))
                    continue;  // no room to show it at this size
                const QVariant value = c->metaObject()->userProperty().read(c);
                QScrollArea* page = nullptr;
                for (QWidget* p = c->parentWidget(); p && !page; p = p->parentWidget())
                    page = qobject_cast<QScrollArea*>(p);
                for (int delta : {-120, -120, 120, 120}) {
                    // The page scrolls under the pointer: aim at the control each time.
                    for (QWidget* p = c->parentWidget(); p; p = p->parentWidget())
                        if (auto* area = qobject_cast<QScrollArea*>(p))
                            area->ensureWidgetVisible(c);
                    const QScrollBar* bar = page ? page->verticalScrollBar() : nullptr;
                    const int at = bar ? bar->value() : 0;
                    const bool room = bar && (delta < 0 ? at < bar->maximum() : at > bar->minimum());
                    QVERIFY(window_input::wheel(c, delta));
                    // Where the page can go on, the wheel over the control moves it.
                    if (room) {
                        QVERIFY2(bar->value() != at, qPrintable(tabs->tabText(t) + ": the page did not scroll"));
                        ++scrolls;
                    }
                }
                const char* kind = qobject_cast<QComboBox*>(c) ? "list" : qobject_cast<QAbstractSpinBox*>(c) ? "spin box" : "slider";
                const QString what = tabs->tabText(t) + QLatin1Char('/') + QLatin1String(kind);
                QVERIFY2(c->metaObject()->userProperty().read(c) == value, qPrintable(what));
                QVERIFY2(!c->hasFocus(), qPrintable(what));
                wheeled << what;
            }
        }
        // The Settings tab's spin boxes and lists, the Burn-in tab's.
        for (const char* expected : {"Settings/spin box", "Settings/list", "Burn-in/slider"})
            QVERIFY2(wheeled.contains(QLatin1String(expected)), qPrintable(wheeled.join(", ")));
        QVERIFY(scrolls > 0);
        QVERIFY2(changed.isEmpty(), qPrintable(changed.isEmpty() ? QString() : changed.first().first().toString()));
        QCOMPARE(_m->calls.size(), calls);
        _cfg->save_now();
        QCOMPARE(folder(), before);

        // Clicked, a control takes the wheel.
        QVERIFY(window_input::click(s->tab_rows()->buttons().at(0)));
        QTRY_COMPARE_WITH_TIMEOUT(tabs->currentIndex(), 0, testenv::HANG_MS);
        s->_scroll->ensureWidgetVisible(s->_smooth_spin);
        const qint64 smoothing = _cfg->get("smooth_n").to_int();
        QVERIFY(window_input::click(s->_smooth_spin, QPoint(8, s->_smooth_spin->height() / 2)));
        QTRY_VERIFY_WITH_TIMEOUT(s->_smooth_spin->hasFocus(), testenv::HANG_MS);
        QVERIFY(window_input::wheel(s->_smooth_spin, 120));
        QCOMPARE(_cfg->get("smooth_n").to_int(), smoothing + 1);
    }

    // On a portrait 480 x 800 panel (the narrowest sidebar) the Settings
    // tab fits its page: nothing runs under the scroll bar or past the
    // edge, no row lies over another, and a list too narrow for its entry
    // shows it shortened with "…".
    void settings_fit_a_narrow_panel()
    {
        _m->gpus = {candidate(0, "AMD Radeon RX 7800 XT", "amdgpu", "card0")};
        _m->fans = {{"nct6798", "fan1", 812}, {"nct6798", "fan2", 0}};
        _m->fan_enabled = true;
        _m->power_supported = false;
        auto w = window();
        w->resize(480, 800);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get(), testenv::HANG_MS));
        w->toggle_settings();
        ProSidebar* s = sidebar_of(w.get());
        // Open: against the window's right edge, done sliding.
        QRect last;
        const auto settled = [&] {
            const QRect now = s->geometry();
            const bool still = now == last && now.right() == w->width() - 1 && now.width() > 0;
            last = now;
            return still;
        };
        QTRY_VERIFY_WITH_TIMEOUT(settled(), testenv::HANG_MS);
        QWidget* content = s->_scroll->widget();
        QTRY_VERIFY_WITH_TIMEOUT(s->_scroll->viewport()->width() > 0, testenv::HANG_MS);
        const int room = s->_scroll->viewport()->width();
        QVERIFY2(content->width() <= room, qPrintable(QString("%1 > %2").arg(content->width()).arg(room)));

        QList<QPair<QRect, QWidget*>> leaves;
        for (QWidget* c : content->findChildren<QWidget*>()) {
            const bool leaf = qobject_cast<QLabel*>(c) || qobject_cast<QAbstractButton*>(c)
                || qobject_cast<QComboBox*>(c) || qobject_cast<QAbstractSpinBox*>(c);
            if (!leaf || !c->isVisibleTo(content) || c->size().isEmpty())
                continue;
            const QRect r(c->mapTo(content, QPoint(0, 0)), c->size());
            QVERIFY2(r.left() >= 0 && r.right() < room, qPrintable(c->metaObject()->className() + QString(" at ")
                                                                   + QString::number(r.right())));
            for (const auto& [other, o] : std::as_const(leaves))
                QVERIFY2(!other.intersects(r), qPrintable(QString(c->metaObject()->className()) + " over "
                                                          + o->metaObject()->className()));
            leaves.append({r, c});
        }
        QVERIFY(leaves.size() > 20);

        int shortened = 0;
        for (ListBox* list : content->findChildren<ListBox*>()) {
            if (list->fontMetrics().horizontalAdvance(list->currentText()) <= list->width())
                continue;
            QVERIFY2(list->shown_text().endsWith(QStringLiteral("…")), qPrintable(list->shown_text()));
            ++shortened;
        }
        QVERIFY(shortened > 0);  // the Monitor list's entry at least
    }

    // The tabs in their order with Settings current, the real panels behind
    // them, the settings page moved out of the stack, the crash dump of the
    // previous run on the Crashes tab; the FPS worker runs from the build and
    // is stopped before the sidebar goes.
    void tabs()
    {
        CrashDump dump;
        dump.path = testenv::root() + "/crash_20240101-120000.json";
        dump.samples = {{1.0, 50, 91, 10, 20, 30}};
        hooks::apply_pro_patches(dump);
        auto s = sidebar();
        QTabWidget* tabs = s->pro_tabs();
        QVERIFY(tabs);
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i)
            titles << tabs->tabText(i);
        QCOMPARE(titles, QStringList({"Settings", "Health", "Sessions", "History", "Benchmark", "FPS", "Throttle",
                                      "Crashes", "Burn-in", "Help"}));
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(tabs->widget(0), s->_settings_page);
        QVERIFY(qobject_cast<HealthPanel*>(tabs->widget(1)));
        QVERIFY(qobject_cast<SessionPanel*>(tabs->widget(2)));
        QVERIFY(qobject_cast<HistoryPanel*>(tabs->widget(3)));
        QVERIFY(qobject_cast<BenchmarkPanel*>(tabs->widget(4)));
        QVERIFY(qobject_cast<FpsPanel*>(tabs->widget(5)));
        QCOMPARE(tabs->widget(6), s->throttle_panel());
        QVERIFY(qobject_cast<CrashPanel*>(tabs->widget(7)));
        QCOMPARE(tabs->widget(8), s->burnin_panel());
        QVERIFY(qobject_cast<HelpPanel*>(tabs->widget(9)));
        QCOMPARE(s->_stack->count(), 1);
        QVERIFY(s->_back_btn->isHidden() && s->_pro_btn->isHidden() && s->_about_btn->isHidden());
        QLabel* banner = nullptr;
        for (QLabel* l : tabs->widget(7)->findChildren<QLabel*>())
            if (l->text().startsWith("Crash detected from previous run: GPU peaked at 91"))
                banner = l;
        QVERIFY(banner);
        hooks::apply_pro_patches();

        // The History tab still answers the Sessions tab's request.
        emit static_cast<SessionPanel*>(tabs->widget(2))->history_requested();
        QCOMPARE(tabs->currentIndex(), 3);

        QPointer<FpsWorkerBase> worker = s->fps_worker();
        QVERIFY(worker && worker->isRunning());
        QSignalSpy finished(worker.data(), &QThread::finished);
        s.reset();  // a running QThread destroyed would abort the process
        QCOMPARE(finished.count(), 1);
        QVERIFY(!worker);
    }

    // The Pro sections sit between the core's form and the stretch, in
    // their order; no GPU row without a GPU (SENSORS then starts with the
    // power switch) and no NETWORK header without an interface. The core's
    // COLORS rows are hidden and its labels line up with the Pro ones.
    void sections_data()
    {
        QTest::addColumn<bool>("gpu");
        QTest::addColumn<bool>("interfaces");
        QTest::addColumn<QStringList>("sections");
        const QStringList all{"SENSORS", "box", "NETWORK", "box", "APPEARANCE", "box", "UPDATES", "box", "STARTUP",
                              "box"};
        QStringList without_net = all;
        without_net.remove(2, 2);
        QTest::newRow("everything") << true << true << all;
        QTest::newRow("no interface") << true << false << without_net;
        QTest::newRow("no GPU") << false << true << all;
    }
    void sections()
    {
        QFETCH(bool, gpu);
        QFETCH(bool, interfaces);
        QFETCH(QStringList, sections);
        if (!gpu)
            _m->gpus.clear();
        if (!interfaces)
            _m->interfaces.clear();
        auto s = sidebar();
        const QStringList want = QStringList{"Settings", "line", "form"} + sections
            + QStringList{"stretch", "[Pro Features →]", "Reset to defaults", "[About]"};
        QCOMPARE(content(*s), want);

        QFormLayout* sensors = s->_pro_sections.at("SENSORS");
        QWidget* first = sensors->itemAt(0, QFormLayout::FieldRole) ? sensors->itemAt(0, QFormLayout::FieldRole)->widget()
                                                                     : sensors->itemAt(0, QFormLayout::SpanningRole)->widget();
        QCOMPARE(first, gpu ? static_cast<QWidget*>(s->_gpu_picker_combo) : s->_cpu_power_checkbox);

        QVERIFY(s->_colors_header->isHidden());
        for (const auto& [key, b] : s->_color_btns)
            QVERIFY(b->isHidden() && s->_form->labelForField(b)->isHidden());
        for (int row = 0; row < s->_form->rowCount(); ++row)
            if (QLayoutItem* item = s->_form->itemAt(row, QFormLayout::LabelRole))
                QCOMPARE(item->widget()->width(), sidebar_rows::SETTINGS_LABEL_W);
    }

    // Building the rows selects what is stored in every combo before it
    // listens: with a second GPU, °F, nord, a second interface and a stored
    // CPU fan, nothing is written and no set-up runs.
    void build_writes_nothing()
    {
        _m->gpus.push_back(candidate(1, "AMD GPU (card1)", "amdgpu", "card1"));
        _m->fans = {{"nct6798", "CPU Fan", 1180}, {"nct6798", "Chassis Fan 1", 820}};
        _m->cpu_fan = fan_sensor::CpuFanSelection{"nct6798", "Chassis Fan 1"};
        _m->fan_enabled = true;
        _cfg->set("gpu_card", "card1");
        _cfg->set("temp_unit", "F");
        _cfg->set("theme", "nord");
        _cfg->set("default_theme", "nord");
        _cfg->set("default_theme_migrated", true);
        _cfg->set("net_iface", "wlan0");
        QSignalSpy changed(_cfg.get(), &Config::changed);
        auto s = sidebar();
        QCOMPARE(s->_gpu_picker_combo->currentIndex(), 1);
        QCOMPARE(s->_temp_unit_combo->currentIndex(), 1);
        QCOMPARE(s->_theme_combo->currentData().toString(), QStringLiteral("nord"));
        QCOMPARE(s->_net_iface_combo->currentIndex(), 1);
        QCOMPARE(s->_fan_selector->currentIndex(), 1);
        QCOMPARE(changed.count(), 0);
        QVERIFY(_m->calls.isEmpty());
    }

    // One or two GPUs are offered; the stored choice is selected without
    // writing anything; a pick writes it and asks for a restart.
    void gpu_picker_data()
    {
        QTest::addColumn<std::vector<GpuCandidate>>("gpus");
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("card");
        QTest::addColumn<int>("shown");
        const std::vector<GpuCandidate> two{candidate(0, "NVIDIA RTX 4070", "nvml"), candidate(1, "NVIDIA RTX 3060", "nvml"),
                                            candidate(2, "AMD GPU (card1)", "amdgpu", "card1")};
        QTest::newRow("one GPU") << std::vector{candidate(0, "AMD GPU (card0)", "amdgpu", "card0")} << "amdgpu" << 0
                                 << "card0" << 0;
        QTest::newRow("nvml by index") << two << "nvml" << 1 << "card1" << 1;
        QTest::newRow("drm by card") << two << "amdgpu" << 0 << "card1" << 2;
        QTest::newRow("auto matches none") << two << "auto" << 0 << "" << 0;
        QTest::newRow("card gone") << two << "amdgpu" << 0 << "card7" << 0;
    }
    void gpu_picker()
    {
        QFETCH(std::vector<GpuCandidate>, gpus);
        QFETCH(QString, backend);
        QFETCH(int, index);
        QFETCH(QString, card);
        _m->gpus = gpus;
        _cfg->set("gpu_backend", backend);
        _cfg->set("gpu_index", index);
        _cfg->set("gpu_card", card);
        auto s = sidebar();
        QComboBox* c = s->_gpu_picker_combo;
        QVERIFY(c);
        QCOMPARE(c->count(), int(gpus.size()));
        QTEST(c->currentIndex(), "shown");
        QVERIFY(_m->calls.isEmpty());
        QVERIFY(s->_gpu_picker_caption->isHidden());
        if (gpus.size() < 2)
            return;
        const int other = c->currentIndex() == 0 ? 1 : 0;
        c->setCurrentIndex(other);
        QCOMPARE(_m->calls, QStringList{"apply_gpu " + gpus[size_t(other)].name});
        QVERIFY(!s->_gpu_picker_caption->isHidden());
        QCOMPARE(s->_gpu_picker_caption->text(), QStringLiteral("Restart Zandrel to apply."));
    }

    // A click on a switch whose set-up runs off the GUI thread; returns once
    // the set-up has answered (the switch takes clicks again).
    static void click_and_wait(QCheckBox* box)
    {
        box->click();
        QTRY_VERIFY_WITH_TIMEOUT(box->isEnabled(), testenv::HANG_MS);
    }

    // The power switch: set-up refused (cancelled prompt) leaves it off with
    // its tool tip; a set-up that works leaves it on; without RAPL it is off
    // limits with its own caption.
    void power_switch()
    {
        _m->power_setup_ok = false;
        auto s = sidebar();
        QCheckBox* box = s->_cpu_power_checkbox;
        QVERIFY(box->isEnabled() && !box->isChecked());
        QVERIFY(!label_containing(s.get(), "Not available"));
        click_and_wait(box);
        QCOMPARE(_m->calls, QStringList{"power enable"});
        QVERIFY(!box->isChecked());
        QCOMPARE(box->toolTip(), QStringLiteral("Setup was cancelled or failed."));

        _m->power_setup_ok = true;
        click_and_wait(box);
        QVERIFY(box->isChecked());
        click_and_wait(box);
        QCOMPARE(_m->calls.last(), QStringLiteral("power disable"));
        QVERIFY(!box->isChecked());

        // Granted, but the group reaches the session only at the next
        // login: on, and the note says so; off takes it back.
        _m->power_granted = true;
        auto g = sidebar();
        QVERIFY(g->_cpu_power_checkbox->isChecked());
        QVERIFY(!g->_cpu_power_note->isHidden());
        QVERIFY(g->_cpu_power_note->text().contains("next login"));
        click_and_wait(g->_cpu_power_checkbox);
        QVERIFY(!g->_cpu_power_checkbox->isChecked());
        QVERIFY(g->_cpu_power_note->isHidden());
        QVERIFY(s->_cpu_power_note->isHidden());

        // Without RAPL the caption gives the machine's reason, never
        // "Intel CPUs only" (AMD processors have the counter too).
        _m->power_supported = false;
        auto t = sidebar();
        QVERIFY(!t->_cpu_power_checkbox->isEnabled());
        QVERIFY(label_with(t.get(), "Not available: no RAPL energy counter on this machine."));
        QVERIFY(!label_containing(t.get(), "Intel CPUs only"));
    }

    // The window's end ends every thread under it, the FPS worker too
    // (it sleeps until its log folder changes): none is let go to run on.
    void window_end_leaves_no_thread()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("left behind")));
        auto w = window();
        QPointer<FpsWorkerBase> fps(w->findChild<FpsWorkerBase*>());
        QVERIFY(fps);
        QTRY_VERIFY_WITH_TIMEOUT(fps->isRunning(), testenv::HANG_MS);
        w.reset();
        QVERIFY(!fps);  // ended and destroyed with the window
    }

    // The set-ups behind both switches, and the search for fan drivers
    // that decides whether the fan switch is offered, run off the GUI
    // thread, which goes on (a password prompt may stay open for minutes).
    // While a set-up waits, its switch shows the user's choice, takes no
    // second click and says it is waiting; its verdict then sets it.
    void switches_wait_off_the_gui_thread_data()
    {
        QTest::addColumn<bool>("power");
        QTest::addColumn<bool>("ok");
        QTest::newRow("power, set up") << true << true;
        QTest::newRow("power, refused") << true << false;
        QTest::newRow("fans, set up") << false << true;
    }
    void switches_wait_off_the_gui_thread()
    {
        QFETCH(bool, power);
        QFETCH(bool, ok);
        _m->power_setup_ok = ok;
        _m->fan_setup_ok = ok;
        _m->fans = {{"nct6798", "CPU Fan", 1180}};
        _m->setup_gate = std::make_shared<QSemaphore>();
        _m->search_gate = std::make_shared<QSemaphore>();
        auto s = sidebar();
        QCheckBox* box = power ? s->_cpu_power_checkbox : s->_fan_sensor_checkbox;
        QVERIFY(box->isEnabled() == power);  // the fan switch waits for its drivers to be known
        _m->search_gate->release();
        QTRY_VERIFY_WITH_TIMEOUT(box->isEnabled(), testenv::HANG_MS);
        const auto waiting = [&] {
            for (const QLabel* l : s->findChildren<QLabel*>())
                if (l->text() == QStringLiteral("Waiting for the password prompt…") && !l->isHidden())
                    return true;
            return false;
        };
        QVERIFY(!waiting());

        box->click();
        QVERIFY(box->isChecked() && !box->isEnabled());
        QVERIFY(waiting());
        box->click();  // ignored while it waits
        QVERIFY(box->isChecked());
        bool looped = false;
        QTimer::singleShot(0, s.get(), [&] { looped = true; });
        QTRY_VERIFY_WITH_TIMEOUT(looped, testenv::HANG_MS);
        QVERIFY(_m->calls.isEmpty());

        _m->setup_gate->release();
        QTRY_VERIFY_WITH_TIMEOUT(box->isEnabled(), testenv::HANG_MS);
        QVERIFY(!waiting());
        QCOMPARE(_m->calls, QStringList{power ? "power enable" : "fan enable"});
        QCOMPARE(box->isChecked(), power ? ok : true);  // the fan flag is written even without fans
        QCOMPARE(_m->on_gui_thread, QStringList());
    }

    // A row that shows up (the note under a switch while its set-up waits
    // for the password) leaves every wrapped caption of the page its whole
    // height: no line of it cut off.
    void captions_keep_their_lines_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("800 x 480 window") << QSize(400, 480);
        QTest::newRow("1920 x 480 window") << QSize(960, 480);
        QTest::newRow("480 x 800 window") << QSize(320, 800);
    }
    void captions_keep_their_lines()
    {
        QFETCH(QSize, size);
        _m->power_supported = true;
        _m->setup_gate = std::make_shared<QSemaphore>();
        auto s = sidebar();
        s->resize(size);
        s->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.get(), testenv::HANG_MS));
        QTRY_VERIFY_WITH_TIMEOUT(s->_fan_sensor_checkbox->isEnabled(), testenv::HANG_MS);
        const auto cut = [&] {
            QStringList out;
            for (const QLabel* l : s->_scroll->widget()->findChildren<QLabel*>())
                if (l->isVisible() && l->wordWrap() && !l->text().isEmpty() && l->height() < l->heightForWidth(l->width()))
                    out << l->text().left(30);
            return out;
        };
        QCOMPARE(cut(), QStringList());
        s->_cpu_power_checkbox->click();
        QVERIFY(s->_cpu_power_wait_note->isVisible());
        QStringList faults;
        QVERIFY2(QTest::qWaitFor([&] { return (faults = cut()).isEmpty(); }, testenv::HANG_MS),
                 qPrintable(faults.join(" | ")));
        _m->setup_gate->release();
        QTRY_VERIFY_WITH_TIMEOUT(s->_cpu_power_checkbox->isEnabled(), testenv::HANG_MS);
        QVERIFY2(QTest::qWaitFor([&] { return (faults = cut()).isEmpty(); }, testenv::HANG_MS),
                 qPrintable(faults.join(" | ")));
    }

    // The fan switch's caption says what switching on grants (read-write
    // access to the chipset's SMBus for the group) and what switching off
    // leaves until a reboot (the loaded drivers, the SPD hubs taken from the
    // kernel's drivers), never that it removes all of it.
    void fan_caption_says_what_stays()
    {
        auto s = sidebar();
        QLabel* caption = nullptr;
        for (QLabel* l : s->findChildren<QLabel*>())
            if (l->text().contains("fan sensor drivers"))
                caption = l;
        QVERIFY(caption);
        const QString text = caption->text();
        QVERIFY(text.contains("read-write access to the chipset's SMBus"));
        QVERIFY(text.contains("the loaded drivers, and the hubs taken from the kernel's drivers, stay so until the next "
                              "reboot"));
        QVERIFY(!text.contains("removes all of it"));
    }

    // The CPU fan selector: one line per fan with the stored one current, a
    // pick stored; with no fan the hint, disabled, shown only while the
    // switch is on; a failed switch-on keeps its tool tip and refills.
    void fan_rows()
    {
        _m->fans = {{"nct6798", "CPU Fan", 1180}, {"nct6798", "Chassis Fan 1", 820}, {"amdgpu", "fan1", 0}};
        _m->cpu_fan = fan_sensor::CpuFanSelection{"nct6798", "Chassis Fan 1"};
        _m->fan_enabled = true;
        auto s = sidebar();
        QTRY_VERIFY_WITH_TIMEOUT(s->_fan_sensor_checkbox->isEnabled(), testenv::HANG_MS);
        QComboBox* c = s->_fan_selector;
        QCOMPARE(combo_texts(c), QStringList({"CPU Fan  (1180 RPM)  [nct6798]", "Chassis Fan 1  (820 RPM)  [nct6798]",
                                              "fan1  (0 RPM)  [amdgpu]"}));
        QCOMPARE(c->currentIndex(), 1);
        QVERIFY(c->isEnabled() && !s->_fan_selector_row->isHidden());
        QVERIFY(!s->fan_reload_running());  // fans found: no reload
        c->setCurrentIndex(0);
        QCOMPARE(_m->calls, QStringList{"cpu fan nct6798/CPU Fan"});

        // Switch off, no fans: the row goes.
        _m->fans.clear();
        click_and_wait(s->_fan_sensor_checkbox);
        QVERIFY(!s->_fan_sensor_checkbox->isChecked());
        QCOMPARE(combo_texts(c), QStringList{"No fan sensors detected: toggle off/on to retry"});
        QVERIFY(!c->isEnabled());
        QVERIFY(s->_fan_selector_row->isHidden());

        // On again, the driver loads but no fan shows.
        _m->fan_setup_ok = false;
        click_and_wait(s->_fan_sensor_checkbox);
        QVERIFY(s->_fan_sensor_checkbox->isChecked());
        QCOMPARE(s->_fan_sensor_checkbox->toolTip(),
                 QStringLiteral("Driver loaded but no fan data found: chip may not be supported."));
        QVERIFY(!s->_fan_selector_row->isHidden() && !c->isEnabled());
        QVERIFY(!s->_fan_missing_note->isHidden() && !s->_fan_reload_row->isHidden());
        click_and_wait(s->_fan_sensor_checkbox);
        QVERIFY(s->_fan_missing_note->isHidden() && s->_fan_reload_row->isHidden());
    }

    // Switched on at an earlier start, no fan now: the settings say the fan
    // data is missing and offer the button; nothing is reloaded (and so no
    // password is asked for) until it is pressed. Pressed, the reload runs
    // in the background and the selector refills; the note goes once fans
    // show. A sidebar gone before the reload ends is left alone.
    void fan_reload()
    {
        _m->fan_enabled = true;
        _m->reload_gate = std::make_shared<QSemaphore>();
        _m->reload_fans = {{"it8689", "CPU Fan", 990}};
        auto s = sidebar();
        QCOMPARE(combo_texts(s->_fan_selector), QStringList{"No fan sensors detected: toggle off/on to retry"});
        QVERIFY(!s->_fan_missing_note->isHidden() && !s->_fan_reload_row->isHidden());
        QCOMPARE(s->_fan_missing_note->text(),
                 QStringLiteral("Fan speeds are switched on, but there is no fan data: the fan drivers are not loaded."));
        QCOMPARE(s->_fan_reload_btn->text(), QStringLiteral("Load fan drivers"));
        QVERIFY(!s->fan_reload_running());
        _m->reload_gate->release();  // a reload that ran by itself would pass now
        QTest::qWait(300);
        QVERIFY(!_m->reload_returned->load());
        QVERIFY(_m->reload_gate->tryAcquire());

        s->_fan_reload_btn->click();
        QVERIFY(s->fan_reload_running());
        QVERIFY(!s->_fan_reload_btn->isEnabled());
        QTest::qWait(300);
        QCOMPARE(s->_fan_selector->count(), 1);  // still waiting
        _m->reload_gate->release();
        QTRY_COMPARE(combo_texts(s->_fan_selector), QStringList{"CPU Fan  (990 RPM)  [it8689]"});
        QVERIFY(s->_fan_selector->isEnabled());
        QVERIFY(!s->fan_reload_running());
        QVERIFY(s->_fan_missing_note->isHidden() && s->_fan_reload_row->isHidden());

        // The sidebar goes while a reload still runs.
        _m->fans.clear();
        _m->reload_returned->store(false);
        auto t = sidebar();
        t->_fan_reload_btn->click();
        QVERIFY(t->fan_reload_running());
        t.reset();
        _m->reload_gate->release();
        QTRY_VERIFY(_m->reload_returned->load());
        QTest::qWait(50);  // a refill for the sidebar would arrive here
    }

    // On this machine's own engines: the fan switch on, a fan driver in the
    // kernel's module tree, no fan readable. Building the settings runs
    // nothing as root; pkexec is asked (by absolute path) only when the
    // user presses the button.
    void no_root_step_without_the_user()
    {
        const QString host = testenv::root() + "/host";
        QVERIFY(testenv::write_file(
            host + "/lib/modules/" + fan_sensor::kernel_release() + "/kernel/drivers/hwmon/nct6775.ko", ""));
        QDir().mkpath(host + "/sys/class/hwmon");
        qputenv("ZANDREL_HOST_ROOT", QFile::encodeName(host));
        fan_sensor::clear_discovery_cache();
        QVERIFY(testenv::write_file(fan_sensor::flag_path(), "enabled"));
        const QString log = testenv::root() + "/pkexec.log";
        testenv::fake_tool("pkexec", "echo \"$0 $1 $2\" >> '" + log + "'\nexit 126");
        QFile::link("/bin/sh", testenv::bin_dir() + "/sh");

        auto s = std::unique_ptr<ProSidebar>(registry::build<ProSidebar>(
            *_cfg, nullptr, nullptr, &ProPackageFront::instance(), pro_sidebar::Services::system()));
        s->ensure_built();
        QVERIFY(s->_fan_sensor_checkbox->isChecked());
        QVERIFY(!s->_fan_missing_note->isHidden());
        QTest::qWait(500);
        QVERIFY(!s->fan_reload_running());
        QVERIFY(!QFileInfo::exists(log));

        s->_fan_reload_btn->click();
        QTRY_VERIFY(!s->fan_reload_running());
        QCOMPARE(testenv::read_file(log), (testenv::bin_dir() + "/pkexec " + testenv::bin_dir() + "/sh -c\n").toUtf8());
        s.reset();
        fan_sensor::clear_discovery_cache();
    }

    // A stored interface that is gone shows the first one, unwritten.
    void stale_interface()
    {
        _cfg->set("net_iface", "wlp3s0");
        auto s = sidebar();
        QCOMPARE(combo_texts(s->_net_iface_combo), QStringList({"enp14s0", "wlan0"}));
        QCOMPARE(s->_net_iface_combo->currentIndex(), 0);
        QCOMPARE(_cfg->get("net_iface").to_text(), QStringLiteral("wlp3s0"));
        _cfg->set("net_iface", "wlan0");
        auto t = sidebar();
        QCOMPARE(t->_net_iface_combo->currentIndex(), 1);
    }

    // Outside an AppImage the switch is off limits and says why; a failed
    // write sets the switch back.
    void autostart()
    {
        auto s = sidebar();
        QVERIFY(!s->_autostart_checkbox->isEnabled());
        QVERIFY(label_with(s.get(), "Available in the packaged AppImage build."));

        _m->autostart_supported = true;
        _m->autostart_ok = false;
        auto t = sidebar();
        QVERIFY(t->_autostart_checkbox->isEnabled());
        QVERIFY(label_with(t.get(), "Starts Zandrel automatically when you log in to your desktop."));
        t->_autostart_checkbox->click();
        QCOMPARE(_m->calls, QStringList{"autostart on"});
        QVERIFY(!t->_autostart_checkbox->isChecked());
        _m->autostart_ok = true;
        t->_autostart_checkbox->click();
        QVERIFY(t->_autostart_checkbox->isChecked() && _m->autostart_enabled);
    }

    // In the window: the unit switches the temperature gauges, an interface
    // pick updates the network panel and starts its rates over.
    void window_rows()
    {
        auto w = window();
        ProSidebar* s = sidebar_of(w.get());
        QVERIFY(s->_temp_unit_combo);
        s->_temp_unit_combo->setCurrentIndex(1);
        QCOMPARE(_cfg->get("temp_unit").to_text(), QStringLiteral("F"));
        QCOMPARE(gauge_titled(w.get(), "CPU Temp")->unit, QStringLiteral("°F"));
        QCOMPARE(gauge_titled(w.get(), "GPU Temp")->unit, QStringLiteral("°F"));

        ProGaugeArea* area = w->pro_gauge_area();
        const net_io::NetSampler* before = area->net_sampler();
        s->_net_iface_combo->setCurrentIndex(1);
        QCOMPARE(_cfg->get("net_iface").to_text(), QStringLiteral("wlan0"));
        QCOMPARE(area->widgets()._net_iface_lbl->text(), QStringLiteral("wlan0"));
        QVERIFY(area->net_sampler() && area->net_sampler() != before);
    }

    // Reset under nord with °F: the card in nord's look, every key back to
    // its default but the monitor ones, and the dashboard with it: °C
    // gauges, the default look, the rows showing the defaults.
    void reset_under_theme()
    {
        auto w = window();
        ProSidebar* s = sidebar_of(w.get());
        s->_theme_combo->setCurrentIndex(s->_theme_combo->findData("nord"));
        s->_temp_unit_combo->setCurrentIndex(1);
        _cfg->set("screen_uuid", "zandrel-kept");
        _cfg->set("poll_ms", 2500);
        s->_updates->_update_checkbox->click();
        QCOMPARE(_cfg->get("bg_color").to_text(), theme::get_theme("nord").bg_color);
        QVERIFY(!s->_pro_panel_divider->isHidden());

        QString wrap_sheet;
        when_modal([&](QDialog* d) {
            wrap_sheet = d->findChild<QWidget*>("wrap")->styleSheet();
            button(d, "Reset")->click();
        });
        s->_reset_btn->click();
        QVERIFY(wrap_sheet.contains(theme::get_theme("nord").status_bar_bg));

        QCOMPARE(_cfg->get("theme").to_text(), QStringLiteral("default"));
        QCOMPARE(_cfg->get("temp_unit").to_text(), QStringLiteral("C"));
        QCOMPARE(_cfg->get("poll_ms"), *DEFAULTS.find("poll_ms"));
        QCOMPARE(_cfg->get("bg_color"), *DEFAULTS.find("bg_color"));
        QCOMPARE(_cfg->get("screen_uuid").to_text(), QStringLiteral("zandrel-kept"));

        QCOMPARE(gauge_titled(w.get(), "CPU Temp")->unit, QStringLiteral("°C"));
        QCOMPARE(gauge_titled(w.get(), "CPU Temp")->hi, 100.0);
        QCOMPARE(s->_temp_unit_combo->currentIndex(), 0);
        QVERIFY(_cfg->get("update_check_enabled").to_bool() && s->_updates->_update_checkbox->isChecked());
        QCOMPARE(s->_theme_combo->currentData().toString(), QStringLiteral("default"));
        QCOMPARE(s->_theme_combo->currentText(), theme::theme_label("default") + " ★");
        QVERIFY(s->_pro_panel_divider->isHidden());
        QCOMPARE(s->pro_tabs()->styleSheet(), reskin::theme_tab_style(nullptr));
        QCOMPARE(gauge::VALUE_INK, theme::get_theme("default").value_ink);

        // Cancelled: nothing moves.
        s->_temp_unit_combo->setCurrentIndex(1);
        when_modal([](QDialog* d) { button(d, "Cancel")->click(); });
        s->_reset_btn->click();
        QCOMPARE(_cfg->get("temp_unit").to_text(), QStringLiteral("F"));
        QCOMPARE(s->_temp_unit_combo->currentIndex(), 1);
    }

    // After a reset every row and every dashboard widget shows what the
    // store holds: the interface emptied by the reset is chosen again (the
    // busiest) and shown with rates starting over, the pickers show the
    // defaults, and the GPU row asks for a restart.
    void reset_shows_the_store()
    {
        _m->gpus.push_back(candidate(1, "AMD GPU (card1)", "amdgpu", "card1"));
        ProReaders readers;
        readers.default_interface = [] { return QStringLiteral("enp14s0"); };
        auto w = fakesidebar::build_window(*_cfg, _m, readers);
        ProSidebar* s = sidebar_of(w.get());
        ProGaugeArea* area = w->pro_gauge_area();
        s->_gpu_picker_combo->setCurrentIndex(1);
        s->_net_iface_combo->setCurrentIndex(1);
        s->_gpu_picker_caption->hide();
        QCOMPARE(area->widgets()._net_iface_lbl->text(), QStringLiteral("wlan0"));
        const net_io::NetSampler* before = area->net_sampler();

        when_modal([](QDialog* d) { button(d, "Reset")->click(); });
        s->_reset_btn->click();

        QCOMPARE(_cfg->get("net_iface").to_text(), QStringLiteral("enp14s0"));
        QCOMPARE(area->widgets()._net_iface_lbl->text(), QStringLiteral("enp14s0"));
        QVERIFY(area->net_sampler() != before);
        QCOMPARE(s->_net_iface_combo->currentText(), QStringLiteral("enp14s0"));
        QCOMPARE(_cfg->get("gpu_card"), *DEFAULTS.find("gpu_card"));
        QCOMPARE(s->_gpu_picker_combo->currentIndex(), 0);
        QVERIFY(!s->_gpu_picker_caption->isHidden());
        QCOMPARE(s->_gpu_picker_caption->text(), QStringLiteral("Restart Zandrel to apply."));
    }

    // Check boxes show their box under the sidebar's background rule, in
    // the panels too, and a checked one looks different from an unchecked
    // one.
    void check_box_indicator()
    {
        auto s = sidebar();
        s->resize(640, 720);
        QCheckBox* boxes[] = {s->_updates->_update_checkbox, s->burnin_panel()->findChild<QCheckBox*>()};
        for (QCheckBox* box : boxes) {
            QVERIFY(box);
            box->setChecked(false);
            const QImage off = box->grab().toImage();
            const QColor border(0x44, 0x3e, 0x70);
            bool framed = false;
            for (int y = 0; y < off.height() && !framed; ++y)
                for (int x = 0; x < 20 && x < off.width() && !framed; ++x)
                    framed = off.pixelColor(x, y) == border;
            QVERIFY2(framed, qPrintable(box->text()));
            box->setChecked(true);
            QVERIFY(box->grab().toImage() != off);
        }
    }

    // The Burn-in tab writes burnin.json at each change and asks for a
    // preview.
    void burnin_tab()
    {
        auto s = sidebar();
        BurninSettingsPanel* panel = s->burnin_panel();
        QVERIFY(!QFile::exists(BurninConfig::path()));
        QCheckBox* enabled = panel->findChild<QCheckBox*>();
        QVERIFY(enabled);
        const bool was = enabled->isChecked();
        enabled->click();
        QVERIFY(QFile::exists(BurninConfig::path()));
        QCOMPARE(BurninConfig::load().enabled, !was);
        QSignalSpy preview(panel, &BurninSettingsPanel::preview_requested);
        button(panel, "Preview now")->click();
        QCOMPARE(preview.count(), 1);
    }

    // The tabs are built when the sidebar first opens. Until then the window
    // runs without them and asks nothing of the machine behind them (GPUs,
    // fans, interfaces), while readings and frame rates are recorded into
    // the session, frame rates reach the band, this start's update verdict
    // waits for the UPDATES section and the Burn-in tab's wiring waits for
    // the tab.
    void tabs_are_built_when_first_opened()
    {
        SessionTracker& tracker = SessionTracker::instance();
        tracker.start();
        _m->gpus = {candidate(0, "Radeon RX 7800 XT", "amdgpu", QStringLiteral("card0"))};
        pro_services::hooks().check_update = [] { return fakesidebar::verdict("security", "9.9.9"); };
        pro_services::hooks().first_run_notice = {};
        pro_services::hooks().safety_notice = {};
        pro_services::hooks().no_browser_notice = {};
        auto w = fakesidebar::build_window(*_cfg, _m, ProReaders::system(), /*build_tabs=*/false);
        ProSidebar* s = sidebar_of(w.get());
        QVERIFY(s && !s->is_built());
        QVERIFY(!s->pro_tabs() && !s->throttle_panel() && !s->burnin_panel() && !s->update_section());
        QVERIFY(s->fps_worker() && s->fps_worker()->isRunning());

        // The sensor's readings start the session and go on into it.
        QTRY_VERIFY_WITH_TIMEOUT(tracker.record() && tracker.record()->samples >= 2, testenv::HANG_MS);
        emit s->fps_worker()->fps_updated(144, 140, 90);
        QTRY_VERIFY_WITH_TIMEOUT(w->fps_strip()->is_live(), testenv::HANG_MS);
        QCOMPARE(tracker.record()->fps_samples, 1LL);
        QVERIFY(!s->is_built());
        QCOMPARE(_m->lookups, 0);

        // The gear opens it: built, with this start's verdict in the banner,
        // the Burn-in tab wired to the scheduler, and the Throttle and
        // Sessions tabs showing the last reading's state and the running
        // session (no NVIDIA driver on this host; the peaks of the readings
        // so far).
        w->toggle_settings();
        QVERIFY(s->is_built() && s->pro_tabs() && s->update_section());
        QVERIFY(label_with(s->throttle_panel(), "NVML unavailable: NVIDIA driver required"));
        auto* sessions = s->findChild<SessionPanel*>();
        QVERIFY(sessions && label_containing(sessions, "CPU peak") && !label_containing(sessions, " - "));
        QVERIFY(_m->lookups > 0);
        QVERIFY(s->update_section()->_update_banner->isVisibleTo(s));
        QVERIFY(s->update_section()->_update_banner->text().contains("9.9.9"));
        // (Disconnecting says whether something was connected.)
        QVERIFY(QObject::disconnect(s->burnin_panel(), &BurninSettingsPanel::preview_requested, nullptr, nullptr));
        QCOMPARE(s->_gpu_picker_combo->currentText(), QStringLiteral("Radeon RX 7800 XT"));
        tracker.start();  // leave no session for the next case
    }

    // The keyboard alone, keys delivered as the window system delivers
    // them: Ctrl+, gives the open panel the focus on its current tab's
    // button, Tab goes on into the page's first control and then through
    // the page in reading order, scrolling each control into view, with an
    // outline in the accent around each; the arrow keys go to the next tab;
    // Enter and Space act, the arrow keys step a spin box; Escape closes an
    // open list alone, and the next Escape the panel.
    void keyboard_reaches_the_panel()
    {
        auto w = window();
        w->resize(800, 480);
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get(), testenv::HANG_MS));
        ProSidebar* s = sidebar_of(w.get());
        const auto open = [&] {
            return s->isVisible() && s->width() == 400 && s->x() == 400;
        };

        QVERIFY(window_input::key(w.get(), Qt::Key_Comma, Qt::ControlModifier, ","));
        QTRY_VERIFY_WITH_TIMEOUT(open(), testenv::HANG_MS);
        QPushButton* settings_tab = s->tab_rows()->buttons().at(0);
        QCOMPARE(QApplication::focusWidget(), settings_tab);
        QCOMPARE(focus_ring::target(w.get()), settings_tab);

        // Tab: the page's first control, outlined in the accent.
        QVERIFY(window_input::tab(w.get()));
        QCOMPARE(QApplication::focusWidget(), s->_screen_combo);
        QCOMPARE(focus_ring::target(w.get()), s->_screen_combo);
        const QColor accent("#7c6ef5");
        QCOMPARE(focus_ring::color(w.get()), accent);
        const QImage shot = w->grab().toImage();
        const QPoint left_edge = s->_screen_combo->mapTo(w.get(), QPoint(0, s->_screen_combo->height() / 2));
        QCOMPARE(shot.pixelColor(left_edge - QPoint(2, 0)).name(), accent.name());
        // Shift+Tab goes back to the tab; the arrow key shows the next tab.
        QVERIFY(window_input::tab(w.get(), true));
        QCOMPARE(QApplication::focusWidget(), settings_tab);
        QVERIFY(window_input::key(w.get(), Qt::Key_Right));
        QCOMPARE(s->pro_tabs()->currentIndex(), 1);
        QCOMPARE(QApplication::focusWidget(), s->tab_rows()->buttons().at(1));
        QVERIFY(window_input::key(w.get(), Qt::Key_Left));
        QCOMPARE(s->pro_tabs()->currentIndex(), 0);

        // Through the whole page: in reading order, each control in view,
        // outlined; then the window's two buttons, and round to the tab.
        QList<QWidget*> visited;
        QWidget* const first = QApplication::focusWidget();
        for (int i = 0; i < 60; ++i) {
            QVERIFY(window_input::tab(w.get()));
            QWidget* f = QApplication::focusWidget();
            QVERIFY(f);
            if (f == first)
                break;
            QWidget* control = qobject_cast<QAbstractSpinBox*>(f->parentWidget()) ? f->parentWidget() : f;
            QCOMPARE(focus_ring::target(w.get()), control);
            visited << control;
        }
        QVERIFY2(visited.size() > 10, qPrintable(QString::number(visited.size())));
        const auto* close = qobject_cast<QToolButton*>(visited.constLast());
        QVERIFY(close && close->text() == QStringLiteral("✕"));
        QVERIFY(qobject_cast<QToolButton*>(visited.at(visited.size() - 2)));  // the gear
        const QWidget* content = s->_scroll->widget();
        QPoint last(-1, -1);
        for (QWidget* c : std::as_const(visited)) {
            if (!content->isAncestorOf(c))
                continue;
            // Below the one before, or beside it to the right.
            const QPoint at = c->mapTo(content, QPoint(0, 0));
            QVERIFY2(at.y() > last.y() + 8 || (std::abs(at.y() - last.y()) <= 8 && at.x() > last.x()),
                     qPrintable(c->metaObject()->className()));
            last = at;
        }
        QVERIFY(visited.contains(s->_poll_spin) && visited.contains(s->_reset_btn));
        QVERIFY(visited.indexOf(s->_reset_btn) > visited.indexOf(s->_theme_combo));

        // Every stop scrolled into view as it takes the focus.
        for (QWidget* c : {static_cast<QWidget*>(s->_reset_btn), static_cast<QWidget*>(s->_poll_spin)}) {
            while (!c->isAncestorOf(QApplication::focusWidget()) && QApplication::focusWidget() != c)
                QVERIFY(window_input::tab(w.get()));
            const QRect in_view(c->mapTo(s->_scroll->viewport(), QPoint(0, 0)), c->size());
            QVERIFY(s->_scroll->viewport()->rect().contains(in_view));
        }
        // The arrow keys step the focused spin box; Enter presses a button.
        const qint64 poll = _cfg->get("poll_ms").to_int();
        QVERIFY(window_input::key(w.get(), Qt::Key_Up));
        QCOMPARE(_cfg->get("poll_ms").to_int(), poll + 100);
        while (QApplication::focusWidget() != s->_set_default_btn)
            QVERIFY(window_input::tab(w.get(), true));
        QVERIFY(_cfg->get("default_screen_uuid").to_text().isEmpty());
        QVERIFY(window_input::key(w.get(), Qt::Key_Return));
        QTRY_VERIFY_WITH_TIMEOUT(!_cfg->get("default_screen_uuid").to_text().isEmpty(), testenv::HANG_MS);

        // Escape with a list open closes the list alone; the next one, the panel.
        const ConfigValue unit = _cfg->get("temp_unit");
        while (QApplication::focusWidget() != s->_temp_unit_combo)
            QVERIFY(window_input::tab(w.get()));
        QVERIFY(window_input::key(w.get(), Qt::Key_Return));
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activePopupWidget(), testenv::HANG_MS);
        QVERIFY(window_input::key(w.get(), Qt::Key_Escape));
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activePopupWidget(), testenv::HANG_MS);
        QTest::qWait(300);  // longer than the panel's slide
        QVERIFY(open());
        QCOMPARE(_cfg->get("temp_unit").to_text(), unit.to_text());
        QVERIFY(window_input::key(w.get(), Qt::Key_Escape));
        QTRY_VERIFY_WITH_TIMEOUT(s->isHidden(), testenv::HANG_MS);
        QVERIFY(!s->isAncestorOf(QApplication::focusWidget()));
    }

    // Built in slices, as the window builds it once its start is on screen,
    // the sidebar is the one built at once: the same widgets in the same
    // order, with the same texts, names, style sheets and visibility. Nothing
    // is built before the event loop comes round, and an opening meanwhile
    // builds what is left at once.
    void built_in_slices_as_at_once()
    {
        const auto fingerprint = [](const QWidget& root) {
            QStringList out;
            for (const QWidget* w : root.findChildren<QWidget*>()) {
                QString line = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
                if (auto* l = qobject_cast<const QLabel*>(w))
                    line += QStringLiteral(" label:") + l->text();
                if (auto* b = qobject_cast<const QAbstractButton*>(w))
                    line += QStringLiteral(" button:") + b->text();
                if (auto* c = qobject_cast<const QComboBox*>(w))
                    line += QStringLiteral(" list:") + c->currentText();
                if (auto* t = qobject_cast<const QTabWidget*>(w))
                    for (int i = 0; i < t->count(); ++i)
                        line += QStringLiteral(" tab:") + t->tabText(i);
                line += QStringLiteral(" sheet:") + w->styleSheet()
                        + (w->isVisibleTo(&root) ? QStringLiteral(" shown") : QStringLiteral(" hidden"));
                out << line;
            }
            return out;
        };
        const auto unbuilt = [this] {
            return std::unique_ptr<ProSidebar>(registry::build<ProSidebar>(
                *_cfg, nullptr, nullptr, &ProPackageFront::instance(), fakesidebar::services(_m)));
        };
        const QStringList at_once = fingerprint(*sidebar());

        auto sliced = unbuilt();
        sliced->build_in_slices();
        QVERIFY(!sliced->is_built() && !sliced->pro_tabs());
        QTRY_VERIFY(sliced->is_built());
        QCOMPARE(fingerprint(*sliced), at_once);

        auto opened = unbuilt();
        opened->build_in_slices();
        QCoreApplication::processEvents();  // a slice, or some
        opened->ensure_built();
        QVERIFY(opened->is_built());
        QCOMPARE(fingerprint(*opened), at_once);
    }

    // Frame rates go to the session the readings started, besides the FPS
    // tab.
    void frame_rates_to_session()
    {
        auto s = sidebar();
        s->push_reading(60, 85, 40, 50, 30);
        SessionTracker& tracker = SessionTracker::instance();
        QVERIFY(tracker.active());
        const long long before = tracker.record()->fps_samples;
        emit s->fps_worker()->fps_updated(144, 140, 90);
        emit s->fps_worker()->fps_updated(60, 120, 50);  // a drop while the GPU is hot
        QCOMPARE(tracker.record()->fps_samples, before + 2);
        QCOMPARE(tracker.record()->fps_drop_events.size(), size_t(1));
        tracker.start();  // leave no session for the next case
    }
};

ZANDREL_TEST_MAIN(TestProSidebar)
#include "tst_pro_sidebar.moc"
