# The install and the uninstall script together leave nothing behind.
add_test(NAME install.uninstall
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/check-uninstall.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
set_tests_properties(install.uninstall PROPERTIES TIMEOUT ${_timeout} RUN_SERIAL TRUE)
