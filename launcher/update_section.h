#pragma once
// The UPDATES section of the Pro settings: the update banner, the switch for
// the check at start, the status line, "Check now" and its result dialog.
//
// The forced check runs off the GUI thread; its verdict comes back by value
// to this section while it lives. The banner and the switch follow the
// store (a reset shows the defaults at once). GUI thread only.
#include "zandrel/background.h"
#include "zandrel_pro/updater.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class Config;
class QCheckBox;
class QFormLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace update_section {

// The banner's rich text for a verdict of kind "security", "major" or
// "patch"; the version is escaped, the link escaped with its quotes.
QString banner_html(const updater::UpdateInfo& info);
// The result dialog's message for a verdict (plain text).
QString update_message(const updater::UpdateInfo& info);
// The status line for the update cache's verdict and time, or for none.
QString status_line(const std::optional<std::pair<updater::UpdateInfo, double>>& cached);

}  // namespace update_section

class UpdateSection : public QObject {
    Q_OBJECT
    friend class TestProSidebar;
    friend class TestProSidebarTheme;

public:
    // What the section asks of the machine; an empty member counts as "not
    // available".
    struct Services {
        // The forced update check; runs off the GUI thread.
        std::function<updater::UpdateInfo()> check_for_update;
        // The verdict and time of the update cache, without the network.
        std::function<std::optional<std::pair<updater::UpdateInfo, double>>()> read_cached_check;
        // Opens a link in the browser.
        std::function<bool(QWidget* parent, const QString& url)> open_url;
    };

    // `host` (the sidebar) parents the dialogs and the links' fallbacks.
    UpdateSection(QWidget* host, Config& config, Services services);

    // Adds the rows to `form`, fills the status line and shows the cached
    // verdict, when there is one.
    void add_rows(QFormLayout* form);

    // Shows a verdict in the banner (hidden for "none" and a dismissed
    // version that is not a security update).
    void _render_update_banner(const updater::UpdateInfo& info);
    // Rewrites the status line from the update cache.
    void _refresh_update_status_label();
    void _open_update_link(const QString& href);
    void _check_for_update_now();
    void _apply_manual_update_result(const updater::UpdateInfo& info);
    void _show_update_result_dialog(const updater::UpdateInfo& info);

private:
    void _on_config_changed(const QString& key);

    QWidget* _host;
    Config& _config;
    Services _services;

    QLabel* _update_banner = nullptr;
    std::optional<updater::UpdateInfo> _update_banner_info;
    QCheckBox* _update_checkbox = nullptr;
    QLabel* _update_status_label = nullptr;
    QPushButton* _update_check_btn = nullptr;

    BackgroundJobs _jobs{this};  // last: goes first
};
