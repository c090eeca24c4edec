# Benchmark of the gauge area's one-second refresh (not a test: it prints
# figures). Run: build/tests/bench_live_metrics
add_executable(bench_live_metrics ${CMAKE_CURRENT_LIST_DIR}/bench_live_metrics.cpp)
target_link_libraries(bench_live_metrics PRIVATE zandrel_testsupport)
# The executable counts the files the refresh opens by defining open() and
# friends itself; exporting them lets Qt's calls reach them too.
set_target_properties(bench_live_metrics PROPERTIES ENABLE_EXPORTS ON)
