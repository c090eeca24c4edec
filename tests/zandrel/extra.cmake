# Test-only targets of the core's tests.

# The fake NVML (see fake_nvml.cpp for its configuration file). Every test
# process loads it in place of the real library: testenv points
# ZANDREL_NVML_LIB at it, so no test ever reaches a real NVIDIA driver.
add_library(fake_nvml SHARED ${CMAKE_CURRENT_LIST_DIR}/fake_nvml.cpp)
set_target_properties(fake_nvml PROPERTIES CXX_VISIBILITY_PRESET hidden OUTPUT_NAME fake-nvidia-ml)
target_compile_definitions(zandrel_testsupport PUBLIC ZANDREL_FAKE_NVML_LIB="$<TARGET_FILE:fake_nvml>")
add_dependencies(zandrel_testsupport fake_nvml)

# The cost of one sensor poll (not a test: run it by hand).
add_executable(bench_sensor_poll ${CMAKE_CURRENT_LIST_DIR}/bench_sensor_poll.cpp ${CMAKE_CURRENT_LIST_DIR}/../support/opencount.cpp)
target_link_libraries(bench_sensor_poll PRIVATE zandrel_core)
target_include_directories(bench_sensor_poll PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_compile_definitions(bench_sensor_poll PRIVATE
  ZANDREL_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
  ZANDREL_FAKE_NVML_LIB="$<TARGET_FILE:fake_nvml>")
set_target_properties(bench_sensor_poll PROPERTIES ENABLE_EXPORTS ON)
add_dependencies(bench_sensor_poll fake_nvml)

# Tests that plug monitors in and out of the offscreen platform at run time
# (tests/support/offscreen_screens.h), or hand input to a window as the window
# system does (tests/support/window_input.h), use its private interface.
foreach(_t zandrel_tst_settings zandrel_tst_app zandrel_tst_screens zandrel_tst_card_box zandrel_tst_wheel_guard
    zandrel_tst_focus_order zandrel_tst_focus_ring)
  target_link_libraries(${_t} PRIVATE Qt6::GuiPrivate)
endforeach()
# The display probe's test connects to its X server as Qt would.
target_link_libraries(zandrel_tst_app PRIVATE PkgConfig::XCB)

# Paint benchmark of one gauge frame (not a ctest test): prints figures.
add_executable(bench_gauge ${CMAKE_CURRENT_LIST_DIR}/bench_gauge.cpp)
target_link_libraries(bench_gauge PRIVATE zandrel_core)

# The screen grabber of the screenshot scripts (not a test):
# scripts/lib-fixture-host.sh, fixture_grab.
add_executable(grab_screen ${CMAKE_CURRENT_LIST_DIR}/grab_screen.cpp)
target_link_libraries(grab_screen PRIVATE Qt6::Gui)

# The core window on its own, for scripts/measure-cpu.sh (not a test).
add_executable(core_window ${CMAKE_CURRENT_LIST_DIR}/core_window.cpp)
target_link_libraries(core_window PRIVATE zandrel_core)

# The floor benchmark of scripts/measure-cpu.sh --floor (not tests): a
# recorder of what an X display repaints and a minimal Qt widget program that
# repaints the same rectangles, fed live by the recorder.
add_executable(bench_floor ${CMAKE_CURRENT_LIST_DIR}/bench_floor.cpp)
target_link_libraries(bench_floor PRIVATE Qt6::Widgets)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(XCB_DAMAGE QUIET IMPORTED_TARGET xcb-damage xcb)
endif()
if(XCB_DAMAGE_FOUND)
  add_executable(damage_log ${CMAKE_CURRENT_LIST_DIR}/damage_log.cpp)
  target_link_libraries(damage_log PRIVATE PkgConfig::XCB_DAMAGE)
endif()
