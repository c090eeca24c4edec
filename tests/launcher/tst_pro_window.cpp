// The Pro main window: start theme, the dashboard grid, the status band's
// layout, the temperature unit, screen cycling and the tray entry; what
// follows each reading (crash box, alerts, throttle pop-ups) and the frame
// rates on the band.
#include "support/fake_pro_front.h"
#include "support/offscreen_screens.h"
#include "support/overlays.h"
#include "support/hang_bound.h"
#include "support/testenv.h"

#include "launcher/dashboard_sidebar.h"
#include "launcher/dimm_heat_bar.h"
#include "launcher/fps_strip.h"
#include "launcher/hooks.h"
#include "launcher/net_sparkline.h"
#include "launcher/panel_labels.h"
#include "launcher/dashboard_grid.h"
#include "launcher/pro_window.h"
#include "launcher/reskin.h"
#include "zandrel/config.h"
#include "zandrel/gauge.h"
#include "zandrel/registry.h"
#include "zandrel/sensor.h"
#include "zandrel/settings.h"
#include "zandrel/tray.h"
#include "zandrel_pro/active_theme.h"
#include "zandrel_pro/crash_box.h"
#include "zandrel_pro/theme.h"
#include "zandrel_pro/throttle.h"
#include "zandrel_pro/ui/alert_overlay.h"
#include "zandrel_pro/ui/throttle_panel.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSemaphore>
#include <QToolButton>
#include <QWindow>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A sidebar without theme code of its own that counts what the window asks
// of it.
class CountingSidebar : public SettingsSidebar, public DashboardSidebar {
public:
    using SettingsSidebar::SettingsSidebar;
    void _apply_panel_theme(const theme::Theme*) override { ++panel_themes; }
    void _reposition_panel_divider() override { ++dividers; }
    ThrottlePanel* throttle_panel() const override { return throttle; }
    BurninSettingsPanel* burnin_panel() const override { return nullptr; }
    void _render_update_banner(const updater::UpdateInfo&) override {}
    void _refresh_update_status_label() override {}
    int panel_themes = 0, dividers = 0;
    ThrottlePanel* throttle = nullptr;
};

// Whether one of the widget's labels shows exactly `text`.
bool shows_text(const QWidget* w, const QString& text)
{
    for (const QLabel* l : w->findChildren<QLabel*>())
        if (l->text() == text)
            return true;
    return false;
}

// Throttle states as NVML's masks give them.
throttle::ThrottleState throttle_state(const QString& name)
{
    if (name == QLatin1String("warn"))
        return throttle::decode(4);  // power cap
    if (name == QLatin1String("crit"))
        return throttle::decode(64);  // hardware thermal slowdown
    if (name == QLatin1String("info"))
        return throttle::decode(2);  // application clock limit: not throttling
    return throttle::decode(0);
}

// Every toast on screen goes away (as after a click), every alarm stops.
void clear_alerts()
{
    for (const char* key : {"cpu_temp", "gpu_temp", "throttle"})
        alert_overlay::stop_crit_loop(QLatin1String(key));
    const QSet<AlertOverlay*> toasts = AlertOverlay::active();
    for (AlertOverlay* t : toasts)
        t->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

const SensorReading COOL{50.0, 50.0, 30.0, 20.0, 40.0, 10.0};

QStringList menu_texts(const QMenu* menu)
{
    QStringList out;
    for (const QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("--") : a->text());
    return out;
}

using dashboard_layout::Item;

// The gauge inside a cell of the dashboard.
Gauge* gauge_at(const DashboardGrid* grid, Item item)
{
    QWidget* w = grid->widget_at(item);
    return w ? w->findChild<Gauge*>() : nullptr;
}

// The section title of a panel in a cell of the dashboard.
QString section_at(const DashboardGrid* grid, Item item)
{
    QWidget* w = grid->widget_at(item);
    if (!w)
        return {};
    for (QLabel* l : w->findChildren<QLabel*>())
        if (l->property("role").toString() == QLatin1String("section"))
            return l->text();
    return {};
}

// The 2 x 6 grid's cells by row and column.
const Item GRID[2][6] = {{Item::CpuPanel, Item::CpuTemp, Item::CpuUsage, Item::CpuFan, Item::NetPanel, Item::RamPanel},
                         {Item::GpuPanel, Item::GpuTemp, Item::GpuUsage, Item::GpuFan, Item::Vram, Item::RamUsage}};

// Calls `seen` when the window it watches first turns full screen.
class FullScreenWatch : public QObject {
public:
    explicit FullScreenWatch(std::function<void()> seen) : _seen(std::move(seen)) {}
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::WindowStateChange && static_cast<QWidget*>(o)->isFullScreen() && _seen)
            std::exchange(_seen, {})();
        return false;
    }

private:
    std::function<void()> _seen;
};

}  // namespace

class TestProWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<Config> _cfg;

    // The window as the core's start-up builds it: through the registry.
    std::unique_ptr<ProWindow> make(ProReaders readers = {})
    {
        registry::main_window().install([readers](Config& c, const QIcon& i) -> Zandrel* {
            return registry::build<ProWindow>(c, i, readers);
        });
        Zandrel* z = registry::main_window().create(*_cfg, QIcon());
        registry::main_window().reset();
        auto* w = dynamic_cast<ProWindow*>(z);
        if (!w)
            delete z;
        return std::unique_ptr<ProWindow>(w);
    }

    // The window with the sidebar that has a Throttle tab, its sensor
    // stopped so that only the readings a case hands in arrive.
    std::unique_ptr<ProWindow> make_quiet(CountingSidebar** sidebar_out = nullptr)
    {
        CountingSidebar* sidebar = nullptr;
        registry::settings_sidebar().install([&](Config& c, SensorWorker* wk, QWidget* p, ProFront* pro) {
            sidebar = registry::build<CountingSidebar>(c, wk, p, pro);
            sidebar->throttle = new ThrottlePanel(sidebar);
            return sidebar;
        });
        auto w = make();
        w->_shutdown_sensor();
        QCoreApplication::processEvents();  // a reading already on its way
        if (sidebar_out)
            *sidebar_out = sidebar;
        return w;
    }

