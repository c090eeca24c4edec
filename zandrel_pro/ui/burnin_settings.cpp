/*
 * Edits the burn-in settings with four controls and saves the whole record on every change. The
 * constructor loads the record, builds and connects the controls, then fills them through
 * _load_into_widgets, with _loading set so that the filling is not taken for a user's change.
 * After that each change goes through _on_changed, which builds a record from all four controls
 * and saves it. Success makes it the current _config and is announced; failure puts the controls
 * back to the old _config.
 */
#include "zandrel_pro/ui/burnin_settings.h"

#include "zandrel/card_box.h"
#include "zandrel/list_box.h"
#include "zandrel/logging.h"
#include "zandrel/numtext.h"
#include "zandrel/unsaved_note.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

ZANDREL_LOG_CATEGORY(lc_burnin_settings, "zandrel.pro.burnin_settings")

namespace {

// The choice list's text for each animation name.
const std::pair<const char*, const char*> ANIMATION_LABELS[] = {
    {"theme", "Theme (auto)"},
    {"matrix", "Matrix: green falling characters"},
    {"rain", "Rain: drops on glass"},
    {"wave", "Wave: flowing plasma"},
    {"space", "Space: shooting star through galaxies"},
};

// A name missing from the table is shown as it is, so an animation added to
// burnin_config::ANIMATIONS can still be chosen before it has a label here.
QString animation_label(const QString& key)
{
    for (const auto& [k, label] : ANIMATION_LABELS) {
        if (key == QLatin1String(k))
            return QString::fromUtf8(label);
    }
    return key;
}

// These bounds, in minutes and seconds, set the slider ranges and also limit the stored values
// before they are shown. Both uses must share them, or a label and its slider could disagree about
// what is possible.
constexpr int INTERVAL_MIN = 1;
constexpr int INTERVAL_MAX = 120;
constexpr int DURATION_MIN = 2;
constexpr int DURATION_MAX = 30;

const char* const TITLE_STYLE = "color: #fff; font-family: 'Inter', sans-serif; font-size: 16px; font-weight: bold;";
const char* const EXPLANATION_STYLE = "color: #9a93c0; font-family: 'Inter', sans-serif; font-size: 12px;";
const char* const CHECK_STYLE = "color: #ddd; font-family: 'Inter', sans-serif; font-size: 13px;";
const char* const SEPARATOR_STYLE = "color: #2a2445;";
const char* const FIELD_STYLE = "color: #ddd; font-family: 'Inter', sans-serif; font-size: 13px; font-weight: bold;";
const char* const LIST_STYLE =
    "QComboBox { color: #ddd; background: #1a1630; border: 1px solid #332e55; border-radius: 4px; padding: 6px;"
    " font-size: 13px; }";
const char* const VALUE_STYLE = "color: #aaa; font-family: 'Inter', sans-serif; font-size: 12px;";
const char* const ERROR_STYLE = "color: #ff6070; font-family: 'Inter', sans-serif; font-size: 12px;";
const char* const PREVIEW_STYLE =
    "QPushButton { background: #6457d4; color: #fff; border: none; border-radius: 6px; padding: 10px;"
    " font-size: 13px; font-weight: bold; }"
    " QPushButton:hover { background: #8d80ff; }"
    " QPushButton:disabled { background: #4a4570; color: #cfcbe6; }";

QLabel* styled_label(const QString& text, const char* style, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setStyleSheet(QString::fromLatin1(style));
    return l;
}

QString interval_text(int minutes)
{
    return QStringLiteral("Trigger every ") + numtext::integer(minutes) + QStringLiteral(" min");
}

QString duration_text(int seconds)
{
    return QStringLiteral("Animation runs for ") + numtext::integer(seconds) + QStringLiteral(" s");
}

// The slider position of a stored interval: the nearest whole minute (an
// exact half to the even one) within the slider's range. The value is
// bounded before it becomes an int: a cast of an infinite or huge double is
// undefined; a NaN (never loaded, but the fields are public) takes the
// record's default.
int interval_position(double minutes)
{
    // std::clamp would let a NaN through, since its comparisons are all false, and the cast below
    // would then be undefined.
    if (std::isnan(minutes))
        minutes = BurninConfig().interval_minutes;
    const double bounded = std::clamp(minutes, static_cast<double>(INTERVAL_MIN), static_cast<double>(INTERVAL_MAX));
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4; 0.25 has already been raised to 1
    // and 500 lowered to 120.
    return static_cast<int>(std::nearbyint(bounded));
}

}  // namespace

