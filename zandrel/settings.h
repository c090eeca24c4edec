#pragma once
// The slide-in settings panel of the main window, its colour swatch button
// and the panel's smallest open width.
//
// The panel writes every change straight into the configuration; the main
// window reacts to Config::changed. The Pro sidebar derives from it and
// reaches its parts through the protected members below; its texts, layout
// order and style-sheet colour literals stay exact, since the theme re-skin
// replaces colours by their hex text.
#include "zandrel/pro_front.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QWidget>

#include <deque>
#include <functional>
#include <map>

class Config;
class QComboBox;
class QDialog;
class QFormLayout;
class QLabel;
class QScrollArea;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QVBoxLayout;
class SensorWorker;

namespace settings {

// The smallest width the main window gives the open panel.
inline constexpr int SIDEBAR_W = 320;

// The Monitor combo's entry for screen `i` (counted from 0):
// "Monitor 2  1920×1080 (HDMI-1 +2560) ★". `available` is the screen's
// available geometry; the name falls back to manufacturer and model, then
// to "unavailable".
QString monitor_entry_text(int i, const QRect& available, const QString& name, const QString& manufacturer,
                           const QString& model, bool is_default);

}  // namespace settings

// A colour swatch: a 48 × 28 button filled with its colour; a click opens
// the colour dialog.
class ColorButton : public QPushButton {
    Q_OBJECT
public:
    explicit ColorButton(const QString& color, QWidget* parent = nullptr);

    QString color() const { return _color; }
    // Updates the fill; emits nothing.
    void set_color(const QString& color);
    void _pick();

signals:
    void color_changed(const QString& color);

private:
    QString _color;
};

class SettingsSidebar : public QWidget {
    Q_OBJECT
    friend class TestSettings;

public:
    // Stores its arguments; init() prepares what runs from the start,
    // ensure_built() builds the pages. `pro` is the Pro layer's handle, or
    // none in the core alone.
    SettingsSidebar(Config& config, SensorWorker* worker, QWidget* parent = nullptr, ProFront* pro = nullptr);
    // Stops and joins the FPS worker (the Pro page's, made by init()).
    ~SettingsSidebar() override;
    // What must run whether or not the panel is ever opened: with a Pro
    // layer whose panels all exist, the Pro page's FPS worker, started at
    // once (without them, one line says why there is no Pro page). Nothing
    // of the pages is built yet: they are about a fifth of the program's
    // start.
    virtual void init();
    // Builds the pages (once): the settings page and, with a Pro layer, the
    // Pro page; with a build in slices under way, what is left of it. The
    // window calls it before the panel first opens; everything that needs
    // the pages' widgets asks for them through it.
    void ensure_built();
    // The same build in slices: a few of its steps at a time, each time the
    // event loop comes round, for at most BUILD_SLICE_MS of the GUI thread
    // (at least one step), so that the dashboard goes on drawing while the
    // panel is made. The window starts it once the start is on screen; an
    // opening before it is done finishes it at once (ensure_built()).
    void build_in_slices();
    static constexpr int BUILD_SLICE_MS = 8;
    bool is_built() const { return _built; }
    // Takes the keyboard as the panel opens, so that Tab goes on in it: the
    // panel itself here (Tab then reaches its first control); a derived
    // panel may hand it to the control that shows where the user is.
    virtual void take_focus();

    // The five values of a reading that the Pro pages record (no GPU fan):
    // handed to the Sessions panel once it exists (a derived panel records
    // them before that on its own).
    virtual void push_reading(double cpu_t, double gpu_t, double cpu_u, double mem, double gpu_vram);

    // The Pro page's FPS worker and FPS panel, which the Pro window also
    // connects to; none without the Pro page.
    FpsWorkerBase* fps_worker() const { return _fps_worker; }
    FpsPanelBase* fps_panel() const { return _fps_panel; }

    // The settings store the panel edits.
    Config& config() const { return _config; }

protected:
    // The frame of the panel's card dialogs: a modal frameless dialog whose
    // look is its child `wrap`, with a title label on it.
    struct PremiumDialog {
        QDialog* dialog = nullptr;
        QWidget* wrap = nullptr;
        QLabel* title = nullptr;
    };

