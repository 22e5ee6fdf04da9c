# The raster unit tests and the tool's end-to-end tests.  Both need the
# tool's targets, also in a build that leaves the tools out otherwise.
if(NOT TARGET inkband_cli)
  include(${CMAKE_SOURCE_DIR}/tools/tools.cmake)
endif()
target_link_libraries(inkband_tests PRIVATE inkband_raster)

# Each script under tests/cli gets the tool and a scratch directory of its own.
file(GLOB CLI_TEST_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/cli/*.sh)
foreach(script ${CLI_TEST_SCRIPTS})
  get_filename_component(name ${script} NAME_WE)
  add_test(NAME cli_${name}
           COMMAND sh ${script} $<TARGET_FILE:inkband_cli> ${CMAKE_BINARY_DIR}/cli-tests/${name})
endforeach()
