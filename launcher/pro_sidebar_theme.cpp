// The Pro sidebar's theme code and its update section: a theme applied to
// the dashboard and to the sidebar, the accent strip, the theme picker, and
// the update banner, status line, "Check now" and its result dialog.
#include "launcher/pro_sidebar.h"

#include "launcher/dimm_heat_bar.h"
#include "launcher/fps_strip.h"
#include "launcher/net_sparkline.h"
#include "launcher/pro_gauge_area.h"
#include "launcher/pro_window.h"
#include "launcher/reskin.h"
#include "zandrel/config.h"
#include "zandrel/gauge.h"
#include "zandrel/numtext.h"
#include "zandrel_pro/theme.h"
#include "zandrel_pro/version.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <thread>

namespace {

// The band's top line in the default look.
const QString DEFAULT_BAND_LINE = QStringLiteral("rgba(124,110,245,120)");

// The look of each banner kind.
struct BannerLook {
    // The key compared with a verdict's kind; the match is exact and case-sensitive.
    const char* kind;
    const char* background;
    // Ink of the banner and, through banner_html, of its links too.
    const char* text;
    const char* border;
};
// A kind without a row here, "none" among them, has no look, and _render_update_banner then hides
// the banner.
constexpr BannerLook BANNER_LOOKS[] = {
    {"security", "#3a1414", "#ff8a80", "#6b1f1f"},
    {"major", "#3a2f14", "#e0b84d", "#6b551f"},
    {"patch", "#14243a", "#8ab4f8", "#1f3f6b"},
};

// Returns a pointer into the constant table, so callers may keep it; null means this kind gets no
// banner.
const BannerLook* banner_look(const QString& kind)
{
    for (const BannerLook& look : BANNER_LOOKS)
        if (kind == QLatin1String(look.kind))
            return &look;
    return nullptr;
}

// Writes a style sheet colour with alpha on the 0-255 scale, not 0-1: #7c6ef5 with alpha 220
// becomes "rgba(124,110,245,220)".
QString rgba(const QColor& c, int alpha)
{
    return QStringLiteral("rgba(") + numtext::integer(c.red()) + QLatin1Char(',') + numtext::integer(c.green())
        + QLatin1Char(',') + numtext::integer(c.blue()) + QLatin1Char(',') + numtext::integer(alpha)
        + QLatin1Char(')');
}

QString pro_version()
{
    return QString::fromLatin1(version::PRO_VERSION);
}

// The major version a verdict names: the part of `latest` before its first ".".
QString major_of(const QString& latest)
{
    // "3.1.0" gives "3"; text without a dot comes back whole.
    return latest.section(QLatin1Char('.'), 0, 0);
}

bool is_https(const QString& url)
{
    const QUrl u(url, QUrl::StrictMode);
    return u.isValid() && u.scheme() == QLatin1String("https") && !u.host().isEmpty();
}

void set_sheet(QWidget* w, const QString& sheet)
{
    // Setting a style sheet makes Qt restyle the widget and its children even when the text is the
    // same, so an equal sheet is skipped. A null widget is ignored, which lets callers pass
    // optional parts unchecked.
    if (w && w->styleSheet() != sheet)
        w->setStyleSheet(sheet);
}

}  // namespace

