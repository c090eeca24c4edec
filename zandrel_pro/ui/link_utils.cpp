#include "zandrel_pro/ui/link_utils.h"

#include "zandrel/appimage_env.h"
#include "zandrel/card_box.h"
#include "zandrel/detached.h"
#include "zandrel/logging.h"
#include "zandrel/numtext.h"
#include "zandrel/runner.h"
#include "zandrel/test_switches.h"
#include "zandrel_pro/site.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

#include <cstring>
#include <optional>

extern char** environ;

ZANDREL_LOG_CATEGORY(lc_link, "zandrel.pro.link_utils")

namespace link_utils {

// The C++ build has no interpreter of its own; the two GTK prefixes take
// the place of a runtime's home and module path: the package launcher
// points them into the bundle, and a GTK browser would load its modules
// from there.
const char* const FROZEN_ENV_VARS[10] = {
    "LD_LIBRARY_PATH", "LD_PRELOAD",     "GTK_DATA_PREFIX",        "GTK_EXE_PREFIX",
    "QT_PLUGIN_PATH",  "QT_QPA_PLATFORM_PLUGIN_PATH", "GTK_PATH",  "GIO_MODULE_DIR",
    "GDK_PIXBUF_MODULE_FILE", "GSETTINGS_SCHEMA_DIR",
};

const Opener OPENERS[4] = {
    {"xdg-open", nullptr},
    {"gio", "open"},
    {"x-www-browser", nullptr},
    {"sensible-browser", nullptr},
};

namespace {

int test_wait_or(int ms)
{
    return test_switches::link_wait_ms().value_or(ms);
}

}  // namespace

int spawn_watch_ms()
{
    return test_wait_or(SPAWN_WATCH_MS);
}

int xdg_mime_timeout_ms()
{
    return test_wait_or(XDG_MIME_TIMEOUT_MS);
}

namespace {

QByteArray env_name(const QByteArray& entry)
{
    const qsizetype eq = entry.indexOf('=');
    return eq < 0 ? entry : entry.left(eq);
}

// The value of `name` in an environment list; nothing when it is absent.
std::optional<QByteArray> env_value(const QByteArrayList& env, const QByteArray& name)
{
    for (const QByteArray& e : env)
        if (env_name(e) == name)
            return e.mid(name.size() + 1);
    return std::nullopt;
}

void env_remove(QByteArrayList& env, const QByteArray& name)
{
    env.removeIf([&](const QByteArray& e) { return env_name(e) == name; });
}

bool executable_file(const QString& path)
{
    const QFileInfo fi(path);
    return fi.isFile() && fi.isExecutable();
}

// `name` on the search path `path_value` (a name with a slash is a path).
QString find_program(const QString& name, const std::optional<QByteArray>& path_value)
{
    if (name.contains(QLatin1Char('/')))
        return executable_file(name) ? name : QString();
    const QString path = path_value ? QFile::decodeName(*path_value) : QStringLiteral("/bin:/usr/bin");
    for (const QString& dir : path.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString candidate = dir + QLatin1Char('/') + name;
        if (executable_file(candidate))
            return candidate;
    }
    return {};
}

void show_copy_dialog(QWidget* parent, const QString& url)
{
    // On the heap: the parent (a card's link button) may be rebuilt away
    // while the box waits, taking the box with it.
    const QPointer<CardBox> box =
        new CardBox(CardBox::Kind::Warning, QStringLiteral("Could not open link"),
                    QStringLiteral("No default app is configured to open this link. Copy the URL below:"), parent);
    // The link is outside text: shown as plain text, selectable to copy.
    box->set_informative_text(url);
    box->set_selectable(true);
    box->add_button(QStringLiteral("OK"), CardBox::Role::Accept);
    box->run();
    delete box;
}

}  // namespace

bool is_packaged_build()
{
    return appimage_env::packaged();
}

QByteArrayList host_env()
{
    QByteArrayList env;
    for (char** e = environ; e && *e; ++e)
        env << QByteArray(*e);
    if (!is_packaged_build())
        return env;
    for (const char* var : FROZEN_ENV_VARS) {
        const QByteArray name(var);
        const std::optional<QByteArray> saved = env_value(env, name + "_ORIG");
        env_remove(env, name + "_ORIG");
        env_remove(env, name);
        if (saved && !saved->isEmpty())
            env << name + '=' + *saved;
    }
    return env;
}

bool looks_like_a_loader_failure(int returncode, const QString& stderr_text)
{
    // glibc writes "version `GLIBC_2.38' not found": a blank and a quote
    // between the two words, so one character alone would never match it.
    static const QRegularExpression loader_error(
        QStringLiteral("symbol lookup error|error while loading shared libraries|version ?.GLIBC"));
    return returncode != 0 || loader_error.match(stderr_text).hasMatch();
}

bool try_spawn(const QString& exe, const QStringList& args, const QString& url, const QByteArrayList& env)
{
    QByteArrayList argv{QFile::encodeName(exe)};
    for (const QString& a : args)
        argv << a.toUtf8();
    argv << url.toUtf8();
    const detached::Watched w = detached::run_watched(argv.front(), argv, env, spawn_watch_ms());
    if (!w.started) {
        qCDebug(lc_link).noquote() << QStringLiteral("link_utils.spawn_failed exe=%1 error=%2")
                                          .arg(exe, QString::fromLocal8Bit(std::strerror(w.error)));
        return false;
    }
    if (w.running)
        return true;  // a browser is taking over
    const int returncode = w.end.signal ? -w.end.signal : w.end.exit_code;
    const QString err = QString::fromUtf8(w.err);
    if (!looks_like_a_loader_failure(returncode, err))
        return true;
    qCWarning(lc_link).noquote() << QStringLiteral("link_utils.opener_failed exe=%1 returncode=%2 stderr=%3")
                                        .arg(exe, numtext::integer(returncode), err.left(STDERR_LOG_CHARS));
    return false;
}

bool is_openable(const QString& url)
{
    for (const char* scheme : {"https:", "http:", "mailto:"})
        if (url.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            return true;
    return false;
}

bool open_url(QWidget* parent, const QString& url)
{
    if (is_openable(url)) {
        const QByteArrayList env = host_env();
        const std::optional<QByteArray> path = env_value(env, "PATH");
        QList<Opener> candidates;
        const QByteArray browser = qgetenv("BROWSER");
        if (!browser.isEmpty())
            candidates << Opener{browser.constData(), nullptr};
        for (const Opener& o : OPENERS)
            candidates << o;
        for (const Opener& o : candidates) {
            const QString exe = find_program(QFile::decodeName(o.program), path);
            if (exe.isEmpty())
                continue;
            const QStringList args = o.arg ? QStringList{QString::fromLatin1(o.arg)} : QStringList{};
            if (try_spawn(exe, args, url, env))
                return true;
        }
    }
    show_copy_dialog(parent, url);
    return false;
}

bool has_default_https_handler()
{
    runner::Options opt;
    opt.timeout_ms = xdg_mime_timeout_ms();
    const runner::Result r =
        runner::run({QStringLiteral("xdg-mime"), QStringLiteral("query"), QStringLiteral("default"),
                     QStringLiteral("x-scheme-handler/https")},
                    opt);
    if (!r.started || r.timed_out)
        return true;
    return !r.out.trimmed().isEmpty();
}

CardBox* check_and_maybe_show_no_browser_notice(QWidget* parent)
{
    if (NO_BROWSER_NOTICE.already_shown())
        return nullptr;
    // Marked before the check, so that it runs once ever whatever follows.
    NO_BROWSER_NOTICE.mark_shown();
    if (has_default_https_handler())
        return nullptr;
    // The buttons named are the ones this build has: the update's Download
    // and the Help tab's links exist only where the build has a site.
    const QString which = site::configured()
        ? QStringLiteral("The buttons that open web pages (Download, and Support & links) will not open a browser; "
                         "they show a dialog with the link to copy instead.")
        : QStringLiteral("Where Zandrel offers a link to a web page, it will not open a browser; it shows a dialog "
                         "with the link to copy instead.");
    auto* box = new CardBox(CardBox::Kind::Information, QStringLiteral("No default browser detected"),
                            QStringLiteral("This system has no default browser registered for https:// links.\n\n")
                                + which
                                + QStringLiteral("\n\nSet a default browser (e.g. `xdg-settings set default-web-browser "
                                                 "<yours>.desktop`) to have them open directly."),
                            parent, 520);
    box->set_selectable(true);
    box->add_button(QStringLiteral("OK"), CardBox::Role::Accept);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    return box;
}

}  // namespace link_utils
