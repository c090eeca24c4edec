// The Pro sidebar's theme code and update section: a theme on the dashboard
// and the sidebar, the accent strip, the theme picker, the update banner,
// status line, "Check now" and its result dialog, and the style sheets of
// it all under every shipped theme.
#include "support/modal.h"
#include "support/qss_lint.h"
#include "support/sidebar_services.h"
#include "support/testenv.h"

#include "launcher/fps_strip.h"
#include "launcher/hooks.h"
#include "launcher/package_front.h"
#include "launcher/pro_sidebar.h"
#include "launcher/pro_window.h"
#include "launcher/reskin.h"
#include "zandrel/config.h"
#include "zandrel/gauge.h"
#include "zandrel/registry.h"
#include "zandrel/tray.h"
#include "zandrel_pro/active_theme.h"
#include "zandrel_pro/theme.h"
#include "zandrel_pro/version.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QRegularExpression>
#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

Q_DECLARE_METATYPE(updater::UpdateInfo)

using fakesidebar::Machine;
using fakesidebar::verdict;

namespace {

QStringList combo_texts(const QComboBox* c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

// One of the window's own buttons (the notice over the dashboard has a ✕ of
// its own).
QToolButton* tool_button(QWidget* w, const QString& text)
{
    for (QToolButton* b : w->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
        if (b->text() == text)
            return b;
    return nullptr;
}

// What the result dialog showed.
struct Shown {
    QString message;
    Qt::TextFormat format = Qt::AutoText;
    QStringList buttons;
};

Shown read_dialog(QWidget* d, const QString& click = QString())
{
    Shown shown;
    for (QLabel* l : d->findChildren<QLabel*>())
        if (l->text() != QLatin1String("Update check")) {
            shown.message = l->text();
            shown.format = l->textFormat();
        }
    for (QPushButton* b : d->findChildren<QPushButton*>()) {
        shown.buttons << b->text();
        if (b->text() == click)
            b->click();
    }
    return shown;
}

void lint(const QList<qss_lint::Sheet>& sheets, const QString& where)
{
    for (const qss_lint::Sheet& s : sheets) {
        const QStringList bad = qss_lint::bad_colours(s.text);
        QVERIFY2(bad.isEmpty(), qPrintable(where + ": " + s.where + ": " + bad.join(", ")));
    }
}

// The contrast ratio of two colours (1 to 21), as readability guides count it.
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}


// A text's colour and the colour behind it, as Qt resolved the style
// sheets into the palette: the text in the widget's foreground role, the
// background the nearest widget below it (itself first) that paints an
// opaque one.
struct TextOn {
    QColor ink;
    QColor ground;
};
std::optional<TextOn> text_on(const QWidget* w)
{
    const QColor ink = w->palette().color(QPalette::Active, w->foregroundRole());
    for (const QWidget* at = w; at; at = at->parentWidget()) {
        const QColor ground = at->palette().color(QPalette::Active, at->backgroundRole());
        // (A scroll area's viewport is see-through under these sheets.)
        const auto* area = qobject_cast<const QAbstractScrollArea*>(at->parentWidget());
        const bool viewport = area && area->viewport() == at;
        // A push button, a list or a spin box draws its own panel.
        const bool panel = at == w
            && (qobject_cast<const QPushButton*>(at) || qobject_cast<const QComboBox*>(at)
                || qobject_cast<const QAbstractSpinBox*>(at));
        const bool paints = panel || at->autoFillBackground() || at->isWindow()
            || (at->testAttribute(Qt::WA_StyledBackground) && !viewport);
        if (ground.alpha() == 255 && paints) {
            return TextOn{ink, ground};
        }
    }
    return std::nullopt;
}

// The texts below `root` that read at less than 4.5:1 on their background:
// labels, buttons, check boxes, lists and spin boxes that show and are not
// disabled (a disabled control's text is meant to read faintly).
QStringList faint_texts(QWidget* root)
{
    QStringList out;
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : all) {
        if (!w->isVisible() || !w->isEnabled())
            continue;
        QString text;
        if (auto* l = qobject_cast<QLabel*>(w))
            text = l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            text = b->text();
        else if (auto* c = qobject_cast<QComboBox*>(w))
            text = c->currentText();
        else if (auto* sp = qobject_cast<QAbstractSpinBox*>(w))
            text = sp->text();
        if (text.trimmed().isEmpty())
            continue;
        w->ensurePolished();
        const std::optional<TextOn> t = text_on(w);
        if (!t)
            continue;
        const double c = contrast(t->ink, t->ground);
        if (c < 4.5)
            out << QStringLiteral("%1 on %2 (%3:1): %4").arg(t->ink.name(), t->ground.name()).arg(c, 0, 'f', 2).arg(text.left(40));
    }
    return out;
}

// A button's fill and text colour as its sheet gives them.
std::pair<QColor, QColor> fill_and_ink(const QPushButton* b)
{
    static const QRegularExpression fill(QStringLiteral("background:\\s*(#[0-9a-fA-F]{3,6})"));
    static const QRegularExpression ink(QStringLiteral("[^-]color:\\s*(#[0-9a-fA-F]{3,6})"));
    return {QColor(fill.match(b->styleSheet()).captured(1)), QColor(ink.match(b->styleSheet()).captured(1))};
}

// The background the sidebar's cards and panel wear in a theme.
QColor panel_background(const QString& theme)
{
    return theme == QLatin1String("default") ? QColor("#1a1630") : QColor(theme::get_theme(theme).status_bar_bg);
}

}  // namespace