namespace pro_sidebar {

// Builds the rich text of the banner. The word "dismiss" as a link target is a private signal that
// _open_update_link recognises; the other link carries the verdict's URL.
QString banner_html(const updater::UpdateInfo& info)
{
    const BannerLook* look = banner_look(info.kind);
    if (!look)
        return {};
    const QString colour = QLatin1String(look->text);
    // Inserts both arguments as they are, so whatever comes from the verdict must be escaped
    // before it gets here.
    auto link = [&colour](const QString& href, const QString& text) {
        return QStringLiteral("<a href=\"") + href + QStringLiteral("\" style=\"color:") + colour
            + QStringLiteral(";\">") + text + QStringLiteral("</a>");
    };
    // The banner label renders rich text, so markup characters in the version or the URL would
    // otherwise be read as HTML.
    const QString latest = info.latest.toHtmlEscaped();
    const QString url = info.url.toHtmlEscaped();
    const QString dismiss = link(QStringLiteral("dismiss"), QStringLiteral("Dismiss"));
    // A security notice gets no Dismiss link, in step with _render_update_banner, which ignores an
    // earlier dismissal for this kind.
    if (info.kind == QLatin1String("security"))
        return QStringLiteral("Security update ") + latest + QStringLiteral(" available. ")
            + link(url, QStringLiteral("Download"));
    // Only the major number is shown: a latest of "3.1.0" reads "Zandrel Pro 3.0 is out".
    if (info.kind == QLatin1String("major"))
        return QStringLiteral("Zandrel Pro ") + major_of(info.latest).toHtmlEscaped() + QStringLiteral(".0 is out - ")
            + link(url, QStringLiteral("Learn more")) + QLatin1Char(' ') + dismiss;
    // Only "patch" can reach this point: kinds outside the table returned early and the other two
    // are handled above.
    return QStringLiteral("Version ") + latest + QStringLiteral(" available. ") + link(url, QStringLiteral("Download"))
        + QLatin1Char(' ') + dismiss;
}

// Text for the result dialog. Unlike banner_html it leaves the version unescaped, because the
// dialog shows it in a plain text label; do not put it in a rich text one.
QString update_message(const updater::UpdateInfo& info)
{
    // Must be tested before the kind: a failed check can carry the kind "none", as the default
    // verdict in _check_for_update_now does, and would otherwise be reported as being up to date.
    if (!info.ok)
        return QStringLiteral("Could not reach the update server. Check your internet connection and try again.");
    if (info.kind == QLatin1String("security"))
        return QStringLiteral("Security update ") + info.latest
            + QStringLiteral(" is available. We recommend updating as soon as possible.");
    if (info.kind == QLatin1String("major"))
        return QStringLiteral("Zandrel Pro ") + major_of(info.latest)
            + QStringLiteral(".0 is out. It is a new major version: see what is new before you upgrade.");
    if (info.kind == QLatin1String("patch"))
        return QStringLiteral("Version ") + info.latest + QStringLiteral(" is available.");
    return QStringLiteral("You're on the latest version (") + pro_version() + QStringLiteral(").");
}

// The pair holds the last verdict and the time of the check in seconds since the epoch; no pair
// means that no check is on record.
QString status_line(const std::optional<std::pair<updater::UpdateInfo, double>>& cached)
{
    if (!cached)
        return QStringLiteral("Not checked yet.");
    const auto& [info, checked_at] = *cached;
    // Seconds become milliseconds for Qt, so 1700000000.0 turns into 1700000000000, shown in local
    // time. The test comes first because NaN or infinity cannot be converted to an integer; these,
    // zero and negative times show as "unknown".
    const QString time = std::isfinite(checked_at) && checked_at > 0
        ? QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(checked_at * 1000.0))
              .toString(QStringLiteral("yyyy-MM-dd HH:mm"))
        : QStringLiteral("unknown");
    const QString head = QStringLiteral("Last checked: ") + time;
    if (!info.ok)
        return head + QStringLiteral(" - could not reach the update server.");
    if (info.kind == QLatin1String("none"))
        return head + QStringLiteral(" - you are on the latest version (") + pro_version() + QStringLiteral(").");
    // An available update adds nothing to this line; the banner gives its details.
    return head + QLatin1Char('.');
}

}  // namespace pro_sidebar

// --- a theme on the dashboard and the sidebar -----------------------------------------

void ProSidebar::_apply_theme_accent(const std::optional<QString>& theme_name)
{
    _apply_theme(theme::get_theme(theme_name ? *theme_name : _config.get(QStringLiteral("theme")).to_text()));
}

