# rastertoinkband: the CUPS raster filter, built when the CUPS development
# files are present (cups_input.cmake says which).
if(NOT TARGET inkband_cups_input)
  include(${CMAKE_CURRENT_LIST_DIR}/cups_input.cmake)
endif()
if(NOT TARGET inkband_cups_input)
  return()
endif()

add_executable(rastertoinkband ${CMAKE_CURRENT_LIST_DIR}/rastertoinkband.cpp)
target_link_libraries(rastertoinkband PRIVATE inkband_cups_input)
set_target_properties(rastertoinkband PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