class TestProSidebarTheme : public QObject {
    Q_OBJECT

    std::unique_ptr<Config> _cfg;
    std::shared_ptr<Machine> _m;
    std::unique_ptr<testenv::FakeToolsOnly> _tools;

    std::unique_ptr<ProSidebar> sidebar() { return fakesidebar::build_sidebar(*_cfg, _m); }

    // The Pro window as the program builds it, with this sidebar in it.
    std::unique_ptr<ProWindow> window() { return fakesidebar::build_window(*_cfg, _m); }

    static void pick_theme(ProSidebar* s, const QString& name)
    {
        s->_theme_combo->setCurrentIndex(s->_theme_combo->findData(name));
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
        _m->interfaces = {"enp14s0"};
    }
    void cleanup()
    {
        _cfg.reset();
        _tools.reset();
        fakesidebar::reset_program_state();
    }

    // The default look at start; nord from the picker dresses the tabs, the
    // band, the buttons, the gauges' ink and the sidebar's sheets, with an
    // accent strip that follows a resize; back to the default every sidebar
    // sheet is what it was.
    void default_and_theme_looks()
    {
        auto w = window();
        auto* s = w->findChild<ProSidebar*>();
        QVERIFY(s);
        FpsStrip* strip = w->fps_strip();
        QCOMPARE(s->pro_tabs()->styleSheet(), reskin::theme_tab_style(nullptr));
        QCOMPARE(s->pro_tabs()->tabBar()->styleSheet(), reskin::theme_tab_style(nullptr));
        QVERIFY(!s->_pro_panel_divider || s->_pro_panel_divider->isHidden());
        QVERIFY(strip->styleSheet().contains("border-top:1px solid rgba(124,110,245,120)"));
        std::vector<std::pair<QPointer<QWidget>, QString>> first;
        for (QWidget* c : s->findChildren<QWidget*>())
            first.emplace_back(c, c->styleSheet());

        const theme::Theme& nord = theme::get_theme("nord");
        pick_theme(s, "nord");
        QCOMPARE(_cfg->get("theme").to_text(), QStringLiteral("nord"));
        for (const auto& [key, colour] : nord.palette())
            QCOMPARE(_cfg->get(key).to_text(), colour);
        QCOMPARE(s->pro_tabs()->styleSheet(), reskin::theme_tab_style(&nord));
        QVERIFY(strip->styleSheet().contains("border-top:1px solid #88c0d0"));
        QCOMPARE(gauge::VALUE_INK, nord.value_ink);
        const QString gear = tool_button(w.get(), "⚙")->styleSheet();
        QVERIFY(gear.contains("background: rgba(255,255,255,20)") && gear.contains("rgba(136,192,208,175)"));
        QFrame* strip_line = s->_pro_panel_divider;
        QVERIFY(strip_line && !strip_line->isHidden());
        QCOMPARE(strip_line->styleSheet(), QStringLiteral("background:#88c0d0; border:none;"));
        QCOMPARE(strip_line->geometry(), QRect(0, 0, 3, s->height()));
        bool remapped = false;  // the sidebar's own sheets left the default look
        for (QLabel* l : s->findChildren<QLabel*>())
            remapped |= l->text() == "APPEARANCE" && l->styleSheet().contains("#88c0d0");
        QVERIFY(remapped);

        w->show();
        w->resize(1000, 600);
        w->toggle_settings();
        QTRY_COMPARE(s->geometry(), QRect(500, 0, 500, 600));
        w->resize(1000, 700);
        QCOMPARE(s->height(), 700);
        QCOMPARE(strip_line->geometry(), QRect(0, 0, 3, 700));

        pick_theme(s, "default");
        QVERIFY(strip_line->isHidden());
        QVERIFY(strip->styleSheet().contains("rgba(124,110,245,120)"));
        for (const auto& [widget, sheet] : first)
            if (widget)
                QCOMPARE(widget->styleSheet(), sheet);
    }

