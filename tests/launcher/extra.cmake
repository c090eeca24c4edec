# Test-only targets of the launcher's tests.

# Benchmarks (not ctest tests): run by hand, they print figures
# (bench_signal_end: through scripts/measure-signal-end.sh).
foreach(_bench bench_fps_strip bench_reskin bench_signal_end)
  add_executable(${_bench} ${CMAKE_CURRENT_LIST_DIR}/${_bench}.cpp)
  target_link_libraries(${_bench} PRIVATE zandrel_testsupport)
endforeach()

# The program's entry with a way for a test to close its window: runs of the
# whole program that end normally.
add_executable(entry_quit_helper ${CMAKE_CURRENT_LIST_DIR}/entry_quit_helper.cpp)
target_link_libraries(entry_quit_helper PRIVATE zandrel_launcher Qt6::GuiPrivate)
target_include_directories(entry_quit_helper PRIVATE "${CMAKE_CURRENT_LIST_DIR}/..")  # support/window_input.h
add_dependencies(launcher_tst_entry entry_quit_helper)
target_compile_definitions(launcher_tst_entry PRIVATE
  ZANDREL_ENTRY_QUIT_HELPER="$<TARGET_FILE:entry_quit_helper>")

# The Pro window's tests (and the alert pop-ups' over it) plug monitors in
# and out of the offscreen platform (tests/support/offscreen_screens.h)
# through its private interface; the sidebar's hands input to its window as
# the window system does (tests/support/window_input.h).
target_link_libraries(launcher_tst_pro_window PRIVATE Qt6::GuiPrivate)
target_link_libraries(launcher_tst_dashboard_geometry PRIVATE Qt6::GuiPrivate)
target_link_libraries(launcher_tst_pro_sidebar PRIVATE Qt6::GuiPrivate)
target_link_libraries(launcher_tst_alert_placement PRIVATE Qt6::GuiPrivate)

# Cost of the dashboard's one-second timers on the fixture hosts (not a
# test: it prints figures). Run: build/tests/bench_pro_dashboard
add_executable(bench_pro_dashboard ${CMAKE_CURRENT_LIST_DIR}/bench_pro_dashboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../support/opencount.cpp)
target_link_libraries(bench_pro_dashboard PRIVATE zandrel_testsupport)
set_target_properties(bench_pro_dashboard PROPERTIES ENABLE_EXPORTS ON)

# Opens the settings sidebar of the running program for its screenshots (not
# a test): scripts/screenshot-sidebar.sh and scripts/screenshot-core.sh
add_executable(open_sidebar ${CMAKE_CURRENT_LIST_DIR}/open_sidebar.cpp)
target_link_libraries(open_sidebar PRIVATE Qt6::Gui PkgConfig::XCB)

# A small system-tray host for the Xvfb display of the end-to-end run, so
# that the program docks its tray icon and is quit through its menu (not a
# test): scripts/e2e.sh
add_executable(tray_host ${CMAKE_CURRENT_LIST_DIR}/tray_host.cpp)
target_link_libraries(tray_host PRIVATE PkgConfig::XCB)

# The whole program on hostile files in the user's folders, on an Xvfb of
# the test's own: the program with the test ways in of entry_quit_helper,
# the windows found through xcb.
add_dependencies(launcher_tst_hostile_files entry_quit_helper)
target_compile_definitions(launcher_tst_hostile_files PRIVATE
  ZANDREL_ENTRY_QUIT_HELPER="$<TARGET_FILE:entry_quit_helper>")
target_link_libraries(launcher_tst_hostile_files PRIVATE PkgConfig::XCB)

# A user's wheel over the settings panel of the whole program, through
# xdotool on an Xvfb of the test's own: the program with the test ways in of
# entry_quit_helper.
add_dependencies(launcher_tst_x11_wheel entry_quit_helper grab_screen)
target_compile_definitions(launcher_tst_x11_wheel PRIVATE
  ZANDREL_ENTRY_QUIT_HELPER="$<TARGET_FILE:entry_quit_helper>"
  ZANDREL_GRAB_SCREEN="$<TARGET_FILE:grab_screen>")

# Watches the display while the program starts and prints when its window
# showed, drew at full size and last drew (not a test; needs the DAMAGE
# extension's client library, libxcb-damage0-dev): scripts/measure-startup.sh
pkg_check_modules(XCB_DAMAGE_WATCH QUIET IMPORTED_TARGET xcb-damage xcb)
if(XCB_DAMAGE_WATCH_FOUND)
  add_executable(startup_watch ${CMAKE_CURRENT_LIST_DIR}/startup_watch.cpp)
  target_link_libraries(startup_watch PRIVATE PkgConfig::XCB_DAMAGE_WATCH)
endif()

# The program's entry with a probe that lists the GUI thread's stalls over
# 16 ms during the start and a settled minute (not a test: it prints
# figures): scripts/measure-stalls.sh. Its own symbols are exported, so the
# stacks it takes name the program's functions.
add_executable(gui_stalls ${CMAKE_CURRENT_LIST_DIR}/gui_stalls.cpp)
target_link_libraries(gui_stalls PRIVATE zandrel_launcher)
set_target_properties(gui_stalls PROPERTIES ENABLE_EXPORTS ON)

# The whole program while a root set-up waits at its password prompt: the
# program with the test ways in of entry_quit_helper.
add_dependencies(launcher_tst_root_prompt entry_quit_helper)
target_compile_definitions(launcher_tst_root_prompt PRIVATE
  ZANDREL_ENTRY_QUIT_HELPER="$<TARGET_FILE:entry_quit_helper>")

# The whole program on a read-only and on a full home (mounts in a mount
# namespace of the test's own), on an Xvfb of the test's own: the program
# with the test ways in of entry_quit_helper, the screen saved by
# grab_screen when ZANDREL_SCREENSHOT_DIR is set.
add_dependencies(launcher_tst_unwritable_home entry_quit_helper grab_screen)
target_compile_definitions(launcher_tst_unwritable_home PRIVATE
  ZANDREL_ENTRY_QUIT_HELPER="$<TARGET_FILE:entry_quit_helper>"
  ZANDREL_GRAB_SCREEN="$<TARGET_FILE:grab_screen>")
