#include "zandrel_pro/first_run.h"

#include "zandrel/card_box.h"
#include "zandrel/paths.h"

#include <QFileInfo>
#include <QPushButton>

namespace pro_first_run {

namespace {

// Characters that keep their meaning for the shell inside double quotes
// (history expansion included).
bool needs_single_quotes(const QString& path)
{
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('$') || c == QLatin1Char('`') || c == QLatin1Char('\\')
            || c == QLatin1Char('!') || c == QLatin1Char('\n'))
            return true;
    }
    return false;
}

// The path as one shell word: in double quotes as usual, in single quotes
// (with ' written as '\'') when double quotes would not keep it literal.
QString shell_word(const QString& path)
{
    if (!needs_single_quotes(path))
        return QLatin1Char('"') + path + QLatin1Char('"');
    QString q = path;
    q.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

}  // namespace

QStringList default_places()
{
    static const QString home = paths::home();
    return {
        home + QStringLiteral("/.local/share/flatpak/app/") + FLATPAK_APP_ID,
        QStringLiteral("/var/lib/flatpak/app/") + FLATPAK_APP_ID,
        QStringLiteral("/usr/bin/zandrel"),
        QStringLiteral("/usr/local/bin/zandrel"),
        home + QStringLiteral("/Applications/Zandrel.AppImage"),
        home + QStringLiteral("/Desktop/Zandrel.AppImage"),
    };
}

std::optional<QString> detect_free_version(const QStringList& places)
{
    for (const QString& p : places) {
        // QFileInfo follows links, so a dangling link is missing, and a
        // place that cannot be stat'ed counts as missing too.
        if (QFileInfo::exists(p))
            return p;
    }
    return std::nullopt;
}

QString uninstall_hint(const QString& path)
{
    if (path.contains(QLatin1String("flatpak")))
        return QStringLiteral("flatpak uninstall ") + FLATPAK_APP_ID;
    if (path.startsWith(QLatin1String("/usr/")))
        return QStringLiteral("sudo pacman -R zandrel   # Arch / Manjaro\n"
                              "# or: sudo apt remove zandrel   # Debian / Ubuntu");
    return QStringLiteral("rm ") + shell_word(path);
}

QDialog* show_free_version_notice(QWidget* parent, const QString& path)
{
    // The message begins with the title in bold: the card does not repeat it.
    CardBox* card = NOTICE.dialog(
        parent, QStringLiteral("Free version detected"), 420,
        QStringLiteral("<b>Free version detected</b><br><br>Zandrel (free) was found at:<br>")
            + QStringLiteral("<code style=\"color:#a09fd0\">") + path.toHtmlEscaped() + QStringLiteral("</code>")
            + QStringLiteral("<br><br>Zandrel Pro includes everything the free version does, plus "
                             "sessions, health diagnostic, and export. You can safely remove the free "
                             "version."),
        false);

    // "Remove instructions" keeps the notice open: the box opens over it.
    QPushButton* how = card->add_button(QStringLiteral("Remove instructions"), CardBox::Role::Stay);
    OneTimeNotice::add_main_button(card, QStringLiteral("Dismiss"));

    const QString hint = uninstall_hint(path);
    QObject::connect(how, &QPushButton::clicked, card, [card, hint] {
        // The hint carries a path: plain text, never taken for markup.
        auto* box = new CardBox(CardBox::Kind::Information, QStringLiteral("How to remove the free version"),
                                QStringLiteral("Run this command in a terminal:\n\n") + hint, card);
        box->set_selectable(true);
        box->add_button(QStringLiteral("OK"), CardBox::Role::Accept);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
    });
    card->show();
    return card;
}

QDialog* check_and_maybe_show(QWidget* parent, const QStringList& places)
{
    if (NOTICE.already_shown())
        return nullptr;
    const std::optional<QString> found = detect_free_version(places);
    if (!found) {
        NOTICE.mark_shown();
        return nullptr;
    }
    return show_free_version_notice(parent, *found);
}

}  // namespace pro_first_run