    // A light theme without an accent of its own: dark button fills and
    // the contrast colour as accent. Its colours that are not #rrggbb stay
    // out of the configuration.
    void light_theme()
    {
        auto w = window();
        auto* s = w->findChild<ProSidebar*>();
        theme::Theme paper;
        paper.name = "paper";
        paper.bg_color = "#f4f4f0";
        paper.inner_color = "rgb(1,2,3)";
        paper.track_color = "#dddddd";
        paper.tick_color = "#abc";
        paper.status_bar_bg = "#ffffff";
        paper.status_bar_text = "#202020";
        const QString tick_before = _cfg->get("tick_color").to_text();
        const QString inner_before = _cfg->get("inner_color").to_text();
        ActiveTheme::of(*_cfg).apply(paper);

        QCOMPARE(_cfg->get("bg_color").to_text(), QStringLiteral("#f4f4f0"));
        QCOMPARE(_cfg->get("track_color").to_text(), QStringLiteral("#dddddd"));
        QCOMPARE(_cfg->get("inner_color").to_text(), inner_before);
        QCOMPARE(_cfg->get("tick_color").to_text(), tick_before);

        const QString gear = tool_button(w.get(), "✕")->styleSheet();
        QVERIFY2(gear.contains("background: rgba(0,0,0,12)") && gear.contains("background: rgba(0,0,0,30)"),
                 qPrintable(gear));
        QVERIFY(gear.contains("color: rgba(26,26,26,175)") && gear.contains("color: rgba(26,26,26,255)"));
        QVERIFY(w->fps_strip()->styleSheet().contains("border-top:1px solid #1a1a1a"));
        QCOMPARE(s->_pro_panel_divider->styleSheet(), QStringLiteral("background:#1a1a1a; border:none;"));
    }

    // The star follows default_theme; picking a theme changes only `theme`.
    void star_and_default()
    {
        auto s = sidebar();
        const QString def = theme::theme_label("default");
        const QString nord = theme::theme_label("nord");
        QCOMPARE(s->_theme_combo->count(), theme::THEMES().size());
        QVERIFY(combo_texts(s->_theme_combo).contains(def + " ★"));
        pick_theme(s.get(), "nord");
        QCOMPARE(_cfg->get("theme").to_text(), QStringLiteral("nord"));
        QCOMPARE(_cfg->get("default_theme").to_text(), QStringLiteral("default"));
        QVERIFY(combo_texts(s->_theme_combo).contains(nord));
        s->_theme_default_btn->click();
        QCOMPARE(_cfg->get("default_theme").to_text(), QStringLiteral("nord"));
        QVERIFY(combo_texts(s->_theme_combo).contains(def));
        QVERIFY(combo_texts(s->_theme_combo).contains(nord + " ★"));
    }

