# inkband-app: the printer application, built when PAPPL's development
# files are present (libpappl-dev).  It links the same driver core as the
# tool and the CUPS filter.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(PAPPL QUIET IMPORTED_TARGET pappl)
endif()
if(NOT PAPPL_FOUND)
  message(STATUS "inkband-app: PAPPL not found (libpappl-dev); the printer application is not built")
  return()
endif()
if(NOT TARGET inkband_raster_read)
  message(STATUS "inkband-app: CUPS development files not found; the printer application is not built")
  return()
endif()

# Labels for the web interface and IPP clients, compiled in.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/en.strings)
file(READ ${CMAKE_CURRENT_LIST_DIR}/en.strings INKBAND_APP_STRINGS_EN)
configure_file(${CMAKE_CURRENT_LIST_DIR}/app_strings.h.in
               ${CMAKE_BINARY_DIR}/generated/app/app_strings.h @ONLY)

add_executable(inkband_app
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_driver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/print_job.cpp
  ${CMAKE_CURRENT_LIST_DIR}/document_filter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raster_filter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pappl_workarounds.cpp
)
target_include_directories(inkband_app PRIVATE ${CMAKE_CURRENT_LIST_DIR}
                           ${CMAKE_BINARY_DIR}/generated/app)
target_link_libraries(inkband_app PRIVATE inkband_raster_read PkgConfig::PAPPL ${CMAKE_DL_LIBS})
# PAPPL 1.3 does not spool raster documents; the workaround replaces one of
# its internal functions, whose arguments are 1.3's (pappl_workarounds.cpp).
if(PAPPL_VERSION VERSION_GREATER_EQUAL 1.3 AND PAPPL_VERSION VERSION_LESS 1.4)
  target_compile_definitions(inkband_app PRIVATE INKBAND_PAPPL_SPOOL_RASTER)
endif()
# PAPPL's own calls of these reach the program's versions
# (pappl_workarounds.cpp).
target_link_options(inkband_app PRIVATE
  LINKER:--export-dynamic-symbol=papplDeviceList
  LINKER:--export-dynamic-symbol=papplDeviceOpen
  LINKER:--export-dynamic-symbol=papplLogJob
  LINKER:--export-dynamic-symbol=_papplJobProcess
  LINKER:--export-dynamic-symbol=_papplPrinterCheckJobs
  LINKER:--export-dynamic-symbol=pthread_create
  LINKER:--export-dynamic-symbol=_papplPrinterCopyAttributesNoLock
  LINKER:--export-dynamic-symbol=ippAddStrings)
set_target_properties(inkband_app PROPERTIES
  OUTPUT_NAME inkband-app
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
