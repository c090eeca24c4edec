# Test-only targets of the launcher's tests.

# Benchmarks (not ctest tests): run by hand, they print figures.
foreach(_bench bench_fps_strip bench_reskin)
  add_executable(${_bench} ${CMAKE_CURRENT_LIST_DIR}/${_bench}.cpp)
  target_link_libraries(${_bench} PRIVATE zandrel_testsupport)
endforeach()

# The program's entry with a way for a test to close its window: runs of the
# whole program that end normally.
add_executable(entry_quit_helper ${CMAKE_CURRENT_LIST_DIR}/entry_quit_helper.cpp)
target_link_libraries(entry_quit_helper PRIVATE zandrel_launcher)
add_dependencies(launcher_tst_entry entry_quit_helper)
target_compile_definitions(launcher_tst_entry PRIVATE
  ZANDREL_ENTRY_QUIT_HELPER="$<TARGET_FILE:entry_quit_helper>")