    // The banner by verdict and dismissal.
    void banner_data()
    {
        QTest::addColumn<updater::UpdateInfo>("info");
        QTest::addColumn<QString>("dismissed");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("html");  // a piece of the banner's text
        const QString url = "https://example.invalid/dl";
        QTest::newRow("security, dismissed") << verdict("security", "0.6.21", url) << "0.6.21" << true
                                             << "Security update 0.6.21 available. <a href=\"" + url + "\"";
        QTest::newRow("patch") << verdict("patch", "0.6.21", url) << "" << true << "Version 0.6.21 available. ";
        QTest::newRow("patch, dismissed") << verdict("patch", "0.6.21", url) << "0.6.21" << false << "";
        QTest::newRow("patch, other dismissed") << verdict("patch", "0.6.22", url) << "0.6.21" << true
                                                << ">Dismiss</a>";
        QTest::newRow("major") << verdict("major", "2.1.0", url) << "" << true << "Zandrel Pro 2.0 is out - ";
        QTest::newRow("none") << verdict("none") << "" << false << "";
        QTest::newRow("feed text escaped") << verdict("patch", "0.7<img src=x>", "https://example.invalid/a\"b") << ""
                                           << true << "Version 0.7&lt;img src=x&gt; available. <a href=\""
                                                      "https://example.invalid/a&quot;b\"";
    }
    void banner()
    {
        QFETCH(updater::UpdateInfo, info);
        QFETCH(QString, dismissed);
        QFETCH(bool, shown);
        QFETCH(QString, html);
        _cfg->set("dismissed_update_version", dismissed);
        auto s = sidebar();
        QLabel* b = s->_updates->_update_banner;
        QVERIFY(b->isHidden());  // nothing cached
        s->_render_update_banner(info);
        QCOMPARE(!b->isHidden(), shown);
        if (!shown)
            return;
        QVERIFY2(b->text().contains(html), qPrintable(b->text()));
        QCOMPARE(b->text().contains("dismiss"), info.kind != "security");
        QCOMPARE(b->textFormat(), Qt::RichText);
    }

    // Banner links: "dismiss" hides the patch until another version comes;
    // only https links reach the browser, an empty one does nothing.
    void banner_links()
    {
        auto s = sidebar();
        QLabel* b = s->_updates->_update_banner;
        s->_render_update_banner(verdict("patch", "0.6.21"));  // no link in the feed
        QVERIFY(b->text().contains("<a href=\"\""));
        for (const QString& href : {QString(), QStringLiteral("http://example.invalid/dl"),
                                    QStringLiteral("javascript:alert(1)"), QStringLiteral("file:///etc/passwd"),
                                    QStringLiteral("https://example.invalid/dl")})
            emit b->linkActivated(href);
        QCOMPARE(_m->opened, QStringList{"https://example.invalid/dl"});

        emit b->linkActivated("dismiss");
        QVERIFY(b->isHidden());
        QCOMPARE(_cfg->get("dismissed_update_version").to_text(), QStringLiteral("0.6.21"));
        s->_render_update_banner(verdict("patch", "0.6.21"));
        QVERIFY(b->isHidden());
        s->_render_update_banner(verdict("patch", "0.6.22"));
        QVERIFY(!b->isHidden());
    }

