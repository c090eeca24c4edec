/*
 * Installs the app-grid entry and icon, refreshes the stable copy and removes entries that other
 * tools made. install_once does the whole job when the entry is absent; sync does the refresh and
 * the sweep. Both need an AppImage path from autostart and do nothing without one, and both return
 * whether the desktop database is out of date, which the caller answers with refresh_database. A
 * failed link or write is logged rather than passed on as an error.
 */
#include "zandrel_pro/pro_setup.h"

#include "zandrel/fileio.h"
#include "zandrel/datadirs.h"
#include "zandrel/desktop_entry.h"
#include "zandrel/logging.h"
#include "zandrel/paths.h"
#include "zandrel/runner.h"
#include "zandrel_pro/autostart.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

ZANDREL_LOG_CATEGORY(lcProSetup, "zandrel.pro.setup")

namespace pro_setup {

namespace {

const QString kEntryName = QStringLiteral("zandrel-pro.desktop");

bool is_word_char(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') || c.isLetterOrNumber();
}

}  // namespace

void refresh_database()
{
    // One unreadable file in the folder calls the whole refresh off; the warning names it.
    if (const std::optional<QString> bad = desktop_entry::unreadable_entry(apps_dir())) {
        qCWarning(lcProSetup).noquote() << "not refreshing the desktop database:" << *bad << "is not a desktop entry file";
        return;
    }
    runner::Options opt;
    opt.timeout_ms = 30000;
    opt.die_with_parent = true;  // still running, it ends with the program
    const runner::Result r = runner::run({QStringLiteral("update-desktop-database"), apps_dir()}, opt);
    // A tool that could not be started, for instance because it is not installed, is passed over
    // without a warning.
    if (r.started && !r.ok())
        qCWarning(lcProSetup) << "update-desktop-database failed";
}

QString apps_dir()
{
    return paths::applications_dir();
}

QString desktop_path()
{
    return apps_dir() + QLatin1Char('/') + kEntryName;
}

QString icon_theme_root()
{
    return paths::data_home() + QStringLiteral("/icons/hicolor");
}

QString icon_path()
{
    return icon_theme_root() + QStringLiteral("/256x256/apps/zandrel-pro.png");
}

QString icon_source()
{
    return datadirs::pro_path(QStringLiteral("assets/zandrel-pro.png"));
}

QByteArray desktop_contents(const QString& exec)
{
    return desktop_entry::build({
        {QStringLiteral("Type"), QStringLiteral("Application")},
        {QStringLiteral("Name"), QStringLiteral("Zandrel Pro")},
        {QStringLiteral("GenericName"), QStringLiteral("Hardware Monitor")},
        {QStringLiteral("Comment"), QStringLiteral("GPU and CPU thermal gauges for Linux gamers, Pro edition")},
        {QStringLiteral("Icon"), QStringLiteral("zandrel-pro")},
        {QStringLiteral("Exec"), exec},
        {QStringLiteral("Terminal"), QStringLiteral("false")},
        {QStringLiteral("Categories"), QStringLiteral("Utility;System;Monitor;")},
        {QStringLiteral("Keywords"), QStringLiteral("temperature;thermal;gpu;cpu;ram;gauge;hardware;monitor;sensor;")},
        {QStringLiteral("StartupWMClass"), QStringLiteral("zandrel")},
        {QStringLiteral("StartupNotify"), QStringLiteral("false")},
    });
}

bool has_stray_name(const QString& text)
{
    static const QLatin1String prefix("Name=Zandrel Pro");
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!line.startsWith(prefix))
            continue;
        // The mark must end the line or be followed by a non-word character: "Name=Zandrel Pro
        // (2)" matches, "Name=Zandrel Professional" does not.
        if (line.size() == prefix.size() || !is_word_char(line.at(prefix.size())))
            return true;
    }
    return false;
}

bool install_once()
{
    // An entry already there is left as it is, with any changes the user made to it.
    if (QFileInfo::exists(desktop_path()))
        return false;
    const auto app = autostart::appimage_path();
    const auto exec = autostart::exec_value();
    if (!app || app->isEmpty() || !exec)
        return false;
    QString error;
    if (!autostart::refresh_link(*app, &error))
        qCWarning(lcProSetup).noquote() << error;
    // The icon is not essential: a failure is logged and the entry is still written.
    if (!paths::make_dirs(QFileInfo(icon_path()).absolutePath())
        || !fileio::copy(icon_source(), icon_path(), &error))
        qCWarning(lcProSetup).noquote() << "icon not installed:" << error;
    if (!paths::make_dirs(apps_dir()) || !desktop_entry::write(desktop_path(), desktop_contents(*exec), &error)) {
        qCWarning(lcProSetup).noquote() << "app-grid entry not written:" << error;
        return false;
    }
    // The result is not needed, since the new entry alone already makes the database out of date.
    sweep_stray_entries();
    return true;
}

bool sync()
{
    const auto app = autostart::appimage_path();
    if (!app || app->isEmpty())
        return false;
    QString error;
    if (!autostart::refresh_link(*app, &error))
        qCWarning(lcProSetup).noquote() << error;
    return sweep_stray_entries();
}

bool sweep_stray_entries()
{
    const QDir dir(apps_dir());
    if (!dir.exists())
        return false;
    // Hidden and System widen the listing to dot files and to links whose target is gone;
    // desktop_entry::read then decides what is usable.
    const QStringList names = dir.entryList({QStringLiteral("*.desktop")},
                                              QDir::Files | QDir::System | QDir::Hidden | QDir::CaseSensitive);
    bool removed = false;
    for (const QString& name : names) {
        // The program's own entry carries the same Name line and would otherwise be swept too.
        if (name == kEntryName)
            continue;
        const QString path = dir.filePath(name);
        const auto text = desktop_entry::read(path);
        if (!text || !has_stray_name(*text))
            continue;
        QString icon;
        // The icon name comes from the text already read, as the file is gone by the time the name
        // is needed. The first Icon line counts.
        for (const QString& line : text->split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("Icon="))) {
                icon = line.mid(5).trimmed();
                break;
            }
        }
        // The entry goes first: if it cannot be removed, its icon stays, since the entry still
        // refers to it.
        if (::unlink(QFile::encodeName(path).constData()) != 0)
            continue;
        removed = true;
        remove_stray_icon(icon);
    }
    return removed;
}

void remove_stray_icon(const QString& icon_name)
{
    // Only a plain theme icon name, and never this program's or the core's
    // own icon: an entry's Icon value is outside data.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]+$"));
    // The pattern allows dots, so "." and ".." pass it and are refused by name; a slash does not
    // pass, which keeps the path inside the apps folder.
    if (icon_name.isEmpty() || icon_name == QLatin1String("zandrel-pro") || icon_name == QLatin1String("zandrel")
        || !plain.match(icon_name).hasMatch() || icon_name == QLatin1String(".")
        || icon_name == QLatin1String(".."))
        return;
    const QDir root(icon_theme_root());
    if (!root.exists())
        return;
    for (const QString& size : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString apps = root.filePath(size) + QStringLiteral("/apps/");
        for (const char* ext : {".png", ".svg"}) {
            const QByteArray file = QFile::encodeName(apps + icon_name + QLatin1String(ext));
            struct stat st {};
            // lstat looks at the name itself, so a link or folder is left alone and only a regular
            // file is removed.
            if (::lstat(file.constData(), &st) == 0 && S_ISREG(st.st_mode))
                ::unlink(file.constData());
        }
    }
}

}  // namespace pro_setup