    // Steps a derived panel may extend (call the base version). The build
    // runs in steps (_build_step()): a part queued as a step of its own runs
    // after the code that queued it and before anything queued earlier,
    // as it would in one call.
    virtual void _build_ui();
    // Page 1, built only with a Pro layer: the Sessions, History, Health and
    // FPS panels of the Pro package in tabs, wired to each other and to the
    // running FPS worker, under a "← Settings" button. None when the Pro
    // package cannot provide a panel.
    virtual QWidget* _build_pro_page();
    // A step of the build once the pages are complete; it may queue steps
    // of its own. What follows only makes the widgets ready for their first
    // showing; is_built() turns true once all of it has run.
    virtual void _finish_build() {}
    virtual void _reset();
    // Called with the "Reset to defaults" card (its title is that label)
    // just before it runs; a derived panel re-skins it here.
    virtual void _prepare_reset_dialog(const PremiumDialog& card);
    virtual void _show_about();

    // Queues a step of the build (see _build_ui()); runs it now when no
    // build is under way.
    void _build_step(std::function<void()> step);

    // Appends a header row with the upper-cased text; returns its label.
    QLabel* _section(QFormLayout* form, const QString& text);
    PremiumDialog _premium_dialog(const QString& title_text);

    void _on_screen_changed(int index);
    void _on_screens_changed();
    void _do_screens_changed();
    virtual void _refresh_combo_items();
    void _save_default_monitor();
    void _open_sensor_select();
    void _reset_gpu_detection();

    // Moves `dialog` so that its centre lies on the panel's centre.
    void _centre(QDialog* dialog) const;
    // A card of the sidebar (Sensor Sources, GPU Detection) made ready to
    // show: skinned for the active theme, centred, kept on its screen.
    void _show_card(QDialog* dialog) const;

    Config& _config;
    SensorWorker* _worker;
    ProFront* _pro;
    // Why the Pro layer cannot give the Pro page its panels (empty: it can).
    QString _pro_page_error;
    bool _built = false;
    QStackedWidget* _stack = nullptr;  // page 0 settings, page 1 Pro page

    // Page 0, the settings page: a scroll area whose content layout holds
    // the title, a line, the form, a stretch and the buttons.
    QWidget* _settings_page = nullptr;
    QScrollArea* _scroll = nullptr;
    QVBoxLayout* _content_layout = nullptr;
    QFormLayout* _form = nullptr;
    QLabel* _colors_header = nullptr;  // "COLORS"
    QComboBox* _screen_combo = nullptr;
    QPushButton* _set_default_btn = nullptr;
    QSpinBox* _poll_spin = nullptr;
    QSpinBox* _smooth_spin = nullptr;
    // bg_color, inner_color, track_color, tick_color
    std::map<QString, ColorButton*> _color_btns;
    QPushButton* _pro_btn = nullptr;  // "Pro Features →", with a Pro layer only
    QPushButton* _reset_btn = nullptr;  // "Reset to defaults"
    QPushButton* _about_btn = nullptr;  // "About"
    QList<QMetaObject::Connection> _screen_signal_conns;
    bool _screen_refresh_pending = false;

    // Page 1, the Pro page (with a Pro layer only).
    QPushButton* _back_btn = nullptr;  // "← Settings"
    QTabWidget* _pro_tabs = nullptr;
    SessionPanelBase* _session_panel = nullptr;
    HistoryPanelBase* _history_panel = nullptr;
    QWidget* _health_panel = nullptr;
    FpsPanelBase* _fps_panel = nullptr;
    QPointer<FpsWorkerBase> _fps_worker;

private slots:
    void _on_history_requested();

private:
    // Queues the build's first step, once.
    void _begin_build();
    // Runs queued steps: all of them, or until `budget_ms` has passed (at
    // least one), then comes back in the next turn of the event loop.
    void _run_build_steps(int budget_ms = -1);

    std::deque<std::function<void()>> _build_steps;
    size_t _build_insert = 0;  // where the running step's own steps go
    bool _build_begun = false;
    bool _in_build_step = false;
    bool _slices_scheduled = false;
};