    void status_lines_data()
    {
        QTest::addColumn<bool>("configured");
        QTest::addColumn<bool>("cached");
        QTest::addColumn<updater::UpdateInfo>("info");
        QTest::addColumn<double>("checked_at");
        QTest::addColumn<QString>("line");
        const double t = 1700000000.0;
        const QString when = QDateTime::fromSecsSinceEpoch(qint64(t)).toString("yyyy-MM-dd HH:mm");
        QTest::newRow("never") << true << false << verdict("none") << 0.0 << "Not checked yet.";
        QTest::newRow("failed") << true << true << verdict("patch", "0.6.21", "", false) << t
                                << "Last checked: " + when + " - could not reach the update server.";
        QTest::newRow("latest") << true << true << verdict("none") << t
                                << "Last checked: " + when + " - you are on the latest version (0.6.20).";
        QTest::newRow("update") << true << true << verdict("patch", "0.6.21") << t << "Last checked: " + when + ".";
        QTest::newRow("no time") << true << true << verdict("none") << 0.0
                                 << "Last checked: unknown - you are on the latest version (0.6.20).";
        // A build without a feed says so, never "Not checked yet." or a
        // verdict from another build's cache.
        QTest::newRow("no feed") << false << false << verdict("none") << 0.0
                                 << "Update check not configured for this build.";
        QTest::newRow("no feed, old cache") << false << true << verdict("none") << t
                                            << "Update check not configured for this build.";
    }
    void status_lines()
    {
        QFETCH(bool, configured);
        QFETCH(bool, cached);
        QFETCH(updater::UpdateInfo, info);
        QFETCH(double, checked_at);
        const auto check = cached ? std::optional(std::pair(info, checked_at)) : std::nullopt;
        QTEST(update_section::status_line(check, configured), "line");
    }

    // "Check now": off until its result; after an earlier success a failed
    // check reports the unreachable server in the dialog and the status line
    // while the banner keeps the earlier feed's verdict. A verdict with a
    // link offers it, one without has no action button; the feed's text is
    // shown as plain text.
    void check_now()
    {
        _m->cache = std::pair(verdict("patch", "0.6.21", "https://example.invalid/dl"), 1700000000.0);
        auto s = sidebar();
        QPushButton* btn = s->_updates->_update_check_btn;
        QVERIFY(!s->_updates->_update_banner->isHidden());
        QVERIFY(s->_updates->_update_status_label->text().endsWith("."));

        // The server is unreachable: the updater keeps the last feed.
        _m->check_gate = std::make_shared<QSemaphore>();
        _m->next_check = verdict("patch", "0.6.21", "https://example.invalid/dl", false);
        Shown shown;
        auto seen = modal::answer_next([&](QWidget* d) { shown = read_dialog(d); });
        btn->click();
        QVERIFY(!btn->isEnabled());
        QTest::qWait(50);
        QVERIFY(!btn->isEnabled());
        _m->check_gate->release();
        QTRY_VERIFY(*seen);
        QCOMPARE(shown.message,
                 QStringLiteral("Could not reach the update server. Check your internet connection and try again."));
        QCOMPARE(shown.buttons, QStringList{"OK"});
        QVERIFY(btn->isEnabled());
        QVERIFY(s->_updates->_update_status_label->text().endsWith(" - could not reach the update server."));
        QVERIFY(!s->_updates->_update_banner->isHidden());
        QVERIFY(s->_updates->_update_banner->text().startsWith("Version 0.6.21 available."));

        // A new version with its link: "Download" opens it.
        _m->next_check = verdict("patch", "0.6.22", "https://example.invalid/dl2");
        _m->check_gate.reset();
        seen = modal::answer_next([&](QWidget* d) { shown = read_dialog(d, "Download"); });
        btn->click();
        QTRY_VERIFY(*seen);
        QCOMPARE(shown.message, QStringLiteral("Version 0.6.22 is available."));
        QCOMPARE(shown.buttons, QStringList({"Download", "OK"}));
        QCOMPARE(_m->opened, QStringList{"https://example.invalid/dl2"});

        // A next major without a link, its version as the feed wrote it.
        _m->next_check = verdict("major", "<b>2</b>.0");
        seen = modal::answer_next([&](QWidget* d) { shown = read_dialog(d); });
        btn->click();
        QTRY_VERIFY(*seen);
        QVERIFY(shown.message.startsWith("Zandrel Pro <b>2</b>.0 is out"));
        QCOMPARE(shown.format, Qt::PlainText);
        QCOMPARE(shown.buttons, QStringList{"OK"});
        QCOMPARE(_m->opened.size(), 1);
    }

