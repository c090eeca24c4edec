#pragma once
// Opening external links. Every link of the program goes through open_url:
// it starts a desktop opener itself (the toolkit's own call reports success
// even when the browser dies at once), with the host's library and plug-in
// variables put back when the program runs from its packaged build, watches
// the opener for one second, tries the next one on failure, and in the end
// shows the link in a dialog for the user to copy.
//
// Also here: the one-time notice that the desktop has no default handler
// for https links. GUI thread only.
#include "zandrel_pro/one_time_notice.h"

#include <QByteArrayList>
#include <QString>
#include <QStringList>

class CardBox;
class QWidget;

namespace link_utils {

// The variables the package launcher changes; it keeps the host's values
// under the same name followed by "_ORIG".
extern const char* const FROZEN_ENV_VARS[10];

struct Opener {
    const char* program;
    const char* arg;  // nullptr: no extra argument
};
// Tried in this order, after $BROWSER.
extern const Opener OPENERS[4];

inline constexpr int SPAWN_WATCH_MS = 1000;
inline constexpr int XDG_MIME_TIMEOUT_MS = 2000;
inline constexpr int STDERR_LOG_CHARS = 500;

// How long an opener is watched (SPAWN_WATCH_MS) and xdg-mime may take
// (XDG_MIME_TIMEOUT_MS). In a build with the tests, ZANDREL_LINK_WAIT_MS
// (zandrel/test_switches.h) replaces both.
int spawn_watch_ms();
int xdg_mime_timeout_ms();

// The program runs from its AppImage (zandrel/appimage_env.h).
bool is_packaged_build();

// The environment for an opener ("NAME=value" entries): ours, with the
// frozen variables restored from their saved copies in the packaged build.
QByteArrayList host_env();

// An opener that ended within the watch failed: a status other than 0, or
// a dynamic-loader error on its standard error.
bool looks_like_a_loader_failure(int returncode, const QString& stderr_text);

// Starts `exe` with `args` and the URL; true when it still runs after the
// watch or ended cleanly within it.
bool try_spawn(const QString& exe, const QStringList& args, const QString& url, const QByteArrayList& env);

// Only http, https and mailto links are handed to an opener; a text that
// begins with "-" never is (an opener would read it as an option).
bool is_openable(const QString& url);

// Opens the link in the browser; false after the copy-the-link dialog.
bool open_url(QWidget* parent, const QString& url);

// xdg-mime names a default https handler; true whenever it cannot tell.
bool has_default_https_handler();

// Its marker: config_dir()/.no_browser_notice_shown
inline const OneTimeNotice NO_BROWSER_NOTICE(QStringLiteral(".no_browser_notice_shown"));

// Once per user: writes the marker, then warns (modal, without blocking
// the caller) when no default browser is registered. Returns the box shown,
// which deletes itself when closed, or nullptr.
CardBox* check_and_maybe_show_no_browser_notice(QWidget* parent);

}  // namespace link_utils
