# Every test suite of the tree, registered here: the module's and the driver
# core's unit tests, the export list, then the suites of each front that this
# build has (the tool, the CUPS filter, the printer application), the staged
# install, and on Windows the entry points under Wine.  The driver core's
# print loop has a suite of its own, linked as the fronts link it.  The
# fuzzers' corpus replays are registered with the fuzzers (fuzz/fuzz.cmake).
enable_testing()
if(WIN32)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/windows ${CMAKE_BINARY_DIR}/tests/windows)
  return()
endif()

find_package(GTest REQUIRED)
include(GoogleTest)
file(GLOB TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(inkband_tests ${TEST_SOURCES})
target_link_libraries(inkband_tests PRIVATE inkband_testcore inkband_decode inkband_drivercore
                      GTest::gtest GTest::gtest_main)
gtest_discover_tests(inkband_tests DISCOVERY_TIMEOUT 60)
add_test(NAME library.exports
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_exports.sh $<TARGET_FILE:inkband>)
# Of the optimised library, whose vector helpers are inlined: unoptimised,
# a helper hands its 256-bit result back in a register by design.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_test(NAME library.vzeroupper
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_vzeroupper.sh $<TARGET_FILE:inkband>)
  set_tests_properties(library.vzeroupper PROPERTIES SKIP_RETURN_CODE 77)
endif()

if(TARGET inkband_driver)
  include(${CMAKE_CURRENT_LIST_DIR}/driver/driver_tests.cmake)
endif()

# Each script under tests/cli gets the tool and a scratch directory of its own.
if(TARGET inkband_cli)
  file(GLOB CLI_TEST_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/cli/*.sh)
  foreach(script ${CLI_TEST_SCRIPTS})
    get_filename_component(name ${script} NAME_WE)
    add_test(NAME cli_${name}
             COMMAND sh ${script} $<TARGET_FILE:inkband_cli> ${CMAKE_BINARY_DIR}/cli-tests/${name})
  endforeach()
endif()

if(TARGET rastertoinkband)
  include(${CMAKE_CURRENT_LIST_DIR}/cups/cups_tests.cmake)
endif()

# The application's tests drive whole jobs through a server; under the
# sanitizers they would take most of the suite's time for code the unit
# tests already cover.
if(TARGET inkband_app AND NOT INKBAND_SANITIZE)
  include(${CMAKE_CURRENT_LIST_DIR}/app/app_tests.cmake)
endif()

# The install tests stage an install of the shipped build, so not in a
# sanitizer build, whose library only loads into programs built with the
# same sanitizer.
if(NOT INKBAND_SANITIZE AND NOT INKBAND_TSAN)
  include(${CMAKE_CURRENT_LIST_DIR}/install/install_tests.cmake)
endif()
