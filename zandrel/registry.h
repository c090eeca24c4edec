#pragma once
// Replaceable-class registry. Five core classes are never built by name:
// the main window, its gauge area, the settings sidebar and the About and
// Quit dialogs. Each construction looks up the slot's factory at that
// moment, so an edition that installs derived classes before start-up gets
// its own classes everywhere the core builds one.
//
// Classes built here are constructed in two phases: the constructor only
// stores its arguments, init() builds. A base constructor cannot reach a
// derived override; init() can.
//
// Each slot is defined beside its class, which is its core default: the
// main window and gauge area in window.cpp, the sidebar in settings.cpp, the
// About and Quit cards in cards.cpp.
#include <functional>
#include <utility>

class Config;
class QIcon;
class QWidget;
class Zandrel;
class AboutDialog;
class QuitDialog;
class GaugeArea;
class SettingsSidebar;
class SensorWorker;
class ProFront;

namespace registry {

template <class Base, class... Args>
class Slot {
public:
    using Factory = std::function<Base*(Args...)>;

    explicit Slot(Factory core_default) : _core(std::move(core_default)), _factory(_core) {}

    Base* create(Args... args) const { return _factory(std::forward<Args>(args)...); }
    void install(Factory f) { _factory = std::move(f); }
    void reset() { _factory = _core; }

private:
    Factory _core;
    Factory _factory;
};

// Builds a T through its two phases.
template <class T, class... Args>
T* build(Args&&... args)
{
    T* obj = new T(std::forward<Args>(args)...);
    obj->init();
    return obj;
}

using MainWindowSlot = Slot<Zandrel, Config&, const QIcon&>;
using AboutDialogSlot = Slot<AboutDialog, QWidget*>;
using QuitDialogSlot = Slot<QuitDialog, QWidget*>;
using GaugeAreaSlot = Slot<GaugeArea, Config&, QWidget*>;
using SettingsSidebarSlot = Slot<SettingsSidebar, Config&, SensorWorker*, QWidget*, ProFront*>;

MainWindowSlot& main_window();
AboutDialogSlot& about_dialog();
QuitDialogSlot& quit_dialog();
GaugeAreaSlot& gauge_area();
SettingsSidebarSlot& settings_sidebar();

}  // namespace registry
