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

# The settings panel's tests change the offscreen platform's screens at run
# time through the platform's private interface.
target_link_libraries(zandrel_tst_settings PRIVATE Qt6::GuiPrivate)

# The main window's placement tests plug monitors in and out of the offscreen
# platform at run time, which needs Qt's platform interface headers.
if(TARGET Qt6::GuiPrivate AND TARGET zandrel_tst_app)
  target_link_libraries(zandrel_tst_app PRIVATE Qt6::GuiPrivate)
  target_compile_definitions(zandrel_tst_app PRIVATE ZANDREL_HAVE_QPA=1)
endif()

# Paint benchmark of one gauge frame (not a ctest test): prints figures.
add_executable(bench_gauge ${CMAKE_CURRENT_LIST_DIR}/bench_gauge.cpp)
target_link_libraries(bench_gauge PRIVATE zandrel_core)
