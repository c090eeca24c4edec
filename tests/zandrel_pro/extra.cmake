# Burn-in overlay benchmark (not a test: it prints figures). The CPU part
# runs anywhere; the shader part needs OpenGL, e.g.
#   QT_QPA_PLATFORM=offscreen build/tests/bench_burnin
#   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" build/tests/bench_burnin [--screenshots DIR]
add_executable(bench_burnin ${CMAKE_CURRENT_LIST_DIR}/bench_burnin.cpp)
target_link_libraries(bench_burnin PRIVATE zandrel_testsupport)