// Copies the theme's colours into the settings store, key by key. A key that has no validator is
// written unchecked.
void ProSidebar::_write_palette(const theme::Theme& theme)
{
    for (const auto& [key, colour] : theme.palette()) {
        const auto check = VALIDATORS.find(key);
        if (check != VALIDATORS.end() && !check->second(ConfigValue(colour)))
            continue;  // the next load would refuse it and fall back anyway
        _config.set(key, colour);
    }
}

// Stores the palette first, then styles the dashboard if there is a Pro window, then the sidebar.
// Without a window the dashboard part is skipped and the sidebar is still skinned.
void ProSidebar::_apply_theme(const theme::Theme& theme)
{
    _write_palette(theme);
    const QColor accent = reskin::theme_accent(theme);

    if (ProWindow* w = _pro_window()) {
        ProGaugeArea* area = w->pro_gauge_area();
        if (w->_gauge_area)
            w->_gauge_area->setStyleSheet(theme.stylesheet(rgba(accent, 220), rgba(accent, 165)));
        if (area && area->_net_sparkline)
            area->_net_sparkline->set_line_colors(theme.net_in_color, theme.net_out_color);

        // Gauges: the theme's gradient, else each gauge's own stops.
        const gauge::Stops stops = reskin::dimm_gradient_stops(&theme);
        // Some of these gauges may not exist; the loop below skips null entries, so new ones can
        // be added without a check here.
        QList<Gauge*> gauges{w->g_cpu_t, w->g_cpu_u, w->g_mem, w->g_gpu_t, w->g_vram, w->g_fan};
        if (area)
            gauges << area->_g_gpu_u_pro << area->_g_cpu_fan << area->_g_gpu_fan;
        for (Gauge* g : std::as_const(gauges)) {
            if (!g)
                continue;
            // Empty stops mean that the theme brings no gradient. Rebuilding the gauge's own stops
            // then also clears the gradient left by the theme before.
            g->_gradient_stops = stops.empty() ? g->_build_stops() : stops;
            g->update();
        }
        if (area) {
            for (DimmHeatBar* bar : std::as_const(area->_ram_heat_bars))
                if (bar)
                    bar->set_gradient_stops(stops);
        }
        // One value shared by whatever reads it, not a setting of a single gauge. Setting it after
        // the update() calls above is early enough, since those only schedule a repaint for later.
        gauge::VALUE_INK = theme.value_ink;

        if (FpsStrip* strip = w->fps_strip()) {
            // The default theme keeps its fixed translucent band line; other themes get a line in
            // their accent colour.
            const bool is_default = theme.name == theme::DEFAULT_THEME_NAME;
            strip->set_theme_colors(theme.status_bar_bg, theme.status_bar_text,
                                    is_default ? DEFAULT_BAND_LINE : reskin::hex(accent));
        }

        // Gear and close buttons: dark fills on a light theme.
        const bool light = reskin::parse_color(theme.bg_color).lightnessF() > 0.6;
        const QString fill = light ? QStringLiteral("rgba(0,0,0,12)") : QStringLiteral("rgba(255,255,255,20)");
        const QString hover = light ? QStringLiteral("rgba(0,0,0,30)") : QStringLiteral("rgba(255,255,255,45)");
        const QString style = QStringLiteral("QToolButton { background: %1; border: none; border-radius: 16px;"
                                             " color: %2; font-size: 16px; }"
                                             " QToolButton:hover { background: %3; color: %4; }")
                                  .arg(fill, rgba(accent, 175), hover, rgba(accent, 255));
        set_sheet(w->_gear_btn, style);
        set_sheet(w->_close_btn, style);
    }

    // Passes the theme itself rather than null, so the sidebar wears the theme asked for even when
    // the stored name differs.
    _apply_panel_theme(&theme);

    if (ProWindow* w = _pro_window()) {
        if (w->_gauge_area)
            w->_gauge_area->update();
        w->update();
    }
}

