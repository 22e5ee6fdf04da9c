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

# Labels for the web interface and IPP clients, compiled in.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/en.strings)
file(READ ${CMAKE_CURRENT_LIST_DIR}/en.strings INKBAND_APP_STRINGS_EN)
configure_file(${CMAKE_CURRENT_LIST_DIR}/app_strings.h.in
               ${CMAKE_BINARY_DIR}/generated/app/app_strings.h @ONLY)

find_program(INKBAND_APP_GHOSTSCRIPT gs)
if(NOT INKBAND_APP_GHOSTSCRIPT)
  set(INKBAND_APP_GHOSTSCRIPT /usr/bin/gs)
endif()

add_executable(inkband_app
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_driver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pappl_workarounds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/print_job.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_filter.cpp
)
target_include_directories(inkband_app PRIVATE ${CMAKE_CURRENT_LIST_DIR}
                           ${CMAKE_BINARY_DIR}/generated/app)
target_compile_definitions(inkband_app PRIVATE
  INKBAND_APP_GHOSTSCRIPT="${INKBAND_APP_GHOSTSCRIPT}")
target_link_libraries(inkband_app PRIVATE inkband_driver PkgConfig::PAPPL)
# PAPPL's own calls of these reach the program's versions
# (pappl_workarounds.cpp).
target_link_options(inkband_app PRIVATE
  LINKER:--export-dynamic-symbol=papplDeviceList
  LINKER:--export-dynamic-symbol=papplDeviceOpen
  LINKER:--export-dynamic-symbol=papplLogJob)
set_target_properties(inkband_app PROPERTIES
  OUTPUT_NAME inkband-app
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The tests drive whole jobs through a server; under the sanitizers they
# would take most of the suite's time for code the unit tests already cover.
if(NOT INKBAND_TESTS OR INKBAND_SANITIZE)
  return()
endif()

# Each script under tests/app runs its own server on 127.0.0.1 at a free
# port, with state, spool and log under the build tree.
enable_testing()
file(GLOB APP_TEST_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/app/test_*.sh)
foreach(script ${APP_TEST_SCRIPTS})
  get_filename_component(name ${script} NAME_WE)
  string(REGEX REPLACE "^test_" "" name ${name})
  add_test(NAME app.${name}
           COMMAND sh ${script} $<TARGET_FILE:inkband_app> $<TARGET_FILE:inkband_cli>
                   ${CMAKE_BINARY_DIR}/app-tests/${name})
  set_tests_properties(app.${name} PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77)
endforeach()
