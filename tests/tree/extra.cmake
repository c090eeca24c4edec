# The program as a build without the tests links it: the same libraries, but
# zandrel/test_switches.cpp compiled without ZANDREL_TEST_SWITCHES. Its
# object comes before the libraries on the link line, so the linker takes no
# copy of the module from the core's library. tree.test_switches reads it;
# one small compile and one link, not a second build.
add_library(zandrel_test_switches_off OBJECT "${PROJECT_SOURCE_DIR}/zandrel/test_switches.cpp")
target_link_libraries(zandrel_test_switches_off PRIVATE Qt6::Core)
target_include_directories(zandrel_test_switches_off PRIVATE "${PROJECT_SOURCE_DIR}")
add_executable(zandrel-pro-without-tests "${PROJECT_SOURCE_DIR}/main.cpp"
  $<TARGET_OBJECTS:zandrel_test_switches_off>)
target_link_libraries(zandrel-pro-without-tests PRIVATE zandrel_launcher)
set_target_properties(zandrel-pro-without-tests PROPERTIES ENABLE_EXPORTS ON)
add_dependencies(tree_tst_test_switches zandrel-pro-without-tests)
target_compile_definitions(tree_tst_test_switches PRIVATE
  ZANDREL_PROGRAM_WITHOUT_TESTS="$<TARGET_FILE:zandrel-pro-without-tests>")
