# The filter's tests run it as the scheduler does, against the tool.
find_program(INKBAND_GHOSTSCRIPT gs)
set(INKBAND_CUPS_TESTS ${CMAKE_SOURCE_DIR}/tests/cups)
file(GLOB CUPS_TEST_SOURCES CONFIGURE_DEPENDS ${INKBAND_CUPS_TESTS}/*.cpp)
add_executable(inkband_cups_tests ${CUPS_TEST_SOURCES})
target_link_libraries(inkband_cups_tests PRIVATE inkband_cups_input inkband_decode
                      GTest::gtest GTest::gtest_main)
target_compile_definitions(inkband_cups_tests PRIVATE
  INKBAND_FILTER="$<TARGET_FILE:rastertoinkband>"
  INKBAND_TOOL="$<TARGET_FILE:inkband_cli>"
  INKBAND_PPD="${CMAKE_SOURCE_DIR}/tools/cups/inkband.ppd"
  INKBAND_GHOSTSCRIPT="${INKBAND_GHOSTSCRIPT}"
  INKBAND_CUPS_WORK="${CMAKE_BINARY_DIR}/cups-tests")
add_dependencies(inkband_cups_tests rastertoinkband inkband_cli)
gtest_discover_tests(inkband_cups_tests TEST_PREFIX cups. DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 900)

# The PPD through cupstestppd, where cups-client provides it.
add_test(NAME cups.ppd_check
         COMMAND sh ${INKBAND_CUPS_TESTS}/check_ppd.sh $<TARGET_FILE:rastertoinkband>
                 ${CMAKE_SOURCE_DIR}/tools/cups/inkband.ppd ${CMAKE_BINARY_DIR}/cups-tests/ppd-root)
set_tests_properties(cups.ppd_check PROPERTIES SKIP_RETURN_CODE 77)
