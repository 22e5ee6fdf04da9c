# The driver core's print loop, with the module it drives (the shared
# library, as the fronts link it): the pipeline's threads, its stops and
# its memory.  Its Threads suite runs under ThreadSanitizer too.
file(GLOB DRIVER_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(inkband_driver_tests ${DRIVER_TEST_SOURCES})
target_link_libraries(inkband_driver_tests PRIVATE inkband_driver GTest::gtest GTest::gtest_main)
gtest_discover_tests(inkband_driver_tests TEST_PREFIX driver. DISCOVERY_TIMEOUT 60)
