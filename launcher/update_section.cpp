/*
 * Shows what is known about updates and lets the user ask again. A verdict reaches the banner from
 * two sides: add_rows takes the cached one, and the button runs a check as a background job whose
 * result goes through _apply_manual_update_result to banner, status line and dialog. The last
 * verdict stays in _update_banner_info, so a changed setting can redraw the banner without a new
 * check. add_rows has to run first, since it creates the widgets that the other methods test for
 * null.
 */
#include "launcher/update_section.h"

#include "launcher/sidebar_rows.h"
#include "zandrel/config.h"
#include "zandrel_pro/theme.h"
#include "zandrel_pro/version.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The look of each banner kind.
struct BannerLook {
    const char* kind;
    const char* background;
    const char* text;
    const char* border;
};
constexpr BannerLook BANNER_LOOKS[] = {
    {"security", "#3a1414", "#ff8a80", "#6b1f1f"},
    {"major", "#3a2f14", "#e0b84d", "#6b551f"},
    {"patch", "#14243a", "#8ab4f8", "#1f3f6b"},
};

// Null for a kind outside the table, "none" among them; the callers take that as no banner.
const BannerLook* banner_look(const QString& kind)
{
    for (const BannerLook& look : BANNER_LOOKS)
        if (kind == QLatin1String(look.kind))
            return &look;
    return nullptr;
}

QString pro_version()
{
    return QString::fromLatin1(version::PRO_VERSION);
}

// The major version a verdict names: the part of `latest` before its first ".".
QString major_of(const QString& latest)
{
    // "4.2.1" gives "4", and text without a dot comes back whole. The callers add ".0" themselves,
    // so that version is announced as 4.0.
    return latest.section(QLatin1Char('.'), 0, 0);
}

// Links come with the update verdict, so both ways of opening one, banner and dialog, pass through
// here first. A plain http link, one without a host or one that fails strict parsing is refused.
bool is_https(const QString& url)
{
    const QUrl u(url, QUrl::StrictMode);
    return u.isValid() && u.scheme() == QLatin1String("https") && !u.host().isEmpty();
}

void set_sheet(QWidget* w, const QString& sheet)
{
    if (w && w->styleSheet() != sheet)
        w->setStyleSheet(sheet);
}

}  // namespace

namespace update_section {

QString banner_html(const updater::UpdateInfo& info)
{
    const BannerLook* look = banner_look(info.kind);
    if (!look)
        return {};
    const QString colour = QLatin1String(look->text);
    // Inserts href and text as they are, so values from the verdict must be escaped before they
    // get here. A bare quote in the url would end the href attribute.
    auto link = [&colour](const QString& href, const QString& text) {
        return QStringLiteral("<a href=\"") + href + QStringLiteral("\" style=\"color:") + colour
            + QStringLiteral(";\">") + text + QStringLiteral("</a>");
    };
    const QString latest = info.latest.toHtmlEscaped();
    const QString url = info.url.toHtmlEscaped();
    // This href is a command, not an address: _open_update_link compares against the same word.
    const QString dismiss = link(QStringLiteral("dismiss"), QStringLiteral("Dismiss"));
    if (info.kind == QLatin1String("security"))
        return QStringLiteral("Security update ") + latest + QStringLiteral(" available. ")
            + link(url, QStringLiteral("Download"));
    if (info.kind == QLatin1String("major"))
        return QStringLiteral("Zandrel Pro ") + major_of(info.latest).toHtmlEscaped() + QStringLiteral(".0 is out - ")
            + link(url, QStringLiteral("Learn more")) + QLatin1Char(' ') + dismiss;
    return QStringLiteral("Version ") + latest + QStringLiteral(" available. ") + link(url, QStringLiteral("Download"))
        + QLatin1Char(' ') + dismiss;
}

QString update_message(const updater::UpdateInfo& info)
{
    // A failed check is told first, whatever its kind: the default in _check_for_update_now pairs
    // ok = false with "none", which would otherwise read as being up to date.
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

QString status_line(const std::optional<std::pair<updater::UpdateInfo, double>>& cached)
{
    if (!cached)
        return QStringLiteral("Not checked yet.");
    const auto& [info, checked_at] = *cached;
    // The cache time is in seconds and Qt wants milliseconds, so 1700000000.5 becomes
    // 1700000000500. Zero, negative, NaN and infinite times read "unknown".
    const QString time = std::isfinite(checked_at) && checked_at > 0
        ? QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(checked_at * 1000.0))
              .toString(QStringLiteral("yyyy-MM-dd HH:mm"))
        : QStringLiteral("unknown");
    const QString head = QStringLiteral("Last checked: ") + time;
    if (!info.ok)
        return head + QStringLiteral(" - could not reach the update server.");
    if (info.kind == QLatin1String("none"))
        return head + QStringLiteral(" - you are on the latest version (") + pro_version() + QStringLiteral(").");
    return head + QLatin1Char('.');
}

}  // namespace update_section

