#pragma once
// The Burn-in tab: switches burn-in protection on or off and picks its
// animation, interval and duration. Every change of a control is written to
// burnin.json at once and announced with config_changed (the window reloads
// the scheduler on it); "Preview now" only asks for an overlay at once. The
// panel reads burnin.json once, at construction; afterwards its controls are
// the source of the settings; a change that cannot be written is undone on
// screen, with the reason, since it is not in force. GUI thread only.
#include "zandrel_pro/burnin_config.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

class BurninSettingsPanel : public QWidget {
    Q_OBJECT
public:
    // Loads burnin.json and fills the controls from it; writes nothing.
    explicit BurninSettingsPanel(QWidget* parent = nullptr);

    // The settings last loaded or saved.
    const BurninConfig& config() const { return _config; }

signals:
    // A change of a control was saved to burnin.json.
    void config_changed();
    // "Preview now" was clicked.
    void preview_requested();

private:
    void _load_into_widgets();
    void _on_changed();

    BurninConfig _config;
    bool _loading = false;  // filling the controls saves nothing

    QCheckBox* _enabled = nullptr;
    QComboBox* _animation = nullptr;
    QLabel* _interval_label = nullptr;
    QSlider* _interval = nullptr;
    QLabel* _duration_label = nullptr;
    QSlider* _duration = nullptr;
    QPushButton* _preview = nullptr;
    QLabel* _save_error = nullptr;  // why the last change was not saved

    friend class TestBurninSettings;
};
