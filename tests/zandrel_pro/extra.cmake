# The stack dumps name functions through the dynamic symbol table: export
# the test's own functions so that the dumps can be checked for them.
set_target_properties(zandrel_pro_tst_freeze_watchdog PROPERTIES ENABLE_EXPORTS ON)

# Benchmark of the gauge area's one-second refresh (not a test: it prints
# figures). Run: build/tests/bench_live_metrics
add_executable(bench_live_metrics ${CMAKE_CURRENT_LIST_DIR}/bench_live_metrics.cpp ${CMAKE_CURRENT_LIST_DIR}/../support/opencount.cpp)
target_link_libraries(bench_live_metrics PRIVATE zandrel_testsupport)
# The executable counts the files the refresh opens by defining open() and
# friends itself; exporting them lets Qt's calls reach them too.
set_target_properties(bench_live_metrics PROPERTIES ENABLE_EXPORTS ON)

# Burn-in overlay benchmark (not a test: it prints figures). The CPU part
# runs anywhere; the shader part needs OpenGL, e.g.
#   QT_QPA_PLATFORM=offscreen build/tests/bench_burnin
#   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" build/tests/bench_burnin [--screenshots DIR]
add_executable(bench_burnin ${CMAKE_CURRENT_LIST_DIR}/bench_burnin.cpp)
target_link_libraries(bench_burnin PRIVATE zandrel_testsupport)

# Three small shared objects that stand in for MangoHud's library, one per
# way the Vulkan loader can enter it (or not). Tests read their symbol
# tables and pack them as the library of test packages.
foreach(_kind NEGOTIATE OVERLAY NONE)
  string(TOLOWER ${_kind} _lower)
  add_library(fake_layer_${_lower} SHARED ${CMAKE_CURRENT_LIST_DIR}/fake_layer.cpp)
  target_compile_definitions(fake_layer_${_lower} PRIVATE FAKE_LAYER_${_kind})
  foreach(_test zandrel_pro_tst_elf_symbols zandrel_pro_tst_mangohud_setup)
    target_compile_definitions(${_test} PRIVATE FAKE_LAYER_${_kind}="$<TARGET_FILE:fake_layer_${_lower}>")
    add_dependencies(${_test} fake_layer_${_lower})
  endforeach()
endforeach()
# The Vulkan test of the MangoHud setup names the machine's MangoHud when it
# is too old to be packed.
target_compile_definitions(zandrel_pro_tst_mangohud_setup PRIVATE
  ZANDREL_SYSTEM_MANGOHUD_VERSION="${ZANDREL_MANGOHUD_VERSION}")
# Screenshots of the record panels and the Burn-in tab (not a test):
#   scripts/screenshot-panels.sh
add_executable(shoot_panels ${CMAKE_CURRENT_LIST_DIR}/ui/shoot_panels.cpp)
target_link_libraries(shoot_panels PRIVATE zandrel_testsupport)
# The alert pop-up test places pop-ups on several offscreen monitors
# (tests/support/offscreen_screens.h).
target_link_libraries(ui_tst_alert_overlay PRIVATE Qt6::GuiPrivate)

# The notices are tried on small offscreen screens (tests/support/offscreen_screens.h).
target_link_libraries(zandrel_pro_tst_safety_ack PRIVATE Qt6::GuiPrivate)

# The record tabs shown with many stored sessions (not a test: it prints
# figures). Run: build/tests/bench_record_panels [sessions] [runs]
add_executable(bench_record_panels ${CMAKE_CURRENT_LIST_DIR}/ui/bench_record_panels.cpp)
target_link_libraries(bench_record_panels PRIVATE zandrel_testsupport)

# The shader overlay's child with the whole program around it, ended in each
# of its ways: the program with the test ways in of entry_quit_helper.
add_dependencies(zandrel_pro_tst_gl_overlay_process entry_quit_helper)
target_compile_definitions(zandrel_pro_tst_gl_overlay_process PRIVATE
  ZANDREL_ENTRY_QUIT_HELPER="$<TARGET_FILE:entry_quit_helper>")