// The order matters: the controls get their entries and ranges before any signal is connected,
// since adding the first entry selects it and setting a range can move a slider, and either would
// otherwise save settings nobody chose. The filling comes last, once the labels can follow the
// sliders.
BurninSettingsPanel::BurninSettingsPanel(QWidget* parent) : QWidget(parent), _config(BurninConfig::load())
{
    // The controls scroll on a panel too low for them.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(cards::scroll_style());
    // Made without a parent because setWidget gives it to the scroll area. The controls below are
    // created with the panel as parent and move to this page when its layout takes them.
    auto* page = new QWidget();
    scroll->setWidget(page);
    outer->addWidget(scroll);
    auto* lay = new QVBoxLayout(page);
    lay->setContentsMargins(20, 20, 20, 20);
    lay->setSpacing(14);

    lay->addWidget(styled_label(QStringLiteral("Burn-in Prevention"), TITLE_STYLE, this));

    QLabel* explanation = styled_label(
        QStringLiteral("Periodically runs a full-screen animation to stop static gauges from burning into a 24/7 "
                       "display. Press Escape or click to dismiss."),
        EXPLANATION_STYLE, this);
    explanation->setWordWrap(true);
    lay->addWidget(explanation);

    _enabled = new QCheckBox(QStringLiteral("Enable burn-in prevention"), this);
    _enabled->setStyleSheet(QString::fromLatin1(CHECK_STYLE));
    lay->addWidget(_enabled);

    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Plain);
    separator->setStyleSheet(QString::fromLatin1(SEPARATOR_STYLE));
    lay->addWidget(separator);

    lay->addWidget(styled_label(QStringLiteral("Animation"), FIELD_STYLE, this));

    _animation = new ListBox(this);
    _animation->setStyleSheet(QString::fromLatin1(LIST_STYLE));
    // The visible text is only a label; the key stored as item data is what gets looked up on
    // loading and written on saving.
    for (const QString& key : burnin_config::ANIMATIONS)
        _animation->addItem(animation_label(key), key);
    lay->addWidget(_animation);

    _interval_label = styled_label(QString(), VALUE_STYLE, this);
    lay->addWidget(_interval_label);
    _interval = new QSlider(Qt::Horizontal, this);
    // A new slider stands at 0, so this already moves it to 1, and the duration slider's range
    // moves that one to 2.
    _interval->setRange(INTERVAL_MIN, INTERVAL_MAX);
    lay->addWidget(_interval);

    _duration_label = styled_label(QString(), VALUE_STYLE, this);
    lay->addWidget(_duration_label);
    _duration = new QSlider(Qt::Horizontal, this);
    _duration->setRange(DURATION_MIN, DURATION_MAX);
    lay->addWidget(_duration);

    _save_error = new UnsavedNote({QString::fromLatin1(unsaved::BURNIN_SETTINGS)}, this, [](const KeptFiles::Failure& f) {
        return UnsavedNote::not_saved(f, QStringLiteral("The settings in force are shown."));
    });
    _save_error->setObjectName(QStringLiteral("burninSaveError"));
    _save_error->setStyleSheet(QString::fromLatin1(ERROR_STYLE));
    lay->addWidget(_save_error);

    lay->addStretch();

    _preview = new QPushButton(QStringLiteral("Preview now"), this);
    _preview->setCursor(Qt::PointingHandCursor);
    _preview->setStyleSheet(QString::fromLatin1(PREVIEW_STYLE));
    lay->addWidget(_preview);

    // The labels follow their sliders always, also while the controls are
    // being filled; saving is gated by _loading.
    connect(_interval, &QSlider::valueChanged, this, [this](int v) { _interval_label->setText(interval_text(v)); });
    connect(_duration, &QSlider::valueChanged, this, [this](int v) { _duration_label->setText(duration_text(v)); });
    connect(_enabled, &QCheckBox::toggled, this, &BurninSettingsPanel::_on_changed);
    connect(_animation, &QComboBox::currentIndexChanged, this, &BurninSettingsPanel::_on_changed);
    connect(_interval, &QSlider::valueChanged, this, &BurninSettingsPanel::_on_changed);
    connect(_duration, &QSlider::valueChanged, this, &BurninSettingsPanel::_on_changed);
    connect(_preview, &QPushButton::clicked, this, &BurninSettingsPanel::preview_requested);

    _load_into_widgets();
}

// Fills the controls from _config, at construction and again after a failed save. Setting them
// emits the same signals as a user's change, and _loading makes _on_changed ignore those. The flag
// has to stay set until the last control is filled, or a half-filled record would be saved.
void BurninSettingsPanel::_load_into_widgets()
{
    _loading = true;
    _enabled->setChecked(_config.enabled);
    // findData gives -1 for an animation that is not in the list, and the first entry is then
    // selected.
    _animation->setCurrentIndex(std::max(0, _animation->findData(_config.animation)));
    _interval->setValue(interval_position(_config.interval_minutes));
    // A stored 45 is shown as 30. _config keeps the 45 until some control changes, when the values
    // on screen are saved for all four settings.
    _duration->setValue(std::clamp(_config.duration_seconds, DURATION_MIN, DURATION_MAX));
    // A slider that kept its value sent no change.
    _interval_label->setText(interval_text(_interval->value()));
    _duration_label->setText(duration_text(_duration->value()));
    _loading = false;
}

// Runs for each step of a dragged slider, so one drag can save and announce many times.
void BurninSettingsPanel::_on_changed()
{
    if (_loading)
        return;
    const BurninConfig cfg(_enabled->isChecked(), static_cast<double>(_interval->value()), _duration->value(),
                           _animation->currentData().toString());
    // A change that cannot be written is not in force (the scheduler reads
    // the file): the controls go back to what is, and the tab says why.
    if (const auto error = cfg.save()) {
        qCWarning(lc_burnin_settings).noquote() << QStringLiteral("cannot save %1: %2").arg(BurninConfig::path(), *error);
        // _config still holds the last settings in force, as it is replaced only after a
        // successful save. The signals sent by this refill come back to this method and end at the
        // _loading check.
        _load_into_widgets();
        return;
    }
    // Set before the signal, so that a listener calling config() gets the new settings.
    _config = cfg;
    emit config_changed();
}
