# Test-only targets of the launcher's tests.

# Benchmarks (not ctest tests): run by hand, they print figures.
foreach(_bench bench_fps_strip bench_reskin)
  add_executable(${_bench} ${CMAKE_CURRENT_LIST_DIR}/${_bench}.cpp)
  target_link_libraries(${_bench} PRIVATE zandrel_testsupport)
endforeach()

# The Pro window's tests plug monitors in and out of the offscreen platform
# (tests/support/offscreen_screens.h) through its private interface.
target_link_libraries(launcher_tst_pro_window PRIVATE Qt6::GuiPrivate)