UpdateSection::UpdateSection(QWidget* host, Config& config, Services services)
    : QObject(host), _host(host), _config(config), _services(std::move(services))
{
}

// Redrawing from the remembered verdict lets the banner return when the dismissed version is
// reset, and hide when it is set, without another check.
void UpdateSection::_on_config_changed(const QString& key)
{
    // The rows show what the store holds, whoever changed it.
    if (key == QLatin1String("update_check_enabled") && _update_checkbox)
        sidebar_rows::set_checked_quietly(_update_checkbox, _config.get(key).to_bool());
    else if (key == QLatin1String("dismissed_update_version") && _update_banner_info)
        _render_update_banner(*_update_banner_info);
}

// Runs once per section: a second call would overwrite the widget pointers and connect to
// Config::changed again.
void UpdateSection::add_rows(QFormLayout* form)
{
    _update_banner = new QLabel();
    _update_banner->setTextFormat(Qt::RichText);
    _update_banner->setWordWrap(true);
    _update_banner->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // With this off, a click emits linkActivated instead of opening the link, which is how
    // "dismiss" and the https test get their turn.
    _update_banner->setOpenExternalLinks(false);
    _update_banner->hide();
    form->addRow(_update_banner);
    connect(_update_banner, &QLabel::linkActivated, this, &UpdateSection::_open_update_link);

    _update_checkbox = sidebar_rows::check_box(QStringLiteral("Check for updates on startup"));
    // Set before toggled is connected, so that showing the stored value does not write it back.
    _update_checkbox->setChecked(_config.get(QStringLiteral("update_check_enabled")).to_bool());
    form->addRow(_update_checkbox);
    connect(_update_checkbox, &QCheckBox::toggled, this,
            [this](bool on) { _config.set(QStringLiteral("update_check_enabled"), on); });
    connect(&_config, &Config::changed, this, &UpdateSection::_on_config_changed);

    _update_status_label = sidebar_rows::caption(QString());
    form->addRow(_update_status_label);

    _update_check_btn = sidebar_rows::small_button(QStringLiteral("Check now"));
    form->addRow(sidebar_rows::row_label(QString()), _update_check_btn);
    connect(_update_check_btn, &QPushButton::clicked, this, &UpdateSection::_check_for_update_now);

    _refresh_update_status_label();
    if (_services.read_cached_check)
        if (const auto cached = _services.read_cached_check())
            _render_update_banner(cached->first);
}

void UpdateSection::_render_update_banner(const updater::UpdateInfo& info)
{
    if (!_update_banner)
        return;
    // Kept even when the banner ends up hidden, as a later change of the dismissed version is
    // judged against it. _on_config_changed passes this very object in, so the assignment may be
    // to itself.
    _update_banner_info = info;
    const BannerLook* look = banner_look(info.kind);
    // A dismissal holds for one exact version: after dismissing 2.3.1, 2.3.2 still appears.
    // Security updates ignore it, and banner_html gives them no Dismiss link.
    const bool dismissed = info.kind != QLatin1String("security")
        && info.latest == _config.get(QStringLiteral("dismissed_update_version")).to_text();
    if (!look || dismissed) {
        _update_banner->hide();
        return;
    }
    _update_banner->setText(update_section::banner_html(info));
    set_sheet(_update_banner, QStringLiteral("QLabel { background: %1; color: %2; border: 1px solid %3;"
                                             " border-radius: 4px; padding: 6px 8px; font-size: 12px; }")
                                  .arg(QLatin1String(look->background), QLatin1String(look->text),
                                       QLatin1String(look->border)));
    _update_banner->show();
}

