/*
 * Supplies the texts and theme colours of the Pro dialogs and cards. The theme comes either from
 * the nearest parent widget that carries settings or straight from a settings object, and the
 * reskin functions then recolour the built widgets. Both dialogs run the base class's init first
 * and apply the theme last, so that it covers the finished contents.
 */
#include "launcher/pro_cards.h"

#include "launcher/reskin.h"
#include "zandrel/config.h"
#include "zandrel/settings.h"
#include "zandrel/version.h"
#include "zandrel/window.h"
#include "zandrel_pro/version.h"

#include <QLabel>

namespace pro_cards {

const theme::Theme& active_theme(const QWidget* parent)
{
    const Config* config = nullptr;
    // The search begins with `parent` itself and ends at the first window or settings sidebar; a
    // null parent, or a chain without either, leaves `config` null.
    for (const QWidget* at = parent; at && !config; at = at->parentWidget()) {
        if (const auto* w = qobject_cast<const Zandrel*>(at))
            config = &w->config();
        else if (const auto* s = qobject_cast<const SettingsSidebar*>(at))
            config = &s->config();
    }
    // Settings without the Pro keys have no theme to read.
    if (!config || !DEFAULTS.contains(QStringLiteral("theme")))
        return theme::DEFAULT_THEME();
    return theme::get_theme(config->get(QStringLiteral("theme")).to_text());
}

const theme::Theme& start_theme(const Config& settings)
{
    if (!DEFAULTS.contains(QStringLiteral("theme")))
        return theme::DEFAULT_THEME();
    // As the window's start takes it (pro_window::prepare_start_theme),
    // without writing anything.
    const QString current = settings.get(QStringLiteral("theme")).to_text();
    // Until the migrated flag is set, default_theme is not consulted and the current theme counts.
    // An empty default_theme falls back to the current one as well.
    const QString start = settings.get(QStringLiteral("default_theme_migrated")).to_bool()
                              ? settings.get(QStringLiteral("default_theme")).to_text()
                              : current;
    return theme::get_theme(start.isEmpty() ? current : start);
}

void skin_card(QWidget* card, const Config* settings)
{
    if (!card)
        return;
    // Without `settings` the theme is read through the card's parents, so the card needs its
    // parent before this call; otherwise it gets the default theme.
    const theme::Theme& theme = settings ? start_theme(*settings) : active_theme(card->parentWidget());
    const std::optional<reskin::ColorMap> map = reskin::panel_color_remap(&theme);
    if (!map)
        return;  // the default look is the card's own
    // A card is built fresh for each showing: its sheets are the default look.
    reskin::retheme_tree(card, map, reskin::StyleStore());
    reskin::fix_filled_button_text(card);
    if (QWidget* wrap = card->findChild<QWidget*>(QStringLiteral("wrap")))
        reskin::repaint_card(wrap);
}

QString about_accent(const theme::Theme& theme)
{
    if (reskin::is_default_theme(&theme))
        return QStringLiteral("#7c6ef5");
    return reskin::hex(reskin::theme_accent(theme));
}

QString about_title(const QString& accent)
{
    // The accent goes into the markup as it is, so it must be a plain colour text such as
    // "#7c6ef5".
    return QStringLiteral("Zandrel <span style='color:") + accent + QStringLiteral("'>Pro</span>");
}

QString about_version()
{
    return QStringLiteral("v") + QLatin1String(version::PRO_VERSION) + QStringLiteral(" Pro  ·  core v")
           + QLatin1String(version::CORE_VERSION);
}

QString about_description()
{
    return QStringLiteral("Linux hardware monitor for dedicated display panels.\n"
                          "CPU temp · usage · fan · clock · power\n"
                          "GPU temp · usage · fan · VRAM · clock · power\n"
                          "RAM usage · memory modules · network · FPS");
}

}  // namespace pro_cards

void ProAboutDialog::init()
{
    AboutDialog::init();
    const theme::Theme& theme = pro_cards::active_theme(parentWidget());
    // The title colours one word with a span, so the label has to read it as rich text.
    _title->setTextFormat(Qt::RichText);
    _title->setText(pro_cards::about_title(pro_cards::about_accent(theme)));
    _version->setText(pro_cards::about_version());
    _description->setText(pro_cards::about_description());
    reskin::theme_dialog(this, &theme);
}

void ProQuitDialog::init()
{
    QuitDialog::init();
    reskin::theme_dialog(this, &pro_cards::active_theme(parentWidget()));
}