    // A check whose sidebar is gone when it ends is dropped.
    void check_outlives_sidebar()
    {
        _m->check_gate = std::make_shared<QSemaphore>();
        _m->next_check = verdict("none");
        auto s = sidebar();
        s->_updates->_update_check_btn->click();
        s.reset();
        _m->check_gate->release();
        QTRY_VERIFY(_m->cache.has_value());
        QTest::qWait(50);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // The sidebar's two cards (Sensor Sources, GPU Detection) in every
    // theme, also the one a start applies as the default: the card's face
    // and the room behind its labels are the theme's card colour, and its
    // buttons' text reads on their fill.
    void cards_in_every_theme_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("as_default");
        QTest::addColumn<QString>("card");
        for (const char* card : {"Sensor Sources", "GPU Detection"}) {
            for (const char* t : {"default", "abyss", "carbon", "nord"})
                QTest::addRow("%s, %s", card, t) << t << false << card;
            QTest::addRow("%s, nord as the default at a start", card) << "nord" << true << card;
        }
    }
    void cards_in_every_theme()
    {
        QFETCH(QString, theme);
        QFETCH(bool, as_default);
        QFETCH(QString, card);
        hooks::apply_pro_patches();  // the Pro cards' skin, as the program starts
        _m->gpus = {GpuCandidate{0, "AMD GPU (card0)", "amdgpu", "card0"}, GpuCandidate{1, "Intel GPU (card1)", "intel", "card1"}};
        if (as_default) {
            _cfg->set("default_theme", theme);
            _cfg->set("default_theme_migrated", true);
        } else {
            _cfg->set("theme", theme);
        }
        auto w = window();
        auto* s = w->findChild<ProSidebar*>();
        QVERIFY(s);
        QCOMPARE(_cfg->get("theme").to_text(), theme);
        w->resize(1280, 720);
        w->show();
        w->toggle_settings();
        QVERIFY(QTest::qWaitForWindowExposed(w.get(), testenv::HANG_MS));

        const QColor face = panel_background(theme);
        bool checked = false;
        const auto seen = modal::answer_next([&](QWidget* d) {
            QWidget* wrap = d->findChild<QWidget*>("wrap");
            QVERIFY(wrap);
            const QImage image = wrap->grab().toImage();
            QCOMPARE(QColor(image.pixel(wrap->width() / 2, 6)).name(), face.name());
            int looked_at = 0;
            for (QLabel* l : wrap->findChildren<QLabel*>()) {
                const int text_width = l->fontMetrics().horizontalAdvance(l->text().section('\n', 0, 0));
                if (!l->isVisible() || l->text().isEmpty() || text_width + 16 > l->width() || l->alignment() & Qt::AlignHCenter)
                    continue;
                const QPoint room = l->mapTo(wrap, QPoint(l->width() - 4, l->height() / 2));
                QVERIFY2(QColor(image.pixel(room)).name() == face.name(), qPrintable(l->text()));
                ++looked_at;
            }
            QVERIFY(card == "GPU Detection" || looked_at > 0);
            for (QPushButton* b : wrap->findChildren<QPushButton*>()) {
                const auto [fill, ink] = fill_and_ink(b);
                QVERIFY2(fill.isValid() && ink.isValid(), qPrintable(b->styleSheet()));
                QVERIFY2(contrast(fill, ink) >= 3.0, qPrintable(b->text() + ": " + fill.name() + " / " + ink.name()));
            }
            checked = true;
        });
        if (card == "Sensor Sources")
            s->_open_sensor_select();
        else
            s->_reset_gpu_detection();
        QVERIFY(*seen && checked);
    }