void UpdateSection::_refresh_update_status_label()
{
    if (!_update_status_label)
        return;
    _update_status_label->setText(
        update_section::status_line(_services.read_cached_check ? _services.read_cached_check() : std::nullopt));
}

void UpdateSection::_open_update_link(const QString& href)
{
    if (href == QLatin1String("dismiss")) {
        // The version goes into the store, so the banner stays away when the same verdict is read
        // from the cache at a later start.
        if (_update_banner_info)
            _config.set(QStringLiteral("dismissed_update_version"), _update_banner_info->latest);
        if (_update_banner)
            _update_banner->hide();
        return;
    }
    if (is_https(href) && _services.open_url)
        _services.open_url(_host, href);
}

void UpdateSection::_check_for_update_now()
{
    if (!_update_check_btn)
        return;
    // Stays off until _apply_manual_update_result turns it on again, so the button cannot start a
    // second check meanwhile.
    _update_check_btn->setEnabled(false);
    // The job works on its own copy of the check function and does not touch this section's
    // members from the other thread; they are reached in the second function.
    _jobs.run<updater::UpdateInfo>(
        QStringLiteral("zandrel-check-now"),
        [check = _services.check_for_update] {
            // Preset as a failure, so a section without a check service reports that the server
            // could not be reached.
            updater::UpdateInfo info;
            info.kind = QStringLiteral("none");
            info.ok = false;
            if (check)
                info = check();
            return info;
        },
        [this](updater::UpdateInfo info) { _apply_manual_update_result(info); });
}

// The dialog comes last because exec waits until it is closed: button, banner and status line are
// already up to date behind it.
void UpdateSection::_apply_manual_update_result(const updater::UpdateInfo& info)
{
    if (_update_check_btn)
        _update_check_btn->setEnabled(true);
    _render_update_banner(info);
    _refresh_update_status_label();
    _show_update_result_dialog(info);
}

void UpdateSection::_show_update_result_dialog(const updater::UpdateInfo& info)
{
    const theme::Theme& t = theme::get_theme(_config.get(QStringLiteral("theme")).to_text());
    const QString bg = t.bg_color.isEmpty() ? QStringLiteral("#1a1630") : t.bg_color;
    const QString border = t.tick_color.isEmpty() ? QStringLiteral("#443e70") : t.tick_color;
    const QString title_colour =
        t.section_color && !t.section_color->isEmpty() ? *t.section_color : QStringLiteral("#e8e8ef");
    const QString text = t.value_ink && !t.value_ink->isEmpty() ? *t.value_ink : QStringLiteral("#cfcfd4");

    QDialog dialog(_host);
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
    auto* message = new QLabel(update_section::update_message(info), &dialog);
    message->setTextFormat(Qt::PlainText);  // feed text
    message->setWordWrap(true);
    lay->addWidget(message);
    lay->addStretch();

    auto* row = new QHBoxLayout();
    row->addStretch();
    // The action button needs a successful check, a kind other than "none" and a url; otherwise OK
    // is the only button.
    if (info.ok && info.kind != QLatin1String("none") && !info.url.isEmpty()) {
        auto* action = new QPushButton(
            info.kind == QLatin1String("major") ? QStringLiteral("Learn more") : QStringLiteral("Download"), &dialog);
        const QString url = info.url;
        // Capturing dialog by reference holds because exec keeps this frame alive and the
        // connection ends with the dialog. The link is opened before accept, while the dialog
        // serving as its parent is still up.
        connect(action, &QPushButton::clicked, &dialog, [this, &dialog, url] {
            if (is_https(url) && _services.open_url)
                _services.open_url(&dialog, url);
            dialog.accept();
        });
        row->addWidget(action);
    }
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    row->addWidget(ok);
    lay->addLayout(row);
    dialog.exec();
}
