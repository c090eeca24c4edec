/*
 * Builds and runs the settings side panel: the settings page, an optional Pro page in the same
 * stack, and the card dialogs they open. Construction is a queue of steps that _begin_build()
 * fills and _run_build_steps() empties, at once through ensure_built() or in slices between
 * events, so a control exists only after its step has run. Edits go straight to Config through
 * handlers connected after the controls were filled. Screen changes return through a delayed
 * refresh that blocks the combo's signals. The FPS worker starts earlier, in init(), and is wired
 * to its panel when the Pro page is built.
 */
#include "zandrel/settings.h"

#include "zandrel/card_box.h"
#include "zandrel/cards.h"
#include "zandrel/config.h"
#include "zandrel/diag.h"
#include "zandrel/first_run.h"
#include "zandrel/list_box.h"
#include "zandrel/pro_front.h"
#include "zandrel/registry.h"
#include "zandrel/screens.h"
#include "zandrel/sensor_select.h"
#include "zandrel/unsaved_note.h"
#include "zandrel/wheel_guard.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace settings {

// The list counts from 1 while `i` counts from 0. Index 0 with a 1920 by 1080 area at x 0, named
// DP-1 and the default, gives "Monitor 1  1920×1080 (DP-1 +0) ★". The same screen with an empty
// area gives "Monitor 1  ?×? (DP-1) ★".
QString monitor_entry_text(int i, const QRect& available, const QString& name, const QString& manufacturer,
                           const QString& model, bool is_default)
{
    QString shown = name.trimmed();
    // Maker and model stand in for a blank name. The outer trim removes the joining space when one
    // of them is empty, and leaves an empty string when both are, which the next test catches.
    if (shown.isEmpty())
        shown = (manufacturer.trimmed() + QLatin1Char(' ') + model.trimmed()).trimmed();
    if (shown.isEmpty())
        shown = QStringLiteral("unavailable");
    QString size = QStringLiteral("?×?");
    QString pos;
    // An empty area has no usable size or position, so the question marks stay and no offset is
    // shown.
    if (!available.isEmpty()) {
        size = QString::number(available.width()) + QStringLiteral("×") + QString::number(available.height());
        const int x = available.x();
        // A negative number brings its own sign: x 1920 reads " +1920" and x -1920 reads " -1920".
        pos = x >= 0 ? QStringLiteral(" +") + QString::number(x) : QStringLiteral(" ") + QString::number(x);
    }
    return QStringLiteral("Monitor ") + QString::number(i + 1) + QStringLiteral("  ") + size + QStringLiteral(" (")
           + shown + pos + QLatin1Char(')') + (is_default ? QStringLiteral(" ★") : QString());
}

}  // namespace settings

