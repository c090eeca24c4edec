# Test-only targets of the core's tests.

# The fake NVML (see fake_nvml.cpp for its configuration file). Every test
# process loads it in place of the real library: testenv points
# ZANDREL_NVML_LIB at it, so no test ever reaches a real NVIDIA driver.
add_library(fake_nvml SHARED ${CMAKE_CURRENT_LIST_DIR}/fake_nvml.cpp)
set_target_properties(fake_nvml PROPERTIES CXX_VISIBILITY_PRESET hidden OUTPUT_NAME fake-nvidia-ml)
target_compile_definitions(zandrel_testsupport PUBLIC ZANDREL_FAKE_NVML_LIB="$<TARGET_FILE:fake_nvml>")
add_dependencies(zandrel_testsupport fake_nvml)
