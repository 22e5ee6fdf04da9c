# What `make install` puts where, and what the packages are made from.
#
# The version is the public header's: its macros are read here once, and the
# soname, inkband.pc, the CMake package, the man pages and the Windows zip
# take it from INKBAND_VERSION.  Targets are referred to by name; a front end
# that this build leaves out (no CUPS or PAPPL development files, a build
# without tools) is simply not installed.

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../include/inkband/output.h _inkband_version_lines
     REGEX "^#define INKBAND_VERSION_(MAJOR|MINOR|PATCH) +[0-9]+")
foreach(_part MAJOR MINOR PATCH)
  string(REGEX MATCH "INKBAND_VERSION_${_part} +([0-9]+)" _match "${_inkband_version_lines}")
  if(NOT _match)
    message(FATAL_ERROR "include/inkband/output.h defines no INKBAND_VERSION_${_part}")
  endif()
  set(INKBAND_VERSION_${_part} ${CMAKE_MATCH_1})
endforeach()
set(INKBAND_VERSION "${INKBAND_VERSION_MAJOR}.${INKBAND_VERSION_MINOR}.${INKBAND_VERSION_PATCH}")
if(PROJECT_VERSION AND NOT PROJECT_VERSION VERSION_EQUAL INKBAND_VERSION)
  message(FATAL_ERROR "project() says version ${PROJECT_VERSION}, output.h ${INKBAND_VERSION}")
