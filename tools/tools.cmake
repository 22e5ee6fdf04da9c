# The fronts around the driver core (tools/driver/driver.cmake): the
# command-line tool, the CUPS filter and the printer application.  Built
# with INKBAND_TOOLS; their tests are registered in tests/tests.cmake.
add_executable(inkband_cli
  ${CMAKE_CURRENT_LIST_DIR}/cli/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/print.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/outfile.cpp
)
target_include_directories(inkband_cli PRIVATE ${CMAKE_CURRENT_LIST_DIR}/cli)
target_link_libraries(inkband_cli PRIVATE inkband_driver inkband_decode)
set_target_properties(inkband_cli PROPERTIES
  OUTPUT_NAME inkband
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/cups/cups.cmake)

# The printer application, where PAPPL is installed.
include(${CMAKE_CURRENT_LIST_DIR}/app/app.cmake)
