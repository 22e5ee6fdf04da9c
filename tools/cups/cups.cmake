# rastertoinkband: the CUPS raster filter, built with the raster reader
# (tools/driver/driver.cmake) where the CUPS development files are present.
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