endif()
set(INKBAND_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

# Windows: a zip of the DLL, its import library and .def, the headers and a
# README on loading it, beside the DLL: inkband-VERSION-win64.zip.
if(WIN32)
  set(_zip_name inkband-${INKBAND_VERSION}-win64)
  set(_zip_dir ${CMAKE_BINARY_DIR}/${_zip_name})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/win64-README.txt.in ${CMAKE_BINARY_DIR}/win64-README.txt @ONLY)
  add_custom_target(inkband_zip
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_zip_dir} ${_zip_dir}.zip
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_zip_dir}/include/inkband
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:inkband> $<TARGET_LINKER_FILE:inkband>
            ${INKBAND_SOURCE_ROOT}/src/inkband.def ${_zip_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${INKBAND_SOURCE_ROOT}/include/inkband/output.h
            ${INKBAND_SOURCE_ROOT}/include/inkband/planes.h ${_zip_dir}/include/inkband
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/win64-README.txt ${_zip_dir}/README.txt
    COMMAND ${CMAKE_COMMAND} -E tar cf ${_zip_name}.zip --format=zip ${_zip_name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DEPENDS inkband ${CMAKE_BINARY_DIR}/win64-README.txt
    BYPRODUCTS ${_zip_dir}.zip
    COMMENT "Packing ${_zip_name}.zip"
    VERBATIM)
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# libinkband.so.MAJOR.MINOR.PATCH, soname libinkband.so.MAJOR.
set_target_properties(inkband PROPERTIES
  VERSION ${INKBAND_VERSION}
  SOVERSION ${INKBAND_VERSION_MAJOR})

# Installed programs find the installed library: no run path where the loader
# looks anyway, the library directory where it does not (a /opt prefix).
list(FIND CMAKE_C_IMPLICIT_LINK_DIRECTORIES "${CMAKE_INSTALL_FULL_LIBDIR}" _inkband_libdir_is_system)
if(_inkband_libdir_is_system EQUAL -1)
  set(INKBAND_INSTALL_RPATH "${CMAKE_INSTALL_FULL_LIBDIR}")
else()
  set(INKBAND_INSTALL_RPATH "")
endif()

# Where CUPS and systemd look: asked of them.  Each can be set (a non-root
# install under another prefix); left empty, it follows the prefix of the
# moment, so that changing CMAKE_INSTALL_PREFIX moves the PPD along.
set(INKBAND_CUPS_SERVERBIN "" CACHE PATH "CUPS's filter programs' root (empty: cups-config --serverbin)")
set(INKBAND_PPD_DIR "" CACHE PATH "Where the PPD goes (empty: DATADIR/ppd/inkband)")
set(INKBAND_SYSTEMD_UNIT_DIR "" CACHE PATH "Where the printer application's unit goes (empty: systemd's)")
if(NOT INKBAND_CUPS_SERVERBIN)
  find_program(INKBAND_CUPS_CONFIG cups-config)
  set(INKBAND_CUPS_SERVERBIN /usr/lib/cups)
  if(INKBAND_CUPS_CONFIG)
    execute_process(COMMAND ${INKBAND_CUPS_CONFIG} --serverbin
                    OUTPUT_VARIABLE INKBAND_CUPS_SERVERBIN OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
endif()
if(NOT INKBAND_PPD_DIR)
  set(INKBAND_PPD_DIR ${CMAKE_INSTALL_FULL_DATADIR}/ppd/inkband)
endif()
if(NOT INKBAND_SYSTEMD_UNIT_DIR)
  set(INKBAND_SYSTEMD_UNIT_DIR ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_get_variable(_unitdir systemd systemdsystemunitdir)
    if(_unitdir)
      set(INKBAND_SYSTEMD_UNIT_DIR ${_unitdir})
    endif()
  endif()
endif()

# The library and what a developer builds against.
install(TARGETS inkband LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${INKBAND_SOURCE_ROOT}/include/inkband/output.h ${INKBAND_SOURCE_ROOT}/include/inkband/planes.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/inkband)

# inkband.pc: paths under ${prefix} where they are, so that a sysroot works.
foreach(_dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_dir}}")
    set(INKBAND_PC_${_dir} "${CMAKE_INSTALL_${_dir}}")
  else()
    set(INKBAND_PC_${_dir} "\${prefix}/${CMAKE_INSTALL_${_dir}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/inkband.pc.in ${CMAKE_BINARY_DIR}/inkband.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/inkband.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The CMake package: inkband::inkband, located relative to the config file so
# that a staged or moved tree works as well as the installed one.
set(INKBAND_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/inkband)
set(INKBAND_LIBRARY_FILE ${CMAKE_INSTALL_LIBDIR}/libinkband.so.${INKBAND_VERSION})
set(INKBAND_SONAME libinkband.so.${INKBAND_VERSION_MAJOR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/inkbandConfig.cmake.in
  ${CMAKE_BINARY_DIR}/inkbandConfig.cmake
  INSTALL_DESTINATION ${INKBAND_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR INKBAND_LIBRARY_FILE)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/inkbandConfigVersion.cmake
  VERSION ${INKBAND_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/inkbandConfig.cmake ${CMAKE_BINARY_DIR}/inkbandConfigVersion.cmake
        DESTINATION ${INKBAND_CMAKE_DIR})

# Man pages: every source under man/ with the version filled in (all of them,
# so that the tests read each); installed beside what they describe.  The
# library's page answers for each entry point's name too (man OutputOpen).
set(INKBAND_MAN_DIR ${CMAKE_BINARY_DIR}/man)
file(GLOB _man_sources CONFIGURE_DEPENDS ${INKBAND_SOURCE_ROOT}/man/*.[1-8])
foreach(_source ${_man_sources})
  get_filename_component(_page ${_source} NAME)
  configure_file(${_source} ${INKBAND_MAN_DIR}/${_page} @ONLY)
endforeach()
function(inkband_man page section)
  install(FILES ${INKBAND_MAN_DIR}/${page}.${section} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
inkband_man(inkband 3)
foreach(_entry OutputOpen OutputInit OutputInitTwo OutputInitPart OutputProduce OutputProduceTwo
               OutputComplete OutputFlush OutputFormFeed OutputClose)
  file(WRITE ${INKBAND_MAN_DIR}/links/${_entry}.3 ".so man3/inkband.3\n")
  install(FILES ${INKBAND_MAN_DIR}/links/${_entry}.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
endforeach()

# The command-line tool.
if(TARGET inkband_cli)
  set_target_properties(inkband_cli PROPERTIES INSTALL_RPATH "${INKBAND_INSTALL_RPATH}")
  install(TARGETS inkband_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  inkband_man(inkband 1)
endif()

# The CUPS filter and its PPD.  CUPS runs only filters that root owns and
# nobody else can write to: mode 755.
if(TARGET rastertoinkband)
  set_target_properties(rastertoinkband PROPERTIES INSTALL_RPATH "${INKBAND_INSTALL_RPATH}")
  install(TARGETS rastertoinkband RUNTIME DESTINATION ${INKBAND_CUPS_SERVERBIN}/filter
          PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                      WORLD_READ WORLD_EXECUTE)
  install(FILES ${INKBAND_SOURCE_ROOT}/tools/cups/inkband.ppd DESTINATION ${INKBAND_PPD_DIR})
  inkband_man(rastertoinkband 8)
endif()

# The printer application, its man page and its systemd unit.
set(INKBAND_APP_TARGET inkband_app CACHE STRING "The printer application's target")
if(TARGET ${INKBAND_APP_TARGET})
  # Installed as inkband-app whatever the target is called: the man page and
  # the unit name it so.
  set_target_properties(${INKBAND_APP_TARGET} PROPERTIES
    OUTPUT_NAME inkband-app INSTALL_RPATH "${INKBAND_INSTALL_RPATH}")
  install(TARGETS ${INKBAND_APP_TARGET} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  inkband_man(inkband-app 1)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/inkband-app.service.in
                 ${CMAKE_BINARY_DIR}/inkband-app.service @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/inkband-app.service DESTINATION ${INKBAND_SYSTEMD_UNIT_DIR})
endif()
