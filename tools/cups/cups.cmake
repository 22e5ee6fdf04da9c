# rastertoinkband: the CUPS raster filter, built with the raster reader
# (tools/tools.cmake) where the CUPS development files are present.
if(NOT TARGET inkband_raster_read)
  message(STATUS "rastertoinkband: CUPS development files not found (libcups2-dev, "
                 "libcupsimage2-dev); the CUPS filter is not built")
  return()
endif()

# The job's settings from its options and the queue's PPD, and the raster reader.
add_library(inkband_cups_input STATIC
  ${CMAKE_CURRENT_LIST_DIR}/job_options.cpp
)
target_include_directories(inkband_cups_input PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(inkband_cups_input PUBLIC inkband_raster_read)

add_executable(rastertoinkband ${CMAKE_CURRENT_LIST_DIR}/rastertoinkband.cpp)
target_link_libraries(rastertoinkband PRIVATE inkband_cups_input)
set_target_properties(rastertoinkband PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

if(NOT INKBAND_TESTS)
  return()
endif()

# The filter's tests run it as the scheduler does, against the tool.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)
find_program(INKBAND_GHOSTSCRIPT gs)
set(INKBAND_CUPS_TESTS ${CMAKE_SOURCE_DIR}/tests/cups)
file(GLOB CUPS_TEST_SOURCES CONFIGURE_DEPENDS ${INKBAND_CUPS_TESTS}/*.cpp)
add_executable(inkband_cups_tests ${CUPS_TEST_SOURCES})
target_link_libraries(inkband_cups_tests PRIVATE inkband_cups_input inkband_decode
                      GTest::gtest GTest::gtest_main)
target_compile_definitions(inkband_cups_tests PRIVATE
  INKBAND_FILTER="$<TARGET_FILE:rastertoinkband>"
  INKBAND_TOOL="$<TARGET_FILE:inkband_cli>"
  INKBAND_PPD="${CMAKE_CURRENT_LIST_DIR}/inkband.ppd"
  INKBAND_GHOSTSCRIPT="${INKBAND_GHOSTSCRIPT}"
  INKBAND_CUPS_WORK="${CMAKE_BINARY_DIR}/cups-tests")
add_dependencies(inkband_cups_tests rastertoinkband inkband_cli)
gtest_discover_tests(inkband_cups_tests TEST_PREFIX cups. DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 900)

# The PPD through cupstestppd, where cups-client provides it.
add_test(NAME cups.ppd_check
         COMMAND sh ${INKBAND_CUPS_TESTS}/check_ppd.sh $<TARGET_FILE:rastertoinkband>
                 ${CMAKE_CURRENT_LIST_DIR}/inkband.ppd ${CMAKE_BINARY_DIR}/cups-tests/ppd-root)
set_tests_properties(cups.ppd_check PROPERTIES SKIP_RETURN_CODE 77)