    // Disabled controls look disabled in every theme: their text is faint
    // against the panel, where the same control enabled reads clearly.
    void disabled_controls_look_disabled_data()
    {
        QTest::addColumn<QString>("theme");
        for (const char* t : {"default", "abyss", "carbon", "nord"})
            QTest::newRow(t) << t;
    }
    void disabled_controls_look_disabled()
    {
        QFETCH(QString, theme);
        _m->power_supported = false;  // its switch disabled
        _m->fan_enabled = true;       // no fans: the CPU fan list disabled
        _cfg->set("theme", theme);
        auto w = window();
        auto* s = w->findChild<ProSidebar*>();
        w->resize(1280, 720);
        w->show();
        w->toggle_settings();
        QVERIFY(QTest::qWaitForWindowExposed(w.get(), testenv::HANG_MS));
        const QColor panel = panel_background(theme);
        // Off as in a build without the update check, or while a check runs.
        s->_updates->_update_check_btn->setEnabled(false);
        const QList<QWidget*> off = {static_cast<QWidget*>(s->_cpu_power_checkbox), s->_fan_selector,
                                     s->_updates->_update_check_btn};
        const QList<QWidget*> on = {static_cast<QWidget*>(s->_fan_sensor_checkbox), s->_theme_combo,
                                    s->_theme_default_btn};
        for (int i = 0; i < off.size(); ++i) {
            QVERIFY2(!off[i]->isEnabled() && on[i]->isEnabled(), off[i]->metaObject()->className());
            const QColor faint = off[i]->palette().color(QPalette::Disabled, off[i]->foregroundRole());
            const QColor clear = on[i]->palette().color(QPalette::Active, on[i]->foregroundRole());
            const QString what = QString::fromLatin1(off[i]->metaObject()->className()) + ": " + faint.name() + " / "
                + clear.name() + " on " + panel.name();
            QVERIFY2(contrast(faint, panel) < 4.5, qPrintable(what));
            QVERIFY2(contrast(clear, panel) >= 4.5, qPrintable(what));
        }
    }

    // Every sheet of the sidebar, its reset card and its result dialog,
    // under every shipped theme, holds only colours Qt reads as meant; and
    // every shipped palette reaches the configuration whole (all #rrggbb).
    // Every text of the sidebar (each tab) and of its cards (GPU Detection,
    // Sensor Sources, Reset to defaults) reads at 4.5:1 or more against what
    // lies behind it, in each shipped theme: the colours as Qt resolved the
    // sheets the theme's colours went into. A disabled control's text is
    // meant to read faintly and is left out.
    void every_text_reads()
    {
        _m->gpus = {GpuCandidate{0, "Radeon RX 7800 XT", "amdgpu", QStringLiteral("card0")}};
        auto s = sidebar();
        s->resize(480, 800);
        s->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.get()));
        QStringList faults;
        const auto card = [&](const QString& where, const std::function<void()>& open) {
            modal::when_modal([&](QDialog* d) {
                d->ensurePolished();
                for (const QString& f : faint_texts(d))
                    faults << where + ": " + f;
                d->reject();
            });
            open();
        };
        int tabs = 0;
        for (const QString& name : theme::THEMES().names()) {
            s->_apply_theme_accent(name);
            _cfg->set("theme", name);
            for (int t = 0; t < s->pro_tabs()->count(); ++t, ++tabs) {
                s->pro_tabs()->setCurrentIndex(t);
                for (const QString& f : faint_texts(s.get()))
                    faults << name + " / " + s->pro_tabs()->tabText(t) + ": " + f;
            }
            s->pro_tabs()->setCurrentIndex(0);
            card(name + " / GPU Detection", [&] { s->_reset_gpu_detection(); });
            card(name + " / Sensor Sources", [&] { s->_open_sensor_select(); });
            card(name + " / Reset to defaults", [&] { s->_reset_btn->click(); });
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
        QCOMPARE(tabs, 4 * s->pro_tabs()->count());
    }

    void sheets_under_every_theme()
    {
        auto s = sidebar();
        s->_render_update_banner(verdict("security", "0.6.21", "https://example.invalid/dl"));
        for (const QString& name : theme::THEMES().names()) {
            s->_apply_theme_accent(name);
            for (const auto& [key, colour] : theme::get_theme(name).palette())
                QCOMPARE(_cfg->get(key).to_text(), colour);
            lint(qss_lint::sheets_of(s.get()), name);
            lint(qss_lint::sheets_of_modal([&] { s->_reset_btn->click(); }), name + " reset");
            _cfg->set("theme", name);
            lint(qss_lint::sheets_of_modal(
                     [&] { s->_updates->_show_update_result_dialog(verdict("patch", "0.6.21", "https://example.invalid/dl")); }),
                 name + " update dialog");
        }
    }
};

ZANDREL_TEST_MAIN(TestProSidebarTheme)
#include "tst_pro_sidebar_theme.moc"
