# Packs the distribution's MangoHud (launcher script and libraries) into
# zandrel_pro/vendor/MangoHud-package.tar, the layout the automatic FPS
# capture setup unpacks:
#
#   usr/bin/mangohud                          launcher, naming /usr/lib/mangohud
#   usr/lib/mangohud/lib64/libMangoHud*.so
#
# Included from the main CMakeLists; it also runs in script mode (-P) to do
# the packing. Without an installed `mangohud` package nothing is built and
# automatic capture reports "mangohud-unavailable".

if(CMAKE_SCRIPT_MODE_FILE)
  # Script mode: SCRIPT, LIBDIR, STAGE and OUT are given with -D.
  file(REMOVE_RECURSE "${STAGE}")
  file(MAKE_DIRECTORY "${STAGE}/usr/bin" "${STAGE}/usr/lib/mangohud/lib64")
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
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${OUT}.part" --format=gnutar usr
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

set(_mh_out "${CMAKE_CURRENT_SOURCE_DIR}/zandrel_pro/vendor/MangoHud-package.tar")
if(ZANDREL_MANGOHUD_SCRIPT AND ZANDREL_MANGOHUD_LIBDIR)
  file(MAKE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/zandrel_pro/vendor")
  add_custom_command(
    OUTPUT "${_mh_out}"
    COMMAND "${CMAKE_COMMAND}" -DSCRIPT=${ZANDREL_MANGOHUD_SCRIPT} -DLIBDIR=${ZANDREL_MANGOHUD_LIBDIR}
            -DSTAGE=${CMAKE_CURRENT_BINARY_DIR}/mangohud-stage -DOUT=${_mh_out}
            -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/MangoHudPackage.cmake"
    DEPENDS "${ZANDREL_MANGOHUD_SCRIPT}" "${ZANDREL_MANGOHUD_LIBDIR}/libMangoHud.so"
            "${CMAKE_CURRENT_SOURCE_DIR}/cmake/MangoHudPackage.cmake"
    COMMENT "Packing the distribution's MangoHud into vendor/MangoHud-package.tar"
    VERBATIM)
  add_custom_target(mangohud_package ALL DEPENDS "${_mh_out}")
else()
  message(STATUS "mangohud not installed: no MangoHud package, automatic FPS capture unavailable")
endif()