// Recolours the widget tree, then sets the tab style, then shows or hides the accent strip. A null
// theme means the one named in the settings.
void ProSidebar::_apply_panel_theme(const theme::Theme* theme)
{
    const theme::Theme& t = theme ? *theme : theme::get_theme(_config.get(QStringLiteral("theme")).to_text());
    // Made once and kept for the sidebar's lifetime, so that successive theme changes work with
    // the same store.
    if (!_panel_style_store)
        _panel_style_store = std::make_unique<reskin::StyleStore>();
    const std::optional<reskin::ColorMap> map = reskin::panel_color_remap(&t);
    reskin::retheme_tree(this, map, *_panel_style_store);

    // Done after the tree walk so that the tab style has the last word on these two widgets.
    if (_pro_tabs) {
        const QString tabs = reskin::theme_tab_style(&t);
        set_sheet(_pro_tabs, tabs);
        set_sheet(_pro_tabs->tabBar(), tabs);
    }

    // No colour map means that this theme leaves the panel's colours unmapped: the strip is
    // hidden, not deleted, and a later theme with a map shows it again.
    if (!map) {
        if (_pro_panel_divider)
            _pro_panel_divider->hide();
        return;
    }
    reskin::fix_filled_button_text(this);
    // Made on first need and owned by the sidebar through its parent.
    if (!_pro_panel_divider)
        _pro_panel_divider = new QFrame(this);
    set_sheet(_pro_panel_divider, QStringLiteral("background:") + reskin::hex(reskin::theme_accent(t))
                                      + QStringLiteral("; border:none;"));
    // A strip 3 pixels wide along the left edge, placed by hand and in no layout. Its height does
    // not follow the sidebar by itself, hence _reposition_panel_divider.
    _pro_panel_divider->setGeometry(0, 0, 3, height());
    _pro_panel_divider->raise();
    // A child created after its parent was shown stays hidden until it is shown explicitly.
    _pro_panel_divider->show();
}

void ProSidebar::_reposition_panel_divider()
{
    // isHidden() asks whether the strip itself was hidden, not whether it is on screen, so it is
    // still resized while the sidebar is closed. A hidden strip can wait: _apply_panel_theme sets
    // its geometry before showing it.
    if (!_pro_panel_divider || _pro_panel_divider->isHidden())
        return;
    _pro_panel_divider->setGeometry(0, 0, 3, height());
    _pro_panel_divider->raise();
}

// --- the theme picker -------------------------------------------------------------------

void ProSidebar::_inject_theme_picker(QWidget* settings_page)
{
    // Themes own the palette: no per-colour editing in the core's form.
    if (_form) {
        if (_colors_header)
            _colors_header->hide();
        for (const auto& [key, button] : _color_btns) {
            button->hide();
            // Hiding a field leaves its form label standing, so the label is hidden separately.
            if (QWidget* label = _form->labelForField(button))
                label->hide();
        }
        for (int row = 0; row < _form->rowCount(); ++row) {
            // Rows that span the form have no item in the label column; they give null here and
            // are left alone.
            QLayoutItem* item = _form->itemAt(row, QFormLayout::LabelRole);
            if (auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr)
                label->setFixedWidth(pro_sidebar::SETTINGS_LABEL_W);
        }
    }

    QFormLayout* form = _pro_section(settings_page, QStringLiteral("APPEARANCE"));
    if (!form)
        return;

    // Settings from before the default-theme choice keep their active theme
    // (the window's start has done this already).
    if (!_config.get(QStringLiteral("default_theme_migrated")).to_bool()) {
        // The active theme becomes the default once; the flag set next keeps later starts from
        // overwriting the user's choice.
        _config.set(QStringLiteral("default_theme"), _config.get(QStringLiteral("theme")));
        _config.set(QStringLiteral("default_theme_migrated"), true);
    }

    // Each item carries the theme name as data and the label as text. Look themes up by data only,
    // because _mark_default_theme rewrites the text.
    _theme_combo = _combo();
    for (const QString& name : theme::THEMES().names())
        _theme_combo->addItem(theme::theme_label(name), name);
    _sync_appearance_rows();
    form->addRow(_row_label(QStringLiteral("Theme")), _theme_combo);
    _theme_default_btn = _small_button(QStringLiteral("Set as default"));
    form->addRow(_row_label(QString()), _theme_default_btn);

    // Connected only after the combo is filled: adding the first item to an empty combo selects
    // it, and that would be stored as if the user had picked a theme.
    connect(_theme_combo, &QComboBox::currentIndexChanged, this, &ProSidebar::_on_theme_selected);
    connect(_theme_default_btn, &QPushButton::clicked, this, [this] {
        const QString name = _theme_combo->currentData().toString();
        if (name.isEmpty())
            return;
        // Changes only the default; the active theme stays as it is.
        _config.set(QStringLiteral("default_theme"), name);
        _mark_default_theme();
    });
}