private slots:
    void initTestCase()
    {
        hooks::register_pro_keys();
        test_overlays::quiet_platform_messages();
    }
    void init()
    {
        testenv::fresh();
        testenv::mark_notices_seen();  // the windows built here are not about them
        testenv::use_host("ryzen-radeon");
        tray::available = [] { return false; };
        _cfg = std::make_unique<Config>();
        _cfg->set("tray_warning_shown", true);
        _cfg->set("gpu_backend", "amdgpu");
        _cfg->set("gpu_card", "card0");
    }
    void cleanup()
    {
        clear_alerts();
        gauge::VALUE_INK.reset();
        _cfg.reset();
        tray::reset_available();
        registry::settings_sidebar().reset();
        registry::main_window().reset();
        if (QGuiApplication::screens().size() != 1)
            offscreen::set_screens({"S0:0:800:800"});
    }

    // The one-time migration and the start theme, settled before the core
    // window reads any colour.
    void start_theme_data()
    {
        QTest::addColumn<bool>("migrated");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("default_theme");
        QTest::addColumn<QString>("want_theme");
        QTest::addColumn<QString>("want_default");
        QTest::addColumn<QString>("want_bg");  // "" = unchanged
        QTest::newRow("migration keeps the active theme") << false << "nord" << "default" << "nord" << "nord" << "";
        QTest::newRow("default theme adopted with its palette") << true << "default" << "nord" << "nord" << "nord"
                                                                << "#2e3440";
        QTest::newRow("no default theme") << true << "default" << "" << "default" << "" << "";
        QTest::newRow("same theme") << true << "carbon" << "carbon" << "carbon" << "carbon" << "";
    }
    void start_theme()
    {
        QFETCH(bool, migrated);
        QFETCH(QString, theme);
        QFETCH(QString, default_theme);
        QFETCH(QString, want_bg);
        _cfg->set("default_theme_migrated", migrated);
        _cfg->set("theme", theme);
        _cfg->set("default_theme", default_theme);
        _cfg->set("bg_color", "#010203");
        QCOMPARE(&pro_window::prepare_start_theme(*_cfg), _cfg.get());
        QTEST(_cfg->get("theme").to_text(), "want_theme");
        QTEST(_cfg->get("default_theme").to_text(), "want_default");
        QCOMPARE(_cfg->get("default_theme_migrated").to_bool(), true);
        if (want_bg.isEmpty()) {
            QCOMPARE(_cfg->get("bg_color").to_text(), QStringLiteral("#010203"));
        } else {
            const theme::Theme& t = theme::get_theme(_cfg->get("theme").to_text());
            for (const auto& [key, colour] : t.palette())
                QCOMPARE(_cfg->get(key).to_text(), colour);
            QCOMPARE(_cfg->get("bg_color").to_text(), want_bg);
        }
    }

    // Twelve cells in place, g_fan moved in and hidden, the new area in the
    // core area's place; the RAM probe reports into the RAM panel.
    void dashboard_grid()
    {
        _cfg->set("default_theme_migrated", true);
        _cfg->set("default_theme", "nord");
        ProReaders r;
        r.cpu_name = [] { return QStringLiteral("13th Gen Intel(R) Core(TM) i7-13700K <b>"); };
        r.ram_summary = [] { return QStringLiteral("2×32 GB (64 GB) DDR5-6000"); };
        r.ram_modules = [] { return QStringList{"32GB DDR5-6000 G.Skill F5", "32GB DDR5-6000 G.Skill F5"}; };
        auto w = make(r);
        QVERIFY(w);
        QCOMPARE(_cfg->get("theme").to_text(), QStringLiteral("nord"));  // adopted before the core was built
        ProGaugeArea* area = w->pro_gauge_area();
        QVERIFY(area);
        QCOMPARE(w->_gauge_area, area);
        QCOMPARE(w->_outer->itemAt(0)->widget(), area);
        QCOMPARE(w->_outer->stretch(0), 1);
        QCOMPARE(w->_outer->count(), 1);

        DashboardGrid* g = w->_grid;
        QCOMPARE(area->layout(), g);
        QCOMPARE(section_at(g, Item::CpuPanel), QStringLiteral("CPU"));
        QCOMPARE(gauge_at(g, Item::CpuTemp), w->g_cpu_t);
        QCOMPARE(gauge_at(g, Item::CpuUsage), w->g_cpu_u);
        QCOMPARE(gauge_at(g, Item::CpuFan), area->widgets()._g_cpu_fan.data());
        QCOMPARE(section_at(g, Item::NetPanel), QStringLiteral("NETWORK"));
        QCOMPARE(section_at(g, Item::RamPanel), QStringLiteral("RAM"));
        QCOMPARE(section_at(g, Item::GpuPanel), QStringLiteral("GPU"));
        QCOMPARE(gauge_at(g, Item::GpuTemp), w->g_gpu_t);
        QCOMPARE(gauge_at(g, Item::GpuUsage), area->widgets()._g_gpu_u_pro.data());
        QCOMPARE(gauge_at(g, Item::GpuFan), area->widgets()._g_gpu_fan.data());
        QCOMPARE(gauge_at(g, Item::Vram), w->g_vram);
        QCOMPARE(gauge_at(g, Item::RamUsage), w->g_mem);
        QCOMPARE(area->widgets()._g_cpu_fan->title, QStringLiteral("CPU FAN"));
        QCOMPARE(area->widgets()._g_gpu_u_pro->title, QStringLiteral("GPU USAGE"));
        QCOMPARE(area->widgets()._g_gpu_fan->title, QStringLiteral("GPU FAN"));
        QCOMPARE(area->widgets()._g_gpu_fan->hi, 100.0);
        QVERIFY(!area->widgets()._g_gpu_fan->warn && !area->widgets()._g_gpu_fan->blink_above);
        QCOMPARE(w->g_fan->parent(), area);
        QVERIFY(w->g_fan->isHidden());
        QCOMPARE(g->spacing(), theme::DEFAULT_THEME().gauge_gap);
        // On a bar-shaped panel: the 2 x 6 grid with the theme's gap.
        w->show();
        w->resize(1920, 480);
        QTRY_COMPARE(g->arrangement().shape, QStringLiteral("2x6"));
        QCOMPARE(g->arrangement().spacing, theme::DEFAULT_THEME().gauge_gap);
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 6; ++col)
                QVERIFY(g->widget_at(GRID[row][col])->isVisible());
        // Gauges go below the theme's 150 px only where a panel is too small,
        // down to the side at which the widest title stays whole.
        const int floor = Gauge::smallest_legible_side(QStringLiteral("RAM Usage"));
        QVERIFY(floor < 150);
        QCOMPARE(w->g_mem->minimumSize(), QSize(floor, floor));
        QVERIFY(w->g_mem->width() >= 150);
        QCOMPARE(area->widgets()._net_sparkline->minimumHeight(), 16);
        QCOMPARE(area->widgets()._net_sparkline->maximumHeight(), 160);
        // No interface to read (the readers here choose none): no rates.
        QCOMPARE(area->widgets()._net_rx_lbl->text(), QString());
        QCOMPARE(area->widgets()._net_tx_lbl->text(), QString());
        QCOMPARE(area->widgets()._ram_mod_lbls.size(), 4);

        // The model name without its generation prefix, shown as plain text.
        QLabel* model = nullptr;
        for (QLabel* l : area->findChildren<QLabel*>())
            if (l->property("role").toString() == QLatin1String("model") && l->text().startsWith("Intel"))
                model = l;
        QVERIFY(model);
        QCOMPARE(model->text(), QStringLiteral("Intel(R) Core(TM) i7-13700K <b>"));
        QCOMPARE(model->textFormat(), Qt::PlainText);

        QTRY_COMPARE(area->widgets()._ram_title_lbl->text(), QStringLiteral("RAM  64 GB"));
        QVERIFY(!area->widgets()._ram_mod_lbls[1]->isHidden() && area->widgets()._ram_mod_lbls[2]->isHidden());

        // The core's own area is gone once control is back in the loop.
        QTRY_COMPARE(w->findChildren<GaugeArea*>().size(), 1);
    }

    // Band 44 px below a window height of 600 px, 60 from there; the grid's
    // bottom margin keeps the gauges above it, by the narrowest gap above
    // the compact band.
    void strip_layout_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("band");
        QTest::addColumn<int>("bottom");
        QTest::newRow("599") << 599 << 44 << 52;
        QTest::newRow("600") << 600 << 60 << 76;
    }
    void strip_layout()
    {
        QFETCH(int, height);
        QFETCH(int, band);
        QFETCH(int, bottom);
        auto w = make();
        w->show();
        w->resize(1000, height);
        QCOMPARE(w->_strip_height(), band);
        FpsStrip* s = w->fps_strip();
        QCOMPARE(s->band_height(), band);
        QCOMPARE(s->geometry(), QRect(0, height - band, 1000, band));
        QVERIFY(s->isVisible());
        QCOMPARE(w->_grid->contentsMargins(), QMargins(8, 8, 12, bottom));
        QCOMPARE(s->toolTip(), pro_window::BAND_TOOL_TIP);
    }

    // Long texts (CPU name, module lines, a RAM title with the size) in a
    // window of either panel shape: the columns keep their stretch shares,
    // every gauge keeps its minimum size inside the window, and the RAM
    // title's lines stay clear of the gear and close buttons.
    void long_texts_keep_the_columns_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x720") << QSize(1280, 720);
        QTest::newRow("1920x480") << QSize(1920, 480);
    }
    void long_texts_keep_the_columns()
    {
        QFETCH(QSize, size);
        ProReaders r;
        r.cpu_name = [] { return QStringLiteral("AMD Ryzen Threadripper PRO 7995WX 96-Cores Extreme Edition"); };
        r.ram_summary = [] { return QStringLiteral("4×32 GB"); };
        r.ram_modules = [] {
            return QStringList(4, QStringLiteral("32GB DDR5-6000 G.Skill F5-6000J3040G32GX2-TZ5RK CL30"));
        };
        r.default_interface = [] { return QStringLiteral("enx00e04c680a1b-usb-ethernet-adapter"); };
        auto w = make(r);
        w->show();
        w->resize(size);
        ProGaugeArea* area = w->pro_gauge_area();
        QTRY_COMPARE(area->widgets()._ram_title_lbl->text(), QStringLiteral("RAM  128 GB"));
        QTRY_COMPARE(w->size(), size);
        w->layout()->activate();
        QApplication::processEvents();

        // (cellRect is no help here: the grid's height-for-width passes
        // leave it at other widths.)
        QCOMPARE(w->_grid->arrangement().shape, QStringLiteral("2x6"));
        const auto width_at = [&w](int row, int col) { return w->_grid->widget_at(GRID[row][col])->width(); };
        const int unit = width_at(0, 1);
        for (int row = 0; row < 2; ++row) {
            for (int c = 1; c < 6; ++c)
                QVERIFY2(qAbs(width_at(row, c) - unit) <= 1, qPrintable(QString::number(c)));
            QVERIFY(qAbs(width_at(row, 0) - unit * 3 / 2) <= 2);
        }
        for (Gauge* g : area->findChildren<Gauge*>()) {
            if (!g->isVisible())
                continue;
            const QRect on_window(g->mapTo(w.get(), QPoint(0, 0)), g->size());
            QVERIFY2(g->width() >= 150 && g->height() >= 150 && w->rect().contains(on_window), qPrintable(g->title));
        }

        auto* title = qobject_cast<SectionTitle*>(area->widgets()._ram_title_lbl.data());
        QVERIFY(title);
        const QRect gear = w->_gear_btn->geometry();
        const QList<SectionTitle::Line> lines = title->lines();
        QVERIFY(!lines.isEmpty());
        for (const SectionTitle::Line& line : lines) {
            const QRect on_window(title->mapTo(w.get(), line.rect.topLeft()), line.rect.size());
            const QRect text_box(on_window.topLeft(), QSize(title->fontMetrics().horizontalAdvance(line.text),
                                                            on_window.height()));
            QVERIFY2(!line.text.endsWith(QStringLiteral("…")), qPrintable(line.text));
            QVERIFY(w->rect().contains(text_box));
            if (text_box.top() <= gear.bottom())
                QVERIFY2(text_box.right() < gear.left(), qPrintable(line.text));
        }
    }

    void refresh_rate_clamp_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<bool>("has_screen");
        QTest::addColumn<double>("hz");
        QTest::newRow("30 Hz") << 30.0 << true << 30.0;
        QTest::newRow("144 Hz") << 144.0 << true << 144.0;
        QTest::newRow("24 Hz") << 24.0 << true << 24.0;
        QTest::newRow("23 Hz") << 23.0 << true << 60.0;
        QTest::newRow("0 Hz") << 0.0 << true << 60.0;
        QTest::newRow("not a number") << NaN << true << 60.0;
        QTest::newRow("no screen") << 0.0 << false << 60.0;
    }
    void refresh_rate_clamp()
    {
        QFETCH(double, rate);
        QFETCH(bool, has_screen);
        QTEST(pro_window::refresh_hz(has_screen ? std::optional(rate) : std::nullopt), "hz");
    }

    // Three screens: right from the last wraps to the first, left from the
    // first to the last; the configuration does not change.
    void three_screen_cycling()
    {
        offscreen::set_screens({"S0:0:800:600", "S1:800:1024:768", "S2:1824:640:480"});
        const QList<QScreen*> screens = QGuiApplication::screens();
        QCOMPARE(screens.size(), 3);
        auto w = make();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get(), testenv::HANG_MS));
        QVERIFY(w->_screen_signal_wired);
        w->_move_to_screen(2);
        QTRY_VERIFY(w->isFullScreen() && w->windowHandle()->screen() == screens[2]);
        const QByteArray saved = _cfg->to_yaml();

        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get(), testenv::HANG_MS));
        QTest::keyClick(w.get(), Qt::Key_Right, Qt::ControlModifier | Qt::MetaModifier);
        QTRY_VERIFY(w->isFullScreen() && w->windowHandle()->screen() == screens[0]);
        QCOMPARE(w->geometry(), screens[0]->geometry());
        // The band follows the new window size (600 px high: 60).
        QTRY_COMPARE(w->fps_strip()->geometry(), QRect(0, 540, 800, 60));

        w->_cycle_to_screen(-1);
        QTRY_VERIFY(w->isFullScreen() && w->windowHandle()->screen() == screens[2]);
        QTRY_COMPARE(w->fps_strip()->band_height(), 44);  // 480 px high
        QCOMPARE(_cfg->to_yaml(), saved);

        offscreen::set_screens({"S0:0:800:600"});
        QTRY_VERIFY(!w->_pending_target_geo);
        w->_cycle_to_screen(+1);  // one screen: nothing
        QCOMPARE(w->_pending_target_geo, std::nullopt);
    }

    void cycle_index_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("want");
        QTest::newRow("next") << 0 << 1 << 3 << 1;
        QTest::newRow("wrap right") << 2 << 1 << 3 << 0;
        QTest::newRow("wrap left") << 0 << -1 << 3 << 2;
        QTest::newRow("two screens") << 1 << -1 << 2 << 0;
    }
    void cycle_index()
    {
        QFETCH(int, current);
        QFETCH(int, direction);
        QFETCH(int, count);
        QTEST(pro_window::cycle_index(current, direction, count), "want");
    }

    // °F converts at the gauges' input exactly once; thresholds and range
    // change at once, the shown target only with the next reading.
    void temperature_unit()
    {
        auto w = make();
        Gauge* g = w->g_cpu_t;
        g->set_value(50);
        w->_apply_temp_unit("F");
        QCOMPARE(g->unit, QStringLiteral("°F"));
        QCOMPARE(g->lo, 32.0);
        QCOMPARE(g->hi, 212.0);
        QCOMPARE(g->warn, std::optional(140.0));
        QCOMPARE(g->crit, std::optional(176.0));
        QCOMPARE(g->blink_above, std::optional(194.0));
        QCOMPARE(g->target(), 50.0);  // not converted at the switch
        g->set_value(50);
        QCOMPARE(g->target(), 122.0);
        w->g_gpu_t->set_value(100);
        QCOMPARE(w->g_gpu_t->target(), 212.0);

        w->_apply_temp_unit("C");
        g->set_value(50);
        QCOMPARE(g->target(), 50.0);
        QCOMPARE(g->unit, QStringLiteral("°C"));
        QCOMPARE(g->blink_above, std::optional(gauge::TEMP_CRIT));
        w->_apply_temp_unit("F");
        g->set_value(50);
        QCOMPARE(g->target(), 122.0);

        // The theme's gradient on both temperature gauges and the heat bars.
        const gauge::Stops stops = reskin::dimm_gradient_stops(&theme::get_theme("default"));
        QVERIFY(!stops.empty());
        QCOMPARE(g->_gradient_stops, stops);
        QCOMPARE(w->pro_gauge_area()->widgets()._ram_heat_bars[0]->stops(), stops);
        QCOMPARE(w->g_cpu_u->target(), 0.0);  // other gauges untouched
        w->g_cpu_u->set_value(50);
        QCOMPARE(w->g_cpu_u->target(), 50.0);
    }

    // A unit or theme written to the store reaches the dashboard by itself:
    // the sidebar in place here has no theme code and never calls the window.
    void unit_and_theme_from_the_store()
    {
        CountingSidebar* sidebar = nullptr;
        auto w = make_quiet(&sidebar);
        _cfg->set("temp_unit", "F");
        QCOMPARE(w->g_cpu_t->unit, QStringLiteral("°F"));
        QCOMPARE(w->g_gpu_t->hi, 212.0);
        w->g_cpu_t->set_value(50);
        QCOMPARE(w->g_cpu_t->target(), 122.0);
        _cfg->set("temp_unit", "C");
        QCOMPARE(w->g_gpu_t->unit, QStringLiteral("°C"));

        const theme::Theme& nord = theme::get_theme("nord");
        const gauge::Stops stops = reskin::dimm_gradient_stops(&nord);
        ActiveTheme::of(*_cfg).select("nord");
        QCOMPARE(_cfg->get("bg_color").to_text(), nord.bg_color);
        QVERIFY(w->fps_strip()->styleSheet().contains("border-top:1px solid #88c0d0"));
        QVERIFY(w->_close_btn->styleSheet().contains("rgba(136,192,208,255)"));
        QCOMPARE(gauge::VALUE_INK, nord.value_ink);
        for (Gauge* g : {w->g_cpu_t, w->g_cpu_u, w->g_mem, w->g_vram})
            QCOMPARE(g->_gradient_stops, stops);
        const ProGaugeArea::Widgets& parts = w->pro_gauge_area()->widgets();
        QCOMPARE(parts._g_gpu_fan->_gradient_stops, stops);
        QCOMPARE(parts._ram_heat_bars[0]->stops(), stops);
        QVERIFY(w->pro_gauge_area()->styleSheet().contains("rgba(136,192,208,220)"));
        QCOMPARE(sidebar->panel_themes, 0);  // the sidebar re-skins itself, if it can
    }

    void configured_unit_applied_at_start()
    {
        _cfg->set("temp_unit", "F");
        auto w = make();
        QCOMPARE(w->g_gpu_t->unit, QStringLiteral("°F"));
        w->g_gpu_t->set_value(0);
        QCOMPARE(w->g_gpu_t->target(), 32.0);
    }

    // The tray entry goes before "Quit", or at the end of a menu without it.
    void tray_action()
    {
        QMenu with_quit;
        with_quit.addAction("Hide");
        with_quit.addSeparator();
        with_quit.addAction("About");
        QAction* quit = with_quit.addAction("Quit");
        pro_window::add_before_quit(&with_quit, quit, new QAction(pro_window::TRAY_ACTION_TEXT, &with_quit));
        QCOMPARE(menu_texts(&with_quit),
                 QStringList({"Hide", "--", "About", "--", "Move to next screen  Ctrl+Win+→", "Quit"}));

        QMenu without;
        without.addAction("Hide");
        pro_window::add_before_quit(&without, nullptr, new QAction(pro_window::TRAY_ACTION_TEXT, &without));
        QCOMPARE(menu_texts(&without), QStringList({"Hide", "--", "Move to next screen  Ctrl+Win+→"}));

        // The window's own tray menu.
        tray::available = [] { return true; };
        auto w = make();
        QVERIFY(w->_tray->menu());
        QCOMPARE(menu_texts(w->_tray->menu()),
                 QStringList({"Hide", "--", "About", "--", "Move to next screen  Ctrl+Win+→", "Quit"}));
        w->_screen_action->trigger();  // one screen: nothing moves
        QCOMPARE(w->_pending_target_geo, std::nullopt);
    }

    // "HH:MM  |  date" and the theme's label in light weight.
    void ambient_line()
    {
        std::tm t{};
        t.tm_year = 2025 - 1900;
        t.tm_mon = 0;
        t.tm_mday = 7;
        t.tm_wday = 2;
        t.tm_hour = 9;
        t.tm_min = 5;
        QCOMPARE(pro_window::ambient_line(t, ""), QStringLiteral("09:05  |  Tue 07 Jan 2025"));
        QCOMPARE(pro_window::ambient_line(t, "nord"),
                 QStringLiteral("09:05  |  Tue 07 Jan 2025  |  <span style='font-weight:300;'>Nord</span>"));
        QCOMPARE(pro_window::ambient_line(t, "a<b"),
                 QStringLiteral("09:05  |  Tue 07 Jan 2025  |  <span style='font-weight:300;'>A&lt;B</span>"));

        // The tick puts the line on the band in the theme's text colour.
        _cfg->set("theme", "nord");
        _cfg->set("default_theme", "nord");
        _cfg->set("default_theme_migrated", true);
        auto w = make();
        w->_tick_idle();
        const QString line = w->_ambient_line();
        QVERIFY(line.endsWith("Nord</span>"));
        QLabel* shown = nullptr;
        for (QLabel* l : w->fps_strip()->findChildren<QLabel*>())
            if (l->text() == line)
                shown = l;
        QVERIFY(shown);
        QCOMPARE(shown->styleSheet(), QStringLiteral("color:#eceff4; background:transparent;"));
        // The tick waits for the next change of the minute.
        QVERIFY(w->_idle_timer->isActive() && w->_idle_timer->isSingleShot());
        QVERIFY(w->_idle_timer->remainingTime() <= 60000 + 20);

        // Another theme shows in the line at once, not at the next tick.
        ActiveTheme::of(*_cfg).select("default");
        QVERIFY(!shows_text(w->fps_strip(), line));
        QVERIFY(shows_text(w->fps_strip(), w->_ambient_line()));
    }

    void ms_to_next_minute_data()
    {
        QTest::addColumn<qint64>("epoch_ms");
        QTest::addColumn<int>("ms");
        QTest::newRow("on the change") << qint64(1'700'000'040'000) << 60000;
        QTest::newRow("a millisecond after") << qint64(1'700'000'040'001) << 59999;
        QTest::newRow("a millisecond before") << qint64(1'700'000'099'999) << 1;
        QTest::newRow("half way") << qint64(1'700'000'070'000) << 30000;
    }
    void ms_to_next_minute()
    {
        QFETCH(qint64, epoch_ms);
        QTEST(pro_window::ms_to_next_minute(epoch_ms), "ms");
    }

    // Every gauge and line of the gauge area has its first value as soon as
    // the window is built, before any timer ran; from then on each sensor
    // reading refreshes the area (about once a second) and the clock line.
    void first_values_and_refresh_per_reading()
    {
        int refreshes = 0;
        ProReaders r;
        r.cpu_max_mhz = [] { return 5000.0; };
        r.cpu_freq_mhz = [&] {
            ++refreshes;
            return 4321.0;
        };
        r.cpu_fan = [] { return hwinfo::CpuFanSpeed{1260.0, 42.0}; };
        r.gpu_fan_percent = [](const ProReaders::Gpu&) { return 37.0; };
        r.gpu_usage_percent = [](const ProReaders::Gpu&) { return 12.0; };
        r.gpu_power_w = [](const ProReaders::Gpu&) { return 88.0; };
        r.gpu_clock_mhz = [](const ProReaders::Gpu&) { return 1900.0; };
        auto w = make(r);
        w->_shutdown_sensor();
        QCoreApplication::processEvents();
        ProGaugeArea* area = w->pro_gauge_area();
        const ProGaugeArea::Widgets& wd = area->widgets();
        QCOMPARE(wd._g_cpu_fan->target(), 42.0);
        QCOMPARE(wd._g_gpu_fan->target(), 37.0);
        QCOMPARE(wd._g_gpu_u_pro->target(), 12.0);
        QCOMPARE(wd._cpu_mhz_lbl->text(), QStringLiteral("4321 / 5000 MHz"));
        QCOMPARE(wd._gpu_mhz_lbl->text(), QStringLiteral("1900 MHz"));
        QCOMPARE(wd._gpu_watt_lbl->text(), QStringLiteral("88 W"));

        double now = 100.0;
        area->set_clock([&] { return now; });
        area->_refresh_clocks();
        const int before = refreshes;
        now += 1.0;
        w->_on_reading(COOL);
        QCOMPARE(refreshes, before + 1);
        now += 0.1;  // a second reading within the same second
        w->_on_reading(COOL);
        QCOMPARE(refreshes, before + 1);
    }

    // The configured interface, else the busiest one, remembered when found.
    // A configured interface the machine does not have is kept and named
    // as missing.
    void network_interface_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("found");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("saved");
        QTest::newRow("configured") << "wlp15s0" << "enp14s0" << "wlp15s0" << "wlp15s0";
        QTest::newRow("configured, not there") << "eth1" << "enp14s0" << "eth1 not found" << "eth1";
        QTest::newRow("chosen and saved") << "" << "enp14s0" << "enp14s0" << "enp14s0";
        QTest::newRow("none found") << "" << "" << "" << "";
    }
    void network_interface()
    {
        QFETCH(QString, configured);
        QFETCH(QString, found);
        _cfg->set("net_iface", configured);
        ProReaders r;
        r.default_interface = [found] { return found; };
        auto w = make(r);
        QTEST(w->pro_gauge_area()->widgets()._net_iface_lbl->text(), "label");
        QTEST(_cfg->get("net_iface").to_text(), "saved");
    }

    // The configured theme dresses the dashboard at start without the
    // sidebar's help; the window asks the sidebar for its panel theme at
    // each opening and for its accent strip on each resize while open.
    void sidebar_theme_calls()
    {
        _cfg->set("default_theme_migrated", true);
        _cfg->set("default_theme", "nord");
        CountingSidebar* sidebar = nullptr;
        registry::settings_sidebar().install([&](Config& c, SensorWorker* wk, QWidget* p, ProFront* pro) {
            sidebar = registry::build<CountingSidebar>(c, wk, p, pro);
            return sidebar;
        });
        auto w = make();
        QVERIFY(sidebar);
        QVERIFY(w->fps_strip()->styleSheet().contains("border-top:1px solid #88c0d0"));
        QVERIFY(w->_gear_btn->styleSheet().contains("rgba(136,192,208,175)"));
        QCOMPARE(sidebar->panel_themes, 0);
        w->show();
        w->resize(1000, 700);
        w->toggle_settings();
        QCOMPARE(sidebar->panel_themes, 1);
        QTRY_COMPARE(sidebar->geometry(), QRect(500, 0, 500, 700));
        const int before = sidebar->dividers;
        w->resize(1200, 700);
        QCOMPARE(sidebar->dividers, before + 1);
        QCOMPARE(sidebar->geometry(), QRect(600, 0, 600, 700));
        QVERIFY(w->fps_strip()->isVisible());
        // The open panel stays above the band, the buttons above the panel.
        const QObjectList order = w->children();
        QVERIFY(order.indexOf(w->fps_strip()) < order.indexOf(sidebar));
        QVERIFY(order.indexOf(sidebar) < order.indexOf(w->_close_btn));
    }

    // The first frame at full size shows what the start fetches off the GUI
    // thread too: the first move waits for the memory inventory, which here
    // comes only after the first reading.
    void first_full_size_frame_shows_the_memory_inventory()
    {
        auto gate = std::make_shared<QSemaphore>();
        ProReaders r;
        r.ram_summary = [gate] {
            gate->acquire();
            return QStringLiteral("16 GB");
        };
        r.ram_modules = [] { return QStringList{"16GB DDR5-4800"}; };
        r.dimm_temps = [] { return std::vector<hwinfo::DimmTemperature>{}; };
        auto w = make(r);
        w->_start_values_wait_ms = testenv::HANG_MS;  // what is tested is the wait, not its bound
        int readings = 0;
        connect(w->_worker.data(), &SensorWorker::reading, w.get(), [&readings] { ++readings; }, Qt::QueuedConnection);
        std::optional<QString> title_at_full_screen;
        FullScreenWatch watch([&] { title_at_full_screen = w->pro_gauge_area()->widgets()._ram_title_lbl->text(); });
        w->installEventFilter(&watch);
        w->place_on_screen();
        QTRY_VERIFY_WITH_TIMEOUT(readings >= 1 || title_at_full_screen, testenv::HANG_MS);
        gate->release(2);
        QTRY_VERIFY_WITH_TIMEOUT(title_at_full_screen, testenv::HANG_MS);
        QCOMPARE(*title_at_full_screen, pro_gauge_area::ram_header({"16GB DDR5-4800"}, "16 GB"));
        w->removeEventFilter(&watch);
    }

    // Closing the window while the memory inventory waits for a polkit
    // prompt: nothing aborts, the inventory finishes on its own and reaches
    // nothing of the window.
    void window_closed_during_probe()
    {
        auto gate = std::make_shared<QSemaphore>();
        auto finished = std::make_shared<std::atomic<bool>>(false);
        ProReaders r;
        r.ram_summary = [gate] {
            gate->acquire();
            return QStringLiteral("16 GB");
        };
        r.ram_modules = [finished] {
            *finished = true;
            return QStringList{"16GB DDR5"};
        };
        auto w = make(r);
        QVERIFY(w->pro_gauge_area()->ram_probe_running());
        w.reset();
        QVERIFY(!finished->load());
        gate->release(2);
        QTRY_VERIFY(finished->load());
        QTest::qWait(50);
    }

    // Before init() (and so before any dashboard widget exists) the window's
    // own steps find nothing to do and fail nowhere.
    void steps_before_the_dashboard_exists()
    {
        ProWindow w(*_cfg, QIcon(), ProReaders{});
        w._tick_idle();
        w._apply_strip_layout();
        w._apply_temp_unit("F");
        w._start_pro_hwinfo();
        w._cycle_to_screen(1);
        w._on_screen_changed(nullptr);
        QVERIFY(!w.pro_gauge_area() && !w.fps_strip());
        QCOMPARE(w._screen_refresh_hz(), 60.0);
    }

    // Readings once a second with the GPU's throttle state of each span
    // ("crit:0-10" = crit from 0 s to 10 s), against the pop-ups raised
    // ("<s>:<severity>") and the throttle alarm after given readings
    // ("<s>:on|off"). Every toast is taken away as soon as it shows, so a
    // critical repeat shows as a new toast too.
    void throttle_popups_data()
    {
        QTest::addColumn<QString>("spans");
        QTest::addColumn<QString>("popups");
        QTest::addColumn<QString>("alarm");
        QTest::newRow("warn for five minutes") << "warn:0-300" << "0:WARN 120:WARN 240:WARN" << "0:off 300:off";
        QTest::newRow("crit for five minutes") << "crit:0-300" << "0:CRIT 120:CRIT 240:CRIT" << "0:on 300:on";
        QTest::newRow("crit ends") << "crit:0-10 none:11-20" << "0:CRIT" << "10:on 11:off 20:off";
        // The spacing counts from the last pop-up: throttling that comes
        // back within it waits, alarm and all.
        QTest::newRow("crit resumes within the spacing")
            << "crit:0-10 none:11-29 crit:30-130" << "0:CRIT 120:CRIT" << "11:off 30:off 119:off 120:on";
        QTest::newRow("warn, then crit within the spacing")
            << "warn:0-59 crit:60-130" << "0:WARN 120:CRIT" << "60:off 120:on";
        QTest::newRow("resumes after the spacing") << "warn:0-5 none:6-200 warn:201-210" << "0:WARN 201:WARN"
                                                   << "210:off";
        QTest::newRow("clock limit is no throttling") << "info:0-300" << "" << "300:off";
    }
    void throttle_popups()
    {
        QFETCH(QString, spans);
        QFETCH(QString, alarm);
        testenv::FakeToolsOnly silent;  // no sound player can start
        CountingSidebar* sidebar = nullptr;
        auto w = make_quiet(&sidebar);
        QVERIFY(sidebar && sidebar->throttle);
        CrashBlackBox box(testenv::root() + QStringLiteral("/box"));
        double now = 0.0;
        throttle::ThrottleState state;
        w->_pipeline.sources().throttle_state = [&] { return state; };
        w->_pipeline.sources().monotonic = [&] { return 1000.0 + now; };  // any origin
        w->_pipeline.sources().crash_box = &box;

        QMap<int, bool> want_alarm;
        for (const QString& c : alarm.split(' ', Qt::SkipEmptyParts))
            want_alarm[c.section(':', 0, 0).toInt()] = c.section(':', 1) == QLatin1String("on");

        QStringList raised;
        size_t readings = 0;
        for (const QString& span : spans.split(' ')) {
            const QString name = span.section(':', 0, 0);
            const QString range = span.section(':', 1);
            for (int t = range.section('-', 0, 0).toInt(); t <= range.section('-', 1).toInt(); ++t) {
                now = t;
                state = throttle_state(name);
                w->_on_reading(COOL);
                ++readings;
                // The Throttle tab follows every reading.
                QVERIFY2(shows_text(sidebar->throttle, state.summary), qPrintable(span));
                const QSet<AlertOverlay*> toasts = AlertOverlay::active();
                for (AlertOverlay* toast : toasts) {
                    QCOMPARE(toast->sensor(), QStringLiteral("throttle"));
                    QVERIFY(shows_text(toast, QStringLiteral("GPU throttling: ") + state.summary));
                    raised << QStringLiteral("%1:%2").arg(t).arg(alert::severity_text(toast->severity()).toUpper());
                    toast->close();
                }
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                if (want_alarm.contains(t))
                    QVERIFY2((alert_overlay::crit_timer(QStringLiteral("throttle")) != nullptr) == want_alarm[t],
                             qPrintable(QStringLiteral("alarm at %1 s").arg(t)));
            }
        }
        QTEST(raised.join(' '), "popups");
        QCOMPARE(box.buffer().size(), readings);  // every reading went to the crash box too
    }

    // Without throttle detection (no NVIDIA driver) or with a detection that
    // fails, readings still reach the gauges, the crash box (its rolling
    // file) and the temperature alerts; no throttle pop-up.
    void readings_without_throttle_detection_data()
    {
        QTest::addColumn<bool>("detection_fails");
        QTest::newRow("no NVIDIA driver") << false;
        QTest::newRow("detection fails") << true;
    }
    void readings_without_throttle_detection()
    {
        QFETCH(bool, detection_fails);
        testenv::FakeToolsOnly silent;
        CountingSidebar* sidebar = nullptr;
        auto w = make_quiet(&sidebar);
        CrashBlackBox box(testenv::root() + QStringLiteral("/box"));
        w->_pipeline.sources().crash_box = &box;
        if (detection_fails)
            w->_pipeline.sources().throttle_state = []() -> throttle::ThrottleState { throw std::runtime_error("NVML"); };

        const SensorReading hot{93.0, 95.0, 55.0, 40.0, 61.0, 70.0};
        static QStringList logged;
        logged.clear();
        const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
            if (m.contains(QLatin1String("reading step")))
                logged << m;
        });
        w->_on_reading(hot);
        w->_on_reading(hot);
        w->_on_reading(hot);
        qInstallMessageHandler(before);
        // A failing step is logged once, not at every reading.
        QCOMPARE(logged.size(), detection_fails ? 1 : 0);
        if (detection_fails)
            QVERIFY2(logged[0].contains("throttle") && logged[0].contains("NVML"), qPrintable(logged[0]));

        QCOMPARE(w->g_gpu_t->target(), 95.0);
        const std::vector<CrashSample> samples = box.buffer();
        QCOMPARE(samples.size(), size_t(3));
        QCOMPARE(samples[0].gpu_t, 95.0);
        QCOMPARE(samples[0].mem, 61.0);
        // The first reading is flushed at once, the next within 5 s is not.
        box.wait_for_writes();
        QCOMPARE(testenv::read_file(box.rolling_path()), CrashBlackBox::to_json({samples[0]}));

        QSet<QString> keys;
        for (AlertOverlay* t : AlertOverlay::active())
            keys << t->sensor();
        QCOMPARE(keys, QSet<QString>({"gpu_temp", "cpu_temp"}));
        QVERIFY(alert_overlay::crit_timer(QStringLiteral("gpu_temp")));
        QVERIFY(!alert_overlay::crit_timer(QStringLiteral("throttle")));
        QCOMPARE(w->_pipeline.throttle_alert_at(), std::nullopt);
        if (!detection_fails)
            QVERIFY(shows_text(sidebar->throttle, QString::fromUtf8(throttle::UNAVAILABLE_SUMMARY)));
    }

    // The window's own throttle source asks NVML about GPU 0 (not another
    // card), and its clock spaces the pop-ups: two readings in a row give
    // one pop-up.
    void system_throttle_source()
    {
        testenv::FakeToolsOnly silent;
        testenv::fake_nvml("device.0.throttle = 64\ndevice.1.throttle = 0\n");
        CountingSidebar* sidebar = nullptr;
        auto w = make_quiet(&sidebar);
        CrashBlackBox box(testenv::root() + QStringLiteral("/box"));
        w->_pipeline.sources().crash_box = &box;

        w->_on_reading(COOL);
        w->_on_reading(COOL);
        const QSet<AlertOverlay*> toasts = AlertOverlay::active();
        QCOMPARE(toasts.size(), qsizetype(1));
        QCOMPARE((*toasts.begin())->sensor(), QStringLiteral("throttle"));
        QCOMPARE((*toasts.begin())->severity(), alert::Severity::CRIT);
        QVERIFY(alert_overlay::crit_timer(QStringLiteral("throttle")));
        QVERIFY(w->_pipeline.throttle_alert_at().has_value());
    }

    // The band goes idle when the game's frame rates stop and comes back
    // with the next sample, its ceiling read from the window's screen at
    // that moment; the sidebar's FPS worker reaches the band from its own
    // thread.
    void fps_band()
    {
        fakepro::FakeProFront front;
        app::PRO = true;
        app::PRO_FRONT = &front;
        auto w = make();
        app::PRO = false;
        app::PRO_FRONT = nullptr;
        FpsStrip* band = w->fps_strip();
        QVERIFY(front.last_worker);

        w->_on_fps_updated(58.0, 60.0, 41.0);
        QVERIFY(band->is_live());
        w->_on_fps_lost();
        QVERIFY(!band->is_live());
        band->set_max_fps(144.0);  // the window was on a faster screen
        w->_on_fps_updated(59.0, 60.0, 42.0);
        QVERIFY(band->is_live());
        QCOMPARE(band->max_fps(), w->_screen_refresh_hz());
        QCOMPARE(band->max_fps(), 60.0);
        QVERIFY(shows_text(band, QStringLiteral("59")));
        QVERIFY(shows_text(band, QStringLiteral("42")));

        // From the worker's thread: a sample, then the connection lost.
        band->set_max_fps(144.0);
        front.last_worker->emit_from_thread(75.0, 70.0, 50.0);
        QTRY_COMPARE(band->max_fps(), 60.0);
        QTRY_VERIFY(!band->is_live());
    }

    // A reading that arrives while only the core window stands (the Pro
    // dashboard, band and sidebar tabs not built yet) runs every step that
    // can run and touches nothing that is missing.
    void reading_before_the_dashboard_exists()
    {
        testenv::FakeToolsOnly silent;
        ProWindow w(*_cfg, QIcon(), ProReaders{});
        w.Zandrel::init();
        w._shutdown_sensor();
        QCoreApplication::processEvents();
        CrashBlackBox box(testenv::root() + QStringLiteral("/box"));
        w._pipeline.sources().crash_box = &box;
        w._pipeline.sources().throttle_state = [] { return throttle_state("crit"); };
        w._pipeline.sources().monotonic = [] { return 5.0; };

        w._on_reading({93.0, 95.0, 55.0, 40.0, 61.0, 70.0});
        w._on_fps_updated(60.0, 60.0, 60.0);
        w._on_fps_lost();
        QVERIFY(!w.fps_strip() && !w.pro_gauge_area());
        QCOMPARE(box.buffer().size(), size_t(1));
        QSet<QString> keys;
        for (AlertOverlay* t : AlertOverlay::active())
            keys << t->sensor();
        QCOMPARE(keys, QSet<QString>({"gpu_temp", "cpu_temp", "throttle"}));
        QCOMPARE(w._pipeline.throttle_alert_at(), std::optional(5.0));
    }

    void short_model_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("want");
        QTest::newRow("generation prefix") << "13th Gen Intel(R) Core(TM) i7-13700K" << "Intel(R) Core(TM) i7-13700K";
        QTest::newRow("no prefix") << " AMD Ryzen 9 7950X 16-Core " << "AMD Ryzen 9 7950X 16-Core";
        QTest::newRow("prefix inside") << "Core 12th Gen x" << "Core 12th Gen x";
        QTest::newRow("empty") << "" << "";
    }
    void short_model()
    {
        QFETCH(QString, name);
        QTEST(pro_window::short_model(name), "want");
    }
};

int main(int argc, char** argv)
{
    testenv::prepare();
    QApplication app(argc, argv);
    TestProWindow t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_pro_window.moc"
