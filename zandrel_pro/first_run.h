#pragma once
// The one-time base-edition notice: when the free edition of the monitor is
// also installed, say where it was found and how it can be removed. The
// program never removes anything itself. The check runs once per user,
// remembered by an empty marker file in the configuration directory.
//
// The namespace is pro_first_run so that it cannot meet the core's
// first_run (GPU detection) in one program.
#include "zandrel_pro/one_time_notice.h"

#include <QString>
#include <QStringList>

#include <optional>

class QDialog;
class QWidget;

namespace pro_first_run {

// Flatpak application ID of the free edition.
inline const QString FLATPAK_APP_ID = QStringLiteral("io.zandrel.Zandrel");

// Its marker: config_dir()/.free_version_notice_shown
inline const OneTimeNotice NOTICE(QStringLiteral(".free_version_notice_shown"));

// The places the free edition is looked for, in order. The home directory
// is taken once, at the first call.
QStringList default_places();

// The first place that exists (a symbolic link counts only when its target
// exists; a place that cannot be looked at counts as missing).
std::optional<QString> detect_free_version(const QStringList& places = default_places());

// The command a user can copy to remove the free edition found at `path`.
QString uninstall_hint(const QString& path);

// Shows the notice (modal, without blocking the caller) and writes the
// marker when it finishes. Returns the dialog, which deletes itself when
// closed.
QDialog* show_free_version_notice(QWidget* parent, const QString& path);

// Runs the check once per user: with no free edition found the marker is
// written at once and nothing shows. Returns the dialog shown, or nullptr.
QDialog* check_and_maybe_show(QWidget* parent, const QStringList& places = default_places());

}  // namespace pro_first_run