// Runs when the selection changes with signals on. _sync_appearance_rows blocks them, so following
// the store does not come back here as a new choice.
void ProSidebar::_on_theme_selected(int index)
{
    // The index is -1 when the combo has no selection.
    if (!_theme_combo || index < 0)
        return;
    const QString name = _theme_combo->itemData(index).toString();
    if (name.isEmpty())
        return;
    // The name is stored before the theme is applied, so code that reads the configured theme
    // while the dashboard is being restyled finds the new one.
    _config.set(QStringLiteral("theme"), name);
    _write_palette(theme::get_theme(name));
    _apply_theme_accent(name);
    _mark_default_theme();
}

void ProSidebar::_mark_default_theme()
{
    if (!_theme_combo)
        return;
    const QString default_name = _config.get(QStringLiteral("default_theme")).to_text();
    for (int i = 0; i < _theme_combo->count(); ++i) {
        const QString name = _theme_combo->itemData(i).toString();
        // The text is rebuilt from the bare label each time, so the star moves with the default
        // and never piles up. Changing an item's text does not change the index, so
        // _on_theme_selected does not run.
        _theme_combo->setItemText(i, theme::theme_label(name) + (name == default_name ? QStringLiteral(" ★")
                                                                                      : QString()));
    }
}

void ProSidebar::_sync_appearance_rows()
{
    if (_temp_unit_combo) {
        // Without the blocker, showing the stored unit would look like a choice by the user.
        const QSignalBlocker block(_temp_unit_combo);
        const QString unit = _config.get(QStringLiteral("temp_unit")).to_text();
        // An empty setting or "C" selects the first entry; anything else selects the second.
        _temp_unit_combo->setCurrentIndex(unit.isEmpty() || unit == QLatin1String("C") ? 0 : 1);
    }
    if (_theme_combo) {
        const QSignalBlocker block(_theme_combo);
        QString name = _config.get(QStringLiteral("theme")).to_text();
        // An empty setting is shown as the default theme; nothing is written back to the store.
        if (name.isEmpty())
            name = theme::DEFAULT_THEME_NAME;
        // A theme that is not listed leaves the selection as it is.
        const int at = _theme_combo->findData(name);
        if (at >= 0)
            _theme_combo->setCurrentIndex(at);
        _mark_default_theme();
    }
}

// --- updates ----------------------------------------------------------------------------

