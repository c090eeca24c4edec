# Packs the distribution's MangoHud (launcher script and libraries) into
# MangoHud-package.tar in the build tree, the layout the automatic FPS
# capture setup unpacks:
#
#   mangohud.stamp                            version=<MangoHud version>
#                                             library-sha256=<of libMangoHud.so>
#   usr/bin/mangohud                          launcher, naming /usr/lib/mangohud
#   usr/lib/mangohud/lib64/libMangoHud*.so
#
# Only a MangoHud of 0.7 or later is packed: older ones write a game's log
# when logging stops, never row by row, so live frame rates cannot come from
# them. Without one nothing is packed and automatic capture reports
# "mangohud-unavailable".
#
# Included from the main CMakeLists; it also runs in script mode (-P) to do
# the packing.

# The version MangoHud names itself with inside its library ("MangoHud
# v0.7.2"), or an empty text.
function(zandrel_mangohud_version lib out)
  file(STRINGS "${lib}" _hits REGEX "MangoHud v[0-9]+\\.[0-9]+" LIMIT_COUNT 1)
  set(_v "")
  if(_hits MATCHES "MangoHud v([0-9]+\\.[0-9]+(\\.[0-9]+)?)")
    set(_v "${CMAKE_MATCH_1}")
  endif()
  set(${out} "${_v}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  # Script mode: SCRIPT, LIBDIR, STAGE and OUT are given with -D.
  file(REMOVE_RECURSE "${STAGE}")
  file(MAKE_DIRECTORY "${STAGE}/usr/bin" "${STAGE}/usr/lib/mangohud/lib64")
  zandrel_mangohud_version("${LIBDIR}/libMangoHud.so" _version)
  file(SHA256 "${LIBDIR}/libMangoHud.so" _sum)
  file(WRITE "${STAGE}/mangohud.stamp" "version=${_version}\nlibrary-sha256=${_sum}\n")
  file(READ "${SCRIPT}" _text)
  # The distribution's script finds the library through the loader's $LIB;
  # the package keeps it in one fixed directory.
  string(REPLACE "/usr/\\\$LIB/mangohud/" "/usr/lib/mangohud/lib64/" _text "${_text}")
  string(REPLACE "/usr/lib/mangohud/\\\$LIB/" "/usr/lib/mangohud/lib64/" _text "${_text}")
  file(WRITE "${STAGE}/usr/bin/mangohud" "${_text}")
  file(CHMOD "${STAGE}/usr/bin/mangohud" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  file(GLOB _libs "${LIBDIR}/libMangoHud*.so")
  foreach(_lib ${_libs})
    file(COPY "${_lib}" DESTINATION "${STAGE}/usr/lib/mangohud/lib64"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endforeach()
  get_filename_component(_outdir "${OUT}" DIRECTORY)
  file(MAKE_DIRECTORY "${_outdir}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${OUT}.part" --format=gnutar mangohud.stamp usr
                  WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    file(REMOVE "${OUT}.part")
    message(FATAL_ERROR "packing MangoHud failed")
  endif()
  file(RENAME "${OUT}.part" "${OUT}")
  return()
endif()

find_file(ZANDREL_MANGOHUD_SCRIPT mangohud PATHS /usr/bin NO_DEFAULT_PATH)
find_path(ZANDREL_MANGOHUD_LIBDIR libMangoHud.so
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/mangohud /usr/lib/mangohud/lib64 /usr/lib64/mangohud /usr/lib/mangohud
  NO_DEFAULT_PATH)

# The package is a build product: each build tree has its own, and the
# source tree is never written. Run from the build tree, the program looks
# for it here; installed, in its data folder.
# Only a build made with the tests knows the two trees (as zandrel/datadirs
# does).
set(_mh_out "${CMAKE_CURRENT_BINARY_DIR}/MangoHud-package.tar")
if(ZANDREL_BUILD_TESTS)
  target_compile_definitions(zandrel_pro PRIVATE
    ZANDREL_SOURCE_PRO_DIR="${CMAKE_CURRENT_SOURCE_DIR}/zandrel_pro"
    ZANDREL_BUILD_MANGOHUD_PACKAGE="${_mh_out}")
endif()

set(_mh_version "")
if(ZANDREL_MANGOHUD_SCRIPT AND ZANDREL_MANGOHUD_LIBDIR)
  zandrel_mangohud_version("${ZANDREL_MANGOHUD_LIBDIR}/libMangoHud.so" _mh_version)
  # An upgrade of the distribution's MangoHud re-runs this check.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ZANDREL_MANGOHUD_LIBDIR}/libMangoHud.so")
endif()

# What was found, for the tests.
set(ZANDREL_MANGOHUD_VERSION "${_mh_version}")

if(_mh_version AND _mh_version VERSION_GREATER_EQUAL 0.7)
  add_custom_command(
    OUTPUT "${_mh_out}"
    COMMAND "${CMAKE_COMMAND}" -DSCRIPT=${ZANDREL_MANGOHUD_SCRIPT} -DLIBDIR=${ZANDREL_MANGOHUD_LIBDIR}
            -DSTAGE=${CMAKE_CURRENT_BINARY_DIR}/mangohud-stage -DOUT=${_mh_out}
            -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/MangoHudPackage.cmake"
    DEPENDS "${ZANDREL_MANGOHUD_SCRIPT}" "${ZANDREL_MANGOHUD_LIBDIR}/libMangoHud.so"
            "${CMAKE_CURRENT_SOURCE_DIR}/cmake/MangoHudPackage.cmake"
    COMMENT "Packing the distribution's MangoHud ${_mh_version} into MangoHud-package.tar"
    VERBATIM)
  add_custom_target(mangohud_package ALL DEPENDS "${_mh_out}")
  install(FILES "${_mh_out}" DESTINATION ${ZANDREL_DATA_SUBDIR}/zandrel_pro/vendor)
else()
  # A package left from an earlier configuration must not be used.
  file(REMOVE "${_mh_out}")
  if(_mh_version)
    message(STATUS "MangoHud ${_mh_version} cannot log live (0.7 or newer is needed): "
                   "no MangoHud package, automatic FPS capture unavailable")
  elseif(ZANDREL_MANGOHUD_SCRIPT AND ZANDREL_MANGOHUD_LIBDIR)
    message(STATUS "MangoHud's version not found in its library: no MangoHud package, "
                   "automatic FPS capture unavailable")
  else()
    message(STATUS "mangohud not installed: no MangoHud package, automatic FPS capture unavailable")
  endif()
endif()