namespace {

// The characters a list (a combo box) shows at least; longer entries are
// shortened on a narrow panel.
constexpr int NARROW_LIST_CHARS = 6;

// Set once on the panel by the first build step and inherited by the widgets inside it. The plain
// QWidget rule reaches child dialogs too, which is why the cards bring styles of their own.
const char* const PANEL_STYLE =
    "SettingsSidebar { background: #1a1630; }"
    " QWidget { background: #1a1630; color: #ccc; font-family: 'Inter'; }"
    " QSpinBox, QComboBox { background: #252040; border: 1px solid #443e70; border-radius: 4px;"
    " padding: 4px 8px; color: #eee; min-height: 24px; }"
    " QComboBox:disabled { color: #57527a; }"
    " QComboBox::drop-down { border: none; width: 20px; }"
    " QComboBox::down-arrow { width: 10px; height: 10px; }"
    " QComboBox QAbstractItemView { background: #252040; color: #eee; border: 1px solid #443e70;"
    " selection-background-color: #3d3870; selection-color: #fff; outline: none; }"
    " QSpinBox::up-button, QSpinBox::down-button { width: 16px; }"
    " QSlider::groove:horizontal { background: #332e55; height: 4px; border-radius: 2px; }"
    " QSlider::handle:horizontal { background: #7c6ef5; width: 14px; height: 14px; margin: -5px 0;"
    " border-radius: 7px; }"
    " QSlider::sub-page:horizontal { background: #7c6ef5; border-radius: 2px; }";

// The arrow buttons are given no height and the page areas no colour, which leaves just the handle
// visible.
const char* const SCROLL_STYLE =
    "QScrollArea { background: transparent; border: none; }"
    " QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
    " QScrollBar::handle:vertical { background: #443e70; border-radius: 4px; min-height: 24px; }"
    " QScrollBar::handle:vertical:hover { background: #7c6ef5; }"
    " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
    " QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }";

// A template: %1 is the resting background and has to be filled with arg() before use. The hover
// and disabled colours are the same for both callers' shades.
const char* const SMALL_BTN_STYLE =
    "QPushButton { background: %1; border: 1px solid #443e70; border-radius: 4px; padding: 4px 8px;"
    " color: #aaa; font-size: 11px; }"
    " QPushButton:hover { background: #3d3870; color: #fff; }"
    " QPushButton:disabled { background: #1a1630; color: #57527a; border-color: #332e55; }";

const char* const PRO_BTN_STYLE =
    "QPushButton { background: #2d2850; border: 1px solid #7c6ef5; border-radius: 4px; padding: 8px;"
    " color: #9080ff; font-weight: bold; }"
    " QPushButton:hover { background: #3d3870; color: #fff; border-color: #fff; }";

const char* const RESET_BTN_STYLE =
    "QPushButton { background: #2d2850; border: 1px solid #443e70; border-radius: 4px; padding: 8px;"
    " color: #aaa; }"
    " QPushButton:hover { background: #3d3870; color: #fff; }";

const char* const ABOUT_BTN_STYLE =
    "QPushButton { background: transparent; border: none; padding: 6px; color: #9a94c8; font-size: 11px; }"
    " QPushButton:hover { color: #9080ff; }";

const char* const BACK_BTN_STYLE =
    "QPushButton { background: #1a1630; border: none; border-bottom: 1px solid #332e55; border-radius: 0;"
    " padding: 10px 16px; color: #888; text-align: left; }"
    " QPushButton:hover { color: #fff; }";

// Unselected tabs carry a transparent bottom border of the same 2px as the selected one's, so
// selecting a tab colours the line without shifting its text.
const char* const PRO_TABS_STYLE =
    "QTabWidget::pane { border: none; }"
    " QTabBar::tab { background: #252040; color: #888; padding: 6px 10px; font-size: 11px;"
    " border-bottom: 2px solid transparent; }"
    " QTabBar::tab:selected { color: #9080ff; border-bottom: 2px solid #7c6ef5; }"
    " QTabBar::tab:hover { color: #ccc; }";

// Tied to the object name that add_wrap() sets. Without the "#wrap" selector the border and round
// corners would also appear on each widget inside the card.
const char* const WRAP_STYLE = "#wrap { background: #1a1630; border: 1px solid #443e70; border-radius: 12px; }";
const char* const TITLE_STYLE =
    "color: #ffffff; font-family: 'Inter'; font-size: 14px; font-weight: bold; background: transparent;";
const char* const MESSAGE_STYLE = "color: #aaaacc; font-family: 'Inter'; font-size: 12px; background: transparent;";

// The order matters: _build_ui() pairs these by position with its labels and loops over four
// entries. _reset() uses the same keys to find the buttons again.
const QString COLOR_KEYS[] = {QStringLiteral("bg_color"), QStringLiteral("inner_color"),
                              QStringLiteral("track_color"), QStringLiteral("tick_color")};

// _reset() passes over these keys, so the chosen and the default monitor outlive the loop that
// restores the defaults.
const QString MONITOR_KEYS[] = {QStringLiteral("screen_index"), QStringLiteral("default_screen_index"),
                                QStringLiteral("screen_uuid"), QStringLiteral("default_screen_uuid")};

QPushButton* primary_button(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setStyleSheet(cards::primary_button_style());
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// The dialog window itself stays see-through around its rounded card (the
// panel's QWidget rule would otherwise paint it).
void make_card_window(QDialog* dialog)
{
    dialog->setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    dialog->setAttribute(Qt::WA_TranslucentBackground);
    dialog->setModal(true);
    dialog->setObjectName(QStringLiteral("card"));
    // The rule names this one dialog by its object name, so the transparency does not spread to
    // the widgets inside it.
    dialog->setStyleSheet(QStringLiteral("QDialog#card { background: transparent; }"));
}

// Fills the dialog with one styled widget, a child of the dialog, and returns it without a layout.
// The caller installs one; zero outer margins let the card reach the window's edge.
QWidget* add_wrap(QDialog* dialog, const QString& style)
{
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* wrap = new QWidget(dialog);
    wrap->setObjectName(QStringLiteral("wrap"));
    wrap->setAttribute(Qt::WA_StyledBackground);
    wrap->setStyleSheet(style);
    outer->addWidget(wrap);
    return wrap;
}

QLabel* message_label(const QString& text, const char* style, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);  // may carry hardware names
    l->setStyleSheet(QLatin1String(style));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// Widgets made ready for their first showing per step of the build.
constexpr qsizetype WARM_STEP_WIDGETS = 32;

}  // namespace

// ---------------------------------------------------------------------------

namespace registry {

// The slot is created on the first call, and later calls return the same object. Its initial
// factory passes the arguments on to build<SettingsSidebar>, with the parent third and the Pro
// front last.
SettingsSidebarSlot& settings_sidebar()
{
    static SettingsSidebarSlot slot([](Config& c, SensorWorker* w, QWidget* p, ProFront* pro) -> SettingsSidebar* {
        return build<SettingsSidebar>(c, w, p, pro);
    });
    return slot;
}

}  // namespace registry

// ---------------------------------------------------------------------------

ColorButton::ColorButton(const QString& color, QWidget* parent) : QPushButton(parent)
{
    setFixedSize(48, 28);
    // Runs before the click is connected and emits nothing, so creating a button never looks like
    // a change of colour.
    set_color(color);
    connect(this, &QPushButton::clicked, this, &ColorButton::_pick);
}

// Stores and shows the colour without emitting color_changed. _reset() relies on this to display
// defaults it has already written; a colour picked by the user is announced in _pick().
void ColorButton::set_color(const QString& color)
{
    _color = color;
    setStyleSheet(QStringLiteral("background: %1; border: 1px solid #555; border-radius: 4px;").arg(color));
}

void ColorButton::_pick()
{
    const QColor c = QColorDialog::getColor(QColor(_color), this, QStringLiteral("Pick color"));
    // A cancelled dialog returns an invalid colour, and the old one stays with no signal sent.
    if (!c.isValid())
        return;
    // name() gives the "#rrggbb" form, so that is the text stored, whatever form the configured
    // colour had before.
    set_color(c.name());
    emit color_changed(_color);
}

// ---------------------------------------------------------------------------

SettingsSidebar::SettingsSidebar(Config& config, SensorWorker* worker, QWidget* parent, ProFront* pro)
    : QWidget(parent), _config(config), _worker(worker), _pro(pro)
{
}

// The tests on the worker run in order: stop() is called only for a worker that is still this
// panel's child and still running. If it reports success, the worker stays a child and is deleted
// with the others.
SettingsSidebar::~SettingsSidebar()
{
    // A settings page a build under way has not placed yet is not a child.
    if (_settings_page && !_settings_page->parentWidget())
        delete _settings_page;
    // The worker is a child of the panel: joined before the children go.
    // The window's end has asked it already and let it go when it did not
    // end in time; one that still does not end now is let go the same way,
    // never destroyed while it runs.
    if (!_fps_worker || _fps_worker->parent() != this || !_fps_worker->isRunning() || _fps_worker->stop())
        return;
    FpsWorkerBase* worker = _fps_worker;
    // Detached first, since the base destructor deletes whatever is still a child, and destroying
    // a running QThread aborts the program.
    worker->setParent(nullptr);
    // The worker now deletes itself when its thread ends. It may have ended just before this
    // connection was made, with its signal already gone, so the state is checked once more
    // afterwards. A second deleteLater() on the same object does no harm.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    if (worker->isFinished())
        worker->deleteLater();
}

// Has to run before the build: the Pro step reads _pro_page_error and _fps_worker, which are both
// set here. Without a Pro layer only the size and background settings are made.
void SettingsSidebar::init()
{
    setMinimumWidth(0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setAttribute(Qt::WA_StyledBackground);
    setAutoFillBackground(true);
    if (!_pro)
        return;
    // The Pro page's panels are looked up now and built with the page; the
    // FPS worker runs from now on (it feeds the session record and the
    // dashboard's strip as well), a child of the panel that reports from
    // its own thread.
    for (const QString& name : ProFront::panel_names()) {
        // The first panel class that cannot be had ends init() before a worker is created. The
        // kept error later makes the build hide the Pro button instead of trying the page.
        if (const ProFront::PanelClass cls = _pro->panel_class(name); !cls) {
            _pro_page_error = cls.error;
            diag::line(QStringLiteral("Pro page not built: ") + _pro_page_error);
            return;
        }
    }
    // May come back null, so each use of the worker tests it first.
    _fps_worker = _pro->create_fps_worker(this);
    if (_fps_worker)
        _fps_worker->start();
}

// Finishes the build before returning, also one that slices have begun: _begin_build() then does
// nothing and the remaining steps run here. A slice timer still pending finds an empty queue and
// just marks the panel built again.
void SettingsSidebar::ensure_built()
{
    // Not from inside a step of the build (it finishes on its own).
    if (_built || _in_build_step)
        return;
    _begin_build();
    _run_build_steps();
}

// Returns at once; the first slice runs when control is back in the event loop. The timer is bound
// to this object, so it does not fire once the panel is gone. A build already begun is left to
// whoever started it.
void SettingsSidebar::build_in_slices()
{
    if (_built || _build_begun)
        return;
    _begin_build();
    _slices_scheduled = true;
    QTimer::singleShot(0, this, [this] { _run_build_steps(BUILD_SLICE_MS); });
}

void SettingsSidebar::_begin_build()
{
    if (_build_begun)
        return;
    // Set before the first _build_step() call below. Until it is set, _build_step() runs its
    // argument on the spot instead of queueing it, and the order of the three steps would no
    // longer be under the queue's control.
    _build_begun = true;
    _build_step([this] {
        setStyleSheet(QLatin1String(PANEL_STYLE));
        _build_ui();
    });
    // Once the pages are complete (it may queue steps of its own).
    _build_step([this] { _finish_build(); });
    // Last, what the panel's first showing would do all at once: every
    // widget polished and asked its size (text laid out, fonts loaded), a
    // few at a time, each before the widgets that hold it.
    _build_step([this] {
        // Collected when this step runs, not when it is queued, so it sees the widgets the earlier
        // steps made. findChildren() lists a parent before its children; reversed, children come
        // first, and the panel itself is added last.
        QList<QWidget*> all = findChildren<QWidget*>();
        std::reverse(all.begin(), all.end());
        all.append(this);
        // Queues one step per group: 70 widgets give steps of 32, 32 and 6, as mid() stops at the
        // end of the list.
        for (qsizetype at = 0; at < all.size(); at += WARM_STEP_WIDGETS) {
            // Events are handled between slices, and a widget may be deleted there before its step
            // runs. The guarded pointer then reads null and the widget is skipped.
            QList<QPointer<QWidget>> part;
            for (QWidget* w : all.mid(at, WARM_STEP_WIDGETS))
                part.append(w);
            _build_step([part] {
                for (const QPointer<QWidget>& w : part)
                    if (w) {
                        w->ensurePolished();
                        (void)w->sizeHint();
                    }
            });
        }
    });
}

// Outside a build, before it begins or after it is done, the step runs at once. During one it is
// queued at _build_insert, which then moves on, so steps added together keep their order. A step
// added from inside a running step is always queued, never nested.
void SettingsSidebar::_build_step(std::function<void()> step)
{
    if (!_in_build_step && (_built || !_build_begun)) {
        step();
        return;
    }
    // New steps go ahead of those already waiting. With finish and warm-up waiting, _build_ui()
    // queues the Pro page and the page placement before them; the Pro step then queues its four
    // tabs before the placement, giving tabs, placement, finish, warm-up.
    const auto at = _build_steps.begin() + static_cast<std::ptrdiff_t>(std::min(_build_insert, _build_steps.size()));
    _build_steps.insert(at, std::move(step));
    ++_build_insert;
}

// A negative budget empties the queue in one go; otherwise the budget is the time in milliseconds
// after which the slice gives way to the event loop. A call made while a step is running returns
// at once, leaving the queue to the outer loop.
void SettingsSidebar::_run_build_steps(int budget_ms)
{
    if (_in_build_step)
        return;
    // This call came from the slice timer, which has now fired, so another one may be scheduled
    // below.
    if (budget_ms >= 0)
        _slices_scheduled = false;
    QElapsedTimer spent;
    spent.start();
    while (!_build_steps.empty()) {
        // Taken out of the queue before it runs, because the step may insert new steps into that
        // same queue.
        std::function<void()> step = std::move(_build_steps.front());
        _build_steps.pop_front();
        // Back to the front, so what this step queues runs next, ahead of the steps that were
        // waiting.
        _build_insert = 0;
        _in_build_step = true;
        step();
        _in_build_step = false;
        _build_insert = 0;
        // Tested after the step, so each slice makes progress even when one step alone exceeds the
        // budget. With a budget of 5 and steps of 3 ms, the slice ends after the second step, at 6
        // ms.
        if (budget_ms >= 0 && spent.elapsed() >= budget_ms)
            break;
    }
    if (_build_steps.empty()) {
        _built = true;
        return;
    }
    // Steps are left, so the next slice is scheduled. The flag keeps it to one pending timer at a
    // time.
    if (budget_ms >= 0 && !_slices_scheduled) {
        _slices_scheduled = true;
        QTimer::singleShot(0, this, [this] { _run_build_steps(BUILD_SLICE_MS); });
    }
}

void SettingsSidebar::take_focus()
{
    // No control of its own: the wheel still changes nothing unasked.
    setFocus(Qt::OtherFocusReason);
}

// Readings that arrive before the Pro page is built, or without a Pro layer, have no panel to go
// to and are dropped.
void SettingsSidebar::push_reading(double cpu_t, double gpu_t, double cpu_u, double mem, double gpu_vram)
{
    if (_session_panel)
        _session_panel->push(cpu_t, gpu_t, cpu_u, mem, gpu_vram);
}

// Runs as the first build step. It creates the settings page and fills its controls, then connects
// the handlers, and last queues the Pro page and the placement in the stack. The page has no
// parent until it is placed, which the destructor allows for.
void SettingsSidebar::_build_ui()
{
    // Scrolling the panel over a control scrolls on and changes no setting.
    wheel_guard::install(this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    _stack = new QStackedWidget(this);
    root->addWidget(_stack);

    // Page 0: the settings in a scroll area.
    _settings_page = new QWidget();
    auto* page_lay = new QVBoxLayout(_settings_page);
    page_lay->setContentsMargins(0, 0, 0, 0);
    page_lay->setSpacing(0);
    _scroll = new QScrollArea(_settings_page);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    // With no horizontal scrolling, anything wider than the panel would be out of reach. The last
    // step of the build therefore lets rows wrap and lists shrink.
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(QLatin1String(SCROLL_STYLE));
    page_lay->addWidget(_scroll);
    // Under the scrolling settings, always in sight: while a save of these
    // settings (or of the CPU fan chosen here) fails.
    auto* unsaved = new UnsavedNote({QString::fromLatin1(unsaved::SETTINGS), QString::fromLatin1(unsaved::CPU_FAN_CHOICE)},
                                    _settings_page, [](const KeptFiles::Failure& f) {
                                        return f.what == QLatin1String(unsaved::SETTINGS)
                                                   ? UnsavedNote::named(f)
                                                         + QStringLiteral(" The changes are in force, and saving is "
                                                                          "tried again.")
                                                   : UnsavedNote::named(f);
                                    });
    unsaved->setObjectName(QStringLiteral("settingsUnsaved"));
    unsaved->setContentsMargins(16, 6, 16, 8);
    page_lay->addWidget(unsaved);

    auto* content = new QWidget();
    _content_layout = new QVBoxLayout(content);
    QVBoxLayout* lay = _content_layout;
    lay->setContentsMargins(16, 48, 16, 16);
    lay->setSpacing(6);

    auto* title = new QLabel(QStringLiteral("Settings"), content);
    title->setStyleSheet(QStringLiteral("color: #fff; font-size: 16px; font-weight: bold; margin-bottom: 4px;"));
    lay->addWidget(title);

    auto* line = new QFrame(content);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: #332e55; margin-bottom: 4px;"));
    lay->addWidget(line);

    _form = new QFormLayout();
    QFormLayout* form = _form;
    form->setVerticalSpacing(8);
    form->setLabelAlignment(Qt::AlignLeft);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    // DISPLAY
    _section(form, QStringLiteral("Display"));
    _screen_combo = new ListBox(content);
    _screen_signal_conns.clear();
    _screen_refresh_pending = false;
    // Needs _screen_combo to exist, since it reads the current row. On the new, empty list that
    // row is -1, which the refresh turns into the first entry.
    _refresh_combo_items();
    // The stored uuid decides, as a monitor's position in the list can change between starts. The
    // stored index is the fallback when no connected screen has that uuid.
    const QList<QScreen*> screens = QGuiApplication::screens();
    int wanted = 0;
    if (const auto found = screens::find_index_by_uuid(screens, _config.get(QStringLiteral("screen_uuid")).to_text()))
        wanted = *found;
    else
        wanted = static_cast<int>(_config.get(QStringLiteral("screen_index")).to_int());
    // Keeps a stored index within the list: index 2 with two monitors selects row 1. With no
    // screens the upper limit is 0 rather than -1.
    _screen_combo->setCurrentIndex(std::min(wanted, std::max(static_cast<int>(screens.size()) - 1, 0)));
    form->addRow(QStringLiteral("Monitor"), _screen_combo);

    _set_default_btn = new QPushButton(QStringLiteral("Set as default"), content);
    _set_default_btn->setStyleSheet(QString::fromLatin1(SMALL_BTN_STYLE).arg(QLatin1String("#2d2850")));
    // The empty label takes up the label column, which places the button under the monitor list.
    form->addRow(new QLabel(QString(), content), _set_default_btn);

    // SAMPLING
    _section(form, QStringLiteral("Sampling"));
    _poll_spin = new QSpinBox(content);
    _poll_spin->setRange(100, 10000);
    _poll_spin->setSingleStep(100);
    _poll_spin->setSuffix(QStringLiteral(" ms"));
    // Clamped as a 64-bit number before the cast, so a huge stored value becomes 10000 instead of
    // wrapping. A stored 50 shows as 100, but the configuration keeps 50 until the value is
    // edited, as no handler is connected yet.
    _poll_spin->setValue(static_cast<int>(std::clamp<qint64>(_config.get(QStringLiteral("poll_ms")).to_int(), 100, 10000)));
    form->addRow(QStringLiteral("Poll rate"), _poll_spin);

    _smooth_spin = new QSpinBox(content);
    _smooth_spin->setRange(1, 60);
    _smooth_spin->setSingleStep(1);
    _smooth_spin->setSuffix(QStringLiteral(" samples"));
    // Clamped in the same way: a stored 0 shows as 1 and a stored 100 as 60.
    _smooth_spin->setValue(static_cast<int>(std::clamp<qint64>(_config.get(QStringLiteral("smooth_n")).to_int(), 1, 60)));
    form->addRow(QStringLiteral("Smoothing"), _smooth_spin);

    // COLORS
    _colors_header = _section(form, QStringLiteral("Colors"));
    const QString color_labels[] = {QStringLiteral("Background"), QStringLiteral("Inner circle"),
                                    QStringLiteral("Arc track"), QStringLiteral("Tick marks")};
    for (int i = 0; i < 4; ++i) {
        auto* b = new ColorButton(_config.get(COLOR_KEYS[i]).to_text(), content);
        // Kept by key, so the handlers below and _reset() find the button that belongs to a
        // setting.
        _color_btns[COLOR_KEYS[i]] = b;
        form->addRow(color_labels[i], b);
    }

    // SENSORS
    _section(form, QStringLiteral("Sensors"));
    const QString small_style = QString::fromLatin1(SMALL_BTN_STYLE).arg(QLatin1String("#252040"));
    auto* sources_btn = new QPushButton(QStringLiteral("Sensor Sources..."), content);
    sources_btn->setStyleSheet(small_style);
    form->addRow(QStringLiteral("Sources"), sources_btn);
    auto* gpu_btn = new QPushButton(QStringLiteral("Re-detect GPU"), content);
    gpu_btn->setStyleSheet(small_style);
    form->addRow(QStringLiteral("GPU"), gpu_btn);

    lay->addLayout(form);
    lay->addStretch();

    if (_pro) {
        _pro_btn = new QPushButton(QStringLiteral("Pro Features →"), content);
        _pro_btn->setStyleSheet(QLatin1String(PRO_BTN_STYLE));
        lay->addWidget(_pro_btn);
    }
    _reset_btn = new QPushButton(QStringLiteral("Reset to defaults"), content);
    _reset_btn->setStyleSheet(QLatin1String(RESET_BTN_STYLE));
    lay->addWidget(_reset_btn);
    _about_btn = new QPushButton(QStringLiteral("About"), content);
    _about_btn->setStyleSheet(QLatin1String(ABOUT_BTN_STYLE));
    lay->addWidget(_about_btn, 0, Qt::AlignHCenter);

    // The scroll area takes ownership of the content and, being resizable, keeps it as wide as its
    // viewport.
    _scroll->setWidget(content);
    // The page goes into the stack with the build's last step, unless a
    // derived panel has put it elsewhere by then: it takes the panel's style
    // once, where it stays.

    // Change handlers, connected only now: building writes nothing.
    connect(_screen_combo, &QComboBox::currentIndexChanged, this, &SettingsSidebar::_on_screen_changed);
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (gui) {
        // Screens added, removed or made primary lead to the same delayed refresh. Changes in a
        // screen's geometry are connected for each screen in _refresh_combo_items().
        connect(gui, &QGuiApplication::screenAdded, this, &SettingsSidebar::_on_screens_changed);
        connect(gui, &QGuiApplication::screenRemoved, this, &SettingsSidebar::_on_screens_changed);
        connect(gui, &QGuiApplication::primaryScreenChanged, this, &SettingsSidebar::_on_screens_changed);
    }
    connect(_set_default_btn, &QPushButton::clicked, this, &SettingsSidebar::_save_default_monitor);
    connect(_poll_spin, &QSpinBox::valueChanged, this,
            [this](int v) { _config.set(QStringLiteral("poll_ms"), v); });
    connect(_smooth_spin, &QSpinBox::valueChanged, this,
            [this](int v) { _config.set(QStringLiteral("smooth_n"), v); });
    for (const QString& key : COLOR_KEYS)
        connect(_color_btns[key], &ColorButton::color_changed, this,
                [this, key](const QString& c) { _config.set(key, c); });
    connect(sources_btn, &QPushButton::clicked, this, &SettingsSidebar::_open_sensor_select);
    connect(gpu_btn, &QPushButton::clicked, this, &SettingsSidebar::_reset_gpu_detection);
    connect(_reset_btn, &QPushButton::clicked, this, &SettingsSidebar::_reset);
    connect(_about_btn, &QPushButton::clicked, this, &SettingsSidebar::_show_about);

    // Page 1: the Pro page, with a Pro layer only; a step of its own (its
    // panels may queue theirs).
    if (_pro)
        _build_step([this] {
            // An error kept by init() skips the attempt. _build_pro_page() can still fail by
            // itself and return null, and both cases end with the button hidden.
            QWidget* pro_page = _pro_page_error.isEmpty() ? _build_pro_page() : nullptr;
            if (pro_page) {
                _stack->addWidget(pro_page);
                // Connected only when there is a page to switch to; until this step has run, a
                // click on the button does nothing.
                connect(_pro_btn, &QPushButton::clicked, this,
                        [this, pro_page] { _stack->setCurrentWidget(pro_page); });
            } else {
                _pro_btn->hide();  // nothing to show
            }
        });
    // Queued after the Pro page, so the settings page is inserted at index 0, ahead of it. The
    // back button depends on that index. Inserting leaves the current page as it was, which could
    // be the Pro page, so index 0 is then selected explicitly.
    _build_step([this] {
        if (!_settings_page->parentWidget())
            _stack->insertWidget(0, _settings_page);
        _stack->setCurrentIndex(0);
        // On a narrow panel a row's control goes under its label rather than
        // past the panel's edge, and a list shows its long entries shortened.
        for (QFormLayout* f : findChildren<QFormLayout*>())
            f->setRowWrapPolicy(QFormLayout::WrapLongRows);
        for (QComboBox* c : findChildren<QComboBox*>()) {
            // The width a list asks for now follows from the minimum length set next instead of
            // from its longest entry; a long monitor name would otherwise force the panel wide.
            c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            c->setMinimumContentsLength(NARROW_LIST_CHARS);
        }
    });
}

// Returns the page, already in the stack, or null with the reason in the diagnostic log. Until the
// panels are checked they are held by `made`, so an early return deletes those already
// constructed. No member is set before that point.
QWidget* SettingsSidebar::_build_pro_page()
{
    // 1. The panel classes, by name, and the panels they make, each of the
    // type the page wires.
    std::unique_ptr<QWidget> made[4];
    // The order of the names fixes the meaning of each index: 0 is Sessions, 1 History, 2 Health
    // and 3 FPS.
    const QStringList& names = ProFront::panel_names();
    for (int i = 0; i < 4; ++i) {
        ProFront::PanelClass cls = _pro->panel_class(names[i]);
        if (!cls) {
            diag::line(QStringLiteral("Pro page not built: ") + cls.error);
            return nullptr;
        }
        made[i].reset(cls.construct());
    }
    // Three panels have signals or slots the page connects, so their types are checked. The Health
    // panel is used as a plain widget and needs no cast.
    auto* session = qobject_cast<SessionPanelBase*>(made[0].get());
    auto* history = qobject_cast<HistoryPanelBase*>(made[1].get());
    auto* fps = qobject_cast<FpsPanelBase*>(made[3].get());
    if (!session || !history || !fps) {
        diag::line(QStringLiteral("Pro page not built: the Pro package's panels are not the page's"));
        return nullptr;
    }

    // 2. The page and its way back; in the stack from the start, so that
    // each panel takes the panel's style once, as it enters.
    auto* page = new QWidget(_stack);
    auto* lay = new QVBoxLayout(page);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    _back_btn = new QPushButton(QStringLiteral("← Settings"), page);
    _back_btn->setStyleSheet(QLatin1String(BACK_BTN_STYLE));
    lay->addWidget(_back_btn);
    connect(_back_btn, &QPushButton::clicked, this, [this] { _stack->setCurrentIndex(0); });

    // 3. The tabs.
    _pro_tabs = new QTabWidget(page);
    _pro_tabs->setStyleSheet(QLatin1String(PRO_TABS_STYLE));

    // 4. The panels, in tab order.
    made[0].release();
    made[1].release();
    made[3].release();
    _session_panel = session;
    // The panels are out of their smart pointers but have no parent yet. The tab steps queued at
    // the end take them over, so no return may be added between here and there.
    _history_panel = history;
    _health_panel = made[2].release();
    _fps_panel = fps;

    // 5. A stored session refreshes the history; the Sessions panel may ask
    // to see it. Every reading goes to the Sessions panel (push_reading).
    connect(_session_panel, &SessionPanelBase::session_stored, _history_panel, &HistoryPanelBase::refresh);
    connect(_session_panel, &SessionPanelBase::history_requested, this, &SettingsSidebar::_on_history_requested);

    // 6. The FPS worker, running since the panel was made (init()), to the
    // FPS panel; it reports from its own thread.
    if (_fps_worker) {
        // The signals are emitted in the worker's thread while the panel lives in this one, so Qt
        // queues them and the panel's slots run here.
        connect(_fps_worker, &FpsWorkerBase::fps_updated, _fps_panel, &FpsPanelBase::push);
        connect(_fps_worker, &FpsWorkerBase::connection_lost, _fps_panel, &FpsPanelBase::on_connection_lost);
        connect(_fps_worker, &FpsWorkerBase::log_dir_problem, _fps_panel, &FpsPanelBase::on_log_dir_problem);
    }

    // 7. The tabs in order, a step each: a panel takes its style as it
    // enters the page, the largest part of its cost. One that never enters
    // (the panel goes before the build is done) goes with its step.
    lay->addWidget(_pro_tabs);
    const std::pair<QWidget*, QString> tabs[] = {{_session_panel, QStringLiteral("Sessions")},
                                                 {_history_panel, QStringLiteral("History")},
                                                 {_health_panel, QStringLiteral("Health")},
                                                 {_fps_panel, QStringLiteral("FPS")}};
    for (const auto& [panel, title] : tabs) {
        // A queued step is a std::function, which must be copyable, so the panel is held by a
        // shared pointer instead of a unique one. The deleter deletes the panel only while it has
        // no parent; once addTab() has given it one, dropping the step leaves it alone.
        std::shared_ptr<QWidget> waiting(panel, [](QWidget* w) {
            if (!w->parent())
                delete w;
        });
        // The title is captured by initialiser because a lambda cannot portably capture a
        // structured binding by name in C++17. Each step adds one tab, and the queue keeps them in
        // the order of the table.
        _build_step([this, waiting, title = title] { _pro_tabs->addTab(waiting.get(), title); });
    }
    return page;
}

// Changes only the tab, not the page of the stack: the request comes from the Sessions panel,
// which sits on the Pro page already.
void SettingsSidebar::_on_history_requested()
{
    if (_pro_tabs && _history_panel)
        _pro_tabs->setCurrentWidget(_history_panel);
}

QLabel* SettingsSidebar::_section(QFormLayout* form, const QString& text)
{
    // Made without a parent; it gets one when the form joins the page's layout. Added without a
    // field, it spans both columns.
    auto* header = new QLabel(text.toUpper());
    header->setStyleSheet(
        QStringLiteral("color: #9080ff; font-size: 10px; font-weight: bold; letter-spacing: 2px; margin-top: 10px;"));
    form->addRow(header);
    return header;
}

void SettingsSidebar::_centre(QDialog* dialog) const
{
    // The size must be final before the position is worked out, otherwise the card would be
    // centred by its old size and grow off centre.
    dialog->adjustSize();
    QRect r = dialog->frameGeometry();
    r.moveCenter(mapToGlobal(rect().center()));
    dialog->move(r.topLeft());
}

// Prepares the card but does not show it; the callers run exec() afterwards. The style comes first
// because it can change the size that _centre() measures, and the fit to the screen comes last
// because centring on a panel near an edge can push the card out.
void SettingsSidebar::_show_card(QDialog* dialog) const
{
    // In the active theme's colours, centred on the sidebar, on screen.
    cards::apply_skin(dialog);
    _centre(dialog);
    cards::fit_to_screen(dialog);
}

// Returns the parts of an unfinished card. The title is created but not yet in the layout, so the
// caller adds it first, then its own rows. The caller also owns the dialog and has to delete it;
// being a child of the panel, it would otherwise stay until the panel goes.
SettingsSidebar::PremiumDialog SettingsSidebar::_premium_dialog(const QString& title_text)
{
    PremiumDialog d;
    d.dialog = new QDialog(this);
    make_card_window(d.dialog);
    d.wrap = add_wrap(d.dialog, QLatin1String(WRAP_STYLE)
                                    + QStringLiteral(" QWidget { color: #ccc; font-family: 'Inter'; }"));
    auto* lay = new QVBoxLayout(d.wrap);
    lay->setContentsMargins(28, 24, 28, 24);
    d.title = new QLabel(title_text, d.wrap);
    d.title->setStyleSheet(QLatin1String(TITLE_STYLE));
    return d;
}

// ---------------------------------------------------------------------------
// Monitor selection

void SettingsSidebar::_on_screen_changed(int index)
{
    // Assumes the rows follow the order of screens(), as _refresh_combo_items() fills them. The
    // list may have changed since then, or the index may be -1 for no selection, so it is checked
    // against the present screens.
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (index < 0 || index >= screens.size())
        return;
    _config.set(QStringLiteral("screen_index"), index);
    // Stored along with the index: the uuid finds the same monitor after the order has changed,
    // and the index serves when the uuid is not found.
    _config.set(QStringLiteral("screen_uuid"), screens::screen_uuid(screens[index]));
}

// One change of the monitor setup can send several signals. The first starts a 50 ms wait and the
// others within it are dropped, so the list is rebuilt once for the group.
void SettingsSidebar::_on_screens_changed()
{
    if (_screen_refresh_pending)
        return;
    _screen_refresh_pending = true;
    QTimer::singleShot(50, this, &SettingsSidebar::_do_screens_changed);
}

void SettingsSidebar::_do_screens_changed()
{
    // Cleared before the work, so a change that arrives from now on schedules another refresh
    // instead of being lost.
    _screen_refresh_pending = false;
    const QString uuid = _config.get(QStringLiteral("screen_uuid")).to_text();
    _refresh_combo_items();
    if (const auto idx = screens::find_index_by_uuid(QGuiApplication::screens(), uuid)) {
        // The same monitor may have a new row now. Selecting it is not a choice by the user, so
        // the signal is blocked and nothing is written. If the monitor is not connected, the row
        // kept by the refresh and the stored uuid both stay.
        const QSignalBlocker block(_screen_combo);
        _screen_combo->setCurrentIndex(*idx);
    }
}

void SettingsSidebar::_refresh_combo_items()
{
    const QString default_uuid = _config.get(QStringLiteral("default_screen_uuid")).to_text();
    // Read before clear(), which resets the current row to -1.
    const int remembered = _screen_combo->currentIndex();

    // Screens that stay connected would otherwise gain another pair of connections with each
    // refresh and report one change many times over.
    for (const QMetaObject::Connection& c : std::as_const(_screen_signal_conns))
        QObject::disconnect(c);  // false for a connection already gone: ignored
    _screen_signal_conns.clear();

    // Clearing and refilling move the current row. Unblocked, that would run _on_screen_changed()
    // and overwrite the stored monitor. The block lasts to the end of the function and so covers
    // the final selection as well.
    const QSignalBlocker block(_screen_combo);
    _screen_combo->clear();
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) {
        QScreen* s = screens[i];
        // With no default saved the uuid is empty, and without the first test a screen that has no
        // uuid either would get the star.
        const bool is_default = !default_uuid.isEmpty() && screens::screen_uuid(s) == default_uuid;
        _screen_combo->addItem(settings::monitor_entry_text(i, s->availableGeometry(), s->name(), s->manufacturer(),
                                                            s->model(), is_default));
        _screen_signal_conns << connect(s, &QScreen::geometryChanged, this, &SettingsSidebar::_on_screens_changed);
        _screen_signal_conns << connect(s, &QScreen::virtualGeometryChanged, this,
                                        &SettingsSidebar::_on_screens_changed);
    }
    _screen_combo->setCurrentIndex(std::max(remembered, 0));
}

// Saves the monitor selected in the list, by index and uuid. The list is then rebuilt because the
// star is part of each entry's text; the selected row is kept.
void SettingsSidebar::_save_default_monitor()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    const int i = _screen_combo->currentIndex();
    if (i >= 0 && i < screens.size()) {
        _config.set(QStringLiteral("default_screen_index"), i);
        _config.set(QStringLiteral("default_screen_uuid"), screens::screen_uuid(screens[i]));
    }
    _refresh_combo_items();
}

// ---------------------------------------------------------------------------
// Card dialogs

void SettingsSidebar::_open_sensor_select()
{
    PremiumDialog d = _premium_dialog(QStringLiteral("Sensor Sources"));
    // Deletes the dialog when the function ends, after exec() has returned. Deleting it also takes
    // it off the panel's list of children, so it is not deleted twice.
    std::unique_ptr<QDialog> owner(d.dialog);
    // The cast holds because _premium_dialog() always installs a QVBoxLayout on the wrap.
    auto* lay = static_cast<QVBoxLayout*>(d.wrap->layout());
    lay->setSpacing(14);
    lay->addWidget(d.title);
    // Choices made here are written to the configuration as they are made, so Close has nothing to
    // save and cannot undo them.
    lay->addWidget(new SensorSelectWidget(_config, d.wrap));
    auto* row = new QHBoxLayout();
    row->addStretch();
    auto* close = primary_button(QStringLiteral("Close"), d.wrap);
    connect(close, &QPushButton::clicked, d.dialog, &QDialog::accept);
    row->addWidget(close);
    lay->addLayout(row);
    _show_card(d.dialog);
    d.dialog->exec();
}

// The configuration is updated before the card opens, so closing the card in any way does not
// cancel the result. No GPU changes nothing, one GPU is applied directly, and with several the
// choice is left to the next start.
void SettingsSidebar::_reset_gpu_detection()
{
    const std::vector<GpuCandidate> gpus = first_run::detect_gpus();
    QString message;
    QString second;
    if (gpus.empty()) {
        message = QStringLiteral("No GPU detected.\nCheck your drivers and try again.");
    } else if (gpus.size() == 1) {
        message = QStringLiteral("Found: ") + gpus.front().name;
        second = QStringLiteral("Restart the app to apply.");
        first_run::apply_gpu(_config, gpus.front());
        // Marks the choice as made, also after an earlier run with several GPUs had set this to
        // false.
        _config.set(QStringLiteral("first_run_done"), true);
    } else {
        QStringList lines;
        for (const GpuCandidate& g : gpus)
            lines << QStringLiteral("• ") + g.name;
        message = QStringLiteral("Found ") + QString::number(gpus.size()) + QStringLiteral(" GPUs:\n")
                  + lines.join(QLatin1Char('\n'));
        // The next start brings the first-run chooser back.
        second = QStringLiteral("Restart the app to choose which GPU to monitor: it asks again at the next start, as on "
                                "the first one.");
        _config.set(QStringLiteral("first_run_done"), false);
    }

    PremiumDialog d = _premium_dialog(QStringLiteral("GPU Detection"));
    std::unique_ptr<QDialog> owner(d.dialog);
    auto* lay = static_cast<QVBoxLayout*>(d.wrap->layout());
    lay->setSpacing(12);
    lay->addWidget(d.title);
    auto* msg = message_label(message, MESSAGE_STYLE, d.wrap);
    msg->setWordWrap(true);
    lay->addWidget(msg);
    // Empty when no GPU was found, as there is nothing a restart would apply.
    if (!second.isEmpty())
        lay->addWidget(message_label(
            second, "color: #9a94c8; font-family: 'Inter'; font-size: 11px; background: transparent;", d.wrap));
    auto* row = new QHBoxLayout();
    row->addStretch();
    auto* ok = primary_button(QStringLiteral("OK"), d.wrap);
    connect(ok, &QPushButton::clicked, d.dialog, &QDialog::accept);
    row->addWidget(ok);
    lay->addLayout(row);
    _show_card(d.dialog);
    d.dialog->exec();
}

void SettingsSidebar::_show_about()
{
    // Made through the registry's slot rather than directly, with the panel as parent. The unique
    // pointer deletes it as soon as it is closed. It is only centred, without the skin and the fit
    // to the screen that _show_card() gives the other cards.
    std::unique_ptr<AboutDialog> dlg(registry::about_dialog().create(this));
    _centre(dlg.get());
    dlg->exec();
}

// _reset() calls this when the card is complete but not yet measured, so anything done to the
// dialog, wrap or title here counts in the size it is centred by.
void SettingsSidebar::_prepare_reset_dialog(const PremiumDialog&)
{
    // The core's card keeps its own look.
}

// Asks first, then works in a fixed order: the configuration, the monitor, and the controls that
// show them. It uses the controls directly, so the panel must be built, which holds when the call
// comes from its own button.
void SettingsSidebar::_reset()
{
    // 1. The confirmation card.
    auto dialog = std::make_unique<QDialog>(this);
    make_card_window(dialog.get());
    QWidget* wrap = add_wrap(dialog.get(), QLatin1String(WRAP_STYLE));
    auto* lay = new QVBoxLayout(wrap);
    lay->setContentsMargins(28, 24, 28, 24);
    lay->setSpacing(14);
    auto* title = new QLabel(QStringLiteral("Reset to defaults"), wrap);
    title->setStyleSheet(QLatin1String(TITLE_STYLE));
    title->setAlignment(Qt::AlignCenter);
    lay->addWidget(title);
    lay->addWidget(message_label(QStringLiteral("All settings will be reset.\nYour monitor preference will be kept."),
                                 MESSAGE_STYLE, wrap));
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), wrap);
    cancel->setStyleSheet(cards::plain_button_style());
    cancel->setCursor(Qt::PointingHandCursor);
    auto* reset = new QPushButton(QStringLiteral("Reset"), wrap);
    reset->setStyleSheet(cards::danger_button_style());
    reset->setCursor(Qt::PointingHandCursor);
    connect(cancel, &QPushButton::clicked, dialog.get(), &QDialog::reject);
    connect(reset, &QPushButton::clicked, dialog.get(), &QDialog::accept);
    row->addWidget(cancel);
    row->addWidget(reset);
    lay->addLayout(row);

    // 2. Anything but acceptance changes nothing.
    _prepare_reset_dialog({dialog.get(), wrap, title});
    _centre(dialog.get());
    // Escape ends the dialog as rejected, just like Cancel.
    if (dialog->exec() != QDialog::Accepted)
        return;
    // Removed now rather than at the end of the function, so the card is gone before the settings
    // change.
    dialog.reset();

    // 3. Every key back to its default, the monitor keys excepted.
    const auto defaults = DEFAULTS.items();  // a copy: handlers of `changed` may read the table
    for (const auto& [key, value] : defaults) {
        // Leaves the four monitor keys as they are, including the saved default that the next step
        // reads.
        if (std::find(std::begin(MONITOR_KEYS), std::end(MONITOR_KEYS), key) != std::end(MONITOR_KEYS))
            continue;
        _config.set(key, value);
    }

    // 4. Back to the saved default monitor, if there is one.
    const ConfigValue default_index = _config.get(QStringLiteral("default_screen_index"));
    if (!default_index.is_null()) {
        _config.set(QStringLiteral("screen_index"), default_index);
        // The saved index may be from a time with more monitors: 2 with two rows gives row 1. An
        // empty list gives -1, which selects nothing.
        const int row_index = static_cast<int>(std::min<qint64>(default_index.to_int(), _screen_combo->count() - 1));
        // Signals are not blocked here. If the row changes, _on_screen_changed() stores the index
        // and uuid of the monitor now selected.
        _screen_combo->setCurrentIndex(row_index);
    }

    // 5. Show the defaults.
    _poll_spin->setValue(static_cast<int>(DEFAULTS.find(QStringLiteral("poll_ms"))->to_int()));
    // A spin box whose value changes runs its handler and writes the same default again. The
    // colour buttons below send no signal, so their values come from the loop above alone.
    _smooth_spin->setValue(static_cast<int>(DEFAULTS.find(QStringLiteral("smooth_n"))->to_int()));
    for (const QString& key : COLOR_KEYS)
        _color_btns[key]->set_color(DEFAULTS.find(key)->to_text());

    // 6.
    _refresh_combo_items();
}