void ProSidebar::_inject_update_toggle(QWidget* settings_page)
{
    QFormLayout* form = _pro_section(settings_page, QStringLiteral("UPDATES"));
    if (!form)
        return;

    _update_banner = new QLabel();
    _update_banner->setTextFormat(Qt::RichText);
    _update_banner->setWordWrap(true);
    _update_banner->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // With external links on, QLabel would open the target itself and not emit linkActivated,
    // bypassing both the dismiss handling and the https test in _open_update_link.
    _update_banner->setOpenExternalLinks(false);
    // Stays hidden until _render_update_banner has a verdict worth showing.
    _update_banner->hide();
    form->addRow(_update_banner);
    connect(_update_banner, &QLabel::linkActivated, this, &ProSidebar::_open_update_link);

    _update_checkbox = _check_box(QStringLiteral("Check for updates on startup"));
    // Set before the signal is connected, so that showing the stored value does not write it
    // again.
    _update_checkbox->setChecked(_config.get(QStringLiteral("update_check_enabled")).to_bool());
    form->addRow(_update_checkbox);
    connect(_update_checkbox, &QCheckBox::toggled, this,
            [this](bool on) { _config.set(QStringLiteral("update_check_enabled"), on); });

    _update_status_label = _caption(QString());
    form->addRow(_update_status_label);

    _update_check_btn = _small_button(QStringLiteral("Check now"));
    form->addRow(_row_label(QString()), _update_check_btn);
    connect(_update_check_btn, &QPushButton::clicked, this, &ProSidebar::_check_for_update_now);

    _refresh_update_status_label();
    // Shows the last known verdict straight away, with no new check.
    if (_services.read_cached_check)
        if (const auto cached = _services.read_cached_check())
            _render_update_banner(cached->first);
}

void ProSidebar::_render_update_banner(const updater::UpdateInfo& info)
{
    if (!_update_banner)
        return;
    // Kept even when the banner ends up hidden; _open_update_link takes the version to dismiss
    // from here.
    _update_banner_info = info;
    const BannerLook* look = banner_look(info.kind);
    // A dismissal applies to one version: after "2.3.1" is dismissed, the banner stays away for
    // "2.3.1" and returns when the latest becomes "2.3.2". Security notices are shown regardless.
    const bool dismissed = info.kind != QLatin1String("security")
        && info.latest == _config.get(QStringLiteral("dismissed_update_version")).to_text();
    if (!look || dismissed) {
        _update_banner->hide();
        return;
    }
    _update_banner->setText(pro_sidebar::banner_html(info));
    set_sheet(_update_banner, QStringLiteral("QLabel { background: %1; color: %2; border: 1px solid %3;"
                                             " border-radius: 4px; padding: 6px 8px; font-size: 12px; }")
                                  .arg(QLatin1String(look->background), QLatin1String(look->text),
                                       QLatin1String(look->border)));
    _update_banner->show();
}

void ProSidebar::_refresh_update_status_label()
{
    if (!_update_status_label)
        return;
    // Without a cache reader this counts as no check and reads "Not checked yet."
    _update_status_label->setText(
        pro_sidebar::status_line(_services.read_cached_check ? _services.read_cached_check() : std::nullopt));
}

void ProSidebar::_open_update_link(const QString& href)
{
    // Not an address but the marker that banner_html puts in its Dismiss link, so it is handled
    // before the https test, which would reject it.
    if (href == QLatin1String("dismiss")) {
        if (_update_banner_info)
            _config.set(QStringLiteral("dismissed_update_version"), _update_banner_info->latest);
        if (_update_banner)
            _update_banner->hide();
        return;
    }
    // A link that fails the test is ignored without a message.
    if (is_https(href) && _services.open_url)
        _services.open_url(this, href);
}

void ProSidebar::_check_for_update_now()
{
    if (!_update_check_btn)
        return;
    // Prevents a second check while one runs; _apply_manual_update_result enables the button
    // again.
    _update_check_btn->setEnabled(false);
    // The thread holds a copy of the check and a guarded pointer; the
    // verdict comes back by value and is dropped when the sidebar is gone.
    const QPointer<ProSidebar> self(this);
    std::thread([check = _services.check_for_update, self] {
        // The verdict starts out as failed, so with no check function the user is told that the
        // server could not be reached, not that the program is up to date.
        updater::UpdateInfo info;
        info.kind = QStringLiteral("none");
        info.ok = false;
        if (check)
            info = check();
        // With no application object left there is no event loop to deliver to, so the verdict is
        // dropped.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        // Queued on the application object, so the lambda runs in the GUI thread's event loop and
        // not in this worker. Widgets may be touched only there.
        QMetaObject::invokeMethod(
            app, [self, info] {
                // Tested on the GUI thread, at the moment of use, because the sidebar may have
                // been destroyed while the check ran.
                if (self)
                    self->_apply_manual_update_result(info);
            },
            Qt::QueuedConnection);
    }).detach();
}

// The dialog comes last because it blocks until closed; by then the button works again and the
// banner and status line already show the new state.
void ProSidebar::_apply_manual_update_result(const updater::UpdateInfo& info)
{
    if (_update_check_btn)
        _update_check_btn->setEnabled(true);
    _render_update_banner(info);
    _refresh_update_status_label();
    _show_update_result_dialog(info);
}

void ProSidebar::_show_update_result_dialog(const updater::UpdateInfo& info)
{
    const theme::Theme& t = theme::get_theme(_config.get(QStringLiteral("theme")).to_text());
    // Each colour has a dark fallback for themes that leave it empty, so the dialog stays
    // readable.
    const QString bg = t.bg_color.isEmpty() ? QStringLiteral("#1a1630") : t.bg_color;
    const QString border = t.tick_color.isEmpty() ? QStringLiteral("#443e70") : t.tick_color;
    const QString title_colour =
        t.section_color && !t.section_color->isEmpty() ? *t.section_color : QStringLiteral("#e8e8ef");
    const QString text = t.value_ink && !t.value_ink->isEmpty() ? *t.value_ink : QStringLiteral("#cfcfd4");

    QDialog dialog(this);
    dialog.setModal(true);
    dialog.setWindowTitle(QStringLiteral("Update check"));
    dialog.setMinimumSize(560, 220);
    dialog.setStyleSheet(QStringLiteral("QDialog { background: %1; border: 1px solid %2; border-radius: 10px; }"
                                        " QLabel { color: %3; font-size: 16px; background: transparent; }"
                                        " QPushButton { background: transparent; border: 1px solid %2;"
                                        " border-radius: 4px; padding: 8px 20px; color: %3; font-size: 14px; }"
                                        " QPushButton:hover { background: %2; }")
                             .arg(bg, border, text));
    auto* lay = new QVBoxLayout(&dialog);
    lay->setContentsMargins(28, 28, 28, 28);
    lay->setSpacing(16);
    auto* title = new QLabel(QStringLiteral("Update check"), &dialog);
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 20px; font-weight: 600;").arg(title_colour));
    lay->addWidget(title);
    auto* message = new QLabel(pro_sidebar::update_message(info), &dialog);
    message->setTextFormat(Qt::PlainText);  // feed text
    message->setWordWrap(true);
    lay->addWidget(message);
    lay->addStretch();

    auto* row = new QHBoxLayout();
    row->addStretch();
    // The link button needs a successful check, an update and an address; otherwise OK stands
    // alone.
    if (info.ok && info.kind != QLatin1String("none") && !info.url.isEmpty()) {
        auto* action = new QPushButton(
            info.kind == QLatin1String("major") ? QStringLiteral("Learn more") : QStringLiteral("Download"), &dialog);
        const QString url = info.url;
        // Capturing the local dialog by reference works because exec() below keeps this frame
        // alive while the button can be clicked. The dialog closes whether or not the link was
        // opened.
        connect(action, &QPushButton::clicked, &dialog, [this, &dialog, url] {
            if (is_https(url) && _services.open_url)
                _services.open_url(&dialog, url);
            dialog.accept();
        });
        row->addWidget(action);
    }
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    // Enter presses OK and so does not open the browser by accident.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    row->addWidget(ok);
    lay->addLayout(row);
    // Runs its own event loop until the dialog closes, so other events are still handled
    // meanwhile; the dialog and its children go when the function returns.
    dialog.exec();
}
